// tests/platform/nls_test.cpp
#include "platform/process/last_error.h"
#include "platform/text/nls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <string>

namespace {

// The length is passed explicitly, so zero bytes are converted like others and no terminator is
// added. A failed conversion returns 0 and shows as an empty text, as does a result that does not
// fit into 64 units.
std::u16string decode(UINT codePage, std::string const& bytes)
{
    char16_t units[64];
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), units, 64);
    return std::u16string(units, size_t(n));
}

// The counterpart of decode, with the same limit of 64. The two null pointers leave the choice of
// the replacement character to the code page.
std::string encode(UINT codePage, std::u16string const& units)
{
    char bytes[64];
    int n = WideCharToMultiByte(codePage, 0, units.data(), int(units.size()), bytes, 64, nullptr,
                                nullptr);
    return std::string(bytes, size_t(n));
}

} // namespace

TEST(CodePage1252, MapsEachByteOneToOne)
{
    struct Case { uint8_t byte; char16_t unit; char const* why; };
    static constexpr Case cases[] = {
        { 0x41, u'A', "ASCII passes through" },
        { 0x80, u'\u20AC', "euro sign in the 0x80 row" },
        { 0x8A, u'\u0160', "S caron" },
        { 0x9F, u'\u0178', "last remapped byte" },
        { 0x81, u'\u0081', "undefined byte keeps its code point" },
        { 0x8D, u'\u008D', "undefined byte keeps its code point" },
        { 0x8F, u'\u008F', "undefined byte keeps its code point" },
        { 0x90, u'\u0090', "undefined byte keeps its code point" },
        { 0x9D, u'\u009D', "undefined byte keeps its code point" },
        { 0xA0, u'\u00A0', "upper half is Latin-1" },
        { 0xFF, u'\u00FF', "upper half is Latin-1" },
    };
    // Decoding names page 1252 while encoding uses CP_ACP, so the way back also shows that the
    // ANSI page is 1252.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string byte(1, char(c.byte));
        EXPECT_EQ(decode(CP_WINDOWS_1252, byte), std::u16string(1, c.unit));
        EXPECT_EQ(encode(CP_ACP, std::u16string(1, c.unit)), byte);   // and back
    }
}

// The whole page against the system's converter; the five bytes that it
// leaves undefined keep their own code point.
TEST(CodePage1252, EveryByteAsTheSystemConverterDecodesIt)
{
    // The byte order is named so that iconv writes no byte order mark, and the two bytes can be
    // read directly as a char16_t on a little-endian machine.
    iconv_t reference = iconv_open("UTF-16LE", "CP1252");
    ASSERT_NE(reference, iconv_t(-1));
    int undefined = 0;
    for (int value = 0; value < 256; ++value) {
        char byte = char(value);
        // The byte's own value stands as the expectation unless iconv knows better, which is the
        // rule for undefined bytes such as 0x81.
        char16_t expected = char16_t(value);
        char* in = &byte;
        size_t inLeft = 1;
        char16_t unit = 0;
        auto* out = reinterpret_cast<char*>(&unit);
        size_t outLeft = sizeof unit;
        // Zero means an exact conversion. For an undefined byte iconv returns size_t(-1), and the
        // expected value set above stays.
        if (iconv(reference, &in, &inLeft, &out, &outLeft) == 0)
            expected = unit;
        else
            ++undefined;
        // A call without input puts the descriptor back into its initial state, so a failed byte
        // cannot affect the next one.
        iconv(reference, nullptr, nullptr, nullptr, nullptr);
        std::string bytes(1, byte);
        EXPECT_EQ(decode(CP_WINDOWS_1252, bytes), std::u16string(1, expected)) << "byte " << value;
        EXPECT_EQ(encode(CP_WINDOWS_1252, std::u16string(1, expected)), bytes) << "byte " << value;
    }
    // These are the five undefined bytes of the table above: 0x81, 0x8D, 0x8F, 0x90 and 0x9D.
    // Another count would mean that the reference itself decodes differently.
    EXPECT_EQ(undefined, 5);
    iconv_close(reference);
}

