// text/strings/backslash_escapes.cpp: backslash escape and unescape. Both count the
// output first and build it in one allocation.
#include "text/strings/backslash_escapes.h"

#include "runtime/strings/string_record.h"
#include "text/numbers/hex_digits.h"

namespace {

// The letter after the backslash for a byte escaped by name, or 0.
char escape_letter(uint8_t byte)
{
    switch (byte) {
    case 7: return 'a';
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 11: return 'v';
    case 12: return 'f';
    case 13: return 'r';
    case '"': case '\'': case '?': case '\\': return char(byte);
    default: return 0;
    }
}

// The byte a named escape stands for; an unknown letter stands for itself.
uint8_t unescaped(uint8_t letter)
{
    switch (letter) {
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return letter;
    }
}

// Walks the escapes of `text`; with `out` nil it only counts.
uint32_t decode_into(uint8_t const* in, uint32_t length, uint8_t* out)
{
    uint32_t written = 0;
    uint32_t i = 0;
    while (i < length) {
        uint8_t byte = in[i];
        if (byte != '\\' || i + 1 == length) {
            // An ordinary byte, or a lone backslash at the very end.
            if (out)
                out[written] = byte;
            ++written;
            ++i;
            continue;
        }
        uint8_t letter = in[i + 1];
        if (letter != 'x') {
            if (out)
                out[written] = unescaped(letter);
            ++written;
            i += 2;
            continue;
        }
        // \x and up to two digits, as far as the text goes; a digit that
        // is not hex contributes nothing but is consumed.
        uint32_t value = 0;
        uint32_t end = i + 4 < length ? i + 4 : length;
        for (uint32_t k = i + 2; k < end; ++k) {
            int digit = HexDigitValue(in[k]);
            if (digit >= 0)
                value = value * 16 + uint32_t(digit);
        }
        if (out)
            out[written] = uint8_t(value);
        ++written;
        i = end;
    }
    return written;
}

} // namespace

TALVstring EncodeBackslashEscape(TALVstring const& text)
{
    if (text.IsNil())
        return TALVstring();
    uint8_t const* in = text.Bytes();
    uint32_t length = text.Length();
    uint64_t total = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte = in[i];
        total += escape_letter(byte) ? 2 : (byte < 0x20 || byte > 0x7E) ? 4 : 1;
    }
    TALVstring result;
    result.Allocate(uint32_t(total));
    result.SetEncoding(kEncodingASCII);
    auto* out = const_cast<uint8_t*>(result.Bytes());
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte = in[i];
        if (char letter = escape_letter(byte)) {
            *out++ = '\\';
            *out++ = uint8_t(letter);
        } else if (byte < 0x20 || byte > 0x7E) {
            *out++ = '\\';
            *out++ = 'x';
            *out++ = uint8_t(kUpperHexDigits[byte >> 4]);
            *out++ = uint8_t(kUpperHexDigits[byte & 15]);
        } else {
            *out++ = byte;
        }
    }
    return result;
}

TALVstring DecodeBackslashEscape(TALVstring const& text)
{
    if (text.IsNil())
        return TALVstring();
    uint32_t total = decode_into(text.Bytes(), text.Length(), nullptr);
    TALVstring result;
    result.Allocate(total);
    result.SetEncoding(kEncodingUTF8);
    decode_into(text.Bytes(), text.Length(), const_cast<uint8_t*>(result.Bytes()));
    return result;
}

extern "C" {

StringRecord* EncodeBackslashEscapeString(StringRecord* text)
{
    return EncodeBackslashEscape(TALVstring::share(text)).leak();
}

StringRecord* DecodeBackslashEscapeString(StringRecord* text)
{
    return DecodeBackslashEscape(TALVstring::share(text)).leak();
}

} // extern "C"
