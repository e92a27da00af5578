// text/memory_block/memory_block.cpp
//
// The MemoryBlock class. Bounds are checked in 64-bit arithmetic as
// "width > size - offset", so that no large offset or width wraps around
// into an in-range sum. The fixed-width values take a shorter way first: an
// owned block in the host's byte order whose bound holds in 32-bit
// arithmetic is read or written in place, inline in the entry point, without
// the global offset table (no position-independent thunk); everything else
// (a nil block, windows, the other byte order, a failed bound) goes the
// checked way, which raises as before. Owned bytes come from the C heap.
#include "text/memory_block/memory_block.h"
#include "text/memory_block/memory_block_views.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "text/encodings/text_encoding.h"
#include "text/encodings/text_encoding_objects.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// The module name that goes with __LINE__ into ReportFailedAssertion, so a failed check can be
// placed.
constexpr char kModule[] = "MemoryBlock";

// The host's byte order as 1 or 0. Each run of MemoryBlockInitializer writes it again from a
// probe, and swapped compares it with a block's own LittleEndian byte.
uint8_t g_host_little_endian = 1;

// No class check is made and nil stays nil, so a caller that may get nil has to test the result
// before using a field.
MemoryBlockObject* as_block(RuntimeObject* object) { return reinterpret_cast<MemoryBlockObject*>(object); }

// Control comes back to the caller after the raise, so each use is followed by a return.
void raise_out_of_memory() { RuntimeRaiseNewException(OutOfMemoryExceptionDefinition()); }

// The address `offset` bytes from `data`, summed as an address: a window
// onto foreign memory may reach before its start, so the sum is not a
// pointer step inside one object.
uint8_t* address_at(uint8_t* data, int32_t offset)
{
    // The offset is sign-extended before the sum: -4 becomes the largest address minus 3, and the
    // addition wraps round to data - 4.
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(data) + uintptr_t(offset));
}

// The bytes from offset to the end of what the block may touch (negative
// for an offset before its start): its own bytes, the shared bytes that a
// window looks into, or, for a window onto foreign memory, everything.
int64_t bytes_left(MemoryBlockObject* block, int32_t offset)
{
    // With a size of 10, offset 8 leaves 2, offset 10 leaves 0 and offset 12 leaves -2. The -1 for
    // a negative offset makes even a width of 0 fail in checked, while a width of 0 at the very
    // end passes.
    if (block->sizeKnown)
        return offset < 0 ? -1 : int64_t(block->size) - offset;
    if (block->viewState == kBytesSharedWindow)
        return MemoryBlockSharedBytesFrom(block, offset);
    // No width exceeds this value, so the test in checked always passes for such a window. The
    // CString and WString readers also compare against it to learn that there is no end to stop
    // at.
    return INT64_MAX;
}

// The address of `width` bytes at `offset`, or nil after raising
// OutOfBoundsException. Windows onto foreign memory are not checked.
uint8_t* checked(RuntimeObject* object, int32_t offset, int64_t width)
{
    // The width is 64-bit so that callers can pass a text length plus its terminator without
    // wrapping.
    MemoryBlockObject* block = as_block(object);
    // A block without bytes fails here whatever the width, so a read of length 0 from an empty
    // block raises too. The nil tests must come first because bytes_left reads the block's fields.
    if (!block || !block->data || width > bytes_left(block, offset)) {
        RaiseOutOfBoundsException();
        return nullptr;
    }
    return address_at(block->data, offset);
}

// Reads the block without a nil test; the callers use it only after checked has returned an
// address.
bool swapped(RuntimeObject* object) { return as_block(object)->littleEndian != g_host_little_endian; }

// The size-known flag and LittleEndian read as one 16-bit word, and that
// word for an owned block (size-known 1) in the host's byte order: the order
// that the initializer's probe finds is known when the runtime is compiled.
static_assert(offsetof(MemoryBlockObject, littleEndian) == offsetof(MemoryBlockObject, sizeKnown) + 1);
constexpr bool kHostLittleEndian = std::endian::native == std::endian::little;
// For a little-endian host both bytes are 1. For a big-endian host the size-known 1 comes first in
// memory and is the high byte, and LittleEndian is 0, which gives 0x0100.
constexpr uint16_t kOwnedInHostOrder = kHostLittleEndian ? 0x0101 : 0x0100;

// One comparison of this word replaces two field tests. It works only while the two fields stay
// adjacent and hold exactly 0 or 1; another non-zero value merely sends the access the checked
// way.
uint16_t owned_and_order(MemoryBlockObject const* block)
{
    uint16_t flags;
    std::memcpy(&flags, reinterpret_cast<uint8_t const*>(block) + offsetof(MemoryBlockObject, sizeKnown), sizeof flags);
    return flags;
}

// The address of `Width` bytes at `offset` of an owned block in the host's
// byte order when they lie inside it, else nil (then the checked way
// decides). In 32-bit arithmetic: once size >= Width, size - Width cannot
// wrap, and a negative offset compares above it as an unsigned number.
template <int32_t Width>
[[gnu::always_inline]] inline uint8_t* in_place(RuntimeObject* object, int32_t offset)
{
    MemoryBlockObject* block = as_block(object);
    // A window has size-known 0 and so never matches, which keeps the shared-bytes and
    // foreign-memory rules in bytes_left alone.
    if (!block || owned_and_order(block) != kOwnedInHostOrder)
        return nullptr;
    int32_t const size = block->size;
    // For a size of 10 and a Width of 4 the limit is 6: offset 6 passes, 7 fails, and -1 becomes
    // 4294967295 and fails. The size test must come first, or a size of 2 would give a huge
    // unsigned limit.
    if (size < Width || uint32_t(offset) > uint32_t(size - Width) || !block->data)
        return nullptr;
    return address_at(block->data, offset);
}