TEST(CodePage1252, UnmappableUnitsBecomeTheDefaultCharacter)
{
    char out[4];
    BOOL used = FALSE;
    // U+0100 is an A with a macron. It must become a question mark and not the similar plain A;
    // the A in the result comes from the second unit.
    char16_t const units[] = { u'\u0100', u'A' };
    ASSERT_EQ(WideCharToMultiByte(1252, 0, units, 2, out, 4, nullptr, &used), 2);
    EXPECT_EQ(std::string(out, 2), "?A");
    EXPECT_TRUE(used);
}

TEST(CodePageUTF8, RoundTripsAndReplacesIllFormedInput)
{
    struct Case { std::string bytes; std::u16string units; char const* why; };
    Case const cases[] = {
        { "abc", u"abc", "ASCII" },
        { "\xC3\xA9", u"\u00E9", "two bytes" },
        { "\xE2\x82\xAC", u"\u20AC", "three bytes" },
        { "\xF0\x9F\x98\x80", u"\U0001F600", "four bytes become a surrogate pair" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(decode(CP_UTF8, c.bytes), c.units);
        EXPECT_EQ(encode(CP_UTF8, c.units), c.bytes);
    }
    // The literal is split because a hex escape would otherwise take the b as a further digit. The
    // bad byte costs one U+FFFD, and decoding goes on with the byte after it.
    EXPECT_EQ(decode(CP_UTF8, "a\xFF" "b"), u"a\uFFFD" "b");
    // E2 82 is a valid beginning of a sequence, so both bytes together become a single U+FFFD. In
    // the next line C0 can begin nothing, so C0 and AF are replaced one by one.
    EXPECT_EQ(decode(CP_UTF8, "\xE2\x82"), u"\uFFFD") << "truncated sequence";
    EXPECT_EQ(decode(CP_UTF8, "\xC0\xAF"), u"\uFFFD\uFFFD") << "overlong form";
    // A surrogate without its partner has no UTF-8 form and is written as U+FFFD, whose bytes are
    // EF BF BD.
    EXPECT_EQ(encode(CP_UTF8, u"\xD800" "x"), "\xEF\xBF\xBDx") << "lone surrogate";
}

// A buffer of one unit per byte is filled without room checks; one of the
// measured size goes through the checked way. Both must decode alike.
TEST(CodePageUTF8, RoomyAndMeasuredBuffersDecodeAlike)
{
    struct Case { std::string bytes; std::u16string units; char const* why; };
    // The number of replacements depends on where a sequence goes wrong. After E0 the byte 9F is
    // not allowed, so E0 is replaced alone, and 9F and 80 follow as stray bytes, which makes
    // three. E2 82 before an "a" was valid so far and gives only one.
    Case const cases[] = {
        { "Caf\xC3\xA9 \xE2\x82\xAC\xEF\xBF\xBD\xEE\x80\x80", u"Caf\u00E9 \u20AC\uFFFD\uE000",
          "two and three bytes, E and EF leads" },
        { "\xE0\xA0\x80\xE0\x9F\x80", u"\u0800\uFFFD\uFFFD\uFFFD", "E0 needs A0 or more next" },
        { "\xED\x9F\xBF\xED\xA0\x80", u"\uD7FF\uFFFD\uFFFD\uFFFD", "ED stops below the surrogates" },
        { "\xF4\x8F\xBF\xBF\xF4\x90", u"\U0010FFFF\uFFFD\uFFFD", "the last code point, then past it" },
        { "a\xC3", u"a\uFFFD", "a two-byte lead cut off" },
        { "\xE2\x82" "a", u"\uFFFDa", "a three-byte sequence cut short" },
        { "\xC3\xA9\x80\xBF", u"\u00E9\uFFFD\uFFFD", "stray continuation bytes" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        int const n = int(c.bytes.size());
        // No destination and a room of 0 ask for the size alone.
        int const measured = MultiByteToWideChar(CP_UTF8, 0, c.bytes.data(), n, nullptr, 0);
        ASSERT_EQ(measured, int(c.units.size()));
        // Has no unit to spare. None is needed for a terminator, as the source length is explicit.
        std::u16string exact(size_t(measured), u'\0');
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.bytes.data(), n, exact.data(), measured), measured);
        EXPECT_EQ(exact, c.units);
        // UTF-8 never yields more units than it has bytes, so n units are always enough. The first
        // row has 15 bytes and becomes 8 units; only those 8 are compared, and the rest of this
        // buffer is left out.
        std::u16string roomy(size_t(n), u'\0');
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.bytes.data(), n, roomy.data(), n), measured);
        EXPECT_EQ(roomy.substr(0, size_t(measured)), c.units);
    }
}

