// services/thread_scheduler.cpp
//
// The scheduler's records, the thread list, the run list and the stack
// bounds, and the yield, the sleep and the idle-pass switch as they run while
// the main thread is the only thread: the selection then always gives the
// main record, waiting first (when asked to) for what is left of its sleep.
//
// Invariants: the main record is always on the thread list, last; the
// running record is never nil; a record of priority p has exactly p run-list
// entries, each allocated by itself.
#include "services/thread_scheduler.h"

#include "platform/time.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"
#include "runtime/memory/simple_vector.h"

#include <new>

// The Thread class kills a running thread; until it is part of the program
// no record runs a Thread object, so there is nothing to kill.
extern "C" void ThreadKill(RuntimeObject* thread) __attribute__((weak));

namespace {

constexpr int32_t kLineYieldWithoutRecord = 1546;
constexpr int32_t kLineNoRecordAfterSwitch = 1585;
constexpr int32_t kLineDeadIsCurrent = 1602;
constexpr int32_t kLineSleepWithoutRecord = 1081;
constexpr int32_t kLineSwitchToFiber = 1761;
constexpr int32_t kMainThreadPriority = 5;
constexpr uint32_t kNoSleepOffer = 0x7FFFFFFF;

struct ThreadRunListEntry {
    ThreadRecord* record;
    uint8_t ranThisCycle;
};

} // namespace

constinit ThreadRecord ThreadRecord::sMainThread { MainRecordTag {} };

namespace {

constinit ThreadRecord* sThreadList = &ThreadRecord::sMainThread;
constinit ThreadRecord* sCurrentThread = &ThreadRecord::sMainThread;
// Records whose Run has ended; freed by the next thread that returns from a
// yield, since a fiber cannot free its own stack.
ThreadRecord* sDeadThreadList = nullptr;
uint32_t g_stack_limit = 0;

// Built on first use and never destroyed: a record may change its priority
// from an exit-time destructor, after a static vector here would be gone.
alignas(SimpleVector<ThreadRunListEntry*>) unsigned char
    g_run_list_storage[sizeof(SimpleVector<ThreadRunListEntry*>)];
SimpleVector<ThreadRunListEntry*>* g_run_list = nullptr;

SimpleVector<ThreadRunListEntry*>& run_list()
{
    if (!g_run_list)
        g_run_list = new (g_run_list_storage) SimpleVector<ThreadRunListEntry*>(0);
    return *g_run_list;
}

// The record that runs next. With the main record alone it is the main
// record, after sleeping the process for what is left of its sleep when
// `mayWait` is set; its state and run-list entries stay as they are.
// Several records exist only once threads are started; no choice among them
// is made here, so no record is selected and the caller goes on running.
ThreadRecord* schedule_next(bool mayWait)
{
    if (!HasMultipleThreads()) {
        if (mayWait) {
            uint32_t wait = ThreadsMinSleepTime();
            if (wait != 0)
                Sleep(wait);
        }
        return &ThreadRecord::sMainThread;
    }
    return nullptr;
}

// Makes the record current; nil does nothing. A record with a fiber would
// need a switch to that fiber, which this layer cannot make: the record is
// reported and the running one stays current.
void switch_to(ThreadRecord* record)
{
    if (!record)
        return;
    if (record->mFiber) {
        ReportFailedAssertion(kThreadModule, kLineSwitchToFiber, "SwitchToFiberAPI");
        return;
    }
    sCurrentThread = record;
}

void destroy_record(ThreadRecord* record)
{
    if (record != &ThreadRecord::sMainThread)
        ThreadSetRecordRunPriority(record, 0);
}

void free_dead_records()
{
    while (sDeadThreadList) {
        ThreadRecord* record = sDeadThreadList;
        if (record == sCurrentThread) {
            // Freeing the running record would pull the stack from under us.
            ReportFailedAssertion(kThreadModule, kLineDeadIsCurrent,
                                  "sDeadThreadList != sCurrentThread");
            return;
        }
        sDeadThreadList = record->mNext;
        destroy_record(record);
        RuntimeDelete(record);
    }
}

void thread_yield()
{
    if (!sCurrentThread) {
        ReportFailedAssertion(kThreadModule, kLineYieldWithoutRecord, "sCurrentThread");
        return;
    }
    switch_to(schedule_next(true));
    if (!sCurrentThread) {
        ReportFailedAssertion(kThreadModule, kLineNoRecordAfterSwitch, "sCurrentThread");
        return;
    }
    free_dead_records();
}

} // namespace

ThreadRecord::ThreadRecord()
{
    mNext = sThreadList;
    sThreadList = this;
    if (!sCurrentThread)
        sCurrentThread = this;
}

