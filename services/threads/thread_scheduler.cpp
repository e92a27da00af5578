// services/threads/thread_scheduler.cpp
//
// The scheduler's records, the thread list, the run list, the selection,
// the switch to a fiber, the end of a thread and the freeing of its record,
// the thread-switch task and the stack checker.
//
// Invariants: the main record is always on the thread list, last; the
// running record is never nil; a record of priority p has exactly p run-list
// entries, each allocated by itself; an ended record is on the dead list
// only, has no run-list entries and is in no wait queue; a record is freed
// only by another thread, since its fiber's stack is the one it runs on.
//
// Sleeps are measured from their start: a record is awake once the ticks
// since mSleepStart reach mWakeTime - mSleepStart, both in wrapping 32-bit
// arithmetic, so neither a wrap of the tick during a sleep nor a deadline
// beyond 2^32 ends a sleep early or late.
#include "services/threads/thread_scheduler.h"

#include "platform/process/fibers.h"
#include "platform/process/modules.h"
#include "platform/process/sync.h"
#include "platform/process/time.h"
#include "runtime/application/application.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/exceptions/raise_escape_watch.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/simple_vector.h"
#include "runtime/objects/objects.h"
#include "services/threads/thread_classes.h"
#include "services/timers/background_tasks.h"

#include <cstddef>
#include <new>

// The records waiting for one lock, first to wake at the front. Every queue
// is on a list, so that an ending thread can be taken out of all of them.
struct ThreadWaitQueue {
    SimpleVector<ThreadRecord*> records { 0 };
    ThreadWaitQueue* previousQueue { nullptr };
    ThreadWaitQueue* nextQueue { nullptr };
};

namespace {

constexpr int32_t kLineInfiniteLoop = 670;
constexpr int32_t kLineNoRunThread = 854;
constexpr int32_t kLineSleepWithoutRecord = 1081;
constexpr int32_t kLineNoRecordOnFiber = 1377;
constexpr int32_t kLineCreateFiber = 1504;
constexpr int32_t kLineConvertThreadToFiber = 1505;
constexpr int32_t kLineYieldWithoutRecord = 1546;
constexpr int32_t kLineNoRecordAfterSwitch = 1585;
constexpr int32_t kLineDeadIsCurrent = 1602;
constexpr int32_t kLineSwitchToFiber = 1761;
constexpr int32_t kMainThreadPriority = 5;
constexpr uint32_t kNoSleepOffer = 0x7FFFFFFF;
constexpr uint32_t kStackCheckMargin = 8192;
// Stack below a thread's limit: the raise of StackOverflowException and the
// runtime code under it run there.
constexpr uint32_t kStackReserveBelowLimit = 0x10000;

char const kInfiniteLoopMessage[]
    = "Infinite loop detected in the thread scheduler.  This is likely caused by incorrectly locking "
      "resources with semaphores or critical sections.";

struct ThreadRunListEntry {
    ThreadRecord* record;
    uint8_t ranThisCycle;
};

} // namespace

constinit ThreadRecord ThreadRecord::sMainThread { MainRecordTag {} };

