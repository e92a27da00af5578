// tests/runtime/console_output_test.cpp
#include "runtime/application/console_output.h"

#include "text/encodings/text_encoding.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {


// Captures what the console functions write to stdout and stderr and compares it byte for byte,
// line end included. Strings are built in a chosen encoding, printed while the stream is captured,
// and returned as std::string, which keeps zero bytes in the comparison. The last test writes to a
// temporary file instead, to see the flush itself.
TALVstring utf16(std::u16string const& units)
{
    TALVstring s;
    s.SetUTF16(units.data(), uint32_t(units.size()));
    return s;
}

std::string printed(TALVstring const& s)
{
    // The capture has to begin before the print, and fetching the text ends it, so the two calls
    // must stay paired.
    testing::internal::CaptureStdout();
    RuntimeConsolePrint(s.record());
    return testing::internal::GetCapturedStdout();
}

std::string printed_error(TALVstring const& s)
{
    testing::internal::CaptureStderr();
    RuntimeConsolePrintError(s.record());
    return testing::internal::GetCapturedStderr();
}

using namespace std::string_literals;

} // namespace

TEST(ConsoleOutput, PrintWritesTheWholeTextAndTheLineEnd)
{
    uint32_t const cp1252 = kEncodingCodePageBase + 1252;
    struct Case { TALVstring text; std::string expected; char const* why; };
    // Texts with a zero byte need the s suffix, since a plain literal would be cut at the zero
    // when converted to std::string.
    Case const cases[] = {
        { text("a\0b"s, kEncodingASCII), "a\0b\r\n"s, "bytes after a zero byte are written" },
        { text("a\0\xC3\xA9"s, kEncodingUTF8), "a\0\xC3\xA9\r\n"s,
          "a zero byte in text written as wide characters" },
        { utf16(u"a\0\u00E9"s), "a\0\xC3\xA9\r\n"s, "a zero unit in UTF-16 text" },
        { text("plain", kEncodingUTF8), "plain\r\n", "7-bit UTF-8 byte for byte" },
        { text("\xE9\x80", cp1252), "\xC3\xA9\xE2\x82\xAC\r\n", "1252 text reaches the terminal as UTF-8" },
        { utf16(u"\u4E2D"), "\xE4\xB8\xAD\r\n", "UTF-16 as UTF-8" },
        { text("\xE9", kEncodingASCII), "\xE9\r\n", "ASCII-tagged text is never converted" },
        { TALVstring(), "", "an empty text writes nothing, not even the line end" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(printed(c.text), c.expected);
    }
}

TEST(ConsoleOutput, PrintErrorWritesNoLineEnd)
{
    EXPECT_EQ(printed_error(text("x\0y"s, kEncodingASCII)), "x\0y"s);
    EXPECT_EQ(printed_error(text("\xC3\xA9", kEncodingUTF8)), "\xC3\xA9");
    EXPECT_EQ(printed_error(TALVstring()), "");
}

TEST(ConsoleOutput, WriterFlushesTheStream)
{
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    WriteStringToStdStream(stream, text("abc", kEncodingASCII));
    // Read the file under the stream: the bytes are there only if flushed.
    char buffer[8] = {};
    // pread goes to the descriptor, past the stream's own buffer. Exactly 3 bytes also shows that
    // no line end was added.
    EXPECT_EQ(pread(fileno(stream), buffer, sizeof buffer, 0), 3);
    // The buffer started zeroed, so the three bytes are followed by a terminator.
    EXPECT_STREQ(buffer, "abc");
    fclose(stream);
}
