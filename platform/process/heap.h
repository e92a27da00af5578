// platform/process/heap.h: the process heap of the stand-in, over the C library's
// allocator. A failure can be injected so that out-of-memory paths are tested
// without exhausting the machine.
#pragma once

#include "platform/win_types.h"

enum : DWORD {
    HEAP_ZERO_MEMORY = 0x00000008,
};

HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

// After `successes` more successful allocations, every allocation fails until
// the seam is cleared with a negative count.
void PlatformFailHeapAfterForTesting(int successes);
