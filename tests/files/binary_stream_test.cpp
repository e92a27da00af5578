// tests/files/binary_stream_test.cpp
#include "files/streams/stream_classes.h"

#include "files/streams/memory_block_stream.h"
#include "platform/files/files.h"
#include "runtime/exceptions/exception_classes.h"
#include "tests/files/scratch_folder.h"
#include "tests/files/stream_test_support.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"
#include "text/encodings/text_encoding_objects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Runs the binary stream functions over files in a scratch folder, over a string in memory and
// over a file handle taken from another object, and compares both the values read back and the
// bytes left on disk. StreamObject owns a stream and closes it at the end of its scope, which is
// why several tests use an inner block before they look at the file. Missing data, closed streams
// and nil objects give zero values or empty strings; an unsupported handle type raises an
// exception.
class BinaryStreamTest : public ScratchFolder {
protected:
    // The trailing true is the one difference from open(). Tests use this method for names that do
    // not exist yet, and open() after put() has written the file.
    RuntimeObject* create(std::string const& name)
    {
        return stream_on_file(BinaryStreamDefinition(), path(name), kDataFileReadWrite, true);
    }
    RuntimeObject* open(std::string const& name)
    {
        return stream_on_file(BinaryStreamDefinition(), path(name), kDataFileReadWrite);
    }
};

std::string hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up give a table index of 8 to 15; a
    // negative char would shift to a negative index.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(std::string const& text)
{
    std::string out;
    // Takes two digits at a time and drops an odd last digit, since the loop stops when no full
    // pair is left.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += char(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// Sets the field in the object behind the stream directly. Typed reads and writes follow it, so it
// has to be set before the first write and stay the same for the read-back.
void set_little_endian(RuntimeObject* stream, bool little)
{
    reinterpret_cast<BinaryStreamObject*>(stream)->littleEndian = little;
}

} // namespace

// The bytes of each row were computed once with Python's struct module
// (">" and "<" formats).
TEST_F(BinaryStreamTest, TypedValuesInBothByteOrders)
{
    // A row checks a value twice. Reading it back alone would miss a mistake made the same way in
    // writer and reader; the expected file bytes catch that.
    struct Case {
        char const* what;
        std::function<void(RuntimeObject*)> write;
        std::function<bool(RuntimeObject*)> read_back;
        char const* big;
        char const* little;
    };
    // Int16 -2 and UInt16 65534 share the bytes fffe, so only the reader's sign handling tells
    // them apart. The one-byte rows have equal columns because byte order cannot matter there.
    // 0x1C8 is 456, and its low 8 bits are 456 - 256 = 200, or c8. A Boolean written as 7 is
    // stored as 01.
    Case const cases[] = {
        { "short -2", [](RuntimeObject* s) { BinaryStreamWriteShort(s, -2); },
          [](RuntimeObject* s) { return BinaryStreamReadShort(s) == -2; }, "fffe", "feff" },
        { "UInt16 65534", [](RuntimeObject* s) { BinaryStreamWriteUInt16(s, 65534); },
          [](RuntimeObject* s) { return BinaryStreamReadUInt16(s) == 65534; }, "fffe", "feff" },
        { "Int16 -2", [](RuntimeObject* s) { BinaryStreamWriteInt16(s, -2); },
          [](RuntimeObject* s) { return BinaryStreamReadInt16(s) == -2; }, "fffe", "feff" },
        { "long 1", [](RuntimeObject* s) { BinaryStreamWriteLong(s, 1); },
          [](RuntimeObject* s) { return BinaryStreamReadLong(s) == 1; }, "00000001", "01000000" },
        { "UInt32", [](RuntimeObject* s) { BinaryStreamWriteUInt32(s, 0xDEADBEEF); },
          [](RuntimeObject* s) { return BinaryStreamReadUInt32(s) == 0xDEADBEEF; }, "deadbeef", "efbeadde" },
        { "Int64 -2", [](RuntimeObject* s) { BinaryStreamWriteInt64(s, -2); },
          [](RuntimeObject* s) { return BinaryStreamReadInt64(s) == -2; }, "fffffffffffffffe", "feffffffffffffff" },
        { "UInt64", [](RuntimeObject* s) { BinaryStreamWriteUInt64(s, 0x0102030405060708ull); },
          [](RuntimeObject* s) { return BinaryStreamReadUInt64(s) == 0x0102030405060708ull; }, "0102030405060708",
          "0807060504030201" },
        { "single 1.5", [](RuntimeObject* s) { BinaryStreamWriteFloat(s, 1.5); },
          [](RuntimeObject* s) { return BinaryStreamReadFloat(s) == 1.5; }, "3fc00000", "0000c03f" },
        { "double -0.1", [](RuntimeObject* s) { BinaryStreamWriteDouble(s, -0.1); },
          [](RuntimeObject* s) { return BinaryStreamReadDouble(s) == -0.1; }, "bfb999999999999a",
          "9a9999999999b9bf" },
        { "Int8 -5", [](RuntimeObject* s) { BinaryStreamWriteInt8(s, -5); },
          [](RuntimeObject* s) { return BinaryStreamReadInt8(s) == -5; }, "fb", "fb" },
        { "byte 0x1C8 keeps its low 8 bits", [](RuntimeObject* s) { BinaryStreamWriteByte(s, 0x1C8); },
          [](RuntimeObject* s) { return BinaryStreamReadByte(s) == 200; }, "c8", "c8" },
        { "UInt8 200", [](RuntimeObject* s) { BinaryStreamWriteUInt8(s, 200); },
          [](RuntimeObject* s) { return BinaryStreamReadUInt8(s) == 200; }, "c8", "c8" },
        { "Boolean", [](RuntimeObject* s) { BinaryStreamWriteBoolean(s, 7); },
          [](RuntimeObject* s) { return BinaryStreamReadBoolean(s); }, "01", "01" },
    };
    int n = 0;
    for (Case const& c : cases) {
        for (bool little : { false, true }) {
            SCOPED_TRACE(std::string(c.what) + (little ? " little-endian" : " big-endian"));
            // A fresh name for each run keeps the bytes of an earlier value out of the comparison.
            std::string name = "typed" + std::to_string(n++);
            {
                StreamObject stream(create(name));
                set_little_endian(stream, little);
                c.write(stream);
                BinaryStreamSetPosition(stream, 0, 0);
                EXPECT_TRUE(c.read_back(stream));
                // Being at the end shows that the read consumed exactly as many bytes as the write
                // produced.
                EXPECT_TRUE(BinaryStreamEOF(stream));
            }
            EXPECT_EQ(hex(content(name)), little ? c.little : c.big);
        }
    }
}

