// text/strings/end_of_line.cpp: the EndOfLine class and ReplaceLineEndings.
#include "text/strings/end_of_line.h"

#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/strings/string_record.h"
#include "text/strings/string_replace.h"
#include "text/encodings/text_encoding.h"

#include <iterator>

namespace {

// Chooses by the bytes passed, not by comparing strings: a leading LF gives unix_end, otherwise a
// second byte other than the terminator gives windows, so "\r" falls through to mac. The reference
// is to a static handle, so a caller that hands the record out must retain it first.
TALVstring const& line_end(char const* bytes)
{
    // Made on first use; the handles are released at process exit.
    static TALVstring const mac = TALVstring::FromCString("\r");
    static TALVstring const windows = TALVstring::FromCString("\r\n");
    static TALVstring const unix_end = TALVstring::FromCString("\n");
    return bytes[0] == '\n' ? unix_end : bytes[1] ? windows : mac;
}

PropertyDefinition g_properties[] = {
    CLASS_TABLE_READ_ONLY(0x4, "Macintosh", TypeOf(IntrinsicType::String), getMacEndOfLine),
    CLASS_TABLE_READ_ONLY(0x4, "Windows", TypeOf(IntrinsicType::String), getWin32EndOfLine),
    CLASS_TABLE_READ_ONLY(0x4, "UNIX", TypeOf(IntrinsicType::String), getUNIXEndOfLine),
};

// Shared by the three operators that take an operand; each of their entries gives a count of 1 to
// match this array's length.
ParameterDefinition g_value_parameter[] = {
    { "value", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};

MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("Operator_Convert", TypeOf(IntrinsicType::String), nullptr, 0, RuntimeEndOfLine),
    CLASS_TABLE_METHOD("Operator_Add", TypeOf(IntrinsicType::String), g_value_parameter, 1, RuntimeEndOfLineAdd),
    CLASS_TABLE_METHOD("Operator_AddRight", TypeOf(IntrinsicType::String), g_value_parameter, 1,
                       RuntimeEndOfLineAddRight),
    CLASS_TABLE_METHOD("Operator_Compare", TypeOf(IntrinsicType::Integer), g_value_parameter, 1,
                       RuntimeEndOfLineCompare),
};

// Adopts the new reference RuntimeEndOfLine returns, so the temporary handle releases it once the
// concatenation or comparison is done.
TALVstring crlf() { return TALVstring::adopt(RuntimeEndOfLine()); }

} // namespace

ObjectDefinition* EndOfLineDefinition()
{
    static ObjectDefinition s_definition;
    // A class name that is already set marks the definition as filled in, so later calls return
    // the same object without adding the properties and methods again.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "EndOfLine", sizeof(RuntimeObject), nullptr);
    ObjectDefinitionSetMembers(&s_definition,
                               ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    s_definition.built = 1;
    return &s_definition;
}

extern "C" {

StringRecord* RuntimeEndOfLine()
{
    return TALVstring::FromBytes("\r\n", 2, kEncodingASCII).leak();
}

// The line end is the left operand here: a value of "a" gives CR LF a, where
// RuntimeEndOfLineAddRight gives a CR LF.
StringRecord* RuntimeEndOfLineAdd(RuntimeObject*, StringRecord* value)
{
    return TALVstring::Concat(crlf(), TALVstring::share(value)).leak();
}

StringRecord* RuntimeEndOfLineAddRight(RuntimeObject*, StringRecord* value)
{
    return TALVstring::Concat(TALVstring::share(value), crlf()).leak();
}

// The line end is the left side of the comparison; swapping the operands would turn the sign of
// the result round.
int32_t RuntimeEndOfLineCompare(RuntimeObject*, StringRecord* value)
{
    return TALVstring::CompareBinary(crlf(), TALVstring::share(value));
}

// Retain gives the caller a reference of its own, while the static handle keeps the string alive
// for the next call.
StringRecord* getMacEndOfLine(RuntimeObject*, int32_t) { return line_end("\r").Retain(); }

StringRecord* getWin32EndOfLine(RuntimeObject*, int32_t) { return line_end("\r\n").Retain(); }

StringRecord* getUNIXEndOfLine(RuntimeObject*, int32_t) { return line_end("\n").Retain(); }

RuntimeObject* RuntimeGetEndOfLineObject() { return CreateInstance(EndOfLineDefinition()); }

StringRecord* RuntimeReplaceLineEndings(StringRecord* sourceRecord, StringRecord* replaceWith)
{
    if (!sourceRecord || sourceRecord->length == 0)
        return nullptr;
    TALVstring source = TALVstring::share(sourceRecord);
    TALVstring replacement = TALVstring::share(replaceWith);
    // Done before any search, since the passes below compare stored bytes or units and need source
    // and replacement in one encoding.
    uint32_t encoding = StringsToCommonEncoding(&source, &replacement);
    if (encoding == kEncodingUTF16) {
        // Line ends of UTF-16 text are whole units: searched by units, so
        // that CR LF stays one ending and no byte of another unit matches.
        TALVstring const cr = TALVstring::FromBytes(u"\r", 2, kEncodingUTF16);
        // Lengths are in bytes, so one unit is 2 and the CR LF pair below is 4.
        TALVstring const lf = TALVstring::FromBytes(u"\n", 2, kEncodingUTF16);
        TALVstring const crLf = TALVstring::FromBytes(u"\r\n", 4, kEncodingUTF16);
        // CR LF must go first: were CR replaced before it, each pair would become two LFs and
        // yield two replacements. With X as replacement, a CR LF b CR c becomes a LF b CR c, then
        // a LF b LF c, then aXbXc.
        TALVstring text = replaceAll(source, crLf, lf);
        text = replaceAll(text, cr, lf);
        // The replacement goes in last, so line ends it contains, such as CR LF, are not
        // themselves replaced by an earlier pass.
        return replaceAll(text, lf, replacement).leak();
    }
    TALVstring const cr = TALVstring::FromCString("\r");
    TALVstring const lf = TALVstring::FromCString("\n");
    TALVstring const crLf = TALVstring::FromCString("\r\n");
    // The same three passes in the same order, searching by bytes.
    TALVstring text = replaceAllB(source, crLf, lf);
    text = replaceAllB(text, cr, lf);
    return replaceAllB(text, lf, replacement).leak();
}

} // extern "C"
