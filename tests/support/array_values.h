// tests/support/array_values.h
//
// Arrays made from test values, and the array methods the tests call
// through the array's method table.
#pragma once

#include "arrays/array_object.h"
#include "runtime/strings/string_record.h"

#include <cstdint>
#include <cstring>
#include <vector>

// A one-dimensional array of element type `code` holding `values`.
template <typename T>
ArrayObject* array_of(int32_t code, std::vector<T> const& values)
{
    ArrayObject* a = CreateArray(1, code, int32_t(values.size()) - 1);
    if (!values.empty())
        std::memcpy(a->buffer, values.data(), values.size() * sizeof(T));
    return a;
}

inline void sort(ArrayObject* a) { reinterpret_cast<void (*)(ArrayObject*)>(ArraySlotOf(a, kArraySlotSort))(a); }

// A string record holding `s`, whose one reference the caller (an array
// element) takes over; nil for a null `s`.
inline StringRecord* text(char const* s) { return s ? TALVstring::FromCString(s).leak() : nullptr; }
