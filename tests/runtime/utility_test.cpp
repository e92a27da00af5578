// tests/runtime/utility_test.cpp
#include "runtime/utility.h"

#include "runtime/memory/memory.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cwctype>
#include <iconv.h>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

namespace {

// The items the sort callbacks see, and the range they may touch.
struct SortItems {
    // The sort sees only indexes; this vector is where the callbacks turn them into values.
    std::vector<int> values;
    // The allowed range is half open: first belongs to it and end does not, so 3 and 250 allow
    // indexes 3 to 249.
    int32_t first = 0;
    int32_t end = 0;
    // Counts comparisons and swaps together, which lets a test show that neither callback ran.
    int calls = 0;
    // Once set it stays set, so a single stray index is still visible after the whole sort.
    bool outOfRange = false;

    void check(int32_t i, int32_t j)
    {
        ++calls;
        if (i < first || i >= end || j < first || j >= end)
            outOfRange = true;
    }
};

// Negative, zero or positive as item i sorts before, equal to or after item j. The context must
// point to a SortItems, since the cast cannot check it.
int compare_items(int32_t i, int32_t j, void* context)
{
    auto* items = static_cast<SortItems*>(context);
    items->check(i, j);
    int const a = items->values[size_t(i)];
    int const b = items->values[size_t(j)];
    // Subtracting the two comparisons gives -1, 0 or 1 and cannot overflow, as a - b could for
    // values far apart.
    return (a > b) - (a < b);
}

// The sort moves items only through this callback, so the values change in the caller's SortItems
// and nowhere else.
void swap_items(int32_t i, int32_t j, void* context)
{
    auto* items = static_cast<SortItems*>(context);
    items->check(i, j);
    std::swap(items->values[size_t(i)], items->values[size_t(j)]);
}

// Reduces a result to -1, 0 or 1 for functions whose magnitude is not part of the check: 5 becomes
// 1 and -3 becomes -1.
int sign(int value) { return (value > 0) - (value < 0); }

} // namespace