TEST(CodePageConversion, FollowsTheMeasuringContract)
{
    char16_t units[8];
    // A length of -1 reads up to the terminator and converts it too: three letters and the zero
    // make 4.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4) << "terminator counted";
    // Two units cannot hold three letters. The result is then 0 and not the number of units that
    // would have fitted.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, units, 2), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // An explicit length of 0 is an error here and not an empty text, so a caller has to handle
    // empty input before the call.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, units, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(10001, 0, "abc", 3, units, 8), 0) << "refused code page";
    // With this flag an ill-formed byte makes the whole call fail, where it would otherwise become
    // U+FFFD.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, units, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(GetACP(), 1252u);
}

TEST(CodePageTables, SpotValuesFromTheMappings)
{
    struct Case { UINT page; uint8_t byte; char16_t unit; char const* why; };
    // The last row keeps the code point of an undefined byte between 0x80 and 0x9F. Undefined
    // bytes above that range become U+FFFD, as UndefinedBytesAndMissingCharacters shows with 0xAA
    // of page 1253.
    static constexpr Case cases[] = {
        { 437, 0x80, u'\u00C7', "DOS Latin US: C cedilla" },
        { 437, 0xDB, u'\u2588', "DOS Latin US: full block" },
        { 850, 0xD5, u'\u0131', "DOS Latin 1: dotless i" },
        { 851, 0xA4, u'\u0391', "DOS Greek 1 (from glibc): capital alpha" },
        { 866, 0x80, u'\u0410', "DOS Russian: capital A" },
        { 1251, 0xC0, u'\u0410', "Windows Cyrillic: capital A" },
        { 1250, 0x8A, u'\u0160', "Windows Latin 2: S caron" },
        { 1253, 0xC1, u'\u0391', "Windows Greek: capital alpha" },
        { 1255, 0xE0, u'\u05D0', "Windows Hebrew: alef" },
        { 10000, 0xDB, u'\u20AC', "Mac Roman: euro sign" },
        { 10000, 0x80, u'\u00C4', "Mac Roman: A diaeresis" },
        { 10007, 0x80, u'\u0410', "Mac Cyrillic: capital A" },
        { 28595, 0xB0, u'\u0410', "ISO 8859-5: capital A" },
        { 28605, 0xA4, u'\u20AC', "ISO 8859-15: euro sign" },
        { 28591, 0x85, u'\u0085', "ISO 8859-1: C1 controls are themselves" },
        { 1251, 0x98, u'\u0098', "an undefined byte of the 0x80 row keeps its code point" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string byte(1, char(c.byte));
        EXPECT_EQ(decode(c.page, byte), std::u16string(1, c.unit));
        EXPECT_EQ(encode(c.page, std::u16string(1, c.unit)), byte);
    }
}

TEST(CodePageTables, EveryDefinedByteRoundTrips)
{
    for (UINT page : { 437u, 737u, 775u, 850u, 851u, 852u, 855u, 857u, 860u, 861u, 862u, 863u,
                       864u, 865u, 866u, 869u, 874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u,
                       1256u, 1257u, 1258u, 10000u, 10006u, 10007u, 10010u, 10029u, 10079u,
                       10081u, 10082u, 20127u, 28591u, 28592u, 28593u, 28594u, 28595u, 28597u,
                       28598u, 28599u, 28605u }) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(IsValidCodePage(page));
        // Begins at 0, since the explicit length in decode lets a zero byte through as well.
        for (int b = 0; b < 256; ++b) {
            std::string byte(1, char(b));
            std::u16string unit = decode(page, byte);
            // In these pages a byte is always one unit, even when it is undefined.
            ASSERT_EQ(unit.size(), 1u);
            // Undefined bytes share U+FFFD, so there is no single byte to go back to. For page
            // 20127 this passes over the whole upper half.
            if (unit[0] != u'\uFFFD') {
                EXPECT_EQ(encode(page, unit), byte) << "byte " << b;
            }
        }
    }
}

