// tests/platform/nls_test.cpp
#include "platform/last_error.h"
#include "platform/nls.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <string>

namespace {

std::u16string decode(UINT codePage, std::string const& bytes)
{
    char16_t units[64];
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), units, 64);
    return std::u16string(units, size_t(n));
}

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
    iconv_t reference = iconv_open("UTF-16LE", "CP1252");
    ASSERT_NE(reference, iconv_t(-1));
    int undefined = 0;
    for (int value = 0; value < 256; ++value) {
        char byte = char(value);
        char16_t expected = char16_t(value);
        char* in = &byte;
        size_t inLeft = 1;
        char16_t unit = 0;
        auto* out = reinterpret_cast<char*>(&unit);
        size_t outLeft = sizeof unit;
        if (iconv(reference, &in, &inLeft, &out, &outLeft) == 0)
            expected = unit;
        else
            ++undefined;
        iconv(reference, nullptr, nullptr, nullptr, nullptr);
        std::string bytes(1, byte);
        EXPECT_EQ(decode(CP_WINDOWS_1252, bytes), std::u16string(1, expected)) << "byte " << value;
        EXPECT_EQ(encode(CP_WINDOWS_1252, std::u16string(1, expected)), bytes) << "byte " << value;
    }
    EXPECT_EQ(undefined, 5);
    iconv_close(reference);
}

TEST(CodePage1252, UnmappableUnitsBecomeTheDefaultCharacter)
{
    char out[4];
    BOOL used = FALSE;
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
    EXPECT_EQ(decode(CP_UTF8, "a\xFF" "b"), u"a\uFFFD" "b");
    EXPECT_EQ(decode(CP_UTF8, "\xE2\x82"), u"\uFFFD") << "truncated sequence";
    EXPECT_EQ(decode(CP_UTF8, "\xC0\xAF"), u"\uFFFD\uFFFD") << "overlong form";
    EXPECT_EQ(encode(CP_UTF8, u"\xD800" "x"), "\xEF\xBF\xBDx") << "lone surrogate";
}

TEST(CodePageConversion, FollowsTheMeasuringContract)
{
    char16_t units[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4) << "terminator counted";
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, units, 2), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, units, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(932, 0, "abc", 3, units, 8), 0) << "unknown code page";
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, units, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_TRUE(IsValidCodePage(65001));
    EXPECT_FALSE(IsValidCodePage(10000));
}
