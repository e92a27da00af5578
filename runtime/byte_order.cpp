// runtime/byte_order.cpp
//
// Byte-order reversal for streams, MemoryBlock, virtual volumes and the
// database engine, whose files are big-endian on every processor.
#include "runtime/utility.h"

#include <cstring>

void SwapBytes(void* bytes, uint32_t count)
{
    auto* p = static_cast<uint8_t*>(bytes);
    for (uint32_t i = 0; i < count / 2; ++i) {
        uint8_t const byte = p[i];
        p[i] = p[count - 1 - i];
        p[count - 1 - i] = byte;
    }
}

uint16_t ByteSwap16(uint16_t value) { return __builtin_bswap16(value); }

uint16_t ByteSwapUInt16(uint16_t value) { return __builtin_bswap16(value); }

uint32_t ByteSwap32(uint32_t value) { return __builtin_bswap32(value); }

uint32_t ByteSwapUInt32(uint32_t value) { return __builtin_bswap32(value); }

double ByteSwap64(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    bits = __builtin_bswap64(bits);
    memcpy(&value, &bits, sizeof value);
    return value;
}