// Kept out of line so that the entry points inline only the short path. After a failed check the
// exception is raised and the result is a zero value.
template <typename T>
[[gnu::noinline]] T get_checked(RuntimeObject* object, int32_t offset)
{
    uint8_t* at = checked(object, offset, sizeof(T));
    if (!at)
        return T {};
    // The bytes are turned round in a local copy, so reading leaves the block unchanged, and
    // memcpy allows an offset that is not aligned for T.
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, at, sizeof(T));
    // On a little-endian host, a block with LittleEndian off that holds 00 00 01 02 is reversed to
    // 02 01 00 00 and reads as 258. For one-byte types the reversal changes nothing.
    if (swapped(object))
        std::reverse(bytes, bytes + sizeof(T));
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// The mirror of get_checked: the value is put in the block's byte order before the copy, and after
// a failed check nothing is written.
template <typename T>
[[gnu::noinline]] void set_checked(RuntimeObject* object, int32_t offset, T value)
{
    uint8_t* at = checked(object, offset, sizeof(T));
    if (!at)
        return;
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (swapped(object))
        std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(at, bytes, sizeof(T));
}

// A nil from in_place is not yet an error; it only hands the access to get_checked, which repeats
// the bound test and raises if needed.
template <typename T>
[[gnu::always_inline]] inline T get(RuntimeObject* object, int32_t offset)
{
    if (uint8_t* at = in_place<sizeof(T)>(object, offset)) {
        T value;
        std::memcpy(&value, at, sizeof(T));
        return value;
    }
    return get_checked<T>(object, offset);
}

// T is deduced from the value, so the type or cast at the call decides how many bytes are written:
// a uint8_t writes one, a double eight.
template <typename T>
[[gnu::always_inline]] inline void set(RuntimeObject* object, int32_t offset, T value)
{
    if (uint8_t* at = in_place<sizeof(T)>(object, offset)) {
        std::memcpy(at, &value, sizeof(T));
        return;
    }
    set_checked(object, offset, value);
}

// Callers count on finding nil data and a size of 0 afterwards: the constructor and the string
// conversion set only the size-known flag for an empty result.
void release_bytes(MemoryBlockObject* block) { MemoryBlockReleaseBytes(block); }

// ---- Class tables ----

PropertyDefinition g_properties[] = {
    CLASS_TABLE_PROPERTY(0x4, "LittleEndian", TypeOf(IntrinsicType::Boolean), boolGetter, boolSetter,
                         int32_t(offsetof(MemoryBlockObject, littleEndian))),
    CLASS_TABLE_PROPERTY(0x4, "Size", TypeOf(IntrinsicType::Integer), memoryBlockGetSize, memoryBlockSetSize, 0),
};

ConstantDefinition g_constants[] = {
    { 0x4, "SizeUnknown", 0, "-1" },
};