TEST(SortWithCallbacks, SortsLikeTheStandardSort)
{
    // The fixed seed makes each run sort the same values, so a failure can be repeated.
    std::mt19937 random(20240611);
    auto random_values = [&](size_t count, int limit) {
        std::vector<int> v(count);
        // The remainder keeps values from 0 to limit - 1. A limit of 10 over 1000 items therefore
        // guarantees many equal ones.
        for (int& x : v)
            x = int(random() % uint32_t(limit));
        return v;
    };
    std::vector<int> ascending(256);
    for (size_t k = 0; k < ascending.size(); ++k)
        ascending[k] = int(k);
    std::vector<int> descending(ascending.rbegin(), ascending.rend());

    struct Case { std::vector<int> values; int32_t first, end; char const* why; };
    Case const cases[] = {
        { random_values(256, 1000), 0, 256, "random, the whole range" },
        { random_values(1000, 10), 0, 1000, "random with many equal items" },
        { ascending, 0, 256, "already sorted" },
        { descending, 0, 256, "reversed" },
        { std::vector<int>(256, 7), 0, 256, "all equal" },
        { { 2, 1 }, 0, 2, "two items" },
        { random_values(300, 1000), 3, 250, "a range inside: the rest is untouched" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Fills values, first and end in order of declaration; the call counter and the flag keep
        // their defaults of 0 and false.
        SortItems items { c.values, c.first, c.end };
        std::vector<int> expected = c.values;
        // Only the part from first to end is sorted in the expected result. For the range 3 to 250
        // of 300 items, items 0 to 2 and 250 to 299 must keep their places.
        std::sort(expected.begin() + c.first, expected.begin() + c.end);
        // Read right before the sort so that the comparison afterwards covers its allocations
        // alone.
        int32_t const inUse = SmallBlockBytesInUse();
        SortWithCallbacks(c.first, c.end, compare_items, swap_items, &items);
        EXPECT_EQ(items.values, expected);
        EXPECT_FALSE(items.outOfRange) << "a callback saw an index outside the range";
        EXPECT_EQ(SmallBlockBytesInUse(), inUse) << "every pending-range node is freed";
    }
}

TEST(SortWithCallbacks, CallsNothingForANullContextOrAnEmptyRange)
{
    struct Case { int32_t first, end; bool nullContext; char const* why; };
    static constexpr Case cases[] = {
        { 0, 256, true, "null context" },
        { 5, 5, false, "empty range" },
        { 1, 0, false, "end before first" },
        { 4, 5, false, "one item" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The allowed range is wide on purpose of the count: here only whether a callback ran
        // matters, not which indexes it saw.
        SortItems items { std::vector<int>(256, 0), 0, 256 };
        // With a null context the callbacks would dereference null, so the sort has to return
        // before it calls either of them.
        SortWithCallbacks(c.first, c.end, compare_items, swap_items,
                          c.nullContext ? nullptr : &items);
        EXPECT_EQ(items.calls, 0);
    }
}

TEST(CompareBytes, OrdersByteRanges)
{
    struct Case {
        // Lengths are given separately because some texts contain zero bytes: strlen would see
        // only one byte of "a\0b".
        char const* a; uint32_t lengthA; char const* b; uint32_t lengthB;
        int exact; int noCase; char const* why;
    };
    // `exact` and `noCase` are the expected signs; a result of the
    // unequal-length paths, and every case-insensitive one, is exactly -1, 0 or 1.
    static constexpr Case cases[] = {
        { "abc", 3, "abd", 3, -1, -1, "last byte decides" },
        { "ab", 2, "abc", 3, -1, -1, "a prefix is the smaller" },
        { "abd", 3, "abcd", 4, 1, 1, "a difference before the end of the shorter" },
        { "ABC", 3, "abc", 3, -1, 0, "case only" },
        { "ABC", 3, "abcd", 4, -1, -1, "case and length" },
        { "a\0b", 3, "a\0c", 3, -1, -1, "differ after a shared zero byte: not equal" },
        { "a\0b", 3, "a\0B", 3, 1, 0, "bytes after a zero byte still count" },
        { "\x80", 1, "A", 1, 1, -1, "equal lengths: 0x80 above ASCII, but signed without case" },
        { "\x80", 1, "AB", 2, -1, -1, "unequal lengths: signed, so 0x80 first" },
        { "\x8A", 1, "\x80x", 2, 1, -1, "accented letter folds to its capital only without case" },
        { "\x8A", 1, "\x80", 1, 1, 1, "no accent folding on the equal-length path" },
        { "\xF5x", 2, "I", 1, -1, 1, "0xF5 folds to a plain I" },
        { "[", 1, "a", 1, -1, -1, "equal lengths fold to lower case: '[' below 'a'" },
        { "[", 1, "ax", 2, -1, 1, "unequal lengths fold to upper case: '[' above 'A'" },
        { nullptr, 0, "", 0, 0, 0, "a nil text equals an empty one" },
        { nullptr, 0, nullptr, 0, 0, 0, "two nils" },
        { nullptr, 2, "ab", 2, -1, -1, "null first" },
        { "ab", 2, nullptr, 2, 1, 1, "null first, other side" },
        { nullptr, 0, "a", 1, -1, -1, "empty before anything" },
        { "same", 4, "same", 4, 0, 0, "equal" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto const* a = reinterpret_cast<uint8_t const*>(c.a);
        auto const* b = reinterpret_cast<uint8_t const*>(c.b);
        int const exact = CompareBytes(a, c.lengthA, b, c.lengthB);
        // For equal lengths only the sign is compared, so any negative or positive number will do.
        EXPECT_EQ(sign(exact), c.exact);
        if (c.lengthA != c.lengthB) {
            EXPECT_EQ(exact, c.exact);
        }
        // Equal and unequal lengths fold in opposite directions. '[' is 0x5B: against "a" it stays
        // below 0x61 and gives -1, while against "ax" the 'a' becomes 'A', 0x41, and the result is
        // 1.
        EXPECT_EQ(CompareBytesNoCase(a, c.lengthA, b, c.lengthB), c.noCase);
    }
}

// The reference for the whole table, from the system's converters: each byte
// decoded as Mac Roman, the character upper-cased, and encoded again; a
// character whose capital Mac Roman does not have keeps its byte.
TEST(CaseFoldTable, UpperCasesEachMacRomanLetterWithACapital)
{
    // iconv_open takes the target first and the source second. The LE form writes no byte order
    // mark, so on a little-endian machine the four bytes can be read directly as a uint32_t.
    iconv_t decode = iconv_open("UTF-32LE", "MACINTOSH");
    iconv_t encode = iconv_open("MACINTOSH", "UTF-32LE");
    // An explicit locale lets towupper_l handle letters beyond ASCII without depending on, or
    // changing, the locale of the process.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    ASSERT_NE(decode, iconv_t(-1));
    ASSERT_NE(encode, iconv_t(-1));
    ASSERT_NE(utf8, locale_t(0));
    int folded = 0;
    for (int byte = 0; byte < 256; ++byte) {
        char in = char(byte);
        uint32_t character = 0;
        // iconv moves the cursors and lowers the remaining sizes as it works, so all four are set
        // again for each conversion.
        char* inCursor = &in;
        size_t inLeft = 1;
        auto* outCursor = reinterpret_cast<char*>(&character);
        size_t outLeft = sizeof character;
        ASSERT_NE(iconv(decode, &inCursor, &inLeft, &outCursor, &outLeft), size_t(-1)) << byte;
        uint32_t capital = uint32_t(towupper_l(wint_t(character), utf8));
        // The byte itself is the default; it is replaced only when a capital exists and can be
        // encoded. Thus 0x8A, a with diaeresis, becomes 0x80, while the micro sign keeps its byte
        // because its capital is a Greek letter outside Mac Roman.
        uint8_t expected = uint8_t(byte);
        char encoded = 0;
        inCursor = reinterpret_cast<char*>(&capital);
        inLeft = sizeof capital;
        outCursor = &encoded;
        outLeft = 1;
        // A return of 0 means an exact conversion. An error returns size_t(-1) and a substituted
        // character counts as more than 0, so both leave the byte unchanged.
        if (capital != character && iconv(encode, &inCursor, &inLeft, &outCursor, &outLeft) == 0)
            expected = uint8_t(encoded);
        iconv(encode, nullptr, nullptr, nullptr, nullptr);   // clear a failed conversion's state
        // Printed as integers, since the table holds bytes that a failure message could show as
        // characters.
        EXPECT_EQ(int(kCaseFoldTable[byte]), int(expected)) << "byte 0x" << std::hex << byte;
        // The comparison adds 1 for each byte that has a different capital, which gives the total
        // checked after the loop.
        folded += expected != byte;
    }
    EXPECT_EQ(folded, 26 + 30) << "the ASCII letters and the accented ones of the upper half";
    freelocale(utf8);
    iconv_close(encode);
    iconv_close(decode);
}

TEST(CStringCompare, IgnoresCaseAndSortsNullFirst)
{
    struct Case { char const* a; char const* b; int expected; char const* why; };
    static constexpr Case cases[] = {
        { "Hello", "hELLO", 0, "case only" },
        { "abc", "abd", -1, "last letter" },
        { "abc", "ab", 1, "longer after a common prefix" },
        { "[", "a", -1, "letters fold to lower case" },
        { nullptr, "", -1, "null before any string" },
        { "", nullptr, 1, "null before any string, other side" },
        { nullptr, nullptr, 0, "two nulls" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Only the sign is checked, so the size of a non-zero result is left open.
        EXPECT_EQ(sign(CStringCompare(c.a, c.b)), c.expected);
    }
    // 'B' is 0x42 and 'a' is 0x61, so the bytes put "B" first, whereas ignoring case would put it
    // after "a".
    EXPECT_LT(CStringCompareUnchecked("B", "a"), 0) << "with case";
    // The copy belongs to the caller, who releases it with PtrDispose below.
    char* copy = CStringDuplicate("text");
    EXPECT_STREQ(copy, "text");
    EXPECT_EQ(CStringLength(copy), 4u);
    PtrDispose(copy);
}

TEST(CStringToInteger, ParsesLeadingDecimalDigits)
{
    // Parsing stops at the first character that does not fit and keeps what came before: "  -42x"
    // gives -42. Too large a number is not an error either: 4294967297 is 2^32 + 1 and gives 1.
    struct Case { char const* text; int32_t value; char const* why; };
    static constexpr Case cases[] = {
        { "  -42x", -42, "blanks, sign, digits, then a stop" },
        { "+7", 7, "plus sign" },
        { "abc", 0, "no digits" },
        { "\t5", 0, "only blanks are skipped" },
        { "- 5", 0, "nothing between sign and digits" },
        { "2147483647", 2147483647, "largest value" },
        { "-2147483648", INT32_MIN, "smallest value" },
        { "4294967297", 1, "wraps modulo 2^32" },
        { "", 0, "empty" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CStringToInteger(c.text), c.value);
    }
}

TEST(NumberTexts, DecimalAndHexadecimal)
{
    struct Case { TALVstring text; std::string expected; char const* why; };
    // The conversions run while this table is built, so the loop below only compares finished
    // strings. Expected texts with zero bytes are built with an explicit length, because the plain
    // constructor would end at the first zero.
    Case const cases[] = {
        { Int32ToString(-1), "-1", "negative" },
        { Int32ToString(INT32_MIN), "-2147483648", "smallest 32-bit" },
        { Int64ToString(0), "0", "zero has a digit" },
        { Int64ToString(INT64_MIN), "-9223372036854775808", "smallest 64-bit" },
        { Int64ToString(INT64_MAX), "9223372036854775807", "largest 64-bit" },
        { Int64ToString(-10), "-10", "trailing zero digit" },
        { Int32ToString(INT32_MAX), "2147483647", "largest 32-bit" },
        { Int32ToString(0), "0", "32-bit zero" },
        { UInt64ToString(4294967295u), "4294967295", "largest that fits 32 bits" },
        { UInt64ToString(4294967296u), "4294967296", "smallest past 32 bits" },
        { Int64ToString(-10000000000), "-10000000000", "digits on both sides of 32 bits" },
        { UInt64ToString(0), "0", "unsigned zero" },
        { UInt64ToString(UINT64_MAX), "18446744073709551615", "largest unsigned" },
        { UInt32ToHexString(255), "000000FF", "leading zeros kept" },
        { UInt32ToHexString(0xDEADBEEF), "DEADBEEF", "upper case" },
        { TwoCharCodeToString(0x4241), "AB", "low byte first" },
        { TwoCharCodeToString(0x0041), std::string("A\0", 2), "a zero byte is kept" },
        { OSTypeToString(0x54455854), "TEXT", "most significant byte first" },
        { OSTypeToString(0x41000042), std::string("A\0\0B", 4), "zero bytes are kept" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Compares whole byte strings, so an embedded zero and whatever follows it count as well.
        EXPECT_EQ(bytes_of(c.text), c.expected);
        EXPECT_EQ(c.text.Encoding(), kEncodingASCII);
    }
    // The reverse of TwoCharCodeToString: 'A' is 0x41 and becomes the low byte, 'B' is 0x42 and
    // becomes the high one. The four-character code below goes the other way, with its first
    // character as the highest byte.
    EXPECT_EQ(BytesToTwoCharCode(reinterpret_cast<uint8_t const*>("AB")), 0x4241);
    EXPECT_EQ(BytesToOSType(reinterpret_cast<uint8_t const*>("TEXT")), 0x54455854u);
}

TEST(ByteOrder, ReversesBytes)
{
    struct Case { std::string bytes; std::string swapped; char const* why; };
    Case const cases[] = {
        { "", "", "nothing" },
        { "a", "a", "one byte stays" },
        { "ab", "ba", "two" },
        { "abc", "cba", "odd count: the middle byte stays" },
        { "abcdefgh", "hgfedcba", "eight" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // SwapBytes works in place, so each row is copied out of the constant table first. For
        // "abc" the outer bytes change places and give "cba".
        std::string bytes = c.bytes;
        SwapBytes(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(bytes, c.swapped);
    }
    EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
    EXPECT_EQ(ByteSwapUInt16(0xFF00), 0x00FF);
    EXPECT_EQ(ByteSwap32(0x12345678), 0x78563412u);
    EXPECT_EQ(ByteSwapUInt32(0x000000FF), 0xFF000000u);
    // 1.0 is 3F F0 00 .. 00; reversed, its bytes read back as 1.0 again.
    double const swapped = ByteSwap64(1.0);
    uint64_t bits;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules, and shows the
    // exact bits instead of a tiny floating-point value.
    memcpy(&bits, &swapped, sizeof bits);
    EXPECT_EQ(bits, 0x000000000000F03Full);
    // Swapping twice must restore the number, so the reversed pattern has to survive being
    // returned and passed as a double.
    EXPECT_EQ(ByteSwap64(swapped), 1.0);
}
