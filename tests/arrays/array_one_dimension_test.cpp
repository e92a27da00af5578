// tests/arrays/array_one_dimension_test.cpp
#include "arrays/array_object.h"
#include "tests/support/array_values.h"

#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Checks one-dimensional arrays from creation to their last release, calling Get, Set, Insert,
// Remove and ReDim through the array's method table. call_slot derives the signature of the called
// function from its arguments, so their types and order have to match the slot exactly. The tests
// compare the bound, the byte length, the growth increment and the contents with worked values or
// a model vector, and use reference counts to follow String and object elements. RaiseRecorder and
// ReportRecorder catch exceptions and assertions, and must exist before the call that causes them.
template <typename R, typename... Args>
R call_slot(ArrayObject* array, ArraySlot slot, Args... args)
{
    auto function = reinterpret_cast<R (*)(ArrayObject*, Args...)>(ArraySlotOf(array, slot));
    return function(array, args...);
}

int32_t get_int(ArrayObject* a, int32_t i) { return call_slot<int32_t>(a, kArraySlotGet, i); }
// Set takes the value first and then the index, while Insert below takes the index first.
void set_int(ArrayObject* a, int32_t v, int32_t i) { call_slot<void>(a, kArraySlotSet, v, i); }
void insert_int(ArrayObject* a, int32_t i, int32_t v) { call_slot<void>(a, kArraySlotInsert, i, v); }
void remove_at(ArrayObject* a, int32_t i) { call_slot<void>(a, kArraySlotRemove, i); }
void redim(ArrayObject* a, int32_t bound) { call_slot<void>(a, kArraySlotRedim, bound); }

// Goes by the bound and not by bufferLength, so spare room after an insert is left out. A bound of
// -1 gives an empty range.
std::vector<int32_t> ints(ArrayObject* a)
{
    auto const* e = static_cast<int32_t const*>(a->buffer);
    return std::vector<int32_t>(e, e + a->upperBounds[0] + 1);
}

// Creates the array at its final bound, so it has no spare room and the first insert into it must
// grow. The caller owns the reference.
ArrayObject* int_array(std::vector<int32_t> const& values)
{
    ArrayObject* a = CreateArray(1, kArrayInt32, int32_t(values.size()) - 1);
    for (size_t i = 0; i < values.size(); ++i)
        set_int(a, values[i], int32_t(i));
    return a;
}

} // namespace

TEST(ArrayCreation, EmptyInt32ArrayHasNoBuffer)
{
    ArrayObject* a = CreateArray(1, kArrayInt32, -1);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(a->buffer, nullptr);
    EXPECT_EQ(a->bufferLength, 0);
    // The first growth adds 16 elements; creation, Remove and a ReDim that changes the bound leave
    // the increment at this value.
    EXPECT_EQ(a->growthIncrement, 16);
    EXPECT_EQ(RuntimeUBound(a), -1);
    RuntimeUnlockArray(a);
}

TEST(ArrayCreation, ElementSizesAndTablesByTypeCode)
{
    struct Case { int32_t code; int32_t size; };
    static constexpr Case cases[] = {
        { kArrayInt32, 4 }, { kArraySingle, 4 }, { kArrayDouble, 8 }, { kArrayString, 4 },
        { kArrayObject, 4 }, { kArrayUInt8, 1 }, { kArrayInt8, 1 }, { kArrayUInt16, 2 },
        { kArrayInt16, 2 }, { kArrayUInt32, 4 }, { kArrayUInt64, 8 }, { kArrayInt64, 8 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ArrayElementSize(c.code), c.size);
        ArrayObject* a = CreateArray(1, c.code, 2);
        // Bound 2 means three elements.
        EXPECT_EQ(a->bufferLength, 3 * c.size);
        EXPECT_EQ(call_slot<int32_t>(a, kArraySlotElementSize), c.size);
        bool const references = c.code == kArrayString || c.code == kArrayObject;
        // Only String and object arrays have a slot for releasing an element, since only their
        // elements hold references.
        EXPECT_EQ(ArraySlotOf(a, kArraySlotUnlockElement) != nullptr, references);
        RuntimeUnlockArray(a);
    }
    // Every code has a table of its own.
    EXPECT_NE(ArrayMethodTableFor(1, kArrayInt8), ArrayMethodTableFor(1, kArrayUInt8));
}

