// text/memory_block/memory_block.h
//
// MemoryBlock: raw bytes that the block owns (size known, every offset
// checked) or a window onto memory at a pointer (size unknown). A window
// into the bytes of a block shares them, and is checked against them
// (text/memory_block/memory_block_views.h); a window onto other memory is not checked.
// Typed values are read and written at byte offsets in the block's byte
// order. Objects and strings in arguments are borrowed; results carry one
// reference for the caller.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

struct MemoryBlockObject {
    RuntimeObject header;
    int32_t size;          // 0 for a window block
    uint8_t* data;         // nil when empty
    uint8_t sizeKnown;     // 1: owns its bytes and checks offsets
    uint8_t littleEndian;  // the byte order of multi-byte values
    uint8_t viewState;     // the runtime's own (kBytesPlain ...); in the padding
};
static_assert(offsetof(MemoryBlockObject, size) == 24);
static_assert(offsetof(MemoryBlockObject, data) == 28);
static_assert(offsetof(MemoryBlockObject, sizeKnown) == 32);
static_assert(offsetof(MemoryBlockObject, littleEndian) == 33);
static_assert(offsetof(MemoryBlockObject, viewState) == 34);
static_assert(sizeof(MemoryBlockObject) == 36);

inline constexpr int32_t kMemoryBlockSizeUnknown = -1;

ObjectDefinition* MemoryBlockDefinition();

// True when the processor keeps the least significant byte first.
bool MemoryBlockHostIsLittleEndian();

extern "C" {
void MemoryBlockInitializer(RuntimeObject* block);
void MemoryBlockFinalizer(RuntimeObject* block);

RuntimeObject* CreateMemoryBlock(int32_t bytes);
RuntimeObject* newMemoryBlock(int32_t bytes);
RuntimeObject* PtrToMemoryBlock(void* pointer);
void ConvertPtrToMemoryBlock(RuntimeObject* block, void* pointer);
void* memoryBlockGetPtr(RuntimeObject* block);
void memoryBlockNewConstructor(RuntimeObject* block, int32_t bytes);
int32_t memoryBlockGetSize(RuntimeObject* block, int32_t parameter);
void memoryBlockSetSize(RuntimeObject* block, int32_t parameter, int32_t size);

int32_t memoryGetLong(RuntimeObject* block, int32_t offset);
void memorySetLong(RuntimeObject* block, int32_t offset, int32_t value);
uint32_t memoryGetUInt32(RuntimeObject* block, int32_t offset);
void memorySetUInt32(RuntimeObject* block, int32_t offset, uint32_t value);
int64_t memoryGetInt64(RuntimeObject* block, int32_t offset);
void memorySetInt64(RuntimeObject* block, int32_t offset, int64_t value);
uint64_t memoryGetUInt64(RuntimeObject* block, int32_t offset);
void memorySetUInt64(RuntimeObject* block, int32_t offset, uint64_t value);
int16_t memoryGetInt16(RuntimeObject* block, int32_t offset);
void memorySetInt16(RuntimeObject* block, int32_t offset, int16_t value);
uint16_t memoryGetUInt16(RuntimeObject* block, int32_t offset);
void memorySetUInt16(RuntimeObject* block, int32_t offset, uint16_t value);
int32_t memoryGetShort(RuntimeObject* block, int32_t offset);
int32_t memoryGetUShort(RuntimeObject* block, int32_t offset);
void memorySetShort(RuntimeObject* block, int32_t offset, int32_t value);
int8_t memoryGetInt8(RuntimeObject* block, int32_t offset);
void memorySetInt8(RuntimeObject* block, int32_t offset, int8_t value);
uint8_t memoryGetUInt8(RuntimeObject* block, int32_t offset);
void memorySetUInt8(RuntimeObject* block, int32_t offset, uint8_t value);
int32_t memoryGetByte(RuntimeObject* block, int32_t offset);
void memorySetByte(RuntimeObject* block, int32_t offset, int32_t value);
double memoryGetSingle(RuntimeObject* block, int32_t offset);
void memorySetSingle(RuntimeObject* block, int32_t offset, double value);
double memoryGetDouble(RuntimeObject* block, int32_t offset);
void memorySetDouble(RuntimeObject* block, int32_t offset, double value);
RuntimeObject* memoryGetPtr(RuntimeObject* block, int32_t offset);
void memorySetPtr(RuntimeObject* block, int32_t offset, RuntimeObject* value);
bool memoryGetBoolean(RuntimeObject* block, int32_t offset);
void memorySetBoolean(RuntimeObject* block, int32_t offset, bool value);
uint32_t memoryGetColor(RuntimeObject* block, int32_t offset, int32_t bits);
void memorySetColor(RuntimeObject* block, int32_t offset, int32_t bits, uint32_t value);

StringRecord* memoryGetPString(RuntimeObject* block, int32_t offset);
void memorySetPString(RuntimeObject* block, int32_t offset, StringRecord* text);
StringRecord* memoryGetCString(RuntimeObject* block, int32_t offset);
void memorySetCString(RuntimeObject* block, int32_t offset, StringRecord* text);
StringRecord* memoryGetWString(RuntimeObject* block, int32_t offset);
void memorySetWString(RuntimeObject* block, int32_t offset, StringRecord* text);
StringRecord* memoryGetString(RuntimeObject* block, int32_t offset, int32_t length, RuntimeObject* encoding);
void memorySetString(RuntimeObject* block, int32_t offset, int32_t length, StringRecord* text);

StringRecord* MemoryBlockToStringOperator(RuntimeObject* block);
void MemoryBlockFromStringOperator(RuntimeObject* block, StringRecord* text);
RuntimeObject* MemoryBlockAddOperator(RuntimeObject* a, RuntimeObject* b);
int32_t MemoryBlockCompareOperator(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* MemoryBlockLeftB(RuntimeObject* block, int32_t bytes);
RuntimeObject* MemoryBlockMidB2(RuntimeObject* block, int32_t offset);
RuntimeObject* MemoryBlockMidB3(RuntimeObject* block, int32_t offset, int32_t length);
RuntimeObject* MemoryBlockRightB(RuntimeObject* block, int32_t bytes);
}
