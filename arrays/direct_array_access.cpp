// arrays/direct_array_access.cpp
//
// The exported entry points through which compiled fast paths read and
// write one array element, and append to an integer array: each calls the
// array's own operation (array_object.h), so every element type and shape
// keeps its own element handling and bounds check. Values are the
// operation table's words: an integer, a string or object reference, or a
// structure's address.
#include "arrays/direct_array_access.h"

#include "arrays/array_object.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"

#include <cstring>

namespace {

// The module name and line of the report of a nil structure destination.
constexpr char kCommonModule[] = "commonruntime";
constexpr int32_t kLineStructureDestination = 435;

using GetSlot = uintptr_t (*)(ArrayObject* array, int32_t index);
using GetElementSlot = void* (*)(ArrayObject* array, int32_t index);
using SetSlot = void (*)(ArrayObject* array, uintptr_t value, int32_t index);
using InsertSlot = void (*)(ArrayObject* array, int32_t index, uintptr_t value);

// Nil raises NilObjectException, as UBound of nil does; false then.
bool live_array(ArrayObject* array)
{
    if (array)
        return true;
    RaiseNilObjectException();
    return false;
}

uintptr_t direct_read(ArrayObject* array, int32_t index)
{
    if (!live_array(array))
        return 0;
    auto get = reinterpret_cast<GetSlot>(ArraySlotOf(array, kArraySlotGet));
    return get ? get(array, index) : 0;
}

void direct_write(ArrayObject* array, int32_t index, uintptr_t value)
{
    if (!live_array(array))
        return;
    if (auto set = reinterpret_cast<SetSlot>(ArraySlotOf(array, kArraySlotSet)))
        set(array, value, index);
}

} // namespace

extern "C" {

uintptr_t RuntimeDirectReadIntArray(ArrayObject* array, int32_t index) { return direct_read(array, index); }
uintptr_t RuntimeDirectReadStringArray(ArrayObject* array, int32_t index) { return direct_read(array, index); }
uintptr_t RuntimeDirectReadObjectArray(ArrayObject* array, int32_t index) { return direct_read(array, index); }

void RuntimeDirectReadStructureArray(ArrayObject* array, int32_t index, void* destination)
{
    if (!destination) {
        ReportFailedAssertion(kCommonModule, kLineStructureDestination, "structure");
        return;
    }
    if (!live_array(array))
        return;
    auto get = reinterpret_cast<GetElementSlot>(ArraySlotOf(array, kArraySlotGet));
    auto size = reinterpret_cast<ArraySizeSlotFn>(ArraySlotOf(array, kArraySlotElementSize));
    if (!get || !size)
        return;
    void const* element = get(array, index);
    int32_t const bytes = size(array);
    if (element && bytes > 0)
        std::memcpy(destination, element, uint32_t(bytes));
}

void RuntimeDirectWriteObjectArray(ArrayObject* array, int32_t index, uintptr_t value)
{
    direct_write(array, index, value);
}

void RuntimeDirectWriteStructureArray(ArrayObject* array, int32_t index, uintptr_t value)
{
    direct_write(array, index, value);
}

void RuntimeIntArrayAppend(ArrayObject* array, uintptr_t value)
{
    if (!live_array(array))
        return;
    if (auto insert = reinterpret_cast<InsertSlot>(ArraySlotOf(array, kArraySlotInsert)))
        insert(array, RuntimeUBound(array) + 1, value);
}

} // extern "C"
