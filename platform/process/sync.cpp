// platform/process/sync.cpp
#include "platform/process/sync.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long futex(int32_t* word, int operation, int32_t value)
{
    return syscall(SYS_futex, word, operation, value, nullptr, nullptr, 0);
}

// The last number handed out; the next thread gets the one after it.
uint32_t g_last_thread_number = 0;

}   // namespace

uint32_t NewThreadNumber()
{
    uint32_t last = __atomic_load_n(&g_last_thread_number, __ATOMIC_RELAXED);
    uint32_t next;
    do {
        next = last + 1;
        // Past the last number a second thread would share one: no number
        // may ever be given twice, so the process ends instead.
        if (next == kCriticalSectionUnnumbered) {
            std::fputs("more threads than their numbers can tell apart\n", stderr);
            std::abort();
        }
    } while (!__atomic_compare_exchange_n(&g_last_thread_number, &last, next, true, __ATOMIC_RELAXED,
                                          __ATOMIC_RELAXED));
    return next;
}

uint32_t CriticalSectionNumberThread()
{
    uint32_t const number = NewThreadNumber();
    t_critical_section_thread = number;
    return number;
}

// The section is held by another thread: mark it waited for and sleep until
// it is left, then take it, still marked, since others may wait too.
void CriticalSectionWait(CRITICAL_SECTION* section)
{
    while (__atomic_exchange_n(&section->state, 2, __ATOMIC_ACQUIRE) != 0)
        futex(&section->state, FUTEX_WAIT_PRIVATE, 2);
}

void CriticalSectionWake(CRITICAL_SECTION* section)
{
    futex(&section->state, FUTEX_WAKE_PRIVATE, 1);
}

void InitializeCriticalSection(CRITICAL_SECTION* section)
{
    section->state = 0;
    section->owner = 0;
    section->depth = 0;
    section->initialised = TRUE;
}

void DeleteCriticalSection(CRITICAL_SECTION* section)
{
    section->initialised = FALSE;
}
