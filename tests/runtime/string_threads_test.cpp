// tests/runtime/string_threads_test.cpp
//
// What a second system thread may do with strings: take and drop references
// of records both threads hold, with every count exact afterwards and each
// record freed once by the release that reaches 0; and the string lock,
// which nothing initialises under a holder.
#include "runtime/memory/memory.h"
#include "runtime/strings/string_boundary.h"
#include "runtime/strings/string_record.h"
#include "text/strings/len_asc_chr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Starts both at once, so that their loops overlap as much as they can.
template <typename First, typename Second>
void run_together(First first, Second second)
{
    std::atomic<int> ready { 0 };
    auto start = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2) { }
    };
    std::thread one([&] { start(); first(); });
    std::thread two([&] { start(); second(); });
    one.join();
    two.join();
}

// One thread raises each count while the other lowers it, both by every
// path that counts, in several laps that each start both threads at once;
// the records start with enough references that none reaches 0. A raise
// that is not atomic loses some of the releases (or a release some raises).
TEST(StringThreads, CountsStayExactWhileTwoSystemThreadsRetainAndRelease)
{
    constexpr int kRecords = 2;
    constexpr int kLaps = 8;
    constexpr int kRounds = 10000;
    std::vector<TALVstring> texts;
    for (int i = 0; i < kRecords; ++i)
        texts.push_back(TALVstring::FromCString(i % 2 ? "odd" : "even"));
    for (TALVstring const& text : texts)
        for (int i = 0; i < 2 * kRounds; ++i)
            RuntimeLockString(text.record());

    for (int lap = 0; lap < kLaps; ++lap) {
        run_together(
            [&] {
                for (int round = 0; round < kRounds; ++round)
                    for (TALVstring const& text : texts) {
                        RuntimeLockString(text.record());
                        (void)TALVstring::share(text.record()).leak();
                        TALVstring copy = text;   // raised and lowered again
                    }
            },
            [&] {
                for (int round = 0; round < kRounds; ++round)
                    for (TALVstring const& text : texts) {
                        RuntimeUnlockString(text.record());
                        StringRecordRelease(text.record());
                        StringRecordRelease(text.Retain());
                    }
            });
        for (TALVstring const& text : texts)
            ASSERT_EQ(text.record()->refCount, 1 + 2 * kRounds) << "lap " << lap;
    }
    for (TALVstring const& text : texts)
        for (int i = 0; i < 2 * kRounds; ++i)
            StringRecordRelease(text.record());
}

// Each record holds as many references for one thread as for the other,
// and both threads drop theirs at once: the count reaches 0 exactly once,
// so every record is freed once and the pool ends where it began.
TEST(StringThreads, TheLastOfTwoRacingReleasesFreesTheRecordOnce)
{
    constexpr int kRecords = 2;
    constexpr int kLaps = 8;
    constexpr int kReferences = 10000;   // for each thread
    for (int lap = 0; lap < kLaps; ++lap) {
        int32_t const before = SmallBlockBytesInUse();
        std::vector<StringRecord*> records;
        for (int i = 0; i < kRecords; ++i) {
            StringRecord* record = TALVstring::FromCString("shared by two").leak();
            for (int j = 1; j < 2 * kReferences; ++j)
                RuntimeLockString(record);
            records.push_back(record);
        }
        auto release_all = [&] {
            for (int j = 0; j < kReferences; ++j)
                for (StringRecord* record : records)
                    StringRecordRelease(record);
        };
        run_together(release_all, release_all);
        ASSERT_EQ(SmallBlockBytesInUse(), before) << "lap " << lap;
    }
}

// A wide conversion of a text of no particular encoding reads its bytes in
// the system encoding and leaves the record's tag alone, so a second
// system thread that holds the record reads the same tag throughout.
TEST(StringThreads, AWideConversionLeavesTheTagThatAnotherThreadReads)
{
    constexpr int kRounds = 8000;
    TALVstring const high = TALVstring::FromBytes("\xE9", 1, kEncodingUnknown);
    // Another text between, so that no conversion is the cache's.
    TALVstring const other = TALVstring::FromBytes("\xE8", 1, kEncodingUnknown);
    std::atomic<bool> retagged { false };
    std::atomic<bool> converted { false };
    run_together(
        [&] {
            for (int round = 0; round < kRounds; ++round) {
                EXPECT_EQ(high.ToUTF16().Length(), 2u);
                EXPECT_EQ(other.ToUTF16().Length(), 2u);
            }
            converted = true;
        },
        [&] {
            while (!converted)
                if (high.Encoding() != kEncodingUnknown)
                    retagged = true;
        });
    EXPECT_FALSE(retagged);
    EXPECT_EQ(high.Encoding(), kEncodingUnknown);
    // The conversion of another text lets go of the record that the
    // conversions' one-entry cache held.
    EXPECT_EQ(TALVstring::FromCString("another").ToUTF16().Length(), 14u);
    EXPECT_EQ(high.record()->refCount, 1);
}

// Two system threads that build and free records at once (Chr, a cut, a
// longer text) take turns at the pool through the string lock, waiting
// for each other when it is held: every record holds its own bytes, and the
// pool ends where it began.
TEST(StringThreads, TwoSystemThreadsBuildingAndFreeingTakeTurnsAtThePool)
{
    constexpr int kRounds = 20000;
    TALVstring const source = TALVstring::FromCString("abcdefghijklmnopqrstuvwxyz");
    int32_t const before = SmallBlockBytesInUse();
    std::atomic<int> wrong { 0 };
    auto build_and_free = [&](int offset) {
        for (int round = 0; round < kRounds; ++round) {
            int const value = (round + offset) & 0xFF;
            StringRecord* chr = StringDBCSChr(value);
            TALVstring const cut = TALVstring::MidBytes(source, round % 20, 3);
            TALVstring const whole = TALVstring::FromBytes(source.Bytes(), 1 + round % 26, kEncodingASCII);
            {
                StringLockHold outer;
                StringLockHold nested;   // re-entered, not waited for
                if (chr->length != 1 || chr->data[1] != uint8_t(value) || chr->refCount != 1)
                    ++wrong;
            }
            if (cut.Length() != 3 || cut.Bytes()[0] != uint8_t('a' + round % 20)
                || whole.Length() != uint32_t(1 + round % 26))
                ++wrong;
            RuntimeUnlockString(chr);
        }
    };
    run_together([&] { build_and_free(0); }, [&] { build_and_free(7); });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(SmallBlockBytesInUse(), before);
    EXPECT_TRUE(StringLockTryEnter()) << "left free";
    StringLockLeave();
    EXPECT_FALSE(StringLockHeld());
}

// The lock is free before anything runs, and StringLockInit, whenever it is
// called, leaves a holder holding it.
TEST(StringThreads, StartUpLeavesTheStringLockToItsHolder)
{
    std::atomic<bool> held { false };
    std::atomic<bool> done { false };
    std::thread holder([&] {
        StringLockEnter();
        held = true;
        while (!done) { }
        StringLockLeave();
    });
    while (!held) { }
    StringLockInit();
    EXPECT_FALSE(StringLockTryEnter()) << "the other thread holds it still";
    done = true;
    holder.join();
    EXPECT_TRUE(StringLockTryEnter());
    StringLockLeave();
}

} // namespace
