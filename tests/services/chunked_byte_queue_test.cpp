// tests/services/chunked_byte_queue_test.cpp: the chained byte queue.
#include "services/sockets/chunked_byte_queue.h"

#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

// Compares a queue of linked fixed-size chunks with a simple model and checks its links, counts
// and recycled chunks. The long test applies a list of pushes and pops to the queue and to a
// deque, then compares both and walks the chain after each step. The shorter tests each build a
// queue whose size lies at or near a chunk edge and check one rule there, such as where the
// overflow byte goes or which spare chunk is used again. Test data comes from byte_pattern, so a
// misplaced byte shows up as a wrong value.
constexpr uint32_t kChunk = ChunkedByteQueue::kChunkSize;

// The multiplier 131 is odd, so the first term alone repeats every 256 bytes, and adding i >> 8
// shifts each block of 256 by one. With seed 1, byte 0 is 131 and byte 256 is 132, so data
// displaced by exactly 256 bytes is still noticed.
std::vector<uint8_t> byte_pattern(uint32_t n, uint32_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (uint32_t i = 0; i < n; ++i)
        bytes[i] = uint8_t((seed + i) * 131 + (i >> 8));
    return bytes;
}

uint32_t chain_length(ChunkedByteQueue const& queue)
{
    uint32_t count = 0;
    for (ByteQueueChunk* node = queue.Head(); node; node = node->next)
        ++count;
    return count;
}

// The chain's links and positions agree with each other and with the total.
void expect_chain_sound(ChunkedByteQueue const& queue)
{
    uint32_t total = 0;
    ByteQueueChunk* previous = nullptr;
    for (ByteQueueChunk* node = queue.Head(); node; node = node->next) {
        EXPECT_EQ(node->prev, previous);
        EXPECT_LE(node->readPos, node->writePos);
        EXPECT_LE(node->writePos, node->capacity);
        // Reading starts at the front, so a later chunk with a non-zero readPos would have lost
        // bytes that nobody read.
        if (node != queue.Head()) {
            EXPECT_EQ(node->readPos, 0u);
        }
        // Free room is allowed at the very end alone; a gap in an earlier chunk would mean that an
        // append moved on too soon.
        if (node != queue.Tail()) {
            EXPECT_EQ(node->writePos, node->capacity);
        }
        total += node->writePos - node->readPos;
        previous = node;
    }
    // For an empty queue the loop does not run and previous stays null, so this also demands a
    // null tail.
    EXPECT_EQ(previous, queue.Tail());
    EXPECT_EQ(total, queue.TotalBytes());
}

} // namespace

// Pushes and pops of sizes around the chunk edges against a model queue:
// every byte comes out once, in order.
TEST(ChunkedByteQueue, KeepsOrderAcrossChunkEdges)
{
    struct Step { bool push; uint32_t n; char const* why; };
    // The running total decides what each step covers. The first five steps leave 1 byte in the
    // second chunk, the large push makes it 2 * kChunk + 6, and the next two pops leave kChunk -
    // 1. After the push of 65536, a pop of 3 * kChunk exceeds the content as long as kChunk is at
    // least 32768.
    static constexpr Step steps[] = {
        { true, 1, "a first byte makes the head chunk" },
        { true, kChunk - 1, "fills the head chunk exactly" },
        { true, 1, "one byte over: a second chunk" },
        { false, kChunk - 1, "all but the head's last byte" },
        { false, 1, "the head's last byte: the head is recycled" },
        { true, 2 * kChunk + 5, "spans three chunks" },
        { false, 7, "within the head chunk" },
        { false, kChunk, "across an edge" },
        { true, 65536, "a send-sized piece" },
        { false, 3 * kChunk, "more than is queued: empties it" },
        { true, 3, "after emptying" },
        { false, 3, "exactly what is queued" },
    };
    ChunkedByteQueue queue;
    std::deque<uint8_t> model;
    uint32_t seed = 0;
    for (Step const& step : steps) {
        SCOPED_TRACE(step.why);
        if (step.push) {
            // A new seed for each push gives neighbouring pieces different bytes, so mixing them
            // up would not go unnoticed.
            std::vector<uint8_t> bytes = byte_pattern(step.n, ++seed);
            queue.Append(bytes.data(), step.n);
            model.insert(model.end(), bytes.begin(), bytes.end());
        } else {
            std::vector<uint8_t> out(step.n);
            int32_t const got = queue.Read(out.data(), int32_t(step.n), true);
            uint32_t const expected = std::min<uint32_t>(step.n, uint32_t(model.size()));
            // This has to stop the test on failure, because got is the length used for the
            // comparison and the erase below.
            ASSERT_EQ(uint32_t(got), expected);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, model.begin()));
            model.erase(model.begin(), model.begin() + got);
        }
        EXPECT_EQ(queue.TotalBytes(), model.size());
        expect_chain_sound(queue);
    }
}