namespace {

constinit ThreadRecord* sThreadList = &ThreadRecord::sMainThread;
constinit ThreadRecord* sCurrentThread = &ThreadRecord::sMainThread;
// Records whose Run has ended; freed by the next thread that comes back from
// a switch, since a fiber cannot free its own stack.
ThreadRecord* sDeadThreadList = nullptr;
uint32_t g_stack_limit = 0;
bool g_infinite_loop_reported = false;
bool g_switching_suspended = false;
// Counts the selections that found nothing runnable, so that a lock wait
// can tell the deadlock breaker from a Resume that came while it waited.
uint32_t g_deadlock_breaks = 0;
ThreadWaitQueue* g_wait_queues = nullptr;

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

// ---- the fiber functions, bound by name once each

using CreateFiberFunction = void*(WINAPI*)(SIZE_T, LPFIBER_START_ROUTINE, void*);
using ConvertThreadToFiberFunction = void*(WINAPI*)(void*);
using SwitchToFiberFunction = void(WINAPI*)(void*);
using DeleteFiberFunction = void(WINAPI*)(void*);

template <typename Function>
Function bind_fiber_function(char const* name)
{
    HMODULE const kernel = LoadLibraryA("kernel32");
    return kernel ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

CreateFiberFunction create_fiber()
{
    static CreateFiberFunction const s_function = bind_fiber_function<CreateFiberFunction>("CreateFiber");
    return s_function;
}

ConvertThreadToFiberFunction convert_thread_to_fiber()
{
    static ConvertThreadToFiberFunction const s_function
        = bind_fiber_function<ConvertThreadToFiberFunction>("ConvertThreadToFiber");
    return s_function;
}

SwitchToFiberFunction switch_to_fiber()
{
    static SwitchToFiberFunction const s_function = bind_fiber_function<SwitchToFiberFunction>("SwitchToFiber");
    return s_function;
}

DeleteFiberFunction delete_fiber()
{
    static DeleteFiberFunction const s_function = bind_fiber_function<DeleteFiberFunction>("DeleteFiber");
    return s_function;
}

// ---- the thread-switch task

class ThreadSwitchTask final : public BackgroundTask {
public:
    ThreadSwitchTask() : BackgroundTask(0) { StopTimer(); }
    void Run() override
    {
        if (!g_switching_suspended)
            ThreadYield();
    }
};

ThreadSwitchTask* g_switch_task = nullptr;

void create_switch_task()
{
    if (!g_switch_task)
        g_switch_task = RuntimeNew<ThreadSwitchTask>();
}

void destroy_switch_task()
{
    ThreadSwitchTask* const task = g_switch_task;
    g_switch_task = nullptr;
    RuntimeDelete(task);
}

// ---- records

bool is_awake(ThreadRecord const* record, uint32_t tick)
{
    return tick - record->mSleepStart >= record->mWakeTime - record->mSleepStart;
}

void unlink_from_thread_list(ThreadRecord* record)
{
    for (ThreadRecord** link = &sThreadList; *link; link = &(*link)->mNext) {
        if (*link == record) {
            *link = record->mNext;
            record->mNext = nullptr;
            return;
        }
    }
}

// Takes the record out of every lock's queue: a queue must never hand a
// release to a record that has ended or been freed.
void forget_waits_of(ThreadRecord* record)
{
    for (ThreadWaitQueue* queue = g_wait_queues; queue; queue = queue->nextQueue) {
        for (uint32_t i = queue->records.Count(); i-- > 0;) {
            if (queue->records.Data()[i] == record)
                queue->records.RemoveAt(i);
        }
    }
}

void destroy_record(ThreadRecord* record)
{
    if (record == &ThreadRecord::sMainThread)
        return;
    ThreadSetRecordRunPriority(record, 0);
    forget_waits_of(record);
    if (record->mFiber) {
        if (DeleteFiberFunction const remove = delete_fiber())
            remove(record->mFiber);
        record->mFiber = nullptr;
    }
}

void free_dead_records()
{
    while (sDeadThreadList) {
        ThreadRecord* record = sDeadThreadList;
        if (record == sCurrentThread) {
            // Freeing the running record would pull the stack from under us.
            ReportFailedAssertion(kThreadModule, kLineDeadIsCurrent, "sDeadThreadList != sCurrentThread");
            return;
        }
        sDeadThreadList = record->mNext;
        destroy_record(record);
        RuntimeDelete(record);
    }
}

void report_no_running_record(int32_t line)
{
    ReportFailedAssertion(kThreadModule, line, "sCurrentThread");
}

// The Run handler of the running record's Thread object, inside a guarded
// call: ThreadEndException ends it silently, any other exception that
// leaves it is reported as unhandled.
void run_current_thread_handler()
{
    RuntimeObject* const thread = sCurrentThread->mThread;
    auto const handler = reinterpret_cast<void (*)(RuntimeObject*)>(
        thread ? AppEventHandler(thread, ThreadDefinition(), "Run") : nullptr);
    if (handler)
        handler(thread);
}

} // namespace

// The exception machinery's frame walks end here, through the hook that
// start-up installs. Until then the main record runs with its top still 0,
// which is what the walks take without a hook. No record type derives from
// ThreadRecord, so its own GetStackTop is called without the virtual call.
uint32_t ThreadRunningStackTop() { return sCurrentThread->ThreadRecord::GetStackTop(); }

ThreadRecord::ThreadRecord()
{
    mNext = sThreadList;
    sThreadList = this;
    if (!sCurrentThread)
        sCurrentThread = this;
}

uint32_t ThreadRecord::Number()
{
    if (!mNumber)
        mNumber = NewThreadNumber();
    return mNumber;
}

extern "C" {

ThreadRecord* ThreadCurrentRecord() { return sCurrentThread; }

bool ThreadIsMainThread() { return sCurrentThread == &ThreadRecord::sMainThread; }

bool HasMultipleThreads() { return sThreadList && sThreadList->mNext; }

// Selection: a weighted round robin over the run-list entries. In one cycle
// every entry of every runnable record is used once, so a record of
// priority p gets p turns per cycle; new entries stand at the front, so the
// newest thread starts a cycle.
ThreadRecord* ThreadScheduleNext(bool mayWait)
{
    for (;;) {
        // The main thread alone goes on, unless it waits for a lock: then
        // every thread waits, as below.
        if (!HasMultipleThreads() && ThreadRecord::sMainThread.mSuspendCount == 0) {
            if (mayWait) {
                uint32_t const wait = ThreadsMinSleepTime();
                if (wait != 0)
                    Sleep(wait);
            }
            return &ThreadRecord::sMainThread;
        }
        if (ThreadsNoneRunnable(0)) {
            ++g_deadlock_breaks;
            if (!g_infinite_loop_reported) {
                g_infinite_loop_reported = true;
                ReportFailedAssertion(kThreadModule, kLineInfiniteLoop, "false", kInfiniteLoopMessage);
            }
            return nullptr;
        }
        uint32_t const tick = ThreadTickCount();
        SimpleVector<ThreadRunListEntry*>& list = run_list();
        ThreadRunListEntry* selected = nullptr;
        ThreadRunListEntry* firstRan = nullptr;
        for (uint32_t i = 0; i < list.Count(); ++i) {
            ThreadRunListEntry* const entry = list.Data()[i];
            ThreadRecord const* const record = entry->record;
            if (record->mSuspendCount != 0)
                continue;
            bool const awake = is_awake(record, tick);
            if (!entry->ranThisCycle && (awake || record->mWakeEarly)) {
                selected = entry;
                break;
            }
            if (entry->ranThisCycle && awake && !firstRan)
                firstRan = entry;
        }
        if (!selected) {
            for (uint32_t i = 0; i < list.Count(); ++i)
                list.Data()[i]->ranThisCycle = 0;
            selected = firstRan;
        }
        if (selected) {
            selected->ranThisCycle = 1;
            selected->record->mState = 0;
            return selected->record;
        }
        if (!mayWait)
            return nullptr;
        // Everyone sleeps: sleep the process until the first one wakes (at
        // least a millisecond, so that this loop never spins).
        uint32_t const wait = ThreadsMinSleepTime();
        Sleep(wait ? wait : 1);
    }
}

void ThreadSwitchTo(ThreadRecord* record)
{
    if (!record || record == sCurrentThread)
        return;
    SwitchToFiberFunction const resume = switch_to_fiber();
    if (!resume) {
        ReportFailedAssertion(kThreadModule, kLineSwitchToFiber, "SwitchToFiberAPI");
        return;
    }
    if (!record->mFiber)
        return;   // only the main record lacks one, and only while it runs alone
    RaiseEscapeWatch* const watches = RaiseEscapeWatch::Innermost();
    sCurrentThread = record;
    resume(record->mFiber);
    // Another thread switched back to this one.
    RaiseEscapeWatch::SetInnermost(watches);
    free_dead_records();
}

void ThreadYield()
{
    if (!sCurrentThread) {
        report_no_running_record(kLineYieldWithoutRecord);
        return;
    }
    ThreadSwitchTo(ThreadScheduleNext(true));
    if (!sCurrentThread) {
        report_no_running_record(kLineNoRecordAfterSwitch);
        return;
    }
    if (sCurrentThread->mKilled)
        RuntimeRaiseNewException(ThreadEndExceptionDefinition());
    free_dead_records();
}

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

__attribute__((noinline)) void RuntimeStackCheck()
{
    uintptr_t const position = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (position < uintptr_t(sCurrentThread->mStackLimit) + kStackCheckMargin)
        RuntimeRaiseNewException(StackOverflowExceptionDefinition());
}

void YieldToNextThread() { ThreadYield(); }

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
    ThreadYield();
    // Running again means the sleep is over. A sleeping bit left behind
    // would make ThreadsMinSleepTime offer the old wake time again.
    record->mState &= ~kThreadStateSleeping;
}

void ThreadRunNextFromIdle()
{
    if (!sCurrentThread) {
        report_no_running_record(kLineYieldWithoutRecord);
        return;
    }
    if (ThreadRecord* next = ThreadScheduleNext(false))
        ThreadSwitchTo(next);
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
            if (is_awake(record, tick))
                return 0;
            uint32_t offer = (record->mWakeTime - record->mSleepStart) - (tick - record->mSleepStart);
            if (offer < shortest)
                shortest = offer;
        } else if (record->mState == 0) {
            return 0;
        }
    }
    return shortest < kNoSleepOffer ? shortest : 0;
}

