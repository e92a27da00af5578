// tests/arrays/array_shapes_by_type_test.cpp
//
// Every numeric element type in one, two and three dimensions against a
// reference model of the buffer (first index fastest); buffer lengths that
// do not fit 32 bits; Insert's growth up to its largest increment.
#include "arrays/array_object.h"

#include "tests/support/raise_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The vector holds upper bounds, not lengths, so { 2, 1 } asks for 3 x 2 elements and a bound of
// -1 for none. Sizes other than 1 and 2 take the default branch, which reads three bounds.
ArrayObject* create(int32_t code, std::vector<int32_t> const& b)
{
    switch (b.size()) {
    case 1: return CreateArray(1, code, b[0]);
    case 2: return CreateArray(2, code, b[0], b[1]);
    default: return CreateArray(3, code, b[0], b[1], b[2]);
    }
}

// Position of an element in the buffer when the first index runs fastest. With bounds { 2, 1 } the
// strides are 1 and 3, so index { 1, 1 } lies at 1 + 3 = 4. The indexes are not range-checked
// here.
int32_t flat_of(std::vector<int32_t> const& index, std::vector<int32_t> const& bounds)
{
    int32_t flat = 0, stride = 1;
    for (size_t k = 0; k < index.size(); ++k) {
        flat += index[k] * stride;
        stride *= bounds[k] + 1;
    }
    return flat;
}

// Each bound adds one to make a length, so a single -1 turns the whole product into 0, as in { 1,
// -1, 1 }: 2 * 0 * 2.
int32_t count_of(std::vector<int32_t> const& bounds)
{
    int32_t count = 1;
    for (int32_t b : bounds)
        count *= b + 1;
    return count;
}

// Calls fn(index) for every index of the shape, first index fastest.
template <typename F>
void each_index(std::vector<int32_t> const& bounds, F const& fn)
{
    std::vector<int32_t> index(bounds.size(), 0);
    // The count ends the walk, since the index itself wraps back to all zeros after the last
    // element. A shape with an empty dimension counts 0 and never calls fn.
    for (int32_t n = count_of(bounds); n > 0; --n) {
        fn(index);
        // Works like an odometer: a digit that passes its bound is reset and the next one is
        // advanced, and the first digit that stays within its bound stops the carry. The size test
        // comes first, so the carry out of the last digit touches nothing.
        for (size_t k = 0; k < index.size() && ++index[k] > bounds[k]; ++k)
            index[k] = 0;
    }
}

// The cast must match the way the slot is called for this number of dimensions: fixed parameters
// for one and two, variable arguments for three. The value is a named parameter in all three
// forms, so a float is passed as a float and not promoted to double.
template <typename T>
void set(ArrayObject* a, T value, std::vector<int32_t> const& i)
{
    void* slot = ArraySlotOf(a, kArraySlotSet);
    switch (i.size()) {
    case 1: reinterpret_cast<void (*)(ArrayObject*, T, int32_t)>(slot)(a, value, i[0]); break;
    case 2: reinterpret_cast<void (*)(ArrayObject*, T, int32_t, int32_t)>(slot)(a, value, i[0], i[1]); break;
    default: reinterpret_cast<void (*)(ArrayObject*, T, ...)>(slot)(a, value, i[0], i[1], i[2]); break;
    }
}

// T appears only in the return type and cannot be deduced, so callers name it and must choose one
// that fits the array's element code.
template <typename T>
T get(ArrayObject* a, std::vector<int32_t> const& i)
{
    void* slot = ArraySlotOf(a, kArraySlotGet);
    switch (i.size()) {
    case 1: return reinterpret_cast<T (*)(ArrayObject*, int32_t)>(slot)(a, i[0]);
    case 2: return reinterpret_cast<T (*)(ArrayObject*, int32_t, int32_t)>(slot)(a, i[0], i[1]);
    default: return reinterpret_cast<T (*)(ArrayObject*, ...)>(slot)(a, i[0], i[1], i[2]);
    }
}

