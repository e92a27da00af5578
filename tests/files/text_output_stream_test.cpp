// tests/files/text_output_stream_test.cpp
#include "files/streams/stream_classes.h"

#include "platform/files/paths.h"
#include "runtime/objects/intrinsic_types.h"
#include "tests/files/scratch_folder.h"
#include "tests/files/stream_test_support.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Makes output streams on new files of the scratch folder. The tests compare the raw bytes of the
// file, since a line end depends on the encoding of the text before it.
class TextOutputTest : public ScratchFolder {
protected:
    RuntimeObject* create(std::string const& name)
    {
        // With the last argument true the file is made by Create, and the access value passed here
        // is not used.
        return stream_on_file(TextOutputStreamDefinition(), path(name), kDataFileReadWrite, true);
    }
};

// Labels the bytes with an encoding without converting them. The size is passed along, so the zero
// bytes of UTF-16 text are kept.
TALVstring tagged(std::string const& bytes, uint32_t encoding)
{
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), encoding);
}

} // namespace

TEST_F(TextOutputTest, LineEndsFollowTheTextAndTheDelimiter)
{
    struct Case { TALVstring text; TALVstring delimiter; std::string file; char const* why; };
    // An empty delimiter stands for CR LF in the encoding of the line. One that is set is
    // converted first: ";" in ASCII becomes 3B 00 after a UTF-16 line, while "#" of unknown
    // encoding stays one byte and leaves the file with an odd length.
    Case const cases[] = {
        { TALVstring(), TALVstring(), "\r\n", "an empty line is CR LF only" },
        { tagged("abc", kEncodingUTF8), TALVstring(), "abc\r\n", "an 8-bit line" },
        { tagged(std::string("a\0b\0", 4), kEncodingUTF16), TALVstring(), std::string("a\0b\0\r\0\n\0", 8),
          "a UTF-16 line ends in UTF-16" },
        { tagged("abc", kEncodingASCII), tagged("\n", kEncodingASCII), "abc\n", "a one-character delimiter" },
        { tagged(std::string("a\0", 2), kEncodingUTF16), tagged(";", kEncodingASCII), std::string("a\0;\0", 4),
          "the delimiter is converted to the line's encoding" },
        { tagged(std::string("a\0", 2), kEncodingUTF16), tagged("#", kEncodingUnknown), std::string("a\0#", 3),
          "a delimiter of no particular encoding is taken as it is" },
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string name = "out" + std::to_string(n++);
        {
            StreamObject stream(create(name));
            // The delimiter is set in every case, the empty one too, so an empty value must work
            // as the default does.
            stringSetter(stream, int32_t(offsetof(TextOutputStreamObject, delimiter)), c.delimiter.record());
            TextOutputStreamWriteLine(stream, c.text.record());
            EXPECT_EQ(TextOutputStreamLastErrorGetter(stream, 0), 0);
        }   // the last reference closes it
        EXPECT_EQ(content(name), c.file);
    }
}

TEST_F(TextOutputTest, LineEndsOfManyEncodingsInTurn)
{
    // Several encodings in turn, and back again: each line ends in its own
    // encoding (EBCDIC's LF is 25).
    struct Line { uint32_t encoding; std::string end; };
    // UTF-16, 0x0C01 and ASCII each come twice with others in between. A line end kept over from
    // an earlier line of another encoding would show up in the file.
    Line const lines[] = {
        { kEncodingASCII, "\r\n" }, { kEncodingUTF16, std::string("\r\0\n\0", 4) },
        { 0x0C01, "\x0D\x25" }, { kEncodingUTF8, "\r\n" }, { 0x0201, "\r\n" },
        { kEncodingUTF16, std::string("\r\0\n\0", 4) }, { 0x0C01, "\x0D\x25" }, { kEncodingASCII, "\r\n" },
    };
    std::string expected;
    {
        StreamObject stream(create("turns"));
        for (Line const& line : lines) {
            // The text is written as it is, so the byte of "x" is the same under 0x0C01. Only the
            // line end differs there, as 0D 25.
            std::string const text = line.encoding == kEncodingUTF16 ? std::string("x\0", 2) : "x";
            TextOutputStreamWriteLine(stream, tagged(text, line.encoding).record());
            expected += text + line.end;
        }
    }
    // Compared after the stream's scope has ended, when the file is closed.
    EXPECT_EQ(content("turns"), expected);
}

TEST_F(TextOutputTest, WriteFlushAndClose)
{
    StreamObject stream(create("plain"));
    TextOutputStreamWrite(stream, tagged("one ", kEncodingUTF8).record());
    // A null text adds nothing to the file.
    TextOutputStreamWrite(stream, nullptr);
    TextOutputStreamFlush(stream);
    // Read while the stream is still open, so the bytes must have reached the file before Close.
    EXPECT_EQ(content("plain"), "one ") << "written straight through";
    TextOutputStreamClose(stream);
    TextOutputStreamWrite(stream, tagged("two", kEncodingUTF8).record());
    TextOutputStreamWriteLine(stream, tagged("three", kEncodingUTF8).record());
    EXPECT_EQ(content("plain"), "one ") << "nothing after Close, and nothing raised";
    // Starts after the two writes, so the one report it holds comes from Flush. On a closed stream
    // Write and WriteLine do nothing, but Flush reports the absent mechanism.
    ReportRecorder reports;
    TextOutputStreamFlush(stream);
    auto taken = reports.take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].condition, "obj->mechanism");
}

TEST_F(TextOutputTest, WriteErrorShowsAFullDisk)
{
    TALVstring full;
    // On Linux /dev/full can be opened like a file, but each write to it fails for lack of space.
    // Its path is turned into the Windows form before it is handed to the stream.
    std::u16string windows = PlatformWindowsPathFromHost("/dev/full");
    full.SetUTF16(windows.data(), uint32_t(windows.size()));
    StreamObject stream(stream_on_file(TextOutputStreamDefinition(), full, kDataFileReadWrite));
    // Opening succeeded without an error, so the code seen later comes from the write.
    EXPECT_EQ(TextOutputStreamLastErrorGetter(stream, 0), 0);
    TextOutputStreamWriteLine(stream, tagged("lost?", kEncodingUTF8).record());
    EXPECT_EQ(TextOutputStreamLastErrorGetter(stream, 0), 112) << "the system's code for a full disk";
    TextOutputStreamClose(stream);
    // Close must not clear the error, or a program that looks at it only after closing would miss
    // the lost line.
    EXPECT_EQ(TextOutputStreamLastErrorGetter(stream, 0), 112) << "kept after Close";
}
