// tests/services/threads_test.cpp
//
// Language threads on fibers: the weighted run order, sleeps across the
// tick wrap, the end of a thread and the reuse of its object, the lock
// classes with their errors, a Mutex shared by two threads and with another
// process, and the stack checker inside a thread's own stack.
#include "services/threads/thread_classes.h"
#include "services/threads/thread_scheduler.h"

#include "platform/process/time.h"
#include "program/application/idle_pass.h"
#include "runtime/application/application.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "services/timers/idle_clock.h"
#include "tests/support/builtin_subclass.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"
#include "tests/support/start_up_classes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A Thread subclass whose Run event calls the std::function stored in the
// object's extra word.
struct TestThread {
    ThreadObject thread;
    std::function<void(RuntimeObject*)>* body;
};

void run_body(RuntimeObject* self) { (*reinterpret_cast<TestThread*>(self)->body)(self); }

RuntimeClass* test_thread_class()
{
    static RuntimeClass* const s_class = MakeBuiltinSubclass(ThreadDefinition(), "TestThread", sizeof(TestThread),
                                                             run_body);
    return s_class;
}

class Threads : public ::testing::Test {
protected:
    // As an application's start-up does: the stack checker gives the main
    // thread its turns in the run order.
    void SetUp() override { TALVInitStackChecker(0x40000, 0); }

    void TearDown() override
    {
        // Every test leaves the main thread alone again.
        for (int i = 0; i < 10 && HasMultipleThreads(); ++i)
            YieldToNextThread();
        EXPECT_FALSE(HasMultipleThreads());
        EXPECT_TRUE(ThreadIsMainThread());
        for (RuntimeObject* object : m_objects)
            RuntimeUnlockObject(object);
        PlatformSetTickOffsetForTesting(0);
        PlatformFixTickForTesting(false);
    }

    RuntimeObject* make_thread(std::function<void(RuntimeObject*)> body, int32_t priority = 5)
    {
        m_bodies.push_back(std::make_unique<std::function<void(RuntimeObject*)>>(std::move(body)));
        RuntimeObject* object = RuntimeNewObject(test_thread_class());
        reinterpret_cast<TestThread*>(object)->body = m_bodies.back().get();
        ThreadSetPriority(object, 0, priority);
        m_objects.push_back(object);
        return object;
    }

    RuntimeObject* make(ObjectDefinition* definition)
    {
        StartUpClassesOnce();
        RuntimeObject* object = RuntimeNewObject(LookupObjectDefinition(definition));
        m_objects.push_back(object);
        return object;
    }

    // A lock of the class; a Mutex gets a lock file of its own.
    RuntimeObject* make_lock(ObjectDefinition* (*definition)())
    {
        RuntimeObject* lock = make(definition());
        if (definition == MutexDefinition)
            MutexContructor(lock, nullptr);
        return lock;
    }

    static bool killed() { return ThreadCurrentRecord()->mKilled != 0; }

    std::vector<std::unique_ptr<std::function<void(RuntimeObject*)>>> m_bodies;
    std::vector<RuntimeObject*> m_objects;
};

} // namespace

TEST_F(Threads, PriorityGivesThatManyTurnsACycleAndTheNewestStartsIt)
{
    std::string order;
    int main_turns = 0;
    RuntimeObject* low = make_thread([&](RuntimeObject*) {
        for (int i = 0; i < 4; ++i) {
            order += 'L';
            YieldToNextThread();
        }
    }, 1);
    RuntimeObject* high = make_thread([&](RuntimeObject*) {
        for (int i = 0; i < 30; ++i) {
            order += 'H';
            YieldToNextThread();
        }
    }, 5);
    threadRun(low);    // runs at once, until its first yield
    threadRun(high);
    // A thread that yields with its entries unused gets them at once: the
    // new thread starts with its priority's turns plus the one of Run.
    EXPECT_EQ(order, "LLHHHHHH");
    while (ThreadGetState(high, 0) != 4) {
        order += 'M';
        ++main_turns;
        YieldToNextThread();
    }
    // Then whole cycles: the newest thread's five entries, the low thread's
    // one, the main thread's five; once the low thread ends, five to five.
    EXPECT_EQ(order.substr(0, 44), "LLHHHHHH" "MMMM" "HHHHHL" "MMMMM" "HHHHHL" "MMMMM" "HHHHH" "MMMMM");
    EXPECT_EQ(ThreadGetState(low, 0), 4);
}

