// tests/text/strings/len_asc_chr_test.cpp
#include "text/strings/len_asc_chr.h"
#include "tests/support/string_builtins_support.h"
#include "tests/support/wide_view.h"

#include <gtest/gtest.h>

using namespace string_test;

TEST(LenAscChr, LengthAndAsc)
{
    TALVstring utf8 = text("h\xC3\xA9llo", kEncodingUTF8);
    EXPECT_EQ(StringDBCSLen(utf8.record()), 5);
    EXPECT_EQ(StringLen(utf8.record()), 6);
    TALVstring e = text("\xC3\xA9", kEncodingUTF8);
    EXPECT_EQ(StringDBCSAsc(e.record()), 233);
    TALVstring sjis = text("\x82\xA0", kShiftJIS);
    EXPECT_EQ(StringDBCSLen(sjis.record()), 1);
    EXPECT_EQ(StringDBCSAsc(sjis.record()), 0x82A0);
    EXPECT_EQ(StringAsc(sjis.record()), 0x82);
    TALVstring utf16 = wide(u"\u3042x");
    EXPECT_EQ(StringDBCSLen(utf16.record()), 2);
    EXPECT_EQ(StringDBCSAsc(utf16.record()), 0x3042);
    EXPECT_EQ(StringDBCSLen(nullptr), 0);
    EXPECT_EQ(StringAsc(nullptr), 0);
}

TEST(LenAscChr, ChrAndChrB)
{
    struct Case { int32_t value; std::string want; uint32_t encoding; };
    Case const cases[] = {
        { 65, "A", kEncodingASCII },
        { 127, "\x7F", kEncodingASCII },
        { 128, "\x80", kEncodingUnknown },   // the first byte that is not ASCII
        { 200, "\xC8", kEncodingUnknown },
        { 0x82A0, "\x82\xA0", kEncodingUnknown },
        { -1, "\xFF", kEncodingUnknown },
    };
    for (auto const& c : cases) {
        TALVstring s = TALVstring::adopt(StringDBCSChr(c.value));
        EXPECT_EQ(bytes_of(s), c.want) << c.value;
        EXPECT_EQ(s.Encoding(), c.encoding) << c.value;
        if (c.value < 256) {
            TALVstring b = TALVstring::adopt(StringChr(c.value));
            EXPECT_EQ(b.Encoding(), c.encoding) << "ChrB " << c.value;
        }
    }
    EXPECT_EQ(bytes_of(StringChr(0x141)), "A") << "ChrB keeps the low byte";
}

// Chr of every byte value, and of values outside a byte, gives the record
// that building its one byte gives: ASCII below 128, else no particular
// encoding, in a pool dirtied so that an unwritten zero shows.
TEST(LenAscChr, ChrBuildsTheRecordOfItsByte)
{
    for (int32_t value = -2; value <= 257; ++value) {
        SCOPED_TRACE(value);
        uint8_t const byte = uint8_t(value);
        uint32_t const encoding = value >= 0 && value < 128 ? kEncodingASCII : kEncodingUnknown;
        DirtyTheSmallBlockPool(2);
        TALVstring const want = TALVstring::FromBytes(&byte, 1, encoding);
        TALVstring const got = TALVstring::adopt(StringChr(value));
        EXPECT_TRUE(SameResultRecord(got.record(), want.record(), nullptr));
    }
}
