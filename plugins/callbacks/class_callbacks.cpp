// plugins/callbacks/class_callbacks.cpp
//
// Strings, references, version and project folder, instances by class name,
// methods by declaration and the member listings of the plug-in callbacks.
#include "plugins/callbacks/class_callbacks.h"

#include "plugins/registration/plugin_registration.h"
#include "runtime/error_reporter.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/global_method_table.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"
#include "runtime/utility.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

// Turns the signature texts of class tables into declarations and finds functions by comparing
// declarations. A signature is cut into name, result code and parameter codes, and
// PluginTypeCodeName reads one code at a time through a cursor that it moves forward. To find an
// object's method, the class's entries are written out as declarations, parsed again and compared
// with the parsed request, so that both sides are compared as type records. Global methods already
// carry such records and are compared directly. Strings given out through a StringRecord result
// are leaked on purpose: the reference passes to the caller.
extern "C" RuntimeObject* RuntimeGetFolderItem(StringRecord* path, int32_t pathType)
    __attribute__((weak, visibility("hidden")));

namespace {

// Fixed numbers passed to ReportFailedAssertion with kPluginModule. They are not taken from
// __LINE__, so moving code about does not change what a report says.
constexpr int32_t kLineNilClass = 210;
constexpr int32_t kLineNilEntry = 220;
constexpr int32_t kLineDimensions = 230;

// For the literal pieces of declarations, which are plain ASCII; names cut from a signature keep
// that signature's encoding instead.
TALVstring text(char const* bytes) { return TALVstring::FromCString(bytes, kEncodingASCII); }

// The last "."-separated field of a signature.
std::string_view last_field(char const* signature)
{
    // The markers "=" and "*" stand behind the class prefix, so the prefix has to go before they
    // can be tested: "Timer.=Mode%%i4" becomes "=Mode%%i4". Without a dot the whole text is the
    // field.
    std::string_view s = signature;
    size_t dot = s.rfind('.');
    return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

// Reads an array code and returns the name of its element type, leaving the dimension count in
// `dimensions` and the cursor behind the element's code. "A2i4" gives 2 and "Int32". The cursor
// must stand on the "A", which is skipped without a test.
TALVstring array_code_name(char const*& code, int32_t& dimensions)
{
    ++code;   // the "A"
    dimensions = 0;
    while (*code >= '0' && *code <= '9')
        dimensions = dimensions * 10 + (*code++ - '0');
    // Missing digits or a 0 are reported and then read as one dimension, so the text built from
    // the count still describes an array.
    if (dimensions < 1) {
        ReportFailedAssertion(kPluginModule, kLineDimensions, "dimensions > 0");
        dimensions = 1;
    }
    return PluginTypeCodeName(code);
}

// "(" and a comma between each two dimensions.
void append_dimensions(TALVstring& out, int32_t dimensions)
{
    // The closing parenthesis is left to the caller, because one caller continues with ") As " and
    // the other ends there. Three dimensions give "(,,", one gives just "(".
    out.AppendCString("(");
    for (int32_t i = 1; i < dimensions; ++i)
        out.AppendCString(",");
}

// "name As Type", or "name(,,) As Element" for an array code.
void append_typed(TALVstring& out, char const*& code)
{
    // In a declaration the dimensions belong to the name and not to the type: with "param0"
    // already in `out`, "A2i4" makes "param0(,) As Int32". The element name is read before
    // anything is appended because the dimension count comes from the same read.
    if (*code == 'A' || *code == 'a') {
        int32_t dimensions = 0;
        TALVstring element = array_code_name(code, dimensions);
        append_dimensions(out, dimensions);
        out.AppendCString(") As ");
        out.Append(element);
        return;
    }
    out.AppendCString(" As ");
    out.Append(PluginTypeCodeName(code));
}

// The casts hold just for class descriptors, so types_match tests both kinds before it calls this.
bool definition_is_a(TypeDescriptor const* derived, TypeDescriptor const* base)
{
    return ObjectDefinitionIsA(static_cast<ObjectDefinition const*>(derived),
                               static_cast<ObjectDefinition const*>(base));
}

// Used for result types. A candidate may return a class derived from the requested one, since the
// caller can use the result as the base; the reverse does not match.
bool types_match(TypeDescriptor const* requested, TypeDescriptor const* candidate)
{
    // This also lets two nil types match, which is the case of two methods without a result. Past
    // this line a single nil means that one side returns something and the other does not.
    if (requested == candidate)
        return true;
    if (!requested || !candidate)
        return false;
    return requested->kind == kTypeKindClass && candidate->kind == kTypeKindClass
        && definition_is_a(candidate, requested);
}

// Parses a declaration; the parameters are freed with the holder.
struct ParsedHolder {
    // Must stay declared before `ok`: members are initialized in this order, and the initializer
    // of `ok` already has the parser fill `parsed`.
    ParsedDeclaration parsed;
    bool ok { false };
    explicit ParsedHolder(char const* declaration)
        : ok(declaration && PluginParseDeclaration(declaration, parsed)) { }
    ~ParsedHolder()
    {
        // The parameter array is released just after a successful parse, so code that takes
        // pointers from `parsed` must finish with them while the holder lives.
        if (ok)
            PluginFreeParameters(parsed.parameters, parsed.parameterCount);
    }
    // A copy would release the same parameter array a second time.
    ParsedHolder(ParsedHolder const&) = delete;
    ParsedHolder& operator=(ParsedHolder const&) = delete;
};

// The generic accessor of a property's type code. Integer codes take the
// accessor of their width, so that a narrow field is never read or written
// as four bytes and a 64-bit one never as only four.
void* generic_accessor(std::string_view code, bool getter)
{
    // A generic lambda, because the getter and setter of each pair have types of their own; the
    // casts bring them to the one pointer type that plug-ins receive.
    auto pick = [getter](auto get, auto set) {
        return getter ? reinterpret_cast<void*>(get) : reinterpret_cast<void*>(set);
    };
    if (code.empty())
        return nullptr;
    // The second character counts as a width just for f, i and u. For the other letters it may be
    // something else, such as the "<" of a class name or a dimension digit.
    char width = code.size() > 1 ? code[1] : 0;
    switch (code[0]) {
    case 'A': case 'a': return pick(&arrayGetter, &arraySetter);
    case 'b': return pick(&boolGetter, &boolSetter);
    case 'c': return pick(&intGetter, &intSetter);
    // Currency is held as a 64-bit integer and shares the accessors of i8 and u8.
    case 'e': return pick(&int64Getter, &int64Setter);
    case 'o': return pick(&objGetter, &objSetter);
    case 's': return pick(&stringGetter, &stringSetter);
    case 'f':
        if (width == '4')
            return pick(&singleGetter, &singleSetter);
        return width == '8' ? pick(&doubleGetter, &doubleSetter) : nullptr;
    case 'i':
    case 'u':
        switch (width) {
        case '1': return pick(&byteGetter, &byteSetter);
        case '2': return pick(&shortGetter, &shortSetter);
        case '4': return pick(&intGetter, &intSetter);
        case '8': return pick(&int64Getter, &int64Setter);
        default: return nullptr;
        }
    // Codes such as p, v and t have no generic accessor here, so the plug-in gets nil for them.
    default: return nullptr;
    }
}

// A table entry has three forms: nil for no accessor, the kDefaultAccessor marker for a plain
// field, or the address of a real function. The marker is replaced here, since calling it as a
// function would jump to a meaningless address.
void* accessor_of(void* value, std::string_view code, bool getter)
{
    if (uintptr_t(value) == 0)
        return nullptr;
    if (uintptr_t(value) != RuntimeProperty::kDefaultAccessor)
        return value;
    return generic_accessor(code, getter);
}

} // namespace

bool PluginNamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast to uint8_t is needed because tolower is undefined for negative values, which a
        // char above 127 can be.
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i])))
            return false;
    }
    return true;
}