TEST_F(Threads, SleepAcrossTheTickWrapLastsItsTimeAndWakeEarlyOrResumeEndIt)
{
    // The clock is held 16 ms before it wraps and moved by hand, so that the
    // sleep of 76 ms spans the wrap whatever the machine's speed: the
    // sleeper stays asleep before and just after the wrap, and wakes at its
    // time exactly.
    uint32_t const before_wrap = 0u - 16;
    uint32_t const duration = 76;
    PlatformFixTickForTesting(true, before_wrap);
    uint32_t woke_after = 0;
    RuntimeObject* sleeper = make_thread([&](RuntimeObject* self) {
        uint32_t const start = ThreadTickCount();
        ThreadSleep(self, int32_t(duration), false);
        woke_after = ThreadTickCount() - start;
    });
    threadRun(sleeper);
    ThreadRecord const* record = ThreadObjectRecord(sleeper);
    ASSERT_NE(record, nullptr);
    EXPECT_LT(record->mWakeTime, record->mSleepStart) << "the wake time lies past the wrap";
    struct Step { uint32_t tick; bool asleep; char const* why; };
    Step const steps[] = {
        { before_wrap, true, "where it began, before the wrap" },
        { 0u - 1, true, "the last tick before the wrap" },
        { 0, true, "the wrap itself" },
        { before_wrap + duration - 1, true, "one tick before its time" },
        { before_wrap + duration, false, "its time" },
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.why);
        PlatformFixTickForTesting(true, step.tick);
        for (int turn = 0; turn < 3; ++turn)
            YieldToNextThread();
        EXPECT_EQ(ThreadGetState(sleeper, 0), step.asleep ? 3 : 4);
    }
    EXPECT_EQ(woke_after, duration);
    PlatformFixTickForTesting(false);

    // Resume ends a sleep at once; so does a wake-early sleep's next turn:
    // neither waits anywhere near the 100 seconds asked for.
    bool done = false;
    RuntimeObject* long_sleeper = make_thread([&](RuntimeObject* self) {
        ThreadSleep(self, 100000, false);
        ThreadSleep(self, 100000, true);
        done = true;
    });
    threadRun(long_sleeper);
    ThreadResume(long_sleeper);
    uint32_t const before = ThreadTickCount();
    while (!done)
        YieldToNextThread();
    EXPECT_LT(ThreadTickCount() - before, 50000u);
}

TEST_F(Threads, TheCallerOfRunStaysReadyHoweverLongAgoItLastSlept)
{
    // The main thread last slept at tick 1000 and starts a thread when the
    // tick has gone nearly all the way round since (10 ms short of 2^32 ms
    // later); the tick then passes 1000 again. The main thread must still
    // get its turns: were it taken for asleep, the other thread would run
    // alone, and after many turns it moves the tick back to let the main
    // thread in and notes that it had to.
    PlatformFixTickForTesting(true, 1000);
    ThreadSleepCurrent(0);
    PlatformFixTickForTesting(true, 990);
    int turns_without_main = 0;
    bool main_was_left_out = false;
    RuntimeObject* looping = make_thread([&](RuntimeObject*) {
        while (!killed()) {
            if (++turns_without_main > 100 && !main_was_left_out) {
                main_was_left_out = true;
                PlatformFixTickForTesting(true, 989);
            }
            YieldToNextThread();
        }
    });
    threadRun(looping);
    PlatformFixTickForTesting(true, 1005);
    for (int i = 0; i < 5; ++i) {
        turns_without_main = 0;
        YieldToNextThread();
    }
    EXPECT_FALSE(main_was_left_out) << "the main thread got no turn";
    ThreadKill(looping);
    PlatformFixTickForTesting(false);
}

