// tests/files/memory_block_stream_test.cpp
//
// The back end over a MemoryBlock, with a block made here: the instance
// layout and a Size setter of the tests' own stand for the MemoryBlock class.
#include "files/streams/memory_block_stream.h"

#include "files/streams/stream_classes.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "tests/files/stream_test_support.h"
#include "tests/support/raise_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A block that owns `size` bytes (or a window when `known` is false), with a
// reference held by the test.
class Block {
public:
    // Installs a process-wide resizer that the destructor removes, so only one Block should be
    // alive at a time: destroying a second would leave the first without its resizer. An unknown
    // size stays 0 in the fields, and the `size` argument is then only the capacity of the buffer
    // behind the window.
    explicit Block(int32_t size, bool known = true)
    {
        std::memset(&m_block, 0, sizeof m_block);
        m_block.header.refCount = 1;
        m_block.sizeKnown = known;
        if (known) {
            m_block.size = size;
            // The extra byte keeps the allocation nonzero for an empty block, so `data` is a real
            // pointer that `resize` can hand to realloc.
            m_block.data = static_cast<uint8_t*>(std::calloc(size_t(size) + 1, 1));
        } else {
            m_window = static_cast<uint8_t*>(std::calloc(size_t(size), 1));
            m_block.data = m_window;
        }
        MemoryBlockStreamSetResizerForTesting(&Block::resize);
    }
    ~Block()
    {
        MemoryBlockStreamSetResizerForTesting(nullptr);
        // A sized block's `data` may have been moved by `resize`, so the current pointer is freed,
        // not the first one. `m_window` is null in that case and freeing it does nothing; for a
        // window it is the sole owner of the buffer.
        if (m_block.sizeKnown)
            std::free(m_block.data);
        std::free(m_window);
    }
    RuntimeObject* object() { return &m_block.header; }
    MemoryBlockObject& fields() { return m_block; }
    std::string bytes() const { return std::string(reinterpret_cast<char const*>(m_block.data), size_t(m_block.size)); }

    static int32_t s_resizes;

private:
    // Casting the object back to the whole block relies on `header` being its first member. If
    // realloc fails, the old data and size stay valid and the call isn't counted.
    static void resize(RuntimeObject* object, int32_t size)
    {
        auto* block = reinterpret_cast<MemoryBlockObject*>(object);
        auto* data = static_cast<uint8_t*>(std::realloc(block->data, size_t(size) + 1));
        if (!data)
            return;
        // realloc leaves the added bytes indeterminate, so they are cleared here, while
        // `block->size` still holds the old size. Growing from 10 to 32 clears bytes 10 to 31.
        if (size > block->size)
            std::memset(data + block->size, 0, size_t(size - block->size));
        block->data = data;
        block->size = size;
        ++s_resizes;
    }

    MemoryBlockObject m_block;
    uint8_t* m_window = nullptr;
};

// Runs on across all tests in the process, so a test must compare it with a value taken earlier,
// not with zero.
int32_t Block::s_resizes = 0;

bool write(MemoryBlockStreamMechanism& stream, std::string const& bytes)
{
    return stream.Write(reinterpret_cast<uint8_t const*>(bytes.data()), uint32_t(bytes.size()));
}

} // namespace

TEST(MemoryBlockStream, GrowsWhileWritingAndTrimsOnClose)
{
    Block block(0);
    MemoryBlockStreamMechanism stream;
    MemoryBlockStreamMechanismSetBlock(&stream, block.object());
    EXPECT_EQ(block.fields().header.refCount, 2) << "one reference while attached";
    ASSERT_TRUE(write(stream, "0123456789"));
    EXPECT_EQ(block.fields().size, 32) << "a small block grows to 32 bytes";
    // The stream's length counts the 10 bytes written, not the 32 the block has been grown to.
    EXPECT_EQ(stream.GetLength(), 10u);
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(block.fields().size, 10) << "trimmed to the bytes written";
    EXPECT_EQ(block.bytes(), "0123456789");
    EXPECT_EQ(block.fields().header.refCount, 1);
}

TEST(MemoryBlockStream, LargeBlocksGrowByAtMostOneMebibyte)
{
    Block block(2 << 20);
    MemoryBlockStreamMechanism stream;
    MemoryBlockStreamMechanismSetBlock(&stream, block.object());
    // The position equal to the size is valid, so the single byte that follows has to grow the
    // block: 2097152 bytes become 3145728, and closing cuts them to 2097153.
    ASSERT_TRUE(stream.SetPosition(2 << 20));
    ASSERT_TRUE(write(stream, "x"));
    EXPECT_EQ(block.fields().size, (2 << 20) + (1 << 20));
    stream.Close();
    EXPECT_EQ(block.fields().size, (2 << 20) + 1);
}

