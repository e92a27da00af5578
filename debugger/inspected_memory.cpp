// debugger/inspected_memory.cpp
//
// Byte copies of the memory that the IDE names, and the tests of whether an
// address is an object or an array that the runtime made.
#include "debugger/inspected_memory.h"

#include "arrays/array_object.h"
#include "platform/process/memory_probe.h"
#include "runtime/objects/objects.h"

#include <cstddef>
#include <unordered_set>

namespace {

// A record's length beyond this cannot be a string: the buffer holds a
// length byte, the bytes and a zero byte within 32 bits.
constexpr uint32_t kLongestString = 0x7FFFFFF0u;
// More dimensions than any program declares: the bounds of a damaged
// header are not read.
constexpr int32_t kMostArrayDimensions = 1024;

void const* as_address(uint32_t address) { return reinterpret_cast<void const*>(uintptr_t(address)); }

bool is_one_of(void* const* table, void* const* (*tables)(int32_t))
{
    for (int32_t type = 0; type < kArrayElementTypeCount; ++type) {
        if (table == tables(type))
            return true;
    }
    return false;
}

// The shape of an ordinary or structure array, whose dimension count and
// bounds lie at the offsets of its kind.
bool read_bounds(uint32_t address, uint32_t dimensionsAt, uint32_t boundsAt, DebuggerArrayShape& shape,
                 bool (*countServed)(int32_t))
{
    int32_t dimensions = 0;
    // The count is checked before anything is sized by it: a damaged one
    // would wrap the byte count or ask for gigabytes.
    if (!DebuggerReadValue(address + dimensionsAt, dimensions) || !countServed(dimensions) || dimensions < 0
        || dimensions > kMostArrayDimensions)
        return false;
    uint32_t const count = uint32_t(dimensions);
    shape.upperBounds.assign(count, 0);
    return count == 0 || DebuggerReadMemory(shape.upperBounds.data(), address + boundsAt, count * 4);
}

bool array_shape(uint32_t address, DebuggerArrayShape& shape, bool wrapperAllowed)
{
    if (address == 0 || address > UINT32_MAX - sizeof(StructureArray))
        return false;
    int32_t refCount = 0;
    uint32_t table = 0;
    uint32_t buffer = 0;
    if (!DebuggerReadValue(address + offsetof(ArrayObject, refCount), refCount) || refCount < 1
        || !DebuggerReadValue(address + offsetof(ArrayObject, methodTable), table)
        || !DebuggerReadValue(address + offsetof(ArrayObject, buffer), buffer))
        return false;
    auto* const tableAddress = reinterpret_cast<void* const*>(uintptr_t(table));
    shape.buffer = buffer;
    constexpr uint32_t kDimensionsAt = offsetof(ArrayObject, dimensions);
    constexpr uint32_t kBoundsAt = offsetof(ArrayObject, upperBounds);
    if (is_one_of(tableAddress, ArrayOneDimensionTable))
        return read_bounds(address, kDimensionsAt, kBoundsAt, shape, [](int32_t n) { return n == 1; });
    if (is_one_of(tableAddress, ArrayTwoDimensionTable))
        return read_bounds(address, kDimensionsAt, kBoundsAt, shape, [](int32_t n) { return n == 2; });
    if (is_one_of(tableAddress, ArrayManyDimensionTable))
        return read_bounds(address, kDimensionsAt, kBoundsAt, shape, [](int32_t n) { return n != 1 && n != 2; });
    if (tableAddress == StructureArrayTable())
        return read_bounds(address, offsetof(StructureArray, dimensions), offsetof(StructureArray, upperBounds),
                           shape, [](int32_t) { return true; });
    if (tableAddress == ArrayCastWrapperTable() && wrapperAllowed) {
        // Its bounds are those of the array it wraps, which is never itself
        // a wrapper.
        uint32_t wrapped = 0;
        DebuggerArrayShape inner;
        if (!DebuggerReadValue(address + offsetof(ArrayCastWrapper, wrappedArray), wrapped)
            || !array_shape(wrapped, inner, false))
            return false;
        shape.upperBounds = std::move(inner.upperBounds);
        return true;
    }
    return false;
}

} // namespace

bool DebuggerReadMemory(void* to, uint32_t address, uint32_t size)
{
    return PlatformCopyFromMemory(to, as_address(address), size);
}

bool DebuggerWriteMemory(uint32_t address, void const* from, uint32_t size)
{
    return PlatformCopyToMemory(reinterpret_cast<void*>(uintptr_t(address)), from, size);
}

bool DebuggerReadString(uint32_t record, TALVstring& text)
{
    text = TALVstring();
    if (record == 0)
        return true;
    StringRecord header {};
    if (!DebuggerReadValue(record, header) || header.length > kLongestString)
        return false;
    // The text starts after the length byte.
    uint32_t const bytesAt = uint32_t(reinterpret_cast<uintptr_t>(header.data)) + 1;
    if (bytesAt == 0 || !PlatformMemoryReadable(as_address(bytesAt), header.length))
        return false;
    std::vector<uint8_t> bytes(header.length);
    if (!DebuggerReadMemory(bytes.data(), bytesAt, header.length))
        return false;
    text = TALVstring::FromBytes(bytes.data(), header.length, header.encoding);
    return true;
}

bool DebuggerIsReleasableString(uint32_t record)
{
    StringRecord header {};
    return record != 0 && DebuggerReadValue(record, header) && header.refCount >= 1
        && uint32_t(reinterpret_cast<uintptr_t>(header.data)) == record + sizeof(StringRecord)
        && header.length <= kLongestString && header.bufferSize >= header.length + 2
        && PlatformMemoryWritable(as_address(record), sizeof(StringRecord));
}

bool DebuggerReadClassName(uint32_t object, TALVstring& name)
{
    uint32_t theClass = 0;
    uint32_t nameRecord = 0;
    return DebuggerReadValue(object + offsetof(RuntimeObject, classPtr), theClass) && theClass != 0
        && DebuggerReadValue(theClass + offsetof(RuntimeClass, name), nameRecord)
        && DebuggerReadString(nameRecord, name);
}

bool DebuggerIsLiveObject(uint32_t address)
{
    static std::unordered_set<uint32_t> s_live;
    static uint32_t s_generation = 0;
    static bool s_indexed = false;
    uint32_t const generation = RuntimeLiveListGeneration();
    if (!s_indexed || generation != s_generation) {
        s_live.clear();
        for (RuntimeObject* object = RuntimeFirstLiveObject(); object; object = object->next)
            s_live.insert(uint32_t(reinterpret_cast<uintptr_t>(object)));
        s_generation = generation;
        s_indexed = true;
    }
    return address != 0 && s_live.count(address) != 0;
}

bool DebuggerReadArrayShape(uint32_t address, DebuggerArrayShape& shape)
{
    shape = DebuggerArrayShape();
    return array_shape(address, shape, true);
}