TEST_F(Threads, AnEndedThreadIsFreedAtTheNextYieldAndItsObjectRunsAgain)
{
    int runs = 0;
    RuntimeObject* once = make_thread([&](RuntimeObject*) { ++runs; });
    threadRun(once);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ThreadGetState(once, 0), 4);
    EXPECT_EQ(ThreadObjectRecord(once), nullptr);
    EXPECT_FALSE(HasMultipleThreads()) << "an ended thread leaves the thread list";
    EXPECT_FALSE(ThreadSwitchTaskExists());
    threadRun(once);
    EXPECT_EQ(runs, 2) << "Run works again once the handler has returned";

    // Run while running raises; StackSize cannot change meanwhile.
    RuntimeObject* looping = make_thread([&](RuntimeObject*) {
        while (!killed())
            YieldToNextThread();
    });
    threadRun(looping);
    EXPECT_TRUE(ThreadSwitchTaskExists());
    EXPECT_EQ(DebuggerThreadCount(), 1);
    RuntimeObject* listed = DebuggerThreadLookup(0, 0);
    EXPECT_EQ(listed, looping);
    RuntimeUnlockObject(listed);
    EXPECT_EQ(DebuggerThreadLookup(0, 1), nullptr);
    {
        RaiseRecorder raises(ExceptionClasses::AsTheyAre);
        threadRun(looping);
        EXPECT_TRUE(raises.takeOnly(
            { "ThreadAlreadyRunningException", "You cannot call Run on a thread that is already running.", 0 }));
        ThreadSetStackSize(looping, 0, 100000);
        EXPECT_TRUE(raises.takeOnly("ThreadAlreadyRunningException"));
    }
    ThreadKill(looping);
    EXPECT_EQ(ThreadGetState(looping, 0), 4) << "Kill returns once the Run handler has ended";
    EXPECT_FALSE(ThreadSwitchTaskExists());
    ThreadSetStackSize(looping, 0, 0);
    EXPECT_EQ(ThreadGetStackSize(looping, 0), kThreadDefaultStackSize);
}

TEST_F(Threads, SuspendTwiceNeedsResumeTwiceAndAThreadMaySuspendItself)
{
    int turns = 0;
    RuntimeObject* counter = make_thread([&](RuntimeObject* self) {
        ThreadSuspend(self);   // yields; runs again only once resumed
        while (!killed()) {
            ++turns;
            YieldToNextThread();
        }
    });
    threadRun(counter);
    EXPECT_EQ(ThreadGetState(counter, 0), 2);
    auto yield_a_while = [] {
        for (int i = 0; i < 20; ++i)
            YieldToNextThread();
    };
    yield_a_while();
    EXPECT_EQ(turns, 0);
    ThreadResume(counter);
    yield_a_while();
    EXPECT_GT(turns, 0);
    ThreadSuspend(counter);
    ThreadSuspend(counter);
    int const before = turns;
    ThreadResume(counter);
    yield_a_while();
    EXPECT_EQ(turns, before) << "one suspension is left";
    ThreadResume(counter);
    yield_a_while();
    EXPECT_GT(turns, before);
    ThreadKill(counter);
    EXPECT_EQ(ThreadGetState(counter, 0), 4);
}

namespace {

uint32_t g_idle_tick = 1000;
uint32_t next_idle_tick() { return ++g_idle_tick; }   // every background step is a tick of its own

} // namespace

TEST_F(Threads, LongLoopsTakeTurnsAtTheBackgroundStepUnlessSwitchingIsSuspended)
{
    IdleSetClockForTesting(next_idle_tick);
    int looped = 0;
    int mainLooped = 0;
    bool stop = false;
    RuntimeObject* loop = make_thread([&](RuntimeObject*) {
        while (!stop) {
            ++looped;
            RuntimeBackgroundTask();   // what a compiled loop calls at its head
        }
    });
    threadRun(loop);
    EXPECT_EQ(looped, 6) << "Run returns once the new thread has used its turns of the cycle";
    while (looped < 20) {
        ++mainLooped;
        RuntimeBackgroundTask();
    }
    EXPECT_GE(mainLooped, 3);

    RuntimeSuspendThreadSwitching();
    int const before = looped;
    for (int i = 0; i < 20; ++i)
        RuntimeBackgroundTask();
    EXPECT_EQ(looped, before);
    RuntimeResumeThreadSwitching();
    stop = true;
    while (ThreadGetState(loop, 0) != 4)
        RuntimeBackgroundTask();
    IdleSetClockForTesting(nullptr);
}

