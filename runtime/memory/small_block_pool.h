// runtime/memory/small_block_pool.h
//
// The free lists of the small-block pool and the inline fast paths over
// them: a request that its size class's free list can answer, and every
// release of a pooled size, take no call. Everything else (an empty list, a
// fresh chunk, the general heap) goes through RuntimeNewSmallBlock and
// RuntimeDisposeSmallBlock. The allocation operator is built on these.
#pragma once

#include "runtime/memory/memory.h"

#include <cstdint>

namespace small_block_pool {

inline constexpr uint32_t kLargestSmallBlock = 252;
inline constexpr uint32_t kClassCount = 64;   // class 0 is never used

struct FreeBlock {
    FreeBlock* next;
};

// Last released, first reused, one list per class of 4-byte steps.
extern FreeBlock* g_free_lists[kClassCount];
// The requested sizes of the pooled blocks now handed out.
extern int32_t g_bytes_in_use;

inline uint32_t SizeClass(uint32_t size) { return (size + 3) / 4; }

} // namespace small_block_pool

// RuntimeNewSmallBlock(size, MayFail::No) with the free-list hit inline.
inline void* PooledNewBlock(uint32_t size)
{
    using namespace small_block_pool;
    if (size - 1u < kLargestSmallBlock) {
        uint32_t const sizeClass = SizeClass(size);
        if (FreeBlock* block = g_free_lists[sizeClass]) {
            g_free_lists[sizeClass] = block->next;
            g_bytes_in_use += int32_t(size);
            return block;
        }
    }
    return RuntimeNewSmallBlock(size, MayFail::No);
}

// RuntimeDisposeSmallBlock(block, size) of a block that is not nil, with a
// pooled size put back inline.
inline void PooledDisposeBlock(void* block, uint32_t size)
{
    using namespace small_block_pool;
    if (size - 1u < kLargestSmallBlock) {
        auto* freed = static_cast<FreeBlock*>(block);
        uint32_t const sizeClass = SizeClass(size);
        freed->next = g_free_lists[sizeClass];
        g_free_lists[sizeClass] = freed;
        g_bytes_in_use -= int32_t(size);
        return;
    }
    RuntimeDisposeSmallBlock(block, size);
}
