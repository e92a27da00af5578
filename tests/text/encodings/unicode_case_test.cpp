// tests/text/encodings/unicode_case_test.cpp
#include "runtime/memory/memory.h"
#include "text/encodings/unicode_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the case pair table, the case mapping of UTF-8 and UTF-16 text, the UTF-8 primitives and
// the comparisons against worked values. mapped and mapped16 run a converter, copy its block into
// a standard string and release the block with RuntimeFreeBlock, so that the tests compare plain
// strings. Lengths go to the functions in bytes for both encodings. The views made by bytes point
// into a std::string, which has to outlive them.
uint8_t const* bytes(std::string const& s) { return reinterpret_cast<uint8_t const*>(s.data()); }

using Utf8Case = void (*)(uint8_t const*, uint32_t, uint8_t**, uint32_t*);

// The output length comes back separately because mapping can change the byte count: the Kelvin
// sign goes in as three bytes and comes out as the single byte k. The read of buffer[length] asks
// for a zero after the counted bytes, even for empty text, so a converter has to hand out a block
// in that case too.
std::string mapped(Utf8Case map, std::string const& text)
{
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    map(bytes(text), uint32_t(text.size()), &buffer, &length);
    std::string result(reinterpret_cast<char*>(buffer), length);
    EXPECT_EQ(buffer[length], 0) << "terminated";
    RuntimeFreeBlock(buffer);
    return result;
}

// The byte count passed in is twice the number of units. The result is read back with the input's
// unit count, so this helper fits only mappings that keep the number of units.
std::u16string mapped16(char16_t* (*map)(void const*, uint32_t), std::u16string const& units)
{
    char16_t* buffer = map(units.data(), uint32_t(units.size() * 2));
    std::u16string result(buffer, units.size());
    RuntimeFreeBlock(buffer);
    return result;
}

} // namespace

TEST(CasePairs, TableHoldsTheFoldingData)
{
    for (int i = 1; i < kCasePairCount; ++i)
        ASSERT_LT(kCasePairs[i - 1].character, kCasePairs[i].character) << "sorted, no repeats";
    EXPECT_EQ(kCasePairs[0].character, 0x0041);
    EXPECT_EQ(kCasePairs[0].folded, 0x0061);
    // With no surrogate on either side of a pair, half of a UTF-16 surrogate pair can neither
    // match the table nor come out of it.
    for (auto const& pair : kCasePairs) {
        EXPECT_FALSE(pair.character >= 0xD800 && pair.character <= 0xDFFF);
        EXPECT_FALSE(pair.folded >= 0xD800 && pair.folded <= 0xDFFF);
    }
}

