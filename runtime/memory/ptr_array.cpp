// runtime/memory/ptr_array.cpp
//
// The operations of PtrArray. Index errors are reported (module "array") and
// leave the array as it was. Growing the storage either succeeds or ends the
// process like any other allocation: a capacity is never recorded without
// the bytes behind it.
#include "runtime/memory/ptr_array.h"

#include "runtime/error_reporter.h"

#include <cstring>

namespace {

constexpr int32_t kInitialGrowthStep = 16;
constexpr int32_t kLargestGrowthStep = 4096;
constexpr uint32_t kElementSize = 4;
// Beyond this many items the byte size no longer fits in 32 bits.
constexpr int64_t kLargestCapacity = 0xFFFFFFFFu / kElementSize;

void** items_of(PtrArray const* array)
{
    return static_cast<void**>(array->storage->block);
}

// Makes room for one more item: the capacity grows by the step and the step
// doubles. The handle layer reports failure by returning null or by leaving
// the handle's size unchanged; either ends the process.
void grow(PtrArray* array)
{
    int64_t capacity = int64_t(array->capacity) + array->growthStep;
    if (capacity > kLargestCapacity)
        RuntimeOutOfMemory(OutOfMemoryReport::None);
    uint32_t bytes = uint32_t(capacity) * kElementSize;
    if (!array->storage) {
        Handle* storage = HandleNew(bytes);
        if (!storage || HandleSize(storage) != bytes)
            RuntimeOutOfMemory(OutOfMemoryReport::None);
        array->storage = storage;
    } else {
        HandleResize(array->storage, bytes);
        if (HandleSize(array->storage) != bytes)
            RuntimeOutOfMemory(OutOfMemoryReport::None);
    }
    array->capacity = int32_t(capacity);
    array->growthStep *= 2;
    if (array->growthStep > kLargestGrowthStep)
        array->growthStep = kLargestGrowthStep;
}

} // namespace

void PtrArrayConstructor(PtrArray* array)
{
    array->storage = nullptr;
    array->count = 0;
    array->capacity = 0;
    array->elementSize = kElementSize;
    array->growthStep = kInitialGrowthStep;
}

void PtrArrayDestructor(PtrArray* array)
{
    if (array->storage)
        HandleDispose(array->storage);
    array->storage = nullptr;
    array->count = 0;
    array->capacity = 0;
}

int32_t PtrArrayCount(PtrArray const* array) { return array->count; }

void* PtrArrayItemAt(PtrArray const* array, int32_t index)
{
    if (index < 0 || index >= array->count) {
        ReportFailedAssertion("array", 70, "0");
        return nullptr;
    }
    return items_of(array)[index];
}

void PtrArrayInsertAt(PtrArray* array, int32_t index, void* item)
{
    if (index < 0 || index > array->count) {
        ReportFailedAssertion("array", 125, "0");
        return;
    }
    if (array->count == array->capacity)
        grow(array);
    void** items = items_of(array);
    std::memmove(items + index + 1, items + index,
                 uint32_t(array->count - index) * kElementSize);
    items[index] = item;
    ++array->count;
}

void PtrArrayAppend(PtrArray* array, void* item) { PtrArrayInsertAt(array, array->count, item); }

void PtrArrayRemoveAt(PtrArray* array, int32_t index)
{
    if (index < 0 || index >= array->count) {
        ReportFailedAssertion("array", 175, "not (idx < 0 || idx >= lCount)");
        return;
    }
    void** items = items_of(array);
    std::memmove(items + index, items + index + 1,
                 uint32_t(array->count - index - 1) * kElementSize);
    --array->count;
    array->growthStep = kInitialGrowthStep;
}