TALVstring PluginTypeCodeName(char const*& code)
{
    char c = *code;
    // At the end of the text the cursor stays where it is, so a caller that loops has to test for
    // the terminator itself.
    if (!c)
        return TALVstring();
    ++code;
    auto sized = [&](char const* n1, char const* n2, char const* n4, char const* n8) {
        // The width digit is consumed even when it is unknown, but the terminator is not, so a
        // cut-off code such as "i" cannot push the cursor past the end of the text.
        char width = *code;
        if (width)
            ++code;
        switch (width) {
        case '1': return text(n1);
        case '2': return text(n2);
        case '4': return text(n4);
        case '8': return text(n8);
        default: return TALVstring();
        }
    };
    switch (c) {
    case 'b': return text("Boolean");
    case 'c': return text("Color");
    case 'e': return text("Currency");
    case 's': return text("String");
    case 'p': return text("Ptr");
    case 'v': return text("Variant");
    case 'f': return sized("", "", "Single", "Double");
    case 'i': return sized("Int8", "Int16", "Int32", "Int64");
    case 'u': return sized("UInt8", "UInt16", "UInt32", "UInt64");
    case 'o':
    case 't': {
        // Without a "<" just the letter has been consumed and the name is empty; the next read
        // starts at whatever follows the letter.
        if (*code != '<')
            return TALVstring();
        // For "o<Folder>s" the name is "Folder" and the cursor ends on the "s", ready for the next
        // code.
        char const* start = code + 1;
        char const* end = std::strchr(start, '>');
        if (!end) {   // an unterminated name takes the rest of the code
            code = start + std::strlen(start);
            return TALVstring::FromBytes(start, uint32_t(code - start), kEncodingASCII);
        }
        code = end + 1;
        return TALVstring::FromBytes(start, uint32_t(end - start), kEncodingASCII);
    }
    case 'A':
    case 'a': {
        // Steps back onto the "A" because array_code_name skips it itself. That function calls
        // this one again for the element, so an array of arrays is read by recursion.
        --code;
        int32_t dimensions = 0;
        TALVstring element = array_code_name(code, dimensions);
        // Used where no name precedes the type, as in a result: the dimensions go behind the
        // element, so "A2i4" reads "Int32(,)".
        append_dimensions(element, dimensions);
        element.AppendCString(")");
        return element;
    }
    default: return TALVstring();
    }
}

