// runtime/strings/utf16_scratch.h
//
// An aligned buffer of UTF-16 units for work that reads or writes units
// through aligned pointers (the system conversions, the console's UTF-8
// writer): a string record's own units start at an odd address and are only
// copied, never read as units in C++. Owns its block; `count` units, of which
// the first are in use.
#pragma once

#include "runtime/memory/memory.h"

#include <cstdint>
#include <cstring>

class Utf16Scratch {
public:
    // Room for `count` units (at least one, so that units() is never null),
    // not cleared.
    explicit Utf16Scratch(uint32_t count)
        : m_units(static_cast<char16_t*>(RuntimeNewPtr(count ? count * 2 : 2, MayFail::No))),
          m_count(count)
    {
    }
    // The `count` units that start at `bytes`, aligned or not.
    static Utf16Scratch CopyOf(void const* bytes, uint32_t count)
    {
        Utf16Scratch scratch(count);
        if (count)
            std::memcpy(scratch.m_units, bytes, count * 2);
        return scratch;
    }
    ~Utf16Scratch() { RuntimeDisposePtr(m_units); }
    Utf16Scratch(Utf16Scratch&& other) noexcept : m_units(other.m_units), m_count(other.m_count)
    {
        other.m_units = nullptr;
        other.m_count = 0;
    }
    Utf16Scratch(Utf16Scratch const&) = delete;
    Utf16Scratch& operator=(Utf16Scratch const&) = delete;
    Utf16Scratch& operator=(Utf16Scratch&&) = delete;

    char16_t* units() { return m_units; }
    uint32_t count() const { return m_count; }
    // Keeps the first `count` units; the rest of the room is cleared.
    void shorten(uint32_t count)
    {
        std::memset(m_units + count, 0, (m_count - count) * 2);
        m_count = count;
    }

private:
    char16_t* m_units;
    uint32_t m_count;
};
