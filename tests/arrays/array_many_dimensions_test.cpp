// tests/arrays/array_many_dimensions_test.cpp
#include "arrays/array_object.h"

#include "runtime/strings/string_record.h"
#include "tests/support/raise_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks arrays of zero, two and three dimensions through the function pointers in their method
// tables, the way callers reach them. The helpers cast a slot to the signature for two Int32
// indexes, and the tests read the raw buffer to see where elements lie. A bad index leaves a
// raised exception in a RaiseRecorder, which must be alive before the call and emptied by takeOnly
// after it. Reference counts on a shared string show which elements a ReDim or a release gave up.
int32_t get2(ArrayObject* a, int32_t i, int32_t j)
{
    return reinterpret_cast<int32_t (*)(ArrayObject*, int32_t, int32_t)>(ArraySlotOf(a, kArraySlotGet))(a, i, j);
}

// The value comes before the indexes in the Set slot; swapping them would still compile, since all
// are int32_t.
void set2(ArrayObject* a, int32_t v, int32_t i, int32_t j)
{
    reinterpret_cast<void (*)(ArrayObject*, int32_t, int32_t, int32_t)>(ArraySlotOf(a, kArraySlotSet))(a, v, i, j);
}

// The new bounds go through a variadic signature, so they must be passed as plain 32-bit integers,
// one for each dimension of the array.
void redim2(ArrayObject* a, int32_t u1, int32_t u2)
{
    reinterpret_cast<void (*)(ArrayObject*, ...)>(ArraySlotOf(a, kArraySlotRedim))(a, u1, u2);
}

// bufferLength is in bytes, hence the division by 4, so this suits 4-byte elements only. An empty
// array, with a null buffer and length 0, gives an empty vector.
std::vector<int32_t> buffer_of(ArrayObject* a)
{
    auto const* e = static_cast<int32_t const*>(a->buffer);
    return std::vector<int32_t>(e, e + a->bufferLength / 4);
}

} // namespace

TEST(ArrayShapes, TablesAndBuffersByDimensionCount)
{
    ArrayObject* strings = CreateArray(2, kArrayString, 2, 4);
    EXPECT_EQ(strings->methodTable, ArrayMethodTableFor(2, kArrayString));
    // Bounds are the highest indexes, so 2 and 4 mean 3 * 5 elements of 4 bytes each.
    EXPECT_EQ(strings->bufferLength, 60);
    EXPECT_EQ(RuntimeUBound2Param(strings, 1), 2);
    EXPECT_EQ(RuntimeUBound2Param(strings, 2), 4);
    // Dimension -1 asks for the number of dimensions instead of a bound.
    EXPECT_EQ(RuntimeUBound2Param(strings, -1), 2);
    EXPECT_EQ(ArraySlotOf(strings, kArraySlotInsert), nullptr);   // 1-D only
    ArrayObject* doubles = CreateArray(3, kArrayDouble, 1, 1, 1);
    EXPECT_EQ(doubles->methodTable, ArrayMethodTableFor(3, kArrayDouble));
    // 2 * 2 * 2 elements of 8 bytes.
    EXPECT_EQ(doubles->bufferLength, 64);
    ArrayObject* none = CreateArray(0, kArrayInt32);
    EXPECT_EQ(none->methodTable, ArrayMethodTableFor(3, kArrayInt32));   // the n-D table
    // With no dimensions the product of the sizes is 1, so the array holds a single zeroed
    // element.
    EXPECT_EQ(none->bufferLength, 4);
    EXPECT_EQ(buffer_of(none), std::vector<int32_t> { 0 });
    {
        RaiseRecorder raises;
        // 0 and 4 lie just outside the dimensions 1 to 3, and -2 is next to the special -1.
        for (int32_t bad : { 0, -2, 4 }) {
            EXPECT_EQ(RuntimeUBound2Param(doubles, bad), -1);
            EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
        }
    }
    RuntimeUnlockArray(strings);
    RuntimeUnlockArray(doubles);
    RuntimeUnlockArray(none);
}

TEST(ArrayShapes, TwoDimensionsLieFirstIndexFastest)
{
    RaiseRecorder raises;
    ArrayObject* a = CreateArray(2, kArrayInt32, 2, 3);
    set2(a, 42, 1, 2);
    // With u1 = 2 the place is 3 * 2 + 1 = 7.
    EXPECT_EQ(buffer_of(a)[7], 42);   // (u1 + 1) * i2 + i1
    EXPECT_EQ(get2(a, 1, 2), 42);
    // Index 3 is past the first bound, though 3 * 0 + 3 = 3 would still lie within the 12
    // elements: the indexes are checked one by one, not the final offset.
    EXPECT_EQ(get2(a, 3, 0), 0);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    set2(a, 1, 0, 4);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    RuntimeUnlockArray(a);
}

TEST(ArrayShapes, ManyDimensionsCheckEachIndexInTurn)
{
    RaiseRecorder raises;
    ArrayObject* a = CreateArray(3, kArrayInt32, 1, 2, 3);
    using Get = int32_t (*)(ArrayObject*, ...);
    using Set = void (*)(ArrayObject*, int32_t, ...);
    reinterpret_cast<Set>(ArraySlotOf(a, kArraySlotSet))(a, 9, 1, 2, 3);
    // Place 1 + 2 * 2 + 6 * 3 = 23 is the last of 2 * 3 * 4 = 24 elements.
    EXPECT_EQ(buffer_of(a).back(), 9);
    EXPECT_EQ(reinterpret_cast<Get>(ArraySlotOf(a, kArraySlotGet))(a, 1, 2, 3), 9);
    // Only the middle index is bad, and its offset 2 * 3 = 6 would be inside the buffer, so a
    // check of the offset alone would miss it.
    EXPECT_EQ(reinterpret_cast<Get>(ArraySlotOf(a, kArraySlotGet))(a, 0, 3, 0), 0);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    EXPECT_EQ(reinterpret_cast<Get>(ArraySlotOf(a, kArraySlotGetUnchecked))(a, 1, 2, 3), 9);
    RuntimeUnlockArray(a);
}

