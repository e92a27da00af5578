// tests/support/string_builtins_support.h: building and reading test strings.
#pragma once

#include "runtime/strings/string_record.h"
#include "tests/support/string_bytes.h"

#include <string>

namespace string_test {

// The shared bytes_of and text, also under this namespace for the tests that
// name them string_test::bytes_of and string_test::text.
using ::bytes_of;

constexpr uint32_t kShiftJIS = 0x0A01;
constexpr uint32_t kKOI8R = 0x0A02;   // no code page on this system

using ::text;

inline TALVstring wide(std::u16string const& units)
{
    return TALVstring::FromBytes(units.data(), uint32_t(units.size() * 2), kEncodingUTF16);
}

inline std::string utf16_bytes(std::u16string const& units)
{
    return std::string(reinterpret_cast<char const*>(units.data()), units.size() * 2);
}

} // namespace string_test
