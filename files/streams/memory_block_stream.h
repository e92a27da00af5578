// files/streams/memory_block_stream.h
//
// MemoryBlockStreamMechanism: the back end that keeps its bytes in a
// MemoryBlock. Reads copy out of the block from the position, writes copy
// into it and grow a block of known size, and Close trims the block to the
// bytes written. A window block (size unknown) is read and written without
// bounds: the application vouches for the memory behind it.
//
// What this back end needs of a MemoryBlock is only the instance layout
// below and one entry point, the Size property setter `memoryBlockSetSize`
// (object, property parameter, new size), which gives a block of known size
// a new size (keeping its bytes) or leaves it as it was when the memory is
// not there; the stream checks the size it then finds.
#pragma once

#include "files/streams/stream_mechanism.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

// The fields of a MemoryBlock instance after the object header.
struct MemoryBlockObject {
    RuntimeObject header;
    int32_t size;           // +24: bytes; 0 for a window block
    uint8_t* data;          // +28: the bytes, or nil
    uint8_t sizeKnown;      // +32: 1 when the block owns its bytes and knows their number
    uint8_t littleEndian;   // +33: the LittleEndian property
    uint8_t unused[2];
};
static_assert(sizeof(MemoryBlockObject) == 36, "memory block instance");
static_assert(offsetof(MemoryBlockObject, size) == 24, "size at +24");
static_assert(offsetof(MemoryBlockObject, data) == 28, "data at +28");
static_assert(offsetof(MemoryBlockObject, sizeKnown) == 32, "size-known flag at +32");
static_assert(offsetof(MemoryBlockObject, littleEndian) == 33, "LittleEndian at +33");

extern "C" {
// The MemoryBlock Size setter; absent from a build without the MemoryBlock
// class, where a block cannot grow (writes that need it fail).
void memoryBlockSetSize(RuntimeObject* block, int32_t parameter, int32_t size) __attribute__((weak));
}

class MemoryBlockStreamMechanism final : public StreamMechanism {
public:
    ~MemoryBlockStreamMechanism() override { Close(); }
    bool Read(uint8_t* buffer, uint32_t count, uint32_t* actual) override;
    bool Write(uint8_t const* buffer, uint32_t count) override;
    bool Close() override;
    bool IsEOF() override;
    bool SetPosition(uint64_t position) override;
    uint64_t GetLength() override;
    bool SetLength(uint64_t length) override;
    uint64_t GetPosition() override { return uint64_t(uint32_t(position)); }

    MemoryBlockObject* block { nullptr };   // one reference held while attached
    int32_t position { 0 };
    int32_t length { 0 };   // the block's size when attached, then the highest position written
};

MemoryBlockStreamMechanism* MemoryBlockStreamMechanismConstructor();
// Closes the back end, then attaches the block (one reference added) at
// position 0. A nil block raises NilObjectException and changes nothing.
void MemoryBlockStreamMechanismSetBlock(MemoryBlockStreamMechanism* stream, RuntimeObject* block);

// Tests stand in for the MemoryBlock Size setter with their own.
using MemoryBlockResizer = void (*)(RuntimeObject* block, int32_t size);
void MemoryBlockStreamSetResizerForTesting(MemoryBlockResizer resizer);
