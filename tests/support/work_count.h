// tests/support/work_count.h
//
// CountedWork(): the work reported through CountWork (runtime/memory/
// work_count.h) since the first call, over the whole process. A test takes
// it before and after what it measures and bounds the difference.
#pragma once

#include "runtime/memory/work_count.h"

#include <cstdint>

inline uint64_t g_counted_work = 0;

inline void AddCountedWork(uint64_t items) { g_counted_work += items; }

inline uint64_t CountedWork()
{
    SetWorkCountHookForTesting(&AddCountedWork);
    return g_counted_work;
}
