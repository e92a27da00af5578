// arrays/array_foundation.cpp
//
// Creation, upper-bound queries, reference counting and destruction of
// arrays, and the choice of operation table. Invariant: an array's table and
// dimension count never change; its buffer holds bufferLength bytes, or is
// nil when the shape has no element.
#include "arrays/array_object.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"
#include "runtime/exceptions/exception_classes.h"

#include <cstdarg>
#include <cstdint>

namespace {

// These numbers go to ReportFailedAssertion with kArrayModule to tell one failed check from
// another. They are fixed values, so moving code around does not change what is reported.
constexpr int32_t kLineUnknownElementSize = 160;
constexpr int32_t kLineReleaseNil = 1334;
constexpr int32_t kLineUnknownTable = 2628;
constexpr int32_t kLineUBoundSlot = 2660;
constexpr int32_t kLineUBound2Slot = 2684;
constexpr int32_t kLineDestroyNil = 2766;

// One hook for all arrays: setting it replaces the previous one, and nil turns the notice off.
ArrayDestroyHook g_destroy_hook = nullptr;

// The array's elements are given up through `release` (with their count),
// then its buffer is freed.
template <typename Release>
void release_buffer(ArrayObject* array, Release release)
{
    // A nil array is reported, while a nil buffer is ordinary: it is how an array without elements
    // looks.
    if (!array) {
        ReportFailedAssertion(kArrayModule, kLineReleaseNil, "array");
        return;
    }
    if (!array->buffer)
        return;
    // The count comes from the current bounds, so they must still describe this buffer when the
    // elements are given up.
    release(static_cast<void**>(array->buffer), ArrayElementCount(array->dimensions, array->upperBounds));
    RuntimeFreeBlock(array->buffer);
    // Cleared so that a second release finds nothing to give up or free.
    array->buffer = nullptr;
}

} // namespace

// Bounds {2, 3} give 3 * 4 = 12. With no dimensions neither loop runs and the count is 1.
int32_t ArrayElementCount(int32_t dimensions, int32_t const* upperBounds)
{
    // Empty dimensions are looked for before multiplying. Bounds {99999, 99999, -1} must give 0,
    // but the product alone would pass INT32_MAX at the second factor and give -1.
    for (int32_t k = 0; k < dimensions; ++k) {
        if (upperBounds[k] < 0)
            return 0;   // an empty dimension empties the shape
    }
    int64_t count = 1;
    for (int32_t k = 0; k < dimensions; ++k) {
        count *= int64_t(upperBounds[k]) + 1;   // at most 2^31 * 2^31: no overflow
        if (count > INT32_MAX)
            return -1;
    }
    return int32_t(count);
}

// The length is meaningful only when the result is true. For 4-byte elements an upper bound of
// 536870911 means 536870912 elements, or 2^31 bytes, one more than fits, so the result is false.
bool ArrayBufferLength(int32_t dimensions, int32_t const* upperBounds, int32_t elementSize,
                       int32_t* length)
{
    int32_t const count = ArrayElementCount(dimensions, upperBounds);
    return count >= 0 && !__builtin_mul_overflow(count, elementSize, length);
}

bool ArrayTakeBoundsAndBuffer(int32_t boundCount, int32_t* upperBounds, va_list bounds, int32_t elementSize,
                              void** buffer, int32_t* bufferLength)
{
    // Bounds are stored in their clamped form first, because the length below and every later
    // index are computed from the stored values.
    for (int32_t k = 0; k < boundCount; ++k)
        upperBounds[k] = ArrayStoredBound(va_arg(bounds, int32_t));
    int32_t length = 0;
    // Checked before ArrayAllocateBuffer, which reports nothing back to its caller; here the
    // failure can be returned and the buffer pointer stays untouched.
    if (!ArrayBufferLength(boundCount, upperBounds, elementSize, &length)) {
        ArrayRaiseOutOfMemory();
        return false;
    }
    ArrayAllocateBuffer(buffer, bufferLength, boundCount, upperBounds, elementSize);
    return true;
}

