// tests/text/strings/left_right_mid_test.cpp
#include "text/strings/left_right_mid.h"
#include "tests/support/string_builtins_support.h"
#include "tests/support/wide_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

using namespace string_test;

namespace {

enum Op { Left, Right, Mid2, Mid3, LeftB, RightB, MidB2, MidB3 };

StringRecord* run(Op op, TALVstring const& s, int32_t a, int32_t b)
{
    StringRecord* r = s.record();
    switch (op) {
    case Left: return StringDBCSLeft(r, a);
    case Right: return StringDBCSRight(r, a);
    case Mid2: return StringDBCSMid2(r, a);
    case Mid3: return StringDBCSMid3(r, a, b);
    case LeftB: return StringLeft(r, a);
    case RightB: return StringRight(r, a);
    case MidB2: return StringMid2(r, a);
    case MidB3: return StringMid3(r, a, b);
    }
    return nullptr;
}

} // namespace

TEST(LeftRightMid, CaseTableOverFiveEncodings)
{
    // Expectations are those of Python slicing on the characters of each
    // encoding's form (s[:n], s[-n:], s[start-1:], s[start-1:start-1+n]).
    std::string const sjis = "\x82\xA0" "b" "\x82\xA2" "d";   // two double-byte characters
    struct Case { Op op; TALVstring s; int32_t a, b; std::string want; char const* why; };
    Case const cases[] = {
        { Left, text("abc"), 0, 0, "", "Left 0" },
        { Left, text("abc"), -1, 0, "", "Left negative" },
        { Left, text("abc"), 10, 0, "abc", "Left beyond" },
        { LeftB, text("abc"), 0, 0, "", "LeftB 0" },
        { Mid3, text("abcdef"), 0, 3, "ab", "Mid from 0" },
        { MidB3, text("abcdef"), 0, 3, "ab", "MidB from 0" },
        { Mid2, text("abc"), 4, 0, "", "Mid beyond" },
        { Mid2, text("abc"), -2, 0, "abc", "Mid negative start" },
        { RightB, text("abcdef"), 2, 0, "ef", "RightB" },
        { MidB2, text("abcdef"), 3, 0, "cdef", "MidB to end" },
        { Mid3, text("h\xC3\xA9llo", kEncodingUTF8), 2, 1, "\xC3\xA9", "UTF-8 Mid of a two-byte character" },
        { Left, text("h\xC3\xA9llo", kEncodingUTF8), 2, 0, "h\xC3\xA9", "UTF-8 Left" },
        { Right, text("h\xC3\xA9llo", kEncodingUTF8), 4, 0, "\xC3\xA9llo", "UTF-8 Right" },
        { Mid2, text("h\xC3\xA9llo", kEncodingUTF8), 3, 0, "llo", "UTF-8 Mid to end" },
        { Right, text("ab", kEncodingUTF8), 5, 0, "ab", "UTF-8 Right beyond" },
        { Left, wide(u"h\u00E9llo"), 2, 0, utf16_bytes(u"h\u00E9"), "UTF-16 Left" },
        { Right, wide(u"h\u00E9llo"), 3, 0, utf16_bytes(u"llo"), "UTF-16 Right" },
        { Mid3, wide(u"h\u00E9llo"), 2, 3, utf16_bytes(u"\u00E9ll"), "UTF-16 Mid" },
        { Mid2, wide(u"h\u00E9llo"), 5, 0, utf16_bytes(u"o"), "UTF-16 Mid to end" },
        { Left, wide(u"abc"), 0x7FFFFFFF, 0, utf16_bytes(u"abc"), "UTF-16 Left of a huge count" },
        { Right, wide(u"abc"), 0x7FFFFFFF, 0, utf16_bytes(u"abc"), "UTF-16 Right of a huge count" },
        { Mid3, wide(u"abc"), 2, 0x7FFFFFFF, utf16_bytes(u"bc"), "UTF-16 Mid of a huge length" },
        { Mid3, text("caf\xE9", kEncodingWindowsLatin1), 4, 1, "\xE9", "Windows-1252 counts bytes" },
        { Left, text(sjis, kShiftJIS), 1, 0, "\x82\xA0", "Shift_JIS Left" },
        { Right, text(sjis, kShiftJIS), 2, 0, "\x82\xA2" "d", "Shift_JIS Right" },
        { Mid3, text(sjis, kShiftJIS), 2, 2, "b\x82\xA2", "Shift_JIS Mid" },
        { Mid3, text(sjis, kShiftJIS), 3, 0x7FFFFFFF, "\x82\xA2" "d", "Shift_JIS Mid of a huge length" },
        { Mid2, text(sjis, kShiftJIS), 4, 0, "d", "Shift_JIS Mid to end" },
        { Right, text(sjis, kShiftJIS), 9, 0, sjis, "Shift_JIS Right beyond" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring result = TALVstring::adopt(run(c.op, c.s, c.a, c.b));
        EXPECT_EQ(bytes_of(result), c.want);
        if (!c.want.empty())
            EXPECT_EQ(result.Encoding(), c.s.Encoding()) << "a cut keeps the encoding";
        else
            EXPECT_TRUE(result.IsNil());
    }
}

TEST(LeftRightMid, WholeTextIsShared)
{
    TALVstring s = text("abc");
    TALVstring left = TALVstring::adopt(StringDBCSLeft(s.record(), 10));
    EXPECT_EQ(left.record(), s.record());
}

namespace {

// The positions and counts where a cut changes its way: below 1, the first
// and second byte, the last, the length, beyond it, and the extremes.
// Positions and counts at the text's ends and, in a long text, where a
// record's length byte stops counting (255) and where its block leaves the
// small-block pool for the heap (229 bytes).
std::vector<int32_t> cut_boundaries(int32_t length)
{
    return { INT32_MIN, -1, 0, 1, 2, 228, 229, 255, 256, length - 1, length, length + 1, INT32_MAX };
}

// The texts of every encoding family, and nil; two of 300 bytes, whose cuts
// reach past both of the record's sizes above.
std::vector<TALVstring> texts_of_every_family()
{
    std::string longText;
    for (int i = 0; i < 300; ++i)
        longText += char('a' + i % 26);
    std::string longUtf8;
    while (longUtf8.size() < 300)
        longUtf8 += "x\xC3\xA9";
    return { TALVstring(), text("a"), text("abcde"), text("h\xC3\xA9llo", kEncodingUTF8), wide(u"h\u00E9"),
             text("ab\xE9", kEncodingUnknown), text(longText), text(longUtf8, kEncodingUTF8) };
}

} // namespace

// The character forms cut an ASCII text as its bytes without asking its
// form; every other encoding, and nil, goes through the character cuts of
// the text's form. Both ways give the same record, or share the source
// alike, at every boundary.
TEST(LeftRightMid, CharacterFormsAgreeWithTheCharacterCutsInEveryEncoding)
{
    for (TALVstring const& s : texts_of_every_family()) {
        SCOPED_TRACE(bytes_of(s) + " in " + std::to_string(s.Encoding()));
        StringRecord* const r = s.record();
        for (int32_t a : cut_boundaries(int32_t(s.Length()))) {
            SCOPED_TRACE(a);
            DirtyTheSmallBlockPool(2);
            StringRecord* plain[] = { CharacterLeft(s, a).leak(), CharacterRight(s, a).leak(),
                                      CharacterMid(s, a).leak() };
            StringRecord* fast[] = { StringDBCSLeft(r, a), StringDBCSRight(r, a), StringDBCSMid2(r, a) };
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(SameResultRecord(fast[k], plain[k], r)) << "Left, Right, Mid to the end: " << k;
                StringRecordRelease(fast[k]);
                StringRecordRelease(plain[k]);
            }
            for (int32_t b : cut_boundaries(int32_t(s.Length()))) {
                DirtyTheSmallBlockPool(2);
                TALVstring const want = CharacterMid(s, a, b);
                TALVstring const got = TALVstring::adopt(StringDBCSMid3(r, a, b));
                EXPECT_TRUE(SameResultRecord(got.record(), want.record(), r)) << "Mid of " << b;
            }
        }
    }
}

