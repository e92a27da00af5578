// arrays/array_cast_wrapper.cpp
//
// Cast-wrapper arrays: a view of a one-dimensional object array as an array
// of one class. Every slot calls the same slot of the wrapped array with the
// wrapped array in place of the wrapper; Set, SetUnchecked and Insert first
// refuse an object that is not of the class (IllegalCastException, nothing
// stored). The wrapper holds one reference of the wrapped array and gives it
// back when it is destroyed.
#include "arrays/array_object.h"

#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/objects.h"

namespace {

ArrayCastWrapper* as_wrapper(ArrayObject* array) { return reinterpret_cast<ArrayCastWrapper*>(array); }
ArrayObject* wrapped(ArrayObject* wrapper) { return as_wrapper(wrapper)->wrappedArray; }

template <typename F>
F wrapped_slot(ArrayObject* wrapper, ArraySlot slot)
{
    return reinterpret_cast<F>(ArraySlotOf(wrapped(wrapper), slot));
}

// True when the value may be stored through the wrapper; raises otherwise.
bool passes_cast(ArrayObject* wrapper, RuntimeObject* value)
{
    if (!value || RuntimeObjectIsa(value, as_wrapper(wrapper)->castClass))
        return true;
    RaiseIllegalCastException();
    return false;
}

template <ArraySlot Slot>
RuntimeObject* get(ArrayObject* wrapper, int32_t index)
{
    return wrapped_slot<RuntimeObject* (*)(ArrayObject*, int32_t)>(wrapper, Slot)(wrapped(wrapper), index);
}

template <ArraySlot Slot>
void set(ArrayObject* wrapper, RuntimeObject* value, int32_t index)
{
    if (passes_cast(wrapper, value))
        wrapped_slot<void (*)(ArrayObject*, RuntimeObject*, int32_t)>(wrapper, Slot)(wrapped(wrapper), value, index);
}

void redim(ArrayObject* wrapper, int32_t upperBound)
{
    wrapped_slot<ArrayRedimSlotFn>(wrapper, kArraySlotRedim)(wrapped(wrapper), upperBound);
}

void insert(ArrayObject* wrapper, int32_t index, RuntimeObject* value)
{
    if (passes_cast(wrapper, value))
        wrapped_slot<void (*)(ArrayObject*, int32_t, RuntimeObject*)>(wrapper, kArraySlotInsert)(
            wrapped(wrapper), index, value);
}

void remove(ArrayObject* wrapper, int32_t index)
{
    wrapped_slot<void (*)(ArrayObject*, int32_t)>(wrapper, kArraySlotRemove)(wrapped(wrapper), index);
}

int32_t index_of(ArrayObject* wrapper, RuntimeObject* value, int32_t start)
{
    return wrapped_slot<int32_t (*)(ArrayObject*, RuntimeObject*, int32_t)>(wrapper, kArraySlotIndexOf)(
        wrapped(wrapper), value, start);
}

void shuffle(ArrayObject* wrapper)
{
    wrapped_slot<ArrayVoidSlotFn>(wrapper, kArraySlotShuffle)(wrapped(wrapper));
}

int32_t ubound(ArrayObject* wrapper, int32_t dimension)
{
    return wrapped_slot<ArrayUBoundSlotFn>(wrapper, kArraySlotUBound)(wrapped(wrapper), dimension);
}

void destroy(ArrayObject* wrapper)
{
    RuntimeUnlockArray(wrapped(wrapper));
}

int32_t element_size(ArrayObject* wrapper)
{
    return wrapped_slot<ArraySizeSlotFn>(wrapper, kArraySlotElementSize)(wrapped(wrapper));
}

using class_tables::fn;

// Sort and SortWith stay empty: the wrapped arrays are object arrays, which
// offer neither.
void* const g_wrapper_table[kArraySlotCount] = {
    fn(&get<kArraySlotGet>),
    fn(&set<kArraySlotSet>),
    fn(&get<kArraySlotGetUnchecked>),
    fn(&set<kArraySlotSetUnchecked>),
    fn(&redim),
    fn(&insert),
    fn(&remove),
    nullptr,
    nullptr,
    fn(&index_of),
    fn(&shuffle),
    fn(&ubound),
    nullptr,
    nullptr,
    fn(&destroy),
    fn(&element_size),
};

} // namespace

void* const* ArrayCastWrapperTable()
{
    return g_wrapper_table;
}

void* ArrayCurrentBuffer(ArrayObject* array)
{
    if (array->methodTable == g_wrapper_table)
        return wrapped(array)->buffer;
    return array->buffer;
}

extern "C" ArrayObject* RuntimeCreateArrayCastWrapper(ArrayObject* array, RuntimeClass* castClass)
{
    if (!array)
        return nullptr;
    RuntimeLockArray(array);
    // No class, or already a wrapper (which keeps its own class): the array
    // itself, with the reference just added.
    if (!castClass || array->methodTable == g_wrapper_table)
        return array;
    auto* wrapper = static_cast<ArrayCastWrapper*>(RuntimeAllocateBlock(sizeof(ArrayCastWrapper)));
    wrapper->refCount = 1;
    wrapper->methodTable = g_wrapper_table;
    wrapper->buffer = array->buffer;
    wrapper->wrappedArray = array;
    wrapper->castClass = castClass;
    return reinterpret_cast<ArrayObject*>(wrapper);
}
