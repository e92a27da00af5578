// services/wide_units.h: a text's UTF-16 units for the wide system calls.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstring>
#include <string>

// The units, copied out of the record (its units lie at an odd address);
// c_str() gives them with a terminator.
inline std::u16string WideUnitsOf(TALVstring const& text)
{
    TALVstring utf16 = text.ToUTF16();
    std::u16string units(utf16.Length() / 2, u'\0');
    if (!units.empty())
        std::memcpy(units.data(), utf16.Bytes(), units.size() * 2);
    return units;
}