TEST(CodePageTables, UndefinedBytesAndMissingCharacters)
{
    EXPECT_EQ(decode(1253, "\xAA"), u"\uFFFD") << "a hole outside the 0x80 row";
    EXPECT_EQ(decode(20127, "a\xE9"), u"a\uFFFD") << "US-ASCII has no upper half";
    char16_t const units[] = { u'\u0416' };
    char out[2];
    BOOL used = FALSE;
    // The Cyrillic letter is not in page 437, so the caller's own '#' takes the place of the
    // page's usual replacement, and used reports that this happened.
    ASSERT_EQ(WideCharToMultiByte(437, 0, units, 1, out, 2, "#", &used), 1);
    EXPECT_EQ(out[0], '#');
    EXPECT_TRUE(used);
    // The strict flag is applied even when only the size is asked for.
    EXPECT_EQ(MultiByteToWideChar(1253, MB_ERR_INVALID_CHARS, "\xAA", 1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePagesThroughIconv, ConvertBothWays)
{
    struct Case { UINT page; std::string bytes; std::u16string units; char const* why; };
    // Each row must hold in both directions, so the bytes are the one form that the encoder
    // writes. In the first UTF-7 row "+Jjo-" is U+263A, the next "-" stands for itself, and
    // "+ACE-" is the exclamation mark. The shorter row needs its base64 run closed although the
    // text ends there.
    Case const cases[] = {
        { 932, "\x93\xFA\x96\x7B" "a", u"\u65E5\u672Ca", "Shift_JIS kanji and ASCII" },
        { 932, "\xB1", u"\uFF71", "half-width katakana" },
        { 936, "\xD6\xD0", u"\u4E2D", "GBK" },
        { 949, "\xC7\xD1", u"\uD55C", "Unified Hangul" },
        { 950, "\xA4\xA4", u"\u4E2D", "Big5" },
        { 1361, "\xD0\x65", u"\uD55C", "Johab" },
        { 65000, "Hi Mom -+Jjo--+ACE-", u"Hi Mom -\u263A-!", "UTF-7, optional direct characters in base64" },
        { 65000, "A+IKw-", u"A\u20AC", "UTF-7 closes its base64 run" },
        { 37, "\xC1\xA9", u"Az", "EBCDIC 37" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(IsValidCodePage(c.page));
        EXPECT_EQ(decode(c.page, c.bytes), c.units);
        EXPECT_EQ(encode(c.page, c.units), c.bytes);
    }
}

TEST(CodePagesThroughIconv, IllFormedAndUnmappable)
{
    EXPECT_EQ(decode(932, "a\x82"), u"a\uFFFD") << "a lead byte at the very end";
    // The decoder accepts a plain "!" although the encoder writes it in base64, so this text does
    // not come back unchanged and cannot be a row of the table above.
    EXPECT_EQ(decode(65000, "Hi+Jjo-!"), u"Hi\u263A!") << "UTF-7 reads optional characters as they are";
    // Both bytes of the pair are used up by one U+FFFD. If only the lead were, the 0x40 would
    // appear as an "@" before the b.
    EXPECT_EQ(decode(932, "\x85\x40" "b"), u"\uFFFD" "b") << "an unassigned pair";
    EXPECT_EQ(encode(932, u"a\u0416\u00E9b"), "a\x84\x47?b") << "e acute is not in the page";
    // The replacement has to be a character of the target page. The ASCII value 0x3F would mean
    // something else in EBCDIC.
    EXPECT_EQ(encode(37, u"\u4E2D"), "\x6F") << "EBCDIC's own question mark";
    EXPECT_EQ(encode(936, u"\xD800" "x"), "?x") << "a lone surrogate";
    // Measuring and converting agree, with the descriptors reused.
    std::string text = "\x82\xA0\x82\xA2\x82\xA4";
    // Six bytes are three characters of two bytes each. Repeating the call shows that no state is
    // left behind that would change the next count.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(MultiByteToWideChar(932, 0, text.data(), int(text.size()), nullptr, 0), 3);
}

TEST(CodePages, OnlyFaithfulPagesAreValid)
{
    for (UINT page : { 65001u, 1252u, 932u, 936u, 949u, 950u, 1361u, 65000u, 37u, 10000u, 20127u })
        EXPECT_TRUE(IsValidCodePage(page)) << page;
    for (UINT page : { 708u, 10001u, 10002u, 10003u, 10005u, 10008u, 10021u, 1200u, 0u, 12345u })
        EXPECT_FALSE(IsValidCodePage(page)) << page;
    EXPECT_EQ(MultiByteToWideChar(10001, 0, "a", 1, nullptr, 0), 0);
}

TEST(LeadBytes, ByPage)
{
    struct Case { UINT page; uint8_t byte; bool lead; };
    // The rows for 932 sit at the edges of its two lead ranges: 0x9F is a lead and 0xA0 is not,
    // 0xFC is and 0xFD is not. 0xB1 lies between the ranges and is a half-width katakana on its
    // own. Page 1252 has no lead bytes, whether it is named or reached as CP_ACP.
    static constexpr Case cases[] = {
        { 932, 0x81, true }, { 932, 0x9F, true }, { 932, 0xA0, false }, { 932, 0xB1, false },
        { 932, 0xE0, true }, { 932, 0xFC, true }, { 932, 0xFD, false }, { 932, 0x41, false },
        { 936, 0x81, true }, { 949, 0xFE, true }, { 950, 0x80, false }, { 1361, 0xD4, false },
        { 1361, 0xD8, true }, { 1252, 0x81, false }, { CP_ACP, 0x82, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(IsDBCSLeadByteEx(c.page, c.byte) != FALSE, c.lead) << c.page << " " << int(c.byte);
}

TEST(AnsiCase, FollowsCodePage1252)
{
    // The length 10 used below takes in nine characters and the terminating zero, which must pass
    // through unchanged. The micro sign 0xB5 stays as it is, because its capital is not in page
    // 1252.
    char text[] = "az\xE9\xFF\xDF\xB5\x9A 1";
    EXPECT_EQ(CharUpperBuffA(text, 10), 10u);
    EXPECT_EQ(std::string(text), "AZ\xC9\x9F\xDF\xB5\x8A 1") << "y diaeresis becomes 0x9F, sharp s stays";
    // The way back restores the text exactly, since each letter that changed has both of its forms
    // in the page.
    EXPECT_EQ(CharLowerBuffA(text, 10), 10u);
    EXPECT_EQ(std::string(text), "az\xE9\xFF\xDF\xB5\x9A 1");
}

TEST(StringTypes, FirstClass)
{
    WORD types[6] = {};
    // The six bytes are A, space, a, tab, 0xC9 and 5, and each fills the entry of the same index.
    // The literal is split because the 5 would otherwise belong to the hex escape.
    ASSERT_TRUE(GetStringTypeExA(LOCALE_USER_DEFAULT, CT_CTYPE1, "A a\t\xC9" "5", 6, types));
    EXPECT_TRUE(types[0] & C1_UPPER);
    EXPECT_TRUE(types[0] & C1_ALPHA);
    EXPECT_FALSE(types[0] & C1_SPACE);
    EXPECT_TRUE(types[1] & C1_SPACE);
    EXPECT_TRUE(types[1] & C1_BLANK);
    EXPECT_TRUE(types[2] & C1_LOWER);
    EXPECT_TRUE(types[3] & C1_SPACE);
    EXPECT_TRUE(types[3] & C1_BLANK);
    EXPECT_TRUE(types[4] & C1_UPPER) << "E acute of 1252";
    EXPECT_TRUE(types[5] & C1_DIGIT);
    // Only the first class is offered; type 2 is refused and not answered with wrong bits.
    EXPECT_FALSE(GetStringTypeExA(LOCALE_USER_DEFAULT, 2, "a", 1, types));
}

TEST(Collation, RootOrder)
{
    struct Case { std::u16string a, b; DWORD flags; int result; char const* why; };
    // The rows show an order of levels: letters decide first, then accents, then case. Thus an
    // accented e sorts before f but after a plain E when case is ignored. Digits have no numeric
    // value here, so "9" follows "10" because 9 follows 1.
    Case const cases[] = {
        { u"a", u"A", 0, CSTR_LESS_THAN, "lowercase before uppercase" },
        { u"a", u"A", NORM_IGNORECASE, CSTR_EQUAL, "case ignored" },
        { u"A", u"b", 0, CSTR_LESS_THAN, "letters before case, unlike byte order" },
        { u"e", u"\u00E9", 0, CSTR_LESS_THAN, "the plain letter before the accented" },
        { u"\u00E9", u"f", 0, CSTR_LESS_THAN, "accents count after letters" },
        { u"\u00E9", u"E", NORM_IGNORECASE, CSTR_GREATER_THAN, "accents count when case does not" },
        { u"9", u"10", 0, CSTR_GREATER_THAN, "digits compare as text" },
        { u"1", u"a", 0, CSTR_LESS_THAN, "digits before letters" },
        { u"-", u"0", 0, CSTR_LESS_THAN, "punctuation before digits" },
        { u"abc", u"abc", 0, CSTR_EQUAL, "equal" },
        { u"ab", u"abc", 0, CSTR_LESS_THAN, "a prefix first" },
        { u"", u"a", 0, CSTR_LESS_THAN, "empty first" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a.data(), int(c.a.size()), c.b.data(),
                                 int(c.b.size())),
                  c.result);
    }
    // Taken as a raw byte, 0xE9 would come after "f" (0x66). It comes before only when it is read
    // as e acute of page 1252.
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "\xE9", -1, "f", -1), CSTR_LESS_THAN)
        << "A form through the ANSI code page";
    // A failed comparison returns 0, which none of the three ordinary results uses.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x10, u"a", 1, u"b", 1), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
}

namespace {

// A text's units at an odd address, where the collator cannot read them in
// place and they are copied first.
class OddCopy {
public:
    // Of the four extra bytes, one shifts the units by one address, two form the terminating zero
    // unit and one is spare. The padding is zero from the start, so the copy only has to fill in
    // the text.
    explicit OddCopy(std::u16string const& text) : m_bytes(text.size() * 2 + 4, '\0')
    {
        // Copied bytewise, as storing a char16_t at an odd address is not allowed.
        std::memcpy(m_bytes.data() + 1, text.data(), text.size() * 2);
    }
    // Points into this object, so the object has to outlive every use of the pointer.
    LPCWSTR units() const { return reinterpret_cast<LPCWSTR>(m_bytes.data() + 1); }

private:
    std::string m_bytes;   // one byte, the units and a terminating zero
};

// Gives length - 1 letters running from a to z over and over, then the last unit. Two texts of the
// same length thus differ in their final unit only, and a comparison that stops early would call
// them equal.
std::u16string long_text(size_t length, char16_t last)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < length; ++i)
        text += char16_t(u'a' + i % 26);
    return text + last;
}

} // namespace

