// tests/files/text_input_stream_test.cpp
#include "files/streams/stream_classes.h"

#include "tests/files/scratch_folder.h"
#include "tests/files/stream_test_support.h"
#include "tests/support/wide_view.h"
#include "text/encodings/text_encoding_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Opens text input streams on files of the scratch folder and reads them line by line. What open
// returns carries a reference that the test must release, so the tests put it in a StreamObject at
// once.
class TextInputTest : public ScratchFolder {
protected:
    RuntimeObject* open(std::string const& name)
    {
        return stream_on_file(TextInputStreamDefinition(), path(name), kDataFileReadOnly);
    }
    // Every line until the end, then checks that the end stays the end.
    std::vector<std::string> lines(RuntimeObject* stream, RuntimeObject* encoding = nullptr)
    {
        std::vector<std::string> out;
        // The end is tested before each read. An empty file therefore gives no line at all, and a
        // line end at the very end of the file does not add an empty one.
        while (!TextInputStreamEOF(stream))
            out.push_back(bytes_of(TextInputStreamReadLine(stream, encoding)));
        EXPECT_EQ(bytes_of(TextInputStreamReadLine(stream, encoding)), "") << "after the end";
        return out;
    }
};

using Lines = std::vector<std::string>;

// Puts a zero byte after each character, which is little-endian UTF-16 for ASCII text only. The
// result is a plain byte string, to be compared with the bytes of a line.
std::string utf16(std::string const& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

TEST_F(TextInputTest, LineEndsOfEveryKind)
{
    // The format goes through the shell to printf, so its backslashes are doubled here and printf
    // turns them into bytes. The octal \357\273\277 becomes EF BB BF.
    struct Case { char const* printf_format; Lines lines; char const* why; };
    Case const cases[] = {
        { "a\\r\\nb\\n\\nc", { "a", "b", "", "c" }, "CR LF, LF, an empty line, a last line without end" },
        { "a\\rb\\r", { "a", "b" }, "a lone CR ends a line" },
        { "a\\n\\rb", { "a", "", "b" }, "LF CR is two line ends" },
        { "\\357\\273\\277x\\r\\n", { "\xEF\xBB\xBFx" }, "a byte-order mark stays in the first line" },
        { "", {}, "an empty file has no line" },
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string name = "lines" + std::to_string(n++);
        ASSERT_TRUE(shell("printf '" + std::string(c.printf_format) + "' > " + name));
        // Made inside the loop, so each stream is released before the next file is written.
        StreamObject stream(open(name));
        EXPECT_EQ(lines(stream), c.lines);
    }
}

TEST_F(TextInputTest, LinesAcrossTheReadAheadBuffer)
{
    // Lines of every length up to 40 with the three line ends in turn: a
    // line end at every offset of the scan, and across the buffer's end.
    std::string mixed;
    Lines mixedLines;
    for (int round = 0; round < 30; ++round) {
        // One round is 820 bytes of text and 55 bytes of line ends. As 875 does not divide 1024
        // evenly, the buffer's edge falls on a different place of the pattern from round to round.
        for (int length = 0; length <= 40; ++length) {
            mixedLines.push_back(std::string(size_t(length), char('a' + length % 26)));
            // A lone CR follows only lengths such as 2, 5 and 38, and the next line is then never
            // empty. This matters: before an empty line that ends in LF, the CR would join with it
            // into one line end and the expected list would be wrong.
            mixed += mixedLines.back() + (length % 3 == 0 ? "\r\n" : length % 3 == 1 ? "\n" : "\r");
        }
    }
    struct Case { std::string bytes; Lines lines; char const* why; };
    // The single cases are built around a buffer of 1024 bytes. With 1023 letters a CR is its last
    // byte, and the reader must look into the next filling to know whether an LF belongs to it.
    Case const cases[] = {
        { mixed, mixedLines, "many lines of many lengths" },
        { std::string(1023, 'a') + "\r\nb", { std::string(1023, 'a'), "b" },
          "CR as the 1024th byte and LF as the 1025th are one line end" },
        { std::string(1024, 'a') + "\r\n", { std::string(1024, 'a') }, "CR LF just after the buffer" },
        { std::string(3000, 'q') + "\nz", { std::string(3000, 'q'), "z" }, "a line longer than the buffer" },
        { std::string(1023, 'a') + "\r\rb", { std::string(1023, 'a'), "", "b" },
          "CR at the edge followed by another CR" },
        { std::string(1023, 'a') + "\nb", { std::string(1023, 'a'), "b" }, "LF as the buffer's last byte" },
        { std::string(1024, 'a') + "\nb", { std::string(1024, 'a'), "b" },
          "a line that fills the buffer, its LF the first byte of the next" },
        { std::string(1024, 'a'), { std::string(1024, 'a') }, "a last line without end that fills the buffer" },
        { "x\n" + std::string(1022, 'a'), { "x", std::string(1022, 'a') },
          "a last line without end up to the buffer's end" },
        { std::string(1022, 'a') + "\n\n\n", { std::string(1022, 'a'), "", "" },
          "empty lines on both sides of the buffer's edge" },
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string name = "edge" + std::to_string(n++);
        put(name, c.bytes);
        StreamObject stream(open(name));
        EXPECT_EQ(lines(stream), c.lines);
    }
}

TEST_F(TextInputTest, Utf16LinesAreScannedByUnits)
{
    // The test holds a reference to the encoding object and gives it back at the end.
    RuntimeObject* utf16_encoding = GetEncodingObjectFromCode(kEncodingUTF16);
    // Naming UTF-16LE makes iconv write no byte-order mark, so the first line is just "ab".
    ASSERT_TRUE(shell("printf 'ab\\r\\ncd\\n\\ref' | iconv -f UTF-8 -t UTF-16LE > wide"));
    {
        StreamObject stream(open("wide"));
        // Text keeps the returned record, so that both its tag and its bytes can be checked.
        Text first(TextInputStreamReadLine(stream, utf16_encoding));
        EXPECT_EQ(first.tag(), kEncodingUTF16);
        EXPECT_EQ(first.bytes(), utf16("ab"));
        // The bytes hold LF and then CR before "ef". These are two line ends, with an empty line
        // between them, just as in 8-bit text.
        EXPECT_EQ(lines(stream, utf16_encoding), (Lines { utf16("cd"), "", utf16("ef") }));
    }
    {
        // Units that hold a CR or LF byte are not line ends: U+0D0A is one character.
        put("nested", std::string("\x0A\x0D\x0D\x00", 4) + utf16("x"));
        StreamObject stream(open("nested"));
        // The bytes 0A 0D make the one unit 0D0A and stay in the line. The next unit, 0D 00, is a
        // real CR and ends it, which leaves "x" as the second line.
        EXPECT_EQ(lines(stream, utf16_encoding), (Lines { std::string("\x0A\x0D", 2), utf16("x") }));
    }
    {
        // From an odd position, a unit straddles the buffer's edge: it is carried
        // over whole, and the text comes out unsplit.
        std::string wide;
        // 700 units are 1400 bytes, enough to pass the 1024-byte buffer whatever offset they start
        // at.
        for (int i = 0; i < 700; ++i)
            wide += std::string("\xE9\x00", 2);
        put("odd", "XY\n" + wide + utf16("\r\nz"));
        StreamObject stream(open("odd"));
        // Without an encoding the line is scanned by bytes, which leaves the stream at offset 3.
        // Units then start at 3, 5 and so on up to 1023, and that last one has its second byte in
        // the next filling.
        EXPECT_EQ(bytes_of(TextInputStreamReadLine(stream, nullptr)), "XY") << "3 bytes of the buffer used";
        EXPECT_EQ(lines(stream, utf16_encoding), (Lines { wide, utf16("z") }));
    }
    {
        put("short", std::string("a\0b", 3));
        StreamObject stream(open("short"));
        // Three bytes are one whole unit and half of another. The half is returned as part of the
        // last line.
        EXPECT_EQ(lines(stream, utf16_encoding), (Lines { std::string("a\0b", 3) }))
            << "a final odd byte is kept, not lost and not overrun";
    }
    RuntimeUnlockObject(utf16_encoding);
}

// A UTF-16 line, and a UTF-16 read of bytes as they are (of an even and an
// odd count), each end with a whole zero unit in their wide view.
TEST_F(TextInputTest, Utf16TextsEndWithAWholeZeroUnit)
{
    RuntimeObject* utf16_encoding = GetEncodingObjectFromCode(kEncodingUTF16);
    // The file is 21 bytes: 8 for "abcd", 4 for the line end, 8 for "efgh" and the single "i" that
    // makes the last read odd.
    put("wide", utf16("abcd\r\nefgh") + "i");
    StreamObject stream(open("wide"));
    // Done again before each of the three reads, so that a zero after the text has to come from
    // the read itself and not from what a block happened to hold.
    DirtyTheSmallBlockPool();
    TALVstring line = TALVstring::adopt(TextInputStreamReadLine(stream, utf16_encoding));
    EXPECT_EQ(bytes_of(line), utf16("abcd"));
    EXPECT_TRUE(WideViewEndsWithAZeroUnit(line));
    DirtyTheSmallBlockPool();
    // The count is in bytes, not units: 4 takes "ef" and leaves "gh" and the "i" for the read of
    // 5.
    TALVstring even = TALVstring::adopt(TextInputStreamRead(stream, 4, utf16_encoding));
    EXPECT_EQ(even.Encoding(), kEncodingUTF16);
    EXPECT_TRUE(WideViewEndsWithAZeroUnit(even));
    DirtyTheSmallBlockPool();
    TALVstring odd = TALVstring::adopt(TextInputStreamRead(stream, 5, utf16_encoding));
    EXPECT_EQ(bytes_of(odd), utf16("gh") + "i");
    EXPECT_TRUE(WideViewEndsWithAZeroUnit(odd));
    RuntimeUnlockObject(utf16_encoding);
}

TEST_F(TextInputTest, PositionReadAndReadAll)
{
    put("mixed", "ab\r\ncdefgh");
    StreamObject stream(open("mixed"));
    EXPECT_EQ(bytes_of(TextInputStreamReadLine(stream, nullptr)), "ab");
    // Offset 4 is just after the CR LF, although more of this 10-byte file may already be in the
    // buffer.
    EXPECT_EQ(TextInputStreamGetPosition(stream, 0), 4u) << "the read-ahead does not show";
    EXPECT_EQ(bytes_of(TextInputStreamRead(stream, 2, nullptr)), "cd") << "buffered bytes first";
    EXPECT_EQ(bytes_of(TextInputStreamReadAll(stream, nullptr)), "efgh") << "exactly the rest";
    EXPECT_EQ(bytes_of(TextInputStreamRead(stream, 5, nullptr)), "");
    EXPECT_TRUE(TextInputStreamEOF(stream));

    // Moving back has to drop the buffered bytes and the end state. From offset 1 the first line
    // is only "b".
    TextInputStreamSetPosition(stream, 0, 1);
    EXPECT_FALSE(TextInputStreamEOF(stream));
    EXPECT_EQ(bytes_of(TextInputStreamReadLine(stream, nullptr)), "b");
    EXPECT_EQ(bytes_of(TextInputStreamRead(stream, 100, nullptr)), "cdefgh") << "fewer at the end of the data";
    EXPECT_EQ(bytes_of(TextInputStreamRead(stream, -3, nullptr)), "") << "a negative count reads nothing";
    TextInputStreamSetPosition(stream, 0, 100);
    EXPECT_EQ(bytes_of(TextInputStreamReadAll(stream, nullptr)), "") << "a position beyond the end";
}

TEST_F(TextInputTest, TagsComeFromTheArgumentOrTheStream)
{
    put("tags", "one\ntwo\nthree\n");
    StreamObject stream(open("tags"));
    EXPECT_EQ(Text(TextInputStreamReadLine(stream, nullptr)).tag(), kEncodingUTF8) << "the default";
    RuntimeObject* ascii = GetEncodingObjectFromCode(kEncodingASCII);
    EXPECT_EQ(Text(TextInputStreamReadLine(stream, ascii)).tag(), kEncodingASCII);
    auto* object = reinterpret_cast<TextInputStreamObject*>(stream.object);
    // Sets the stream's own encoding to null through the field's offset. With no argument and no
    // encoding in the stream, the next line is tagged as unknown and not as UTF-8.
    objSetter(stream, int32_t(offsetof(TextInputStreamObject, encoding)), nullptr);
    EXPECT_EQ(object->encoding, nullptr);
    EXPECT_EQ(Text(TextInputStreamReadLine(stream, nullptr)).tag(), kEncodingUnknown);
    RuntimeUnlockObject(ascii);
}

TEST_F(TextInputTest, AClosedStreamKeepsItsLastError)
{
    StreamObject stream(CreateInstance(TextInputStreamDefinition()));
    TextInputStreamHandleCtor(stream, 0x1230, kHandleTypeWin32Handle);   // not a handle: adopted unchecked
    // The read fails on the bad handle, and the line comes back empty.
    EXPECT_EQ(bytes_of(TextInputStreamReadLine(stream, nullptr)), "") << "a failing read ends the line, no loop";
    EXPECT_EQ(TextInputStreamLastErrorGetter(stream, 0), 6);
    TextInputStreamClose(stream);
    EXPECT_EQ(TextInputStreamLastErrorGetter(stream, 0), 6);
    // A loop that runs until the end, like the one in lines, would not stop on a closed stream, so
    // the calls here are made one at a time.
    EXPECT_FALSE(TextInputStreamEOF(stream)) << "a closed text input stream answers false";
    EXPECT_EQ(TextInputStreamGetPosition(stream, 0), 0u);
    EXPECT_EQ(bytes_of(TextInputStreamReadAll(stream, nullptr)), "");
    // After Close the getter answers -1 and no longer the number the stream was given.
    EXPECT_EQ(TextInputStreamHandleGetter(stream, kHandleTypeWin32Handle), -1);
}

TEST_F(TextInputTest, AHugeCountReadsWhatIsThere)
{
    put("empty", "");
    StreamObject empty(open("empty"));
    EXPECT_EQ(bytes_of(TextInputStreamRead(empty, 0x7FFFFFFF, nullptr)), "") << "an empty file";
    // Reaching the end at once is not an error, however many bytes were asked for.
    EXPECT_EQ(TextInputStreamLastErrorGetter(empty, 0), 0);

    // A pipe reports no length; the count still reserves no memory.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "piped", 5), 5);
    // The write end must be closed before reading. While it is open, a read of the drained pipe
    // would wait for more data and not report the end.
    close(ends[1]);
    StreamObject piped(CreateInstance(TextInputStreamDefinition()));
    TextInputStreamHandleCtor(piped, ends[0], kHandleTypeFileNumber);
    // The read has to go on until the pipe ends and return the 5 bytes it found, as there is no
    // length to limit the count beforehand.
    EXPECT_EQ(bytes_of(TextInputStreamRead(piped, 0x7FFFFFFF, nullptr)), "piped");
    EXPECT_EQ(bytes_of(TextInputStreamRead(piped, 0x7FFFFFFF, nullptr)), "") << "at its end";
    TextInputStreamClose(piped);
}
