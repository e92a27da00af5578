// tests/arrays/array_structure_test.cpp
//
// Structure arrays and cast-wrapper arrays through their slots.
#include "arrays/array_object.h"

#include "runtime/objects/objects.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

ArrayObject* as_array(StructureArray* s) { return reinterpret_cast<ArrayObject*>(s); }

// The cast is unchecked, so F has to repeat the slot's exact parameters and result; a mismatch
// would still compile.
template <typename F>
F slot_of(void const* array, ArraySlot slot)
{
    return reinterpret_cast<F>(ArraySlotOf(static_cast<ArrayObject const*>(array), slot));
}

using AddressFn = void* (*)(StructureArray*, ...);
using StoreFn = void (*)(StructureArray*, void const*, ...);
using InsertRecordFn = void (*)(StructureArray*, int32_t, void const*);
using IndexFn = void (*)(ArrayObject*, int32_t);

// Returns the bytes of the records within the bounds rather than the whole buffer, which may hold
// spare room after an Insert. Three records of 6 bytes give 18 bytes here even though the buffer
// has 96. A null buffer gives an empty string.
std::string records_of(StructureArray* s)
{
    int32_t count = 1;
    for (int32_t k = 0; k < s->dimensions; ++k)
        count *= s->upperBounds[k] + 1;
    return s->buffer ? std::string(static_cast<char const*>(s->buffer), size_t(count * s->recordSize)) : std::string();
}

// A null base makes a class with no parent. The object size is filled in by hand, before any
// object of the class is created.
RuntimeClass* plain_class(RuntimeClass* base)
{
    RuntimeClass* c = RuntimeNewClass(base, 0, 0, 0, 0, 0);
    c->objectSize = 24;
    return c;
}

} // namespace

TEST(StructureArray, CreationGivesZeroedRecordsOfTheRecordSize)
{
    StructureArray* s = RuntimeCreateStructureArray(1, 12, 9);
    EXPECT_EQ(s->refCount, 1);
    EXPECT_EQ(s->bufferLength, 120);
    // The string is built with an explicit length, so the comparison covers all 120 zero bytes
    // instead of stopping at the first.
    EXPECT_EQ(records_of(s), std::string(120, '\0'));
    EXPECT_EQ(slot_of<ArraySizeSlotFn>(s, kArraySlotElementSize)(as_array(s)), 12);
    EXPECT_EQ(RuntimeUBound(as_array(s)), 9);
    // Asking with -1 gives 1 for this array of one dimension, not its bound of 9.
    EXPECT_EQ(RuntimeUBound2Param(as_array(s), -1), 1);
    // A structure array leaves these slots null, so code that handles arrays in general has to
    // test them before calling through them.
    for (ArraySlot empty : { kArraySlotSort, kArraySlotSortWith, kArraySlotIndexOf, kArraySlotLockElement,
                             kArraySlotUnlockElement })
        EXPECT_EQ(ArraySlotOf(as_array(s), empty), nullptr);
    RuntimeUnlockArray(as_array(s));
}

TEST(StructureArray, AccessCopiesRecordsInAndHandsOutTheirAddress)
{
    RaiseRecorder raises;
    StructureArray* s = RuntimeCreateStructureArray(2, 3, 1, 2);   // 2 x 3 records of 3 bytes
    char source[4] = "abc";
    // Only recordSize bytes are taken, so the terminating zero in source stays out of the array.
    slot_of<StoreFn>(s, kArraySlotSet)(s, source, 1, 2);
    source[0] = 'z';   // the array holds a copy
    auto* place = static_cast<char*>(slot_of<AddressFn>(s, kArraySlotGet)(s, 1, 2));
    // With the first index fastest, (1, 2) is record 1 + 2 * 2 = 5, which starts at byte 15.
    EXPECT_EQ(place, static_cast<char*>(s->buffer) + 5 * 3);
    EXPECT_EQ(std::string(place, 3), "abc");
    place[1] = 'B';   // writing through the address changes the element
    // Get returns the place inside the buffer, not a copy, so the write through it shows up in the
    // array's own bytes.
    EXPECT_EQ(records_of(s).substr(15, 3), "aBc");
    // Unchecked access checks its indexes too.
    EXPECT_EQ(slot_of<AddressFn>(s, kArraySlotGetUnchecked)(s, 2, 0), nullptr);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    // The second index is one past its bound of 2. A store has no result to inspect, so the raise
    // is the only sign that it was refused.
    slot_of<StoreFn>(s, kArraySlotSetUnchecked)(s, source, 0, 3);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    RuntimeUnlockArray(as_array(s));

    StructureArray* empty = RuntimeCreateStructureArray(1, 8, -1);
    EXPECT_EQ(empty->buffer, nullptr);
    // Index 0 is already out of range at bound -1, so the call must raise and return null rather
    // than an address based on the null buffer.
    EXPECT_EQ(slot_of<AddressFn>(empty, kArraySlotGet)(empty, 0), nullptr);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    RuntimeUnlockArray(as_array(empty));
}

