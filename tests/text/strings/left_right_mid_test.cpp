// tests/text/strings/left_right_mid_test.cpp
#include "text/strings/left_right_mid.h"
#include "tests/support/string_builtins_support.h"

#include <gtest/gtest.h>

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
