// tests/text/strings/string_compare_search_test.cpp
#include "text/strings/byte_search.h"
#include "text/strings/string_compare.h"
#include "text/strings/string_search.h"
#include "tests/support/string_builtins_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using namespace string_test;

// These tests pin down comparison and search through the runtime's entry points and the helpers
// under them. Comparison runs either on raw bytes or through a collation, and the operator form
// also ignores case. The StringInStr family counts positions from 1 and answers 0 for no match,
// while StringInStrFrom and InStrBytes use offsets from 0 and answer -1. Inputs are TALVstring
// values whose record() pointers are passed on, so each string has to outlive the call that reads
// it.
TEST(StrComp, ModesAndNil)
{
    TALVstring a = text("a"), upperA = text("A"), upperB = text("B");
    EXPECT_EQ(StringStrCompare(nullptr, nullptr, 0), 0);
    EXPECT_EQ(StringStrCompare(nullptr, a.record(), 1), -1);
    EXPECT_EQ(StringStrCompare(a.record(), nullptr, 1), 1);
    EXPECT_EQ(StringStrCompare(a.record(), upperB.record(), 0), 1) << "0x61 > 0x42";
    EXPECT_EQ(StringStrCompare(a.record(), upperB.record(), 1), -1) << "collation: a before B";
    EXPECT_NE(StringStrCompare(a.record(), upperA.record(), 1), 0) << "case counts";
    EXPECT_EQ(RuntimeStringCompare(a.record(), upperA.record()), 0) << "operators ignore case";
    TALVstring ab = text("ab"), abc = text("abc");
    EXPECT_EQ(StringStrCompare(ab.record(), abc.record(), 0), -1) << "a prefix sorts first";
    // Read as signed char, 0xE9 would be negative and sort before 0x66, giving -1. Both
    // temporaries live until the end of the full expression, so their records are still valid
    // during the call.
    EXPECT_EQ(StringStrCompare(text("\xE9", kEncodingWindowsLatin1).record(), text("f").record(), 0), 1)
        << "bytes compare unsigned";
}

TEST(StrComp, AcrossEncodingsAndLengths)
{
    TALVstring utf8 = text("caf\xC3\xA9", kEncodingUTF8);
    TALVstring latin = text("CAF\xC9", kEncodingWindowsLatin1);
    // Equality here needs both a common encoding and case folding: the UTF-8 text is five bytes
    // ending in C3 A9, the Latin-1 text four bytes ending in C9.
    EXPECT_EQ(RuntimeStringCompare(utf8.record(), latin.record()), 0);
    TALVstring utf16 = wide(u"abc");
    TALVstring ascii = text("ABD");
    // A raw byte comparison would give 1, since 0x61 is above 0x41; -1 comes from c sorting before
    // D once the encodings are matched and case is ignored.
    EXPECT_EQ(RuntimeStringCompare(utf16.record(), ascii.record()), -1);
    // Texts the collation finds equal are ordered by length.
    EXPECT_EQ(LocaleCompareStrings("abc", 3, "abc\x01", 4, 1), -1);
    // By byte values B (0x42) comes before a (0x61), so 1 shows that the collation decides.
    EXPECT_EQ(LocaleCompareStrings("B", 1, "a", 1, 1), 1);
    // Long texts take the allocated wide buffers.
    std::string l1(300, 'x'), l2(300, 'x');
    // The only difference is in the last character, so a comparison that cut the text short would
    // answer 0.
    l2[299] = 'y';
    EXPECT_EQ(LocaleCompareStrings(l1.data(), 300, l2.data(), 300, 0), -1);
}