// Texts at even addresses are read in place, others copied (to the stack,
// or the heap beyond it): both give the same answer, and so does a length
// of -1 against the explicit one, for every flag and every kind of text.
TEST(Collation, TextsInPlaceAndCopiedCompareAlike)
{
    // The two texts with an embedded zero are built with a length of 4, since a plain literal
    // would end at the zero. They differ only behind it.
    std::u16string const texts[] = {
        u"",
        u"a",
        u"A",
        u"abc",
        u"ABC",
        u"\u00E9",
        std::u16string(u"ab\0c", 4),   // embedded zero
        std::u16string(u"ab\0d", 4),
        u"ab",
        u"\xD800",                     // lone high surrogate
        u"a\xDC00" u"b",               // lone low surrogate
        u"\xD83D\xDE00",               // a pair
        u"\xDE00\xD83D",               // the pair reversed
        long_text(63, u'x'),
        long_text(64, u'x'),
        long_text(64, u'X'),
        long_text(65, u'x'),
        long_text(300, u'x'),
        long_text(300, u'y'),
    };
    // Ignore case; then ignore non-space, ignore symbols, string sort,
    // ignore kana type and ignore width, which are refused, alone and with
    // ignore case.
    DWORD const flagSets[] = { 0, NORM_IGNORECASE, 0x2, 0x4, 0x1000, 0x10000, 0x20000, 0x3, 0x1001 };
    // Each text is compared with each text, itself included and in both orders: 19 * 19 = 361
    // pairs for each of the 9 flag sets.
    for (DWORD flags : flagSets) {
        for (auto const& a : texts) {
            OddCopy oddA(a);
            for (auto const& b : texts) {
                OddCopy oddB(b);
                SCOPED_TRACE(testing::Message() << "flags " << flags << ", lengths " << a.size() << " and "
                                                << b.size() << ", first units " << (a.empty() ? 0 : a[0])
                                                << " and " << (b.empty() ? 0 : b[0]));
                int aLength = int(a.size()), bLength = int(b.size());
                // A successful call need not touch the last error, so both calls start from 0.
                // Otherwise the second could seem to agree only because the first one's error was
                // still there.
                SetLastError(0);
                int inPlace = CompareStringW(LOCALE_USER_DEFAULT, flags, a.data(), aLength, b.data(), bLength);
                DWORD inPlaceError = GetLastError();
                SetLastError(0);
                EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, flags, oddA.units(), aLength, oddB.units(), bLength),
                          inPlace);
                EXPECT_EQ(GetLastError(), inPlaceError);
                // One text in place and one copied must work together too.
                EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, flags, a.data(), aLength, oddB.units(), bLength),
                          inPlace);
                // Clearing the known flag leaves 0 for the sets 0 and 1, which must be answered.
                // 0x3 leaves 0x2, so the whole call is refused although one of its flags is known.
                EXPECT_EQ(inPlace == 0, (flags & ~DWORD(NORM_IGNORECASE)) != 0) << "only ignore case is known";
                // A length of -1 stops at the first zero, so a text with an embedded zero would be
                // shorter here than with its explicit length, and the results could differ
                // rightly.
                if (a.find(u'\0') == a.npos && b.find(u'\0') == b.npos) {
                    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, flags, a.c_str(), -1, b.c_str(), -1), inPlace);
                    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, flags, oddA.units(), -1, b.c_str(), -1), inPlace);
                }
            }
        }
    }

    struct Case {
        std::u16string a;
        int aLength;
        std::u16string b;
        int bLength;
        DWORD flags;
        int result;
        char const* why;
    };
    // The first two rows use the same text: with -1 it is "ab", and with 4 the zero and the c are
    // compared as well. In the last row 299 leaves out the final x and y, the only place where the
    // texts differ.
    Case const cases[] = {
        { std::u16string(u"ab\0c", 4), -1, u"ab", -1, 0, CSTR_EQUAL, "-1 stops at the zero" },
        { std::u16string(u"ab\0c", 4), 4, u"ab", 2, 0, CSTR_GREATER_THAN, "an explicit length reads past it" },
        { u"abc", 0, u"", 0, 0, CSTR_EQUAL, "length zero compares nothing" },
        { u"abc", 0, u"a", 1, 0, CSTR_LESS_THAN, "length zero is the empty text" },
        { long_text(300, u'x'), 300, long_text(300, u'y'), 300, 0, CSTR_LESS_THAN, "the last unit of a long text" },
        { long_text(300, u'x'), 300, long_text(300, u'X'), 300, NORM_IGNORECASE, CSTR_EQUAL, "case of a long text" },
        { long_text(300, u'x'), 299, long_text(300, u'y'), 299, 0, CSTR_EQUAL, "a length short of the end" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The zero unit at the end of each copy is what the rows with a length of -1 rely on.
        OddCopy oddA(c.a), oddB(c.b);
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a.c_str(), c.aLength, c.b.c_str(), c.bLength),
                  c.result);
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, oddA.units(), c.aLength, oddB.units(), c.bLength),
                  c.result);
    }

    // Missing texts and lengths below -1 are refused before the flags are
    // looked at, on either path.
    OddCopy oddText(u"a");
    for (LPCWSTR text : { LPCWSTR(u"a"), oddText.units() }) {
        SetLastError(0);
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x2, text, -2, u"a", 1), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        // A missing text is refused even with a length of 0, although a real pointer with that
        // length counts as the empty text in the table above.
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"a", 1, nullptr, 0), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, text, 1, text, -1), CSTR_EQUAL);
    }
}