TEST_F(Threads, SemaphoreCountsSlotsAndRefusesAnExtraRelease)
{
    RuntimeObject* semaphore = make(SemaphoreDefinition());
    Semaphore_Constructor(semaphore, 2);
    std::string log;
    auto taker = [&](char name) {
        return [&, name](RuntimeObject*) {
            Semaphore_Signal(semaphore);
            log += name;
        };
    };
    threadRun(make_thread(taker('a')));
    threadRun(make_thread(taker('b')));
    threadRun(make_thread(taker('c')));
    YieldToNextThread();
    EXPECT_EQ(log, "ab") << "the third waits for a slot";
    EXPECT_EQ(reinterpret_cast<SemaphoreObject*>(semaphore)->mCount, -1);
    EXPECT_FALSE(Semaphore_TrySignal(semaphore));
    semaphore_release(semaphore);   // by the main thread, which never signalled
    EXPECT_EQ(log, "abc") << "a release switches to the first waiter at once";
    semaphore_release(semaphore);
    semaphore_release(semaphore);
    {
        RaiseRecorder raises(ExceptionClasses::AsTheyAre);
        semaphore_release(semaphore);
        EXPECT_TRUE(raises.takeOnly({ "IllegalLockingException", "Called Semaphore.Release too many times.", 0 }));
        Semaphore_Constructor(semaphore, 0);
        EXPECT_TRUE(raises.takeOnly({ "IllegalLockingException", "Illegal initialCount for the Semaphore.", 1 }));
    }
    EXPECT_EQ(reinterpret_cast<SemaphoreObject*>(semaphore)->mCount, 2);
    EXPECT_TRUE(Semaphore_TrySignal(semaphore));
    EXPECT_TRUE(Semaphore_TrySignal(semaphore)) << "the last free slot is taken";
    EXPECT_FALSE(Semaphore_TrySignal(semaphore));
    EXPECT_EQ(reinterpret_cast<SemaphoreObject*>(semaphore)->mCount, 0) << "a refused TrySignal takes nothing";
    semaphore_release(semaphore);
    semaphore_release(semaphore);
}

TEST_F(Threads, CriticalSectionBelongsToItsOwnerAndAKilledWaiterLeavesTheQueue)
{
    RuntimeObject* section = make(CriticalSectionDefinition());
    auto* fields = reinterpret_cast<CriticalSectionObject*>(section);
    std::string log;
    bool release = false;
    RuntimeObject* owner = make_thread([&](RuntimeObject*) {
        criticalsection_enter(section);
        criticalsection_enter(section);   // nested
        log += "o";
        while (!release)
            YieldToNextThread();
        criticalsection_leave(section);
        log += "1";
        criticalsection_leave(section);
        log += "2";
    });
    RuntimeObject* waiter = make_thread([&](RuntimeObject*) {
        criticalsection_enter(section);
        log += "w";
        criticalsection_leave(section);
    });
    RuntimeObject* doomed = make_thread([&](RuntimeObject*) {
        criticalsection_enter(section);
        if (!killed())   // a raise does not leave this function: it returns into the handler later
            log += "never";
    });
    threadRun(owner);
    threadRun(doomed);
    threadRun(waiter);
    EXPECT_FALSE(CriticalSection_TryEnter(section));
    EXPECT_EQ(ThreadGetState(waiter, 0), 1);
    ThreadResume(waiter);   // lifts no wait: the section is still the owner's
    for (int i = 0; i < 12; ++i)
        YieldToNextThread();
    EXPECT_EQ(ThreadGetState(waiter, 0), 1);
    EXPECT_EQ(ThreadWaitQueueCount(fields->mWaiters), 2u);
    {
        RaiseRecorder raises(ExceptionClasses::AsTheyAre);
        criticalsection_leave(section);
        EXPECT_TRUE(raises.takeOnly({ "IllegalLockingException",
                                      "The thread which Entered the CriticalSection must be the thread to Leave "
                                      "the CriticalSection",
                                      2 }));
    }
    ThreadKill(doomed);
    EXPECT_EQ(ThreadGetState(doomed, 0), 4);
    EXPECT_EQ(ThreadWaitQueueCount(fields->mWaiters), 1u) << "the killed waiter is out of the queue";
    release = true;
    while (ThreadGetState(owner, 0) != 4 || ThreadGetState(waiter, 0) != 4)
        YieldToNextThread();
    EXPECT_EQ(log, "o1w2") << "the second Leave hands the section over at once";
    EXPECT_EQ(fields->mOwner, 0u);
    EXPECT_TRUE(CriticalSection_TryEnter(section));
    criticalsection_leave(section);
}

TEST_F(Threads, EveryThreadWaitingIsReportedOnceAndTheWaiterGoesOn)
{
    RuntimeObject* semaphore = make(SemaphoreDefinition());
    Semaphore_Signal(semaphore);   // the main thread takes the one slot
    bool passed = false;
    RuntimeObject* blocked = make_thread([&](RuntimeObject*) {
        Semaphore_Signal(semaphore);
        passed = true;
    });
    threadRun(blocked);
    EXPECT_FALSE(passed);
    EXPECT_EQ(ThreadGetState(blocked, 0), 1);
    {
        ReportRecorder reports;
        Semaphore_Signal(semaphore);   // now every thread waits
        EXPECT_TRUE(reports.takeAssertion(kThreadModule, 670));
        ThreadSuspend(nullptr);
        EXPECT_TRUE(reports.takeAssertion(kThreadModule, 924));
    }
    EXPECT_EQ(ThreadRecord::sMainThread.mSuspendCount, 0) << "the breaker leaves no suspension behind";
    semaphore_release(semaphore);
    EXPECT_TRUE(passed) << "the first waiter got the released slot";
    semaphore_release(semaphore);
    semaphore_release(semaphore);
}

