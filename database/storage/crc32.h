// database/storage/crc32.h
//
// The CRC-32 of the journal's checksums: zlib's crc32, value for value (the
// polynomial 0x04C11DB7 reflected, the value inverted before and after, so
// that Crc32(Crc32(0, a), b) is the CRC of a followed by b). Where the
// processor multiplies without carries (PCLMULQDQ), runs of 64 bytes and
// more are folded 64 bytes a step; what is left, and everything on a
// processor without it, goes through zlib's table.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32(uint32_t crc, uint8_t const* bytes, size_t count);

// Whether this processor folds (the tests compare both ways with zlib's).
bool Crc32Folds();