TEST(ArrayRedimMulti, KeepsElementsInsideBothShapes)
{
    ArrayObject* a = CreateArray(2, kArrayInt32, 2, 1);
    for (int32_t i = 0; i <= 2; ++i)
        for (int32_t j = 0; j <= 1; ++j)
            set2(a, 10 * i + j, i, j);
    redim2(a, 1, 2);
    // The first index still runs fastest, now with two values. Row 2 is dropped, (0, 1) moves from
    // place 3 to place 2, and the new column 2 is zero.
    EXPECT_EQ(buffer_of(a), (std::vector<int32_t> { 0, 10, 1, 11, 0, 0 }));
    void* const before = a->buffer;
    // Set to a value other than 16 so that the reset by the next ReDim can be seen.
    a->growthIncrement = 64;
    // Differs from one dimension, where a ReDim to the same bound keeps the buffer.
    redim2(a, 1, 2);   // the same bounds: a new buffer, the same values
    EXPECT_NE(a->buffer, before);
    EXPECT_EQ(buffer_of(a), (std::vector<int32_t> { 0, 10, 1, 11, 0, 0 }));
    EXPECT_EQ(a->growthIncrement, 16);
    RuntimeUnlockArray(a);
}

TEST(ArrayRedimMulti, StringsThatFallOutsideAreReleased)
{
    StringRecord* s = TALVstring::FromCString("kept").leak();
    ArrayObject* a = CreateArray(2, kArrayString, 1, 1);
    using Set = void (*)(ArrayObject*, StringRecord*, int32_t, int32_t);
    for (int32_t i = 0; i <= 1; ++i)
        for (int32_t j = 0; j <= 1; ++j)
            reinterpret_cast<Set>(ArraySlotOf(a, kArraySlotSet))(a, s, i, j);
    // One reference of the test's own and one for each of the four elements.
    EXPECT_EQ(s->refCount, 5);
    // Leaves 1 * 2 elements, so two of the four references go back.
    redim2(a, 0, 1);
    EXPECT_EQ(s->refCount, 3);
    // A first bound of -1 makes the whole array empty, whatever the second bound is.
    redim2(a, -1, 1);
    EXPECT_EQ(s->refCount, 1);
    EXPECT_EQ(a->buffer, nullptr);
    EXPECT_EQ(a->bufferLength, 0);
    redim2(a, 1, 0);   // from no buffer: an all-empty array of the new shape
    EXPECT_EQ(a->bufferLength, 8);
    RuntimeUnlockArray(a);
    StringRecordRelease(s);
}

TEST(ArrayRedimMulti, StoringTheHeldStringKeepsItsCount)
{
    StringRecord* s = TALVstring::FromCString("same").leak();
    ArrayObject* a = CreateArray(3, kArrayString, 0, 0, 0);
    using Set = void (*)(ArrayObject*, StringRecord*, ...);
    reinterpret_cast<Set>(ArraySlotOf(a, kArraySlotSet))(a, s, 0, 0, 0);
    EXPECT_EQ(s->refCount, 2);
    // The unchecked slot skips the index checks, but it must still balance the references.
    reinterpret_cast<Set>(ArraySlotOf(a, kArraySlotSetUnchecked))(a, s, 0, 0, 0);
    EXPECT_EQ(s->refCount, 2);
    RuntimeUnlockArray(a);
    EXPECT_EQ(s->refCount, 1);
    StringRecordRelease(s);
}

TEST(ArrayShapes, BoundsBelowMinusOneGiveAnEmptyDimension)
{
    // Two bounds of -3 multiply to a positive count; the shape is still empty.
    ArrayObject* a = CreateArray(2, kArrayString, -3, -3);
    // Without a limit on each bound, (-3 + 1) * (-3 + 1) = 4 would ask for 4 elements.
    EXPECT_EQ(a->buffer, nullptr);
    EXPECT_EQ(a->bufferLength, 0);
    EXPECT_EQ(RuntimeUBound2Param(a, 1), -1);
    EXPECT_EQ(RuntimeUBound2Param(a, 2), -1);
    redim2(a, 1, 1);
    EXPECT_EQ(a->bufferLength, 16);

    StringRecord* s = TALVstring::FromCString("held").leak();
    using Set = void (*)(ArrayObject*, StringRecord*, int32_t, int32_t);
    for (int32_t i = 0; i <= 1; ++i)
        for (int32_t j = 0; j <= 1; ++j)
            reinterpret_cast<Set>(ArraySlotOf(a, kArraySlotSet))(a, s, i, j);
    // The sizes -4 and -1 multiply to 4, just the number of elements held, so a test on the
    // product would take this shape for an unchanged count.
    redim2(a, -5, -2);
    EXPECT_EQ(s->refCount, 1) << "every element released";
    EXPECT_EQ(a->buffer, nullptr);
    EXPECT_EQ(a->bufferLength, 0);
    EXPECT_EQ(RuntimeUBound2Param(a, 1), -1);
    EXPECT_EQ(RuntimeUBound2Param(a, 2), -1);
    RuntimeUnlockArray(a);
    StringRecordRelease(s);
}
