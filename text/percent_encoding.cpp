// text/percent_encoding.cpp: percent encode and decode; both count the
// output exactly first and build it in one allocation.
#include "text/percent_encoding.h"

#include "runtime/strings/string_record.h"
#include "text/hex_digits.h"

namespace {

bool stays(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
        || c == '.' || c == '_';
}

// The byte of a valid %XX at position i, or -1.
int escaped_byte(uint8_t const* in, uint32_t length, uint32_t i)
{
    if (in[i] != '%' || length - i < 3)
        return -1;
    int high = HexDigitValue(in[i + 1]);
    int low = HexDigitValue(in[i + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

} // namespace

TALVstring PercentEncode(TALVstring const& text)
{
    if (text.IsNil())
        return TALVstring();
    uint8_t const* in = text.Bytes();
    uint32_t length = text.Length();
    uint64_t total = 0;
    for (uint32_t i = 0; i < length; ++i)
        total += stays(in[i]) ? 1 : 3;
    TALVstring result;
    result.Allocate(uint32_t(total));
    result.SetEncoding(kEncodingASCII);
    auto* out = const_cast<uint8_t*>(result.Bytes());
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t c = in[i];
        if (stays(c)) {
            *out++ = c;
        } else {
            *out++ = '%';
            *out++ = uint8_t(kUpperHexDigits[c >> 4]);
            *out++ = uint8_t(kUpperHexDigits[c & 15]);
        }
    }
    return result;
}

TALVstring PercentDecode(TALVstring const& text, uint32_t encoding)
{
    if (text.IsNil())
        return TALVstring();
    uint8_t const* in = text.Bytes();
    uint32_t length = text.Length();
    uint32_t total = 0;
    for (uint32_t i = 0; i < length; ++total)
        i += escaped_byte(in, length, i) >= 0 ? 3 : 1;
    TALVstring result;
    result.Allocate(total);
    result.SetEncoding(encoding);
    auto* out = const_cast<uint8_t*>(result.Bytes());
    for (uint32_t i = 0; i < length;) {
        int byte = escaped_byte(in, length, i);
        if (byte >= 0) {
            *out++ = uint8_t(byte);
            i += 3;
        } else {
            *out++ = in[i++];
        }
    }
    return result;
}
