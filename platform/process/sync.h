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
// zero-filled section is a free one. A section that its holder still held
// when it ended stays held: no other thread is ever its holder.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

// The enter and leave steps are forced inline: left to itself the compiler
// calls some of them out of line, which costs more than the steps.
//
// The words are read and written with the compiler's atomic built-ins, not
// <atomic>, which would bring the system's socket declarations along.
struct CRITICAL_SECTION {
    int32_t state;
    uint32_t owner;   // the holding system thread's number, 0 when free
    int32_t depth;
    BOOL initialised;
};

// Every system thread gets a number of its own the first time it takes a
// section, from a process-wide counter: 1 upwards, never handed out twice.
// A thread that ended while holding a section therefore stays its holder for
// ever, and no thread started later passes for it, even one that the C
// library runs on the ended thread's cached stack and thread-local block
// (which is why no address can serve as the mark). A thread not yet
// numbered reads kCriticalSectionUnnumbered, which no section holds: it
// leaves nothing, and gets its number when it first takes a section.
inline constexpr uint32_t kCriticalSectionUnnumbered = 0xFFFFFFFF;
inline thread_local uint32_t t_critical_section_thread = kCriticalSectionUnnumbered;
// Numbers the calling thread (it must not have a number yet) and returns it.
uint32_t CriticalSectionNumberThread();
// The next number of that counter. The language's threads, fibers on one
// system thread, draw their own numbers from it too, so that no number
// ever stands for two threads of either kind.
uint32_t NewThreadNumber();
inline uint32_t CriticalSectionThreadMark()
{
    uint32_t self = t_critical_section_thread;
    if (__builtin_expect(self == kCriticalSectionUnnumbered, 0))
        self = CriticalSectionNumberThread();
    return self;
}
void CriticalSectionWait(CRITICAL_SECTION* section);
void CriticalSectionWake(CRITICAL_SECTION* section);

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

[[gnu::always_inline]] inline BOOL TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    // Only the holder can find its own number there, whoever writes the
    // word meanwhile; an unnumbered thread never does.
    uint32_t self = t_critical_section_thread;
    if (__atomic_load_n(&section->owner, __ATOMIC_RELAXED) == self) {
        ++section->depth;
        return TRUE;
    }
    int32_t expected = 0;
    if (!__atomic_compare_exchange_n(&section->state, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return FALSE;
    __atomic_store_n(&section->owner, CriticalSectionThreadMark(), __ATOMIC_RELAXED);
    section->depth = 1;
    return TRUE;
}

[[gnu::always_inline]] inline void EnterCriticalSection(CRITICAL_SECTION* section)
{
    if (TryEnterCriticalSection(section))
        return;
    CriticalSectionWait(section);
    __atomic_store_n(&section->owner, CriticalSectionThreadMark(), __ATOMIC_RELAXED);
    section->depth = 1;
}

// Leaving a section the thread does not hold does nothing.
[[gnu::always_inline]] inline void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    if (__atomic_load_n(&section->owner, __ATOMIC_RELAXED) != t_critical_section_thread)
        return;
    if (--section->depth > 0)
        return;
    __atomic_store_n(&section->owner, uint32_t(0), __ATOMIC_RELAXED);
    if (__atomic_exchange_n(&section->state, 0, __ATOMIC_RELEASE) == 2)
        CriticalSectionWake(section);
}
