// services/sockets/memory_manager.h
//
// MemoryManager: the byte queue under a TCP core's send queue and receive
// buffer. Bytes are appended at the tail and consumed from the head of a
// doubly linked chain of fixed-size chunks; stored bytes never move, and
// emptied chunks wait in a spare list for reuse until the manager is
// destroyed. Invariants: the chain from mHead through mNext ends at mTail;
// only the head chunk may have a read position above 0; every chunk but the
// tail is full; a chunk is in the chain or among the spares, never both;
// mTotalBytes is the sum of the chain's unread bytes.
#pragma once

#include "runtime/memory/simple_vector.h"

#include <cstdint>

inline constexpr char kMemoryManagerModule[] = "MemoryManager";

struct MemoryManagerNode {
    uint8_t* mData { nullptr };
    uint32_t mCapacity { 0 };
    uint32_t mReadPos { 0 };
    uint32_t mWritePos { 0 };
    MemoryManagerNode* mNext { nullptr };
    MemoryManagerNode* mPrev { nullptr };

    // The unread bytes; reports a missing place for the count.
    uint8_t* Peek(uint32_t* howManyBytes);
};

class MemoryManager {
public:
    static constexpr uint32_t kChunkSize = 1u << 20;

    MemoryManager() = default;
    ~MemoryManager();
    MemoryManager(MemoryManager const&) = delete;
    MemoryManager& operator=(MemoryManager const&) = delete;

    void Append(void const* bytes, uint32_t n);
    // The head chunk's unread bytes and their count; nil and 0 when empty.
    uint8_t* PeekFirst(uint32_t* amountOfData);
    // Copies up to n bytes from the head on; consumes them with `consume`.
    int32_t Read(void* destination, int32_t n, bool consume);
    // Drops n bytes from the head (all there are when fewer).
    void Consume(int32_t n);
    void Clear();

    uint32_t TotalBytes() const { return mTotalBytes; }

    // For tests: the chain and the spares.
    MemoryManagerNode* Head() const { return mHead; }
    MemoryManagerNode* Tail() const { return mTail; }
    uint32_t SpareCount() const { return mSpareNodes.Count(); }
    MemoryManagerNode* LastSpare() { return mSpareNodes.Count() ? mSpareNodes.Data()[mSpareNodes.Count() - 1] : nullptr; }

private:
    MemoryManagerNode* TakeNode();
    void Recycle(MemoryManagerNode* node);

    MemoryManagerNode* mHead { nullptr };
    MemoryManagerNode* mTail { nullptr };
    uint32_t mChunkSize { kChunkSize };
    uint32_t mTotalBytes { 0 };
    SimpleVector<MemoryManagerNode*> mSpareNodes;
};
