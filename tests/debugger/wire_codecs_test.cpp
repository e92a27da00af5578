// tests/debugger/wire_codecs_test.cpp: the hexadecimal and string codecs,
// the splitting of received messages and the bytes of sent ones.
#include "debugger/wire_codecs.h"
#include "tests/debugger/sent_messages.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Pins the text forms that the debugger stub exchanges with the IDE: hexadecimal numbers, strings
// written as an encoding and data bytes, and messages split at a blank or framed with a carriage
// return. Where a test walks a table, the trace of a failing row shows its reason or the message
// itself. C literals go in through ascii(), and bytes_of() brings string results back for
// comparison.
TALVstring ascii(char const* text) { return TALVstring::FromCString(text); }

TEST(DebuggerHex, EncodesMostSignificantByteFirst)
{
    struct Case {
        uint64_t value;
        uint32_t bytes;
        char const* text;
        char const* why;
    };
    static constexpr Case cases[] = {
        { 0x1A2B, 4, "00001A2B", "a 32-bit value is 8 digits, the high byte first" },
        { 10, 1, "0A", "one byte, high nibble first" },
        { 1, 8, "0000000000000001", "a 64-bit value is 16 digits" },
        { 0xFFFFFFFF, 4, "FFFFFFFF", "upper-case digits" },
        { 0xBEEF, 2, "BEEF", "16 bits" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The codec gets only an address and a width, so a width of 4 takes the first four bytes
        // in memory, which on a little-endian host are the low half of the value.
        EXPECT_EQ(bytes_of(DebuggerEncodeHex(&c.value, c.bytes)), c.text);
    }
}

TEST(DebuggerHex, DecodesPaddedOrCutToTheWidth)
{
    struct Case {
        char const* text;
        uint32_t bytes;
        uint64_t value;
        char const* why;
    };
    static constexpr Case cases[] = {
        { "1F", 4, 0x1F, "a short text is padded with zeros on the left" },
        { "123456789", 4, 0x23456789, "a long text keeps its last digits" },
        { "", 8, 0, "nothing is 0" },
        { "0012FF40", 4, 0x0012FF40, "the exact width" },
        { "00000005", 1, 5, "a byte keeps the last two digits" },
        { "ff", 1, 0xFF, "lower-case letters are digits too" },
        { "1G", 1, 0x10, "another character counts as 0" },
        { "FFFFFFFFFFFFFFFF", 8, ~uint64_t(0), "all 64 bits" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The pattern fills all eight bytes, so a write past the requested width shows in the
        // bytes above it.
        uint64_t value = 0x5A5A5A5A5A5A5A5Aull;
        DebuggerDecodeHex(ascii(c.text), &value, c.bytes);
        // Width 8 needs its own case because shifting a 64-bit value by 64 is undefined. For one
        // byte the mask is (1 << 8) - 1 = 0xFF.
        uint64_t const mask = c.bytes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * c.bytes)) - 1;
        EXPECT_EQ(value & mask, c.value);
        EXPECT_EQ(value & ~mask, 0x5A5A5A5A5A5A5A5Aull & ~mask) << "a byte beyond the width was written";
    }
}

TEST(DebuggerString, EncodesTheEncodingAndTheBytes)
{
    // Eight digits of encoding come before the colon, then two digits for each data byte. A
    // default-constructed string gives 00000600, the code that the "600:41" row below decodes as
    // ASCII.
    EXPECT_EQ(bytes_of(DebuggerEncodeString(TALVstring::FromCString("abc", kEncodingUTF8))), "08000100:616263");
    EXPECT_EQ(bytes_of(DebuggerEncodeString(TALVstring())), "00000600:");
    // The length is passed because the data starts with a zero byte, where a C string would
    // already end.
    EXPECT_EQ(bytes_of(DebuggerEncodeString(TALVstring::FromBytes("\x00\xff\r", 3, kEncodingUnknown))),
              "0000FFFF:00FF0D")
        << "a carriage return in the data never reaches the wire as one";
}

TEST(DebuggerString, DecodesTheInverseAndItsLooseForms)
{
    struct Case {
        char const* text;
        char const* bytes;
        uint32_t length;
        uint32_t encoding;
        char const* why;
    };
    static constexpr Case cases[] = {
        { "08000100:616263", "abc", 3, kEncodingUTF8, "the plain form" },
        { "08000100:616263  \t", "abc", 3, kEncodingUTF8, "trailing blanks and tabs dropped" },
        { "00000600:", "", 0, 0, "empty data is nil, whatever the encoding" },
        { "08000100:", "", 0, 0, "empty data with another encoding is nil too" },
        { "0000FFFF:ABC", "\xAB\xC0", 2, kEncodingUnknown, "an odd last digit is a high nibble" },
        { "08000100:6162:6364", "ab", 2, kEncodingUTF8, "after a second colon nothing counts" },
        { "600:41", "A", 1, kEncodingASCII, "a short encoding field is padded" },
        { "08000100", "", 0, 0, "no colon: no data" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring const decoded = DebuggerDecodeString(ascii(c.text));
        // Length 0 in a row stands for a nil result, so the encoding column of those rows is not
        // compared.
        if (c.length == 0) {
            EXPECT_TRUE(decoded.IsNil());
            continue;
        }
        ASSERT_EQ(decoded.Length(), c.length);
        EXPECT_EQ(std::memcmp(decoded.Bytes(), c.bytes, c.length), 0);
        EXPECT_EQ(decoded.Encoding(), c.encoding);
        EXPECT_EQ(decoded.Bytes()[c.length], 0) << "a zero byte follows the data";
    }
}

TEST(DebuggerMessages, SplitAtTheFirstBlank)
{
    struct Case {
        char const* message;
        char const* word;
        char const* arguments;
    };
    // Just the first blank is taken out: "SS  two blanks" leaves the second one at the head of the
    // arguments.
    static constexpr Case cases[] = {
        { "RUN", "RUN", "" },
        { "SW 0012FF40 00000005", "SW", "0012FF40 00000005" },
        { "", "", "" },
        { "BR ", "BR", "" },
        { "SS  two blanks", "SS", " two blanks" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        TALVstring word;
        TALVstring arguments;
        DebuggerSplitMessage(ascii(c.message), word, arguments);
        EXPECT_EQ(bytes_of(word), c.word);
        EXPECT_EQ(bytes_of(arguments), c.arguments);
    }
}

TEST(DebuggerMessages, FrameAsUTF8WithACarriageReturn)
{
    // E9 is é in Windows Latin-1 and becomes C3 A9 in UTF-8, so the framed argument is one byte
    // longer than its source.
    TALVstring const latin = TALVstring::FromBytes("caf\xe9", 4, kEncodingWindowsLatin1);
    EXPECT_EQ(bytes_of(DebuggerFrameMessage(ascii("TRAP"), &latin)), "TRAP caf\xc3\xa9\r");
    TALVstring const none;
    EXPECT_EQ(bytes_of(DebuggerFrameMessage(ascii("PID"), &none)), "PID \r") << "the blank stays";
    // A null pointer differs from an empty argument: the word goes out with no blank after it.
    EXPECT_EQ(bytes_of(DebuggerFrameMessage(ascii("RUN"), nullptr)), "RUN\r");
}

} // namespace
