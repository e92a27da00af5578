// platform/process/time.cpp: the stand-in clock. Only platform/ calls POSIX directly.
#include "platform/process/time.h"
#include <errno.h>
#include <time.h>

namespace {
uint32_t g_tick_offset = 0;   // tests set it near 2^32 to reach the wrap at once
bool g_tick_fixed = false;    // tests hold the tick still to reach an exact value
uint32_t g_fixed_tick = 0;
}

DWORD GetTickCount()
{
    if (g_tick_fixed)
        return g_fixed_tick;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);   // cannot fail for this clock
    uint64_t ms = uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
    return DWORD(ms + g_tick_offset);       // 32 bits and wrapping, as callers expect
}

void Sleep(DWORD milliseconds)
{
    timespec left { time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000 };
    while (nanosleep(&left, &left) != 0 && errno == EINTR) { }   // a signal does not end the sleep
}

void PlatformSetTickOffsetForTesting(uint32_t offset) { g_tick_offset = offset; }

void PlatformFixTickForTesting(bool fixed, uint32_t tick)
{
    g_tick_fixed = fixed;
    g_fixed_tick = tick;
}