uint32_t ThreadTickCount() { return GetTickCount(); }

int32_t RunningThreadCount()
{
    uint32_t const tick = ThreadTickCount();
    int32_t count = 0;
    for (ThreadRecord const* record = sThreadList; record; record = record->mNext) {
        if (!record->mDead && (record->mSuspendCount == 0 || !is_awake(record, tick)))
            ++count;
    }
    return count;
}

bool ThreadsNoneRunnable(int32_t n)
{
    int32_t count = 0;
    for (ThreadRecord const* record = sThreadList; record; record = record->mNext) {
        if (!record->mDead && record->mSuspendCount == 0 && ++count > n)
            return false;
    }
    return count == n;
}

void ThreadSetRunPriority(RuntimeObject* thread, int32_t priority)
{
    ThreadRecord* const record = thread ? ThreadObjectRecord(thread) : &ThreadRecord::sMainThread;
    if (!record) {
        ReportFailedAssertion(kThreadModule, kLineNoRunThread, "runThread");
        return;
    }
    ThreadSetRecordRunPriority(record, priority);
}

void ThreadRunOnFiber(ThreadRecord* record)
{
    sCurrentThread = record;
    RaiseEscapeWatch::SetInnermost(nullptr);   // this stack has no watches yet
    TALVInitStackChecker(record->mThread ? ThreadObjectStackSize(record->mThread) : kThreadDefaultStackSize, 0);
    if (!sCurrentThread)
        report_no_running_record(kLineNoRecordOnFiber);

    if (RuntimeObject* const thread = record->mThread) {
        if (AppEventHandler(thread, ThreadDefinition(), "Run")) {
            create_switch_task();
            RuntimeCallGuarded(run_current_thread_handler);
        }
        ThreadSetRecordRunPriority(record, 0);
        ThreadObjectSetRecord(thread, nullptr);
        record->mThread = nullptr;
        RuntimeUnlockObject(thread);   // the reference Run took
    }

    unlink_from_thread_list(record);
    forget_waits_of(record);
    record->mDead = 1;
    record->mNext = sDeadThreadList;
    sDeadThreadList = record;
    record->mState = kThreadStateEnded;
    if (RunningThreadCount() == 1)
        destroy_switch_task();

    // This fiber never runs again. With nothing runnable the main thread
    // goes on (as a lock wait that meets the same does): the fiber routine
    // must not return.
    for (;;) {
        ThreadRecord* next = ThreadScheduleNext(true);
        ThreadSwitchTo(next ? next : &ThreadRecord::sMainThread);
    }
}