TEST(CaseMapping, OneCharacter)
{
    // Both directions are listed because they are not inverses: U+03C2 goes down to U+03C3, but
    // U+03C3 goes up to U+03A3.
    struct Case { uint32_t c, upper, lower; char const* why; };
    static constexpr Case cases[] = {
        { 0x006B, 0x004B, 0x006B, "k" },
        { 0x212A, 0x212A, 0x006B, "Kelvin sign folds to k" },
        { 0x004B, 0x004B, 0x006B, "K" },
        { 0x0073, 0x0053, 0x0073, "s" },
        { 0x03C3, 0x03A3, 0x03C3, "sigma" },
        { 0x03C2, 0x03C2, 0x03C3, "final sigma folds to sigma" },
        { 0x03BC, 0x00B5, 0x03BC, "mu goes up to the micro sign: the first pair wins" },
        { 0x00B5, 0x00B5, 0x03BC, "micro sign" },
        { 0x03B9, 0x0345, 0x03B9, "iota goes up to the ypogegrammeni: the first pair wins" },
        { 0x2126, 0x2126, 0x03C9, "ohm sign" },
        { 0x1F88, 0x1F88, 0x1F80, "a simple folding" },
        { 0x00DF, 0x00DF, 0x00DF, "sharp s is in no pair" },
        { 0x0130, 0x0130, 0x0130, "capital I with dot is in no pair" },
        { 0x10400, 0x10400, 0x10400, "beyond the BMP" },
        { 0x0031, 0x0031, 0x0031, "a digit" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(UnicodeToUpper(c.c), c.upper);
        EXPECT_EQ(UnicodeToLower(c.c), c.lower);
    }
}

TEST(CaseMapping, Utf8Text)
{
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // and the letter e is one.
    EXPECT_EQ(mapped(UTF8ToUpperCase, "stra\xC3\x9F" "e"), "STRA\xC3\x9F" "E");
    EXPECT_EQ(mapped(UTF8ToLowerCase, "\xC4\xB0X"), "\xC4\xB0x");
    EXPECT_EQ(mapped(UTF8ToTitleCase, "hello wORLD"), "Hello World");
    EXPECT_EQ(mapped(UTF8ToTitleCase, "\xE3\x80\x80" "ab"), "\xE3\x80\x80" "Ab") << "after U+3000";
    // The x behind the four-byte character still becomes X, which shows that the mapping resumed
    // at the right byte.
    EXPECT_EQ(mapped(UTF8ToUpperCase, "\xF0\x90\x90\xA8x"), "\xF0\x90\x90\xA8X") << "four bytes kept";
    EXPECT_EQ(mapped(UTF8ToLowerCase, "\xE2\x84\xAA"), "k") << "the Kelvin sign shrinks";
    EXPECT_EQ(mapped(UTF8ToUpperCase, ""), "");
    // 99 is a marker: with a null output pointer the length must still be written, and a call that
    // left it alone would fail below.
    uint32_t length = 99;
    UTF8ToUpperCase(bytes("abc"), 3, nullptr, &length);
    EXPECT_EQ(length, 3u) << "measured only";
}

TEST(CaseMapping, Utf16Text)
{
    EXPECT_EQ(mapped16(UTF16ToUpperCase, u"abc\u00E9"), u"ABC\u00C9");
    EXPECT_EQ(mapped16(UTF16ToLowerCase, u"AB\u212A"), u"abk");
    EXPECT_EQ(mapped16(UTF16ToTitleCase, u"hello wORLD"), u"Hello World");
    EXPECT_EQ(mapped16(UTF16ToUpperCase, u"\U00010428"), u"\U00010428") << "surrogates unchanged";
    // Units at an odd address, as in a string record.
    char raw[7] = { 0, 'a', 0, 'b', 0, 0, 0 };
    // raw + 1 holds the bytes 61 00 62 00, which is "ab" in little-endian UTF-16, and the 4 counts
    // bytes, not units.
    char16_t* buffer = UTF16ToUpperCase(raw + 1, 4);
    EXPECT_EQ(std::u16string(buffer, 2), u"AB");
    RuntimeFreeBlock(buffer);
}

TEST(Utf8Primitives, EncodeAndDecode)
{
    // Room for the longest form, four bytes, and the zero written after it.
    uint8_t out[5];
    EXPECT_EQ(UTF8EncodeChar(0x20AC, out), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), std::string("\xE2\x82\xAC\0", 4));
    // 0x200000 needs 22 bits, one more than a four-byte sequence can carry, so the encoder returns
    // 0 and leaves empty text in out.
    EXPECT_EQ(UTF8EncodeChar(0x200000, out), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(UTF8EncodeChar(0x41, out), 1u);
    EXPECT_EQ(UTF8EncodeChar(0x10FFFF, out), 4u);
    std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    uint8_t const* p = bytes(text);
    uint8_t const* end = p + text.size();
    // UTF8DecodeChar takes the pointer by value, so p is still at the start for the loop below,
    // where UTF8NextChar moves it on.
    EXPECT_EQ(UTF8DecodeChar(p + 1, end), 0xE9u);
    for (uint32_t expected : { 0x61u, 0xE9u, 0x20ACu, 0x1F600u })
        EXPECT_EQ(UTF8NextChar(&p, end), expected);
    EXPECT_EQ(p, end);
}

TEST(Utf8Primitives, NeverReadPastTheEnd)
{
    // The text's last byte opens a three-byte sequence; the bytes after the
    // end must not be read (they would give U+20AC).
    std::string buffer = "a\xE2\x82\xAC";
    uint8_t const* p = bytes(buffer);
    uint8_t const* end = p + 2;
    EXPECT_EQ(UTF8NextChar(&p, end), 0x61u);
    // The cut sequence gives one U+FFFD and p lands exactly on end, so a loop that runs until end
    // also finishes on truncated text.
    EXPECT_EQ(UTF8NextChar(&p, end), 0xFFFDu);
    EXPECT_EQ(p, end);
    // The left text is shorter in bytes yet compares greater: the characters decide first, and the
    // lengths count only when those are equal.
    EXPECT_EQ(UTF8Compare(bytes(buffer), 2, bytes(buffer), 4, false), 1) << "U+FFFD after U+20AC";
    // The lone lead byte is replaced by an encoded U+FFFD, so two bytes of input grow to four.
    EXPECT_EQ(mapped(UTF8ToUpperCase, std::string("a\xE2", 2)), "A\xEF\xBF\xBD");
}

TEST(Utf8Primitives, AdvanceAndRetreat)
{
    std::string text = "a\xC3\xA9\xE2\x82\xAC";
    uint8_t const* start = bytes(text);
    uint8_t const* end = start + text.size();
    uint8_t const* p = start;
    // Counts are in characters: a and U+00E9 take one and two bytes, hence offset 3. A count that
    // goes past either end stops there.
    UTF8Advance(&p, end, 2);
    EXPECT_EQ(p - start, 3);
    UTF8Advance(&p, end, 5);
    EXPECT_EQ(p, end);
    UTF8Retreat(&p, start, 1);
    EXPECT_EQ(p - start, 3);
    UTF8Retreat(&p, start, 9);
    EXPECT_EQ(p, start);
}

TEST(CaseComparison, Table)
{
    struct Case { std::string a, b; bool ignoreCase; int result; char const* why; };
    Case const cases[] = {
        { "abc", "ABD", true, -1, "ignoring case, c before D" },
        { "abc", "ABC", true, 0, "equal ignoring case" },
        { "abc", "ABC", false, 1, "by code point" },
        { "ab", "abc", false, -1, "the shorter text first" },
        { "\xC3\xA9", "e", false, 1, "U+00E9 after U+0065" },
        { "k", "\xE2\x84\xAA", true, -1, "equal characters, but the byte lengths decide" },
        { "", "", false, 0, "empty" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The results are compared exactly, so the function has to return -1, 0 or 1 and not just
        // a number of the right sign.
        EXPECT_EQ(UTF8Compare(bytes(c.a), uint32_t(c.a.size()), bytes(c.b), uint32_t(c.b.size()),
                              c.ignoreCase),
                  c.result);
    }
    std::u16string a = u"abc", b = u"ABD";
    // The 6 is a byte count for three units. Without folding, the first unit already decides: a is
    // 0x61 and A is 0x41.
    EXPECT_EQ(UTF16Compare(a.data(), 6, b.data(), 6, true), -1);
    EXPECT_EQ(UTF16Compare(a.data(), 6, b.data(), 6, false), 1);
    EXPECT_EQ(UTF16Compare(a.data(), 4, a.data(), 6, false), -1);
}

TEST(CaseComparison, Caseless)
{
    EXPECT_TRUE(UTF8IsCaseless(bytes("123 !?"), 6));
    EXPECT_TRUE(UTF8IsCaseless(bytes("\xE6\x97\xA5"), 3)) << "a kanji";
    EXPECT_FALSE(UTF8IsCaseless(bytes("12a"), 3));
    EXPECT_FALSE(UTF8IsCaseless(bytes("\xCE\xBC"), 2)) << "mu, a folded member";
}