TEST(ArrayCreation, UnknownTypeIsReported)
{
    // Keeps the assertions for the test to examine; each one is taken before the next call, so a
    // report cannot be credited to the wrong call.
    ReportRecorder reports;
    EXPECT_EQ(ArrayElementSize(12), 0);
    EXPECT_TRUE(reports.takeAssertion(kArrayModule, 160));
    // An unknown type gives no array at all, so there is nothing to unlock here.
    EXPECT_EQ(CreateArray(1, 12, 3), nullptr);
    EXPECT_TRUE(reports.takeAssertion(kArrayModule, 2628));
    EXPECT_EQ(CreateArray(3, -1, 1, 1, 1), nullptr);
    EXPECT_TRUE(reports.takeAssertion(kArrayModule, 2628));
}

TEST(ArrayBounds, UBoundDimensionsAndNil)
{
    RaiseRecorder raises;
    ArrayObject* a = CreateArray(1, kArrayString, 4);
    EXPECT_EQ(RuntimeUBound2Param(a, -1), 1);
    EXPECT_EQ(RuntimeUBound2Param(a, 1), 4);
    // An array of one dimension accepts 1, and -1 for the number of dimensions; 2 is the first
    // dimension too many.
    for (int32_t bad : { 0, -2, 2 }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(RuntimeUBound2Param(a, bad), -1);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    }
    // For a nil array RuntimeUBound returns 0 but RuntimeUBound2Param returns -1; both raise the
    // same exception.
    EXPECT_EQ(RuntimeUBound(nullptr), 0);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    EXPECT_EQ(RuntimeUBound2Param(nullptr, 1), -1);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    RuntimeUnlockArray(a);
}

// Follows the counts through RuntimeLockUnlockArrays, which adds a reference to its first array
// and takes one from its second, as an assignment needs.
TEST(ArrayReferences, LockUnlockArraysSkipsTheSameArrayAndNil)
{
    ArrayObject* a = CreateArray(1, kArrayInt32, 0);
    ArrayObject* b = CreateArray(1, kArrayInt32, 0);
    RuntimeLockUnlockArrays(a, a);
    EXPECT_EQ(a->refCount, 1);
    RuntimeLockUnlockArrays(a, nullptr);
    EXPECT_EQ(a->refCount, 2);
    RuntimeLockUnlockArrays(nullptr, a);
    EXPECT_EQ(a->refCount, 1);
    // Gives b a second reference, so that the unlock inside the next call leaves it alive to be
    // examined.
    RuntimeLockArray(b);
    RuntimeLockUnlockArrays(a, b);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(b->refCount, 1);
    // Two unlocks, as the call above left a with two references.
    RuntimeUnlockArray(a);
    RuntimeUnlockArray(a);
    RuntimeUnlockArray(b);
}

namespace {
// A global, because the hook is a plain function pointer and cannot carry state. It keeps
// addresses to compare, which must not be followed once the array is gone.
std::vector<ArrayObject*> g_destroyed;
void record_destroyed(ArrayObject* array) { g_destroyed.push_back(array); }
} // namespace

TEST(ArrayReferences, LastUnlockReleasesStringElementsThenTellsTheHook)
{
    StringRecord* s = text("kept");
    ArrayObject* a = CreateArray(1, kArrayString, 2);
    call_slot<void>(a, kArraySlotSet, s, 0);
    call_slot<void>(a, kArraySlotSet, s, 2);   // element 1 stays nil
    // The test's own reference and one each for elements 0 and 2.
    EXPECT_EQ(s->refCount, 3);
    g_destroyed.clear();
    RuntimeSetArrayDestroyHook(record_destroyed);
    RuntimeUnlockArray(a);
    // Taken out at once, so that arrays destroyed by later tests are not recorded.
    RuntimeSetArrayDestroyHook(nullptr);
    EXPECT_EQ(s->refCount, 1);
    EXPECT_EQ(g_destroyed, std::vector<ArrayObject*> { a });
    StringRecordRelease(s);
}

