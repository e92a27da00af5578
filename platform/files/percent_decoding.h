// platform/files/percent_decoding.h
//
// The decoding of percent escapes in bytes: a "%" that two hexadecimal
// digits (of either case) follow stands for the byte they give; any other
// byte, a lone "%" among them, stays as it is. The platform's trash records,
// file URLs and the text function PercentDecode all decode with it.
#pragma once

#include "platform/text/hex_digit_value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The byte of a valid escape starting at `i` of the `length` bytes at
// `text`, or -1 where none starts there.
inline int PercentEscapedByte(uint8_t const* text, size_t length, size_t i)
{
    if (text[i] != '%' || length - i < 3)
        return -1;
    int const high = HexDigitValue(text[i + 1]);
    int const low = HexDigitValue(text[i + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

inline std::string PercentDecodeBytes(std::string_view text)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        int const byte = PercentEscapedByte(bytes, text.size(), i);
        if (byte >= 0) {
            out += char(byte);
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}