extern "C" {

ThreadRecord* ThreadCurrentRecord() { return sCurrentThread; }

bool ThreadIsMainThread() { return sCurrentThread == &ThreadRecord::sMainThread; }

bool HasMultipleThreads() { return sThreadList && sThreadList->mNext; }

__attribute__((noinline)) void TALVInitStackChecker(uint32_t size, uint32_t top)
{
    if (top == 0) {
        // Above the return address and the saved frame pointer lies the
        // caller's stack pointer as it was at the call.
        top = uint32_t(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))) + 8;
    }
    uint32_t limit = top - size;
    g_stack_limit = limit;
    ThreadRecord* record = sCurrentThread;
    record->mStackLimit = limit;
    record->mStackTop = top;
    if (record == &ThreadRecord::sMainThread)
        ThreadSetRecordRunPriority(record, kMainThreadPriority);
}

void RuntimeSetStackLimit(uint32_t limit) { g_stack_limit = limit; }

uint32_t RuntimeGetStackLimit() { return g_stack_limit; }

void YieldToNextThread() { thread_yield(); }

void ThreadSleepCurrent(uint32_t milliseconds)
{
    ThreadRecord* record = sCurrentThread;
    if (!record) {
        ReportFailedAssertion(kThreadModule, kLineSleepWithoutRecord, "sCurrentThread",
                              "We don't have any threads here!");
        return;
    }
    uint32_t tick = ThreadTickCount();
    record->mWakeTime = tick + milliseconds;
    record->mSleepStart = tick;
    record->mState |= kThreadStateSleeping;
    thread_yield();
    // Running again means the sleep is over. A sleeping bit left behind
    // would turn the old wake time into a wait of up to 24 days once the
    // tick has moved more than 2^31 past it.
    record->mState &= ~kThreadStateSleeping;
}

void ThreadRunNextFromIdle()
{
    if (!sCurrentThread) {
        ReportFailedAssertion(kThreadModule, kLineYieldWithoutRecord, "sCurrentThread");
        return;
    }
    if (ThreadRecord* next = schedule_next(false))
        switch_to(next);
}

void ThreadKillAll()
{
    // Killing another thread lets it end, and its end unlinks and frees its
    // record: the Thread objects are collected first, each with a reference
    // of ours, and no record is read after the first kill.
    SimpleVector<RuntimeObject*> threads;
    for (ThreadRecord* record = sThreadList; record; record = record->mNext) {
        if (record->mThread) {
            RuntimeLockObject(record->mThread);
            threads.Append(record->mThread);
        }
    }
    for (uint32_t i = 0; i < threads.Count(); ++i) {
        RuntimeObject* thread = threads.Data()[i];
        if (ThreadKill)
            ThreadKill(thread);
        RuntimeUnlockObject(thread);
    }
}

uint32_t ThreadsMinSleepTime()
{
    uint32_t tick = ThreadTickCount();
    uint32_t shortest = 0xFFFFFFFF;
    for (ThreadRecord* record = sThreadList; record; record = record->mNext) {
        if (record->mDead)
            continue;
        if (record->mState & kThreadStateSleeping) {
            if (record->mWakeTime <= tick)
                return 0;
            uint32_t offer = record->mWakeTime - tick;
            if (offer < shortest)
                shortest = offer;
        } else if (record->mState == 0) {
            return 0;
        }
    }
    return shortest < kNoSleepOffer ? shortest : 0;
}

uint32_t ThreadTickCount() { return GetTickCount(); }

} // extern "C"

ThreadRecord* ThreadFirstRecord() { return sThreadList; }

void ThreadSetRecordRunPriority(ThreadRecord* record, int32_t priority)
{
    if (!record)
        return;
    if (priority < 0)
        priority = 0;
    SimpleVector<ThreadRunListEntry*>& list = run_list();
    int32_t have = ThreadRunListEntriesOf(record);
    while (have < priority) {
        uint32_t before = list.Count();
        auto* entry = RuntimeNew<ThreadRunListEntry>(ThreadRunListEntry { record, 0 });
        list.Append(entry);
        if (list.Count() == before) {   // the vector could not grow and said so
            RuntimeDelete(entry);
            break;
        }
        ThreadRunListEntry** items = list.Data();
        for (uint32_t i = before; i > 0; --i)
            items[i] = items[i - 1];
        items[0] = entry;
        ++have;
    }
    for (uint32_t i = list.Count(); have > priority && i-- > 0;) {
        ThreadRunListEntry* entry = list.Data()[i];
        if (entry->record == record) {
            list.RemoveAt(i);
            RuntimeDelete(entry);
            --have;
        }
    }
    record->mPriority = have;
}

int32_t ThreadRunListEntriesOf(ThreadRecord const* record)
{
    if (!g_run_list)
        return 0;
    int32_t count = 0;
    for (uint32_t i = 0; i < g_run_list->Count(); ++i) {
        if (g_run_list->Data()[i]->record == record)
            ++count;
    }
    return count;
}