TEST(ArrayAccess, CheckedInt32AccessRaisesOutsideTheBounds)
{
    RaiseRecorder raises;
    ArrayObject* a = int_array({ 1, 2, 3, 4, 5 });
    EXPECT_EQ(get_int(a, 4), 5);
    // The first index past the end and the one before the start.
    for (int32_t bad : { 5, -1 }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(get_int(a, bad), 0);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
        set_int(a, 99, bad);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    }
    // The refused writes of 99 must not have reached any element.
    EXPECT_EQ(ints(a), (std::vector<int32_t> { 1, 2, 3, 4, 5 }));
    ArrayObject* empty = CreateArray(1, kArrayInt32, -1);
    EXPECT_EQ(get_int(empty, 0), 0);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    RuntimeUnlockArray(empty);
    RuntimeUnlockArray(a);
}

TEST(ArrayAccess, StringElementsHoldOneReferenceEach)
{
    RaiseRecorder raises;
    StringRecord* s = text("value");
    ArrayObject* a = CreateArray(1, kArrayString, 1);
    call_slot<void>(a, kArraySlotSet, s, 0);
    EXPECT_EQ(s->refCount, 2);
    // The count must come out even: one reference gained for the new value and one given back for
    // the old, which are the same string.
    call_slot<void>(a, kArraySlotSet, s, 0);   // written over itself
    EXPECT_EQ(s->refCount, 2);
    StringRecord* got = call_slot<StringRecord*>(a, kArraySlotGet, 0);
    EXPECT_EQ(got, s);
    // Get hands the caller a reference of its own, which is released just below.
    EXPECT_EQ(s->refCount, 3);
    StringRecordRelease(got);
    EXPECT_EQ(call_slot<StringRecord*>(a, kArraySlotGet, 2), nullptr);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    // The cast gives call_slot a StringRecord* to derive its signature from; a bare nullptr would
    // be passed as std::nullptr_t.
    call_slot<void>(a, kArraySlotSet, static_cast<StringRecord*>(nullptr), 0);
    EXPECT_EQ(s->refCount, 1);
    RuntimeUnlockArray(a);
    StringRecordRelease(s);
}

TEST(ArrayAccess, WritingNilIntoAnObjectElementReleasesTheObject)
{
    RuntimeClass* plain = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    // Instances need no fields here, so the size is that of the object header alone.
    plain->objectSize = sizeof(RuntimeObject);
    RuntimeObject* object = RuntimeNewObject(plain);
    ArrayObject* a = CreateArray(1, kArrayObject, 0);
    call_slot<void>(a, kArraySlotSet, object, 0);
    EXPECT_EQ(object->refCount, 2);
    call_slot<void>(a, kArraySlotSet, static_cast<RuntimeObject*>(nullptr), 0);
    EXPECT_EQ(object->refCount, 1);
    RuntimeUnlockArray(a);
    RuntimeUnlockObject(object);
}

TEST(ArrayInsert, GrowsByADoublingIncrement)
{
    ArrayObject* a = CreateArray(1, kArrayInt32, -1);
    insert_int(a, 0, 7);
    // The first insert makes room for 16 elements of 4 bytes, and the increment then doubles to
    // 32.
    EXPECT_EQ(a->bufferLength, 64);
    EXPECT_EQ(a->growthIncrement, 32);
    EXPECT_EQ(a->upperBounds[0], 0);
    // The 17th, 49th and 113th elements take new buffers of 48, 112, 240.
    struct Step { int32_t elements; int32_t room; };
    // Room 16 grows by 32 to 48, by 64 to 112 and by 128 to 240; each step fills the old room
    // exactly and then adds one element.
    for (Step step : { Step { 17, 48 }, Step { 49, 112 }, Step { 113, 240 } }) {
        while (a->upperBounds[0] + 1 < step.elements)
            insert_int(a, a->upperBounds[0] + 1, a->upperBounds[0] + 1);
        EXPECT_EQ(a->bufferLength, step.room * 4) << step.elements;
    }
    std::vector<int32_t> expected { 7 };
    for (int32_t i = 1; i < 113; ++i)
        expected.push_back(i);
    EXPECT_EQ(ints(a), expected);
    RuntimeUnlockArray(a);
}