TEST_F(Threads, AKilledWaiterGivesItsPlaceBackAndAnEndingThreadNeverStrandsTheMain)
{
    RuntimeObject* semaphore = make(SemaphoreDefinition());
    auto* fields = reinterpret_cast<SemaphoreObject*>(semaphore);
    Semaphore_Signal(semaphore);
    RuntimeObject* doomed = make_thread([&](RuntimeObject*) { Semaphore_Signal(semaphore); });
    threadRun(doomed);
    EXPECT_EQ(fields->mCount, -1);
    ThreadKill(doomed);
    EXPECT_EQ(fields->mCount, 0) << "the killed waiter's place is given back";
    EXPECT_EQ(ThreadWaitQueueCount(fields->mWaiters), 0u);

    // One thread waits, one ends while the main thread waits too: nothing
    // is left to run, and the ending fiber hands over to the main thread.
    bool waiterPassed = false;
    RuntimeObject* waiter = make_thread([&](RuntimeObject*) {
        Semaphore_Signal(semaphore);
        waiterPassed = true;
    });
    RuntimeObject* ender = make_thread([&](RuntimeObject*) { YieldToNextThread(); });
    threadRun(waiter);
    threadRun(ender);
    {
        ReportRecorder reports;   // the deadlock report comes once per process
        Semaphore_Signal(semaphore);
        reports.take();
    }
    EXPECT_EQ(ThreadGetState(ender, 0), 4);
    EXPECT_TRUE(ThreadIsMainThread());
    EXPECT_FALSE(waiterPassed);
    semaphore_release(semaphore);
    EXPECT_TRUE(waiterPassed);
    semaphore_release(semaphore);
    semaphore_release(semaphore);
}

TEST_F(Threads, AMutexNameNeverLeavesTheTemporaryFolder)
{
    RuntimeObject* mutex = make(MutexDefinition());
    ReportRecorder reports;
    for (char const* name : { "../escape", "a/b", ".." }) {
        MutexContructor(mutex, TALVstring::FromCString(name).record());
        EXPECT_TRUE(reports.takeAssertion(kThreadModule, 2677)) << name;
        EXPECT_EQ(reinterpret_cast<MutexObject*>(mutex)->mLockFile, nullptr);
    }
}