// Under bounds {2, 3} the indexes (1, 2) give 1 + 2 * 3 = 7. Callers test for a negative result
// and must then read or store nothing.
int32_t ArrayCheckedFlatIndex(int32_t dimensions, int32_t const* upperBounds, va_list indexes)
{
    return ArrayFlatIndex(dimensions, upperBounds, [&](int32_t k, int32_t& index) {
        index = va_arg(indexes, int32_t);
        // An empty dimension has bound -1, so no index passes this test.
        if (index >= 0 && index <= upperBounds[k])
            return true;
        RaiseOutOfBoundsException();
        return false;
    });
}

// Dimensions count from 1, while the stored bounds count from 0. For bounds {2, 3}, dimension 2
// gives 3 and dimension -1 gives 2, the number of dimensions.
int32_t ArrayUBoundOf(int32_t dimensions, int32_t const* upperBounds, int32_t dimension)
{
    if (dimension == -1)
        return dimensions;
    if (dimension < 1 || dimension > dimensions) {
        RaiseOutOfBoundsException();
        return -1;
    }
    return upperBounds[dimension - 1];
}

void ArrayRaiseOutOfMemory()
{
    RuntimeRaiseNewException(OutOfMemoryExceptionDefinition());
}

extern "C" {

// Must agree with the size of the type that the operation table reads and writes, since creation
// sizes the buffer by this number. String and object elements are counted as 4-byte references.
int32_t ArrayElementSize(int32_t elementType)
{
    switch (elementType) {
    case kArrayUInt8:
    case kArrayInt8:
        return 1;
    case kArrayUInt16:
    case kArrayInt16:
        return 2;
    case kArrayInt32:
    case kArraySingle:
    case kArrayString:
    case kArrayObject:
    case kArrayUInt32:
        return 4;
    case kArrayDouble:
    case kArrayUInt64:
    case kArrayInt64:
        return 8;
    default:
        ReportFailedAssertion(kArrayModule, kLineUnknownElementSize, "0");
        // Size 0 leads to a buffer length of 0, and so to no buffer.
        return 0;
    }
}

void* const* ArrayMethodTableFor(int32_t dimensions, int32_t elementType)
{
    // 1 takes the one-dimensional table, 2 the two-dimensional one, any
    // other count (0 included) the n-dimensional one.
    void* const* table = dimensions == 1 ? ArrayOneDimensionTable(elementType)
        : dimensions == 2                ? ArrayTwoDimensionTable(elementType)
                                         : ArrayManyDimensionTable(elementType);
    if (!table)
        ReportFailedAssertion(kArrayModule, kLineUnknownTable, "0");
    return table;
}

// On failure the caller gets a nil buffer and length 0 along with the raised exception, so the two
// outputs agree in either case.
void ArrayAllocateBuffer(void** buffer, int32_t* bufferLength, int32_t dimensions,
                         int32_t const* upperBounds, int32_t elementSize)
{
    int32_t length = 0;
    *buffer = nullptr;
    if (!ArrayBufferLength(dimensions, upperBounds, elementSize, &length)) {
        *bufferLength = 0;
        ArrayRaiseOutOfMemory();
        return;
    }
    *bufferLength = length;
    // A shape without elements keeps a nil buffer, which release_buffer and Redim both take to
    // mean that there is nothing to visit.
    if (length >= 1) {
        *buffer = RuntimeAllocateBlock(uint32_t(length));
        // Numbers start at 0 and references at nil. Without this, the first write to a String or
        // object slot would unlock whatever bits the block held.
        RuntimeFillZero(*buffer, uint32_t(length));
    }
}

ArrayObject* CreateArray(int32_t dimensions, int32_t elementType, ...)
{
    void* const* table = ArrayMethodTableFor(dimensions, elementType);
    if (!table)
        return nullptr;   // reported: an array without a table could do nothing
    // A negative count gets the n-dimensional table but no room for bounds, and no bounds are read
    // from the arguments.
    int32_t const boundCount = dimensions > 0 ? dimensions : 0;
    // The upper bounds lie in the same block, behind the fixed fields: two dimensions add 8 bytes.
    // One free therefore returns both.
    auto* array = static_cast<ArrayObject*>(
        RuntimeAllocateBlock(uint32_t(sizeof(ArrayObject) + sizeof(int32_t) * uint32_t(boundCount))));
    array->refCount = 1;
    array->methodTable = table;
    array->dimensions = dimensions;
    array->growthIncrement = kArrayInitialGrowth;
    va_list bounds;
    va_start(bounds, elementType);
    bool const made = ArrayTakeBoundsAndBuffer(boundCount, array->upperBounds, bounds, ArrayElementSize(elementType),
                                               &array->buffer, &array->bufferLength);
    va_end(bounds);
    if (!made) {
        // Only the block is returned. No element exists yet and nobody has seen the array, so
        // ArrayDestroy, with its destroy hook, is not used.
        RuntimeFreeBlock(array);
        return nullptr;
    }
    return array;
}

// The UBound slot of the tables for two and more dimensions; it answers from the array's own
// fields.
int32_t ArrayUBound(ArrayObject* array, int32_t dimension)
{
    return ArrayUBoundOf(array->dimensions, array->upperBounds, dimension);
}

int32_t RuntimeUBound(ArrayObject* array)
{
    if (!array) {
        RaiseNilObjectException();
        return 0;
    }
    // The bound is asked for through the table because a cast wrapper has to answer with the bound
    // of the array it wraps.
    auto ubound = reinterpret_cast<ArrayUBoundSlotFn>(ArraySlotOf(array, kArraySlotUBound));
    if (!ubound) {
        ReportFailedAssertion(kArrayModule, kLineUBoundSlot, "fp");
        return 0;
    }
    return ubound(array, 1);
}

// Dimension -1 asks for the number of dimensions. A result of -1 can mean an empty dimension as
// well as a failure.
int32_t RuntimeUBound2Param(ArrayObject* array, int32_t dimension)
{
    if (!array) {
        RaiseNilObjectException();
        return -1;
    }
    auto ubound = reinterpret_cast<ArrayUBoundSlotFn>(ArraySlotOf(array, kArraySlotUBound));
    if (!ubound) {
        ReportFailedAssertion(kArrayModule, kLineUBound2Slot, "fp");
        return -1;
    }
    return ubound(array, dimension);
}

void RuntimeLockArray(ArrayObject* array)
{
    if (array)
        ++array->refCount;
}

// The last reference destroys the array at once, so the caller must not use the pointer afterwards
// unless it holds another reference.
void RuntimeUnlockArray(ArrayObject* array)
{
    if (array && --array->refCount == 0)
        ArrayDestroy(array);
}

void RuntimeLockUnlockArrays(ArrayObject* toLock, ArrayObject* toUnlock)
{
    // Locking and unlocking the same array would cancel out, so the count is left alone.
    if (toLock == toUnlock)
        return;
    RuntimeLockArray(toLock);   // first, so an assignment over itself keeps it alive
    RuntimeUnlockArray(toUnlock);
}

void RuntimeSetArrayDestroyHook(ArrayDestroyHook hook)
{
    g_destroy_hook = hook;
}

void ArrayReleaseElements(ArrayObject* array)
{
    release_buffer(array, [array](void** elements, int32_t count) {
        // Tables of number elements leave this slot empty; the walk is then skipped and only the
        // buffer is freed. Reading the buffer as pointers is thus limited to tables that supply an
        // unlock function.
        if (auto unlock = reinterpret_cast<ArrayElementSlotFn>(ArraySlotOf(array, kArraySlotUnlockElement)))
            for (int32_t i = 0; i < count; ++i)
                unlock(elements[i]);
    });
}

void ArrayReleaseStringElements(ArrayObject* array)
{
    release_buffer(array, [](void** elements, int32_t count) {
        // The count is clamped because -1, turned into an unsigned number, would ask for over four
        // billion releases.
        StringRecordReleaseAll(reinterpret_cast<StringRecord* const*>(elements), uint32_t(count > 0 ? count : 0));
    });
}

void ArrayDestroy(ArrayObject* array)
{
    if (!array) {
        ReportFailedAssertion(kArrayModule, kLineDestroyNil, "array");
        return;
    }
    // The destroy slot runs while the object is whole: it needs the table, bounds and buffer to
    // give up the elements, or the wrapped array in the case of a cast wrapper.
    if (auto destroy = reinterpret_cast<ArrayVoidSlotFn>(ArraySlotOf(array, kArraySlotDestroy)))
        destroy(array);
    RuntimeFreeBlock(array);
    if (g_destroy_hook)
        g_destroy_hook(array);   // an identity only: the block is already returned
}

} // extern "C"
