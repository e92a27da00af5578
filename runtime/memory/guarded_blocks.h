// runtime/memory/guarded_blocks.h
//
// The header of a block of the allocation operator, and inline forms of
// RuntimeAllocateBlock and RuntimeFreeBlock for the hottest callers (object
// creation and release): a pooled block taken from or given back to its
// free list costs no call; every other case goes to the exported functions.
// Also the resize of a block, which keeps a large one on the heap.
#pragma once

#include "runtime/memory/memory.h"
#include "runtime/memory/small_block_pool.h"

#include <cstdint>

inline constexpr uint32_t kGuardAllocated = 0xDEADBEEF;
inline constexpr uint32_t kGuardReleased = 0xDEADDEAD;

struct GuardedBlock {
    uint32_t size;    // what the caller asked for
    uint32_t guard;   // kGuardAllocated while the block is handed out
};
static_assert(sizeof(GuardedBlock) == 8);

// The largest request whose block, header included, comes from the pool.
inline constexpr uint32_t kLargestPooledRequest = small_block_pool::kLargestSmallBlock - sizeof(GuardedBlock);

// RuntimeAllocateBlock(size).
inline void* GuardedAllocate(uint32_t size)
{
    using namespace small_block_pool;
    uint32_t const whole = size + sizeof(GuardedBlock);
    if (size - 1u < kLargestPooledRequest) {
        uint32_t const sizeClass = SizeClass(whole);
        if (FreeBlock* block = g_free_lists[sizeClass]) {
            g_free_lists[sizeClass] = block->next;
            g_bytes_in_use += int32_t(whole);
            auto* header = reinterpret_cast<GuardedBlock*>(block);
            header->size = size;
            header->guard = kGuardAllocated;
            return header + 1;
        }
    }
    return RuntimeAllocateBlock(size);
}

// RuntimeFreeBlock(address) of an address that is not nil.
inline void GuardedFree(void* address)
{
    using namespace small_block_pool;
    GuardedBlock* header = static_cast<GuardedBlock*>(address) - 1;
    uint32_t const size = header->size;
    if (header->guard != kGuardAllocated || size - 1u >= kLargestPooledRequest) {
        RuntimeFreeBlock(address);   // reports an overwritten header
        return;
    }
    header->guard = kGuardReleased;
    PooledDisposeBlock(header, size + sizeof(GuardedBlock));
}

// RuntimeAllocateBlock(size) holding the first `kept` bytes (at most both
// sizes) of the block at `address` (nil: none), which is given up. A block
// of the general heap that stays one is resized by the heap, which grows it
// where it lies or moves its pages without copying them; any other is
// copied. Fails as RuntimeAllocateBlock does: the process ends.
void* RuntimeResizeBlock(void* address, uint32_t kept, uint32_t size);
