// tests/text/strings/len_asc_chr_test.cpp
#include "text/strings/left_right_mid.h"
#include "text/strings/len_asc_chr.h"
#include "plugins/callbacks/class_callbacks.h"
#include "plugins/callbacks/environment_callbacks.h"
#include "runtime/strings/string_boundary.h"
#include "tests/support/string_builtins_support.h"
#include "tests/support/wide_view.h"

#include <gtest/gtest.h>

#include <cstring>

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

// Chr and ChrB of every byte (ASCII from 0 to 127; no particular encoding
// from 128 to 255, for negative values and beyond 255) beside the one-byte
// string that LeftB cuts from a text of the same tag: the same record but
// for its address, a record of the caller's own at every call. Through the
// plug-in interface both are re-tagged Windows-1252 and converted to UTF-8
// alike, and a byte written into Chr's text stays in that record: a later
// Chr of the byte gives the byte and tag it gave before.
TEST(LenAscChr, ChrIsItsCallersOwnRecordLikeAnyOneByteString)
{
    using Chr = StringRecord* (*)(int32_t);
    for (Chr const chr : { Chr(StringChr), Chr(StringDBCSChr) })
        for (int32_t value = -260; value <= 0x141; ++value) {
            if (chr == StringDBCSChr && value > 255)
                continue;
            SCOPED_TRACE(testing::Message() << (chr == StringChr ? "ChrB " : "Chr ") << value);
            uint8_t const byte = uint8_t(value);
            uint32_t const encoding = value >= 0 && value < 128 ? kEncodingASCII : kEncodingUnknown;
            char const pair[2] = { char(byte), 'z' };
            TALVstring const source = TALVstring::FromBytes(pair, 2, encoding);
            StringRecord* const plain = StringLeft(source.record(), 1);
            StringRecord* const got = chr(value);
            EXPECT_TRUE(SameResultRecord(got, plain, source.record()));
            StringRecord* const again = chr(value);
            EXPECT_NE(again, got) << "two calls share one record";
            RuntimeUnlockString(again);

            TALVSetStringEncoding(got, kEncodingWindowsLatin1);
            TALVSetStringEncoding(plain, kEncodingWindowsLatin1);
            EXPECT_EQ(TALVGetStringEncoding(got), kEncodingWindowsLatin1) << "the re-tag did not take";
            TALVstring const converted = TALVstring::adopt(TALVConvertString(got, kEncodingUTF8));
            TALVstring const plainConverted = TALVstring::adopt(TALVConvertString(plain, kEncodingUTF8));
            EXPECT_EQ(bytes_of(converted), bytes_of(plainConverted));
            EXPECT_EQ(converted.Encoding(), plainConverted.Encoding());

            const_cast<char*>(StringGetCString(got))[0] = char(byte ^ 0x40);
            TALVstring const later = TALVstring::adopt(chr(value));
            EXPECT_EQ(bytes_of(later), std::string(1, char(byte)));
            EXPECT_EQ(later.Encoding(), encoding);
            RuntimeUnlockString(got);
            RuntimeUnlockString(plain);
        }

    // The review's case: a plug-in that tags Chr(&hE9) as Windows-1252 and
    // converts it to UTF-8 gets the two bytes of U+00E9.
    StringRecord* const e = StringDBCSChr(0xE9);
    TALVSetStringEncoding(e, kEncodingWindowsLatin1);
    TALVstring const utf8 = TALVstring::adopt(TALVConvertString(e, kEncodingUTF8));
    EXPECT_EQ(bytes_of(utf8), "\xC3\xA9");
    EXPECT_EQ(utf8.Encoding(), kEncodingUTF8);
    RuntimeUnlockString(e);
}