MethodEntry const* PluginClassMethodEntry(RuntimeClass const* theClass, int32_t index)
{
    if (!theClass) {
        ReportFailedAssertion(kPluginModule, kLineNilClass, "classDef");
        return nullptr;
    }
    MethodEntry const* entry = nullptr;
    // An index out of range is answered with nil and no report, so a plug-in may probe past the
    // end; a nil class is reported.
    if (index < 0)
        return nullptr;
    // One index runs over both tables. With 5 methods and 3 accessors, 0 to 4 are methods, 6 is
    // accessor 1, and 8 is outside.
    if (index < theClass->methodCount)
        entry = theClass->methodTable ? &theClass->methodTable[index] : nullptr;
    else if (index - theClass->methodCount < theClass->accessorCount)
        entry = theClass->accessorTable ? &theClass->accessorTable[index - theClass->methodCount] : nullptr;
    else
        return nullptr;
    // Reached when the index is in range but its table is nil, which means the class record
    // contradicts its own counts.
    if (!entry)
        ReportFailedAssertion(kPluginModule, kLineNilEntry, "item");
    return entry;
}

bool PluginMethodEntryInfo(MethodEntry const* entry, void** outFunction, TALVstring* outDeclaration,
                           TALVstring* outName, bool skipSelf)
{
    // Nothing is written to the outputs on failure, and a nil entry is accepted, so the result of
    // PluginClassMethodEntry can be passed in untested.
    if (!entry || !entry->signature || !entry->function)
        return false;
    if (outFunction)
        *outFunction = entry->function;
    // A caller that wants just the function is spared the parsing and the text building.
    if (!outDeclaration && !outName)
        return true;
    // The views cut below point into this string's text, so it has to live to the end of the
    // function.
    TALVstring signature = TALVstring::share(entry->signature);
    std::string_view s = last_field(signature.CString());
    bool assigns = false;
    bool paramArray = false;
    // The order is fixed: "=" is looked for first and "*" behind it.
    if (!s.empty() && s[0] == '=') {
        assigns = true;
        s.remove_prefix(1);
    }
    if (!s.empty() && s[0] == '*') {
        paramArray = true;
        s.remove_prefix(1);
    }
    // "Add%i4%i4&s" splits into the name "Add", the result "i4" and the parameters "i4&s", and
    // comes out as "Function Add(param0 As Int32, ByRef param1 As String) As Int32". A missing "%"
    // leaves the later parts empty.
    size_t p1 = s.find('%');
    std::string_view name = s.substr(0, p1);
    std::string_view result = p1 == std::string_view::npos ? std::string_view() : s.substr(p1 + 1);
    size_t p2 = result.find('%');
    std::string_view parameters = p2 == std::string_view::npos ? std::string_view() : result.substr(p2 + 1);
    result = result.substr(0, p2);
    TALVstring nameText = TALVstring::FromBytes(name.data(), uint32_t(name.size()), signature.Encoding());
    if (outName)
        *outName = nameText;
    if (!outDeclaration)
        return true;

    TALVstring out = text(result.empty() ? "Sub " : "Function ");
    out.Append(nameText);
    out.AppendCString("(");
    std::string codes(parameters);   // zero-terminated for the code reader
    char const* code = codes.c_str();
    for (int32_t i = 0; *code; ++i) {
        bool byRef = false;
        if (*code == '&') {
            byRef = true;
            ++code;
        }
        TALVstring parameter;
        if (byRef)
            parameter.AppendCString("ByRef ");
        parameter.AppendCString("param");
        parameter.Append(Int32ToString(i));
        char const* before = code;
        append_typed(parameter, code);
        if (code == before && *code)
            ++code;   // an unknown letter still counts as one code
        // Known just after the code has been read: the parameter is the last one when the cursor
        // has reached the terminator. The markers taken from the front of the signature apply to
        // that parameter.
        bool last = !*code;
        if (last && assigns)
            parameter = TALVstring::Concat(text("Assigns "), parameter);
        if (last && paramArray)
            parameter = TALVstring::Concat(text("ParamArray "), parameter);
        // Skipped after its code was read, so the cursor has moved on and the numbering stays: the
        // remaining parameters begin at "param1". "Close%%o<Window>" becomes "Sub Close()".
        if (skipSelf && i == 0)
            continue;
        out.Append(parameter);
        if (!last)
            out.AppendCString(", ");
    }
    out.AppendCString(")");
    if (!result.empty()) {
        out.AppendCString(" As ");
        // Copied because the view ends at a "%" or elsewhere inside the signature, while the code
        // reader looks for a zero byte.
        std::string resultCode(result);
        char const* r = resultCode.c_str();
        out.Append(PluginTypeCodeName(r));
    }
    *outDeclaration = out;
    return true;
}

