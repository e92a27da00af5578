// tests/text/encodings/text_encoding_objects_test.cpp
#include "text/encodings/text_encoding_objects.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "text/encodings/text_encoding.h"

#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Holds one object reference.
class HeldEncoding {
public:
    // Takes over a reference the caller already owns and adds none, so it fits the results of
    // functions that hand out a reference.
    explicit HeldEncoding(RuntimeObject* object) : m_object(object) { }
    ~HeldEncoding() { RuntimeUnlockObject(m_object); }
    // A copy would release the same reference a second time, so copying is ruled out.
    HeldEncoding(HeldEncoding const&) = delete;
    HeldEncoding& operator=(HeldEncoding const&) = delete;
    RuntimeObject* get() const { return m_object; }
    // The cast is unchecked. The class is also used for converters and for the Encodings object,
    // and on those neither this nor value() may be called.
    TextEncodingObject const* encoding() const { return reinterpret_cast<TextEncodingObject*>(m_object); }
    uint32_t value() const { return GetEncodingFromTEObject(m_object); }

private:
    RuntimeObject* m_object;
};


// The Encodings property of that name.
RuntimeObject* property(char const* name)
{
    // Fetched on the first call and kept until the program ends, so later lookups share one module
    // object.
    static HeldEncoding encodings(GetEncodingsObject());
    // Walks the linked list of members and compares names by their stored length. The getter gets
    // the parameter of the member found, which tells it which encoding is wanted. The caller
    // receives the reference and passes it to a HeldEncoding.
    for (PropertyDescriptor* p = EncodingsDefinition()->members; p; p = p->Next())
        if (std::string(p->name.CString(), p->name.Length()) == name)
            return EncodingsGetter(encodings.get(), p->parameter);
    // ADD_FAILURE records the failure without stopping the test, so the caller goes on with a null
    // object.
    ADD_FAILURE() << "no property " << name;
    return nullptr;
}

} // namespace

TEST(EncodingObjects, SharedAndNewObjects)
{
    HeldEncoding utf8(property("UTF8"));
    TALVstring utf8Text = text("\xC3\xA9", kEncodingUTF8);
    // The encoding is asked of a text this time, not of the module, and must still lead to the
    // same object.
    HeldEncoding ofText(StringGetEncoding(utf8Text.record()));
    EXPECT_EQ(utf8.get(), ofText.get()) << "one shared object per value";
    EXPECT_EQ(utf8.value(), kEncodingUTF8);
    // One UTF-8 value is split into the base it shares with UTF-16 and the format that tells the
    // two apart.
    EXPECT_EQ(utf8.encoding()->base, 0x100);
    EXPECT_EQ(utf8.encoding()->format, 2);

    HeldEncoding roman1(property("MacRoman"));
    HeldEncoding roman2(property("MacRoman"));
    // Unlike UTF8, MacRoman is a separate object at each request, so encodings have to be compared
    // with TextEncodingEquals and not by pointer.
    EXPECT_NE(roman1.get(), roman2.get());
    EXPECT_TRUE(TextEncodingEquals(roman1.get(), roman2.get()));
    // The arguments are base, variant and format. Variant 1 does not show in the value, which
    // stays 0, and the comparison goes by the value, so this object equals plain MacRoman.
    HeldEncoding variant(getTextEncoding(0, 1, 0));
    EXPECT_EQ(variant.value(), 0u);
    EXPECT_TRUE(TextEncodingEquals(variant.get(), roman1.get()));
    EXPECT_FALSE(TextEncodingEquals(variant.get(), nullptr));
    // Null equals only null: two nulls are equal, an object and null are not.
    EXPECT_TRUE(TextEncodingEquals(nullptr, nullptr));

    HeldEncoding ucs4(property("UCS4"));
    HeldEncoding utf16(property("UTF16"));
    EXPECT_TRUE(TextEncodingEquals(ucs4.get(), utf16.get())) << "both have the value 0x100";
    // The names differ although the two objects compare equal, so equality does not mean that
    // every member is the same.
    EXPECT_EQ(bytes_of(textEncodingInternetName(ucs4.get(), 0)), "UCS-4");
    EXPECT_EQ(bytes_of(textEncodingInternetName(utf16.get(), 0)), "UTF-16");

    HeldEncoding system(property("SystemDefault"));
    EXPECT_EQ(system.value(), kEncodingCodePageBase + 1252);
    HeldEncoding shiftJis(property("ShiftJIS"));
    EXPECT_EQ(shiftJis.value(), 0x0A01u);
    HeldEncoding ascii(property("ASCII"));
    HeldEncoding ascii2(GetEncodingObjectFromCode(kEncodingASCII));
    EXPECT_EQ(ascii.get(), ascii2.get());
    // Unknown has no object, and the next check is the way back: a null object reads as unknown.
    // Code that passes encodings as objects can therefore carry the unknown value as null.
    EXPECT_EQ(GetEncodingObjectFromCode(kEncodingUnknown), nullptr);
    EXPECT_EQ(GetEncodingFromTEObject(nullptr), kEncodingUnknown);
}