TEST(InStr, CaseTable)
{
    // Two two-byte characters and then a: the letter is the third character but the fifth byte.
    // The literal is split because a is a hex digit and would otherwise be taken into the \xA2
    // escape.
    std::string const sjis = "\x82\xA0\x82\xA2" "a";
    struct Case { int32_t start; TALVstring source, find; int32_t want; char const* why; };
    Case const cases[] = {
        { 1, text("Hello"), text("LL"), 3, "case ignored" },
        { 5, text("abc"), TALVstring(), 5, "empty find gives the start" },
        { 0, text("abc"), TALVstring(), 0, "empty find, start 0" },
        { 4, text("abc"), text("c"), 0, "start past the end" },
        { 0, text("abc"), text("a"), 1, "start 0 counts as 1" },
        { 1, TALVstring(), text("a"), 0, "empty source" },
        { 3, text("abcabc"), text("B"), 5, "from the start on" },
        { 1, text("h\xC3\xA9llo", kEncodingUTF8), text("L"), 3, "UTF-8 character position" },
        { 1, text("h\xC3\xA9llo", kEncodingUTF8), text("\xC3\x89", kEncodingUTF8), 2, "UTF-8 folded" },
        { 3, text("\xC3\xA9\xC3\xA9x\xC3\xA9", kEncodingUTF8), text("\xC3\xA9", kEncodingUTF8), 4,
          "UTF-8 start counts characters" },
        { 1, wide(u"xy\u00E9Z"), text("z"), 4, "UTF-16 source, ASCII find converted" },
        { 2, wide(u"abab"), wide(u"AB"), 3, "UTF-16 units" },
        { 1, text("caf\xC9", kEncodingWindowsLatin1), text("\xE9", kEncodingWindowsLatin1), 4,
          "Windows-1252 upper map" },
        { 1, text(sjis, kShiftJIS), text("a"), 5, "Shift_JIS: a byte position" },
        { 1, text(sjis, kShiftJIS), text("A"), 5, "Shift_JIS: case ignored" },
        { 1, text("\x82\x61", kShiftJIS), text("a"), 0, "Shift_JIS: never inside a character" },
        { 2, text("abc", kEncodingUTF8), text("\xE1", kKOI8R), 0, "a find without a code page is searched as its bytes" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(StringInStr(c.start, c.source.record(), c.find.record()), c.want);
        // Same search with source and start swapped in the argument list; both forms must agree on
        // every row.
        EXPECT_EQ(StringExtendsInStr(c.source.record(), c.start, c.find.record()), c.want);
    }
    TALVstring utf8 = text("h\xC3\xA9llo", kEncodingUTF8);
    // The accented letter takes bytes 2 and 3, so the first l is byte 4, though the table above
    // has it as character 3.
    EXPECT_EQ(InStrCaselessBytes(1, utf8, text("L")), 4) << "byte position";
    EXPECT_EQ(StringInStrFrom(0, utf8, text("zz"), true), -1);
}

TEST(InStrB, ExactBytesAndBounds)
{
    TALVstring hello = text("Hello");
    EXPECT_EQ(StringInStrB(1, hello.record(), text("LL").record()), 0);
    EXPECT_EQ(StringInStrB(1, hello.record(), text("ll").record()), 3);
    // The only match begins at byte 3, before the start, and must not be reported.
    EXPECT_EQ(StringExtendsInStrB(hello.record(), 4, text("ll").record()), 0);
    EXPECT_EQ(StringInStrB(7, hello.record(), TALVstring().record()), 7);
    EXPECT_EQ(StringInStrB(1, nullptr, hello.record()), 0);
    // A start below 1 is treated as 1, so a match on the first byte is still found.
    EXPECT_EQ(StringInStrB(-5, hello.record(), text("H").record()), 1);
}

TEST(InStrB, SkipTablePathAgreesWithDirectScan)
{
    // Texts around 80 candidates, patterns of 4 bytes (always direct) and 5
    // (skip table past 80 candidates), over a small alphabet so that partial
    // matches are common; std::string::find is the reference.
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        // Even rounds use 4 bytes and odd rounds 5. With the lengths below, n - m + 1 runs from 67
        // to 95 candidates for both, on either side of 80.
        int32_t m = 4 + round % 2;
        int32_t n = 70 + round % 30;
        std::string hay(size_t(n), 'a'), needle(size_t(m), 'a');
        for (char& c : hay)
            c = char('a' + random() % 3);
        for (char& c : needle)
            c = char('a' + random() % 3);
        // The planted needle sits at the last possible candidate, n - m, where a loop bound one
        // too small would miss it.
        if (round % 3 == 0)
            hay.replace(size_t(n - m), size_t(m), needle);   // a match at the very end
        int32_t start = int32_t(random() % 10);
        size_t want = hay.find(needle, size_t(start));
        TALVstring s = text(hay), f = text(needle);
        EXPECT_EQ(InStrBytes(start, s, f), want == std::string::npos ? -1 : int32_t(want))
            << hay << " / " << needle << " from " << start;
    }
}

// Two records with the same bytes in one encoding are found equal before
// any collation is asked; texts that differ in any byte, in case only or in
// encoding only get the full comparison's answer. Lengths run past the
// 16 bytes up to which the bytes are compared one by one.
TEST(StrComp, EqualBytesAreEqualAndEveryOtherPairIsCompared)
{
    // memcmp promises only the sign of its result, while StringStrCompare gives exactly -1, 0 or
    // 1.
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (size_t length : { size_t(1), size_t(15), size_t(16), size_t(17), size_t(40) }) {
        std::string base;
        for (size_t i = 0; i < length; ++i)
            base.push_back(char('a' + i % 26));
        TALVstring a = text(base.c_str());
        TALVstring same = text(base.c_str());
        EXPECT_EQ(RuntimeStringCompare(a.record(), same.record()), 0) << length;
        EXPECT_EQ(StringStrCompare(a.record(), same.record(), 0), 0) << length;
        EXPECT_EQ(StringStrCompare(a.record(), same.record(), 1), 0) << length;
        for (size_t at : { size_t(0), length - 1 }) {
            // The tilde is above every lower-case letter and the capital is below it, so the byte
            // comparison is seen to give both -1 and 1.
            for (char replacement : { '~', char(base[at] - 32) }) {   // another byte; the same letter in capitals
                std::string changed = base;
                changed[at] = replacement;
                TALVstring b = text(changed.c_str());
                SCOPED_TRACE(changed);
                // The last argument of LocaleCompareStrings is 1 to ignore case, as the operators
                // do, and 0 to respect it, as StringStrCompare does in its mode 1.
                EXPECT_EQ(RuntimeStringCompare(a.record(), b.record()),
                          LocaleCompareStrings(base.data(), uint32_t(length), changed.data(), uint32_t(length), 1));
                EXPECT_EQ(StringStrCompare(a.record(), b.record(), 1),
                          LocaleCompareStrings(base.data(), uint32_t(length), changed.data(), uint32_t(length), 0));
                EXPECT_EQ(StringStrCompare(a.record(), b.record(), 0),
                          sign(std::memcmp(base.data(), changed.data(), length)));
                EXPECT_NE(StringStrCompare(a.record(), b.record(), 0), 0);
            }
        }
    }
    // The same four bytes as UTF-16 ("ab") and as Latin-1 ("a", 0, "b", 0).
    TALVstring utf16 = wide(u"ab");
    // Only the encoding tag changes; the bytes stay 61 00 62 00. An equality shortcut that looked
    // at bytes alone would call the two equal.
    TALVstring latin = TALVstring::FromBytes(utf16.Bytes(), utf16.Length(), kEncodingWindowsLatin1);
    EXPECT_NE(RuntimeStringCompare(utf16.record(), latin.record()), 0) << "same bytes, other encoding";
}
