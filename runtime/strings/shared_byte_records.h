// runtime/strings/shared_byte_records.h
//
// The records of one byte that Chr gives out: one static record for each
// byte below 0x80 tagged ASCII and one for each of the 256 bytes with no
// particular encoding, shared by every caller instead of one record built
// and freed a call. Each record has the layout of a built one (data at +20,
// buffer size 3, the length byte 1, the byte, its terminator and the two
// zero bytes behind).
//
// Invariants: a record holds kSharedByteRecordPin references of its own
// besides its callers', so no release brings its count to 0 (it is never
// given to the pool) and no path that writes into a record it holds alone
// (count 1, as ByteAt does) takes it for its own; nothing writes into its
// tag, length or bytes. The table is filled at compile time, so taking a
// record is one atomic add, which a second system thread may make as well.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

struct SharedByteRecord {
    StringRecord header;
    uint8_t area[8];   // the data area and the two zero bytes behind it
};
static_assert(offsetof(SharedByteRecord, area) == TALVEX_STRING_DATA_OFFSET, "the data area follows the header");

// ASCII records at 0 to 127, the others at 128 + byte.
inline constexpr uint32_t kSharedByteRecordCount = 128 + 256;
inline constexpr int32_t kSharedByteRecordPin = 0x40000000;

struct SharedByteRecordTable {
    SharedByteRecord records[kSharedByteRecordCount];
};
extern SharedByteRecordTable g_shared_byte_records __attribute__((visibility("hidden")));

// The record of `byte`, tagged ASCII when `ascii` (the byte is below 0x80)
// and with no particular encoding otherwise, with one reference for the
// caller.
inline StringRecord* TakeSharedByteRecord(uint8_t byte, bool ascii)
{
    StringRecord* record = &g_shared_byte_records.records[ascii ? uint32_t(byte) : 128u + byte].header;
    __atomic_fetch_add(&record->refCount, 1, __ATOMIC_RELAXED);
    return record;
}

// Whether the record is one of the table's, which nobody may write into.
inline bool IsSharedByteRecord(StringRecord const* record)
{
    auto const at = reinterpret_cast<uintptr_t>(record);
    auto const first = reinterpret_cast<uintptr_t>(&g_shared_byte_records);
    return at - first < sizeof g_shared_byte_records;
}