TEST_F(Threads, MutexExcludesAnotherProcessAndItsOwnerMayEnterAgain)
{
    StartUpClassesOnce();
    std::string const name = "talvex_mutex_test_" + std::to_string(getpid());
    TALVstring const text = TALVstring::FromCString(name.c_str());
    // The child holds the Mutex until the parent has found it held, and
    // says so before it lets go: Enter must return after that word.
    int held[2], looked[2], releasing[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(looked), 0);
    ASSERT_EQ(pipe(releasing), 0);
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(looked[1]);
        RuntimeObject* mutex = RuntimeNewObject(LookupObjectDefinition(MutexDefinition()));
        MutexContructor(mutex, text.record());
        MutexLock(mutex);
        char byte = 1;
        bool ok = write(held[1], &byte, 1) == 1;
        ok = read(looked[0], &byte, 1) == 1 && ok;   // the parent has looked, or is gone
        ok = write(releasing[1], &byte, 1) == 1 && ok;
        MutexUnlock(mutex);
        _exit(ok ? 0 : 1);
    }
    close(held[1]);
    close(looked[0]);
    close(releasing[1]);
    char byte = 0;
    ASSERT_EQ(read(held[0], &byte, 1), 1);
    close(held[0]);

    RuntimeObject* mutex = make(MutexDefinition());
    MutexContructor(mutex, text.record());
    EXPECT_FALSE(MutexTryLock(mutex)) << "the other process holds it";
    ASSERT_EQ(write(looked[1], &byte, 1), 1);
    close(looked[1]);
    MutexLock(mutex);
    EXPECT_EQ(fcntl(releasing[0], F_SETFL, O_NONBLOCK), 0);
    EXPECT_EQ(read(releasing[0], &byte, 1), 1) << "Enter waited for the other process to let go";
    close(releasing[0]);
    EXPECT_TRUE(MutexTryLock(mutex)) << "nested entry by the owner";
    RuntimeObject* other = make(MutexDefinition());
    MutexContructor(other, text.record());
    EXPECT_FALSE(MutexTryLock(other)) << "a second Mutex of the name, same process";
    {
        RaiseRecorder raises(ExceptionClasses::AsTheyAre);
        MutexUnlock(other);
        EXPECT_TRUE(raises.takeOnly({ "IllegalLockingException",
                                      "The thread which Signaled the Mutex must be the thread to Release the Mutex",
                                      3 }));
    }
    MutexUnlock(mutex);
    EXPECT_FALSE(MutexTryLock(other));
    MutexUnlock(mutex);
    EXPECT_TRUE(MutexTryLock(other));
    MutexUnlock(other);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Threads, AMutexHeldByOneThreadMakesASecondThreadOfTheProcessWait)
{
    RuntimeObject* mutex = make(MutexDefinition());
    std::string const name = "talvex_mutex_threads_" + std::to_string(getpid());
    TALVstring const text = TALVstring::FromCString(name.c_str());
    MutexContructor(mutex, text.record());
    std::string log;
    bool release = false;
    RuntimeObject* owner = make_thread([&](RuntimeObject*) {
        MutexLock(mutex);
        log += "o";
        while (!release)
            YieldToNextThread();
        MutexUnlock(mutex);
        log += "u";
    });
    // While the waiter holds what the owner handed over, the lock file is
    // still held: a second Mutex of the name, in this process or another,
    // does not get it.
    RuntimeObject* second = make(MutexDefinition());
    MutexContructor(second, text.record());
    RuntimeObject* waiter = make_thread([&](RuntimeObject*) {
        MutexLock(mutex);
        log += "w";
        // The owner's Leave switched here at once; it finishes meanwhile.
        while (ThreadGetState(owner, 0) != 4)
            YieldToNextThread();
        if (MutexTryLock(second)) {
            log += "!";
            MutexUnlock(second);
        }
        pid_t const child = fork();
        if (child == 0) {
            RuntimeObject* elsewhere = RuntimeNewObject(LookupObjectDefinition(MutexDefinition()));
            MutexContructor(elsewhere, text.record());
            _exit(MutexTryLock(elsewhere) ? 1 : 0);
        }
        int status = -1;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            log += "?";
        MutexUnlock(mutex);
    });
    RaiseRecorder raises(ExceptionClasses::AsTheyAre);
    threadRun(owner);
    EXPECT_FALSE(MutexTryLock(mutex)) << "another thread of this process holds it";
    threadRun(waiter);
    EXPECT_EQ(ThreadGetState(waiter, 0), 1) << "Enter waits like a CriticalSection";
    for (int i = 0; i < 12; ++i)
        YieldToNextThread();
    EXPECT_EQ(log, "o");
    release = true;
    while (ThreadGetState(owner, 0) != 4 || ThreadGetState(waiter, 0) != 4)
        YieldToNextThread();
    EXPECT_EQ(log, "owu") << "the owner's Leave hands the mutex over at once, lock file and all "
                             "(! a second Mutex of the name took it, ? so did another process)";
    EXPECT_EQ(raises.count(), 0u) << "the owner's Leave is its own";
    EXPECT_EQ(reinterpret_cast<MutexObject*>(mutex)->mLockStream, nullptr);
    RuntimeObject* other = make(MutexDefinition());
    MutexContructor(other, text.record());
    EXPECT_TRUE(MutexTryLock(other)) << "the lock file is free again";
    MutexUnlock(other);
}

namespace {

// A lock class as the hand-over and abandonment tables drive it. The
// Semaphore has no holder: any thread may give a slot back, so it refuses no
// Release while a slot is out.
struct LockKind {
    char const* name;
    ObjectDefinition* (*definition)();
    void (*enter)(RuntimeObject*);
    bool (*tryEnter)(RuntimeObject*);
    void (*leave)(RuntimeObject*);
    RaisedException refusal;   // what a Leave by a thread that does not hold it raises; no class: none
};

LockKind const kLockKinds[] = {
    { "CriticalSection", CriticalSectionDefinition, criticalsection_enter, CriticalSection_TryEnter,
      criticalsection_leave,
      { "IllegalLockingException",
        "The thread which Entered the CriticalSection must be the thread to Leave the CriticalSection", 2 } },
    { "Mutex", MutexDefinition, MutexLock, MutexTryLock, MutexUnlock,
      { "IllegalLockingException", "The thread which Signaled the Mutex must be the thread to Release the Mutex",
        3 } },
    { "Semaphore", SemaphoreDefinition, Semaphore_Signal, Semaphore_TrySignal, semaphore_release, {} },
};

// What a Leave raises. Inside a thread it is recorded there, since a raise
// would otherwise end the thread's Run.
std::vector<RaisedException> leave_recording_raises(LockKind const& kind, RuntimeObject* lock)
{
    RaiseRecorder raises(ExceptionClasses::AsTheyAre);
    kind.leave(lock);
    return raises.take();
}

void yield_a_few()
{
    for (int i = 0; i < 3; ++i)
        YieldToNextThread();
}

} // namespace