TEST(MemoryBlockStream, ReadsStopAtTheData)
{
    // Declared before the stream, so that it is destroyed after it; the stream is not closed in
    // this test and still refers to the block until its own end.
    Block block(12);
    std::memcpy(block.fields().data, "abcdefghijkl", 12);
    MemoryBlockStreamMechanism stream;
    MemoryBlockStreamMechanismSetBlock(&stream, block.object());
    ASSERT_TRUE(stream.SetPosition(8));
    uint8_t out[10] = {};
    uint32_t got = 0;
    // A short read still succeeds: from position 8 of 12, a request for 10 bytes yields 4. Only
    // the next read, which starts at the end, returns false.
    EXPECT_TRUE(stream.Read(out, 10, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "ijkl");
    EXPECT_FALSE(stream.Read(out, 10, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(stream.IsEOF());
    EXPECT_TRUE(stream.SetPosition(100));
    EXPECT_EQ(stream.GetPosition(), 12u) << "beyond the end positions at the end";
}

TEST(MemoryBlockStream, ShorteningBelowThePositionKeepsReadsAndWritesInside)
{
    Block block(64);
    MemoryBlockStreamMechanism stream;
    MemoryBlockStreamMechanismSetBlock(&stream, block.object());
    ASSERT_TRUE(stream.SetPosition(40));
    ASSERT_TRUE(stream.SetLength(8));
    EXPECT_EQ(stream.GetPosition(), 8u) << "clamped to the new length";
    uint8_t out[4] = {};
    // Starts at a nonzero value so that the zero expected below proves the failed read wrote the
    // count.
    uint32_t got = 9;
    EXPECT_FALSE(stream.Read(out, 4, &got)) << "nothing is read beyond the block";
    EXPECT_EQ(got, 0u);
    // Starting from the clamped position 8, 100 bytes end at 108. Growth may overshoot that, hence
    // the lower bound before closing and the exact size after it.
    ASSERT_TRUE(write(stream, std::string(100, 'w')));
    EXPECT_GE(block.fields().size, 108) << "the block reaches position + count before the copy";
    stream.Close();
    EXPECT_EQ(block.fields().size, 108);
}

TEST(MemoryBlockStream, AWindowHasNoLengthAndNoEnd)
{
    Block window(16, false);
    MemoryBlockStreamMechanism stream;
    MemoryBlockStreamMechanismSetBlock(&stream, window.object());
    EXPECT_EQ(stream.GetLength(), ~uint64_t(0));
    EXPECT_FALSE(stream.IsEOF());
    // With no known size nothing bounds the write, so the text has to fit the 16 bytes allocated
    // for the window.
    ASSERT_TRUE(write(stream, "window"));
    stream.SetPosition(0);
    uint8_t out[6] = {};
    uint32_t got = 0;
    EXPECT_TRUE(stream.Read(out, 6, &got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), got), "window");
    int32_t const resizes = Block::s_resizes;
    stream.Close();
    EXPECT_EQ(Block::s_resizes, resizes) << "a window's size is never set";
}

TEST(MemoryBlockStream, ABinaryStreamTakesTheBlocksByteOrder)
{
    Block block(4);
    block.fields().littleEndian = 1;
    StreamObject stream(CreateInstance(BinaryStreamDefinition()));
    BinaryStringMemoryBlockCtor(stream, block.object());
    EXPECT_EQ(reinterpret_cast<BinaryStreamObject*>(stream.object)->littleEndian, 1);
    // Four bytes fill the block exactly, so the two of the next write make it grow; closing then
    // leaves the size at 6, which the comparison of all its bytes depends on.
    BinaryStreamWriteLong(stream, 0x01020304);
    BinaryStreamWriteShort(stream, 0x0506);
    BinaryStreamClose(stream);
    EXPECT_EQ(block.bytes(), std::string("\x04\x03\x02\x01\x06\x05", 6));

    StreamObject nil_stream(CreateInstance(BinaryStreamDefinition()));
    // The constructor raises on a nil block, and the stream left without one must still answer the
    // end-of-file query below.
    auto call = CallRecordingRaises([&] { BinaryStringMemoryBlockCtor(nil_stream, nullptr); });
    EXPECT_EQ(call.raised, (std::vector<RaisedException> { { "NilObjectException", "", 0 } }));
    EXPECT_TRUE(BinaryStreamEOF(nil_stream));
}

// The real class: a BinaryStream over a MemoryBlock grows it through the
// block's own Size setter, and a window into the block still sees the bytes.
TEST(MemoryBlockStream, ABinaryStreamGrowsARealMemoryBlock)
{
    // No Block is made here, and the destructors of earlier ones have cleared the test resizer, so
    // it plays no part in this growth.
    RuntimeObject* block = newMemoryBlock(0);
    ASSERT_NE(block, nullptr);
    StreamObject stream(CreateInstance(BinaryStreamDefinition()));
    BinaryStringMemoryBlockCtor(stream, block);
    for (int32_t i = 0; i < 100; ++i)
        BinaryStreamWriteLong(stream, i);
    BinaryStreamClose(stream);
    ASSERT_EQ(memoryBlockGetSize(block, 0), 400);
    // The last of 100 four-byte values lies at 99 * 4 = 396. Reading 99 back also shows that
    // stream and block agree on byte order, which the 0 at the start could not.
    EXPECT_EQ(memoryGetLong(block, 396), 99);
    EXPECT_EQ(memoryGetLong(block, 0), 0);
    RuntimeUnlockObject(block);
}