namespace {

// The count returned includes the terminator, hence n - 1. A failure gives a text of its own, so
// it cannot be mistaken for an item that is empty.
std::u16string locale_item_w(LCTYPE item)
{
    char16_t text[100];
    int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, text, 100);
    return n > 0 ? std::u16string(text, size_t(n - 1)) : u"<failed>";
}

// The same for the A form, whose bytes are in the ANSI code page.
std::string locale_item_a(LCTYPE item)
{
    char text[100];
    int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, text, 100);
    return n > 0 ? std::string(text, size_t(n - 1)) : "<failed>";
}

} // namespace

TEST(LocaleInfo, USEnglishForTheCLocale)
{
    PlatformSetUserLocaleForTesting("C");
    EXPECT_EQ(locale_item_a(LOCALE_SDECIMAL), ".");
    EXPECT_EQ(locale_item_a(LOCALE_STHOUSAND), ",");
    EXPECT_EQ(locale_item_a(LOCALE_SDATE), "/");
    EXPECT_EQ(locale_item_a(LOCALE_STIME), ":");
    EXPECT_EQ(locale_item_a(LOCALE_SSHORTDATE), "M/d/yyyy");
    EXPECT_EQ(locale_item_a(LOCALE_SLONGDATE), "dddd, MMMM d, yyyy");
    EXPECT_EQ(locale_item_a(LOCALE_STIMEFORMAT), "h:mm:ss tt");
    EXPECT_EQ(locale_item_a(LOCALE_S1159), "AM");
    EXPECT_EQ(locale_item_a(LOCALE_SDAYNAME1), "Monday");
    // The day names begin with Monday, so an offset of 6 is Sunday. The months begin with January,
    // and 11 is December.
    EXPECT_EQ(locale_item_a(LOCALE_SDAYNAME1 + 6), "Sunday");
    // The added flag is not part of the item number and must be taken off before the item is
    // looked up.
    EXPECT_EQ(locale_item_a((LOCALE_SMONTHNAME1 + 11) | LOCALE_USE_CP_ACP), "December");
    EXPECT_EQ(locale_item_w(LOCALE_SISO639LANGNAME), u"en");
    EXPECT_EQ(locale_item_w(LOCALE_SISO3166CTRYNAME), u"US");
    // The point and its terminator make 2.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, 0), 2) << "measures";
    char small[1];
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLONGDATE, small, 1), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // An unknown item gives 0, and the one-byte buffer plays no part in what is checked.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, 0x7777, small, 1), 0);
    // An unknown locale does not fail; it falls back to the US English values checked above.
    PlatformSetUserLocaleForTesting("xx_YY.UTF-8");
    EXPECT_EQ(locale_item_a(LOCALE_SDECIMAL), ".") << "a locale that is not installed";
    // Takes back the test's choice of locale, which would otherwise still hold for later tests in
    // this process.
    PlatformSetUserLocaleForTesting(nullptr);
}