void WINAPI ThreadFiberProc(void* thread)
{
    ThreadRunOnFiber(ThreadObjectRecord(static_cast<RuntimeObject*>(thread)));
}

void RuntimeSuspendThreadSwitching() { g_switching_suspended = true; }

void RuntimeResumeThreadSwitching() { g_switching_suspended = false; }

int32_t DebuggerThreadCount()
{
    int32_t count = 0;
    for (ThreadRecord const* record = sThreadList; record; record = record->mNext) {
        if (!record->mDead && record->mThread)
            ++count;
    }
    return count;
}

RuntimeObject* DebuggerThreadLookup(uint32_t, int32_t index)
{
    for (ThreadRecord const* record = sThreadList; record; record = record->mNext) {
        if (record->mDead || !record->mThread)
            continue;
        if (index-- == 0) {
            RuntimeLockObject(record->mThread);
            return record->mThread;
        }
    }
    return nullptr;
}

} // extern "C"

ThreadRecord* ThreadFirstRecord() { return sThreadList; }

ThreadRecord* ThreadStartRecord(RuntimeObject* thread, int32_t priority, uint32_t stackSize)
{
    CreateFiberFunction const create = create_fiber();
    ConvertThreadToFiberFunction const convert = convert_thread_to_fiber();
    if (!create)
        ReportFailedAssertion(kThreadModule, kLineCreateFiber, "CreateFiber");
    if (!convert)
        ReportFailedAssertion(kThreadModule, kLineConvertThreadToFiber, "ConvertThreadToFiber");
    if (!create || !convert)
        return nullptr;
    ThreadRecord& main = ThreadRecord::sMainThread;
    if (!main.mFiber)
        main.mFiber = convert(nullptr);
    if (!main.mFiber)
        return nullptr;
    uint32_t const mapped = stackSize + kStackReserveBelowLimit;
    void* const fiber = create(mapped < stackSize ? stackSize : mapped, ThreadFiberProc, thread);
    if (!fiber)
        return nullptr;
    auto* record = RuntimeNew<ThreadRecord>();
    record->mFiber = fiber;
    record->mThread = thread;
    ThreadSetRecordRunPriority(record, priority);
    return record;
}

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

