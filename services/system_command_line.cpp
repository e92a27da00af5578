// services/system_command_line.cpp: the process command line as a String.
#include "services/system_command_line.h"

#include "platform/system/command_line.h"
#include "runtime/strings/string_record.h"
#include "runtime/windows_helpers.h"
#include "text/encodings/text_encoding.h"

#include <cstring>

// The wide line is measured up to its terminating zero and converted to UTF-8, while the ANSI
// bytes keep their encoding and are only tagged with it. A null pointer counts as length 0, and
// leak() hands the reference to the caller.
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
