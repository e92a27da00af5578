// platform/process/sync.h: critical sections of the stand-in.
//
// A critical section is a recursive mutex: the thread that holds it may enter
// it again and must leave it as often. Application threads are cooperative
// fibers that share one system thread, so a section must never be held across
// a thread switch: the runtime takes its locks only around work that does not
// yield.
#pragma once

#include "platform/win_types.h"
#include <pthread.h>

struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
    BOOL initialised;
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
