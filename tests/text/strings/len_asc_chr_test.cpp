// tests/text/strings/len_asc_chr_test.cpp
#include "text/strings/len_asc_chr.h"
#include "plugins/callbacks/environment_callbacks.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"
#include "text/encodings/text_encoding_objects.h"
#include "tests/support/string_builtins_support.h"
#include "tests/support/wide_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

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

// Chr of every byte in both of its tags (ASCII from 0 to 127; no particular
// encoding from 128 to 255, for negative values and beyond 255) against
// the record built the plain way: the same header but for the count, the
// same whole data area (the length byte, the byte, the terminator and the
// two zero bytes behind); the one record of its byte and tag every time,
// with one more reference for each caller and back where it was after.
TEST(LenAscChr, ChrSharesTheRecordThatBuildingItsByteGives)
{
    for (int32_t value = -260; value <= 0x141; ++value) {
        SCOPED_TRACE(value);
        uint8_t const byte = uint8_t(value);
        uint32_t const encoding = value >= 0 && value < 128 ? kEncodingASCII : kEncodingUnknown;
        TALVstring const want = TALVstring::adopt(StringRecordOfByte(byte, encoding));
        StringRecord* const got = StringChr(value);
        int32_t const count = got->refCount;
        EXPECT_EQ(got->bufferSize, want.record()->bufferSize);
        EXPECT_EQ(got->length, 1u);
        EXPECT_EQ(got->encoding, encoding);
        EXPECT_EQ(got->data, reinterpret_cast<uint8_t*>(got) + 20);
        EXPECT_EQ(std::memcmp(got->data, want.record()->data, 5), 0) << "the data area differs";
        if (value < 256) {
            StringRecord* const again = StringDBCSChr(value);
            EXPECT_EQ(again, got) << "Chr and ChrB of a byte share its record";
            EXPECT_EQ(got->refCount, count + 1);
            RuntimeUnlockString(again);
        }
        RuntimeUnlockString(got);
        EXPECT_EQ(got->refCount, count - 1);
    }
}

// What writes into a record, or re-tags it, never reaches a shared one: a
// byte written, an append, a wide conversion of a byte of no particular
// encoding (which reads it in the system encoding), DefineEncoding and a
// plug-in's re-tag. Chr of the same bytes gives what it gave before.
TEST(LenAscChr, NothingWritesIntoTheSharedRecords)
{
    StringRecord* const a = StringChr('A');
    StringRecord* const high = StringChr(0xE9);
    {
        TALVstring written = TALVstring::share(a);
        written.ByteAt(0) = 'B';
        EXPECT_NE(written.record(), a);
        EXPECT_EQ(bytes_of(written), "B");

        TALVstring appended = TALVstring::share(a);
        appended.Append(text("x"));
        appended.AppendCString("y");
        EXPECT_EQ(bytes_of(appended), "Axy");
        TALVstring joined = TALVstring::Concat(TALVstring::share(high), text("z"));
        EXPECT_EQ(bytes_of(joined), "\xE9z");

        TALVstring const wideText = TALVstring::share(high).ToUTF16();
        EXPECT_EQ(wideText.Encoding(), kEncodingUTF16);
        EXPECT_EQ(high->encoding, kEncodingUnknown) << "the conversion re-tagged the record it read";

        RuntimeObject* const encoding = GetEncodingObjectFromCode(kEncodingUTF8);
        TALVstring const utf8 = TALVstring::adopt(StringSetEncoding(high, encoding));
        RuntimeUnlockObject(encoding);
        EXPECT_NE(utf8.record(), high);
        EXPECT_EQ(utf8.Encoding(), kEncodingUTF8);

        TALVSetStringEncoding(high, kEncodingUTF8);
        TALVSetStringEncoding(a, kEncodingUTF16);
    }
    for (auto [record, byte, encoding] : { std::tuple { a, 'A', kEncodingASCII },
                                           std::tuple { high, '\xE9', kEncodingUnknown } }) {
        TALVstring const again = TALVstring::adopt(StringChr(uint8_t(byte)));
        EXPECT_EQ(again.record(), record);
        EXPECT_EQ(bytes_of(again), std::string(1, byte));
        EXPECT_EQ(again.Encoding(), encoding);
        EXPECT_GT(record->refCount, 2) << "the record's own references are kept";
    }
    RuntimeUnlockString(a);
    RuntimeUnlockString(high);
}
