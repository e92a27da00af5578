// files/streams/memory_block_stream.cpp
//
// The back end over a MemoryBlock (see memory_block_stream.h). Invariant for
// a block of known size: 0 <= position <= length, and every byte copied lies
// inside the block's size as it is at the time of the copy.
#include "files/streams/memory_block_stream.h"

#include "platform/process/last_error.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/objects.h"

#include <cstring>
#include <utility>

namespace {

constexpr int64_t kLargestStep = 1 << 20;   // growth of a large block: its size, at most 1 MiB
constexpr int64_t kSmallestBlock = 32;

MemoryBlockResizer g_resizer_for_testing = nullptr;

// Gives the block `size` bytes; true when it has them afterwards.
bool resize(MemoryBlockObject* block, int64_t size)
{
    if (size < 0 || size > INT32_MAX)
        return false;
    auto* object = reinterpret_cast<RuntimeObject*>(block);
    if (g_resizer_for_testing)
        g_resizer_for_testing(object, int32_t(size));
    else
        memoryBlockSetSize(object, 0, int32_t(size));
    return block->size == size && (size == 0 || block->data);
}

} // namespace

void MemoryBlockStreamSetResizerForTesting(MemoryBlockResizer resizer) { g_resizer_for_testing = resizer; }

MemoryBlockStreamMechanism* MemoryBlockStreamMechanismConstructor() { return new MemoryBlockStreamMechanism; }

void MemoryBlockStreamMechanismSetBlock(MemoryBlockStreamMechanism* stream, RuntimeObject* block)
{
    if (!block) {
        RaiseNilObjectException();
        return;
    }
    stream->Close();
    RuntimeLockObject(block);
    stream->block = reinterpret_cast<MemoryBlockObject*>(block);
    stream->position = 0;
    stream->length = stream->block->sizeKnown ? stream->block->size : 0;
}

bool MemoryBlockStreamMechanism::Read(uint8_t* buffer, uint32_t count, uint32_t* actual)
{
    if (!buffer) {
        ReportFailedAssertion("MemoryBlock", __LINE__, "data");
        return false;
    }
    if (actual)
        *actual = 0;
    if (count == 0)
        return true;
    if (!block || !block->data)
        return false;
    if (block->sizeKnown) {
        // Cut to the data, and to the block itself should it have shrunk.
        int32_t end = length < block->size ? length : block->size;
        uint32_t left = position < end ? uint32_t(end - position) : 0;
        if (count > left)
            count = left;
    }
    if (count == 0)
        return false;   // end of data
    std::memcpy(buffer, block->data + position, count);
    position += int32_t(count);
    if (actual)
        *actual = count;
    return true;
}

bool MemoryBlockStreamMechanism::Write(uint8_t const* buffer, uint32_t count)
{
    if (!buffer || count == 0)
        return true;
    if (!block)
        return false;
    int64_t const end = int64_t(position) + int64_t(count);
    if (end > INT32_MAX) {
        lastError = int32_t(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (block->sizeKnown && end >= block->size) {
        int64_t const size = block->size;
        int64_t growth = size < kSmallestBlock ? kSmallestBlock : (size < kLargestStep ? size : kLargestStep);
        if (size + growth < end)
            growth += count;
        if (size + growth < end)
            growth = end - size;   // a position beyond the size: the block still reaches the end
        if (size + growth > INT32_MAX)
            growth = end - size;
        if (!resize(block, size + growth)) {
            lastError = int32_t(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
    }
    if (!block->data)
        return false;
    std::memcpy(block->data + position, buffer, count);
    position = int32_t(end);
    if (position > length)
        length = position;
    return true;
}

bool MemoryBlockStreamMechanism::Close()
{
    if (!block)
        return true;
    MemoryBlockObject* closing = std::exchange(block, nullptr);
    // Only a block of known size is trimmed: a window's size is not ours to set.
    if (closing->sizeKnown && length > 0 && closing->size != length)
        resize(closing, length);
    position = 0;
    RuntimeUnlockObject(reinterpret_cast<RuntimeObject*>(closing));
    return true;
}

bool MemoryBlockStreamMechanism::IsEOF()
{
    if (!block)
        return true;
    if (!block->sizeKnown)
        return false;
    return position >= length;
}

bool MemoryBlockStreamMechanism::SetPosition(uint64_t requested)
{
    if (!block)
        return true;
    if (block->sizeKnown && requested > uint64_t(uint32_t(block->size)))
        requested = uint64_t(uint32_t(block->size));
    if (requested > uint64_t(INT32_MAX))
        return false;
    position = int32_t(requested);
    return true;
}

uint64_t MemoryBlockStreamMechanism::GetLength()
{
    if (!block)
        return 0;
    if (!block->sizeKnown)
        return ~uint64_t(0);
    return uint64_t(uint32_t(length));
}

bool MemoryBlockStreamMechanism::SetLength(uint64_t n)
{
    if (!block)
        return true;
    if (n > uint64_t(INT32_MAX) || !block->sizeKnown)
        return false;
    if (!resize(block, int64_t(n)))
        return false;
    length = int32_t(n);
    if (position > length)
        position = length;   // never left beyond the bytes that are still there
    return true;
}
