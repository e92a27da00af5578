// tests/files/stream_mechanism_test.cpp
#include "files/streams/stream_mechanism.h"

#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies from the start of the block up to the stream's length, not its position, so a test may
// seek before comparing. A stream that has no buffer gives no bytes, even when its length was set
// to something other than 0.
Bytes written(MemoryStreamMechanism const& stream)
{
    auto const* data = static_cast<uint8_t const*>(stream.buffer ? stream.buffer->block : nullptr);
    return data ? Bytes(data, data + stream.length) : Bytes();
}

} // namespace

TEST(CompactInteger, EncodesAndReadsBack)
{
    // The first byte holds six value bits, 0x40 for a minus sign and 0x80 when more bytes follow.
    // Each later byte adds seven bits, low ones first. So 8191 is 63 in 0xBF plus 127 * 64 in
    // 0x7F, and -64 is 0xC0 (sign, continuation, 0) and then 1 * 64.
    struct Case { int32_t value; Bytes bytes; };
    // The values sit on both sides of each change in size: 63 and 64, 8191 and 8192. INT32_MIN
    // stands apart, as its first byte has no sign bit: the last byte gives 0x10 << 27, which is
    // 2^31, and this has to come back as INT32_MIN.
    static Case const cases[] = {
        { 0, { 0x00 } },
        { 63, { 0x3F } },
        { 64, { 0x80, 0x01 } },
        { 8191, { 0xBF, 0x7F } },
        { 8192, { 0x80, 0x80, 0x01 } },
        { -1, { 0x41 } },
        { -63, { 0x7F } },
        { -64, { 0xC0, 0x01 } },
        { INT32_MAX, { 0xBF, 0xFF, 0xFF, 0xFF, 0x0F } },
        { INT32_MIN, { 0x80, 0x80, 0x80, 0x80, 0x10 } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        MemoryStreamMechanism stream;
        ASSERT_TRUE(StreamWriteCompactInteger(&stream, c.value));
        EXPECT_EQ(written(stream), c.bytes);
        stream.SetPosition(0);
        // A start value that is not among the cases, so a read that stores nothing cannot pass for
        // a right one.
        int32_t back = 12345;
        ASSERT_TRUE(StreamReadCompactInteger(&stream, &back));
        EXPECT_EQ(back, c.value);
        // The end of the data shows that the reader took exactly as many bytes as the writer made.
        EXPECT_TRUE(stream.IsEOF());
    }
}

TEST(CompactInteger, ReadFailsWhenTheDataEndsAfterAContinuationByte)
{
    BufferStreamMechanism stream;
    // The top bit promises another byte, but the buffer's length of 1 ends the data there.
    uint8_t const bytes[] = { 0x80 };
    BufferStreamMechanismSetBuffer(&stream, bytes, 1);
    int32_t value = 0;
    EXPECT_FALSE(StreamReadCompactInteger(&stream, &value));
}

TEST(TypedHelpers, SwapBytesChoosesTheOrderOnTheMedium)
{
    MemoryStreamMechanism stream;
    ASSERT_TRUE(StreamWriteLong(&stream, 0x01020304));
    // The flag acts on the calls that follow it. The four bytes already written stay 4, 3, 2, 1,
    // while the same number now goes out as 1, 2, 3, 4.
    stream.SetSwapBytes();
    ASSERT_TRUE(StreamWriteLong(&stream, 0x01020304));
    ASSERT_TRUE(StreamWriteShort(&stream, 0x0102));
    EXPECT_EQ(written(stream), (Bytes { 4, 3, 2, 1, 1, 2, 3, 4, 1, 2 }));

    // A double is reversed only when both flags are set.
    MemoryStreamMechanism doubles;
    doubles.SetSwapBytes();
    // 1.0 has 3F F0 as its highest bytes. With only the first flag set they come last, and after
    // swapDoubles is set they come first.
    ASSERT_TRUE(StreamWriteDouble(&doubles, 1.0));
    doubles.swapDoubles = 1;
    ASSERT_TRUE(StreamWriteDouble(&doubles, 1.0));
    EXPECT_EQ(written(doubles), (Bytes { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0 }));
    // The second double starts at 8 and was written reversed, so it reads back as 1.0 only while
    // both flags are still set.
    doubles.SetPosition(8);
    double back = 0;
    ASSERT_TRUE(StreamReadDouble(&doubles, &back));
    EXPECT_EQ(back, 1.0);

    // Offset 4 is the start of the number written with the flag set. The flag is still on, so the
    // bytes 1, 2, 3, 4 give the value back.
    stream.SetPosition(4);
    int32_t value = 0;
    ASSERT_TRUE(StreamReadLong(&stream, &value));
    EXPECT_EQ(value, 0x01020304);
    // The short's bytes are 1, 2. Read without the swap, the low byte comes first and the result
    // is 0x0201, not the 0x0102 that was written.
    stream.ClearSwapBytes();
    int16_t small = 0;
    ASSERT_TRUE(StreamReadShort(&stream, &small));
    EXPECT_EQ(small, 0x0201);
}

TEST(TypedHelpers, ShortReadConsumesTheBytesAndFails)
{
    BufferStreamMechanism stream;
    uint8_t const bytes[] = { 1, 2, 3 };
    BufferStreamMechanismSetBuffer(&stream, bytes, 3);
    int32_t value = 7;
    EXPECT_FALSE(StreamReadLong(&stream, &value));
    // The caller's variable keeps its old value when the read comes up short, although the three
    // bytes are used up.
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(stream.IsEOF());
}

TEST(TypedHelpers, WriteLineEndsWithCrLf)
{
    MemoryStreamMechanism stream;
    ASSERT_TRUE(StreamWriteLine(&stream, TALVstring::FromCString("ab")));
    ASSERT_TRUE(StreamWriteLine(&stream, TALVstring()));
    EXPECT_EQ(written(stream), (Bytes { 'a', 'b', 13, 10, 13, 10 }));
}

TEST(MemoryStream, GrowsPositionsAndReads)
{
    MemoryStreamMechanism stream;
    ASSERT_TRUE(stream.Write(reinterpret_cast<uint8_t const*>("x"), 1));
    EXPECT_EQ(stream.capacity, 2049u) << "the needed size and 2048 more";
    stream.SetPosition(0);
    // Writing from position 0 replaces the "x" and extends the length from 1 to 10.
    ASSERT_TRUE(stream.Write(reinterpret_cast<uint8_t const*>("0123456789"), 10));
    EXPECT_TRUE(stream.SetPosition(100));
    EXPECT_EQ(stream.GetPosition(), 10u) << "a position beyond the data lands at its end";
    uint8_t out[4] = {};
    uint32_t got = 99;
    // At the end, a read that asks for bytes fails and sets the count to 0. A read that gets at
    // least one byte succeeds, as the one from position 8 does with 2 of 4.
    EXPECT_FALSE(stream.Read(out, 4, &got));
    EXPECT_EQ(got, 0u);
    stream.SetPosition(8);
    EXPECT_TRUE(stream.Read(out, 4, &got));
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::memcmp(out, "89", 2), 0);
    EXPECT_TRUE(stream.Read(out, 0, &got)) << "a count of 0 succeeds";
    EXPECT_TRUE(stream.Close());
}

