// runtime/memory/copy_bytes.h: a memcpy for the many short runs that string
// records and joined texts are made of.
#pragma once

#include <cstdint>
#include <cstring>

namespace copy_bytes_detail {

// A run of sizeof(Word) to 2 * sizeof(Word) bytes as its first and its last
// word, which overlap in the middle.
template <typename Word>
[[gnu::always_inline]] inline void copy_ends(uint8_t* to, uint8_t const* from, uint32_t length)
{
    Word head, tail;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + length - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + length - sizeof(Word), &tail, sizeof(Word));
}

} // namespace copy_bytes_detail

// Copies `length` bytes from `from` to `to` (which do not overlap) and
// returns the end of the copy. Up to 16 bytes go as two overlapping loads and
// stores, without a call; longer runs go to memcpy.
[[gnu::always_inline]] inline uint8_t* CopyBytes(uint8_t* to, uint8_t const* from, uint32_t length)
{
    if (length > 16) {
        std::memcpy(to, from, length);
    } else if (length >= 8) {
        copy_bytes_detail::copy_ends<uint64_t>(to, from, length);
    } else if (length >= 4) {
        copy_bytes_detail::copy_ends<uint32_t>(to, from, length);
    } else {
        for (uint32_t i = 0; i < length; ++i)
            to[i] = from[i];
    }
    return to + length;
}
