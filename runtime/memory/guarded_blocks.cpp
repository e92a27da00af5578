// runtime/memory/guarded_blocks.cpp
//
// The runtime's allocation operator and what sits under it: every block from
// RuntimeAllocateBlock starts with a two-word header {requested size, guard}
// that release checks, so that an overwritten start of block is reported.
// Below it, the general heap and the out-of-memory exit: an allocation not
// marked may-fail either succeeds or ends the process, so callers never test
// for null; the exit first runs the hook an upper subsystem may have set.
// Also the byte-moving and filling routines.
#include "runtime/memory/guarded_blocks.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/small_block_pool.h"

#include "platform/process/heap.h"
#include "platform/system/system_info.h"
#include "runtime/error_reporter.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kOutOfMemoryText[] = "This application has run out of memory and must quit now.";
static_assert(sizeof kOutOfMemoryText - 1 <= 255, "fits a length byte");

RuntimeOutOfMemoryHook g_out_of_memory_hook = nullptr;

} // namespace

void* RuntimeNewPtr(uint32_t size, MayFail mayFail)
{
    void* block = HeapAlloc(GetProcessHeap(), 0, size);
    if (!block && mayFail == MayFail::No)
        RuntimeOutOfMemory(OutOfMemoryReport::FailedAssertion);
    return block;
}

void RuntimeDisposePtr(void* block)
{
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

void* RuntimeAllocateBlock(uint32_t size)
{
    if (size == 0)
        return nullptr;
    // A size whose header would wrap past 2^32 can never be supplied; taken
    // as it wraps it would become a tiny pooled block.
    if (size > UINT32_MAX - sizeof(GuardedBlock))
        RuntimeOutOfMemory(OutOfMemoryReport::FailedAssertion);
    auto* header = static_cast<GuardedBlock*>(PooledNewBlock(size + sizeof(GuardedBlock)));
    header->size = size;
    header->guard = kGuardAllocated;
    return header + 1;
}

void RuntimeFreeBlock(void* address)
{
    if (!address)
        return;
    GuardedBlock* header = static_cast<GuardedBlock*>(address) - 1;
    if (header->guard != kGuardAllocated) {
        ReportFailedAssertion("dump", 111, "0", "overwrote start of block");
        // The size word cannot be trusted, and a block released twice may
        // already belong to someone else: keep it off the free lists.
        return;
    }
    header->guard = kGuardReleased;
    PooledDisposeBlock(header, header->size + sizeof(GuardedBlock));
}

void* RuntimeResizeBlock(void* address, uint32_t kept, uint32_t size)
{
    GuardedBlock* header = address ? static_cast<GuardedBlock*>(address) - 1 : nullptr;
    bool const onTheHeap = header && header->guard == kGuardAllocated && header->size > kLargestPooledRequest;
    if (!onTheHeap || size <= kLargestPooledRequest || size > UINT32_MAX - sizeof(GuardedBlock)) {
        void* const fresh = RuntimeAllocateBlock(size);
        if (address && kept)
            memcpy(fresh, address, kept);
        RuntimeFreeBlock(address);   // reports an overwritten header
        return fresh;
    }
    // The heap leaves the old block whole when it has no room for the new
    // one; running out of memory ends the process as a fresh block would.
    auto* moved = static_cast<GuardedBlock*>(HeapReAlloc(GetProcessHeap(), 0, header, size + sizeof(GuardedBlock)));
    if (!moved)
        RuntimeOutOfMemory(OutOfMemoryReport::FailedAssertion);
    moved->size = size;
    return moved + 1;
}

void ShowFatalAlert(uint8_t const* text)
{
    if (!text)
        return;
    fwrite(text + 1, 1, text[0], stderr);
    fputc('\n', stderr);
    fflush(stderr);
}

void RuntimeSetOutOfMemoryHook(RuntimeOutOfMemoryHook hook) { g_out_of_memory_hook = hook; }

void RuntimeOutOfMemory(OutOfMemoryReport report)
{
    if (g_out_of_memory_hook)
        g_out_of_memory_hook();
    if (report == OutOfMemoryReport::FailedAssertion)
        ReportFailedAssertion("utility", 1198, "0");
    // The message is built without allocating: the heap has just failed.
    uint8_t message[sizeof kOutOfMemoryText];
    message[0] = uint8_t(sizeof kOutOfMemoryText - 1);
    memcpy(message + 1, kOutOfMemoryText, sizeof kOutOfMemoryText - 1);
    ShowFatalAlert(message);
    ExitProcess(1);
}

void RuntimeMoveMemory(void* destination, void const* source, uint32_t count)
{
    if (count)
        memmove(destination, source, count);
}

void RuntimeFillMemory(void* destination, uint8_t value, uint32_t count)
{
    if (count)
        memset(destination, value, count);
}

void RuntimeFillZero(void* destination, uint32_t count)
{
    if (count)
        memset(destination, 0, count);
}
