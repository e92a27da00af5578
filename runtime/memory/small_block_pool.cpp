// runtime/memory/small_block_pool.cpp
//
// The small-block pool: blocks of 1 to 252 bytes in 63 size classes of 4-byte
// steps, carved from 8192-byte chunks of the general heap and kept on one
// free list per class (last released, first reused). A block carries no
// header: the caller gives its size again on release. Chunks are never given
// back; the tail of a chunk too short for a request is abandoned.
//
// Invariant: g_bytes_in_use is the sum of the requested sizes of the pooled
// blocks now handed out. The pool takes no lock: application threads are
// cooperative and never switch inside an allocation.
#include "runtime/memory/small_block_pool.h"

#include "platform/process/sync.h"

namespace small_block_pool {

FreeBlock* g_free_lists[kClassCount];
int32_t g_bytes_in_use = 0;

} // namespace small_block_pool

using namespace small_block_pool;

namespace {

constexpr uint32_t kChunkBytes = 8192;

uint8_t* g_chunk_cursor = nullptr;
uint32_t g_chunk_left = 0;
// Kept for the start-up sequence, which initialises every process-wide
// section; the pool itself never enters it.
CRITICAL_SECTION g_pool_section;
bool g_pool_section_ready = false;

} // namespace

void SmallBlockLockInit()
{
    if (g_pool_section_ready)
        return;
    InitializeCriticalSection(&g_pool_section);
    g_pool_section_ready = true;
}

void* RuntimeNewSmallBlock(uint32_t size, MayFail mayFail)
{
    if (size == 0)
        return nullptr;
    if (size > kLargestSmallBlock)
        return RuntimeNewPtr(size, mayFail);

    uint32_t const sizeClass = SizeClass(size);
    if (FreeBlock* block = g_free_lists[sizeClass]) {
        g_free_lists[sizeClass] = block->next;
        g_bytes_in_use += int32_t(size);
        return block;
    }

    uint32_t const blockBytes = sizeClass * 4;
    if (blockBytes > g_chunk_left) {
        void* chunk = RuntimeNewPtr(kChunkBytes, MayFail::Yes);
        if (!chunk) {
            if (mayFail == MayFail::Yes)
                return nullptr;   // nothing was handed out, so nothing is counted
            RuntimeOutOfMemory(OutOfMemoryReport::None);
        }
        g_chunk_cursor = static_cast<uint8_t*>(chunk);
        g_chunk_left = kChunkBytes;
    }
    void* block = g_chunk_cursor;
    g_chunk_cursor += blockBytes;
    g_chunk_left -= blockBytes;
    g_bytes_in_use += int32_t(size);
    return block;
}

void RuntimeDisposeSmallBlock(void* block, uint32_t size)
{
    if (!block || size == 0)
        return;   // a size of 0 never gave a block
    if (size > kLargestSmallBlock) {
        RuntimeDisposePtr(block);
        return;
    }
    uint32_t const sizeClass = SizeClass(size);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = g_free_lists[sizeClass];
    g_free_lists[sizeClass] = freed;
    g_bytes_in_use -= int32_t(size);
}

int32_t SmallBlockBytesInUse() { return g_bytes_in_use; }

uint32_t SmallBlockChunkBytesLeftForTesting() { return g_chunk_left; }
