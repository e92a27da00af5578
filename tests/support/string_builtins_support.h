// tests/support/string_builtins_support.h: building and reading test strings.
#pragma once

#include "runtime/strings/string_record.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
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

// Whether `got`, a result that carries one reference, is what a function
// built the plain way gave (`want`, also one reference) for a cut of
// `source`: nil for nil; the source itself where `want` is the source;
// otherwise a record of its own whose header fields and whole data area
// (the length byte, the text, the terminator and the two zero bytes behind)
// match byte for byte.
inline ::testing::AssertionResult SameResultRecord(StringRecord const* got, StringRecord const* want,
                                                   StringRecord const* source)
{
    if (!want || !got)
        return got == want ? ::testing::AssertionSuccess()
                           : ::testing::AssertionFailure() << (got ? "a record" : "nil") << " where "
                                                           << (want ? "a record" : "nil") << " was due";
    if ((got == source) != (want == source))
        return ::testing::AssertionFailure() << (want == source ? "a copy where the source is shared"
                                                                : "the source shared where a copy is due");
    if (want == source)
        return ::testing::AssertionSuccess();
    if (got->refCount != want->refCount || got->bufferSize != want->bufferSize || got->length != want->length
        || got->encoding != want->encoding || got->data != reinterpret_cast<uint8_t const*>(got) + 20)
        return ::testing::AssertionFailure() << "header {" << got->refCount << ", " << got->bufferSize << ", "
                                             << got->length << ", 0x" << std::hex << got->encoding
                                             << "} where {" << std::dec << want->refCount << ", "
                                             << want->bufferSize << ", " << want->length << ", 0x" << std::hex
                                             << want->encoding << "} was due";
    if (std::memcmp(got->data, want->data, want->length + 4) != 0)
        return ::testing::AssertionFailure() << "the data area differs";
    return ::testing::AssertionSuccess();
}

} // namespace string_test
