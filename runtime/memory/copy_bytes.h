// runtime/memory/copy_bytes.h: a memcpy for the many short runs that string
// records and joined texts are made of.
#pragma once

#include <cstdint>
#include <cstring>

// Copies `length` bytes from `from` to `to` (which do not overlap) and
// returns the end of the copy. Up to 16 bytes go as two overlapping loads and
// stores, without a call; longer runs go to memcpy.
[[gnu::always_inline]] inline uint8_t* CopyBytes(uint8_t* to, uint8_t const* from, uint32_t length)
{
    if (length > 16) {
        std::memcpy(to, from, length);
    } else if (length >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + length - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + length - 8, &tail, 8);
    } else if (length >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + length - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + length - 4, &tail, 4);
    } else {
        for (uint32_t i = 0; i < length; ++i)
            to[i] = from[i];
    }
    return to + length;
}
