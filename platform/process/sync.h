// platform/process/sync.h: critical sections of the stand-in.
//
// A critical section is a recursive lock: the thread that holds it may enter
// it again and must leave it as often. Application threads are cooperative
// fibers that share one system thread, so a section must never be held across
// a thread switch: the runtime takes its locks only around work that does not
// yield.
//
// The lock is a futex word (0 free, 1 held, 2 held with a system thread
// waiting) with the holder and its depth beside it. Entering a section the
// thread holds already, and taking or leaving a free one, are a few
// instructions inline; only a contended section reaches the kernel. A
// zero-filled section is a free one.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

// The words are read and written with the compiler's atomic built-ins, not
// <atomic>, which would bring the system's socket declarations along.
struct CRITICAL_SECTION {
    int32_t state;
    uintptr_t owner;   // the holding system thread, 0 when free
    int32_t depth;
    BOOL initialised;
};

// The calling system thread's mark: the address of a thread-local byte,
// distinct for every thread alive.
inline thread_local char t_critical_section_mark;
inline uintptr_t CriticalSectionThreadMark()
{
    return reinterpret_cast<uintptr_t>(&t_critical_section_mark);
}
void CriticalSectionWait(CRITICAL_SECTION* section);
void CriticalSectionWake(CRITICAL_SECTION* section);

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

inline BOOL TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    uintptr_t self = CriticalSectionThreadMark();
    if (__atomic_load_n(&section->owner, __ATOMIC_RELAXED) == self) {
        ++section->depth;
        return TRUE;
    }
    int32_t expected = 0;
    if (!__atomic_compare_exchange_n(&section->state, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return FALSE;
    __atomic_store_n(&section->owner, self, __ATOMIC_RELAXED);
    section->depth = 1;
    return TRUE;
}

inline void EnterCriticalSection(CRITICAL_SECTION* section)
{
    if (TryEnterCriticalSection(section))
        return;
    CriticalSectionWait(section);
    __atomic_store_n(&section->owner, CriticalSectionThreadMark(), __ATOMIC_RELAXED);
    section->depth = 1;
}

// Leaving a section the thread does not hold does nothing.
inline void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    if (__atomic_load_n(&section->owner, __ATOMIC_RELAXED) != CriticalSectionThreadMark())
        return;
    if (--section->depth > 0)
        return;
    __atomic_store_n(&section->owner, uintptr_t(0), __ATOMIC_RELAXED);
    if (__atomic_exchange_n(&section->state, 0, __ATOMIC_RELEASE) == 2)
        CriticalSectionWake(section);
}
