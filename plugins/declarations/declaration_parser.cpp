// plugins/declarations/declaration_parser.cpp
//
// The declaration parser over the scanner's tokens. It collects parameters
// in a fixed table of kMaximumDeclarationParameters entries and copies them
// to the caller's table only once the whole declaration has parsed, so a
// refused declaration leaves nothing allocated.
#include "plugins/declarations/declaration_parser.h"

#include "plugins/declarations/declaration_scanner.h"
#include "plugins/registration/plugin_registration.h"
#include "runtime/memory/memory.h"
#include "runtime/utility.h"

#include <cstring>
#include <string_view>

namespace {

// Turns one declaration text into a ParsedDeclaration by pulling tokens from the process-wide
// scanner, one at a time and with no way back. PluginParseDeclaration clears the result and runs a
// temporary Parser, whose constructor resets the scanner, so two parses cannot be interleaved.
// Each token overwrites the shared token text, so names and types are taken from it before the
// next token is read. Parameters gather in a ParameterList, whose destructor cleans up on an early
// return; on success Release moves them to the caller, who later gives them to
// PluginFreeParameters.
struct TypeName {
    std::string_view name;
    IntrinsicType type;
};

// Holds just the names that scan as plain identifiers. Integer, Boolean, String and the like
// arrive as keyword tokens and are resolved by keyword_type. Int32 shares the descriptor of
// Integer.
constexpr TypeName kDeclarationTypes[] = {
    { "UInt64", IntrinsicType::UInt64 },     { "Int64", IntrinsicType::Int64 },
    { "UInt32", IntrinsicType::UInt32 },     { "Int32", IntrinsicType::Integer },
    { "UInt16", IntrinsicType::UInt16 },     { "Int16", IntrinsicType::Int16 },
    { "UInt8", IntrinsicType::UInt8 },       { "Int8", IntrinsicType::Int8 },
    { "Ptr", IntrinsicType::Ptr },           { "WindowPtr", IntrinsicType::WindowPtr },
    { "CString", IntrinsicType::CString },   { "PString", IntrinsicType::PString },
    { "OSType", IntrinsicType::OSType },     { "Currency", IntrinsicType::Currency },
};

// The type of a keyword token, or nil for any other token.
TypeDescriptor const* keyword_type(int32_t token)
{
    switch (token) {
    case kTokenInteger: return TypeOf(IntrinsicType::Integer);
    case kTokenBoolean: return TypeOf(IntrinsicType::Boolean);
    case kTokenColor: return TypeOf(IntrinsicType::Color);
    case kTokenString: return TypeOf(IntrinsicType::String);
    case kTokenDouble: return TypeOf(IntrinsicType::Double);
    case kTokenSingle: return TypeOf(IntrinsicType::Single);
    case kTokenObject: return ObjectClassDefinition();
    default: return nullptr;
    }
}

// Built-in names are tried first, so a class with the same name as one of them cannot be reached
// from a declaration.
TypeDescriptor const* named_type(char const* name)
{
    if (TypeDescriptor const* type = PluginDeclarationTypeByName(name))
        return type;
    return PluginFindClass(name);
}

// Makes a one-dimensional array record that belongs to the declaration; the element type is only
// pointed at and stays shared.
ArrayTypeDescriptor* new_array_of(TypeDescriptor const* element)
{
    auto* array = RuntimeNew<ArrayTypeDescriptor>();
    array->kind = kTypeKindArray;
    array->elementType = element;
    array->dimensions = 1;
    return array;
}

// The kind decides ownership: array records are made per parameter and freed here, while other
// descriptors are shared and must stay. Nil occurs when a parameter was refused before its type
// was read.
void free_array_type(TypeDescriptor const* type)
{
    if (type && type->kind == kTypeKindArray)
        RuntimeFreeBlock(const_cast<TypeDescriptor*>(type));
}

struct Parameter {
    char* name;
    TypeDescriptor const* type;
    bool byRef;
    bool hasDefault;
};

// The parameters read so far; frees what a refused declaration leaves.
struct ParameterList {
    Parameter items[kMaximumDeclarationParameters] {};
    int32_t count { 0 };

    ~ParameterList()
    {
        for (int32_t i = 0; i < count; ++i) {
            PtrDispose(items[i].name);
            free_array_type(items[i].type);
        }
    }
    // Hands the parameters to a new table; the list is empty afterwards.
    ParameterDefinition* Release()
    {
        if (count == 0)
            return nullptr;
        auto* table = static_cast<ParameterDefinition*>(
            RuntimeAllocateBlock(uint32_t(count) * sizeof(ParameterDefinition)));
        // Clears the fields of ParameterDefinition that the loop below does not set.
        std::memset(table, 0, size_t(count) * sizeof(ParameterDefinition));
        for (int32_t i = 0; i < count; ++i) {
            table[i].name = items[i].name;
            table[i].type = items[i].type;
            table[i].flags = (items[i].byRef ? kParameterByRef : 0)
                | (items[i].hasDefault ? kParameterOptional : 0);
        }
        // The names and array records now belong to the table; with the count still set, the
        // destructor would free them a second time.
        count = 0;
        return table;
    }
};

class Parser {
public:
    // The text is not copied, so it must outlive the parser: m_text is the base to which the
    // scanner's positions are applied later. A nil text becomes an empty one, which Parse refuses
    // at its first token.
    explicit Parser(char const* text) : m_text(text ? text : "") { DeclarationLexerReset(m_text); }