// Inserts of every element kind against a model of the growth rule. An
// append with room left only raises the bound; one that takes the last room,
// the one after it (room 0, a growth), inserts at the front and the middle
// (which use up the same room), refused indexes with room left and without
// (bound + 2 and -1: nothing changes, no reference is taken), and a removal
// (the rule starts again) are where a shortcut would write past the block,
// skip a growth or take the wrong element. After every step the bound, the
// buffer length, the increment and the elements are the model's, and each
// String or object holds one reference for every place it has in the array.
template <typename T, typename Value>
void check_inserts_against_the_rule(int32_t code, Value value_of, int32_t (*references)(T) = nullptr)
{
    RaiseRecorder raises;
    ArrayObject* a = CreateArray(1, code, -1);
    auto insert = reinterpret_cast<void (*)(ArrayObject*, int32_t, T)>(ArraySlotOf(a, kArraySlotInsert));
    std::vector<T> model;
    // The model of the rule: room is the number of elements the buffer can hold, and increment is
    // what the next growth adds.
    int32_t room = 0;
    int32_t increment = 16;
    // The contents are compared only once bound, length and increment agree, because a shorter
    // buffer would be read past its end; an empty model skips memcmp, as the buffer is then null.
    auto same_as_model = [&](int32_t step) {
        bool const shape = a->upperBounds[0] == int32_t(model.size()) - 1
            && a->bufferLength == room * int32_t(sizeof(T)) && a->growthIncrement == increment;
        EXPECT_TRUE(shape) << "step " << step << ": bound " << a->upperBounds[0] << ", length "
                           << a->bufferLength << ", increment " << a->growthIncrement;
        return shape && (model.empty() || std::memcmp(a->buffer, model.data(), model.size() * sizeof(T)) == 0);
    };
    for (int32_t step = 0; step < 300; ++step) {
        // By now 150 elements lie in room for 240. Removal leaves 149 with no room to spare, so
        // the next insert grows to 165, and later ones to 197, 261 and 389.
        if (step == 150) {
            call_slot<void>(a, kArraySlotRemove, 3);
            model.erase(model.begin() + 3);
            room = int32_t(model.size());
            increment = 16;
            ASSERT_TRUE(same_as_model(step));
        }
        int32_t const bound = int32_t(model.size()) - 1;
        // bound + 1 is still a valid index, as it appends, so bound + 2 is the first one refused.
        if (step % 7 == 3 || int32_t(model.size()) == room) {   // room left, and none
            for (int32_t bad : { bound + 2, -1 }) {
                insert(a, bad, value_of(step));
                EXPECT_TRUE(raises.takeOnly("OutOfBoundsException")) << step;
            }
            ASSERT_TRUE(same_as_model(step));
        }
        // Inserts at the front at steps 5, 16, 27 and so on, in the middle at 6, 19, 32, and
        // otherwise appends. At step 6 there are six elements, so the middle index is 3.
        int32_t const index = step % 11 == 5 ? 0 : step % 13 == 6 ? (bound + 1) / 2 : bound + 1;
        insert(a, index, value_of(step));
        model.insert(model.begin() + index, value_of(step));
        // The model was extended first, so a size above the room means that this insert had to
        // grow: the 17th element takes room from 16 to 48 and the increment from 32 to 64.
        if (int32_t(model.size()) > room) {
            room += increment;
            if (increment < kArrayLargestGrowth)
                increment *= 2;
        }
        ASSERT_TRUE(same_as_model(step));
    }
    if (references) {
        // One reference belongs to the test and one to each place of the value in the array.
        for (T held : model)
            EXPECT_EQ(references(held), 1 + std::count(model.begin(), model.end(), held));
    }
    // Every refusal was taken as it happened, so a raise left here came from an insert that should
    // have succeeded.
    EXPECT_EQ(raises.count(), 0u);
    RuntimeUnlockArray(a);
}

