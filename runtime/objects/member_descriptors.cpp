// runtime/objects/member_descriptors.cpp
//
// The texts made from type and member descriptors: a type's name, its
// compact signature code, a method's declaration text and its
// MethodSignature ("name%return%self params", or "=name%%self params return"
// in assignment form); the flag mapping of the builders; and the lookups of
// event handlers. Every text is a new ASCII string record.
#include "runtime/objects/class_definitions.h"

#include "runtime/error_reporter.h"
#include "runtime/objects/class_registry.h"
#include "runtime/utility.h"

#include <cstring>
#include <string_view>

namespace {

constexpr int32_t kLineUnknownTypeName = 613;
constexpr int32_t kLineNullParameterType = 855;

// Pairs a built-in type's name with its code in method signatures. Several names may share a code:
// Integer and Int32 both give i4, so signatures that differ only in those two come out equal.
struct TypeCode {
    std::string_view name;
    char const* code;
};

constexpr TypeCode kTypeCodes[] = {
    { "String", "s" },  { "Integer", "i4" },  { "Boolean", "b" },  { "Single", "f4" },
    { "Double", "f8" }, { "Color", "c" },     { "Ptr", "p" },      { "CString", "z" },
    { "PString", "l" }, { "WindowPtr", "w" }, { "Class", "x" },    { "Int32", "i4" },
    { "UInt32", "u4" }, { "Int64", "i8" },    { "UInt64", "u8" },  { "Int16", "i2" },
    { "UInt16", "u2" }, { "Int8", "i1" },     { "UInt8", "u1" },   { "Byte", "u1" },
    { "Short", "i2" },  { "Currency", "e" },
};

TALVstring text(char const* bytes) { return TALVstring::FromCString(bytes, kEncodingASCII); }

void append(TALVstring& to, char const* bytes) { to.AppendCString(bytes); }

// Finds the code by comparing the record's name exactly, upper and lower case included. A nil name
// counts as empty, which matches no entry, so it is reported like an unknown name and the result
// is an empty text.
TALVstring intrinsic_code(IntrinsicTypeRecord const* type)
{
    std::string_view name = type->name ? type->name : "";
    for (TypeCode const& c : kTypeCodes) {
        if (c.name == name)
            return text(c.code);
    }
    TALVstring message = text("Unknown type name: ");
    append(message, type->name ? type->name : "");
    ReportFailedAssertion(kDescriptorModule, kLineUnknownTypeName, "0", message.CString());
    return TALVstring();
}

bool is_class_type(TypeDescriptor const* type)
{
    return type && (type->kind == kTypeKindClass || type->kind == kTypeKindClassName);
}

// The text of an optional parameter's default value, "=" included.
TALVstring default_text(ParameterDefinition const& parameter)
{
    // The type is recognised by the address of its record, and that choice decides how the stored
    // default word is read: as a string record, a truth value, a colour or a number. An Integer
    // default of 5 gives "=5", a String default of abc gives "=" and then abc in double quotes.
    TypeDescriptor const* type = parameter.type;
    TALVstring out = text("=");
    if (type == TypeOf(IntrinsicType::String)) {
        append(out, "\"");
        out.Append(TALVstring::share(reinterpret_cast<StringRecord*>(parameter.defaultValue)));
        append(out, "\"");
    } else if (type == TypeOf(IntrinsicType::Boolean)) {
        append(out, parameter.defaultValue ? "True" : "False");
    } else if (type == TypeOf(IntrinsicType::Color)) {
        append(out, "&h");
        out.Append(UInt32ToHexString(uint32_t(parameter.defaultValue)));
    } else if (is_class_type(type)) {
        append(out, "Nil");
    } else {
        out.Append(Int32ToString(int32_t(parameter.defaultValue)));
    }
    return out;
}

} // namespace

DescriptorFlags DescriptorFlagsOf(uint32_t recordFlags)
{
    DescriptorFlags flags;
    flags.first = (recordFlags & kRecordFlagFirst) ? 1 : 0;
    flags.second = (recordFlags & kRecordFlagSecond) ? 1 : 0;
    // Compares with the whole mask, where the two tests above accept any bit of theirs: a record
    // with just part of this mask gives 0.
    flags.third = (recordFlags & kRecordFlagThird) == kRecordFlagThird ? 1 : 0;
    return flags;
}