    bool Parse(ParsedDeclaration& out)
    {
        int32_t token = next();
        if (token == kTokenSub || token == kTokenFunction)
            token = next();
        if (token != kTokenIdentifier)
            return false;
        TALVstring name = TALVstring::FromCString(DeclarationTokenText());
        token = next();
        int32_t start = 0, end = 0;
        if (token == '(') {
            // Both marks start just after the parenthesis. In "Foo(a As Integer)" start is 4 and
            // end becomes 16, which gives the 12 bytes "a As Integer"; for "Foo()" they stay equal
            // and the text is empty.
            start = end = DeclarationLexerPosition();
            if (!parse_parameters(end))
                return false;
            token = next();
        }
        TypeDescriptor const* returnType = nullptr;
        TALVstring returnTypeText;
        if (token == kTokenAs && !parse_return_type(returnType, returnTypeText))
            return false;

        // The result is written from here on, after the last possible refusal, so a failed parse
        // leaves it as the caller cleared it.
        out.name = name;
        out.parameterText = TALVstring::FromBytes(m_text + start, uint32_t(end - start), kEncodingASCII);
        out.returnTypeText = returnTypeText;
        out.returnType = returnType;
        out.isExtends = m_parameters.count > 0 && m_extends == 0;
        // The count test matters: without parameters m_assigns is -1, which would equal 0 - 1 and
        // mark the declaration as Assigns.
        out.isAssigns = m_parameters.count > 0 && m_assigns == m_parameters.count - 1;
        // Must come before Release, which sets the list's count to 0.
        out.parameterCount = m_parameters.count;
        out.parameters = m_parameters.Release();
        return true;
    }

private:
    int32_t next() { return DeclarationLexerNext(); }

    // Reads up to and including the closing parenthesis. The end mark moves past each parameter's
    // type and default value, so blanks before the closing parenthesis stay out of the parameter
    // text.
    bool parse_parameters(int32_t& end)
    {
        for (;;) {
            int32_t token = next();
            if (token == ')')
                return true;   // "()" and a "," just before ")" both end here
            // Tested after the closing parenthesis, so exactly 32 parameters pass and a 33rd is
            // refused before it could be written past the table.
            if (m_parameters.count == kMaximumDeclarationParameters)
                return false;
            Parameter parameter {};
            int32_t const index = m_parameters.count;
            // At most one modifier is taken. After "ByVal ByRef" the second word is not an
            // identifier, and the declaration is refused. Const arrives here as ByVal.
            switch (token) {
            case kTokenByVal: token = next(); break;
            case kTokenByRef: parameter.byRef = true; token = next(); break;
            case kTokenExtends: m_extends = index; token = next(); break;
            case kTokenAssigns: m_assigns = index; token = next(); break;
            default: break;
            }
            if (token != kTokenIdentifier)
                return false;
            // Kept in the list at once, so that a refusal below frees it.
            m_parameters.items[m_parameters.count++] = parameter;
            Parameter& held = m_parameters.items[index];
            held.name = CStringDuplicate(DeclarationTokenText());
            token = next();
            bool array = false;
            // An array parameter is written with empty parentheses; a bound, as in "a(5) As
            // Integer", is refused.
            if (token == '(') {
                if (next() != ')')
                    return false;
                array = true;
                token = next();
            }
            if (token != kTokenAs)
                return false;
            token = next();
            TypeDescriptor const* type = keyword_type(token);
            if (!type && token == kTokenIdentifier)
                type = named_type(DeclarationTokenText());
            if (!type)
                return false;
            held.type = array ? new_array_of(type) : type;
            end = DeclarationLexerPosition();
            token = next();
            // The default value itself is not stored: it just makes the parameter optional, and
            // its text survives in the parameter text because the end mark moves past it. For "=
            // -1" the minus and the number are two tokens.
            if (token == '=') {
                token = next();
                if (token == '-')
                    token = next();
                if (token == kTokenEnd)
                    return false;
                held.hasDefault = true;
                end = DeclarationLexerPosition();
                token = next();
            }
            if (token == ')')
                return true;
            if (token != ',')
                return false;
        }
    }

    bool parse_return_type(TypeDescriptor const*& type, TALVstring& text)
    {
        int32_t token = next();
        type = keyword_type(token);
        if (!type && token == kTokenIdentifier) {
            type = named_type(DeclarationTokenText());
            if (!type)
                return false;   // an unknown type
        }
        if (!type)
            return false;       // not a type at all
        // Taken before the next token replaces it. The scanner has already swapped old class
        // names, so a return type DatabaseCursor gives the text "RecordSet".
        text = TALVstring::FromCString(DeclarationTokenText());
        if (next() == '(') {
            // The closing parenthesis is not looked at.
            type = new_array_of(type);
            text.AppendCString("()");
        }
        return true;
    }

    char const* m_text;
    ParameterList m_parameters;
    int32_t m_extends { -1 };
    int32_t m_assigns { -1 };
};

} // namespace

extern "C" TypeDescriptor const* PluginDeclarationTypeByName(char const* name)
{
    if (!name)
        return nullptr;
    for (TypeName const& t : kDeclarationTypes)
        if (t.name == name)
            return TypeOf(t.type);
    return nullptr;
}

bool PluginParseDeclaration(char const* text, ParsedDeclaration& out)
{
    // Clears what an earlier parse left in the result, without freeing it; a parameter table still
    // held there must be freed first.
    out = ParsedDeclaration();
    return Parser(text).Parse(out);
}

// The count must be the parameterCount that came with the table. A nil table is accepted, as a
// declaration without parameters yields one.
void PluginFreeParameters(ParameterDefinition* parameters, int32_t count)
{
    if (!parameters)
        return;
    for (int32_t i = 0; i < count; ++i) {
        PtrDispose(const_cast<char*>(parameters[i].name));
        free_array_type(parameters[i].type);
    }
    RuntimeFreeBlock(parameters);
}
