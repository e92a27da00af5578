// tests/support/image_bytes.h: building image parts byte by byte in tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A little-endian 32-bit word.
inline void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A little-endian word written in place, at byte `at`.
inline void put32(Bytes& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void put16(Bytes& b, uint32_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// A name of the import records: length byte, the bytes, a zero byte.
inline void put_name(Bytes& b, std::string const& name)
{
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
}