TEST(ArrayInsert, EveryElementKindFollowsTheGrowthRule)
{
    // The products wrap around in one byte, which does no harm, because the model stores the same
    // converted value.
    check_inserts_against_the_rule<uint8_t>(kArrayUInt8, [](int32_t i) { return uint8_t(i * 7); });
    check_inserts_against_the_rule<int16_t>(kArrayInt16, [](int32_t i) { return int16_t(-i * 301); });
    check_inserts_against_the_rule<int32_t>(kArrayInt32, [](int32_t i) { return i * 100003; });
    check_inserts_against_the_rule<float>(kArraySingle, [](int32_t i) { return float(i) / 4; });
    check_inserts_against_the_rule<double>(kArrayDouble, [](int32_t i) { return double(i) / 3; });
    // The shift binds tighter than the |, so the step number lies in both 32-bit halves and a lost
    // or swapped half would show.
    check_inserts_against_the_rule<int64_t>(kArrayInt64, [](int32_t i) { return int64_t(i) << 40 | i; });

    // Five strings shared out over 300 inserts, so each is held in many places at once. The vector
    // keeps them alive while record() lends out the pointers.
    std::vector<TALVstring> texts;
    for (char const* t : { "a", "bb", "ccc", "dddd", "eeeee" })
        texts.push_back(TALVstring::FromCString(t));
    check_inserts_against_the_rule<StringRecord*>(
        kArrayString, [&](int32_t i) { return texts[size_t(i) % texts.size()].record(); },
        [](StringRecord* r) { return r->refCount; });
    for (TALVstring const& t : texts)
        EXPECT_EQ(t.record()->refCount, 1) << "the array gave every reference back";

    RuntimeClass* plain = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    plain->objectSize = 24;
    std::vector<RuntimeObject*> objects;
    for (int k = 0; k < 3; ++k)
        objects.push_back(RuntimeNewObject(plain));
    // The objects repeat every three steps, which gives each one many places and a count well
    // above 1.
    check_inserts_against_the_rule<RuntimeObject*>(
        kArrayObject, [&](int32_t i) { return objects[size_t(i) % objects.size()]; },
        [](RuntimeObject* o) { return o->refCount; });
    for (RuntimeObject* o : objects) {
        EXPECT_EQ(o->refCount, 1);
        RuntimeUnlockObject(o);
    }
}

TEST(ArrayInsert, KeepsOrderAndChecksTheIndex)
{
    RaiseRecorder raises;
    ArrayObject* a = int_array({ 1, 2, 3 });
    // The array starts full, so this insert grows it from 3 to 19 elements of room and has to
    // shift the tail as well.
    insert_int(a, 1, 9);
    EXPECT_EQ(ints(a), (std::vector<int32_t> { 1, 9, 2, 3 }));
    insert_int(a, 2, 8);   // within the spare room now
    insert_int(a, 5, 6);   // append
    EXPECT_EQ(ints(a), (std::vector<int32_t> { 1, 9, 8, 2, 3, 6 }));
    int32_t const growth = a->growthIncrement;
    // The bound is 5 now: 6 would append, so 7 is the first index refused.
    for (int32_t bad : { 7, -1 }) {
        insert_int(a, bad, 0);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    }
    EXPECT_EQ(a->growthIncrement, growth);
    // The slot is read from a live array and then called with nil, since nil has no table to read
    // it from.
    reinterpret_cast<void (*)(ArrayObject*, int32_t, int32_t)>(ArraySlotOf(a, kArraySlotInsert))(nullptr, 0, 1);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    RuntimeUnlockArray(a);
}

TEST(ArrayInsert, StringInsertTakesAReferenceAndRemoveReleasesIt)
{
    StringRecord* s = text("x");
    ArrayObject* a = CreateArray(1, kArrayString, -1);
    call_slot<void>(a, kArraySlotInsert, 0, s);
    EXPECT_EQ(s->refCount, 2);
    remove_at(a, 0);
    EXPECT_EQ(s->refCount, 1);
    // Removing the last element gives up the buffer too, leaving the same state as a new empty
    // array.
    EXPECT_EQ(a->buffer, nullptr);
    EXPECT_EQ(a->bufferLength, 0);
    EXPECT_EQ(a->upperBounds[0], -1);
    RuntimeUnlockArray(a);
    StringRecordRelease(s);
}

TEST(ArrayRemove, ShrinksToTheRemainingElements)
{
    RaiseRecorder raises;
    ArrayObject* a = int_array({ 1, 2, 3 });
    insert_int(a, 3, 4);   // spare room that Remove gives back
    // The insert above left room for 19 elements, or 76 bytes; Remove cuts the buffer to the three
    // that remain, 12 bytes.
    remove_at(a, 0);
    EXPECT_EQ(ints(a), (std::vector<int32_t> { 2, 3, 4 }));
    EXPECT_EQ(a->bufferLength, 12);
    EXPECT_EQ(a->growthIncrement, 16);
    remove_at(a, 1);
    EXPECT_EQ(ints(a), (std::vector<int32_t> { 2, 4 }));
    // Two elements are left, so index 2 is one past the end.
    remove_at(a, 2);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    reinterpret_cast<void (*)(ArrayObject*, int32_t)>(ArraySlotOf(a, kArraySlotRemove))(nullptr, 0);
    // Remove on a nil array raises OutOfBoundsException, while Insert on nil raises
    // NilObjectException.
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    RuntimeUnlockArray(a);
}

