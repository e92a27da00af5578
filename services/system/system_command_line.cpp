// services/system/system_command_line.cpp: the process command line as a
// String, whole or without the program path.
#include "services/system/system_command_line.h"

#include "platform/system/command_line.h"
#include "runtime/strings/string_record.h"
#include "runtime/windows_helpers.h"
#include "text/encodings/text_encoding.h"

#include <cstring>

// Fetches the process command line as a string and separates the arguments from the program path.
// The wide line is measured up to its zero and converted to UTF-8. CommandLineArguments adopts the
// reference returned here.
StringRecord* SystemGetCommandLine(RuntimeObject*)
{
    TALVstring line;
    if (SystemIsWindowsNT()) {
        char16_t const* wide = GetCommandLineW();
        uint32_t units = 0;
        while (wide && wide[units])
            ++units;
        TALVstring utf16;
        utf16.SetUTF16(wide, units);
        line = utf16.ToUTF8();
    } else {
        char const* ansi = GetCommandLineA();
        line = TALVstring::FromBytes(ansi, ansi ? uint32_t(strlen(ansi)) : 0, GetSystemEncoding());
    }
    return line.leak();
}

TALVstring CommandLineArguments()
{
    TALVstring line = TALVstring::adopt(SystemGetCommandLine(nullptr));
    uint32_t length = line.Length();
    // Past this test length - 1 below cannot wrap.
    if (length == 0)
        return line;
    char const* bytes = line.CString();
    // A quoted path may contain blanks, so the closing quote ends it, not the first blank. If that
    // quote is missing, the whole line is returned.
    if (bytes[0] == '"') {
        auto const* close = static_cast<char const*>(memchr(bytes + 1, '"', length - 1));
        if (close) {
            int32_t position = int32_t(close - bytes) + 1;   // 1-based
            return TALVstring::MidToEnd(line, position + 1);
        }
        return line;
    }
    // An unquoted path ends at the first blank; a line without one comes back whole.
    auto const* blank = static_cast<char const*>(memchr(bytes, ' ', length));
    if (blank) {
        int32_t position = int32_t(blank - bytes) + 1;
        return TALVstring::MidToEnd(line, position);
    }
    return line;
}