TEST(ChunkedByteQueue, OneByteOverAChunkMakesTwoChunks)
{
    ChunkedByteQueue queue;
    std::vector<uint8_t> bytes = byte_pattern(kChunk + 1, 3);
    queue.Append(bytes.data(), kChunk + 1);
    ASSERT_EQ(chain_length(queue), 2u);
    EXPECT_EQ(queue.Tail()->writePos, 1u);
    EXPECT_EQ(queue.Tail()->data[0], bytes[kChunk]);
}

TEST(ChunkedByteQueue, ConsumingTheHeadRecyclesItAndLeavesTheNextChunkAlone)
{
    ChunkedByteQueue queue;
    std::vector<uint8_t> bytes = byte_pattern(kChunk + 100, 4);
    queue.Append(bytes.data(), uint32_t(bytes.size()));
    // Starting the head at position 10 makes the second Consume of kChunk - 10 end exactly on the
    // chunk edge, the point where the head must leave the chain.
    queue.Consume(10);
    ByteQueueChunk* head = queue.Head();
    ByteQueueChunk* second = head->next;
    queue.Consume(int32_t(kChunk - 10));
    EXPECT_EQ(queue.Head(), second);
    EXPECT_EQ(second->readPos, 0u);
    EXPECT_EQ(queue.SpareCount(), 1u);
    EXPECT_EQ(queue.LastSpare(), head);
    EXPECT_EQ(queue.TotalBytes(), 100u);
}

TEST(ChunkedByteQueue, ReadWithoutConsumingChangesNothing)
{
    ChunkedByteQueue queue;
    std::vector<uint8_t> bytes = byte_pattern(kChunk + 10, 5);
    queue.Append(bytes.data(), uint32_t(bytes.size()));
    queue.Consume(5);
    // With 5 bytes consumed, kChunk bytes take kChunk - 5 from the head and 5 from the second
    // chunk, so the read crosses an edge without moving readPos.
    std::vector<uint8_t> out(kChunk);
    EXPECT_EQ(queue.Read(out.data(), int32_t(kChunk), false), int32_t(kChunk));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 5));
    EXPECT_EQ(queue.TotalBytes(), kChunk + 5);
    EXPECT_EQ(queue.Head()->readPos, 5u);
    EXPECT_EQ(queue.Read(out.data(), -1, true), 0);   // a negative count reads nothing
    EXPECT_EQ(queue.TotalBytes(), kChunk + 5);
}

TEST(ChunkedByteQueue, PeekFirstGivesOnlyTheHeadChunk)
{
    ChunkedByteQueue queue;
    // The starting value 99 makes it visible that an empty queue writes 0 to the amount.
    uint32_t amount = 99;
    EXPECT_EQ(queue.PeekFirst(&amount), nullptr);
    EXPECT_EQ(amount, 0u);
    std::vector<uint8_t> bytes = byte_pattern(kChunk + 50, 6);
    queue.Append(bytes.data(), uint32_t(bytes.size()));
    queue.Consume(20);
    uint8_t* first = queue.PeekFirst(&amount);
    EXPECT_EQ(amount, kChunk - 20);
    EXPECT_EQ(first[0], bytes[20]);

    ReportRecorder recorder;
    EXPECT_EQ(queue.PeekFirst(nullptr), nullptr);
    EXPECT_TRUE(recorder.takeAssertion(kChunkedByteQueueModule, 201));
}

TEST(ChunkedByteQueue, ClearRecyclesAndTheNextAppendReusesTheOldTail)
{
    ChunkedByteQueue queue;
    std::vector<uint8_t> bytes = byte_pattern(2 * kChunk, 7);
    queue.Append(bytes.data(), uint32_t(bytes.size()));
    // Two full chunks go to the spares, and the pointer kept here shows which of them the next
    // append takes. Its writePos was kChunk before Clear, so the final value 1 proves that the
    // positions were reset.
    ByteQueueChunk* tail = queue.Tail();
    queue.Clear();
    EXPECT_EQ(queue.TotalBytes(), 0u);
    EXPECT_EQ(queue.Head(), nullptr);
    EXPECT_EQ(queue.SpareCount(), 2u);
    queue.Append("x", 1);
    EXPECT_EQ(queue.Head(), tail);
    EXPECT_EQ(queue.SpareCount(), 1u);
    EXPECT_EQ(tail->readPos, 0u);
    EXPECT_EQ(tail->writePos, 1u);
}