TEST_F(BinaryStreamTest, ShortDataGivesZeroValues)
{
    put("short", unhex("fffe010203"));
    StreamObject stream(open("short"));
    // No byte order was set, and fffe read as 65534 shows that big-endian is the default;
    // little-endian would give 65279.
    EXPECT_EQ(BinaryStreamReadUInt16(stream), 65534);
    // A long needs 4 bytes. With 3 left the result is 0, not a value made of the bytes that came.
    EXPECT_EQ(BinaryStreamReadLong(stream), 0) << "3 bytes left";
    EXPECT_TRUE(BinaryStreamEOF(stream)) << "the bytes that came are consumed";
    EXPECT_EQ(BinaryStreamReadDouble(stream), 0.0);
    EXPECT_EQ(BinaryStreamGetLength(stream, 0), 5u);
}

TEST_F(BinaryStreamTest, PascalStringsAndRawBytes)
{
    {
        StreamObject stream(create("pstring"));
        std::string long_text(300, 'p');
        // Index 254 is the last of the 255 bytes that a one-byte length can count, so a cut one
        // byte too early would lose the E.
        long_text[254] = 'E';
        BinaryStreamWritePString(stream, TALVstring::FromCString(long_text.c_str()).record());
        // A nil string is written as a lone zero length byte and reads back as an empty string.
        BinaryStreamWritePString(stream, nullptr);
        BinaryStreamSetPosition(stream, 0, 0);
        RuntimeObject* ascii = GetEncodingObjectFromCode(kEncodingASCII);
        Text back(BinaryStreamReadPString(stream, ascii));
        EXPECT_EQ(back.bytes(), long_text.substr(0, 255)) << "cut to 255 bytes";
        EXPECT_EQ(back.tag(), kEncodingASCII);
        EXPECT_EQ(bytes_of(BinaryStreamReadPString(stream, nullptr)), "");
        RuntimeUnlockObject(ascii);
    }
    std::string file = content("pstring");
    // One length byte, 255 characters and the zero length of the nil string make 257.
    ASSERT_EQ(file.size(), 257u);
    EXPECT_EQ(uint8_t(file[0]), 0xFF);
    EXPECT_EQ(file[256], '\0');

    // The length byte promises 10 bytes and 4 follow. The literal is in two parts because "a" to
    // "d" would otherwise continue the hexadecimal escape.
    put("truncated", "\x0A" "abcd");
    StreamObject truncated(open("truncated"));
    EXPECT_EQ(bytes_of(BinaryStreamReadPString(truncated, nullptr)), "abcd") << "the bytes that are there";

    put("hundred", std::string(95, '.') + "12345");
    StreamObject raw(open("hundred"));
    BinaryStreamSetPosition(raw, 0, 95);
    // The file has 100 bytes, so from position 95 a request for 100 can yield 5.
    Text five(BinaryStreamRead(raw, 100, nullptr));
    EXPECT_EQ(five.bytes(), "12345");
    EXPECT_EQ(five.tag(), kEncodingUnknown) << "the stream has no encoding of its own";
    EXPECT_EQ(bytes_of(BinaryStreamRead(raw, 100, nullptr)), "");
    EXPECT_EQ(bytes_of(BinaryStreamRead(raw, -1, nullptr)), "") << "a negative count reads nothing";
    BinaryStreamSetPosition(raw, 0, 500);
    EXPECT_EQ(bytes_of(BinaryStreamRead(raw, 10, nullptr)), "") << "a position beyond the end";
    // The empty read left the position at 500, so this one byte ends at 501.
    BinaryStreamWrite(raw, TALVstring::FromCString("!").record());
    EXPECT_EQ(BinaryStreamGetLength(raw, 0), 501u) << "a file accepts positions beyond its end";
    BinaryStreamSetLength(raw, 0, 3);
    // The new length is visible in the file while the stream is still open.
    EXPECT_EQ(content("hundred"), "...");
}

