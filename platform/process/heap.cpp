// platform/process/heap.cpp: the process heap over malloc.
#include "platform/process/heap.h"
#include "platform/process/last_error.h"

#include <cstdlib>
#include <cstring>

namespace {
int g_successes_left = -1;   // negative: no failure injected
int g_heap_token;            // its address is the process heap handle

// A count of 2 lets two requests through (2, 1, 0); the third and later ones fail, since 0 is not
// decremented.
bool injected_failure()
{
    if (g_successes_left < 0)
        return false;
    if (g_successes_left == 0)
        return true;
    --g_successes_left;
    return false;
}
} // namespace

HANDLE GetProcessHeap() { return &g_heap_token; }

LPVOID HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes)
{
    // Zero bytes become one, because malloc(0) may return null, which would read as out of memory.
    void* block = injected_failure() ? nullptr : malloc(bytes ? bytes : 1);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & HEAP_ZERO_MEMORY)
        memset(block, 0, bytes);
    return block;
}

LPVOID HeapReAlloc(HANDLE, DWORD, LPVOID block, SIZE_T bytes)
{
    // On failure the old block stays allocated and still belongs to the caller.
    void* moved = injected_failure() ? nullptr : realloc(block, bytes ? bytes : 1);
    if (!moved)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return moved;
}

BOOL HeapFree(HANDLE, DWORD, LPVOID block)
{
    // Null is accepted, as free ignores it.
    free(block);
    return TRUE;
}

void PlatformFailHeapAfterForTesting(int successes) { g_successes_left = successes; }
