// tests/text/encodings/japanese_encodings_test.cpp
#include "text/encodings/japanese_encodings.h"
#include "text/encodings/text_encoding.h"

#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Text is tagged kEncodingUnknown unless the test names an encoding, so the direct converters
// below have only the bytes to go by, not a tag.
TALVstring text_in(std::string const& bytes, uint32_t encoding = kEncodingUnknown) { return text(bytes, encoding); }

constexpr uint32_t kIso2022Jp = 0x0820;
constexpr uint32_t kEucJp = 0x0920;
constexpr uint32_t kShiftJis = 0x0A01;


// One Japanese text in the three encodings (from Python's codecs shift_jis,
// euc_jp and iso2022_jp): hiragana, kanji, ASCII, half-width katakana, a
// line break.
std::string const kShiftJisText = "\x82\xA0\x93\xFA\x96\x7B" "ab\xB1\r\n\x82\xA2";
// Half-width katakana takes two bytes here, 0x8E and then 0xB1, where Shift_JIS has 0xB1 alone.
// The literal is split before "ab" because a and b are hex digits and would be read as part of the
// escape.
std::string const kEucText = "\xA4\xA2\xC6\xFC\xCB\xDC" "ab\x8E\xB1\r\n\xA4\xA4";
std::string const kIsoText =
    "\x1B$B$\"F|K\\\x1B(Jab\x1B(I1\x1B(J\r\n\x1B$B$$\x1B(J";

} // namespace

TEST(ShiftJISPairs, InverseFormulas)
{
    // Every JIS X 0208 pair goes to Shift_JIS and back unchanged.
    for (uint32_t c1 = 0x21; c1 <= 0x7E; ++c1)
        for (uint32_t c2 = 0x21; c2 <= 0x7E; ++c2) {
            BytePair sjis = JISToShiftJISPair(c1, c2);
            BytePair back = ShiftJISToJISPair(sjis.first, sjis.second);
            // ASSERT ends the test at the first bad pair; a wrong formula could otherwise report
            // thousands of the 94 x 94 pairs.
            ASSERT_EQ(back.first, c1);
            ASSERT_EQ(back.second, c2);
        }
    // A round trip also passes when both formulas are wrong in matching ways, so one known pair is
    // pinned: hiragana 0x24 0x22 is 0x82 0xA0 in Shift_JIS.
    BytePair a = JISToShiftJISPair(0x24, 0x22);
    EXPECT_EQ(a.first, 0x82);
    EXPECT_EQ(a.second, 0xA0);
}

TEST(JapaneseConverters, EachDirection)
{
    EXPECT_EQ(bytes_of(ShiftJISToEUCJP(text_in(kShiftJisText))), kEucText);
    EXPECT_EQ(bytes_of(EUCJPToShiftJIS(text_in(kEucText))), kShiftJisText);
    EXPECT_EQ(bytes_of(ShiftJISToISO2022JP(text_in(kShiftJisText))), kIsoText);
    EXPECT_EQ(bytes_of(ISO2022JPToShiftJIS(text_in(kIsoText))), kShiftJisText);
    // The escape back to single bytes comes before the line break, so no line ends in the two-byte
    // state.
    EXPECT_EQ(bytes_of(ShiftJISToISO2022JP(text_in("\x82\xA0\r\n"))), "\x1B$B$\"\x1B(J\r\n");
}

TEST(JapaneseConverters, TruncatedAndForeignBytes)
{
    EXPECT_EQ(bytes_of(ShiftJISToEUCJP(text_in("a\x82"))), "a\x82") << "a lead byte at the end alone";
    EXPECT_EQ(bytes_of(ShiftJISToISO2022JP(text_in("a\x82"))), "a\x82");
    EXPECT_EQ(bytes_of(EUCJPToShiftJIS(text_in("\xA4"))), "\xA4");
    // The escape is consumed, but the two-byte character after it has only its first byte, 0x24,
    // which comes out as a plain "$".
    EXPECT_EQ(bytes_of(ISO2022JPToShiftJIS(text_in("\x1B$B$"))), "$");
    EXPECT_EQ(bytes_of(ShiftJISToEUCJP(text_in("\x82\x20"))), "\x82\x20") << "trail out of range";
    EXPECT_TRUE(ShiftJISToEUCJP(TALVstring()).IsNil());
}

TEST(JapaneseConverters, ThroughTheConversionCore)
{
    // The source is a pointer to a string that must outlive the table; the expected bytes are a
    // copy.
    struct Case { uint32_t from; std::string const* source; uint32_t to; std::string expected; };
    std::string const utf8 = "\xE3\x81\x82\xE6\x97\xA5\xE6\x9C\xAC" "ab\xEF\xBD\xB1\r\n\xE3\x81\x84";
    Case const cases[] = {
        { kEucJp, &kEucText, kShiftJis, kShiftJisText },
        { kEucJp, &kEucText, kEncodingUTF8, utf8 },
        { kEucJp, &kEucText, kIso2022Jp, kIsoText },
        { kIso2022Jp, &kIsoText, kEucJp, kEucText },
        { kIso2022Jp, &kIsoText, kEncodingUTF8, utf8 },
        { kShiftJis, &kShiftJisText, kIso2022Jp, kIsoText },
        { kEncodingUTF8, &utf8, kEucJp, kEucText },
        { kEncodingUTF8, &utf8, kIso2022Jp, kIsoText },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        TALVstring result = RuntimeConvertStringEncoding(text_in(*c.source, c.from), c.to);
        EXPECT_EQ(bytes_of(result), c.expected);
        // The tag is checked as well as the bytes, since later conversions read the text by its
        // tag.
        EXPECT_EQ(result.Encoding(), c.to);
    }
}

TEST(JapaneseConverters, SevenBitTextIsConvertedNotRetagged)
{
    // ISO-2022-JP text is 7-bit by construction: re-tagging it would leave
    // the escape sequences inside the UTF-8 string.
    TALVstring iso = text_in("\x1B$B$\"\x1B(J", kIso2022Jp);
    EXPECT_EQ(bytes_of(RuntimeConvertStringEncoding(iso, kEncodingUTF8)), "\xE3\x81\x82");
    // "+AKM-" is all 7-bit, yet it stands for U+00A3, so a mere change of tag would leave the five
    // characters as they are.
    EXPECT_EQ(bytes_of(RuntimeConvertStringEncoding(text_in("a+AKM-", 0xFFFF0000 + 65000), kEncodingUTF8)),
              "a\xC2\xA3") << "UTF-7";
    EXPECT_EQ(bytes_of(RuntimeConvertStringEncoding(text_in("\xC1", 0x0C01), kEncodingUTF8)), "A")
        << "EBCDIC";
    // The source is plain ASCII, but the target gives the letters other codes: A is 0x41 in ASCII
    // and 0xC1 here.
    EXPECT_EQ(bytes_of(RuntimeConvertStringEncoding(text_in("A", kEncodingASCII), 0x0C01)), "\xC1")
        << "to EBCDIC";
    // The length is passed because the literal holds a zero byte, at which the constructor without
    // a length would stop. Both bytes are below 0x80, so a test for 7-bit bytes alone would keep
    // the zero in the UTF-8 text.
    TALVstring utf16 = text_in(std::string("a\0", 2), kEncodingUTF16);
    EXPECT_EQ(bytes_of(RuntimeConvertStringEncoding(utf16, kEncodingUTF8)), "a") << "UTF-16 source";
    EXPECT_EQ(bytes_of(RuntimeConvertStringEncoding(text_in("abc", kEncodingASCII), kShiftJis)), "abc")
        << "between ASCII-compatible encodings the shortcut stays";
}