uint32_t MemberFlagsOf(uint32_t recordFlags)
{
    // The wide mask is tested first and must be present in full; a record with part of it falls
    // through to the plain member test below.
    if ((recordFlags & kRecordFlagWide) == kRecordFlagWide)
        return kMemberFlagsWide;
    return (recordFlags & kRecordFlagMember) ? kMemberFlagsOne : 0;
}

// Recurses through array types, adding one pair of brackets per level: an array of Integer gives
// "Integer()", whatever its number of dimensions. A nil type or a kind not handled here gives an
// empty text.
TALVstring TypeText(TypeDescriptor const* type)
{
    if (!type)
        return TALVstring();
    switch (type->kind) {
    case kTypeKindIntrinsic:
        return text(AsIntrinsicType(type)->name);
    case kTypeKindArray: {
        TALVstring out = TypeText(static_cast<ArrayTypeDescriptor const*>(type)->elementType);
        append(out, "()");
        return out;
    }
    case kTypeKindClass:
        return static_cast<ObjectDefinition const*>(type)->className;
    default:
        return TALVstring();
    }
}

// Array codes carry the number of dimensions before the element's code, so a two-dimensional array
// of Integer gives "a2i4". A class named Foo gives "o<Foo>", and a nil type adds nothing.
TALVstring TypeSignatureCode(TypeDescriptor const* type)
{
    if (!type)
        return TALVstring();
    switch (type->kind) {
    case kTypeKindIntrinsic:
        return intrinsic_code(AsIntrinsicType(type));
    case kTypeKindArray: {
        auto const* array = static_cast<ArrayTypeDescriptor const*>(type);
        TALVstring out = text("a");
        out.Append(Int32ToString(array->dimensions));
        out.Append(TypeSignatureCode(array->elementType));
        return out;
    }
    case kTypeKindClass:
    case kTypeKindClassName: {
        TALVstring out = text("o<");
        out.Append(TypeText(type));
        append(out, ">");
        return out;
    }
    default:
        return TALVstring();
    }
}

// For a method Add on class Foo that takes an Integer and a ByRef String and returns a Boolean,
// the plain form is "Add%b%o<Foo>i4&s" and the assignment form "=Add%%o<Foo>i4&sb". Both percent
// signs are written in either form, so the fields keep their positions.
TALVstring MethodSignatureText(MethodDescriptor const* method, TypeDescriptor const* selfType,
                               bool assignmentForm)
{
    MethodDefinition const& record = method->record;
    TALVstring out = assignmentForm ? text("=") : TALVstring();
    // A non-empty alternative name replaces the method's own name in the signature.
    out.Append(method->alternativeName.Length() ? method->alternativeName : method->name);
    append(out, "%");
    if (!assignmentForm)
        out.Append(TypeSignatureCode(record.returnType));
    append(out, "%");
    out.Append(TypeSignatureCode(selfType));
    for (int32_t i = 0; i < record.parameterCount; ++i) {
        ParameterDefinition const& parameter = record.parameters[i];
        if (!parameter.type) {
            TALVstring message = method->name;
            append(message, " has a null parameter type ptr");
            ReportFailedAssertion(kDescriptorModule, kLineNullParameterType,
                                  "param->parameterType", message.CString());
            // The parameter is left out entirely, its "&" included, so the signature then holds
            // fewer codes than the method has parameters.
            continue;
        }
        if (parameter.flags & kParameterByRef)
            append(out, "&");
        out.Append(TypeSignatureCode(parameter.type));
    }
    if (assignmentForm)
        out.Append(TypeSignatureCode(record.returnType));
    return out;
}

