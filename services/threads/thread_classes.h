// services/threads/thread_classes.h
//
// The Thread, Semaphore, CriticalSection and Mutex classes: what
// applications see of the cooperative threads. Thread runs its Run event on
// a fiber of its own; the three lock classes make threads wait for each
// other by suspending them in the scheduler, and a Mutex also excludes other
// processes through a lock file held in the temporary folder. Every member
// is an entry point that compiled code calls with the object first.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

class ThreadRecord;
struct ThreadWaitQueue;
struct MutexLockFile;

// Instance layouts shared with compiled code.
struct ThreadObject {
    RuntimeObject header;
    ThreadRecord* mThreadRecord;   // while running, else nil
    int32_t mStackSize;            // bytes; 0 stands for the default
    int32_t mPriority;
};

struct SemaphoreObject {
    RuntimeObject header;
    int32_t mInitialCount;
    int32_t mCount;                // free slots; negative: threads waiting
    ThreadWaitQueue* mWaiters;
};

struct CriticalSectionObject {
    RuntimeObject header;
    int32_t mCount;                // the owner's nesting depth
    uint32_t mOwner;               // the holding thread's number (ThreadRecord::Number), 0 when free
    ThreadWaitQueue* mWaiters;
};

struct MutexObject {
    CriticalSectionObject section;
    MutexLockFile* mLockFile;      // the lock file; nil before Constructor
    MutexLockFile* mLockStream;    // the lock file while held by opening it, else nil
};

static_assert(sizeof(ThreadObject) == 36 && offsetof(ThreadObject, mStackSize) == 28
              && offsetof(ThreadObject, mPriority) == 32);
static_assert(sizeof(SemaphoreObject) == 36 && offsetof(SemaphoreObject, mCount) == 28
              && offsetof(SemaphoreObject, mWaiters) == 32);
static_assert(sizeof(CriticalSectionObject) == 36 && offsetof(CriticalSectionObject, mOwner) == 28
              && offsetof(CriticalSectionObject, mWaiters) == 32);
static_assert(sizeof(MutexObject) == 44 && offsetof(MutexObject, mLockFile) == 36
              && offsetof(MutexObject, mLockStream) == 40);

// The stack size of a Thread whose StackSize was never set.
inline constexpr int32_t kThreadDefaultStackSize = 0xE2000;

extern "C" {
ObjectDefinition* ThreadDefinition();
ObjectDefinition* SemaphoreDefinition();
ObjectDefinition* CriticalSectionDefinition();
ObjectDefinition* MutexDefinition();

void ThreadInitializer(RuntimeObject* thread);
void threadRun(RuntimeObject* thread);
void ThreadSuspend(RuntimeObject* thread);
void ThreadResume(RuntimeObject* thread);
void ThreadSleep(RuntimeObject* thread, int32_t milliseconds, bool wakeEarly);
void ThreadKill(RuntimeObject* thread);
// Property accessors: getters take (object, parameter), setters (object,
// parameter, value); the parameter is not used.
int32_t ThreadGetStackSize(RuntimeObject* thread, int32_t parameter);
void ThreadSetStackSize(RuntimeObject* thread, int32_t parameter, int32_t value);
int32_t ThreadGetPriority(RuntimeObject* thread, int32_t parameter);
void ThreadSetPriority(RuntimeObject* thread, int32_t parameter, int32_t value);
int32_t ThreadGetID(RuntimeObject* thread, int32_t parameter);
int32_t ThreadGetState(RuntimeObject* thread, int32_t parameter);
RuntimeObject* TALVGetCurrentThread(RuntimeObject* app);

void SemaphoreInitializer(RuntimeObject* semaphore);
void SemaphoreFinalizer(RuntimeObject* semaphore);
void Semaphore_Constructor(RuntimeObject* semaphore, int32_t initialCount);
void Semaphore_Signal(RuntimeObject* semaphore);
bool Semaphore_TrySignal(RuntimeObject* semaphore);
void semaphore_release(RuntimeObject* semaphore);

void CriticalSectionInitializer(RuntimeObject* section);
void CriticalSectionFinalizer(RuntimeObject* section);
void criticalsection_enter(RuntimeObject* section);
bool CriticalSection_TryEnter(RuntimeObject* section);
void criticalsection_leave(RuntimeObject* section);

void MutexInitializer(RuntimeObject* mutex);
void MutexFinalizer(RuntimeObject* mutex);
void MutexContructor(RuntimeObject* mutex, StringRecord* name);
void MutexLock(RuntimeObject* mutex);
bool MutexTryLock(RuntimeObject* mutex);
void MutexUnlock(RuntimeObject* mutex);
}
