// debugger/wire_codecs.cpp
//
// The hexadecimal and string codecs of the debugger protocol.
#include "debugger/wire_codecs.h"

#include "text/numbers/hex_digits.h"

#include <string>

namespace {

// A character that is no digit counts as 0.
int digit_value(char c)
{
    int const value = HexDigitValue(uint8_t(c));
    return value < 0 ? 0 : value;
}

void append_byte(std::string& out, uint8_t byte)
{
    out += kUpperHexDigits[byte >> 4];
    out += kUpperHexDigits[byte & 15];
}

TALVstring ascii_text(std::string const& text)
{
    return TALVstring::FromBytes(text.data(), uint32_t(text.size()), kEncodingASCII);
}

} // namespace

// Walks the bytes from the last to the first, so a little-endian value reads in its usual order:
// 0x1A2B lies in memory as 2B 1A and comes out as "1A2B".
TALVstring DebuggerEncodeHex(void const* bytes, uint32_t count)
{
    auto const* source = static_cast<uint8_t const*>(bytes);
    std::string out;
    out.reserve(size_t(count) * 2);
    for (uint32_t i = count; i > 0; --i)
        append_byte(out, source[i - 1]);
    return ascii_text(out);
}

void DebuggerDecodeHex(TALVstring const& text, void* bytes, uint32_t count)
{
    size_t const width = size_t(count) * 2;
    std::string digits(reinterpret_cast<char const*>(text.Bytes()), text.Length());
    // Either branch leaves exactly 2 * count digits, which the indexing in the loop below relies
    // on. With count 4, "1F" becomes "0000001F" and "123456789" keeps "23456789".
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    else if (digits.size() > width)
        digits.erase(0, digits.size() - width);
    // The first pair is the most significant byte, the last one in memory.
    auto* target = static_cast<uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i) {
        int const high = digit_value(digits[size_t(i) * 2]);
        int const low = digit_value(digits[size_t(i) * 2 + 1]);
        target[count - 1 - i] = uint8_t(high << 4 | low);
    }
}

TALVstring DebuggerEncodeString(TALVstring const& text)
{
    uint32_t const encoding = text.Encoding();
    std::string out;
    out.reserve(9 + size_t(text.Length()) * 2);
    // Shifting the value, not reading its memory, puts the top byte first: 0x600 gives "00000600".
    // These 8 digits and the colon are the 9 characters reserved above.
    for (int shift = 24; shift >= 0; shift -= 8)
        append_byte(out, uint8_t(encoding >> shift));
    out += ':';
    uint8_t const* data = text.Bytes();
    for (uint32_t i = 0; i < text.Length(); ++i)
        append_byte(out, data[i]);
    return ascii_text(out);
}

TALVstring DebuggerDecodeString(TALVstring const& text)
{
    std::string const whole(reinterpret_cast<char const*>(text.Bytes()), text.Length());
    size_t const colon = whole.find(':');
    uint32_t encoding = 0;
    // The field need not have all 8 digits, since the decoder pads it: "600:41" still gives
    // encoding 0x600.
    DebuggerDecodeHex(ascii_text(whole.substr(0, colon)), &encoding, 4);
    if (colon == std::string::npos)
        return TALVstring();
    std::string data = whole.substr(colon + 1);
    // A further colon ends the data, and what follows it is ignored: "600:4142:99" yields the
    // bytes 41 42.
    if (size_t const second = data.find(':'); second != std::string::npos)
        data.erase(second);
    while (!data.empty() && (data.back() == ' ' || data.back() == '\t'))
        data.pop_back();
    // Tested after the trimming, so a field of blanks alone is nil too, and the encoding read
    // above is dropped.
    if (data.empty())
        return TALVstring();
    std::string bytes((data.size() + 1) / 2, '\0');
    // Even positions fill the high nibble and odd ones add the low nibble. "414" needs (3 + 1) / 2
    // = 2 bytes and gives 41 40.
    for (size_t i = 0; i < data.size(); ++i) {
        int const value = digit_value(data[i]);
        bytes[i / 2] = char(uint8_t(bytes[i / 2]) | (i % 2 == 0 ? value << 4 : value));
    }
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), encoding);
}

TALVstring DebuggerHex32(uint32_t value) { return DebuggerEncodeHex(&value, 4); }