extern "C" {

StringRecord* TypeDescriptorText(TypeDescriptor const* type) { return TypeText(type).leak(); }

StringRecord* TypeDescriptorSignatureCode(TypeDescriptor const* type)
{
    return TypeSignatureCode(type).leak();
}

// The type descriptor wins; the stored text serves just for a method whose record has no return
// type.
StringRecord* MethodDescriptorReturnTypeText(MethodDescriptor const* method)
{
    if (method->record.returnType)
        return TypeText(method->record.returnType).leak();
    return method->returnTypeText.Retain();
}

// Builds the parameter list alone, without method name or return type, such as "ByRef x() As
// Integer, y As Integer=5". The stored declaration is used just when the record has no parameters;
// if that is empty too, the loop never runs and the result is empty.
StringRecord* MethodDescriptorBuildDeclaration(MethodDescriptor const* method)
{
    MethodDefinition const& record = method->record;
    if (record.parameterCount <= 0 && method->declaration.Length())
        return method->declaration.Retain();
    TALVstring out;
    int32_t const last = record.parameterCount - 1;
    for (int32_t i = 0; i <= last; ++i) {
        ParameterDefinition const& parameter = record.parameters[i];
        if (i > 0)
            append(out, ", ");
        // Extends belongs to the first parameter and Assigns to the last, so a single parameter
        // can carry both, in that order.
        if (i == 0 && (record.extensionForm & kExtensionExtends))
            append(out, "Extends ");
        if (i == last && (record.extensionForm & kExtensionAssigns))
            append(out, "Assigns ");
        if (parameter.isParamArray)
            append(out, "ParamArray ");
        if (parameter.flags & kParameterByRef)
            append(out, "ByRef ");
        append(out, parameter.name ? parameter.name : "");
        // Array parameters read as the language writes them: x() As Integer.
        TypeDescriptor const* type = parameter.type;
        if (type && type->kind == kTypeKindArray) {
            append(out, "() As ");
            out.Append(TypeText(static_cast<ArrayTypeDescriptor const*>(type)->elementType));
        } else {
            append(out, " As ");
            out.Append(TypeText(type));
        }
        if (parameter.flags & kParameterOptional)
            out.Append(default_text(parameter));
    }
    return out.leak();
}

StringRecord* MethodDescriptorSignature(MethodDescriptor const* method, TypeDescriptor const* selfType,
                                        bool assignmentForm)
{
    return MethodSignatureText(method, selfType, assignmentForm).leak();
}

// Overwrites the pointers in the record without freeing what they point to, so a parameter table
// owned through this record must be released beforehand.
void MethodDefinitionClear(MethodDefinition* method) { std::memset(method, 0, sizeof *method); }

// Looks up the entry at the event's number in the object's own table, which may differ from its
// class's table. The bound still comes from the class's event count, so a private table needs at
// least that many entries.
void* ObjectGetEventInstance(RuntimeObject* object, EventDescriptor const* event)
{
    if (!object || !object->eventTable || !event)
        return nullptr;
    RuntimeClass const* theClass = object->classPtr;
    if (!theClass || theClass->eventCount <= 0)
        return nullptr;
    // A number beyond the class's table is not one of its events.
    if (event->eventNumber < 0 || event->eventNumber >= theClass->eventCount)
        return nullptr;
    return object->eventTable[event->eventNumber].vector;
}

void* RuntimeFindHookCode(void* reference, int32_t eventNumber)
{
    if (!reference)
        return nullptr;
    // The definition is taken from the second pointer-sized word of the block that the reference
    // points to.
    auto const* definition = static_cast<ObjectDefinition* const*>(reference)[1];
    // Goes from the definition up through its superclasses, so a handler in a subclass hides one
    // for the same event number further up. The first match ends the search, even if its function
    // is nil.
    for (ObjectDefinition const* d = definition; d; d = d->super) {
        for (HookInstanceDescriptor const* h = d->hookInstances; h; h = h->Next()) {
            if (h->eventNumber == eventNumber)
                return h->function;
        }
    }
    return nullptr;
}

} // extern "C"

// The definition must not be nil. Its events have to be numbered before the search, because the
// number of the matching event is the index into the app's table. Just the definition's own events
// are searched, not those of its superclasses, and the name must match in case. A nil app gives
// nil.
void* AppEventHandler(RuntimeObject* app, ObjectDefinition* definition, char const* name)
{
    LookupObjectDefinition(definition);   // numbers the events
    for (EventDescriptor const* e = definition->hooks; e; e = e->Next()) {
        if (std::strcmp(e->name.CString(), name) == 0)
            return ObjectGetEventInstance(app, e);
    }
    return nullptr;
}
