// text/strings/percent_encoding.cpp: percent encode and decode; both count the
// output exactly first and build it in one allocation.
#include "text/strings/percent_encoding.h"

#include "platform/files/percent_decoding.h"
#include "runtime/strings/string_record.h"
#include "text/numbers/hex_digits.h"

namespace {

// "%" is not among the bytes that stay, so a literal one becomes %25 and PercentDecode gives back
// the original bytes.
bool stays(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
        || c == '.' || c == '_';
}

} // namespace

TALVstring PercentEncode(TALVstring const& text)
{
    if (text.IsNil())
        return TALVstring();
    uint8_t const* in = text.Bytes();
    uint32_t length = text.Length();
    uint64_t total = 0;
    // Must use the same test as the writing loop, which has no bounds check of its own: "a b"
    // counts 1 + 3 + 1 = 5 bytes for a%20b.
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
    // The index moves over the input while total counts output bytes: "%41b" takes steps of 3 and
    // 1, giving 2.
    for (uint32_t i = 0; i < length; ++total)
        i += PercentEscapedByte(in, length, i) >= 0 ? 3 : 1;
    TALVstring result;
    result.Allocate(total);
    result.SetEncoding(encoding);
    auto* out = const_cast<uint8_t*>(result.Bytes());
    for (uint32_t i = 0; i < length;) {
        // A negative value means no escape starts here; zero is a valid result, so %00 yields a
        // zero byte.
        int byte = PercentEscapedByte(in, length, i);
        if (byte >= 0) {
            *out++ = uint8_t(byte);
            i += 3;
        } else {
            *out++ = in[i++];
        }
    }
    return result;
}