bool PluginSignaturesMatch(ParsedDeclaration const& requested, char const* name,
                           TypeDescriptor const* returnType, ParameterDefinition const* parameters,
                           int32_t parameterCount)
{
    if (!name || !PluginNamesEqual(requested.name.CString(), name))
        return false;
    // The result may be of a derived class, but the parameters below must have the identical type
    // record.
    if (!types_match(requested.returnType, returnType))
        return false;
    // Tested before the loop, which indexes both arrays with one count.
    if (requested.parameterCount != parameterCount)
        return false;
    for (int32_t i = 0; i < parameterCount; ++i) {
        ParameterDefinition const& r = requested.parameters[i];
        ParameterDefinition const& c = parameters[i];
        if (r.type != c.type)
            return false;
        // Just the ByRef bit is compared, because it decides whether a value or an address is
        // passed; a difference in other flags does not prevent a match.
        if ((r.flags & kParameterByRef) != (c.flags & kParameterByRef))
            return false;
    }
    return true;
}

extern "C" {

char const* StringGetCString(StringRecord* string)
{
    static char const s_empty[1] = { 0 };
    // A nil string reads as an empty one, so plug-ins get a terminated text and need no nil test.
    if (!string)
        return s_empty;
    TALVstring held = TALVstring::share(string);
    return held.CString();
}

uint8_t const* StringGetPString(StringRecord* string)
{
    // The first byte is the length 0 of a Pascal string.
    static uint8_t const s_empty[2] = { 0, 0 };
    if (!string)
        return s_empty;
    TALVstring held = TALVstring::share(string);
    return held.PString();
}

StringRecord* TALVBuildString(void const* bytes, int32_t length)
{
    // An empty text is represented by nil, which StringGetCString and StringGetPString read back
    // as empty.
    if (length <= 0 || !bytes)
        return nullptr;
    // The plug-in does not say how its bytes are encoded, so the string is marked as unknown. The
    // caller receives the reference.
    return TALVstring::FromBytes(bytes, uint32_t(length), kEncodingUnknown).leak();
}

void TALVLockObject(RuntimeObject* object) { RuntimeLockObject(object); }
void TALVUnlockObject(RuntimeObject* object) { RuntimeUnlockObject(object); }
void TALVLockString(StringRecord* string) { RuntimeLockString(string); }
void TALVUnlockString(StringRecord* string) { RuntimeUnlockString(string); }

double TALVGetTLVersion() { return 2006.04; }

void TALVGetGraphicsFontStyle() { }
void TALVGetGraphicsOrigin() { }
void TALVSetGraphicsOrigin() { }

RuntimeObject* TALVGetProjectFolder()
{
    // The function is a weak symbol: its address is nil when nothing in the program defines it,
    // and the test keeps the call from jumping there.
    return RuntimeGetFolderItem ? RuntimeGetFolderItem(nullptr, 0) : nullptr;
}

RuntimeClass* TalvexEntry_pluginObjectType(char const* name)
{
    if (!name)
        return nullptr;
    // Walks the linked list of class records from its head; the first record with a matching name
    // wins.
    for (RuntimeClass* c = RuntimeFirstClass(); c; c = c->next) {
        TALVstring className = TALVstring::share(c->name);
        if (PluginNamesEqual(className.CString(), name))
            return c;
    }
    return nullptr;
}

RuntimeObject* PluginNewInstance(char const* className)
{
    if (!className)
        return nullptr;
    // Definitions registered by plug-ins come before the runtime's class records. Once one is
    // found its result is final, even if no instance could be made.
    if (ObjectDefinition* definition = pluginObjectType(className))
        return CreateInstance(definition);
    RuntimeClass* c = TalvexEntry_pluginObjectType(className);
    return c ? RuntimeNewObject(c) : nullptr;
}

RuntimeObject* PluginNewOfSameClass(RuntimeObject* object)
{
    // Takes the class from the object itself, so an instance of a derived class yields that
    // derived class.
    return object ? RuntimeNewObject(object->classPtr) : nullptr;
}

} // extern "C"

