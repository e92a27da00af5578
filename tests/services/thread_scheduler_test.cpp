// tests/services/thread_scheduler_test.cpp
#include "services/threads/thread_scheduler.h"

#include "platform/process/time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

[[gnu::noinline]] uintptr_t frame_of_a_callee(uint32_t, uint32_t)
{
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// Calls the stack checker with top 0 and, the same way, a function that
// tells its frame; returns this function's own frame.
[[gnu::noinline]] uintptr_t init_from_here(uintptr_t* calleeFrame)
{
    TALVInitStackChecker(0x40000, 0);
    *calleeFrame = frame_of_a_callee(0x40000, 0);
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

class ThreadScheduler : public ::testing::Test {
protected:
    ThreadRecord* record = ThreadCurrentRecord();
    uint32_t const savedTop = record->mStackTop;
    uint32_t const savedLimit = record->mStackLimit;

    void TearDown() override
    {
        record->mStackTop = savedTop;
        record->mStackLimit = savedLimit;
        record->mState = 0;
        PlatformSetTickOffsetForTesting(0);
        PlatformFixTickForTesting(false);
    }
};

} // namespace

TEST_F(ThreadScheduler, TheMainThreadIsTheOnlyAndTheRunningRecord)
{
    EXPECT_EQ(record, &ThreadRecord::sMainThread);
    EXPECT_TRUE(ThreadIsMainThread());
    EXPECT_FALSE(HasMultipleThreads());
    EXPECT_EQ(ThreadFirstRecord(), record);
    EXPECT_EQ(record->mNext, nullptr);
    EXPECT_EQ(record->mThread, nullptr);
    EXPECT_EQ(record->mFiber, nullptr);
}

TEST_F(ThreadScheduler, StackCheckerSetsTheBoundsAndFiveRunListEntries)
{
    TALVInitStackChecker(0x1000, 0x800000);
    ThreadStackOwner const& owner = *record;
    EXPECT_EQ(owner.GetStackTop(), 0x800000u);
    EXPECT_EQ(record->mStackLimit, 0x7FF000u);
    EXPECT_EQ(RuntimeGetStackLimit(), 0x7FF000u);
    EXPECT_EQ(record->mPriority, 5);
    EXPECT_EQ(ThreadRunListEntriesOf(record), 5);

    uintptr_t calleeFrame = 0;
    uintptr_t const callerFrame = init_from_here(&calleeFrame);
    uintptr_t const top = record->mStackTop;
    EXPECT_LT(top, callerFrame) << "the caller's frame lies above the top";
    EXPECT_GT(top, calleeFrame) << "frames the caller makes lie below it";
    EXPECT_EQ(record->mStackLimit, top - 0x40000);
    EXPECT_EQ(ThreadRunListEntriesOf(record), 5) << "a second call sets the priority, it adds nothing";

    ThreadSetRecordRunPriority(record, 2);
    EXPECT_EQ(ThreadRunListEntriesOf(record), 2);
    ThreadSetRecordRunPriority(record, -3);
    EXPECT_EQ(ThreadRunListEntriesOf(record), 0);
    EXPECT_EQ(record->mPriority, 0);
    ThreadSetRecordRunPriority(record, 5);
}

TEST_F(ThreadScheduler, SleepAloneSleepsTheProcessAndEndsAwake)
{
    uint32_t const before = ThreadTickCount();
    ThreadSleepCurrent(30);
    EXPECT_GE(ThreadTickCount() - before, 30u);
    EXPECT_EQ(record->mWakeTime - record->mSleepStart, 30u);
    EXPECT_EQ(record->mState & kThreadStateSleeping, 0u);
    EXPECT_TRUE(ThreadIsMainThread());
}

TEST_F(ThreadScheduler, YieldAndIdleSwitchGiveTheMainThreadBack)
{
    EXPECT_EQ(ThreadsMinSleepTime(), 0u) << "the main thread is awake";
    YieldToNextThread();
    ThreadRunNextFromIdle();
    ThreadKillAll();
    EXPECT_EQ(ThreadCurrentRecord(), record);

    // A sleep an hour ahead, with the tick held: a yield would wait for it,
    // the idle switch does not. The switch is bounded by the sleep itself,
    // which no machine, however slow or loaded, takes to come back from an
    // idle pass; the clock is the test's own.
    uint32_t const ahead = 3600000;
    uint32_t const tick = ThreadTickCount();
    PlatformFixTickForTesting(true, tick);
    record->mWakeTime = tick + ahead;
    record->mSleepStart = tick;
    record->mState = kThreadStateSleeping;
    EXPECT_EQ(ThreadsMinSleepTime(), ahead);
    auto const started = std::chrono::steady_clock::now();
    ThreadRunNextFromIdle();
    auto const gone = std::chrono::steady_clock::now() - started;
    EXPECT_LT(gone, std::chrono::milliseconds(ahead)) << "the idle switch waited for the sleep";
    EXPECT_EQ(ThreadCurrentRecord(), record);
    EXPECT_NE(record->mState & kThreadStateSleeping, 0u) << "the sleep is still ahead";
    PlatformFixTickForTesting(false);
}

TEST_F(ThreadScheduler, SleepsAroundTheTickWrap)
{
    uint32_t const raw = GetTickCount();

    // A sleep whose deadline lies beyond 2^32 lasts its time all the same.
    // The count's difference across the wrap is bounded by the test's own
    // clock, not by a guess at the machine's speed.
    PlatformSetTickOffsetForTesting(0xFFFFFFF0u - raw);
    auto const started = std::chrono::steady_clock::now();
    uint32_t const start = ThreadTickCount();
    ThreadSleepCurrent(50);
    uint32_t const slept = ThreadTickCount() - start;
    auto const gone = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_GE(slept, 50u);
    EXPECT_LE(slept, uint32_t(gone.count()) + 1) << "the count moved as the clock did";

    // An ended sleep leaves nothing behind: 2^31 and more ticks later its old
    // wake time would lie ahead again and stand for a wait of weeks.
    PlatformSetTickOffsetForTesting(0xF0000000u - raw);
    ThreadSleepCurrent(1);
    PlatformSetTickOffsetForTesting(0xF0000000u - raw + 0x90000000u);
    EXPECT_EQ(ThreadsMinSleepTime(), 0u);
}
