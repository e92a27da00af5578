// runtime/application/console_output.cpp
//
// Console output. Every text goes through write_text, which writes it whole:
// a counted write, never a zero-terminated one, so bytes after a zero byte
// reach the stream too.
#include "runtime/application/console_output.h"

#include "platform/text/nls.h"
#include "runtime/strings/utf16_scratch.h"
#include "text/strings/end_of_line.h"

#include <cstring>
#include <vector>

namespace {

void write_bytes(FILE* stream, void const* bytes, size_t count)
{
    if (count)
        fwrite(bytes, 1, count, stream);   // a failure sets the stream's error indicator
}

// UTF-16 units as UTF-8 bytes; false when they do not convert.
bool write_utf16_as_utf8(FILE* stream, char16_t const* units, int count)
{
    int bytes = WideCharToMultiByte(CP_UTF8, 0, units, count, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return false;
    std::vector<char> buffer(static_cast<size_t>(bytes));
    bytes = WideCharToMultiByte(CP_UTF8, 0, units, count, buffer.data(), bytes, nullptr, nullptr);
    if (bytes <= 0)
        return false;
    write_bytes(stream, buffer.data(), size_t(bytes));
    return true;
}

void write_text(FILE* stream, TALVstring const& text)
{
    if (text.Length() == 0)
        return;
    if (text.Encoding() != kEncodingASCII && !text.IsASCII()) {
        TALVstring wide = text.ToUTF16();
        Utf16Scratch aligned = Utf16Scratch::CopyOf(wide.Bytes(), wide.Length() / 2);
        if (aligned.count() > 0 && write_utf16_as_utf8(stream, aligned.units(), int(aligned.count())))
            return;
        // A text that does not convert is written as it stands rather than
        // dropped.
    }
    write_bytes(stream, text.Bytes(), text.Length());
}

} // namespace

void WriteStringToStdStream(FILE* stream, TALVstring const& text)
{
    write_text(stream, text);
    fflush(stream);
}

void RuntimeConsolePrint(StringRecord* text)
{
    TALVstring line = TALVstring::share(text);
    if (line.Length() == 0)
        return;
    write_text(stdout, line);
    write_text(stdout, TALVstring::adopt(RuntimeEndOfLine()));
    fflush(stdout);
}

void RuntimeConsolePrintError(StringRecord* text)
{
    TALVstring message = TALVstring::share(text);
    if (message.Length() == 0)
        return;
    WriteStringToStdStream(stderr, message);
}
