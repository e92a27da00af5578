// runtime/strings/string_encodings.h
//
// The encoding conversions that the runtime's own code asks for: a string in
// another encoding, the system encoding, and two strings brought to one
// encoding. The encodings and their converters belong to the text
// subsystem, which builds on the runtime; it hands its functions over in this
// table from a constructor that runs before every static initialiser of the
// program, so the table is complete before any string can be converted.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>

struct StringEncodingConverter {
    // The text in the target encoding; never raises, the empty string for
    // what cannot be converted.
    TALVstring (*convert)(TALVstring const& text, uint32_t target);
    // The same for bytes read in `source`, whatever the record's tag says;
    // the record is not written.
    TALVstring (*convertFrom)(TALVstring const& text, uint32_t source, uint32_t target);
    uint32_t (*systemEncoding)();
    // The encoding in which texts of the two encodings are joined or
    // compared; with widen, one that holds both (UTF-8 or UTF-16) where
    // neither does, else the unknown encoding there.
    uint32_t (*commonEncoding)(uint32_t a, uint32_t b, bool widen);
    // Converts, where needed, both strings in place to one encoding and
    // returns it.
    uint32_t (*toCommonEncoding)(TALVstring* first, TALVstring* second);
};

void RuntimeSetStringEncodingConverter(StringEncodingConverter const& converter);

namespace string_encodings_detail {
extern StringEncodingConverter g_converter;
}

inline TALVstring RuntimeStringInEncoding(TALVstring const& text, uint32_t target)
{
    return string_encodings_detail::g_converter.convert(text, target);
}

inline TALVstring RuntimeStringFromEncoding(TALVstring const& text, uint32_t source, uint32_t target)
{
    return string_encodings_detail::g_converter.convertFrom(text, source, target);
}

inline uint32_t RuntimeSystemEncoding() { return string_encodings_detail::g_converter.systemEncoding(); }

// The form that calls into the operating system take.
inline TALVstring RuntimeStringInSystemEncoding(TALVstring const& text)
{
    return RuntimeStringInEncoding(text, RuntimeSystemEncoding());
}

inline uint32_t RuntimeCommonStringEncoding(uint32_t a, uint32_t b, bool widen)
{
    return string_encodings_detail::g_converter.commonEncoding(a, b, widen);
}

inline uint32_t RuntimeStringsToCommonEncoding(TALVstring* first, TALVstring* second)
{
    return string_encodings_detail::g_converter.toCommonEncoding(first, second);
}