TEST(StructureArray, InsertRemoveRedimAndShuffleMoveWholeRecords)
{
    for (int32_t size : { 1, 6, 20 }) {
        StructureArray* s = RuntimeCreateStructureArray(1, size, -1);
        std::string const p(size_t(size), 'P'), q(size_t(size), 'Q'), r(size_t(size), 'R');
        // Insert takes the position before the record, the reverse of Set, which takes the record
        // first.
        auto insert = slot_of<InsertRecordFn>(s, kArraySlotInsert);
        insert(s, 0, p.data());
        insert(s, 1, r.data());
        // Lands between the two records already there, so R has to move up by one whole record.
        insert(s, 1, q.data());
        EXPECT_EQ(records_of(s), p + q + r) << size;
        // The first insert makes room for 16 records and the next two fit in it, so the length
        // stays at 16 records while only three are in use.
        EXPECT_EQ(s->bufferLength, 16 * size);
        slot_of<IndexFn>(s, kArraySlotRemove)(as_array(s), 1);
        EXPECT_EQ(records_of(s), p + r);
        // Remove also gives the spare room back: the buffer shrinks from 16 records to the two
        // that are left.
        EXPECT_EQ(s->bufferLength, 2 * size);
        // Redim takes the many-dimension path even with one dimension.
        reinterpret_cast<void (*)(StructureArray*, ...)>(ArraySlotOf(as_array(s), kArraySlotRedim))(s, 3);
        // Bound 3 means four records. The two kept ones stay in front and the two added ones are
        // zero.
        EXPECT_EQ(records_of(s), p + r + std::string(size_t(2 * size), '\0'));
        slot_of<ArrayVoidSlotFn>(s, kArraySlotShuffle)(as_array(s));
        // The resulting order is not checked, only that each kind of record is still present and
        // that no record was split.
        std::string shuffled = records_of(s);
        for (std::string const& record : { p, r, std::string(size_t(size), '\0') })
            EXPECT_NE(shuffled.find(record), std::string::npos);
        for (int32_t i = 0; i < 4; ++i) {
            std::string const one = shuffled.substr(size_t(i * size), size_t(size));
            // Every record was filled with one repeated byte, so a record with mixed bytes would
            // show that Shuffle moved less than a whole one. At size 1 this holds trivially; sizes
            // 6 and 20 do the testing.
            EXPECT_EQ(one, std::string(size_t(size), one[0]));   // whole records only
        }
        RuntimeUnlockArray(as_array(s));
    }
}

// Appends of records against the growth rule, at record sizes that do and do
// not divide a word, and of records of no bytes (which never need room):
// the bound, buffer length and increment after every append, and the
// records whole at the end.
TEST(StructureArray, AppendsFollowTheGrowthRuleAtEveryRecordSize)
{
    for (int32_t size : { 0, 1, 3, 12 }) {
        SCOPED_TRACE("record size " + std::to_string(size));
        StructureArray* s = RuntimeCreateStructureArray(1, size, -1);
        auto insert = slot_of<InsertRecordFn>(s, kArraySlotInsert);
        std::string expected;
        // Room is counted in records, not bytes, and follows the rule independently of the array.
        int32_t room = 0;
        int32_t increment = 16;
        for (int32_t n = 1; n <= 120; ++n) {
            // The fill letter changes with every append, so a record that is lost, repeated or
            // shifted shows in the final comparison.
            std::string const record(size_t(size), char('a' + n % 26));
            insert(s, n - 1, record.data());
            expected += record;
            // Growth falls on appends 1, 17, 49 and 113, taking the room to 16, 48, 112 and 240
            // records and the increment to 256. Records of no bytes never grow, so their length
            // stays 0 and their increment 16, though the bound still rises.
            if (size > 0 && n > room) {
                room += increment;
                increment *= 2;
            }
            ASSERT_EQ(s->upperBounds[0], n - 1);
            ASSERT_EQ(s->bufferLength, room * size) << n;
            ASSERT_EQ(s->growthIncrement, increment) << n;
        }
        EXPECT_EQ(records_of(s), expected);
        RuntimeUnlockArray(as_array(s));
    }
}

