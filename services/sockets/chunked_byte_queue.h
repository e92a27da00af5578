// services/sockets/chunked_byte_queue.h
//
// ChunkedByteQueue: the byte queue under a TCP core's send queue and receive
// buffer. Bytes are appended at the tail and consumed from the head of a
// doubly linked chain of fixed-size chunks; stored bytes never move, and
// emptied chunks wait in a spare list for reuse until the queue is
// destroyed. Invariants: the chain from m_head through next ends at m_tail;
// only the head chunk may have a read position above 0; every chunk but the
// tail is full; a chunk is in the chain or among the spares, never both;
// m_totalBytes is the sum of the chain's unread bytes.
#pragma once

#include "runtime/memory/simple_vector.h"

#include <cstdint>

// The module its consistency reports name.
inline constexpr char kChunkedByteQueueModule[] = "MemoryManager";

struct ByteQueueChunk {
    uint8_t* data { nullptr };
    uint32_t capacity { 0 };
    uint32_t readPos { 0 };
    uint32_t writePos { 0 };
    ByteQueueChunk* next { nullptr };
    ByteQueueChunk* prev { nullptr };

    // The unread bytes; reports a missing place for the count.
    uint8_t* Peek(uint32_t* howManyBytes);
};

class ChunkedByteQueue {
public:
    static constexpr uint32_t kChunkSize = 1u << 20;

    ChunkedByteQueue() = default;
    ~ChunkedByteQueue();
    ChunkedByteQueue(ChunkedByteQueue const&) = delete;
    ChunkedByteQueue& operator=(ChunkedByteQueue const&) = delete;

    void Append(void const* bytes, uint32_t n);
    // The head chunk's unread bytes and their count; nil and 0 when empty.
    uint8_t* PeekFirst(uint32_t* amountOfData);
    // Copies up to n bytes from the head on; consumes them with `consume`.
    int32_t Read(void* destination, int32_t n, bool consume);
    // Drops n bytes from the head (all there are when fewer).
    void Consume(int32_t n);
    // The position, counted from the head, of the first `byte` at or after
    // position `from`; -1 when there is none. Copies nothing; the bytes
    // looked at are counted as work (work_count.h).
    int32_t Find(uint8_t byte, uint32_t from) const;
    void Clear();

    uint32_t TotalBytes() const { return m_totalBytes; }

    // For tests: the chain and the spares.
    ByteQueueChunk* Head() const { return m_head; }
    ByteQueueChunk* Tail() const { return m_tail; }
    uint32_t SpareCount() const { return m_spareChunks.Count(); }
    ByteQueueChunk* LastSpare()
    {
        return m_spareChunks.Count() ? m_spareChunks.Data()[m_spareChunks.Count() - 1] : nullptr;
    }

private:
    ByteQueueChunk* TakeNode();
    void Recycle(ByteQueueChunk* node);

    ByteQueueChunk* m_head { nullptr };
    ByteQueueChunk* m_tail { nullptr };
    uint32_t m_chunkSize { kChunkSize };
    uint32_t m_totalBytes { 0 };
    SimpleVector<ByteQueueChunk*> m_spareChunks;
};