TEST(ArrayRedim, SameBoundChangesNothing)
{
    ArrayObject* a = int_array({ 1, 2 });
    // Grows the full array to 18 elements of room, so there is spare room and a raised increment
    // for the next ReDim to leave alone.
    insert_int(a, 2, 3);
    insert_int(a, 3, 4);
    void* const buffer = a->buffer;
    int32_t const growth = a->growthIncrement;
    redim(a, 3);
    EXPECT_EQ(a->buffer, buffer);
    EXPECT_EQ(a->growthIncrement, growth);
    // A different bound fits the buffer to six elements exactly: the spare room goes and the
    // increment returns to 16.
    redim(a, 5);
    EXPECT_EQ(ints(a), (std::vector<int32_t> { 1, 2, 3, 4, 0, 0 }));
    EXPECT_EQ(a->bufferLength, 24);
    EXPECT_EQ(a->growthIncrement, 16);
    redim(a, 1);
    EXPECT_EQ(ints(a), (std::vector<int32_t> { 1, 2 }));
    RuntimeUnlockArray(a);
}

// Each ReDim keeps the elements inside both bounds and zeroes the new ones,
// whether the buffer is pooled, on the heap, or moves between them.
TEST(ArrayRedim, KeepsTheElementsAcrossThePoolAndTheHeap)
{
    ArrayObject* a = CreateArray(1, kArrayInt32, -1);
    std::vector<int32_t> model;
    // Goes up, down, to empty and up from empty again. 19999 and 20000 differ by a single element,
    // 80,000 against 80,004 bytes.
    for (int32_t bound : { 9, 99, 19999, 20000, 49, 60, -1, 3 }) {
        SCOPED_TRACE(bound);
        redim(a, bound);
        model.resize(size_t(bound + 1), 0);
        EXPECT_EQ(a->bufferLength, (bound + 1) * 4);
        EXPECT_TRUE(ints(a) == model);
        for (int32_t i = 0; i <= bound; ++i) {
            // The pattern depends on the bound, so values left from an earlier round cannot pass
            // for current ones: element 2 is 15 at bound 9 and 105 at bound 99.
            static_cast<int32_t*>(a->buffer)[i] = i * 3 + bound;
            model[size_t(i)] = i * 3 + bound;
        }
    }
    RuntimeUnlockArray(a);
}

// New String elements must be nil, because Set and the final unlock treat what they find there as
// a reference to release.
TEST(ArrayRedim, EmptyArrayGrowsToZeroedElements)
{
    ArrayObject* a = CreateArray(1, kArrayString, -1);
    redim(a, 4);
    EXPECT_EQ(a->bufferLength, 20);
    for (int32_t i = 0; i <= 4; ++i)
        EXPECT_EQ(static_cast<StringRecord**>(a->buffer)[i], nullptr);
    RuntimeUnlockArray(a);
}

TEST(ArrayRedim, ShrinkingReleasesTheDroppedStringsOnly)
{
    std::vector<StringRecord*> strings;
    ArrayObject* a = CreateArray(1, kArrayString, 9);
    for (int32_t i = 0; i <= 9; ++i) {
        // Ten separate strings instead of one shared, so that the counts show exactly which
        // elements were released.
        strings.push_back(text("s"));
        call_slot<void>(a, kArraySlotSet, strings.back(), i);
    }
    redim(a, 3);
    // Elements 0 to 3 keep the array's reference beside the test's own; the other six are back to
    // one.
    for (int32_t i = 0; i <= 9; ++i)
        EXPECT_EQ(strings[i]->refCount, i <= 3 ? 2 : 1) << i;
    redim(a, -1);
    EXPECT_EQ(a->buffer, nullptr);
    EXPECT_EQ(a->bufferLength, 0);
    for (StringRecord* s : strings) {
        EXPECT_EQ(s->refCount, 1);
        StringRecordRelease(s);
    }
    RuntimeUnlockArray(a);
}

