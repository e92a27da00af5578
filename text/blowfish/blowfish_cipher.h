// text/blowfish/blowfish_cipher.h
//
// _Blowfish: the 64-bit block cipher with 16 rounds, keyed by a text, over
// Integer pairs or whole MemoryBlocks in electronic-codebook mode (every
// 8-byte block on its own, each 4-byte half in the block's byte order).
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"
#include "text/blowfish/blowfish_pi_tables.h"

#include <cstddef>
#include <cstdint>

struct BlowfishObject {
    RuntimeObject header;
    uint32_t s[4][256];
    uint32_t p[kBlowfishPWords];
};
static_assert(offsetof(BlowfishObject, s) == 24);
static_assert(offsetof(BlowfishObject, p) == 24 + 4096);
static_assert(sizeof(BlowfishObject) == 24 + 4096 + 72);

// The longest key that the schedule reads: one byte for each byte of the
// P-array; the rest of a longer key is ignored.
inline constexpr uint32_t kBlowfishLongestKey = kBlowfishPWords * 4;

ObjectDefinition* BlowfishDefinition();

extern "C" {
// Empty key (or one that starts with a zero byte): reported, the tables are
// left as they are (zero for a new object).
void BlowfishInitialize(RuntimeObject* self, StringRecord* key);
void BlowfishEncipher(RuntimeObject* self, int32_t* xl, int32_t* xr);
void BlowfishDecipher(RuntimeObject* self, int32_t* xl, int32_t* xr);
// A size that is not a multiple of 8 raises UnsupportedFormatException and
// leaves the block as it was; a nil block or one without data is left alone.
void BlowfishEncipherByBlock(RuntimeObject* self, RuntimeObject* block);
void BlowfishDecipherByBlock(RuntimeObject* self, RuntimeObject* block);
}