TEST_F(BinaryStreamTest, AStreamOverAStringIsReadOnly)
{
    TALVstring text = TALVstring::FromCString("bytes");
    StreamObject stream(CreateInstance(BinaryStreamDefinition()));
    BinaryStringStringCtor(stream, text.record());
    EXPECT_EQ(BinaryStreamGetLength(stream, 0), 5u);
    EXPECT_EQ(bytes_of(BinaryStreamRead(stream, 5, nullptr)), "bytes");
    BinaryStreamSetPosition(stream, 0, 0);
    // From the start, 4 bytes would fit into the 5 of the string, so the refusal comes from the
    // stream being read-only and not from a lack of room.
    BinaryStreamWriteLong(stream, 1);
    EXPECT_EQ(BinaryStreamLastErrorGetter(stream, 0), 100);
    EXPECT_EQ(std::string(text.CString()), "bytes");
    EXPECT_EQ(BinaryStreamHandleGetter(stream, kHandleTypeFilePointer), -1);
    BinaryStreamClose(stream);
    EXPECT_TRUE(BinaryStreamEOF(stream));
    // The error of the refused write can still be read after the close, although position, data
    // and handle are gone.
    EXPECT_EQ(BinaryStreamLastErrorGetter(stream, 0), 100);
    EXPECT_EQ(BinaryStreamReadLong(stream), 0);
    EXPECT_EQ(BinaryStreamGetPosition(stream, 0), 0u);
    EXPECT_EQ(BinaryStreamHandleGetter(stream, kHandleTypeWin32Handle), -1);
}

TEST_F(BinaryStreamTest, StreamsOverHandles)
{
    put("handled", "0123456789");
    DataFile* owner = NewDataFile();
    ASSERT_TRUE(owner->Open(path("handled").record(), kDataFileReadOnly));
    ASSERT_TRUE(owner->SetPosition(6));
    int32_t handle = owner->GetHandle(kHandleTypeWin32Handle);
    owner->handle = nullptr;   // the stream takes the handle over
    // With its handle cleared, the destroyed object closes nothing, and the handle stays open at
    // position 6 for the stream.
    StreamMechanism::Destroy(owner);
    {
        StreamObject stream(CreateInstance(BinaryStreamDefinition()));
        BinaryStreamHandleCtor(stream, handle, kHandleTypeWin32Handle);
        EXPECT_EQ(bytes_of(BinaryStreamRead(stream, 2, nullptr)), "67") << "from the handle's position";
        EXPECT_EQ(BinaryStreamHandleGetter(stream, kHandleTypeWin32Handle), handle);
    }   // closing the stream closed the handle
    EXPECT_EQ(PlatformFileDescriptor(reinterpret_cast<HANDLE>(intptr_t(handle))), -1);

    for (int32_t type : { int32_t(kHandleTypeMacFileRefNum), int32_t(kHandleTypeMacFileSpecPointer), 0, 9 }) {
        SCOPED_TRACE(type);
        StreamObject stream(CreateInstance(BinaryStreamDefinition()));
        // The type alone decides here: the two Mac types and the numbers 0 and 9 are refused by
        // raising, and the object can still be asked for EOF afterwards.
        auto call = CallRecordingRaises([&] { BinaryStreamHandleCtor(stream, 1, type); });
        EXPECT_EQ(call.raised, (std::vector<RaisedException> { { "UnsupportedFormatException", "", 0 } }));
        EXPECT_TRUE(BinaryStreamEOF(stream)) << "left without a back end";
    }
}

TEST(BinaryStreamObject, NilObjectsAreReported)
{
    ReportRecorder reports;
    EXPECT_EQ(BinaryStreamReadLong(nullptr), 0);
    EXPECT_EQ(BinaryStreamReadInt64(nullptr), 0);
    EXPECT_EQ(BinaryStreamLastErrorGetter(nullptr, 0), 0);
    auto taken = reports.take();
    // Each call returns 0 and goes on after its report, so one recorder collects all three in call
    // order.
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].module, "runFileAccess");
    EXPECT_EQ(taken[0].condition, "stream");
    EXPECT_EQ(taken[1].condition, "obj");
    EXPECT_EQ(taken[2].message, std::optional<std::string>("No binary stream to get last error code on!"));
}
