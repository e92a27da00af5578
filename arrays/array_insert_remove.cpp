// arrays/array_insert_remove.cpp
//
// Insert and Remove on the bytes of a one-dimensional run of elements of
// any size, shared by the element tables and the structure-array table.
// Insert grows a full buffer by a growth increment that doubles with each
// growth up to 131072 elements, so appending seldom takes a new buffer; a
// large buffer grows through the heap's resize, so that the growths past the
// largest increment do not copy the whole array each time. Remove always
// shrinks the buffer to exactly the remaining elements and starts the
// increment again at 16. An array of any other number of dimensions is
// reported and left as it is by both.
#include "arrays/array_object.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/guarded_blocks.h"
#include "runtime/memory/memory.h"

#include <cstring>

namespace {

constexpr int32_t kLineInsertDimensions = 936;
constexpr int32_t kLineInsertGrowth = 966;
constexpr int32_t kLineRemoveDimensions = 1045;

char* bytes(void* buffer) { return static_cast<char*>(buffer); }

} // namespace

void* ArrayOpenElement(ArrayShapeFields const& shape, int32_t dimensions, int32_t index, int32_t size)
{
    // Only a 1-D run can take one more element: an array of other shapes
    // (a structure array shares this path whatever its dimensions) would
    // claim more elements than its buffer holds. It is reported and stays as
    // it was.
    if (dimensions != 1) {
        ReportFailedAssertion(kArrayModule, kLineInsertDimensions, "1 == array->dimensions");
        return nullptr;
    }
    int32_t const bound = shape.upperBounds[0];
    if (index < 0 || index > bound + 1) {
        RaiseOutOfBoundsException();
        return nullptr;
    }
    int64_t const needed = int64_t(bound + 2) * size;
    size_t const before = size_t(index) * size_t(size);
    size_t const after = size_t(bound + 1 - index) * size_t(size);
    if (needed > *shape.bufferLength) {
        int64_t grown = int64_t(*shape.bufferLength) + int64_t(*shape.growthIncrement) * size;
        if (grown < needed) {
            ReportFailedAssertion(kArrayModule, kLineInsertGrowth, "array->bufferLength >= minimumBufferSize");
            grown = needed;   // never write past the block
        }
        if (grown > INT32_MAX) {
            ArrayRaiseOutOfMemory();   // a length past 2 GB cannot be described
            return nullptr;
        }
        // The elements in use keep their place while the buffer grows, which
        // a buffer on the heap does where it lies or by moving its pages;
        // then those from the index on move up by one.
        *shape.buffer = RuntimeResizeBlock(*shape.buffer, uint32_t(before + after), uint32_t(grown));
        *shape.bufferLength = int32_t(grown);
        if (*shape.growthIncrement < kArrayLargestGrowth)
            *shape.growthIncrement *= 2;
    }
    if (after > 0)
        std::memmove(bytes(*shape.buffer) + before + size_t(size), bytes(*shape.buffer) + before, after);
    shape.upperBounds[0] = bound + 1;
    return bytes(*shape.buffer) + before;
}

bool ArrayCloseElement(ArrayShapeFields const& shape, int32_t dimensions, int32_t index, int32_t size,
                       void (*release)(void* element))
{
    if (dimensions != 1) {
        ReportFailedAssertion(kArrayModule, kLineRemoveDimensions, "1 == array->dimensions");
        return false;   // shrinking the buffer to one row would cut the others off
    }
    int32_t const bound = shape.upperBounds[0];
    if (index < 0 || index > bound) {
        RaiseOutOfBoundsException();
        return false;
    }
    void* const old = *shape.buffer;
    size_t const before = size_t(index) * size_t(size);
    size_t const after = size_t(bound - index) * size_t(size);
    if (release)
        release(bytes(old) + before);
    int32_t const length = bound * size;
    *shape.bufferLength = length;
    *shape.growthIncrement = kArrayInitialGrowth;
    void* const shrunk = length > 0 ? RuntimeAllocateBlock(uint32_t(length)) : nullptr;
    if (shrunk) {
        std::memcpy(shrunk, old, before);
        std::memcpy(bytes(shrunk) + before, bytes(old) + before + size_t(size), after);
    }
    RuntimeFreeBlock(old);
    *shape.buffer = shrunk;
    shape.upperBounds[0] = bound - 1;
    return true;
}
