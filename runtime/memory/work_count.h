// runtime/memory/work_count.h
//
// The work of the code whose cost must stay bounded by what it handles (the
// read buffers, the socket cores' byte queues, the debugger's framing and
// watch lists), reported as a count of items moved, copied, searched or
// compared. Tests bound an operation's work by the count across it, never
// by a clock; they install the hook that counts (tests/support/work_count.h).
// Without a hook nothing is counted.
#pragma once

#include <cstdint>
#include <utility>

using WorkCountHook = void (*)(uint64_t items);

inline WorkCountHook g_work_count_hook = nullptr;

inline void CountWork(uint64_t items)
{
    if (g_work_count_hook)
        g_work_count_hook(items);
}

// Installs the hook (nil stops counting); returns the one it replaces.
inline WorkCountHook SetWorkCountHookForTesting(WorkCountHook hook)
{
    return std::exchange(g_work_count_hook, hook);
}