TEST(EncodingObjects, PropertiesOfTheEncodingsModule)
{
    int count = 0;
    for (PropertyDescriptor* p = EncodingsDefinition()->members; p; p = p->Next()) {
        ++count;
        EXPECT_EQ(p->type, TextEncodingDefinition()) << "every property is a TextEncoding";
    }
    // Pins the size of the member list, so a property added or removed has to be matched here.
    EXPECT_EQ(count, 92);
    struct Case { char const* name; uint32_t value; };
    static constexpr Case cases[] = {
        { "UTF16", 0x100 }, { "MacChineseSimp", 0x19 }, { "MacGaelic", 0x28 },
        { "ISOLatin6", 0x20A }, { "ISOLatin9", 0x20F }, { "DOSThai", 0x41D },
        { "WindowsANSI", 0x500 }, { "WindowsKoreanJohab", 0x510 }, { "KOI8_R", 0xA02 },
        { "MacRomanLatin1", 0xA04 },
    };
    for (auto const& c : cases) {
        HeldEncoding encoding(property(c.name));
        EXPECT_EQ(encoding.value(), c.value) << c.name;
    }
    HeldEncoding encodings(GetEncodingsObject());
    // The method takes a signed 32-bit code, hence the cast; the UTF-8 value must come through it
    // unchanged and find the same shared object as the property.
    HeldEncoding fromCode(EncodingsGetFromCode(encodings.get(), int32_t(kEncodingUTF8)));
    HeldEncoding utf8(property("UTF8"));
    EXPECT_EQ(fromCode.get(), utf8.get());
}

TEST(EncodingObjects, MembersAndInternetNames)
{
    HeldEncoding utf8(property("UTF8"));
    HeldEncoding utf16(property("UTF16"));
    HeldEncoding roman(property("MacRoman"));
    // The getter's second argument is the byte offset of the field to read, so one function can
    // serve several integer fields. The base, format and variant getters below are separate
    // functions and get 0 there.
    EXPECT_EQ(intGetter(utf8.get(), int32_t(offsetof(TextEncodingObject, value))), int32_t(kEncodingUTF8));
    EXPECT_EQ(intGetter(utf16.get(), int32_t(offsetof(TextEncodingObject, value))), 0x100);
    EXPECT_EQ(intGetter(roman.get(), int32_t(offsetof(TextEncodingObject, value))), 0);
    EXPECT_EQ(textEncodingBaseGetter(utf8.get(), 0), 0x100);
    EXPECT_EQ(textEncodingFormatGetter(utf8.get(), 0), 2);
    EXPECT_EQ(textEncodingVariantGetter(utf8.get(), 0), 0);

    struct Case { uint32_t base, format; char const* name; };
    // The name depends on base and format together: base 0x100 is UTF-7 with format 1 and UTF-8
    // with format 2, but has no name with format 7. An empty string marks the rows without a name.
    static constexpr Case cases[] = {
        { kEncodingUTF8, 0, "UTF-8" }, { 0x100, 1, "UTF-7" }, { 0x100, 2, "UTF-8" },
        { 0x500, 0, "windows-1252" }, { 0x600, 0, "US-ASCII" }, { 0, 0, "macintosh" },
        { 1, 0, "X-MAC-JAPANESE" }, { 0xA01, 0, "Shift_JIS" }, { 0x201, 0, "" }, { 0x100, 7, "" },
    };
    for (auto const& c : cases) {
        HeldEncoding encoding(getTextEncoding(int32_t(c.base), 0, int32_t(c.format)));
        StringRecord* name = textEncodingInternetName(encoding.get(), 0);
        // An encoding without a name may give null, which has no tag to check; the comparison with
        // the empty string below covers that case.
        if (name) {
            EXPECT_EQ(name->encoding, kEncodingASCII);
        }
        EXPECT_EQ(bytes_of(name), c.name);
    }
}

