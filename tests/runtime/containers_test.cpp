// tests/runtime/containers_test.cpp
#include "runtime/memory/int_key_hash.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/ptr_array.h"
#include "runtime/memory/simple_vector.h"
#include "runtime/memory/stringmap.h"

#include "platform/process/heap.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pins down how the runtime's containers grow, shrink, look up and fail: the pointer array,
// SimpleVector, stringmap and IntKeyHash. The tests work through the containers' calls, then
// compare counts, capacities and contents with exact figures that follow from the growth rules.
// Misuse is caught by a ReportRecorder, so the test can go on and check the state left behind. For
// the two maps, the total of small blocks in use is read before and after, so that a node not
// freed shows as a difference.
void* item(uintptr_t n) { return reinterpret_cast<void*>(n); }

TALVstring utf8(char const* text) { return TALVstring::FromCString(text, kEncodingUTF8); }

// TearDown runs even when an ASSERT ends a test early, so the storage is given back on that path
// too.
class PtrArrayTest : public testing::Test {
protected:
    void SetUp() override { PtrArrayConstructor(&m_array); }
    void TearDown() override { PtrArrayDestructor(&m_array); }

    // Each item is the count after its own append, so three appends to an empty array give 1, 2,
    // 3.
    void append_numbers(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            PtrArrayAppend(&m_array, item(uintptr_t(m_array.count + 1)));
    }

    std::vector<uintptr_t> contents() const
    {
        std::vector<uintptr_t> items;
        for (int32_t i = 0; i < m_array.count; ++i)
            items.push_back(reinterpret_cast<uintptr_t>(PtrArrayItemAt(&m_array, i)));
        return items;
    }

    PtrArray m_array;
};

} // namespace

TEST_F(PtrArrayTest, GrowthStepDoublesUpToItsCapAndARemovalResetsIt)
{
    // Construction allocates nothing. The first append makes the storage.
    EXPECT_EQ(m_array.storage, nullptr);
    EXPECT_EQ(m_array.elementSize, 4u);

    // Each growth adds the step, then the step doubles up to 4096 items.
    std::vector<int32_t> capacities;
    // 12273 is one more than the capacity 12272, so the last append forces one more growth, by the
    // capped step: 12272 + 4096 = 16368.
    for (int32_t i = 0; i < 12273; ++i) {
        PtrArrayAppend(&m_array, item(uintptr_t(i)));
        // Notes a capacity only when it differs from the last one, which leaves one entry for each
        // growth.
        if (capacities.empty() || capacities.back() != m_array.capacity) {
            capacities.push_back(m_array.capacity);
            ASSERT_EQ(HandleSize(m_array.storage), uint32_t(m_array.capacity) * 4)
                << "storage behind capacity " << m_array.capacity;
        }
    }
    EXPECT_EQ(capacities, (std::vector<int32_t> { 16, 48, 112, 240, 496, 1008, 2032, 4080, 8176,
                                                  12272, 16368 }));
    // The stride takes 13 samples, from item 0 to item 11964, spread over the blocks added by the
    // growths.
    for (int32_t i = 0; i < m_array.count; i += 997)
        ASSERT_EQ(PtrArrayItemAt(&m_array, i), item(uintptr_t(i))) << "item " << i << " moved";

    // Any removal sets the step back to 16: the next growth adds only that.
    PtrArrayRemoveAt(&m_array, 0);
    // Uses up the spare room, so that the append after the loop has to grow.
    while (m_array.count < m_array.capacity)
        PtrArrayAppend(&m_array, item(0));
    PtrArrayAppend(&m_array, item(0));
    EXPECT_EQ(m_array.capacity, 16368 + 16);
    // The growth by 16 doubled the step again, just as the first growth of a new array does.
    EXPECT_EQ(m_array.growthStep, 32);
}

