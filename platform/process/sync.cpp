// platform/process/sync.cpp
#include "platform/process/sync.h"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long futex(int32_t* word, int operation, int32_t value)
{
    return syscall(SYS_futex, word, operation, value, nullptr, nullptr, 0);
}

}   // namespace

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