// Unlike set and get, two dimensions already go through variable arguments here; only one
// dimension uses the fixed form.
void redim(ArrayObject* a, std::vector<int32_t> const& b)
{
    void* slot = ArraySlotOf(a, kArraySlotRedim);
    if (b.size() == 1)
        reinterpret_cast<void (*)(ArrayObject*, int32_t)>(slot)(a, b[0]);
    else if (b.size() == 2)
        reinterpret_cast<void (*)(ArrayObject*, ...)>(slot)(a, b[0], b[1]);
    else
        reinterpret_cast<void (*)(ArrayObject*, ...)>(slot)(a, b[0], b[1], b[2]);
}

// Upper bounds before and after a Redim. Both lists need the same number of dimensions, since the
// model compares them index by index.
struct ShapeCase {
    std::vector<int32_t> from;
    std::vector<int32_t> to;
};

template <typename T>
void expect_model_for(int32_t code)
{
    // Growing, shrinking, emptying and refilling, plus shapes where one dimension grows while
    // another shrinks, so that surviving elements have to move within the buffer.
    ShapeCase const cases[] = {
        { { 3 }, { 5 } }, { { 3 }, { 1 } }, { { 3 }, { -1 } }, { { -1 }, { 4 } },
        { { 2, 1 }, { 1, 2 } }, { { 2, 1 }, { 2, 1 } }, { { 0, 3 }, { -1, 3 } },
        { { 1, 2, 1 }, { 2, 0, 1 } }, { { 1, -1, 1 }, { 1, 1, 1 } },
    };
    for (ShapeCase const& c : cases) {
        ArrayObject* a = create(code, c.from);
        ASSERT_EQ(a->bufferLength, count_of(c.from) > 0 ? count_of(c.from) * int32_t(sizeof(T)) : 0);
        // The model starts as zeros, so an element that only the new shape has is expected to read
        // as zero.
        std::vector<T> model(size_t(count_of(c.to) > 0 ? count_of(c.to) : 0), T(0));
        each_index(c.from, [&](std::vector<int32_t> const& i) {
            // The added 1 keeps written values apart from zero fill. The largest starting shape
            // has 12 elements, so the values also fit the 8-bit types.
            T const value = T(flat_of(i, c.from) + 1);
            set(a, value, i);
            EXPECT_EQ(get<T>(a, i), value);
            // An element survives only if every index is within its new bound, and its place is
            // then worked out from the new strides. From { 2, 1 } to { 1, 2 }, index { 1, 1 }
            // holds 5 and moves from position 4 to 3, while { 2, 0 } is dropped.
            bool inside = true;
            for (size_t k = 0; k < i.size(); ++k)
                inside = inside && i[k] <= c.to[k];
            if (inside)
                model[size_t(flat_of(i, c.to))] = value;
        });
        redim(a, c.to);
        std::vector<T> actual(model.size());
        if (!actual.empty())
            std::memcpy(actual.data(), a->buffer, actual.size() * sizeof(T));
        EXPECT_EQ(actual, model) << code << " dims " << c.from.size();
        EXPECT_EQ(a->bufferLength, int32_t(model.size() * sizeof(T)));
        EXPECT_EQ(a->buffer == nullptr, model.empty());
        RuntimeUnlockArray(a);
    }
}

} // namespace

TEST(ArrayShapesByType, CreateWriteRedimMatchTheModel)
{
    // Signed codes are run with the unsigned type of the same width. The small positive values
    // have the same bits in both.
    expect_model_for<uint32_t>(kArrayInt32);
    expect_model_for<uint32_t>(kArrayUInt32);
    expect_model_for<float>(kArraySingle);
    expect_model_for<double>(kArrayDouble);
    expect_model_for<uint8_t>(kArrayUInt8);
    expect_model_for<uint8_t>(kArrayInt8);
    expect_model_for<uint16_t>(kArrayUInt16);
    expect_model_for<uint16_t>(kArrayInt16);
    expect_model_for<uint64_t>(kArrayUInt64);
    expect_model_for<uint64_t>(kArrayInt64);
}

