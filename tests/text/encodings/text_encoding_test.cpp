// tests/text/encodings/text_encoding_test.cpp
#include "text/encodings/text_encoding.h"

#include "platform/text/nls.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Has no code page in the table, so it serves below as the target that cannot be converted to.
constexpr uint32_t kKoi8R = 0x0A02;
// A code page can be given directly as the base plus its number. This form is another value than
// kEncodingWindowsLatin1, though both stand for page 1252.
constexpr uint32_t kSystem1252 = kEncodingCodePageBase + 1252;


// Gives the units as bytes in memory order, so U+00E9 is E9 00 on a little-endian machine. The
// size is passed because the zero halves of such units would end a C string.
std::string utf16_bytes(std::u16string const& units)
{
    return std::string(reinterpret_cast<char const*>(units.data()), units.size() * 2);
}

} // namespace

TEST(EncodingToCodePage, MapsValuesThisSystemKnows)
{
    struct Case { uint32_t value, format; bool ok; uint32_t codePage; char const* why; };
    // Unknown values do not all fail: those with no particular encoding fall back to the system
    // page, while a known encoding without a usable page gives false. In 0x12340500 the high half
    // is dropped and 0x0500 leads to 1252.
    static constexpr Case cases[] = {
        { kEncodingWindowsLatin1, 0, true, 1252, "WindowsLatin1" },
        { kEncodingUTF8, 0, true, 65001, "the UTF-8 value" },
        { kEncodingUTF16, 0, true, 1200, "UTF-16, format 0" },
        { kEncodingUTF16, 1, true, 65000, "format 1 is UTF-7, known without the system" },
        { kEncodingUTF16, 2, true, 65001, "format 2 is UTF-8" },
        { 0x0103, 3, false, 0, "UCS4 format has no code page" },
        { kSystem1252, 0, true, 1252, "the code-page form" },
        { kEncodingCodePageBase + 708, 0, false, 0, "a code page the system lacks" },
        { kKoi8R, 0, false, 0, "KOI8_R is not in the table" },
        { kEncodingASCII, 0, true, 20127, "ASCII is code page 20127" },
        { kEncodingUnknown, 0, true, 1252, "no particular encoding: the system code page" },
        { 0xFFFFFFFF, 0, true, 1252, "not the code-page form: the system code page" },
        { 0x0920, 0, true, 900000, "EUC-JP pseudo page" },
        { 0x0820, 0, true, 900001, "ISO-2022-JP pseudo page" },
        { 0x12340500, 0, true, 1252, "only the low 16 bits count" },
        { kEncodingMacRoman, 0, true, 10000, "MacRoman by its table" },
        { 0x0001, 0, false, 0, "MacJapanese: code page 10001 is refused" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts as a number that no row expects, so the rows that fail also prove that the
        // function writes 0 and does not leave the output untouched.
        uint32_t codePage = 12345;
        EXPECT_EQ(EncodingToCodePage(c.value, 0, c.format, &codePage), c.ok);
        EXPECT_EQ(codePage, c.codePage);
    }
}

TEST(SplitEncodingValue, OnlyUTF8HasAFormat)
{
    EncodingTriple utf8 = SplitEncodingValue(kEncodingUTF8);
    EXPECT_EQ(utf8.base, 0x100u);
    EXPECT_EQ(utf8.variant, 0u);
    EXPECT_EQ(utf8.format, 2u);
    // The split keeps the high half in the base, unlike EncodingToCodePage, which looks at the low
    // 16 bits only.
    EncodingTriple latin = SplitEncodingValue(0x12340500);
    EXPECT_EQ(latin.base, 0x12340500u);
    EXPECT_EQ(latin.format, 0u);
}

TEST(RuntimeConvertStringEncoding, PassesThrough)
{
    TALVstring latin = text("\xE9", kEncodingWindowsLatin1);
    TALVstring unknown = text("\xE9", kEncodingUnknown);
    // The source is held as a string object, not as bytes, because the check below compares
    // records.
    struct Case { TALVstring source; uint32_t target; char const* why; };
    Case const cases[] = {
        { TALVstring(), kEncodingUTF8, "nil" },
        { latin, kEncodingUnknown, "no particular target" },
        { unknown, kEncodingUTF8, "text of no particular encoding is never converted" },
        { latin, kEncodingWindowsLatin1, "already in the target" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring result = RuntimeConvertStringEncoding(c.source, c.target);
        // Comparing records, not bytes, proves that nothing was copied. For nil both sides are the
        // null record.
        EXPECT_EQ(result.record(), c.source.record());
    }
}

TEST(RuntimeConvertStringEncoding, Conversions)
{
    struct Case {
        std::string source; uint32_t from; uint32_t to; std::string expected; char const* why;
    };
    // Three outcomes are covered: bytes kept with a new tag, bytes converted, and the empty string
    // when a side has no code page. In the row for U+65E5 U+672C U+8A9E nine UTF-8 bytes become
    // three units, six bytes. In the last row 0xE9 has no place in Shift_JIS and becomes "?",
    // while 0xB1, the plus-minus sign, becomes A1 DE.
    Case const cases[] = {
        { "abc", kEncodingASCII, kEncodingWindowsLatin1, "abc", "ASCII is only re-tagged" },
        { "abc", kEncodingASCII, kEncodingUTF16, std::string("a\0b\0c\0", 6), "ASCII widened" },
        { "\xE9\x80", kEncodingWindowsLatin1, kEncodingUTF8, "\xC3\xA9\xE2\x82\xAC", "1252 to UTF-8" },
        { "\xC3\xA9\xE2\x82\xAC", kEncodingUTF8, kEncodingWindowsLatin1, "\xE9\x80", "UTF-8 to 1252" },
        { "\xE9", kSystem1252, kEncodingUTF8, "\xC3\xA9", "the code-page form of 1252" },
        { utf16_bytes(u"\u00E9\u4E00"), kEncodingUTF16, kEncodingWindowsLatin1, "\xE9?",
          "a character the page lacks becomes the default character" },
        { utf16_bytes(u"\U0001F600"), kEncodingUTF16, kEncodingUTF8, "\xF0\x9F\x98\x80",
          "a surrogate pair" },
        { "\xC3\xA9", kEncodingUTF8, 0x0103, utf16_bytes(u"\u00E9"),
          "a 16-bit Unicode target of the family" },
        { "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", kEncodingUTF8, 0x0103, utf16_bytes(u"\u65E5\u672C\u8A9E"),
          "fewer units than half the bytes: the result copied to a record of its size keeps the tag" },
        { "\xE9", kEncodingWindowsLatin1, kKoi8R, "", "no code page: the empty string" },
        { "abc", kEncodingWindowsLatin1, kKoi8R, "abc", "7-bit text is only re-tagged" },
        { "\x8E", 0x0001, kEncodingUTF8, "", "a code page this system lacks" },
        { "\x8E", kEncodingMacRoman, kEncodingUTF8, "\xC3\xA9", "MacRoman by its table" },
        { "\xE9\xB1", kSystem1252, 0x0920, "?\xA1\xDE", "to EUC-JP by way of Shift_JIS" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring source = text(c.source, c.from);
        TALVstring result = RuntimeConvertStringEncoding(source, c.to);
        EXPECT_EQ(bytes_of(result), c.expected);
        if (!c.expected.empty()) {
            // Even when the bytes stay the same, as for ASCII, the new tag needs a new record,
            // since the source may be shared.
            EXPECT_NE(result.record(), source.record());
            EXPECT_EQ(result.Encoding(), c.to);
        } else {
            // A failed conversion gives nil, not an empty record, so the caller can't read a tag
            // from it.
            EXPECT_TRUE(result.IsNil());
        }
        EXPECT_EQ(bytes_of(source), c.source);   // the source is never changed
        EXPECT_EQ(source.Encoding(), c.from);
    }
}

TEST(StringConvertBetweenEncodings, Core)
{
    // UCS4 has the value of UTF-16: a string converted to it is UTF-16 text
    // ending with two zero bytes.
    TALVstring utf8 = text("h\xC3\xA9", kEncodingUTF8);
    TALVstring wide = StringConvertBetweenEncodings(utf8, kEncodingUTF8, kEncodingUTF16);
    EXPECT_EQ(bytes_of(wide), utf16_bytes(u"h\u00E9"));
    EXPECT_EQ(wide.Encoding(), kEncodingUTF16);
    // The text starts at data[1], so the byte after it is at Length() + 1. Here the text takes
    // four bytes, data[1] to data[4], and the two zeros are data[5] and data[6].
    EXPECT_EQ(wide.record()->data[wide.Length() + 1], 0);
    EXPECT_EQ(wide.record()->data[wide.Length() + 2], 0);

    // A UTF-16 record is read as units whatever the source says, and is
    // copied, not shared, when the target is UTF-16 again.
    TALVstring again = StringConvertBetweenEncodings(wide, kEncodingWindowsLatin1, 0x0101);
    // 0x0101 is another value than kEncodingUTF16, so the shortcut for equal encodings does not
    // apply, though the bytes come out the same.
    EXPECT_NE(again.record(), wide.record());
    EXPECT_EQ(bytes_of(again), bytes_of(wide));
    EXPECT_EQ(again.Encoding(), 0x0101u);
    TALVstring narrow = StringConvertBetweenEncodings(wide, kEncodingWindowsLatin1, kEncodingWindowsLatin1);
    EXPECT_EQ(narrow.record(), wide.record());   // equal encodings: the text itself

    // ASCII text is converted by the core (no 7-bit shortcut here), as code
    // page 20127, where a byte of 0x80 or more is ill-formed.
    TALVstring ascii = text("a\x80", kEncodingASCII);
    // The byte 0x80 is no ASCII character and becomes U+FFFD, which is EF BF BD in UTF-8; the
    // valid "a" before it is kept.
    EXPECT_EQ(bytes_of(StringConvertBetweenEncodings(ascii, kEncodingASCII, kEncodingUTF8)),
              "a\xEF\xBF\xBD");
    EXPECT_TRUE(StringConvertBetweenEncodings(TALVstring(), kEncodingASCII, kEncodingUTF8).IsNil());
}

TEST(RuntimeConvertStringEncoding, OneEntryCache)
{
    TALVstring source = text("\xE9", kEncodingWindowsLatin1);
    TALVstring first = RuntimeConvertStringEncoding(source, kEncodingUTF8);
    TALVstring second = RuntimeConvertStringEncoding(source, kEncodingUTF8);
    EXPECT_EQ(first.record(), second.record());   // the same record, nothing converted

    // Same bytes and tag but another record: the cache goes by the record's identity, not by its
    // contents. The strings first and second keep the earlier result alive, so its address can't
    // be reused by the new one.
    TALVstring equal = text("\xE9", kEncodingWindowsLatin1);
    EXPECT_NE(RuntimeConvertStringEncoding(equal, kEncodingUTF8).record(), first.record());

    // The same record to another target is converted anew, and back again.
    EXPECT_EQ(RuntimeConvertStringEncoding(source, kEncodingUTF8).Encoding(), kEncodingUTF8);
    // Asks for the same source with another target, which a cache that compared only the source
    // record would answer with the UTF-8 text.
    TALVstring wide = RuntimeConvertStringEncoding(source, kEncodingUTF16);
    EXPECT_EQ(wide.Encoding(), kEncodingUTF16);
    EXPECT_EQ(bytes_of(wide), std::string("\xE9\0", 2));
    // The entry now belongs to the UTF-16 result, so this must be converted again and must not
    // return the wide text.
    TALVstring again = RuntimeConvertStringEncoding(source, kEncodingUTF8);
    EXPECT_EQ(again.Encoding(), kEncodingUTF8);
    EXPECT_EQ(bytes_of(again), "\xC3\xA9");

    // A record re-tagged in place is not answered from the cache.
    TALVstring retagged = text("\xC3\xA9", kEncodingUTF8);
    TALVstring asLatin = RuntimeConvertStringEncoding(retagged, kEncodingWindowsLatin1);
    EXPECT_EQ(bytes_of(asLatin), "\xE9");
    // The record keeps its address and its bytes C3 A9, but read as UTF-16 they are the single
    // unit 0xA9C3, which page 1252 lacks, hence the "?". An answer from the cache would be 0xE9.
    retagged.SetEncoding(kEncodingUTF16);
    EXPECT_EQ(bytes_of(RuntimeConvertStringEncoding(retagged, kEncodingWindowsLatin1)), "?");
}

TEST(CommonStringEncoding, Table)
{
    // The widen flag allows a common encoding that is neither of the two, or UTF-16 for an ASCII
    // text; without it such pairs give unknown.
    struct Case { uint32_t a, b; bool widen; uint32_t expected; char const* why; };
    // ASCII gives way to a byte or multibyte encoding without widening, because its bytes mean the
    // same there. With UTF-16 each character needs two bytes, so the ASCII text would have to be
    // converted.
    static constexpr Case cases[] = {
        { kEncodingASCII, kEncodingUTF8, false, kEncodingUTF8, "ASCII and UTF-8" },
        { kEncodingUTF8, kEncodingASCII, false, kEncodingUTF8, "either order" },
        { kEncodingASCII, kEncodingMacRoman, false, kEncodingMacRoman, "ASCII and a byte encoding" },
        { 0x0A01, kEncodingASCII, false, 0x0A01u, "a multibyte encoding with ASCII" },
        { kEncodingASCII, kEncodingUTF16, false, kEncodingUnknown, "ASCII and UTF-16, no widening" },
        { kEncodingASCII, kEncodingUTF16, true, kEncodingUTF16, "ASCII and UTF-16, widening" },
        { kEncodingUTF8, kEncodingUTF16, true, kEncodingUTF8, "UTF-8 wins over UTF-16" },
        { kEncodingWindowsLatin1, kEncodingMacRoman, true, kEncodingUTF8, "two byte encodings" },
        { kEncodingWindowsLatin1, kEncodingMacRoman, false, kEncodingUnknown, "no widening" },
        { 0x0500, 0x0500, false, 0x0500u, "equal" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CommonStringEncoding(c.a, c.b, c.widen), c.expected);
    }
}

TEST(StringsToCommonEncoding, ConvertsOnlyWhenItMust)
{
    {
        // The recorder takes the assertion that the null pointer raises; the block ends its life
        // before the other cases run.
        ReportRecorder recorder;
        TALVstring s;
        // This is a null pointer to a string, which is a caller's mistake. Two nil strings, below,
        // are valid and count as ASCII.
        EXPECT_EQ(StringsToCommonEncoding(&s, nullptr), kEncodingUnknown);
        EXPECT_TRUE(recorder.takeAssertion("TextEncodingUtil", 1239));
    }
    TALVstring nil1, nil2;
    EXPECT_EQ(StringsToCommonEncoding(&nil1, &nil2), kEncodingASCII);

    TALVstring roman = text("\x8E", kEncodingMacRoman);
    TALVstring ascii = text("ab", kEncodingASCII);
    // The function gets pointers to the strings and may put new records in them, so the old ones
    // are noted to show which side was replaced.
    StringRecord* romanRecord = roman.record();
    StringRecord* asciiRecord = ascii.record();
    // The common encoding is MacRoman, yet the ASCII text keeps its record and its tag: its bytes
    // already read the same in MacRoman, so no conversion is needed.
    EXPECT_EQ(StringsToCommonEncoding(&ascii, &roman), kEncodingMacRoman);
    EXPECT_EQ(ascii.record(), asciiRecord);
    EXPECT_EQ(roman.record(), romanRecord);

    TALVstring unknown = text("\xE9", kEncodingUnknown);
    // One side of unknown encoding is enough to make the answer unknown, and the other side is
    // then left alone.
    EXPECT_EQ(StringsToCommonEncoding(&unknown, &roman), kEncodingUnknown);
    EXPECT_EQ(roman.record(), romanRecord);

    TALVstring latin = text("\xE9", kEncodingWindowsLatin1);
    TALVstring utf8 = text("x", kEncodingUTF8);
    // Only the side that is not yet in the common encoding is converted; latin gets a new record
    // through its pointer and the UTF-8 text stays as it is.
    EXPECT_EQ(StringsToCommonEncoding(&latin, &utf8), kEncodingUTF8);
    EXPECT_EQ(bytes_of(latin), "\xC3\xA9");
    EXPECT_EQ(latin.Encoding(), kEncodingUTF8);

    TALVstring wide = text(utf16_bytes(u"\u20AC"), kEncodingUTF16);
    TALVstring latin2 = text("\xE9", kEncodingWindowsLatin1);
    // With a UTF-16 text on one side the common encoding is UTF-16, so 0xE9 becomes the unit
    // U+00E9 and the wide text is not narrowed.
    EXPECT_EQ(StringsToCommonEncoding(&latin2, &wide), kEncodingUTF16);
    EXPECT_EQ(bytes_of(latin2), utf16_bytes(u"\u00E9"));

    TALVstring roman2 = text("\x8E", 0x0001);   // MacJapanese: refused
    TALVstring latin3 = text("\xE9", kEncodingWindowsLatin1);
    StringRecord* latinRecord = latin3.record();
    // MacJapanese has no usable code page, so the first string can't be converted. Unknown tells
    // the caller that the two strings can't be joined or compared by their bytes.
    EXPECT_EQ(StringsToCommonEncoding(&roman2, &latin3), kEncodingUnknown);
    EXPECT_EQ(latin3.record(), latinRecord);   // a failed first side converts nothing
}

TEST(SystemEncoding, IsTheANSICodePage)
{
    // The system encoding is given in the code-page form, so it does not equal
    // kEncodingWindowsLatin1 when the two values are compared.
    EXPECT_EQ(GetSystemEncoding(), kSystem1252);
    EXPECT_EQ(GetEncodingFromFontName(TALVstring::FromCString("Arial")), kSystem1252);
    EXPECT_EQ(GetEncodingFromFontName(TALVstring()), kSystem1252);   // the last one asked

    TALVstring s = StringConvertToSystemEncoding(text("\xC3\xA9", kEncodingUTF8));
    // Two UTF-8 bytes for U+00E9 become the single byte 0xE9, and the tag checked next is again
    // the code-page form.
    EXPECT_EQ(bytes_of(s), "\xE9");
    EXPECT_EQ(s.Encoding(), kSystem1252);
}

TEST(RoundTrip, EveryEncodingOfTheTable)
{
    // UTF-8 to the encoding and back, for a text that each can hold; the
    // encoded text holds no default character.
    struct Case { uint32_t value; char const* utf8; };
    static constexpr Case cases[] = {
        { 0x0000, "Caf\u00e9 \u20ac" }, { 0x0004, "\u0627\u0644" }, { 0x0006, "\u0391\u03b2" },
        { 0x0007, "\u0416\u0451" }, { 0x001D, "\u0141\u00f3d\u017a" }, { 0x0023, "\u011f\u0130" },
        { 0x0024, "\u0161\u0107" }, { 0x0025, "\u00de\u00f0" }, { 0x0026, "\u0103\u00e2" },
        { 0x0201, "\u00e9\u00ff" }, { 0x0202, "\u0141\u0159" }, { 0x0203, "\u0126\u011d" },
        { 0x0204, "\u0100\u0138" }, { 0x0205, "\u0416\u0451" }, { 0x0207, "\u0391\u03c9" },
        { 0x0208, "\u05d0\u05ea" }, { 0x0209, "\u011e\u0131" }, { 0x020F, "\u20ac\u0153" },
        { 0x0400, "\u00c7\u2588" }, { 0x0405, "\u0391\u03c9" }, { 0x0406, "\u0100\u2591" },
        { 0x0410, "\u00c7\u00d5" }, { 0x0411, "\u0391\u03a9" }, { 0x0412, "\u0141\u0159" },
        { 0x0413, "\u0416" }, { 0x0414, "\u011e\u0131" }, { 0x0415, "\u00c3\u00f5" },
        { 0x0416, "\u00de\u00f0" }, { 0x0417, "\u05d0" }, { 0x0418, "\u00c2\u00e8" },
        { 0x0419, "\u00b0" }, { 0x041A, "\u00f8\u00c5" }, { 0x041B, "\u0416\u0451" },
        { 0x041C, "\u0391\u03c9" }, { 0x041D, "\u0e01\u0e3f" }, { 0x0420, "\u65e5\u672c" },
        { 0x0421, "\u4e2d\u6587" }, { 0x0422, "\ud55c\uad6d" }, { 0x0423, "\u4e2d\u6587" },
        { 0x0500, "\u00e9\u20ac" }, { 0x0501, "\u0141\u0159" }, { 0x0502, "\u0416\u0451" },
        { 0x0503, "\u0391\u03c9" }, { 0x0504, "\u011e\u0131" }, { 0x0505, "\u05d0\u05ea" },
        { 0x0506, "\u0627\u0644" }, { 0x0507, "\u0100\u0161" }, { 0x0508, "\u0102\u20ab" },
        { 0x0510, "\ud55c" }, { 0x0600, "plain" }, { 0x0631, "\u4e2d" },
        { 0x0820, "\u3042\u65e5" }, { 0x0920, "\u3042\u65e5" }, { 0x0A01, "\u3042\uff71" },
        { 0x0C01, "ABC abc" }, { 0x0C02, "ABC abc" }, { kEncodingUTF16, "\u00e9\U0001F600" },
        { kEncodingCodePageBase + 65000, "\u263a" }, { kEncodingCodePageBase + 1252, "\u00e9" },
        { kEncodingUnknown, "x" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.value));
        std::string utf8 = c.utf8;
        TALVstring source = text(utf8, kEncodingUTF8);
        // Calls the core and not RuntimeConvertStringEncoding, so neither its cache nor its
        // re-tagging of 7-bit text can answer for rows such as "plain".
        TALVstring encoded = StringConvertBetweenEncodings(source, kEncodingUTF8, c.value);
        ASSERT_FALSE(encoded.IsNil());
        // The search looks at single bytes, so a text can't be used here if its right encoding
        // holds 0x3F, as U+013F does in UTF-16.
        EXPECT_EQ(bytes_of(encoded).find('?'), std::string::npos) << "no default character";
        TALVstring back = StringConvertBetweenEncodings(encoded, c.value, kEncodingUTF8);
        EXPECT_EQ(bytes_of(back), utf8);
    }
}

// Single-byte pages go to UTF-8 by a table, and texts to UTF-16 straight
// into the new record: both must give what the way through the units gives,
// whatever the length and wherever the wide characters fall, and a UTF-16
// result ends in two zero bytes.
TEST(StringConvertBetweenEncodings, DirectWaysMatchTheWayThroughUnits)
{
    // Ends in two bytes of 0x80 or more, each of which takes two bytes in UTF-8.
    std::string const latin1 = "Caf\xE9 cr\xE8me \xFF\xA0";
    // Holds characters of one, two, three and four bytes, and ends in 0xFF, which is ill-formed in
    // UTF-8.
    std::string const utf8 = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z\xFF";
    for (size_t length = 1; length <= latin1.size(); ++length) {
        // Takes the end of the text, not its start, so the wide characters are last at every
        // length: length 1 is A0, length 2 is FF A0.
        std::string const bytes = latin1.substr(latin1.size() - length);
        SCOPED_TRACE(bytes);
        char16_t units[32];
        // Code page 28591 is ISO 8859-1, the page that encoding 0x0201 stands for. The expected
        // text is built in two steps through UTF-16 units, independent of the direct table.
        int const count = MultiByteToWideChar(28591, 0, bytes.data(), int(length), units, 32);
        char expected[96];
        // The buffer of 96 bytes is enough for 32 units, because a unit takes at most three bytes
        // in UTF-8.
        int const size = WideCharToMultiByte(CP_UTF8, 0, units, count, expected, 96, nullptr, nullptr);
        TALVstring result = StringConvertBetweenEncodings(text(bytes, 0x0201), 0x0201, kEncodingUTF8);
        EXPECT_EQ(bytes_of(result), std::string(expected, size_t(size)));
    }
    for (std::string const& source : { latin1, utf8, std::string("plain ASCII"), std::string(40, '\xE9') }) {
        // Each source is read both ways, whatever it was written as. The forty 0xE9 bytes are good
        // text in 1252 but ill-formed in UTF-8, where the direct way must make the same
        // replacements as the system call.
        for (uint32_t from : { uint32_t(kEncodingUTF8), uint32_t(kEncodingWindowsLatin1) }) {
            SCOPED_TRACE(source);
            char16_t units[64];
            // The casts give both branches of the choice the same unsigned type.
            int const count = MultiByteToWideChar(from == kEncodingUTF8 ? UINT(CP_UTF8) : 1252u, 0, source.data(),
                                                  int(source.size()), units, 64);
            TALVstring result = StringConvertBetweenEncodings(text(source, from), from, kEncodingUTF16);
            EXPECT_EQ(bytes_of(result), utf16_bytes(std::u16string(units, size_t(count))));
            EXPECT_EQ(result.Encoding(), kEncodingUTF16);
            // Checked before the record is used, since a nil string has none to read.
            ASSERT_FALSE(result.IsNil());
            // The text begins one byte into data, so its end is at data + 1 + Length(). The two
            // zeros lie outside the length.
            uint8_t const* end = result.record()->data + 1 + result.Length();
            EXPECT_EQ(end[0], 0);
            EXPECT_EQ(end[1], 0);
        }
    }
}

// A single-byte page goes to UTF-8 by a table, storing whole entries while
// four input bytes are left and byte by byte after that. At every length up
// to a few stores, with one-, two- and three-byte characters last, the
// result is what the units between give, and the byte after it is still the
// terminator.
TEST(StringConvertBetweenEncodings, SingleBytePageToUTF8KeepsTheByteAfterTheText)
{
    // The characters at the end decide how many bytes the last stores must write, so each tail
    // closes with a different width. In page 1252 0x80 is the euro sign, E2 82 AC in UTF-8.
    std::string const tails[] = {
        "\xE9" "abcdefghijk",           // one byte each after the first
        "abcdefghij" "\xE9\xE9",       // two bytes last
        "\x80" "abcdefgh\x80\x80\x80",  // three bytes last
    };
    for (std::string const& tail : tails) {
        // Lengths 0 to 11 take each remainder modulo four three times, after zero, one and two
        // full groups of four bytes.
        for (size_t length = 0; length <= 11; ++length) {
            // Cuts from the front so that the end of the tail stays in place: three bytes of the
            // last tail are 80 80 80 and grow to nine bytes.
            std::string const bytes = tail.substr(tail.size() - std::min(length, tail.size()));
            SCOPED_TRACE(testing::Message() << length << " bytes: " << bytes);
            char16_t units[32];
            // At length 0 count and size must both be 0, which makes the expected text empty.
            int const count = MultiByteToWideChar(1252, 0, bytes.data(), int(bytes.size()), units, 32);
            char expected[96];
            int const size = WideCharToMultiByte(CP_UTF8, 0, units, count, expected, 96, nullptr, nullptr);
            TALVstring result = StringConvertBetweenEncodings(text(bytes, kEncodingWindowsLatin1),
                                                              kEncodingWindowsLatin1, kEncodingUTF8);
            EXPECT_EQ(bytes_of(result), std::string(expected, size_t(size)));
            // An empty input can give nil, which has no byte after the text to look at.
            if (!result.IsNil()) {
                // A store of a whole table entry can reach past the last character, so the zero
                // after the text shows whether the end was left intact.
                EXPECT_EQ(result.Bytes()[result.Length()], 0) << "the terminator";
            }
        }
    }
}

// The pages converted through iconv go to UTF-8 in one pass; the result must
// be what the units between would give, ill-formed and cut-off bytes included.
TEST(StringConvertBetweenEncodings, IconvPagesToUTF8MatchTheWayThroughUnits)
{
    struct Case { uint32_t page; std::string bytes; char const* why; };
    // The 5001 bytes pair up as 2500 two-byte characters, and the final 0xA0 is left without a
    // partner at the end of the long input.
    std::string const longText = std::string(5000, '\x82') + "\xA0";
    // The sizes matter as much as the characters: 3000 bytes of 0xB1 are 3000 half-width kana and
    // need 9000 bytes in UTF-8, so the output has to grow while converting. The cut-off and broken
    // pairs check that both ways replace the same bytes.
    Case const cases[] = {
        { 932, "\x82\xA0\x82\xA2 abc \xB1\xB2", "kana, ASCII, half-width kana" },
        { 932, "\x82", "a lead byte cut off at the end" },
        { 932, "a\xFF\x82\x20z\x81", "stray bytes and a broken pair" },
        { 932, std::string(3000, '\xB1'), "half-width kana: three bytes each, more than the room made" },
        { 932, longText, "a long run of lead bytes" },
        { 936, "\xC4\xE3\xBA\xC3", "simplified Chinese" },
        { 949, "\xC7\xD1\xB1\xDB", "Korean" },
        { 950, "\xA4\xA4\xA4\xE5", "traditional Chinese" },
        { 65000, "a+AKM-b+ZeVnLA-", "UTF-7" },
        { 37, "\xC1\xC2\x40\x81", "EBCDIC" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // With no buffer the call only returns the number of units needed, and the second call
        // fills a string of exactly that size. The expected text is again made through the units.
        int units = MultiByteToWideChar(c.page, 0, c.bytes.data(), int(c.bytes.size()), nullptr, 0);
        // A count of 0 would mean the page is not available or the call failed, and the comparison
        // below would then prove nothing.
        ASSERT_GT(units, 0);
        std::u16string wide(size_t(units), u'\0');
        MultiByteToWideChar(c.page, 0, c.bytes.data(), int(c.bytes.size()), wide.data(), units);
        // The same two steps for UTF-8: measure, then fill. The input length is explicit, so no
        // terminator is counted.
        int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
        std::string expected(size_t(length), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, expected.data(), length, nullptr, nullptr);
        // The code-page form lets the table name pages by number, without looking up an encoding
        // value for each.
        TALVstring result = StringConvertBetweenEncodings(text(c.bytes, kEncodingCodePageBase + c.page),
                                                          kEncodingCodePageBase + c.page, kEncodingUTF8);
        EXPECT_EQ(bytes_of(result), expected);
        EXPECT_EQ(result.Encoding(), kEncodingUTF8);
    }
}
