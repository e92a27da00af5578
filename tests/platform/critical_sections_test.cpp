// tests/platform/critical_sections_test.cpp
//
// Critical sections: entered again by their holder and left as often, held
// against other system threads (TryEnter fails, Enter waits) until the last
// Leave, a Leave by a thread that does not hold the section changes
// nothing, and under contention every holder has it alone. A section whose
// holder ended holding it stays held against every thread started after.
#include "platform/process/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// TryEnter from another system thread, which leaves at once when it gets in.
bool other_thread_gets_in(CRITICAL_SECTION* section)
{
    bool got = false;
    std::thread([&] {
        got = TryEnterCriticalSection(section);
        if (got)
            LeaveCriticalSection(section);
    }).join();
    return got;
}

TEST(CriticalSections, TheHolderEntersAgainAndLeavesAsOften)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EXPECT_TRUE(other_thread_gets_in(&section));
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    EnterCriticalSection(&section);
    for (int leaves = 0; leaves < 2; ++leaves) {
        EXPECT_FALSE(other_thread_gets_in(&section));
        LeaveCriticalSection(&section);
    }
    EXPECT_FALSE(other_thread_gets_in(&section));
    LeaveCriticalSection(&section);
    EXPECT_TRUE(other_thread_gets_in(&section));
    DeleteCriticalSection(&section);
}

TEST(CriticalSections, ALeaveByAThreadThatDoesNotHoldItChangesNothing)
{
    CRITICAL_SECTION section {};   // zero-filled is free
    EnterCriticalSection(&section);
    std::thread([&] { LeaveCriticalSection(&section); }).join();
    EXPECT_FALSE(other_thread_gets_in(&section));
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);   // one more than entered: nothing
    EXPECT_TRUE(other_thread_gets_in(&section));
    EnterCriticalSection(&section);
    EXPECT_FALSE(other_thread_gets_in(&section)) << "the extra Leave left no credit behind";
    LeaveCriticalSection(&section);
}

TEST(CriticalSections, AWaiterGetsInWhenTheHolderLeaves)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    std::atomic<bool> entered { false };
    std::thread waiter([&] {
        EnterCriticalSection(&section);
        entered = true;
        LeaveCriticalSection(&section);
    });
    // The waiter is asleep or about to be; it cannot be in.
    std::this_thread::yield();
    EXPECT_FALSE(entered);
    LeaveCriticalSection(&section);
    waiter.join();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(other_thread_gets_in(&section));
}

TEST(CriticalSections, EveryHolderHasTheSectionAlone)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    int counter = 0;
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EnterCriticalSection(&section);
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                EnterCriticalSection(&section);   // nested
                ++counter;
                LeaveCriticalSection(&section);
                inside.fetch_sub(1);
                LeaveCriticalSection(&section);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_TRUE(other_thread_gets_in(&section));
}

// The C library starts a new thread on the cached stack and thread-local
// block of one that ended, so each round's second thread runs where the
// first ran: being there must not make it the holder.
TEST(CriticalSections, AHolderThatEndedPassesTheSectionToNoLaterThread)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CRITICAL_SECTION section {};
        std::thread([&] { EnterCriticalSection(&section); }).join();
        bool gotIn = true;
        bool freedByLeave = true;
        std::thread([&] {
            gotIn = TryEnterCriticalSection(&section);
            LeaveCriticalSection(&section);
            freedByLeave = section.state == 0;
        }).join();
        EXPECT_FALSE(gotIn) << "a later thread took the ended holder's place";
        EXPECT_FALSE(freedByLeave) << "a later thread's Leave freed it";
        EXPECT_FALSE(TryEnterCriticalSection(&section)) << "nor does the main thread get it";
    }
}

}   // namespace
