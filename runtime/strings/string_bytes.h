// runtime/strings/string_bytes.h: a string's bytes as a std::string, as they
// are: no encoding conversion, and nil gives "".
#pragma once

#include "runtime/strings/string_record.h"

#include <string>

inline std::string BytesOf(TALVstring const& text)
{
    return std::string(text.CString(), text.Length());   // CString is "" for nil
}
