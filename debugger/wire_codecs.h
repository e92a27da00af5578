// debugger/wire_codecs.h
//
// The two encodings of the debugger protocol's arguments: numbers as
// fixed-width upper-case hexadecimal, most significant digit first (the
// bytes of a little-endian value from the highest address down), and
// strings as their text encoding in 8 digits, a colon and their bytes as
// digit pairs. Neither ever produces a blank or a carriage return, which is
// what keeps the protocol's framing unambiguous.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>

// 2n upper-case digits for the n bytes at `bytes`.
TALVstring DebuggerEncodeHex(void const* bytes, uint32_t count);
// Stores the value of the digits in the n bytes: a text of another length
// than 2n is padded with zeros on the left or keeps its last 2n digits.
// Lower-case letters count as digits too; any other character counts as 0.
void DebuggerDecodeHex(TALVstring const& text, void* bytes, uint32_t count);

// The encoding (nil: ASCII, 0x600), a colon, the bytes.
TALVstring DebuggerEncodeString(TALVstring const& text);
// The inverse: the first field is the encoding; the second, without its
// trailing blanks and tabs, the bytes (an odd last digit is a high nibble);
// an empty second field is nil.
TALVstring DebuggerDecodeString(TALVstring const& text);

// The 8 digits of a 32-bit value, the form of every address and line.
TALVstring DebuggerHex32(uint32_t value);