// These parameter tables are shared between methods, so a change to one entry changes every method
// in g_methods that names the table.
ParameterDefinition g_offset[] = {
    { "offset", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
ParameterDefinition g_offset_length[] = {
    { "offset", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "length", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
// MemoryBlockDefinition fills the encoding type by index 2, so this entry has to stay third.
ParameterDefinition g_offset_length_encoding[] = {
    { "offset", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "length", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "encoding", nullptr, kParameterOptional, 0, 0, {} },   // TextEncoding, set when built
};
ParameterDefinition g_offset_bits[] = {
    { "offset", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "bits", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
ParameterDefinition g_bytes[] = {
    { "bytes", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
ParameterDefinition g_string_value[] = {
    { "value", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};
// Shared by Operator_Add and Operator_Compare; one assignment in MemoryBlockDefinition gives both
// their parameter type.
ParameterDefinition g_block_value[] = {
    { "value", nullptr, 0, 0, 0, {} },   // MemoryBlock, set when built
};
ParameterDefinition g_ptr_value[] = {
    { "value", TypeOf(IntrinsicType::Ptr), 0, 0, 0, {} },
};


// The order matters, because kBlockResults names entries by position. UShort shares its setter
// with Short, as the low 16 bits stored are the same for signed and unsigned values, and
// Int32Value shares both accessors with Long.
MethodDefinition g_methods[] = {
    CLASS_TABLE_ACCESS("Long", TypeOf(IntrinsicType::Integer), g_offset, 1, memoryGetLong, memorySetLong),
    CLASS_TABLE_ACCESS("Short", TypeOf(IntrinsicType::Integer), g_offset, 1, memoryGetShort, memorySetShort),
    CLASS_TABLE_ACCESS("UShort", TypeOf(IntrinsicType::Integer), g_offset, 1, memoryGetUShort, memorySetShort),
    CLASS_TABLE_ACCESS("Byte", TypeOf(IntrinsicType::Integer), g_offset, 1, memoryGetByte, memorySetByte),
    CLASS_TABLE_ACCESS("Int64Value", TypeOf(IntrinsicType::Int64), g_offset, 1, memoryGetInt64, memorySetInt64),
    CLASS_TABLE_ACCESS("UInt64Value", TypeOf(IntrinsicType::UInt64), g_offset, 1, memoryGetUInt64, memorySetUInt64),
    CLASS_TABLE_ACCESS("Int32Value", TypeOf(IntrinsicType::Integer), g_offset, 1, memoryGetLong, memorySetLong),
    CLASS_TABLE_ACCESS("UInt32Value", TypeOf(IntrinsicType::UInt32), g_offset, 1, memoryGetUInt32, memorySetUInt32),
    CLASS_TABLE_ACCESS("Int16Value", TypeOf(IntrinsicType::Int16), g_offset, 1, memoryGetInt16, memorySetInt16),
    CLASS_TABLE_ACCESS("UInt16Value", TypeOf(IntrinsicType::UInt16), g_offset, 1, memoryGetUInt16, memorySetUInt16),
    CLASS_TABLE_ACCESS("Int8Value", TypeOf(IntrinsicType::Int8), g_offset, 1, memoryGetInt8, memorySetInt8),
    CLASS_TABLE_ACCESS("UInt8Value", TypeOf(IntrinsicType::UInt8), g_offset, 1, memoryGetUInt8, memorySetUInt8),
    CLASS_TABLE_ACCESS("Ptr", nullptr, g_offset, 1, memoryGetPtr, memorySetPtr),   // MemoryBlock, set when built
    CLASS_TABLE_ACCESS("PString", TypeOf(IntrinsicType::String), g_offset, 1, memoryGetPString, memorySetPString),
    CLASS_TABLE_ACCESS("CString", TypeOf(IntrinsicType::String), g_offset, 1, memoryGetCString, memorySetCString),
    CLASS_TABLE_ACCESS("WString", TypeOf(IntrinsicType::String), g_offset, 1, memoryGetWString, memorySetWString),
    CLASS_TABLE_ACCESS("SingleValue", TypeOf(IntrinsicType::Double), g_offset, 1, memoryGetSingle, memorySetSingle),
    CLASS_TABLE_ACCESS("DoubleValue", TypeOf(IntrinsicType::Double), g_offset, 1, memoryGetDouble, memorySetDouble),
    CLASS_TABLE_SETTER("StringValue", TypeOf(IntrinsicType::String), g_offset_length, 2, memorySetString),
    CLASS_TABLE_METHOD("StringValue", TypeOf(IntrinsicType::String), g_offset_length_encoding, 3, memoryGetString),
    CLASS_TABLE_ACCESS("BooleanValue", TypeOf(IntrinsicType::Boolean), g_offset, 1, memoryGetBoolean, memorySetBoolean),
    CLASS_TABLE_ACCESS("ColorValue", TypeOf(IntrinsicType::Color), g_offset_bits, 2, memoryGetColor, memorySetColor),
    CLASS_TABLE_METHOD("MemoryBlock", nullptr, g_bytes, 1, memoryBlockNewConstructor),
    CLASS_TABLE_METHOD("Operator_Convert", TypeOf(IntrinsicType::String), nullptr, 0, MemoryBlockToStringOperator),
    CLASS_TABLE_METHOD("Operator_Convert", nullptr, g_string_value, 1, MemoryBlockFromStringOperator),
    CLASS_TABLE_METHOD("Operator_Add", nullptr, g_block_value, 1, MemoryBlockAddOperator),
    CLASS_TABLE_METHOD("Operator_Compare", TypeOf(IntrinsicType::Integer), g_block_value, 1,
                       MemoryBlockCompareOperator),
    CLASS_TABLE_METHOD("Operator_Convert", TypeOf(IntrinsicType::Ptr), nullptr, 0, memoryBlockGetPtr),
    CLASS_TABLE_METHOD("Operator_Convert", nullptr, g_ptr_value, 1, ConvertPtrToMemoryBlock),
    CLASS_TABLE_METHOD("LeftB", nullptr, g_bytes, 1, MemoryBlockLeftB),
    CLASS_TABLE_METHOD("MidB", nullptr, g_offset, 1, MemoryBlockMidB2),
    CLASS_TABLE_METHOD("MidB", nullptr, g_offset_length, 2, MemoryBlockMidB3),
    CLASS_TABLE_METHOD("RightB", nullptr, g_bytes, 1, MemoryBlockRightB),
};
// This catches an added or removed entry, but not a reordering; when entries move, the indexes in
// kBlockResults have to move with them.
static_assert(std::size(g_methods) == 33);

// Methods whose result is a MemoryBlock.
constexpr int kBlockResults[] = { 12, 25, 29, 30, 31, 32 };

} // namespace

// Builds the class on the first call and returns the same static definition from then on.
ObjectDefinition* MemoryBlockDefinition()
{
    static ObjectDefinition s_definition;
    // The class name, not the built flag, marks a started build, so a call that arrives while the
    // tables are being filled gets the definition's address instead of starting a second build.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "MemoryBlock", sizeof(MemoryBlockObject), nullptr);
    s_definition.initializer = CLASS_TABLE_MEMBER(MemoryBlockInitializer);
    s_definition.finalizer = CLASS_TABLE_MEMBER(MemoryBlockFinalizer);
    // The address of the function's own static cannot be written in the tables above, so the types
    // that refer to this class or to TextEncoding are filled in here, before the tables are handed
    // over.
    for (int index : kBlockResults)
        g_methods[index].returnType = &s_definition;
    g_block_value[0].type = &s_definition;
    g_offset_length_encoding[2].type = TextEncodingDefinition();
    ClassAddConstants(&s_definition, g_constants, int32_t(std::size(g_constants)));
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    s_definition.built = 1;
    return &s_definition;
}

// Gives the starting value, true, until the first MemoryBlockInitializer has run its probe.
bool MemoryBlockHostIsLittleEndian() { return g_host_little_endian != 0; }

extern "C" {

void MemoryBlockInitializer(RuntimeObject* object)
{
    // The four bytes of the probe all differ, so the one at the lowest address tells the order:
    // 0x78 for little-endian, 0x12 for big-endian. Any other value is reported as a failed
    // assertion and leaves the flag as it was.
    uint32_t probe = 0x12345678;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    if (first == 0x78)
        g_host_little_endian = 1;
    else if (first == 0x12)
        g_host_little_endian = 0;
    else
        ReportFailedAssertion(kModule, __LINE__, "0");
    MemoryBlockObject* block = as_block(object);
    // A fresh block is in the unknown-size state with no memory. CreateMemoryBlock or the
    // constructor then turns it into an owned block, and ConvertPtrToMemoryBlock into a window.
    block->size = 0;
    block->data = nullptr;
    block->sizeKnown = 0;
    block->littleEndian = g_host_little_endian;
}

void MemoryBlockFinalizer(RuntimeObject* object)
{
    MemoryBlockObject* block = as_block(object);
    // A plain block of unknown size is skipped, so foreign memory that it merely points at is not
    // given back. An empty owned block has nothing to release either.
    if ((block->sizeKnown && block->size != 0) || block->viewState != kBytesPlain)
        release_bytes(block);
}

// Failure is told by a nil result and nothing is raised here for a negative count or for lack of
// memory, unlike memoryBlockNewConstructor.
RuntimeObject* CreateMemoryBlock(int32_t bytes)
{
    if (bytes < 0)
        return nullptr;
    uint8_t* data = nullptr;
    // Zero bytes allocate nothing: the result is a valid block of known size 0 with nil data.
    if (bytes > 0 && !(data = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1))))
        return nullptr;
    RuntimeObject* object = CreateInstance(MemoryBlockDefinition());
    if (!object) {
        // No object owns the bytes yet, so no finalizer would free them.
        std::free(data);
        return nullptr;
    }
    MemoryBlockObject* block = as_block(object);
    block->size = bytes;
    block->data = data;
    // From here on the bounds apply and the bytes belong to the block, to be released by its
    // finalizer.
    block->sizeKnown = 1;
    return object;
}

RuntimeObject* newMemoryBlock(int32_t bytes)
{
    RuntimeObject* object = CreateMemoryBlock(bytes);
    // A block of zero bytes has nil data, so the fill is skipped for it.
    if (object && as_block(object)->data)
        std::memset(as_block(object)->data, 0, size_t(bytes));
    return object;
}

// A nil pointer still gives an object; it has no data, so a typed read or write on it raises
// OutOfBoundsException.
RuntimeObject* PtrToMemoryBlock(void* pointer)
{
    RuntimeObject* object = CreateInstance(MemoryBlockDefinition());
    if (object)
        ConvertPtrToMemoryBlock(object, pointer);
    return object;
}

// Turns an existing block into a window of unknown size; the pointer's memory does not become the
// block's own.
void ConvertPtrToMemoryBlock(RuntimeObject* object, void* pointer)
{
    if (!object) {
        ReportFailedAssertion(kModule, __LINE__, "self");
        return;
    }
    MemoryBlockObject* block = as_block(object);
    // The old bytes must go before data is overwritten; afterwards their address would be lost and
    // the release would see the new pointer.
    release_bytes(block);
    block->data = static_cast<uint8_t*>(pointer);
    block->sizeKnown = 0;
    // The window is attached only once data and the size-known flag describe it, and a nil pointer
    // is not attached at all.
    if (pointer)
        MemoryBlockAttachWindow(block);
}

// The address is only lent: the block still owns its bytes, and resizing or releasing it makes the
// address stale. Nil gives nil, which memorySetPtr uses to store a nil block as 0.
void* memoryBlockGetPtr(RuntimeObject* object) { return object ? as_block(object)->data : nullptr; }

// Gives the block fresh zeroed bytes, dropping whatever it held before; a negative count is
// treated as 0.
void memoryBlockNewConstructor(RuntimeObject* object, int32_t bytes)
{
    MemoryBlockObject* block = as_block(object);
    bytes = std::max(bytes, 0);
    release_bytes(block);
    // Set before the allocation, so that zero bytes and a failed allocation both end as an empty
    // block of known size rather than as a window.
    block->sizeKnown = 1;
    if (bytes == 0)
        return;
    block->data = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    if (!block->data) {
        raise_out_of_memory();
        return;
    }
    // The size is written only once the bytes exist, so it never promises bytes that could not be
    // allocated.
    block->size = bytes;
}

// Reads the block without a nil test, so MemoryBlockMidB2 and MemoryBlockRightB rule out nil
// before calling it.
int32_t memoryBlockGetSize(RuntimeObject* object, int32_t)
{
    MemoryBlockObject* block = as_block(object);
    return block->sizeKnown ? block->size : kMemoryBlockSizeUnknown;
}

void memoryBlockSetSize(RuntimeObject* object, int32_t, int32_t size)
{
    MemoryBlockObject* block = as_block(object);
    // An unchanged size needs no work, with one exception: setting 0 on a window, whose size field
    // is also 0, must go on and turn it into an owned empty block.
    if (size == block->size && (block->sizeKnown || size != 0))
        return;
    if (size < 0) {
        RaiseOutOfBoundsException();
        return;
    }
    if (size == 0) {
        release_bytes(block);
        block->sizeKnown = 1;
        return;
    }
    // The new bytes are allocated before the old ones are released, so when memory runs out the
    // block keeps its contents.
    uint8_t* data = static_cast<uint8_t*>(std::calloc(size_t(size), 1));
    if (!data) {
        raise_out_of_memory();
        return;
    }
    // Growing from 4 to 10 keeps 4 bytes and leaves 6 zeros; shrinking from 10 to 4 keeps the
    // first 4. A window's length is unknown, so nothing is copied from it and the new bytes are
    // all zero.
    if (block->sizeKnown && block->data)
        std::memcpy(data, block->data, size_t(std::min(block->size, size)));
    // Must follow the copy, which still reads the old bytes.
    release_bytes(block);
    block->data = data;
    block->size = size;
    block->sizeKnown = 1;
}

// ---- Typed values ----

int32_t memoryGetLong(RuntimeObject* b, int32_t o) { return get<int32_t>(b, o); }
void memorySetLong(RuntimeObject* b, int32_t o, int32_t v) { set(b, o, v); }
uint32_t memoryGetUInt32(RuntimeObject* b, int32_t o) { return get<uint32_t>(b, o); }
void memorySetUInt32(RuntimeObject* b, int32_t o, uint32_t v) { set(b, o, v); }
int64_t memoryGetInt64(RuntimeObject* b, int32_t o) { return get<int64_t>(b, o); }
void memorySetInt64(RuntimeObject* b, int32_t o, int64_t v) { set(b, o, v); }
uint64_t memoryGetUInt64(RuntimeObject* b, int32_t o) { return get<uint64_t>(b, o); }
void memorySetUInt64(RuntimeObject* b, int32_t o, uint64_t v) { set(b, o, v); }
int16_t memoryGetInt16(RuntimeObject* b, int32_t o) { return get<int16_t>(b, o); }
void memorySetInt16(RuntimeObject* b, int32_t o, int16_t v) { set(b, o, v); }
uint16_t memoryGetUInt16(RuntimeObject* b, int32_t o) { return get<uint16_t>(b, o); }
void memorySetUInt16(RuntimeObject* b, int32_t o, uint16_t v) { set(b, o, v); }
// Read as a signed 16-bit value and widened, so the bytes FF FF give -1, where memoryGetUShort
// gives 65535.
int32_t memoryGetShort(RuntimeObject* b, int32_t o) { return get<int16_t>(b, o); }
int32_t memoryGetUShort(RuntimeObject* b, int32_t o) { return get<uint16_t>(b, o); }
// Only the low 16 bits are kept: 70000 is stored as 4464, and -1 as FF FF. No range error is
// raised.
void memorySetShort(RuntimeObject* b, int32_t o, int32_t v) { set(b, o, uint16_t(v)); }
int8_t memoryGetInt8(RuntimeObject* b, int32_t o) { return get<int8_t>(b, o); }
void memorySetInt8(RuntimeObject* b, int32_t o, int8_t v) { set(b, o, v); }
uint8_t memoryGetUInt8(RuntimeObject* b, int32_t o) { return get<uint8_t>(b, o); }
void memorySetUInt8(RuntimeObject* b, int32_t o, uint8_t v) { set(b, o, v); }
int32_t memoryGetByte(RuntimeObject* b, int32_t o) { return get<uint8_t>(b, o); }
// Only the low 8 bits are kept, so 300 is stored as 44.
void memorySetByte(RuntimeObject* b, int32_t o, int32_t v) { set(b, o, uint8_t(v)); }
double memoryGetSingle(RuntimeObject* b, int32_t o) { return get<float>(b, o); }
// Four bytes are written after rounding to single precision, so 0.1 reads back as about
// 0.100000001.
void memorySetSingle(RuntimeObject* b, int32_t o, double v) { set(b, o, float(v)); }
double memoryGetDouble(RuntimeObject* b, int32_t o) { return get<double>(b, o); }
void memorySetDouble(RuntimeObject* b, int32_t o, double v) { set(b, o, v); }

// The slot holds a 32-bit address, and the result is a new window of unknown size onto it. Zero
// gives nil, which also covers a failed read, since get then returns 0.
RuntimeObject* memoryGetPtr(RuntimeObject* b, int32_t o)
{
    uint32_t address = get<uint32_t>(b, o);
    return address ? PtrToMemoryBlock(reinterpret_cast<void*>(uintptr_t(address))) : nullptr;
}

void memorySetPtr(RuntimeObject* b, int32_t o, RuntimeObject* value)
{
    set(b, o, uint32_t(uintptr_t(memoryBlockGetPtr(value))));
}

// A Boolean is one byte, which no byte order changes: the fixed-width ways serve it.
bool memoryGetBoolean(RuntimeObject* b, int32_t o) { return get<uint8_t>(b, o) != 0; }
// Stores exactly 1 or 0, while the getter takes any non-zero byte as true.
void memorySetBoolean(RuntimeObject* b, int32_t o, bool value) { set(b, o, uint8_t(value ? 1 : 0)); }

// The result is 0x00RRGGBB for each supported depth. Another depth gives 0 without touching the
// block or raising.
uint32_t memoryGetColor(RuntimeObject* b, int32_t o, int32_t bits)
{
    switch (bits) {
    case 32:
        // The top byte is not part of the color and is masked off.
        return get<uint32_t>(b, o) & 0xFFFFFF;
    case 24: {
        // No integer type is three bytes wide, so this depth checks its range and picks the bytes
        // by hand. The bytes 11 22 33 read as 0x332211 with LittleEndian on and as 0x112233 with
        // it off.
        uint8_t* at = checked(b, o, 3);
        if (!at)
            return 0;
        bool little = as_block(b)->littleEndian;
        uint32_t red = little ? at[2] : at[0];
        uint32_t blue = little ? at[0] : at[2];
        return red << 16 | uint32_t(at[1]) << 8 | blue;
    }
    case 16: {
        uint32_t packed = get<uint16_t>(b, o);
        // Five bits per channel, red highest, and bit 15 ignored. Each channel is moved to the top
        // of its 8 bits with zeros below, so full intensity 31 becomes 248 and 0x7FFF reads as
        // 0xF8F8F8.
        return ((packed >> 10) & 31) << 19 | ((packed >> 5) & 31) << 11 | (packed & 31) << 3;
    }
    default:
        return 0;
    }
}

void memorySetColor(RuntimeObject* b, int32_t o, int32_t bits, uint32_t value)
{
    uint32_t red = (value >> 16) & 0xFF;
    uint32_t green = (value >> 8) & 0xFF;
    uint32_t blue = value & 0xFF;
    switch (bits) {
    // The value is stored whole, top byte included; memoryGetColor masks that byte off when
    // reading.
    case 32:
        set(b, o, value);
        break;
    case 24:
        if (uint8_t* at = checked(b, o, 3)) {
            bool little = as_block(b)->littleEndian;
            at[0] = uint8_t(little ? blue : red);
            at[1] = uint8_t(green);
            at[2] = uint8_t(little ? red : blue);
        }
        break;
    // The low three bits of each channel are dropped: 0xFF8040 becomes 31, 16 and 8, packed as
    // 0x7E08, and reads back as 0xF88040.
    case 16:
        set(b, o, uint16_t((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3)));
        break;
    default:
        break;
    }
}

// ---- Texts ----

StringRecord* memoryGetPString(RuntimeObject* b, int32_t o)
{
    // The length byte has to be known readable before it can say how much more must fit.
    uint8_t* at = checked(b, o, 1);
    if (!at)
        return TALVstring().leak();
    // The length byte counts too: with 4 bytes left a stored length of 3 passes, while 5 raises
    // and gives an empty text.
    if (int64_t(*at) + 1 > bytes_left(as_block(b), o)) {
        RaiseOutOfBoundsException();
        return TALVstring().leak();
    }
    return TALVstring::FromBytes(at + 1, *at, kEncodingUnknown).leak();
}

void memorySetPString(RuntimeObject* b, int32_t o, StringRecord* text)
{
    TALVstring t = TALVstring::share(text);
    // The length byte and the whole text are checked together before anything is written, so a
    // text that does not fit leaves the block unchanged.
    uint8_t* at = checked(b, o, int64_t(t.Length()) + 1);
    if (!at)
        return;
    // A text of more than 255 bytes is written whole; the length byte then
    // holds the low 8 bits of its length.
    at[0] = uint8_t(t.Length());
    std::memcpy(at + 1, t.Bytes(), t.Length());
}

StringRecord* memoryGetCString(RuntimeObject* b, int32_t o)
{
    uint8_t* at = checked(b, o, 1);
    if (!at)
        return TALVstring().leak();
    MemoryBlockObject* block = as_block(b);
    int64_t left = bytes_left(block, o);
    // Within known bounds a missing zero byte ends the text at the last byte of the block. For a
    // window onto foreign memory there is no such stop, and the memory has to contain the zero.
    size_t length = left != INT64_MAX ? strnlen(reinterpret_cast<char*>(at), size_t(left))
                                      : std::strlen(reinterpret_cast<char*>(at));
    return TALVstring::FromBytes(at, uint32_t(length), kEncodingUnknown).leak();
}

void memorySetCString(RuntimeObject* b, int32_t o, StringRecord* text)
{
    TALVstring t = TALVstring::share(text);
    // The closing zero needs room as well: "abc" takes 4 bytes.
    uint8_t* at = checked(b, o, int64_t(t.Length()) + 1);
    if (!at)
        return;
    // Zero bytes inside the text are copied like any others, but memoryGetCString would stop at
    // the first of them.
    std::memcpy(at, t.Bytes(), t.Length());
    at[t.Length()] = 0;
}

StringRecord* memoryGetWString(RuntimeObject* b, int32_t o)
{
    TALVstring result;
    // One byte is enough to pass this check; with a single byte left the limit below is 0 units
    // and the result is empty.
    uint8_t* at = checked(b, o, 1);
    if (!at)
        return result.leak();
    MemoryBlockObject* block = as_block(b);
    // Only whole units: a last odd byte of an owned block is not read.
    int64_t left = bytes_left(block, o);
    // Five bytes left allow two units.
    int64_t limit = left != INT64_MAX ? left / 2 : INT64_MAX;
    int64_t count = 0;
    auto unit = [&](int64_t i) {
        char16_t u;
        // Copied rather than read through a pointer, as the offset may be odd.
        std::memcpy(&u, at + 2 * i, 2);
        return block->littleEndian ? u : char16_t(u >> 8 | u << 8);
    };
    // The limit is tested before the unit is read, so the scan does not look past the last whole
    // unit when the closing zero is missing.
    while (count < limit && unit(count) != 0)
        ++count;
    // The two extra bytes keep the request above zero for an empty text. If the allocation fails,
    // an empty text is returned and nothing is raised.
    char16_t* units = static_cast<char16_t*>(std::malloc(size_t(count) * 2 + 2));
    if (!units)
        return result.leak();
    for (int64_t i = 0; i < count; ++i)
        units[i] = unit(i);
    result.SetUTF16(units, uint32_t(count));
    std::free(units);
    return result.leak();
}

void memorySetWString(RuntimeObject* b, int32_t o, StringRecord* text)
{
    TALVstring t = TALVstring::share(text);
    // Units are copied as UTF-16, so a text in another encoding is converted first and the length
    // is taken from the converted bytes.
    if (t.Encoding() != kEncodingUTF16)
        t = t.ToUTF16();
    uint32_t count = t.Length() / 2;
    // Two bytes per unit and two for the closing zero: "Hi" needs 6 bytes.
    uint8_t* at = checked(b, o, int64_t(count) * 2 + 2);
    if (!at)
        return;
    bool little = as_block(b)->littleEndian;
    uint8_t const* source = t.Bytes();
    // Runs one step past the text, where u stays 0, so the terminator is written by the same code
    // as the units.
    for (uint32_t i = 0; i <= count; ++i) {
        char16_t u = 0;
        if (i < count)
            std::memcpy(&u, source + 2 * i, 2);
        if (!little)
            u = char16_t(u >> 8 | u << 8);
        std::memcpy(at + 2 * i, &u, 2);
    }
}

StringRecord* memoryGetString(RuntimeObject* b, int32_t o, int32_t length, RuntimeObject* encoding)
{
    // A negative length is refused for windows too: it would read as a
    // count of nearly 4 GiB.
    if (length < 0) {
        RaiseOutOfBoundsException();
        return nullptr;
    }
    // The length is exact: zero bytes do not end the text, and a range that runs past the end
    // raises instead of being shortened.
    uint8_t* at = checked(b, o, length);
    if (!at)
        return nullptr;
    // Without an encoding object the bytes are marked as of unknown encoding; they are not
    // converted here.
    return TALVstring::FromBytes(at, uint32_t(length), encoding ? GetEncodingFromTEObject(encoding)
                                                                : kEncodingUnknown).leak();
}

void memorySetString(RuntimeObject* b, int32_t o, int32_t length, StringRecord* text)
{
    // Has to come before the casts to unsigned below, which would turn -1 into 4294967295.
    if (length < 0) {
        RaiseOutOfBoundsException();
        return;
    }
    uint8_t* at = checked(b, o, length);
    if (!at)
        return;
    TALVstring t = TALVstring::share(text);
    // The field is filled exactly: with a length of 5, "abc" is written with two zeros after it,
    // and "abcdefg" is cut to "abcde". Unlike memorySetCString, no closing zero is added when the
    // text fills the field.
    uint32_t copied = std::min(t.Length(), uint32_t(length));
    std::memcpy(at, t.Bytes(), copied);
    std::memset(at + copied, 0, size_t(length) - copied);
}

// ---- Conversions, operators and slices ----

StringRecord* MemoryBlockToStringOperator(RuntimeObject* object)
{
    MemoryBlockObject* block = as_block(object);
    // A window has no known length to copy, so it converts to an empty text, as an empty block
    // does.
    if (!block->sizeKnown || !block->data)
        return TALVstring().leak();
    return TALVstring::FromBytes(block->data, uint32_t(block->size), kEncodingUnknown).leak();
}

void MemoryBlockFromStringOperator(RuntimeObject* object, StringRecord* text)
{
    MemoryBlockObject* block = as_block(object);
    TALVstring t = TALVstring::share(text);
    release_bytes(block);
    block->sizeKnown = 1;
    if (t.Length() == 0)
        return;
    // The bytes need no clearing because the copy below fills them all.
    block->data = static_cast<uint8_t*>(std::malloc(t.Length()));
    if (!block->data) {
        raise_out_of_memory();
        return;
    }
    std::memcpy(block->data, t.Bytes(), t.Length());
    // Written last, so a failed allocation leaves an empty block.
    block->size = int32_t(t.Length());
}

// Joins the bytes of both blocks in a new one and leaves the operands unchanged.
RuntimeObject* MemoryBlockAddOperator(RuntimeObject* a, RuntimeObject* b)
{
    // Nil, an empty block and a window all count as 0 bytes, so their data is not read below, and
    // adding two nils gives an empty block rather than nil.
    auto bytes = [](RuntimeObject* o) {
        MemoryBlockObject* block = as_block(o);
        return block && block->data && block->sizeKnown ? block->size : 0;
    };
    // Summed in 64 bits: two blocks of 1500000000 bytes give 3000000000, which is over INT32_MAX,
    // and the result is nil without an exception.
    int64_t total = int64_t(bytes(a)) + bytes(b);
    if (total > INT32_MAX)
        return nullptr;
    // The sum keeps the host's byte order from the initializer; the LittleEndian settings of the
    // operands are not carried over.
    RuntimeObject* sum = CreateMemoryBlock(int32_t(total));
    if (!sum)
        return nullptr;
    uint8_t* out = as_block(sum)->data;
    if (bytes(a))
        std::memcpy(out, as_block(a)->data, size_t(bytes(a)));
    if (bytes(b))
        std::memcpy(out + bytes(a), as_block(b)->data, size_t(bytes(b)));
    return sum;
}

int32_t MemoryBlockCompareOperator(RuntimeObject* a, RuntimeObject* b)
{
    MemoryBlockObject* x = as_block(a);
    MemoryBlockObject* y = as_block(b);
    auto window = [](MemoryBlockObject* m) { return m && !m->sizeKnown && m->data; };
    auto size = [](MemoryBlockObject* m) { return m->sizeKnown ? m->size : 0; };
    // Also covers two nils.
    if (x == y)
        return 0;
    // A window with memory behind it is never equal to nil. The answer is -1 whichever side the
    // window is on, so this case gives no ordering.
    if ((window(x) && !y) || (window(y) && !x))
        return -1;
    // A block without known bytes counts as equal to nil. Windows have to be sorted out first,
    // since size gives 0 for them as well.
    if ((x && !y && size(x) == 0) || (y && !x && size(y) == 0))
        return 0;
    if (!x)
        return -1;
    if (!y)
        return 1;
    // Equal addresses settle it before any size is looked at. This also makes two empty blocks
    // equal, as both have nil data.
    if (x->data == y->data)
        return 0;
    // A window counts as size 0, so none of its bytes are compared and only the sizes decide.
    int32_t common = std::min(size(x), size(y));
    for (int32_t i = 0; i < common; ++i)
        if (x->data[i] != y->data[i])
            return int32_t(x->data[i]) - int32_t(y->data[i]);
    // When one block is the beginning of the other, the shorter one ranks lower.
    return size(x) < size(y) ? -1 : size(x) > size(y) ? 1 : 0;
}

// LeftB, RightB and both forms of MidB end here. The result is an independent copy, or nil when no
// byte of the range lies inside the block or its size is unknown.
RuntimeObject* MemoryBlockMidB3(RuntimeObject* object, int32_t offset, int32_t length)
{
    MemoryBlockObject* block = as_block(object);
    if (!block || !block->sizeKnown)
        return nullptr;
    int64_t from = offset;
    int64_t count = length;
    // The part before the start is cut off the length: offset -2 with length 5 becomes offset 0
    // with length 3.
    if (from < 0) {
        count += from;
        from = 0;
    }
    if (from >= block->size)
        return nullptr;
    // The end is cut as well: size 10, offset 8 and length 5 give 2 bytes.
    count = std::min(count, int64_t(block->size) - from);
    // An empty range gives nil, not an empty block, so the copy below always has at least one byte
    // and data on both sides.
    if (count <= 0)
        return nullptr;
    RuntimeObject* part = CreateMemoryBlock(int32_t(count));
    if (!part)
        return nullptr;
    std::memcpy(as_block(part)->data, block->data + from, size_t(count));
    // The copied bytes keep their order, so the part needs the same setting for typed reads to
    // give the same values.
    as_block(part)->littleEndian = block->littleEndian;
    return part;
}

// A count above the size gives a copy of the whole block, and zero or a negative count gives nil.
RuntimeObject* MemoryBlockLeftB(RuntimeObject* block, int32_t bytes) { return MemoryBlockMidB3(block, 0, bytes); }

RuntimeObject* MemoryBlockMidB2(RuntimeObject* block, int32_t offset)
{
    if (!block)
        return nullptr;
    // For a size of 10 and an offset of -3 the rest is 13, and MemoryBlockMidB3 takes the 3 off
    // again and copies all 10. For a window the value does not matter, as MemoryBlockMidB3 returns
    // nil.
    int64_t rest = int64_t(memoryBlockGetSize(block, 0)) - offset;
    return MemoryBlockMidB3(block, offset, int32_t(std::clamp<int64_t>(rest, INT32_MIN, INT32_MAX)));
}

RuntimeObject* MemoryBlockRightB(RuntimeObject* block, int32_t bytes)
{
    if (!block)
        return nullptr;
    // Size 10 and 4 bytes start at 6. Asking for 15 starts at -5, and MemoryBlockMidB3 shortens
    // the length to 10, which is the whole block.
    int64_t from = int64_t(memoryBlockGetSize(block, 0)) - bytes;
    if (from < INT32_MIN)
        from = INT32_MIN;   // the length is cut to the block below
    return MemoryBlockMidB3(block, int32_t(from), bytes);
}

} // extern "C"