// Insert and Remove serve one dimension only. A structure array of two
// dimensions shares their table: both are reported and change nothing,
// where going on along the first bound would leave a shape that claims more
// records than the buffer holds (or cut the other rows off).
TEST(StructureArray, InsertAndRemoveRefuseAnArrayOfTwoDimensions)
{
    StructureArray* s = RuntimeCreateStructureArray(2, 4, 1, 2);   // 2 x 3 records, 24 bytes
    std::string const before = records_of(s);
    // Exactly one record of four bytes, with no terminating zero.
    char const record[4] = { 'a', 'b', 'c', 'd' };
    ReportRecorder reports;
    for (int32_t index : { 2, 0 }) {   // at the end of the first bound, with room in the buffer; and first
        slot_of<InsertRecordFn>(s, kArraySlotInsert)(s, index, record);
        // Insert and Remove report under different numbers, 936 and 1045. Both must match what the
        // array code passes when it reports, so a change there has to be repeated here.
        EXPECT_TRUE(reports.takeAssertion(kArrayModule, 936)) << index;
    }
    slot_of<IndexFn>(s, kArraySlotRemove)(as_array(s), 0);
    EXPECT_TRUE(reports.takeAssertion(kArrayModule, 1045));
    EXPECT_EQ(s->upperBounds[0], 1);
    EXPECT_EQ(s->upperBounds[1], 2);
    EXPECT_EQ(s->bufferLength, 24);
    EXPECT_EQ(records_of(s), before);
    RuntimeUnlockArray(as_array(s));
}

