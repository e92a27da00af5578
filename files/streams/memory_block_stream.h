// files/streams/memory_block_stream.h
//
// MemoryBlockStreamMechanism: the back end that keeps its bytes in a
// MemoryBlock. Reads copy out of the block from the position, writes copy
// into it and grow a block of known size, and Close trims the block to the
// bytes written. A window block (size unknown) is read and written without
// bounds: the application vouches for the memory behind it.
//
// The block is changed only through the MemoryBlock Size setter, never by
// freeing its bytes here, so that windows sharing them stay sound.
#pragma once

#include "files/streams/stream_mechanism.h"
#include "runtime/talvex_abi.h"
#include "text/memory_block/memory_block.h"

#include <cstddef>
#include <cstdint>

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
