// runtime/strings/utf16_units.h: a string's text as UTF-16 code units, for
// the wide calls of the platform layer (paths above all); nil gives none.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstring>
#include <string>

inline std::u16string Utf16UnitsOf(TALVstring const& text)
{
    TALVstring const wide = text.ToUTF16();
    std::u16string units(wide.Length() / 2, u'\0');
    if (!units.empty())
        std::memcpy(units.data(), wide.Bytes(), units.size() * 2);
    return units;
}