TEST(CastWrapper, StoresOnlyObjectsOfItsClass)
{
    RaiseRecorder raises;
    RuntimeClass* base = plain_class(nullptr);
    RuntimeClass* derived = plain_class(base);
    RuntimeClass* unrelated = plain_class(nullptr);
    // Bound 1 gives two elements, both nil until something is stored.
    ArrayObject* objects = CreateArray(1, kArrayObject, 1);
    ArrayObject* wrapper = RuntimeCreateArrayCastWrapper(objects, base);
    ASSERT_NE(wrapper, objects);
    // The wrapper holds its own reference to the array, next to the one the test owns.
    EXPECT_EQ(objects->refCount, 2);
    EXPECT_EQ(RuntimeCreateArrayCastWrapper(nullptr, base), nullptr);

    RuntimeObject* good = RuntimeNewObject(derived);
    RuntimeObject* bad = RuntimeNewObject(unrelated);
    using SetFn = void (*)(ArrayObject*, RuntimeObject*, int32_t);
    using InsertFn = void (*)(ArrayObject*, int32_t, RuntimeObject*);
    // An object of a derived class passes the check for its base. The store goes through to the
    // wrapped array, so its buffer is the one inspected.
    slot_of<SetFn>(wrapper, kArraySlotSet)(wrapper, good, 0);
    EXPECT_EQ(static_cast<RuntimeObject**>(objects->buffer)[0], good);
    // The unchecked setter still checks the class, and a refused store leaves the earlier element
    // in place.
    slot_of<SetFn>(wrapper, kArraySlotSetUnchecked)(wrapper, bad, 0);
    EXPECT_TRUE(raises.takeOnly("IllegalCastException"));
    EXPECT_EQ(static_cast<RuntimeObject**>(objects->buffer)[0], good);
    slot_of<InsertFn>(wrapper, kArraySlotInsert)(wrapper, 0, bad);
    EXPECT_TRUE(raises.takeOnly("IllegalCastException"));
    // A refused insert must not have made space first, so the bound is still 1.
    EXPECT_EQ(objects->upperBounds[0], 1);
    slot_of<InsertFn>(wrapper, kArraySlotInsert)(wrapper, 2, nullptr);   // nil always passes
    EXPECT_EQ(RuntimeUBound(wrapper), 2);

    // Reads, searches and sizes are those of the wrapped array.
    using GetFn = RuntimeObject* (*)(ArrayObject*, int32_t);
    RuntimeObject* read = slot_of<GetFn>(wrapper, kArraySlotGet)(wrapper, 0);
    EXPECT_EQ(read, good);
    // Get hands out a counted reference, which has to be given back here for the count of good to
    // come out right at the end.
    RuntimeUnlockObject(read);
    using IndexOfFn = int32_t (*)(ArrayObject*, RuntimeObject*, int32_t);
    EXPECT_EQ(slot_of<IndexOfFn>(wrapper, kArraySlotIndexOf)(wrapper, good, -1), 0);
    // Nil can be searched for like an object: element 1 was never stored to, and it comes before
    // the nil inserted at 2.
    EXPECT_EQ(slot_of<IndexOfFn>(wrapper, kArraySlotIndexOf)(wrapper, nullptr, -1), 1);
    EXPECT_EQ(slot_of<ArraySizeSlotFn>(wrapper, kArraySlotElementSize)(wrapper), 4);
    EXPECT_EQ(RuntimeUBound2Param(wrapper, -1), 1);

    // Wrapping a wrapper keeps the first class; a nil class gives the array.
    ArrayObject* again = RuntimeCreateArrayCastWrapper(wrapper, unrelated);
    EXPECT_EQ(again, wrapper);
    // The same wrapper comes back with one more reference, so the caller has to release it as if
    // it were new.
    EXPECT_EQ(wrapper->refCount, 2);
    RuntimeUnlockArray(again);
    EXPECT_EQ(RuntimeCreateArrayCastWrapper(objects, nullptr), objects);
    // Three holders at this point: the test, the wrapper, and the reference just returned for the
    // nil class.
    EXPECT_EQ(objects->refCount, 3);
    RuntimeUnlockArray(objects);

    RuntimeUnlockArray(wrapper);   // gives back its reference of the wrapped array
    EXPECT_EQ(objects->refCount, 1);
    // The last reference goes here, and the array releases its elements with it. The count of good
    // is checked afterwards, because only then should the test's own reference be the one left.
    RuntimeUnlockArray(objects);
    RuntimeUnlockObject(bad);
    EXPECT_EQ(good->refCount, 1);
    RuntimeUnlockObject(good);
}

TEST(CastWrapper, SortWithReordersTheWrappedElements)
{
    RuntimeClass* base = plain_class(nullptr);
    RuntimeObject* a = RuntimeNewObject(base);
    RuntimeObject* b = RuntimeNewObject(base);
    // Wrapped while still empty, so the buffer does not exist yet and the wrapper has to find the
    // array's current one when it is used.
    ArrayObject* objects = CreateArray(1, kArrayObject, -1);
    ArrayObject* wrapper = RuntimeCreateArrayCastWrapper(objects, base);
    using InsertFn = void (*)(ArrayObject*, int32_t, RuntimeObject*);
    slot_of<InsertFn>(wrapper, kArraySlotInsert)(wrapper, 0, a);
    slot_of<InsertFn>(wrapper, kArraySlotInsert)(wrapper, 1, b);   // a new buffer after wrapping
    ArrayObject* keys = CreateArray(1, kArrayInt32, 1);
    // The keys are in descending order, so sorting them must swap the two, and the paired objects
    // with them.
    static_cast<int32_t*>(keys->buffer)[0] = 2;
    static_cast<int32_t*>(keys->buffer)[1] = 1;
    // Sorts keys and reorders each array in the argument list to match; a null pointer ends the
    // list. The wrapper is what gets passed, but the result is read from the array behind it.
    reinterpret_cast<void (*)(ArrayObject*, ...)>(ArraySlotOf(keys, kArraySlotSortWith))(keys, wrapper, nullptr);
    EXPECT_EQ(static_cast<RuntimeObject**>(objects->buffer)[0], b);
    EXPECT_EQ(static_cast<RuntimeObject**>(objects->buffer)[1], a);
    RuntimeUnlockArray(keys);
    RuntimeUnlockArray(wrapper);
    RuntimeUnlockArray(objects);
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(b);
}