namespace {

// The lookups keep the parsed declarations, which the compiler aligns to
// 16 bytes, out of the entry points' own frames.
__attribute__((noinline)) void* load_global_method(char const* declaration)
{
    ParsedHolder requested(declaration);
    if (!requested.ok)
        return nullptr;
    GlobalMethodTable const table = RuntimeGlobalMethodTable();
    MethodDefinition const* records = table.records;
    int32_t count = table.count;
    for (int32_t i = 0; i < count; ++i) {
        MethodDefinition const& record = records[i];
        // The name of a global method must match with its case, unlike that of a class method. The
        // signature check that follows ignores case but runs just for names that passed here.
        if (!record.name || std::strcmp(record.name, requested.parsed.name.CString()) != 0)
            continue;
        if (PluginSignaturesMatch(requested.parsed, record.name, record.returnType, record.parameters,
                                  record.parameterCount))
            return record.function.toc;
    }
    return nullptr;
}

// Tries the methods and then the accessors of the object's class, and returns the first function
// whose signature agrees.
__attribute__((noinline)) void* load_object_method(RuntimeObject* object, char const* declaration)
{
    ParsedHolder requested(declaration);
    if (!requested.ok)
        return nullptr;
    RuntimeClass* cls = object->classPtr;
    int32_t n = TALVCountClassMethods(cls);
    for (int32_t i = 0; i < n; ++i) {
        MethodEntry const* entry = PluginClassMethodEntry(cls, i);
        TALVstring name;
        // The name alone is fetched first, so that the costlier declaration is written and parsed
        // just for entries with the right name.
        if (!PluginMethodEntryInfo(entry, nullptr, nullptr, &name, true))
            continue;
        if (!PluginNamesEqual(name.CString(), requested.parsed.name.CString()))
            continue;
        void* function = nullptr;
        TALVstring candidateText;
        // The object parameter is left out because a requested declaration does not mention it;
        // with it, the parameter counts would differ by one.
        PluginMethodEntryInfo(entry, &function, &candidateText, nullptr, true);
        // Parsing the generated text turns its type names into type records in the same way as for
        // the request, which the comparison by pointer relies on. An entry whose text cannot be
        // parsed is passed over.
        ParsedHolder candidate(candidateText.CString());
        if (!candidate.ok)
            continue;
        ParsedDeclaration const& c = candidate.parsed;
        if (PluginSignaturesMatch(requested.parsed, c.name.CString(), c.returnType, c.parameters,
                                  c.parameterCount))
            return function;
    }
    return nullptr;
}

} // namespace