TEST_F(Threads, AHandOverLeavesEveryLockWithOneHolderWhateverTheWaiterDoes)
{
    enum class Waiter { Runnable, Suspended, Sleeping, Killed };
    struct Case { Waiter waiter; bool ownerComesBack; bool killedOnceHanded; char const* why; };
    static constexpr Case cases[] = {
        { Waiter::Runnable, false, false, "the waiter can run when the owner leaves" },
        { Waiter::Suspended, false, false, "the waiter is suspended when the owner leaves" },
        { Waiter::Sleeping, false, false, "the waiter was put to sleep while it waited" },
        { Waiter::Killed, false, false, "the waiter is killed while it waits" },
        { Waiter::Suspended, false, true, "the suspended waiter is killed once the lock is handed to it" },
        { Waiter::Runnable, true, false, "the owner leaves twice, then enters and leaves again" },
        { Waiter::Suspended, true, false, "the owner leaves twice and enters again while its waiter is suspended" },
    };
    for (LockKind const& kind : kLockKinds) {
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.why);
            RuntimeObject* lock = make_lock(kind.definition);
            // Who holds the lock by the word of each thread's own calls: 'O'
            // the owner, 'W' the waiter, 'M' the main thread.
            char holder = 0;
            auto take = [&](char who) {
                EXPECT_EQ(holder, 0) << who << " holds the lock beside " << holder;
                holder = who;
            };
            auto give = [&](char who) {
                EXPECT_EQ(holder, who);
                holder = 0;
            };
            bool ownerLeaves = false;
            int waiterEntries = 0;
            std::vector<RaisedException> ownerRefused;
            RaiseRecorder raises(ExceptionClasses::AsTheyAre);
            RuntimeObject* owner = make_thread([&](RuntimeObject*) {
                kind.enter(lock);
                take('O');
                while (!ownerLeaves)
                    YieldToNextThread();
                give('O');
                kind.leave(lock);
                if (!c.ownerComesBack)
                    return;
                if (kind.refusal.className.size())
                    ownerRefused = leave_recording_raises(kind, lock);   // it holds the lock no more
                kind.enter(lock);
                take('O');
                yield_a_few();
                give('O');
                kind.leave(lock);
            });
            RuntimeObject* waiter = make_thread([&](RuntimeObject*) {
                kind.enter(lock);
                if (killed())
                    return;
                ++waiterEntries;
                take('W');
                yield_a_few();
                give('W');
                kind.leave(lock);
            });
            threadRun(owner);
            threadRun(waiter);
            ASSERT_EQ(ThreadGetState(waiter, 0), 1) << "the waiter waits for the owner";
            switch (c.waiter) {
            case Waiter::Runnable:
                break;
            case Waiter::Suspended:
                ThreadSuspend(waiter);
                break;
            case Waiter::Sleeping:
                ThreadSleep(waiter, 100000, false);
                break;
            case Waiter::Killed:
                ThreadKill(waiter);
                ASSERT_EQ(ThreadGetState(waiter, 0), 4);
                break;
            }
            ownerLeaves = true;
            for (int i = 0; i < 12; ++i)
                YieldToNextThread();
            if (c.killedOnceHanded)
                ThreadKill(waiter);   // what was handed to it must not end with it
            // The main thread competes: whether it gets the lock or not, it
            // must never share it with the waiter, and its Leave is its own.
            bool const mainHolds = kind.tryEnter(lock);
            if (mainHolds)
                take('M');
            ThreadResume(waiter);   // ends a suspension or a sleep
            for (int i = 0; i < 12; ++i)
                YieldToNextThread();
            if (mainHolds) {
                give('M');
                kind.leave(lock);
            }
            for (int i = 0; i < 100 && (ThreadGetState(owner, 0) != 4 || ThreadGetState(waiter, 0) != 4); ++i)
                YieldToNextThread();
            ASSERT_EQ(ThreadGetState(owner, 0), 4);
            ASSERT_EQ(ThreadGetState(waiter, 0), 4);
            EXPECT_EQ(waiterEntries, c.waiter == Waiter::Killed || c.killedOnceHanded ? 0 : 1);
            EXPECT_EQ(holder, 0);
            // Every Leave of a holder was taken: the lock is free, and the
            // main thread takes it at once.
            ASSERT_TRUE(kind.tryEnter(lock)) << "the lock is still held";
            kind.leave(lock);
            kind.enter(lock);
            kind.leave(lock);
            EXPECT_EQ(raises.count(), 0u) << "the main thread's Leave is its own";
            std::vector<RaisedException> expected;
            if (c.ownerComesBack && kind.refusal.className.size())
                expected.push_back(kind.refusal);
            EXPECT_EQ(ownerRefused, expected) << "a Leave past the owner's last is refused";
        }
    }
}

