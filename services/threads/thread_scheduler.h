// services/threads/thread_scheduler.h
//
// The cooperative thread scheduler: one ThreadRecord per language thread,
// the list of all records (newest first, the main thread's record last), the
// running record, the run list that gives a record of priority p exactly p
// entries, the weighted selection with sleep deadlines and the early-wake
// flag, the switch to a record's fiber, the end of a thread and the freeing
// of its record, the thread-switch background task, the stack checker and
// the debugger's view of the threads.
//
// The main thread's record exists before any code runs (it is constant-
// initialised, so it is current even for static constructors) and gets its
// fiber only when the first thread starts. The exception machinery ends its
// frame walks at the running record's stack top.
//
// All threads share the process's one operating-system thread and switch only
// inside the calls below, so no lock guards this state.
#pragma once

#include "platform/win_types.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

// The module name of this subsystem's reports.
inline constexpr char kThreadModule[] = "RuntimeThread";

// Bits of ThreadRecord::mState. The scheduler clears them whenever it
// selects a record that shares the processor with others.
enum : uint32_t {
    kThreadStateSuspended = 1,
    kThreadStateSleeping = 2,
    kThreadStateWaiting = 4,
    kThreadStateEnded = 8,
};

// What the exception machinery asks of the running thread: where its frames
// end.
class ThreadStackOwner {
public:
    virtual uint32_t GetStackTop() const = 0;

protected:
    constexpr ThreadStackOwner() = default;
    ~ThreadStackOwner() = default;
};

// The scheduler's record of one thread. Every field starts at zero, so a new
// record counts as awake (mWakeTime 0).
class ThreadRecord : public ThreadStackOwner {
public:
    // A record for a new thread: linked at the head of the thread list, and
    // made current when no record is current yet.
    ThreadRecord();
    ThreadRecord(ThreadRecord const&) = delete;
    ThreadRecord& operator=(ThreadRecord const&) = delete;

    uint32_t GetStackTop() const override { return mStackTop; }

    void* mFiber { nullptr };            // the thread's fiber; 0 for the main thread until threads start
    uint32_t mStackLimit { 0 };          // lowest stack address allowed
    uint32_t mStackTop { 0 };            // stack position at which the thread's code began
    RuntimeObject* mThread { nullptr };  // the Thread object run; nil for the main thread
    ThreadRecord* mNext { nullptr };     // thread list, later the dead list
    uint32_t mWakeTime { 0 };            // asleep while the tick lies before it
    uint32_t mSleepStart { 0 };          // tick at which the current sleep began
    int32_t mSuspendCount { 0 };         // suspensions plus lock waits; non-zero is never selected
    int32_t mPriority { 0 };             // entries of the record in the run list
    uint8_t mWakeEarly { 0 };            // early-wake flag of the last Thread.Sleep
    uint8_t mDead { 0 };                 // the thread's Run has ended
    uint8_t mKilled { 0 };               // killed from another thread
    uint32_t mState { 0 };               // kThreadState* bits
    uint32_t mNumber { 0 };              // the thread's number, never another's; 0 until first asked for

    // The record's number: a lock's holder is named by it, since a freed
    // record's address may come back as a later thread's record.
    uint32_t Number();

    // The main thread's record: built at compile time, the last record of
    // the thread list and the current one from the start. It lives for the
    // whole process and is never freed.
    static ThreadRecord sMainThread;

private:
    struct MainRecordTag { };
    constexpr explicit ThreadRecord(MainRecordTag) { }
};

struct ThreadWaitQueue;