TEST(LocaleInfo, GermanFromGlibc)
{
    PlatformSetUserLocaleForTesting("de_DE.UTF-8");
    // If the locale is not installed, the fallback would answer "en". Stopping here gives one
    // clear message and not a failure for each item below.
    ASSERT_EQ(locale_item_a(LOCALE_SISO639LANGNAME), "de")
        << "the locale de_DE.UTF-8 is generated by tools/install_packages.sh";
    // The decimal and thousands separators are the reverse of the US ones, so leftover values of
    // the C locale cannot pass.
    EXPECT_EQ(locale_item_a(LOCALE_SDECIMAL), ",");
    EXPECT_EQ(locale_item_a(LOCALE_STHOUSAND), ".");
    EXPECT_EQ(locale_item_a(LOCALE_SDATE), ".");
    EXPECT_EQ(locale_item_a(LOCALE_SSHORTDATE), "dd.MM.yyyy");
    EXPECT_EQ(locale_item_a(LOCALE_SLONGDATE), "dddd, d. MMMM yyyy");
    EXPECT_EQ(locale_item_a(LOCALE_STIMEFORMAT), "HH:mm:ss");
    EXPECT_EQ(locale_item_w(LOCALE_SMONTHNAME1 + 2), u"M\u00E4rz");
    // The a umlaut is U+00E4 in the W form and the single byte 0xE4 here. The UTF-8 in the
    // locale's name does not decide the encoding of the A form.
    EXPECT_EQ(locale_item_a(LOCALE_SMONTHNAME1 + 2), "M\xE4rz") << "the A form in 1252";
    EXPECT_EQ(locale_item_a(LOCALE_SDAYNAME1), "Montag");
    EXPECT_EQ(locale_item_a(LOCALE_SISO3166CTRYNAME), "DE");
    PlatformSetUserLocaleForTesting(nullptr);
}