TEST_F(Threads, ALockWhoseHolderEndedIsNotHeldByTheNextThread)
{
    for (LockKind const& kind : kLockKinds) {
        SCOPED_TRACE(kind.name);
        RuntimeObject* lock = make_lock(kind.definition);
        ThreadRecord const* endedRecord = nullptr;
        threadRun(make_thread([&](RuntimeObject*) {
            endedRecord = ThreadCurrentRecord();
            kind.enter(lock);   // and ends without leaving
        }));
        YieldToNextThread();   // frees the ended thread's record
        ThreadRecord const* laterRecord = nullptr;
        bool tried = true;
        bool entered = false;
        std::vector<RaisedException> refused;
        RuntimeObject* later = make_thread([&](RuntimeObject*) {
            laterRecord = ThreadCurrentRecord();
            tried = kind.tryEnter(lock);
            if (kind.refusal.className.size())
                refused = leave_recording_raises(kind, lock);
            kind.enter(lock);
            entered = !killed();
        });
        threadRun(later);
#if !defined(__SANITIZE_ADDRESS__)
        // The allocator hands the freed record to the next thread: the lock
        // must not take the newcomer for its ended holder. (The sanitizer
        // holds freed blocks back, so there the addresses differ.)
        EXPECT_EQ(laterRecord, endedRecord);
#endif
        EXPECT_FALSE(tried) << "TryEnter is refused";
        EXPECT_EQ(ThreadGetState(later, 0), 1) << "Enter waits";
        for (int i = 0; i < 12; ++i)
            YieldToNextThread();
        EXPECT_FALSE(entered);
        ThreadKill(later);
        EXPECT_FALSE(entered);
        std::vector<RaisedException> expected;
        if (kind.refusal.className.size())
            expected.push_back(kind.refusal);
        EXPECT_EQ(refused, expected) << "Leave is refused";

        // The main thread, alone now, waits for the ended holder: every
        // thread waits, which is reported once, and its Enter goes on as
        // though granted instead of waiting for ever.
        {
            ReportRecorder reports;
            kind.enter(lock);
            reports.take();
        }
        EXPECT_EQ(ThreadRecord::sMainThread.mSuspendCount, 0);
        EXPECT_EQ(ThreadWaitQueueCount(kind.definition == SemaphoreDefinition
                                           ? reinterpret_cast<SemaphoreObject*>(lock)->mWaiters
                                           : reinterpret_cast<CriticalSectionObject*>(lock)->mWaiters),
                  0u);
        kind.leave(lock);
        if (kind.definition != SemaphoreDefinition) {
            EXPECT_EQ(reinterpret_cast<CriticalSectionObject*>(lock)->mCount, 0)
                << "the main thread took it over at a depth of its own, and one Leave frees it";
        }
    }
}

namespace {

uintptr_t g_raised_at = 0;
int g_depth = 0;

[[gnu::noinline]] void recurse(RaiseRecorder& raises)
{
    volatile char pad[512];
    pad[0] = 1;
    ++g_depth;
    RuntimeStackCheck();
    if (raises.count()) {
        g_raised_at = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        return;
    }
    recurse(raises);
    (void)pad[0];
}

} // namespace

TEST_F(Threads, StackCheckRaisesStackOverflowAboutEightKilobytesAboveTheLimit)
{
    uint32_t limit = 0;
    std::vector<RaisedException> raised;
    RuntimeObject* deep = make_thread([&](RuntimeObject*) {
        limit = ThreadCurrentRecord()->mStackLimit;
        RaiseRecorder raises(ExceptionClasses::AsTheyAre);
        recurse(raises);
        raised = raises.take();
    });
    ThreadSetStackSize(deep, 0, 0x20000);
    threadRun(deep);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].className, "StackOverflowException");
    EXPECT_GT(g_depth, 100);
    EXPECT_GT(g_raised_at, uintptr_t(limit));
    EXPECT_LT(g_raised_at - limit, 8192u + 2048u);
}