extern "C" {

// The module argument is ignored: the whole global table is searched whichever module is named.
void* TALVLoadGlobalMethod(char const*, char const* declaration) { return load_global_method(declaration); }

void* TALVLoadObjectMethod(RuntimeObject* object, char const* declaration)
{
    // The lookup reads the object's class at once, so nil has to be stopped here.
    return object ? load_object_method(object, declaration) : nullptr;
}

int32_t TALVCountClassMethods(RuntimeClass* theClass)
{
    if (!theClass) {
        ReportFailedAssertion(kPluginModule, kLineNilClass, "classDef");
        return 0;
    }
    // Has to agree with the index range of PluginClassMethodEntry, as load_object_method and
    // plug-ins count up to this number.
    return theClass->methodCount + theClass->accessorCount;
}

bool TALVGetClassMethod(RuntimeClass* theClass, int32_t index, void** outFunction,
                        StringRecord** outDeclaration)
{
    TALVstring declaration;
    // Here the object parameter stays in the text as "param0", in contrast to the text used for
    // matching. On failure neither output is written.
    bool ok = PluginMethodEntryInfo(PluginClassMethodEntry(theClass, index), outFunction,
                                    outDeclaration ? &declaration : nullptr, nullptr, false);
    if (ok && outDeclaration)
        *outDeclaration = declaration.leak();
    return ok;
}

int32_t TALVCountClassProperties(RuntimeClass* theClass)
{
    return theClass ? theClass->propertyCount : 0;
}

bool TALVGetClassProperty(RuntimeClass* theClass, int32_t index, void** outGetter, void** outSetter,
                          int32_t* outParameter, StringRecord** outDeclaration)
{
    if (!theClass || index < 0 || index >= theClass->propertyCount || !theClass->propertyTable)
        return false;
    RuntimeProperty const& entry = theClass->propertyTable[index];
    TALVstring signature = TALVstring::share(entry.signature);
    std::string_view s = signature.CString();
    // "Left%i4%" gives the name "Left" and the code "i4", and is declared as "Left As Int32".
    size_t percent = s.find('%');
    std::string_view name = s.substr(0, percent);
    std::string code(percent == std::string_view::npos ? std::string_view() : s.substr(percent + 1));
    if (!code.empty() && code.back() == '%')
        code.pop_back();
    if (outGetter)
        *outGetter = accessor_of(entry.getter, code, true);
    if (outSetter)
        *outSetter = accessor_of(entry.setter, code, false);
    // The generic accessors take this offset as their second argument, so a plug-in needs it
    // together with the function.
    if (outParameter)
        *outParameter = entry.fieldOffset;
    // An array property carries its dimensions behind the name: "Items%A2s%" becomes "Items(,) As
    // String".
    if (outDeclaration) {
        TALVstring declaration = TALVstring::FromBytes(name.data(), uint32_t(name.size()),
                                                       signature.Encoding());
        char const* c = code.c_str();
        append_typed(declaration, c);
        *outDeclaration = declaration.leak();
    }
    return true;
}

} // extern "C"