TEST(MemoryStream, LengthChangesKeepThePositionInsideAndWritesAfterThemLand)
{
    MemoryStreamMechanism stream;
    ASSERT_TRUE(stream.SetLength(100));   // no buffer yet
    uint8_t out[4] = {};
    uint32_t got = 5;
    EXPECT_FALSE(stream.Read(out, 4, &got)) << "nothing behind a length set before any write";
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(stream.Write(reinterpret_cast<uint8_t const*>("abcd"), 4)) << "a write after it is not lost";
    EXPECT_EQ(stream.GetLength(), 100u);
    // The four bytes written left the position at 4, which is beyond the new length of 2.
    ASSERT_TRUE(stream.SetLength(2));
    EXPECT_EQ(stream.GetPosition(), 2u) << "pulled back to the new end";
    EXPECT_TRUE(stream.IsEOF());
    // The write lands at offset 2 and makes the length 3. Had the position stayed at 4, there
    // would be a gap after "ab".
    ASSERT_TRUE(stream.Write(reinterpret_cast<uint8_t const*>("Z"), 1));
    EXPECT_EQ(written(stream), (Bytes { 'a', 'b', 'Z' }));
}

TEST(BufferStream, IsReadOnly)
{
    BufferStreamMechanism stream;
    uint8_t const bytes[] = { 1, 2 };
    BufferStreamMechanismSetBuffer(&stream, bytes, 2);
    // The recorder has to exist before the refused calls, since each of the two files one report.
    ReportRecorder reports;
    EXPECT_FALSE(stream.Write(bytes, 1));
    EXPECT_FALSE(stream.SetLength(1));
    auto taken = reports.take();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].module, "file");
    EXPECT_EQ(taken[0].condition, "0");
    EXPECT_EQ(stream.GetLength(), 2u);
}

TEST(StringStream, ReadsTheStringInPlaceAndRefusesWrites)
{
    TALVstring text = TALVstring::FromCString("hello");
    StringStreamMechanism stream;
    StringStreamMechanismSetString(&stream, text.record());
    EXPECT_EQ(text.record()->refCount, 2) << "the stream holds its own reference";
    // The stream reads from the string's own bytes, which is why it needs a reference of its own
    // until Close gives it up.
    EXPECT_EQ(stream.data, text.Bytes()) << "nothing is copied";
    uint8_t out[8] = {};
    uint32_t got = 0;
    // Asking for 8 bytes of a 5-byte string succeeds with the 5 that are there.
    EXPECT_TRUE(stream.Read(out, 8, &got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), got), "hello");
    EXPECT_FALSE(stream.Write(out, 1));
    EXPECT_EQ(stream.lastError, 100);
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(text.record()->refCount, 1);

    StringStreamMechanism empty;
    // A null record stands for the empty string: length 0, at the end from the start, and a
    // failing read.
    StringStreamMechanismSetString(&empty, nullptr);
    EXPECT_EQ(empty.GetLength(), 0u);
    EXPECT_FALSE(empty.Read(out, 1, &got));
    EXPECT_TRUE(empty.IsEOF());
}
