// runtime/strings/string_record_blocks.h
//
// The block of a string record and the inline builders of a fresh one, for
// the builders that make records most often (one-byte strings, Chr) and are
// called through entry points elsewhere: a record is built where it is
// asked for, without a call, from the small-block pool's free list.
//
// Invariant of every block built here: it is length + 24 bytes, data ==
// record + 20, bufferSize == length + 2, data[0] is the length byte and the
// terminator and two more zero bytes follow the text (see string_record.h).
// The caller holds the string lock.
#pragma once

#include "runtime/memory/small_block_pool.h"
#include "runtime/talvex_abi.h"

#include <cstdint>
#include <cstring>

namespace string_record_blocks {

// The zero bytes behind the data area that end a wide view.
inline constexpr uint32_t kWideEndBytes = 2;

// The size of a record's block, from the buffer size it was built with.
inline uint32_t BlockSize(uint32_t bufferSize) { return bufferSize + TALVEX_STRING_DATA_OFFSET + kWideEndBytes; }

// The header of a fresh record of `length` (> 0) text bytes in `block`.
[[gnu::always_inline]] inline StringRecord* RecordHeader(void* block, uint32_t length, uint32_t encoding)
{
    auto* record = static_cast<StringRecord*>(block);
    record->refCount = 1;
    record->data = reinterpret_cast<uint8_t*>(record) + TALVEX_STRING_DATA_OFFSET;
    record->bufferSize = length + 2;
    record->length = length;
    record->encoding = encoding;
    return record;
}

// A record of one byte. Its data area (the length byte 1, the byte, the
// terminator and the two zero bytes behind) is written as one word and one
// byte.
[[gnu::always_inline]] inline StringRecord* OneByteRecordHeld(uint8_t byte, uint32_t encoding)
{
    StringRecord* record = RecordHeader(PooledNewBlock(BlockSize(3)), 1, encoding);
    uint32_t const head = 1u | uint32_t(byte) << 8;
    std::memcpy(record->data, &head, sizeof head);
    record->data[4] = 0;
    return record;
}

} // namespace string_record_blocks