TEST_F(PtrArrayTest, InsertAndRemoveMoveTheLaterItems)
{
    append_numbers(3);                          // 1 2 3
    PtrArrayInsertAt(&m_array, 0, item(10));    // at the front
    PtrArrayInsertAt(&m_array, 2, item(20));    // in the middle
    PtrArrayInsertAt(&m_array, 5, item(30));    // at the count: appends
    EXPECT_EQ(contents(), (std::vector<uintptr_t> { 10, 1, 20, 2, 3, 30 }));
    // Takes out the 1 and leaves 10 20 2 3 30, so index 4 in the next call is the 30.
    PtrArrayRemoveAt(&m_array, 1);
    PtrArrayRemoveAt(&m_array, 4);              // the last one
    EXPECT_EQ(contents(), (std::vector<uintptr_t> { 10, 20, 2, 3 }));
    EXPECT_EQ(m_array.capacity, 16);            // removal keeps the capacity
}

TEST_F(PtrArrayTest, InvalidIndexesAreReportedAndChangeNothing)
{
    // Seventeen items give capacity 48 and step 64. A refused removal that still reset the step to
    // 16 would be noticed.
    append_numbers(17);   // past the first growth, so the step is no longer 16
    enum class Op { ItemAt, InsertAt, RemoveAt };
    struct Case { Op op; int32_t index; int32_t line; char const* condition; char const* why; };
    // With 17 items, index 17 is already outside for a read or a removal, but an insertion there
    // is an append. The first bad index for InsertAt is therefore 18.
    static constexpr Case cases[] = {
        { Op::ItemAt, -1, 70, "0", "read before the first item" },
        { Op::ItemAt, 17, 70, "0", "read at the count" },
        { Op::InsertAt, -1, 125, "0", "insert before the first item" },
        { Op::InsertAt, 18, 125, "0", "insert past the count" },
        { Op::RemoveAt, -1, 175, "not (idx < 0 || idx >= lCount)", "remove before the first" },
        { Op::RemoveAt, 17, 175, "not (idx < 0 || idx >= lCount)", "remove at the count" },
    };
    // Keeps the handle and the counters, not the items behind them, which is why the contents are
    // saved separately.
    PtrArray const before = m_array;
    std::vector<uintptr_t> const items = contents();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // A new recorder for each case keeps the number of reports at exactly one.
        ReportRecorder recorder;
        switch (c.op) {
        case Op::ItemAt: EXPECT_EQ(PtrArrayItemAt(&m_array, c.index), nullptr); break;
        case Op::InsertAt: PtrArrayInsertAt(&m_array, c.index, item(99)); break;
        case Op::RemoveAt: PtrArrayRemoveAt(&m_array, c.index); break;
        }
        auto reports = recorder.take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].code, kRuntimeErrorFailedAssertion);
        EXPECT_EQ(reports[0].module, "array");
        EXPECT_EQ(reports[0].line, c.line);
        EXPECT_EQ(reports[0].condition, c.condition);
        EXPECT_EQ(m_array.storage, before.storage);
        EXPECT_EQ(m_array.count, before.count);
        EXPECT_EQ(m_array.capacity, before.capacity);
        EXPECT_EQ(m_array.growthStep, before.growthStep);
        EXPECT_EQ(contents(), items);
    }
}

