// platform/files/host_names.cpp: host names to Windows names and back, with
// the bytes that a Windows name cannot hold escaped into the private use
// area (see host_names.h).
#include "platform/files/host_names.h"

#include <cstdint>

namespace {

constexpr char32_t kEscapeBase = 0xF000;

// The ASCII bytes that a Windows name cannot hold.
bool forbidden_in_windows_name(uint8_t byte)
{
    switch (byte) {
    case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return byte < 0x20;
    }
}

bool continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `at` (1 to 4) and its
// code point; 0 when the byte there starts none (an ASCII byte is 1).
size_t decode(std::string_view text, size_t at, char32_t& codePoint)
{
    uint8_t const lead = uint8_t(text[at]);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length;
    uint8_t low = 0x80, high = 0xBF;   // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;   // no overlong forms
        else if (lead == 0xED)
            high = 0x9F;   // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;   // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    uint8_t const second = uint8_t(text[at + 1]);
    if (second < low || second > high)
        return 0;
    char32_t value = lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        uint8_t const next = uint8_t(text[at + i]);
        if (!continuation(next))
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    codePoint = value;
    return length;
}

void append_utf16(std::u16string& out, char32_t codePoint)
{
    if (codePoint < 0x10000) {
        out += char16_t(codePoint);
    } else {
        codePoint -= 0x10000;
        out += char16_t(0xD800 + (codePoint >> 10));
        out += char16_t(0xDC00 + (codePoint & 0x3FF));
    }
}

void append_utf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

} // namespace

bool PlatformIsHostByteEscape(char32_t codePoint)
{
    if (codePoint < kEscapeBase || codePoint > kEscapeBase + 0xFF)
        return false;
    uint8_t const byte = uint8_t(codePoint - kEscapeBase);
    return byte >= 0x80 || (byte != 0 && forbidden_in_windows_name(byte));
}

std::u16string PlatformWindowsNameFromHost(std::string_view name)
{
    std::u16string out;
    out.reserve(name.size());
    for (size_t at = 0; at < name.size();) {
        char32_t codePoint = 0;
        size_t const length = decode(name, at, codePoint);
        if (length == 0 || (length == 1 && forbidden_in_windows_name(uint8_t(codePoint)))
            || PlatformIsHostByteEscape(codePoint)) {
            // One byte that a Windows name cannot hold (or the first byte of
            // an escape spelt out on the host, whose others follow in turn:
            // they are continuation bytes, which start no sequence).
            out += char16_t(kEscapeBase + uint8_t(name[at]));
            ++at;
            continue;
        }
        append_utf16(out, codePoint);
        at += length;
    }
    return out;
}

bool PlatformHostNameFromWindows(std::u16string_view name, std::string& host)
{
    host.clear();
    host.reserve(name.size());
    for (size_t at = 0; at < name.size(); ++at) {
        char32_t codePoint = name[at];
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            if (codePoint >= 0xDC00 || at + 1 == name.size() || name[at + 1] < 0xDC00 || name[at + 1] > 0xDFFF)
                return false;
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (name[at + 1] - 0xDC00);
            ++at;
        }
        if (PlatformIsHostByteEscape(codePoint))
            host += char(codePoint - kEscapeBase);
        else
            append_utf8(host, codePoint);
    }
    return true;
}