TEST(EncodingObjects, Chr)
{
    // The number is a code in the encoding itself, not always a Unicode code point: 0x82A0 for
    // ShiftJIS is the byte pair 0x82 0xA0.
    struct Case { char const* encoding; int32_t codePoint; std::string bytes; };
    // For the byte encodings the code is written high byte first without leading zero bytes, so
    // 0x01020304 gives four bytes and 0 still gives one. UTF8 encodes the code point, 0x20AC
    // becoming E2 82 AC. UTF16 and UCS4 write the low byte first, 0x1F600 becoming 00 F6 01 00.
    Case const cases[] = {
        { "ShiftJIS", 0x82A0, "\x82\xA0" },
        { "ShiftJIS", 0x41, "A" },
        { "MacRoman", 0, std::string(1, '\0') },
        { "MacRoman", 0x01020304, "\x01\x02\x03\x04" },
        { "UTF8", 0x20AC, "\xE2\x82\xAC" },
        { "UTF16", 0x41, std::string("A\0", 2) },
        { "UCS4", 0x1F600, std::string("\x00\xF6\x01\x00", 4) },
    };
    for (auto const& c : cases) {
        HeldEncoding encoding(property(c.encoding));
        StringRecord* result = TextEncodingChr(encoding.get(), c.codePoint);
        // Stops here on null, because the next check reads through the pointer.
        ASSERT_NE(result, nullptr) << c.encoding;
        EXPECT_EQ(result->encoding, encoding.value());
        EXPECT_EQ(bytes_of(result), c.bytes) << c.encoding;
    }
    EXPECT_EQ(TextEncodingChr(nullptr, 0x41), nullptr);
}

TEST(EncodingObjects, StringMethods)
{
    TALVstring empty;
    // A nil string counts as ASCII and gets an object, while a text tagged unknown gets null
    // below; the two cases must not be merged.
    HeldEncoding ofEmpty(StringGetEncoding(nullptr));
    EXPECT_EQ(ofEmpty.value(), kEncodingASCII);
    TALVstring unknown = text("x", kEncodingUnknown);
    EXPECT_EQ(StringGetEncoding(unknown.record()), nullptr);

    TALVstring latin = text("\xE9", kEncodingWindowsLatin1);
    // A null object sets the tag to unknown. The change is made on a copy with the same bytes, so
    // others who share the record keep their tag.
    StringRecord* defined = StringSetEncoding(latin.record(), nullptr);
    EXPECT_EQ(defined->encoding, kEncodingUnknown);
    EXPECT_NE(defined, latin.record());
    EXPECT_EQ(bytes_of(defined), "\xE9");
    HeldEncoding latinObject(GetEncodingObjectFromCode(kEncodingWindowsLatin1));
    // The tag is already the wanted one, so the same record comes back with a reference of its
    // own, which the release below gives up.
    StringRecord* same = StringSetEncoding(latin.record(), latinObject.get());
    EXPECT_EQ(same, latin.record());
    StringRecordRelease(same);
    EXPECT_EQ(StringSetEncoding(nullptr, latinObject.get()), nullptr);

    StringRecord* unchanged = StringConvertEncoding(latin.record(), nullptr);
    EXPECT_EQ(unchanged, latin.record()) << "a nil encoding leaves the text as it is";
    StringRecordRelease(unchanged);
    HeldEncoding utf8(GetEncodingObjectFromCode(kEncodingUTF8));
    // Converting rewrites the bytes, 0xE9 becoming C3 A9, whereas setting the encoding above
    // changed only the tag.
    StringRecord* converted = StringConvertEncoding(latin.record(), utf8.get());
    EXPECT_EQ(converted->encoding, kEncodingUTF8);
    EXPECT_EQ(bytes_of(converted), "\xC3\xA9");
}

TEST(EncodingObjects, Converters)
{
    HeldEncoding koi8(property("KOI8_R"));
    HeldEncoding devanagari(property("MacDevanagari"));
    // A converter is made even though neither side has a code page, and only the conversion itself
    // gives null. With MacJapanese to WindowsLatin1 further down, no converter is made at all.
    HeldEncoding converter(getTextConverter(koi8.get(), devanagari.get()));
    ASSERT_NE(converter.get(), nullptr) << "both without a code page";
    TALVstring cyrillic = text("\xC1", 0x0A02);
    EXPECT_EQ(textConverterConvert(converter.get(), cyrillic.record()), nullptr);

    HeldEncoding latin(property("WindowsLatin1"));
    HeldEncoding utf8(property("UTF8"));
    HeldEncoding toUtf8(getTextConverter(latin.get(), utf8.get()));
    // The tag and the converter disagree on purpose. In MacRoman 0xE9 is U+00C8, which would give
    // C3 88; the expected C3 A9 is U+00E9, the reading by the converter's source encoding.
    TALVstring tagged = text("\xE9", kEncodingMacRoman);   // read as the source encoding
    EXPECT_EQ(bytes_of(textConverterConvert(toUtf8.get(), tagged.record())), "\xC3\xA9");

    HeldEncoding same(getTextConverter(latin.get(), latin.get()));
    // Equal source and target still give a text tagged with the target, so a differently tagged
    // record is copied, not changed in place.
    StringRecord* copy = textConverterConvert(same.get(), tagged.record());
    EXPECT_NE(copy, tagged.record());
    EXPECT_EQ(copy->encoding, 0x500u);
    StringRecordRelease(copy);
    TALVstring already = text("a", 0x500);
    // With the right tag already there nothing needs to change, and the record itself comes back
    // with a reference to release.
    StringRecord* itself = textConverterConvert(same.get(), already.record());
    EXPECT_EQ(itself, already.record());
    StringRecordRelease(itself);

    HeldEncoding refused(getTextEncoding(0x0001, 0, 0));   // MacJapanese: refused page
    EXPECT_EQ(getTextConverter(refused.get(), latin.get()), nullptr);
    HeldEncoding euc(getTextEncoding(0x0920, 0, 0));
    HeldEncoding shiftJis(property("ShiftJIS"));
    HeldEncoding japanese(getTextConverter(euc.get(), shiftJis.get()));
    TALVstring eucText = text("\xA4\xA2", 0x0920);
    // Both byte pairs are the hiragana U+3042, so two Japanese encodings convert through the
    // general converter object as well.
    EXPECT_EQ(bytes_of(textConverterConvert(japanese.get(), eucText.record())), "\x82\xA0");
    EXPECT_EQ(getTextConverter(nullptr, latin.get()), nullptr);
}

