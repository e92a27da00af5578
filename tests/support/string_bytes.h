// tests/support/string_bytes.h
//
// Strings as std::string bytes, for expectations. The name says who owns the
// reference: bytes_of reads a TALVstring that the test keeps, or takes over a
// record that a runtime function returned (and releases it); borrowed_bytes
// reads a record whose reference stays where it is.
#pragma once

#include "runtime/strings/string_bytes.h"
#include "runtime/strings/string_record.h"

#include <string>

inline std::string bytes_of(TALVstring const& text) { return BytesOf(text); }

// `result` carries one reference, which this releases.
inline std::string bytes_of(StringRecord* result) { return BytesOf(TALVstring::adopt(result)); }

// A string of `bytes` in `encoding`.
inline TALVstring text(std::string const& bytes, uint32_t encoding = kEncodingASCII)
{
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), encoding);
}

// A string of the bytes of `s`, in the encoding FromCString gives.
inline TALVstring str(char const* s) { return TALVstring::FromCString(s); }

inline std::string borrowed_bytes(StringRecord const* record)
{
    return std::string(StringRecordCString(record), StringRecordLength(record));
}