// Tries bounds below -1 on String, object and numeric arrays that hold three elements, then on
// creation. Each must end in the same empty state that a bound of -1 gives.
TEST(ArrayRedim, ABoundBelowMinusOneGivesAnEmptyArray)
{
    RuntimeClass* plain = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    plain->objectSize = sizeof(RuntimeObject);
    RuntimeObject* object = RuntimeNewObject(plain);
    StringRecord* s = text("s");
    // The element is a void* so that one loop can serve all three types; for the Int32 array the
    // null pointer passes as the number 0.
    struct Case { int32_t type; void* element; char const* why; };
    Case const cases[] = {
        { kArrayString, s, "String elements are released, none from before the buffer" },
        { kArrayObject, object, "object elements likewise" },
        { kArrayInt32, nullptr, "a numeric array" },
    };
    for (auto const& c : cases) {
        // INT32_MIN is the hard case: (INT32_MIN + 1) * 4 wraps to 4 in 32 bits, so a byte size
        // worked out before the bound is limited would look like one valid element.
        for (int32_t bound : { -2, -3, INT32_MIN }) {
            SCOPED_TRACE(c.why);
            SCOPED_TRACE(bound);
            ArrayObject* a = CreateArray(1, c.type, 2);
            for (int32_t i = 0; i <= 2; ++i)
                call_slot<void>(a, kArraySlotSet, c.element, i);
            redim(a, bound);
            EXPECT_EQ(a->buffer, nullptr);
            EXPECT_EQ(a->bufferLength, 0);
            EXPECT_EQ(RuntimeUBound(a), -1) << "empty, as a bound of -1 is";
            // The 0 is read as nil by the String and object arrays, so it adds no reference.
            insert_int(a, 0, 0);   // and it can be appended to as any empty array
            EXPECT_EQ(RuntimeUBound(a), 0);
            RuntimeUnlockArray(a);
        }
    }
    // Checked after all rounds: a reference lost or kept in any of them would add up to a count
    // other than 1.
    EXPECT_EQ(s->refCount, 1);
    EXPECT_EQ(object->refCount, 1);
    StringRecordRelease(s);
    RuntimeUnlockObject(object);

    ArrayObject* created = CreateArray(1, kArrayString, -3);
    EXPECT_EQ(created->buffer, nullptr);
    EXPECT_EQ(created->bufferLength, 0);
    EXPECT_EQ(RuntimeUBound(created), -1);
    RuntimeUnlockArray(created);
}

// A String array of either shape gives its references back together when
// it goes: a record it shares keeps its other references, one it holds
// twice loses both, nils are passed over, and every record it alone held is
// back in the pool.
TEST(ArrayReferences, DestroyingAStringArrayReleasesEachElement)
{
    for (int32_t dimensions : { 1, 2 }) {
        SCOPED_TRACE(dimensions);
        StringRecord* shared = TALVstring::FromCString("shared").leak();
        // Measured after the shared string is made, so that only the array and the records it
        // alone holds make up the difference.
        int32_t const inUse = SmallBlockBytesInUse();
        // Both shapes have six elements, 5 + 1 and 3 * 2, so the same places can be filled in
        // either.
        ArrayObject* a = dimensions == 1 ? CreateArray(1, kArrayString, 5) : CreateArray(2, kArrayString, 2, 1);
        // Writing straight to the buffer goes round the Set slot, so the references have to be
        // supplied by hand: two shares for elements 0 and 3, while leak() hands over the only
        // reference of each of the other two.
        auto* elements = static_cast<StringRecord**>(a->buffer);
        StringRecordShare(shared);
        StringRecordShare(shared);
        elements[0] = shared;
        elements[2] = TALVstring::FromCString("only here").leak();
        elements[3] = shared;
        elements[5] = TALVstring::FromCString("last").leak();   // elements 1 and 4 stay nil
        EXPECT_EQ(shared->refCount, 3);
        RuntimeUnlockArray(a);
        EXPECT_EQ(shared->refCount, 1);
        // Reads the text as well as the count, since the record must still be whole after the
        // array has gone.
        EXPECT_STREQ(StringRecordCString(shared), "shared");
        EXPECT_EQ(SmallBlockBytesInUse(), inUse);
        StringRecordRelease(shared);
    }
}