// The byte forms, whatever the encoding, give the record that building the
// cut's bytes gives (nil when there are none; the source itself for all of
// it), in a pool dirtied so that an unwritten zero shows: a cut of one byte,
// of two, and of more.
TEST(LeftRightMid, ByteFormsBuildTheRecordOfTheirBytes)
{
    for (TALVstring const& s : texts_of_every_family()) {
        SCOPED_TRACE(bytes_of(s) + " in " + std::to_string(s.Encoding()));
        StringRecord* const r = s.record();
        int64_t const length = s.Length();
        std::string const bytes = bytes_of(s);
        // The cut of `count` bytes from the 0-based `offset`: the bytes
        // before the text count against the count; only an offset of 0 with
        // exactly the length is the whole text.
        auto expected = [&](int64_t offset, int64_t count) {
            if (offset < 0) {
                count += offset;
                offset = 0;
            }
            if (offset >= length || count < 1)
                return TALVstring();
            if (offset == 0 && count == length)
                return s;
            return text(bytes.substr(size_t(offset), size_t(std::min(count, length - offset))), s.Encoding());
        };
        auto expected_to_end = [&](int64_t offset) {
            offset = std::max<int64_t>(offset, 0);
            return offset >= length ? TALVstring() : expected(offset, length - offset);
        };
        for (int32_t a : cut_boundaries(int32_t(length))) {
            SCOPED_TRACE(a);
            DirtyTheSmallBlockPool(2);
            struct Cut { StringRecord* got; TALVstring want; char const* what; };
            Cut cuts[] = {
                { StringLeft(r, a), a >= length ? s : expected(0, a), "LeftB" },
                { StringRight(r, a), a >= length ? s : expected(length - a, a), "RightB" },
                { StringMid2(r, a), expected_to_end(int64_t(a) - 1), "MidB to the end" },
            };
            for (Cut& c : cuts) {
                EXPECT_TRUE(SameResultRecord(c.got, c.want.record(), r)) << c.what;
                StringRecordRelease(c.got);
            }
            for (int32_t b : cut_boundaries(int32_t(length))) {
                DirtyTheSmallBlockPool(2);
                TALVstring const want = expected(int64_t(a) - 1, b);
                TALVstring const got = TALVstring::adopt(StringMid3(r, a, b));
                EXPECT_TRUE(SameResultRecord(got.record(), want.record(), r)) << "MidB of " << b;
            }
        }
    }
}