TEST(ArrayBufferLength, ALengthPast32BitsRaisesOutOfMemoryAndChangesNothing)
{
    RaiseRecorder raises;
    // 65536 * 65536 is 2^32 elements, a count that would already wrap to 0 in 32 bits before the
    // element size is applied.
    EXPECT_EQ(CreateArray(2, kArrayInt32, 65535, 65535), nullptr);
    EXPECT_TRUE(raises.takeOnly("OutOfMemoryException"));
    // The product is 2^31 bytes, one more than a signed 32-bit length can hold.
    EXPECT_EQ(CreateArray(1, kArrayDouble, 0x10000000 - 1), nullptr);   // 2^28 elements of 8 bytes
    EXPECT_TRUE(raises.takeOnly("OutOfMemoryException"));
    // 3000001 records of 1000 bytes would fit an unsigned 32-bit length but not a signed one.
    EXPECT_EQ(RuntimeCreateStructureArray(1, 1000, 3000000), nullptr);
    EXPECT_TRUE(raises.takeOnly("OutOfMemoryException"));
    // An empty dimension makes any shape empty.
    ArrayObject* none = CreateArray(3, kArrayInt32, 65535, -1, 65535);
    EXPECT_EQ(none->buffer, nullptr);
    EXPECT_EQ(none->bufferLength, 0);
    // The outer dimensions alone would overflow, yet the empty one between them makes the length
    // 0, so nothing may be raised.
    EXPECT_EQ(raises.count(), 0u);

    ArrayObject* one = CreateArray(1, kArrayInt32, 2);
    void* const buffer = one->buffer;
    // 0x40000001 elements of 4 bytes come to 2^32 + 4, which cut to 32 bits would look like a
    // valid length of 4. The old buffer, bound and length must all survive the refusal.
    reinterpret_cast<ArrayRedimSlotFn>(ArraySlotOf(one, kArraySlotRedim))(one, 0x40000000);
    EXPECT_TRUE(raises.takeOnly("OutOfMemoryException"));
    EXPECT_EQ(one->buffer, buffer);
    EXPECT_EQ(one->upperBounds[0], 2);
    EXPECT_EQ(one->bufferLength, 12);

    ArrayObject* two = CreateArray(2, kArrayInt16, 1, 1);
    // 65537 * 32769 elements of 2 bytes make 4295163906 bytes. Both bounds are checked afterwards,
    // because a partial update would leave a shape that disagrees with the 8-byte buffer.
    reinterpret_cast<void (*)(ArrayObject*, ...)>(ArraySlotOf(two, kArraySlotRedim))(two, 0x10000, 0x8000);
    EXPECT_TRUE(raises.takeOnly("OutOfMemoryException"));
    EXPECT_EQ(two->upperBounds[0], 1);
    EXPECT_EQ(two->upperBounds[1], 1);
    EXPECT_EQ(two->bufferLength, 8);
    for (ArrayObject* a : { none, one, two })
        RuntimeUnlockArray(a);
}

TEST(ArrayInsert, GrowthStopsDoublingAtItsLargestIncrement)
{
    ArrayObject* a = CreateArray(1, kArrayInt32, -1);
    auto insert = reinterpret_cast<void (*)(ArrayObject*, int32_t, int32_t)>(ArraySlotOf(a, kArraySlotInsert));
    int32_t growths = 0;
    int32_t room = 0;
    while (growths < 16) {
        int32_t const before = a->bufferLength;
        // Appends at the end, passing the bound from before the call as the value, so element k
        // holds k - 1. The check after the loop relies on this.
        insert(a, a->upperBounds[0] + 1, a->upperBounds[0]);
        if (a->bufferLength != before) {
            ++growths;
            // The first growth adds 16 elements and the 14th adds 16 << 13 = 131072, where the
            // doubling stops. The 16th comes with element 393201, the first past the 393200 that
            // fifteen growths make room for.
            int32_t const added = growths <= 14 ? 16 << (growths - 1) : 131072;
            room += added;
            ASSERT_EQ(a->bufferLength, room * 4) << growths;
            // The field holds the increment for the next growth, so it runs one step ahead of
            // added: it reaches 131072 after the 13th growth.
            ASSERT_EQ(a->growthIncrement, growths < 13 ? 16 << growths : 131072) << growths;
        }
    }
    EXPECT_EQ(static_cast<int32_t*>(a->buffer)[a->upperBounds[0]], a->upperBounds[0] - 1);
    RuntimeUnlockArray(a);
}