TEST(PtrArrayDeathTest, StorageThatCannotBeHadEndsLikeOutOfMemory)
{
    struct Case { int32_t itemsFirst; char const* why; };
    // With no items, the append under test makes the first storage. With 16 the first capacity is
    // full, so the same append has to resize.
    static constexpr Case cases[] = {
        { 0, "the first storage (HandleNew) fails" },
        { 16, "growing the storage (HandleResize) fails" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The block runs in a child process, so the heap failure and the exit do not reach the
        // other tests. The failure is switched on after the preparing appends, so that only the
        // append under test meets it. An append that returned would lead to exit code 0 and fail
        // the expectation of 1.
        EXPECT_EXIT(
            {
                PtrArray array;
                PtrArrayConstructor(&array);
                for (int32_t i = 0; i < c.itemsFirst; ++i)
                    PtrArrayAppend(&array, item(1));
                PlatformFailHeapAfterForTesting(0);
                PtrArrayAppend(&array, item(2));
                PlatformFailHeapAfterForTesting(-1);
                // Reached only when the failure went unnoticed.
                fprintf(stderr, "capacity %d\n", int(array.capacity));
                exit(0);
            },
            testing::ExitedWithCode(1), "run out of memory");
    }
}

TEST(SimpleVector, GrowsByTheStepOrTheCapacityAndAtLeast16)
{
    struct Case { uint32_t step; std::vector<uint32_t> capacities; char const* why; };
    static const Case cases[] = {
        { 0, { 16, 32, 64, 128 }, "step 0 grows by the capacity, 16 from empty" },
        { 5, { 16, 32, 48, 64 }, "a step below 16 grows by 16" },
        { 20, { 20, 40, 60, 80 }, "a larger step is used as it is" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        SimpleVector<int32_t> vector(c.step);
        std::vector<uint32_t> seen;
        // Appends until as many capacities have been seen as the case lists. The values are three
        // times their index, so an item lost or moved by a growth shows up below.
        while (seen.size() < c.capacities.size()) {
            vector.Append(int32_t(vector.Count()) * 3);
            if (seen.empty() || seen.back() != vector.Capacity())
                seen.push_back(vector.Capacity());
        }
        EXPECT_EQ(seen, c.capacities);
        for (uint32_t i = 0; i < vector.Count(); ++i)
            ASSERT_EQ(vector.At(i), int32_t(i) * 3);
    }
}

TEST(SimpleVector, AppendOfItsOwnItemSurvivesTheGrowth)
{
    SimpleVector<TALVstring> vector;
    for (uint32_t i = 0; i < 16; ++i)
        vector.Append(utf8(i == 0 ? "first" : "other"));
    // The vector is full at 16, so this append moves the storage while its argument still refers
    // to item 0 in the old one. The value must be saved before the old items go. The cast picks
    // the const At, which only reads.
    vector.Append(static_cast<SimpleVector<TALVstring> const&>(vector).At(0));
    EXPECT_EQ(vector.Capacity(), 32u);
    EXPECT_EQ(bytes_of(vector.Data()[16]), "first");
}

TEST(SimpleVector, AtReachesTheCapacityAndAStoreRaisesTheCount)
{
    SimpleVector<int32_t> vector;
    vector.SetCapacity(16);
    ASSERT_EQ(vector.Count(), 0u);

    // Index 5 lies past the count but inside the capacity, which At allows. Storing there makes
    // the count 5 + 1 = 6.
    vector.At(5) = 7;
    EXPECT_EQ(vector.Count(), 6u);
    EXPECT_EQ(vector.PopLast(), 7);
    // Pops slot 4, which reads as 0, so unwritten slots have to be zeroed. The count has gone from
    // 6 to 4.
    EXPECT_EQ(vector.PopLast(), 0);   // the slots below were never written
    EXPECT_EQ(vector.Count(), 4u);
    EXPECT_EQ(vector.Capacity(), 16u);

    auto const& reader = vector;
    EXPECT_EQ(reader.At(12), 0);
    EXPECT_EQ(vector.Count(), 4u) << "a read through the const form is not a store";

    ReportRecorder recorder;
    // Index 16 equals the capacity and is the first one out of reach. The call is reported, and
    // the 9 goes to a scratch item outside the storage.
    vector.At(16) = 9;
    EXPECT_TRUE(recorder.takeAssertion("SimpleVector", 244));
    EXPECT_EQ(vector.Count(), 4u);
    // The scratch item is cleared for each use, so this reads 0 and not the 9 from above. The read
    // is reported as well.
    EXPECT_EQ(reader.At(16), 0);   // the scratch item keeps nothing
    EXPECT_TRUE(recorder.takeAssertion("SimpleVector", 244));
}

TEST(SimpleVector, PopOnEmptyIsReportedAndGivesZero)
{
    SimpleVector<int32_t> vector;
    ReportRecorder recorder;
    EXPECT_EQ(vector.PopLast(), 0);
    EXPECT_TRUE(recorder.takeAssertion("SimpleVector", 271));
    EXPECT_EQ(vector.Count(), 0u);
}

TEST(SimpleVector, RemovalShrinksOnceTheSpareRoomIsLarge)
{
    struct Case {
        uint32_t step;
        uint32_t fullCapacity;    // after 40 appends
        uint32_t shrinkAtCount;   // the count left by the first removal that shrinks
        uint32_t shrunkCapacity;
        char const* why;
    };
    // One removal earlier neither case shrinks: at count 22 the spare 42 is not above 44, and at
    // count 38 the spare 10 is not above 10. With step 0 the limit follows the count, and 16
    // stands in for the step when rounding.
    static constexpr Case cases[] = {
        { 0, 64, 21, 32, "step 0: spare 43 > 2 x 21, to (21 / 16 + 1) x 16" },
        { 5, 48, 37, 40, "step 5: spare 11 > 2 x 5, to (37 / 5 + 1) x 5" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        SimpleVector<int32_t> vector(c.step);
        for (int32_t i = 0; i < 40; ++i)
            vector.Append(i);
        ASSERT_EQ(vector.Capacity(), c.fullCapacity);
        while (vector.Count() > c.shrinkAtCount) {
            // Checked before each removal, so a shrink that came too early fails here with its
            // count.
            ASSERT_EQ(vector.Capacity(), c.fullCapacity) << "count " << vector.Count();
            // Removing at the front makes all later items move, also in the removal that changes
            // the storage.
            vector.RemoveAt(0);
        }
        EXPECT_EQ(vector.Capacity(), c.shrunkCapacity);
        // Values 0 to 39 went in and the lowest were removed. With 21 left, the first is 40 - 21 =
        // 19.
        for (uint32_t i = 0; i < vector.Count(); ++i)
            ASSERT_EQ(vector.At(i), int32_t(40 - c.shrinkAtCount + i));
    }
}

TEST(SimpleVector, SetCapacityBelowTheCountCutsIt)
{
    SimpleVector<int32_t> vector;
    for (int32_t i = 0; i < 20; ++i)
        vector.Append(i);
    // Cuts the 20 items down to the first 8, so the last one left has the value 7.
    vector.SetCapacity(8);
    EXPECT_EQ(vector.Count(), 8u);
    EXPECT_EQ(vector.At(7), 7);
    // Capacity 0 gives the storage back altogether, and Data becomes null.
    vector.SetCapacity(0);
    EXPECT_EQ(vector.Count(), 0u);
    EXPECT_EQ(vector.Data(), nullptr);
}

TEST(StringMap, KeysMatchWithoutRegardToAsciiCase)
{
    struct Case {
        char const* first;
        uint32_t firstEncoding;
        char const* second;
        uint32_t expectedCount;
        char const* why;
    };
    static constexpr Case cases[] = {
        { "Key", kEncodingASCII, "KEY", 1, "ASCII letters match in any case, across encodings" },
        { "\xC3\xA9t\xC3\xA9", kEncodingUTF8, "\xC3\x89T\xC3\x89", 2,
          "letters above 0x7F keep their case" },
        { "Key", kEncodingUTF8, "Key ", 2, "a trailing blank makes another key" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        stringmap map(256);
        map.Set(TALVstring::FromCString(c.first, c.firstEncoding), 1);
        map.Set(utf8(c.second), 2);
        EXPECT_EQ(map.Count(), c.expectedCount);
        uint32_t value = 0;
        ASSERT_TRUE(map.Find(utf8(c.first), &value));
        // If the keys match, the second Set replaced the value and both keys find 2. If they
        // differ, the first keeps its 1.
        EXPECT_EQ(value, c.expectedCount == 1 ? 2u : 1u);
        ASSERT_TRUE(map.Find(utf8(c.second), &value));
        EXPECT_EQ(value, 2u);
    }

    stringmap map(256);
    map.Set(utf8("Key"), 1);
    map.Set(utf8("KEY"), 2);
    uint32_t value = 0;
    // The lookup uses a third spelling and another encoding than the stored key.
    EXPECT_TRUE(map.Find(TALVstring::FromCString("key", kEncodingASCII), &value));
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(map.Find(utf8("keys"), &value));
}

TEST(StringMap, DoublesItsBucketsPastThreeQuarters)
{
    stringmap map(256);
    auto name = [](int i) { return utf8(("name" + std::to_string(i)).c_str()); };
    for (int i = 0; i < 192; ++i)
        map.Set(name(i), uint32_t(i));
    EXPECT_EQ(map.BucketCount(), 256u) << "192 entries are exactly three quarters";
    // The 193rd entry is the first above 256 x 3/4 = 192, and it doubles the buckets to 512.
    map.Set(name(192), 192);
    EXPECT_EQ(map.BucketCount(), 512u);
    // Brings the total to 385, one more than 512 x 3/4 = 384, for the second doubling.
    for (int i = 193; i < 385; ++i)
        map.Set(name(i), uint32_t(i));
    EXPECT_EQ(map.BucketCount(), 1024u);
    EXPECT_EQ(map.Count(), 385u);
    // Looks up every entry again, since each doubling has to place the existing nodes in new
    // buckets.
    for (int i = 0; i < 385; ++i) {
        uint32_t value = 0;
        ASSERT_TRUE(map.Find(name(i), &value)) << i;
        ASSERT_EQ(value, uint32_t(i));
    }
}

TEST(StringMap, BucketArrayWaitsForTheFirstEntry)
{
    stringmap map(256);
    // A marker value: a failed Find must leave the caller's variable alone.
    uint32_t value = 77;
    EXPECT_FALSE(map.Find(utf8("anything"), &value));
    EXPECT_EQ(value, 77u);
    EXPECT_FALSE(map.HasBucketArray());

    // Without entries, Resize only notes the new bucket count. The array is made by the first Set.
    map.Resize(64);
    EXPECT_FALSE(map.HasBucketArray());
    {
        ReportRecorder recorder;
        // Zero buckets are refused with a report, and the 64 from before stays in force.
        map.Resize(0);
        EXPECT_TRUE(recorder.takeAssertion("stringmap", 590));
    }
    EXPECT_EQ(map.BucketCount(), 64u);

    map.Set(utf8("x"), 1);
    EXPECT_TRUE(map.HasBucketArray());
    EXPECT_TRUE(map.Find(utf8("X"), &value));
    EXPECT_EQ(value, 1u);
}

TEST(StringMap, IteratorsWalkTheInsertionOrder)
{
    stringmap map(256);
    // Opened on an empty map and kept until the end, to see that entries added later reach it.
    stringmap::Iterator* early = map.NewIterator();
    EXPECT_FALSE(early->Next(nullptr, nullptr));

    std::vector<std::string> inserted;
    for (int i = 0; i < 200; ++i) {   // across the resize at 193
        // 7919 and 1000 share no factor, so the 200 keys differ. They come out of order (0, 919,
        // 838), so a walk sorted by key could not pass for insertion order.
        inserted.push_back("k" + std::to_string((i * 7919) % 1000));
        map.Set(TALVstring::FromCString(inserted.back().c_str(), kEncodingASCII), uint32_t(i));
    }

    stringmap::Iterator* iterator = map.NewIterator();
    TALVstring key;
    uint32_t value = 0;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(iterator->Next(&key, &value));
        ASSERT_EQ(bytes_of(key), inserted[i]);
        ASSERT_EQ(value, uint32_t(i));
        ASSERT_EQ(key.Encoding(), kEncodingUTF8) << "keys are kept in UTF-8";
    }
    EXPECT_FALSE(iterator->Next(&key, &value));
    // The iterator has already answered false once. It keeps its place at the end and goes on from
    // there when an entry is added.
    map.Set(utf8("late"), 500);
    ASSERT_TRUE(iterator->Next(&key, &value)) << "an entry added at the end is still seen";
    EXPECT_EQ(bytes_of(key), "late");

    ASSERT_TRUE(early->Next(&key, nullptr)) << "the early iterator starts at the first entry";
    EXPECT_EQ(bytes_of(key), inserted[0]);
    // Iterators that are still open belong to the caller until the map is destroyed, so they are
    // deleted before map goes out of scope.
    RuntimeDelete(iterator);
    RuntimeDelete(early);
}

TEST(StringMap, DestroyDeletesOpenIteratorsAndFreesEverything)
{
    int32_t const before = SmallBlockBytesInUse();
    stringmap* map = new stringmap(256);
    for (int i = 0; i < 50; ++i)
        map->Set(utf8(("entry" + std::to_string(i)).c_str()), uint32_t(i));
    // The result is dropped on purpose: destroying the map has to free this iterator, which was
    // never used.
    map->NewIterator();
    stringmap::Iterator* walking = map->NewIterator();
    ASSERT_TRUE(walking->Next(nullptr, nullptr));
    // A closed iterator must leave the map's list at once, or delete map would free it a second
    // time.
    RuntimeDelete(map->NewIterator());   // one closed before the end
    delete map;                          // no report: the list ends empty
    EXPECT_EQ(SmallBlockBytesInUse(), before) << "nodes, keys, iterators and the map freed";
}

TEST(IntKeyHash, KeysOfOneBucketSurviveTheRemovalOfAnother)
{
    // Three keys that share bucket 0, so that a removal has to relink a chain and not just empty a
    // bucket.
    static constexpr uint32_t keys[] = { 0, 1024, 2048 };
    for (uint32_t key : keys)
        ASSERT_EQ(IntKeyHash::BucketOf(key), 0u);

    struct Case { uint32_t removed; char const* why; };
    // A new node goes to the head of its bucket but to the tail of the insertion list. The first
    // and last keys thus sit at opposite ends of the two, and the cases cover each end and the
    // middle.
    static constexpr Case cases[] = {
        { 0, "first inserted: the tail of the bucket, the head of the list" },
        { 1024, "in the middle of both" },
        { 2048, "last inserted: the head of the bucket, the tail of the list" },
        { 5, "an absent key changes nothing" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        int32_t const before = SmallBlockBytesInUse();
        {
            IntKeyHash map;
            for (uint32_t key : keys)
                map.Set(key, key + 1);
            map.Remove(c.removed);
            for (uint32_t key : keys) {
                uint32_t value = 0;
                bool const present = map.Lookup(key, &value);
                EXPECT_EQ(present, key != c.removed) << key;
                if (present) {
                    EXPECT_EQ(value, key + 1) << key;
                }
            }
            // A node added after the removal must reach the insertion list,
            // or the destruction below would lose it.
            map.Set(3072, 9);
            // Puts the removed key back with a new value. In the last case this is the first time
            // key 5 goes in.
            map.Set(c.removed, 10);
            uint32_t value = 0;
            EXPECT_TRUE(map.Lookup(3072, &value));
            EXPECT_TRUE(map.Lookup(c.removed, &value));
            EXPECT_EQ(value, 10u);
        }
        // The inner block has ended by now, so the map is destroyed before the total is compared.
        EXPECT_EQ(SmallBlockBytesInUse(), before) << "every node freed";
    }
}

TEST(IntKeyHash, SetReplacesAndClearEmpties)
{
    IntKeyHash* map = new IntKeyHash;
    map->Set(13, 1);
    map->Set(13, 2);
    uint32_t value = 0;
    EXPECT_TRUE(map->Lookup(13, &value));
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(map->Lookup(14, &value));
    // Clear leaves a usable map: the old key is gone, and the Set after it works as on a new one.
    map->Clear();
    // The value pointer may be null when only the presence of a key matters.
    EXPECT_FALSE(map->Lookup(13, nullptr));
    map->Set(13, 3);
    EXPECT_TRUE(map->Lookup(13, &value));
    EXPECT_EQ(value, 3u);
    delete map;
}