TEST(GuessJapaneseEncoding, Table)
{
    struct Case { std::string bytes; uint32_t value; char const* why; };
    // Only bytes that rule out one encoding decide. 0x82 cannot begin an EUC-JP character, so it
    // means Shift_JIS; 0xF0 0xA1 decides for EUC-JP. 0xA4 0xA2 is one kana in EUC-JP and two
    // half-width katakana in Shift_JIS, so it stays unknown, even when repeated.
    Case const cases[] = {
        { "", kEncodingUnknown, "empty" },
        { "plain ASCII", kEncodingUnknown, "nothing decisive" },
        { "a\x1B$B$\"\x1B(B", 0x0820, "ISO-2022-JP escape" },
        { "\x1B$@", 0x0820, "old JIS escape" },
        { "\x1BK", 0x0820, "K escape" },
        { "x\x82\xA0", 0x0A01, "first high byte 0x82: Shift_JIS" },
        { "\xA4\xA2", kEncodingUnknown, "ambiguous" },
        { "\xA4\xA2\xA4\xA2", kEncodingUnknown, "still ambiguous" },
        { "\xF0\xA1", 0x0920, "0xF0 is EUC-JP only" },
        { "\xE0\xFD", 0x0920, "EUC-JP pair with 0xFD" },
        { "\xE0\x40", 0x0A01, "Shift_JIS pair with a low trail" },
        { "\xB1\xF0", 0x0920, "EUC-JP trail 0xF0" },
        { "\xB1", 0x0A01, "a katakana byte at the end" },
        { "\xB1" "a", 0x0A01, "a katakana byte then ASCII" },
        { "\xA4\xE0\xA4\x81", 0x0A01, "the scan after 0xE0 finds a Shift_JIS byte" },
        { "\xA4\xE0\xA4\xFE", 0x0920, "the scan after 0xE0 finds an EUC-JP byte" },
        { "\x8E\xB1", kEncodingUnknown, "0x8E with katakana is ambiguous" },
        { "\x8E\x40", 0x0A01, "0x8E with a Shift_JIS trail" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The bytes go in as pointer and length, so the empty row is a length of 0 and needs no
        // terminator.
        EXPECT_EQ(GuessJapaneseEncodingValue(reinterpret_cast<uint8_t const*>(c.bytes.data()),
                                             uint32_t(c.bytes.size())),
                  c.value);
    }
    // The text is tagged ASCII, but the guess looks at the bytes, where the escape sequence is
    // enough to decide.
    TALVstring iso = text("\x1B$B", kEncodingASCII);
    HeldEncoding guessed(guessJapaneseEncoding(iso.record()));
    EXPECT_EQ(guessed.value(), 0x0820u);
    EXPECT_EQ(guessJapaneseEncoding(nullptr), nullptr);
}

TEST(EncodingClasses, ConvertToClasses)
{
    RuntimeClass* encoding = LookupObjectDefinition(TextEncodingDefinition());
    // ASSERT is needed because the next checks read through the pointer.
    ASSERT_NE(encoding, nullptr);
    // Size and property count are pinned since the integer getter reads fields by their offset: a
    // change in the layout of the object should be noticed here.
    EXPECT_EQ(encoding->objectSize, 40u);
    EXPECT_EQ(encoding->propertyCount, 5);
    ASSERT_NE(LookupObjectDefinition(TextConverterDefinition()), nullptr);
    ASSERT_NE(LookupObjectDefinition(EncodingsDefinition()), nullptr);
    HeldEncoding encodings(GetEncodingsObject());
    // The object's class and the looked-up class are compared by pointer, so the definition must
    // lead to one and the same class on both ways.
    EXPECT_EQ(RuntimeClassOf(encodings.get()), LookupObjectDefinition(EncodingsDefinition()));
}
