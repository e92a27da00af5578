// text/encodings/text_encoding_objects.cpp
//
// TextEncoding, TextConverter and _Encodings, the shared TextEncoding object
// of each encoding value, and the global methods that make, read and apply
// encodings. The shared objects live in an integer-key map that holds one
// reference to each until exit; every other object is an ordinary counted
// object. No lock: threads are cooperative.
#include "text/encodings/text_encoding_objects.h"

#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/memory/int_key_hash.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "text/encodings/text_encoding.h"
#include "text/encodings/unicode_case.h"

#include <iterator>

namespace {

// The Japanese guess returns these three values, and the last one is also matched against an
// object's base for its internet name. The ShiftJIS entry of the property table repeats 0x0A01 as
// a literal, so a change here must be made there as well.
constexpr uint32_t kIso2022Jp = 0x0820;
constexpr uint32_t kEucJp = 0x0920;
constexpr uint32_t kShiftJis = 0x0A01;

// An unchecked cast that relies on the RuntimeObject header being the first member of the layout.
// Callers test for nil before they read a field through it.
TextEncodingObject* as_encoding(RuntimeObject* object) { return reinterpret_cast<TextEncodingObject*>(object); }
TextConverterObject* as_converter(RuntimeObject* object) { return reinterpret_cast<TextConverterObject*>(object); }

// Takes base and value separately because they can differ: the triple 0x100, 0, 2 keeps base 0x100
// while its value is kEncodingUTF8. The new object is not entered in the shared map;
// GetEncodingObjectFromCode does that for the ones it makes.
RuntimeObject* new_encoding(uint32_t base, uint32_t variant, uint32_t format, uint32_t value)
{
    RuntimeObject* object = CreateInstance(TextEncodingDefinition());
    if (!object)
        return nullptr;
    TextEncodingObject* encoding = as_encoding(object);
    encoding->base = int32_t(base);
    encoding->variant = int32_t(variant);
    encoding->format = int32_t(format);
    encoding->value = value;
    return object;
}

// A new object with a value and its split triple.
RuntimeObject* new_encoding_of_value(uint32_t value)
{
    EncodingTriple triple = SplitEncodingValue(value);
    return new_encoding(triple.base, triple.variant, triple.format, value);
}

// Built on first use, so a static initialiser that asks for an encoding finds the map ready
// whatever the initialisation order. Being a plain pointer, it has no destructor run at exit.
IntKeyHash& shared_objects()
{
    static IntKeyHash* map = new IntKeyHash();   // kept, with its objects, until exit
    return *map;
}

// Nil maps to kEncodingUnknown, so a nil encoding passed to StringSetEncoding labels the bytes as
// unknown instead of leaving the old label.
uint32_t value_of(RuntimeObject* encoding) { return encoding ? as_encoding(encoding)->value : kEncodingUnknown; }

// Hands the string's own reference over to the caller. The temporary must not release it, or the
// returned record could be freed before the caller sees it.
StringRecord* give(TALVstring text) { return text.leak(); }

// The argument is borrowed, so share takes a further reference and leak passes that one out. The
// caller gets the same record, not a copy.
StringRecord* same_text(StringRecord* text) { return TALVstring::share(text).leak(); }

// ---- The Encodings properties ----

enum class Make : uint8_t { Shared, New, NewUCS4, System };

// One property of _Encodings. The getter picks its way of making the object from `make`; for
// Make::System it does not read `value`, and the encoding comes from a font name lookup.
struct EncodingProperty {
    char const* name;
    uint32_t value;
    Make make;
};

// An entry's index plus one is the parameter its getter receives: UTF8 is 1, UCS4 is 3,
// SystemDefault is 92. EncodingsDefinition and EncodingsGetter both read this table, which keeps
// each name with its value. Values may repeat, as for WindowsLatin1 and WindowsANSI.
constexpr EncodingProperty kProperties[] = {
    { "UTF8", kEncodingUTF8, Make::Shared }, { "UTF16", 0x0100, Make::Shared },
    { "UCS4", 0x0100, Make::NewUCS4 }, { "MacRoman", 0x0000, Make::New },
    { "MacJapanese", 0x0001, Make::New }, { "MacChineseTrad", 0x0002, Make::New },
    { "MacKorean", 0x0003, Make::New }, { "MacArabic", 0x0004, Make::New },
    { "MacHebrew", 0x0005, Make::New }, { "MacGreek", 0x0006, Make::New },
    { "MacCyrillic", 0x0007, Make::New }, { "MacDevanagari", 0x0009, Make::New },
    { "MacGurmukhi", 0x000A, Make::New }, { "MacGujarati", 0x000B, Make::New },
    { "MacOriya", 0x000C, Make::New }, { "MacBengali", 0x000D, Make::New },
    { "MacTamil", 0x000E, Make::New }, { "MacTelugu", 0x000F, Make::New },
    { "MacKannada", 0x0010, Make::New }, { "MacMalayalam", 0x0011, Make::New },
    { "MacSinhalese", 0x0012, Make::New }, { "MacBurmese", 0x0013, Make::New },
    { "MacKhmer", 0x0014, Make::New }, { "MacThai", 0x0015, Make::New },
    { "MacLaotian", 0x0016, Make::New }, { "MacGeorgian", 0x0017, Make::New },
    { "MacArmenian", 0x0018, Make::New }, { "MacChineseSimp", 0x0019, Make::New },
    { "MacTibetan", 0x001A, Make::New }, { "MacMongolian", 0x001B, Make::New },
    { "MacEthiopic", 0x001C, Make::New }, { "MacCentralEurRoman", 0x001D, Make::New },
    { "MacVietnamese", 0x001E, Make::New }, { "MacExtArabic", 0x001F, Make::New },
    { "MacSymbol", 0x0021, Make::New }, { "MacDingbats", 0x0022, Make::New },
    { "MacTurkish", 0x0023, Make::New }, { "MacCroatian", 0x0024, Make::New },
    { "MacIcelandic", 0x0025, Make::New }, { "MacRomanian", 0x0026, Make::New },
    { "MacCeltic", 0x0027, Make::New }, { "MacGaelic", 0x0028, Make::New },
    { "ISOLatin1", 0x0201, Make::New }, { "ISOLatin2", 0x0202, Make::New },
    { "ISOLatin3", 0x0203, Make::New }, { "ISOLatin4", 0x0204, Make::New },
    { "ISOLatinCyrillic", 0x0205, Make::New }, { "ISOLatinArabic", 0x0206, Make::New },
    { "ISOLatinGreek", 0x0207, Make::New }, { "ISOLatinHebrew", 0x0208, Make::New },
    { "ISOLatin5", 0x0209, Make::New }, { "ISOLatin6", 0x020A, Make::New },
    { "ISOLatin7", 0x020D, Make::New }, { "ISOLatin8", 0x020E, Make::New },
    { "ISOLatin9", 0x020F, Make::New }, { "DOSLatinUS", 0x0400, Make::New },
    { "DOSGreek", 0x0405, Make::New }, { "DOSBalticRim", 0x0406, Make::New },
    { "DOSLatin1", 0x0410, Make::New }, { "DOSGreek1", 0x0411, Make::New },
    { "DOSLatin2", 0x0412, Make::New }, { "DOSCyrillic", 0x0413, Make::New },
    { "DOSTurkish", 0x0414, Make::New }, { "DOSPortuguese", 0x0415, Make::New },
    { "DOSIcelandic", 0x0416, Make::New }, { "DOSHebrew", 0x0417, Make::New },
    { "DOSCanadianFrench", 0x0418, Make::New }, { "DOSArabic", 0x0419, Make::New },
    { "DOSNordic", 0x041A, Make::New }, { "DOSRussian", 0x041B, Make::New },
    { "DOSGreek2", 0x041C, Make::New }, { "DOSThai", 0x041D, Make::New },
    { "DOSJapanese", 0x0420, Make::New }, { "DOSChineseSimplif", 0x0421, Make::New },
    { "DOSKorean", 0x0422, Make::New }, { "DOSChineseTrad", 0x0423, Make::New },
    { "WindowsLatin1", 0x0500, Make::New }, { "WindowsANSI", 0x0500, Make::New },
    { "WindowsLatin2", 0x0501, Make::New }, { "WindowsCyrillic", 0x0502, Make::New },
    { "WindowsGreek", 0x0503, Make::New }, { "WindowsLatin5", 0x0504, Make::New },
    { "WindowsHebrew", 0x0505, Make::New }, { "WindowsArabic", 0x0506, Make::New },
    { "WindowsBalticRim", 0x0507, Make::New }, { "WindowsVietnamese", 0x0508, Make::New },
    { "WindowsKoreanJohab", 0x0510, Make::New }, { "ASCII", kEncodingASCII, Make::Shared },
    { "ShiftJIS", 0x0A01, Make::New }, { "KOI8_R", 0x0A02, Make::New },
    { "MacRomanLatin1", 0x0A04, Make::New }, { "SystemDefault", 0, Make::System },
};
constexpr int32_t kPropertyCount = int32_t(std::size(kProperties));
static_assert(kPropertyCount == 92);

// ---- Class tables ----

using class_tables::fn;

// The first four properties go through getter functions; "code" is read straight from the object
// at the offset of `value`, so that field must remain a 32-bit integer.
PropertyDefinition g_text_encoding_properties[] = {
    CLASS_TABLE_READ_ONLY(0x4, "base", TypeOf(IntrinsicType::Integer), textEncodingBaseGetter),
    CLASS_TABLE_READ_ONLY(0x4, "variant", TypeOf(IntrinsicType::Integer), textEncodingVariantGetter),
    CLASS_TABLE_READ_ONLY(0x4, "format", TypeOf(IntrinsicType::Integer), textEncodingFormatGetter),
    CLASS_TABLE_READ_ONLY(0x4, "internetName", TypeOf(IntrinsicType::String), textEncodingInternetName),
    CLASS_TABLE_READ_ONLY_AT(0x4, "code", TypeOf(IntrinsicType::Integer), intGetter,
                             int32_t(offsetof(TextEncodingObject, value))),
};
ParameterDefinition g_chr_parameters[] = {
    { "codePoint", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
ParameterDefinition g_equals_parameters[] = {
    { "otherEncoding", nullptr, 0, 0, 0, {} },   // TextEncoding, set when built
};
MethodDefinition g_text_encoding_methods[] = {
    CLASS_TABLE_METHOD("Chr", TypeOf(IntrinsicType::String), g_chr_parameters, 1, TextEncodingChr),
    CLASS_TABLE_METHOD("Equals", TypeOf(IntrinsicType::Boolean), g_equals_parameters, 1, TextEncodingEquals),
};

ParameterDefinition g_convert_parameters[] = {
    { "text", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};
MethodDefinition g_text_converter_methods[] = {
    CLASS_TABLE_METHOD("convert", TypeOf(IntrinsicType::String), g_convert_parameters, 1, textConverterConvert),
    CLASS_TABLE_METHOD("clear", nullptr, nullptr, 0, textConverterClear),
};

// Empty until EncodingsDefinition fills it from kProperties, which has to happen before
// ClassBuildProperties reads it.
PropertyDefinition g_encodings_properties[kPropertyCount];
ParameterDefinition g_get_from_code_parameters[] = {
    { "encodingCode", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
MethodDefinition g_encodings_methods[] = {
    // returns a TextEncoding, set when the class is built
    CLASS_TABLE_METHOD("GetFromCode", nullptr, g_get_from_code_parameters, 1, EncodingsGetFromCode),
};

} // namespace

// ---- Values and guesses ----

uint32_t EncodingValueOfTriple(uint32_t base, uint32_t format)
{
    // Of the formats only 2 changes the result: 0x100 with format 3 stays 0x100, so a UCS-4 object
    // and a UTF-16 object carry the same value and differ in their format field alone.
    return base == 0x100 && format == 2 ? kEncodingUTF8 : base;
}

// Reads bytes until one sequence fits a single encoding. State 7 means nothing seen yet and 6
// means the bytes so far fit both EUC-JP and Shift_JIS; both keep the loop running and end as
// unknown. States 1 to 3 stand for ISO-2022-JP, 4 for EUC-JP and 5 for Shift_JIS, and any of them
// ends the loop. For example A4 A2 gives 6 and so no answer, while 82 decides for Shift_JIS at
// once.
uint32_t GuessJapaneseEncodingValue(uint8_t const* b, uint32_t n)
{
    auto in = [](uint8_t x, uint8_t lo, uint8_t hi) { return x >= lo && x <= hi; };
    int s = 7;
    uint32_t i = 0;
    while (i < n && (s == 6 || s == 7)) {
        uint8_t c = b[i++];
        // Three escapes decide for ISO-2022-JP: ESC $ B, ESC $ @ and ESC K. The bytes read after
        // ESC are consumed even when they match none of these, and an escape cut off by the end of
        // the text leaves the state as it was.
        if (c == 0x1B) {
            if (i < n) {
                uint8_t d = b[i++];
                if (d == '$' && i < n) {
                    uint8_t e = b[i++];
                    if (e == 'B')
                        s = 1;
                    else if (e == 0x40)
                        s = 2;
                } else if (d == 'K') {
                    s = 3;
                }
            }
        } else if (in(c, 0x81, 0x8D) || in(c, 0x8F, 0x9F)) {
            s = 5;
        } else if (c == 0x8E) {
            // 0x8E opens a two-byte katakana in EUC-JP but is also a Shift_JIS lead byte, so the
            // second byte has to decide. A1 to DF is possible in both and gives 6; the other
            // listed ranges fit Shift_JIS alone.
            if (i < n) {
                uint8_t d = b[i++];
                if (in(d, 0x40, 0x7E) || in(d, 0x80, 0xA0) || in(d, 0xE0, 0xFC))
                    s = 5;
                else if (in(d, 0xA1, 0xDF))
                    s = 6;
            }
        } else if (in(c, 0xF0, 0xFE)) {
            s = 4;
        } else if (in(c, 0xE0, 0xEF)) {
            // A lead of E0 to EF exists in both encodings. A low second byte such as E0 41 decides
            // for Shift_JIS, FD or FE for EUC-JP, and A1 to FC leaves it open. A second byte
            // outside these ranges keeps the earlier state.
            if (i < n) {
                uint8_t d = b[i++];
                if (in(d, 0x40, 0x7E) || in(d, 0x80, 0xA0))
                    s = 5;
                else if (d == 0xFD || d == 0xFE)
                    s = 4;
                else if (in(d, 0xA1, 0xFC))
                    s = 6;
            }
        } else if (in(c, 0xA1, 0xDF)) {
            // A byte from A1 to DF is a complete half-width katakana in Shift_JIS but the first
            // half of a pair in EUC-JP, so the byte after it is needed.
            if (i == n) {
                s = 5;   // the end of the text counts as a byte below 0xA0
                break;
            }
            uint8_t d = b[i++];
            if (in(d, 0xF0, 0xFE)) {
                s = 4;
            } else if (in(d, 0xA1, 0xDF)) {
                s = 6;
            } else if (in(d, 0xE0, 0xEF)) {
                s = 6;
                // With a second byte of E0 to EF, the pair may also be a Shift_JIS katakana
                // followed by the lead of a two-byte character, so the run is scanned further. B1
                // E0 81 becomes Shift_JIS at the 81. A byte below 0x40 stops the scan without
                // being consumed, and the outer loop reads it again.
                while (i < n && b[i] >= 0x40 && s == 6) {
                    uint8_t x = b[i++];
                    if (in(x, 0x81, 0x8D) || in(x, 0x8F, 0x9F))
                        s = 5;
                    else if (x == 0xFD || x == 0xFE)
                        s = 4;
                }
            } else if (d < 0xA0) {
                // The second byte of an EUC-JP pair cannot be this low, so the first byte stood
                // alone as a katakana: B1 41 gives Shift_JIS.
                s = 5;
            }
        }
    }
    switch (s) {
    case 1: case 2: case 3: return kIso2022Jp;
    case 4: return kEucJp;
    case 5: return kShiftJis;
    default: return kEncodingUnknown;
    }
}

// ---- Class definitions ----

ObjectDefinition* TextEncodingDefinition()
{
    // Built on the first call; a non-empty class name marks it as done. The class is the type of
    // its own Equals parameter, so the address of the definition is put into the parameter table
    // before the methods are added.
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TextEncoding", sizeof(TextEncodingObject), nullptr);
    g_equals_parameters[0].type = &s_definition;
    ObjectDefinitionSetMembers(&s_definition,
                               ClassBuildProperties(g_text_encoding_properties,
                                                    int32_t(std::size(g_text_encoding_properties))));
    ClassAddMethods(&s_definition, g_text_encoding_methods, int32_t(std::size(g_text_encoding_methods)));
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* TextConverterDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TextConverter", sizeof(TextConverterObject), nullptr);
    s_definition.finalizer.toc = fn(textConverterDestructor);
    s_definition.finalizer.name = "textConverterDestructor";
    ClassAddMethods(&s_definition, g_text_converter_methods, int32_t(std::size(g_text_converter_methods)));
    s_definition.built = 1;
    return &s_definition;
}

// Gets the TextEncoding definition first, because each property and the result of GetFromCode have
// that type. Instances have no fields beyond the header: what a property returns depends on the
// getter parameter alone.
ObjectDefinition* EncodingsDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "_Encodings", sizeof(RuntimeObject), nullptr);
    TypeDescriptor const* encodingType = TextEncodingDefinition();
    // All properties share one getter and differ in the parameter, i + 1, which EncodingsGetter
    // turns back into the table index.
    for (int32_t i = 0; i < kPropertyCount; ++i)
        g_encodings_properties[i] = { 0x4, kProperties[i].name, encodingType, fn(EncodingsGetter),
                                      "EncodingsGetter", nullptr, nullptr, i + 1, 0 };
    g_encodings_methods[0].returnType = encodingType;
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_encodings_properties, kPropertyCount));
    ClassAddMethods(&s_definition, g_encodings_methods, int32_t(std::size(g_encodings_methods)));
    s_definition.built = 1;
    return &s_definition;
}

extern "C" {

// ---- Encoding objects ----

RuntimeObject* GetEncodingObjectFromCode(uint32_t value)
{
    // The map keeps the reference the object was created with, and RuntimeLockObject adds one for
    // the caller, on the first call and on later ones alike. Without that lock, the caller's
    // release would free an object the map still points to. Addresses are stored as 32-bit map
    // values, so objects must lie within the low 4 GB.
    if (value == kEncodingUnknown)
        return nullptr;
    uint32_t address = 0;
    if (shared_objects().Lookup(value, &address)) {
        auto* object = reinterpret_cast<RuntimeObject*>(uintptr_t(address));
        RuntimeLockObject(object);
        return object;
    }
    RuntimeObject* object = new_encoding_of_value(value);
    // A failed creation stores nothing in the map, so the next request for this value tries again.
    if (!object)
        return nullptr;
    shared_objects().Set(value, uint32_t(reinterpret_cast<uintptr_t>(object)));   // the map's reference
    RuntimeLockObject(object);
    return object;
}

uint32_t GetEncodingFromTEObject(RuntimeObject* encoding) { return value_of(encoding); }

// ---- TextEncoding members ----

int32_t textEncodingBaseGetter(RuntimeObject* self, int32_t) { return self ? as_encoding(self)->base : 0; }

int32_t textEncodingVariantGetter(RuntimeObject* self, int32_t) { return self ? as_encoding(self)->variant : 0; }

int32_t textEncodingFormatGetter(RuntimeObject* self, int32_t) { return self ? as_encoding(self)->format : 0; }

// Chooses by base, not by value, so UTF-8 is recognised in two shapes: a base that is the whole
// value kEncodingUTF8, or base 0x100 with format 2. Bases without a name here give nil.
StringRecord* textEncodingInternetName(RuntimeObject* self, int32_t)
{
    if (!self)
        return nullptr;
    TextEncodingObject const* encoding = as_encoding(self);
    uint32_t base = uint32_t(encoding->base);
    char const* name = nullptr;
    if (base == kEncodingUTF8) {
        name = "UTF-8";
    } else if (base == 0x100) {
        static char const* const formats[] = { "UTF-16", "UTF-7", "UTF-8", "UCS-4" };
        // getTextEncoding stores whatever format it is passed, so the index is checked before the
        // table is read.
        if (encoding->format >= 0 && encoding->format < 4)
            name = formats[encoding->format];
    } else if (base == 0x500) {
        name = "windows-1252";
    } else if (base == kEncodingASCII) {
        name = "US-ASCII";
    } else if (base == 0) {
        name = "macintosh";
    } else if (base == 1) {
        name = "X-MAC-JAPANESE";
    } else if (base == kShiftJis) {
        name = "Shift_JIS";
    }
    return name ? give(TALVstring::FromCString(name, kEncodingASCII)) : nullptr;
}

// Builds the bytes of one character and labels them with the object's value. The low 16 bits of
// that value separate byte encodings from the range 0x100 to 0x1FF, within which `format` selects
// the layout.
StringRecord* TextEncodingChr(RuntimeObject* self, int32_t codePoint)
{
    if (!self)
        return nullptr;
    TextEncodingObject const* encoding = as_encoding(self);
    uint32_t c = uint32_t(codePoint);
    // Four bytes for the longest character, plus one for the zero that UTF8EncodeChar writes after
    // it.
    uint8_t bytes[5];
    uint32_t count;
    uint32_t low = encoding->value & 0xFFFF;
    if (low < 0x100 || low > 0x1FF) {
        // A byte encoding: the code point's big-endian bytes, leading zero
        // bytes dropped (0 keeps one).
        count = 4;
        // For 0x82A0 the two upper bytes are zero, so count falls from 4 to 2 and the loop below
        // writes 82 A0.
        while (count > 1 && ((c >> (8 * (count - 1))) & 0xFF) == 0)
            --count;
        for (uint32_t i = 0; i < count; ++i)
            bytes[i] = uint8_t(c >> (8 * (count - 1 - i)));
    } else if (encoding->format == 3) {
        // Little-endian, unlike the byte encodings above: 0x41 becomes 41 00 00 00.
        for (uint32_t i = 0; i < 4; ++i)
            bytes[i] = uint8_t(c >> (8 * i));
        count = 4;
    } else if (encoding->format == 0) {
        bytes[0] = uint8_t(c);
        bytes[1] = uint8_t(c >> 8);
        count = 2;
    } else {
        count = UTF8EncodeChar(c, bytes);
    }
    // UTF8EncodeChar returns 0 for values of 0x200000 and above, which includes negative code
    // points after the cast to unsigned. Those give nil.
    if (count == 0)
        return nullptr;
    return give(TALVstring::FromBytes(bytes, count, encoding->value));
}

// Two separately made objects are equal when their values match; base, variant and format are not
// compared. Encodings.UTF16 and Encodings.UCS4 therefore count as equal, as do two nils.
bool TextEncodingEquals(RuntimeObject* self, RuntimeObject* other)
{
    if (self == other)
        return true;
    if (!self || !other)
        return false;
    return as_encoding(self)->value == as_encoding(other)->value;
}

// ---- TextConverter members ----

StringRecord* textConverterConvert(RuntimeObject* self, StringRecord* text)
{
    // Reads the bytes as the converter's source encoding, whatever encoding the string itself is
    // labelled with. Uses the conversion core directly, without the one-entry cache.
    if (!self || !text)
        return nullptr;
    TextConverterObject const* converter = as_converter(self);
    TALVstring source = TALVstring::share(text);
    if (converter->source != converter->target)
        return give(StringConvertBetweenEncodings(source, converter->source, converter->target));
    // With source and target equal there is nothing to convert. A string that already has the
    // target label is returned as the same record; any other gets its bytes under the new label.
    if (source.Encoding() == converter->target)
        return source.leak();
    return give(TALVstring::FromBytes(source.Bytes(), source.Length(), converter->target));
}

// convert stores nothing in the converter, so there is no state to reset between texts.
void textConverterClear(RuntimeObject*) { }

// The object holds two numbers and no references, so there is nothing to release.
void textConverterDestructor(RuntimeObject*) { }

// ---- _Encodings members ----

RuntimeObject* EncodingsGetter(RuntimeObject*, int32_t parameter)
{
    // Shared entries return the same object on every access, while the other kinds make a new one
    // each time. Code that compares encodings should therefore use Equals, not identity.
    if (parameter < 1 || parameter > kPropertyCount)
        return nullptr;
    EncodingProperty const& property = kProperties[parameter - 1];
    switch (property.make) {
    case Make::Shared:
        return GetEncodingObjectFromCode(property.value);
    case Make::NewUCS4:
        // Not taken from the shared map: its value 0x100 is the key of the UTF-16 object, whose
        // format would be wrong here.
        return new_encoding(property.value, 0, 3, EncodingValueOfTriple(property.value, 3));
    case Make::System: {
        // The local string keeps the record alive while getFontTextEncoding borrows it.
        TALVstring system = TALVstring::FromCString("System");
        return getFontTextEncoding(system.record());
    }
    default:
        return new_encoding(property.value, 0, 0, property.value);
    }
}

// Code page values arrive as negative integers: 0xFFFF0000 + 1252 is -64284, and the cast restores
// the unsigned value.
RuntimeObject* EncodingsGetFromCode(RuntimeObject*, int32_t code) { return GetEncodingObjectFromCode(uint32_t(code)); }

// ---- Global methods ----

RuntimeObject* GetEncodingsObject() { return CreateInstance(EncodingsDefinition()); }

// A nil string is the empty string and reports ASCII, whereas a string whose encoding is unknown
// reports nil.
RuntimeObject* StringGetEncoding(StringRecord* text)
{
    uint32_t value = text ? text->encoding : kEncodingASCII;
    if (text && value == kEncodingUnknown)
        return nullptr;
    return GetEncodingObjectFromCode(value);
}

// Changes the label and leaves the bytes as they are. The result is a new string, since the
// argument is borrowed and others may hold it; StringConvertEncoding is the counterpart that
// rewrites the bytes.
StringRecord* StringSetEncoding(StringRecord* text, RuntimeObject* encoding)
{
    if (!text)
        return nullptr;
    uint32_t value = value_of(encoding);
    if (value == text->encoding)
        return same_text(text);
    TALVstring source = TALVstring::share(text);
    return give(TALVstring::FromBytes(source.Bytes(), source.Length(), value));
}

StringRecord* StringConvertEncoding(StringRecord* text, RuntimeObject* encoding)
{
    if (!text)
        return nullptr;
    uint32_t value = value_of(encoding);
    if (value == text->encoding)
        return same_text(text);
    // Goes through the cached conversion, which gives the empty string when the text cannot be
    // converted.
    return give(RuntimeConvertStringEncoding(TALVstring::share(text), value));
}

// Makes a new object for any three numbers without checking them. The shared map is not used,
// because it is keyed by value and would lose the variant and format asked for.
RuntimeObject* getTextEncoding(int32_t base, int32_t variant, int32_t format)
{
    return new_encoding(uint32_t(base), uint32_t(variant), uint32_t(format),
                        EncodingValueOfTriple(uint32_t(base), uint32_t(format)));
}

RuntimeObject* getInternetTextEncoding(StringRecord*) { return nullptr; }

RuntimeObject* getFontTextEncoding(StringRecord* name)
{
    uint32_t value = GetEncodingFromFontName(TALVstring::share(name));
    if (value == kEncodingUnknown)
        return nullptr;
    return new_encoding_of_value(value);
}

// Refuses a pair only if at least one side has no usable code page, the two pages differ, and they
// are not both in the Japanese group. Pages 932 and 900001 are therefore accepted even when
// EncodingToCodePage reports false for one of them.
RuntimeObject* getTextConverter(RuntimeObject* input, RuntimeObject* output)
{
    if (!input || !output)
        return nullptr;
    TextEncodingObject const* in = as_encoding(input);
    TextEncodingObject const* out = as_encoding(output);
    uint32_t inPage = 0;
    uint32_t outPage = 0;
    bool inOk = EncodingToCodePage(uint32_t(in->base), uint32_t(in->variant), uint32_t(in->format), &inPage);
    bool outOk = EncodingToCodePage(uint32_t(out->base), uint32_t(out->variant), uint32_t(out->format), &outPage);
    auto japanese = [](uint32_t page) { return page == 932 || page == 900000 || page == 900001; };
    if (!(inOk && outOk) && inPage != outPage && !(japanese(inPage) && japanese(outPage)))
        return nullptr;
    RuntimeObject* object = CreateInstance(TextConverterDefinition());
    if (!object)
        return nullptr;
    TextConverterObject* converter = as_converter(object);
    // Copies the two values instead of keeping the objects, so the converter holds no reference to
    // them and they may be released while it is in use. The variants have no part in the
    // conversion.
    converter->source = EncodingValueOfTriple(uint32_t(in->base), uint32_t(in->format));
    converter->target = EncodingValueOfTriple(uint32_t(out->base), uint32_t(out->format));
    return object;
}

RuntimeObject* guessJapaneseEncoding(StringRecord* text)
{
    if (!text)
        return nullptr;
    TALVstring held = TALVstring::share(text);
    uint32_t value = GuessJapaneseEncodingValue(held.Bytes(), held.Length());
    if (value == kEncodingUnknown)
        return nullptr;
    // The guessed value serves as the base. None of the three is 0x100, so the new object's value
    // equals its base.
    return getTextEncoding(int32_t(value), 0, 0);
}

} // extern "C"