bool ThreadSwitchTaskExists() { return g_switch_task != nullptr; }

// ---- lock waits

ThreadWaitQueue* ThreadWaitQueueCreate()
{
    auto* queue = RuntimeNew<ThreadWaitQueue>();
    queue->nextQueue = g_wait_queues;
    if (g_wait_queues)
        g_wait_queues->previousQueue = queue;
    g_wait_queues = queue;
    return queue;
}

void ThreadWaitQueueDestroy(ThreadWaitQueue* queue)
{
    if (!queue)
        return;
    if (queue->previousQueue)
        queue->previousQueue->nextQueue = queue->nextQueue;
    else
        g_wait_queues = queue->nextQueue;
    if (queue->nextQueue)
        queue->nextQueue->previousQueue = queue->previousQueue;
    RuntimeDelete(queue);
}

uint32_t ThreadWaitQueueCount(ThreadWaitQueue const* queue) { return queue ? queue->records.Count() : 0; }

ThreadRecord* ThreadWaitQueueFirst(ThreadWaitQueue const* queue)
{
    return ThreadWaitQueueCount(queue) ? queue->records.Data()[0] : nullptr;
}

bool ThreadWaitForRelease(ThreadWaitQueue* queue)
{
    ThreadRecord* const self = sCurrentThread;
    queue->records.Append(self);
    for (;;) {
        ++self->mSuspendCount;
        self->mState |= kThreadStateWaiting;
        uint32_t const breaks = g_deadlock_breaks;
        ThreadYield();
        self->mState &= ~kThreadStateWaiting;
        uint32_t index = 0;
        while (index < queue->records.Count() && queue->records.Data()[index] != self)
            ++index;
        if (index == queue->records.Count())
            return true;   // a release took us off the queue
        if (self->mKilled || breaks != g_deadlock_breaks) {
            // Killed, or every thread waits: the wait ends here, and so do
            // its queue place and its suspension.
            queue->records.RemoveAt(index);
            if (self->mSuspendCount > 0)
                --self->mSuspendCount;
            return false;
        }
        // A Resume lifted the wait's suspension: the lock is not ours yet.
    }
}

bool ThreadWakeFirstWaiter(ThreadWaitQueue* queue)
{
    if (!queue || queue->records.Count() == 0)
        return false;
    ThreadRecord* const record = queue->records.Data()[0];
    queue->records.RemoveAt(0);
    if (record->mSuspendCount > 0)
        --record->mSuspendCount;
    if (record->mSuspendCount == 0)
        ThreadSwitchTo(record);
    return true;
}
