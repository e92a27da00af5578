// files/virtual_volume/volume_bytes.h
//
// 32-bit integers and doubles in a chosen byte order, as the container of a
// virtual volume holds them, whatever the processor's own order.
#pragma once

#include <cstdint>
#include <cstring>

// Big puts the most significant byte first.
enum class VolumeByteOrder { Big, Little };

inline uint32_t VolumeGet32(uint8_t const* p, VolumeByteOrder order = VolumeByteOrder::Big)
{
    // Widening before the shift keeps a top byte of 128 or more out of the sign bit of int. Bytes
    // 0, 0, 1, 2 read as 258 in Big order.
    if (order == VolumeByteOrder::Big)
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

inline void VolumePut32(uint8_t* p, uint32_t value, VolumeByteOrder order = VolumeByteOrder::Big)
{
    for (int i = 0; i < 4; ++i) {
        int const shift = order == VolumeByteOrder::Big ? 24 - 8 * i : 8 * i;
        p[i] = uint8_t(value >> shift);
    }
}

inline double VolumeGetDouble(uint8_t const* p, VolumeByteOrder order)
{
    uint64_t bits = 0;
    // Bytes are gathered from the most significant down, which in Little order starts at p[7].
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | p[order == VolumeByteOrder::Big ? i : 7 - i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void VolumePutDouble(uint8_t* p, double value, VolumeByteOrder order)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Here i counts from the least significant byte, so Big order stores the first one at p[7].
    for (int i = 0; i < 8; ++i)
        p[order == VolumeByteOrder::Big ? 7 - i : i] = uint8_t(bits >> (8 * i));
}