extern "C" {
// The running record, never nil.
ThreadRecord* ThreadCurrentRecord();
// True while the main thread runs.
bool ThreadIsMainThread();
// True when more than one record is alive.
bool HasMultipleThreads();

// Sets the running record's stack bounds: top 0 stands for the caller's
// stack pointer at this call, so every frame the caller makes afterwards
// lies below the top and the caller's own frame above it. The limit, top -
// size, also becomes the process-wide stack-limit value. For the main
// thread it also gives the record its five run-list entries.
void TALVInitStackChecker(uint32_t size, uint32_t top);
void RuntimeSetStackLimit(uint32_t limit);
uint32_t RuntimeGetStackLimit();

// Gives the processor to the next runnable thread; with the main thread
// alone that is the main thread again, after the process has slept for what
// is left of the main thread's own sleep.
void YieldToNextThread();
// Sleeps the running thread for that many milliseconds, running others
// meanwhile; with the main thread alone the process sleeps.
void ThreadSleepCurrent(uint32_t milliseconds);
// The idle pass's last step: switches to the next runnable thread, if any,
// without waiting.
void ThreadRunNextFromIdle();
// Kills every thread that runs a Thread object; each is killed once.
void ThreadKillAll();

// The time the process may sleep before some record wakes: 0 when one is
// awake or due now.
uint32_t ThreadsMinSleepTime();
// The scheduler's millisecond tick, unsigned and wrapping.
uint32_t ThreadTickCount();

// The record that runs next (the weighted round robin of the source); nil
// when every record is suspended or waits (reported once per process), or,
// without mayWait, when every runnable record sleeps. With mayWait the
// process sleeps until a sleeper wakes.
ThreadRecord* ThreadScheduleNext(bool mayWait);
// Makes the record current and resumes its fiber; nil does nothing.
void ThreadSwitchTo(ThreadRecord* record);
// Switches to the thread the selection gives (waiting while none can run);
// back here, a killed thread meets ThreadEndException and ended records are
// freed. YieldToNextThread is its exported name.
void ThreadYield();
// Records that have not ended and either are not suspended or still sleep.
int32_t RunningThreadCount();
// True when exactly n records have neither ended nor a suspension.
bool ThreadsNoneRunnable(int32_t n);
// Gives the Thread object's record (nil: the main thread's) p entries.
void ThreadSetRunPriority(RuntimeObject* thread, int32_t priority);
// The body of every thread's fiber.
void ThreadRunOnFiber(ThreadRecord* record);
// The fiber start routine: runs the Thread object's record.
void WINAPI ThreadFiberProc(void* thread);
void RuntimeSuspendThreadSwitching();
void RuntimeResumeThreadSwitching();
// Raises StackOverflowException when less than 8 KB are left above the
// running record's stack limit.
void RuntimeStackCheck();
// Threads that run a Thread object and have not ended; the index-th one's
// object with a reference for the caller (nil out of range).
int32_t DebuggerThreadCount();
RuntimeObject* DebuggerThreadLookup(uint32_t ignored, int32_t index);
}

// The running Thread objects' records are reached through the Thread class:
// these name its record field.
ThreadRecord* ThreadObjectRecord(RuntimeObject* thread);
void ThreadObjectSetRecord(RuntimeObject* thread, ThreadRecord* record);
// The Thread object's stack size as its StackSize property reads it.
uint32_t ThreadObjectStackSize(RuntimeObject* thread);

// Waiting for a lock: the running record joins the queue's back with one
// more suspension and the waiting bit, and yields. Returns true when a
// release woke it (it left the queue then), false when it was killed or
// every thread waits; it is out of the queue in either case. A Resume that
// comes meanwhile does not end the wait.
bool ThreadWaitForRelease(ThreadWaitQueue* queue);
// The releasing side: takes the first record off the queue, lifts its
// suspension and, when none is left, switches to it at once. False when the
// queue is empty.
bool ThreadWakeFirstWaiter(ThreadWaitQueue* queue);
// The first record of the queue, nil when it is empty; it stays there.
ThreadRecord* ThreadWaitQueueFirst(ThreadWaitQueue const* queue);
ThreadWaitQueue* ThreadWaitQueueCreate();
void ThreadWaitQueueDestroy(ThreadWaitQueue* queue);
uint32_t ThreadWaitQueueCount(ThreadWaitQueue const* queue);

// A new record for the Thread object, with `priority` run-list entries and
// a fiber of `stackSize` usable bytes that will run ThreadFiberProc with the
// object; the main thread becomes a fiber first, the first time. Nil (and
// nothing made) when the fiber functions cannot be bound or the stack cannot
// be had.
ThreadRecord* ThreadStartRecord(RuntimeObject* thread, int32_t priority, uint32_t stackSize);

// Whether the thread-switch task exists.
bool ThreadSwitchTaskExists();

// The first record of the thread list.
ThreadRecord* ThreadFirstRecord();

// Gives the record exactly `priority` run-list entries (none for 0 or less):
// new entries go to the front, surplus ones leave from the back. The record's
// mPriority becomes the number of its entries.
void ThreadSetRecordRunPriority(ThreadRecord* record, int32_t priority);
// The number of run-list entries of the record.
int32_t ThreadRunListEntriesOf(ThreadRecord const* record);

// The running record's stack top, where the exception machinery's frame
// walks end; start-up installs it as their hook.
uint32_t ThreadRunningStackTop();
