// text/strings/string_trimming.cpp: white space trimming in the three text forms.
#include "text/strings/string_trimming.h"

#include "runtime/strings/string_record.h"
#include "text/strings/string_forms.h"
#include "text/encodings/text_encoding.h"
#include "text/encodings/unicode_case.h"
#include "text/strings/white_space.h"

#include <cstring>

namespace {

enum class Ends { Both, Start, End };

struct Span {
    uint32_t start, end;   // byte offsets: first kept byte, just past the last
};

Span ascii_span(uint8_t const* bytes, uint32_t length)
{
    uint32_t start = 0;
    while (start < length && IsAsciiWhiteSpace(bytes[start]))
        ++start;
    uint32_t end = length;
    while (end > start && IsAsciiWhiteSpace(bytes[end - 1]))
        --end;
    return { start, start == length ? 0 : end };
}

Span utf8_span(uint8_t const* bytes, uint32_t length)
{
    uint8_t const* limit = bytes + length;
    uint8_t const* position = bytes;
    uint32_t start = length;
    while (position < limit) {
        uint8_t const* here = position;
        if (!IsUnicodeWhiteSpace(UTF8NextChar(&position, limit))) {
            start = uint32_t(here - bytes);
            break;
        }
    }
    uint32_t end = 0;
    position = limit;
    while (position > bytes) {
        uint8_t const* after = position;
        UTF8Retreat(&position, bytes, 1);
        if (!IsUnicodeWhiteSpace(UTF8DecodeChar(position, limit))) {
            end = uint32_t(after - bytes);
            break;
        }
    }
    return { start, end };
}

// An odd last byte is no unit and no white space: it stays, and it ends the
// text, so nothing before it is trimmed from the end.
Span utf16_span(uint8_t const* bytes, uint32_t length)
{
    uint32_t units = length / 2;
    auto unit = [bytes](uint32_t i) { return uint32_t(bytes[2 * i] | bytes[2 * i + 1] << 8); };
    uint32_t first = 0;
    while (first < units && IsUnicodeWhiteSpace(unit(first)))
        ++first;
    if (!IsWholeUnits(length))
        return { 2 * first, length };
    if (first == units)
        return { length, 0 };
    uint32_t last = units;
    while (last > first && IsUnicodeWhiteSpace(unit(last - 1)))
        --last;
    return { 2 * first, 2 * last };
}

TALVstring cut(TALVstring const& text, Span span, Ends ends)
{
    uint32_t length = text.Length();
    switch (ends) {
    case Ends::Start: return TALVstring::MidToEnd(text, int32_t(span.start));
    case Ends::End: return TALVstring::LeftBytes(text, int32_t(span.end));
    case Ends::Both: break;
    }
    if (span.start == 0 && span.end == length)
        return text;
    if (span.end <= span.start)
        return TALVstring();
    return TALVstring::MidBytes(text, int32_t(span.start), int32_t(span.end - span.start));
}

TALVstring trim(TALVstring const& text, Ends ends)
{
    if (text.IsNil())
        return TALVstring();
    uint32_t encoding = text.Encoding();
    switch (TextFormOf(encoding)) {
    case TextForm::UTF8: return cut(text, utf8_span(text.Bytes(), text.Length()), ends);
    case TextForm::UTF16: return cut(text, utf16_span(text.Bytes(), text.Length()), ends);
    case TextForm::SingleByte:
    case TextForm::DoubleByte:
        // ASCII and "no particular encoding" are trimmed as their bytes.
        if (encoding == kEncodingASCII || encoding == kEncodingUnknown)
            return cut(text, ascii_span(text.Bytes(), text.Length()), ends);
        break;
    }

    // Another encoding: trimmed in its UTF-16 form. When that conversion
    // fails (an encoding without a code page), the bytes are trimmed as ASCII
    // instead, so that the text is not lost.
    TALVstring wide = text.ToUTF16();
    if (wide.IsNil())
        return cut(text, ascii_span(text.Bytes(), text.Length()), ends);
    Span span = utf16_span(wide.Bytes(), wide.Length());
    if (span.start == 0 && span.end == wide.Length())
        return text;
    TALVstring trimmed = cut(wide, span, ends);
    if (trimmed.IsNil())
        return trimmed;
    TALVstring back = RuntimeConvertStringEncoding(trimmed, encoding);
    if (back.IsNil())
        return cut(text, ascii_span(text.Bytes(), text.Length()), ends);
    return back;
}

} // namespace

extern "C" {

StringRecord* runTrim(StringRecord* str) { return trim(TALVstring::share(str), Ends::Both).leak(); }

StringRecord* runLTrim(StringRecord* str) { return trim(TALVstring::share(str), Ends::Start).leak(); }

StringRecord* runRTrim(StringRecord* str) { return trim(TALVstring::share(str), Ends::End).leak(); }

} // extern "C"
