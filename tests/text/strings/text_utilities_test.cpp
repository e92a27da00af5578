// tests/text/strings/text_utilities_test.cpp: escapes, percent coding, labels,
// the ASCII tester and MsgBox.
#include "text/strings/ampersand_labels.h"
#include "text/strings/ascii_tester.h"
#include "text/strings/backslash_escapes.h"
#include "runtime/application/message_box.h"
#include "text/strings/percent_encoding.h"
#include "tests/support/string_builtins_support.h"

#include <gtest/gtest.h>

using namespace string_test;

// Independent checks of small text helpers, each comparing output bytes and, where it matters, the
// encoding tag of the result. Both codings are tested in each direction, including malformed
// input, which has to decode to something definite instead of failing. The rest covers ampersand
// removal from labels in several encodings, the scan for bytes with the top bit set, and the
// message box calls.
TEST(BackslashEscape, EncodeAndDecode)
{
    TALVstring s = text("\t\"\xE9?\\a\x01\x7F\r");
    TALVstring encoded = TALVstring::adopt(EncodeBackslashEscapeString(s.record()));
    EXPECT_EQ(bytes_of(encoded), "\\t\\\"\\xE9\\?\\\\a\\x01\\x7F\\r");
    EXPECT_EQ(encoded.Encoding(), kEncodingASCII);
    TALVstring decoded = TALVstring::adopt(DecodeBackslashEscapeString(encoded.record()));
    EXPECT_EQ(bytes_of(decoded), bytes_of(s));
    // Decoding tags the result UTF-8 without regard to its bytes, which here include a lone 0xE9.
    EXPECT_EQ(decoded.Encoding(), kEncodingUTF8);
    EXPECT_EQ(EncodeBackslashEscapeString(nullptr), nullptr);
}

TEST(BackslashEscape, EncodeBoundaries)
{
    struct Case { char byte; char const* want; char const* why; };
    static constexpr Case cases[] = {
        { '\x06', "\\x06", "below the lettered controls" },
        { '\x07', "\\a", "first lettered control" },
        { '\x0D', "\\r", "last lettered control" },
        { '\x0E', "\\x0E", "after the lettered controls" },
        { '\x1F', "\\x1F", "last control byte" },
        { ' ', " ", "space is printable" },
        { '~', "~", "last printable byte" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring s = text(std::string(1, c.byte));
        EXPECT_EQ(bytes_of(EncodeBackslashEscapeString(s.record())), c.want);
    }
}

TEST(BackslashEscape, DecodeStaysInsideTheText)
{
    // Each input is its own record, so a read past the end would show under
    // the sanitizers; the expectations say what a short escape gives.
    struct Case { std::string in, want; };
    // At most two characters after \x are used, so \x41B is A followed by a plain B. In \xZ1 the Z
    // is consumed but adds nothing, leaving 1; with no digits at all the value stays 0.
    Case const cases[] = {
        { "ab\\", "ab\\" },          // a lone trailing backslash stays
        { "\\x", std::string(1, '\0') },
        { "\\xA", "\x0A" },
        { "\\x41B", "AB" },
        { "\\xZ1", "\x01" },         // a bad digit contributes nothing
        { "\\q", "q" },              // an unknown escape gives its letter
        { "\\n\\v\\f\\b", "\n\v\f\b" },
    };
    for (auto const& c : cases) {
        TALVstring s = text(c.in);
        EXPECT_EQ(bytes_of(DecodeBackslashEscapeString(s.record())), c.want) << c.in;
    }
}

TEST(PercentCoding, RoundTripsAndMalformedInput)
{
    EXPECT_EQ(bytes_of(PercentEncode(text("a b/c.txt"))), "a%20b%2Fc.txt");
    EXPECT_EQ(bytes_of(PercentEncode(text("~-_.\xE9"))), "%7E-_.%E9");
    EXPECT_EQ(PercentEncode(text("a")).Encoding(), kEncodingASCII);
    struct Case { std::string in, want; };
    // A percent sign without two hex digits behind it is copied, and decoding goes on at the very
    // next character. So %%41 keeps the first sign and still decodes %41 to A.
    Case const cases[] = {
        { "%41%62", "Ab" },
        { "%7e", "~" },
        { "50% off", "50% off" },
        { "%zz", "%zz" },
        { "a%4", "a%4" },
        { "%", "%" },
        { "%%41", "%A" },
    };
    for (auto const& c : cases) {
        TALVstring decoded = PercentDecode(text(c.in), kEncodingUTF8);
        EXPECT_EQ(bytes_of(decoded), c.want) << c.in;
        EXPECT_EQ(decoded.Encoding(), kEncodingUTF8);
    }
    std::string all;
    // The counter is an int because a byte would wrap before reaching 256.
    for (int b = 0; b < 256; ++b)
        all.push_back(char(b));
    EXPECT_EQ(bytes_of(PercentDecode(PercentEncode(text(all)), kEncodingUnknown)), all);
}

TEST(StripAmpersands, MnemonicsByEncoding)
{
    struct Case { TALVstring in; std::string want; int32_t mnemonic; };
    // The mnemonic is a Unicode code point whatever the encoding: 82 A0 gives 0x3042. With several
    // marked letters the last one wins, while a doubled or trailing ampersand marks none.
    Case const cases[] = {
        { text("&File"), "File", 'F' },
        { text("Save && Exit"), "Save & Exit", 0 },
        { text("&Open &Recent"), "Open Recent", 'R' },
        { text("End&"), "End", 0 },
        { text("&\xC3\xA9t\xC3\xA9", kEncodingUTF8), "\xC3\xA9t\xC3\xA9", 0xE9 },
        { wide(u"&\u00E9"), utf16_bytes(u"\u00E9"), 0xE9 },
        { text("&\x82\xA0", kShiftJIS), "\x82\xA0", 0x3042 },
        { text("&"), "", 0 },
    };
    for (auto const& c : cases) {
        // A copy, since the call rewrites the string in place and the original's encoding is
        // compared afterwards.
        TALVstring s = c.in;
        // Starting from -1 shows that 0 was really written when there is no mnemonic.
        int32_t mnemonic = -1;
        StringStripAmpersands(&s, &mnemonic);
        EXPECT_EQ(bytes_of(s), c.want);
        EXPECT_EQ(mnemonic, c.mnemonic) << c.want;
        if (!s.IsNil()) {
            EXPECT_EQ(s.Encoding(), c.in.Encoding());
        }
    }
}

TEST(ASCIITester, TopBitAnywhere)
{
    ASCIIByteTester const& tester = GetASCIIByteTester();
    EXPECT_EQ(&tester, &GetASCIIByteTester());
    // Nine bytes are one more than an eight-byte word, so a tester that reads whole words must
    // also look at the byte left over.
    uint8_t bytes[9] = { 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i' };
    EXPECT_TRUE(tester.IsASCIIRange(bytes, 0));
    EXPECT_TRUE(tester.IsASCIIRange(bytes, 9));
    for (int i = 0; i < 9; ++i) {
        bytes[i] = 0x80;
        EXPECT_FALSE(tester.IsASCIIRange(bytes, 9)) << i;
        // Restores an ASCII byte, so only one position at a time has its top bit set.
        bytes[i] = 'x';
    }
}

TEST(MsgBox, DoesNothing)
{
    TALVstring m = text("hi");
    RuntimeMsgBox(m.record());
    EXPECT_EQ(VB_RuntimeMsgBox(m.record(), 0, nullptr), 0);
}
