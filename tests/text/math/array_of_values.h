// tests/text/math/array_of_values.h: a one-dimensional array holding given
// values, for the functions that take a parameter array.
#pragma once

#include "arrays/array_object.h"

#include <cstring>
#include <vector>

template <typename T>
ArrayObject* ArrayOfValues(int32_t elementType, std::vector<T> const& values)
{
    ArrayObject* array = CreateArray(1, elementType, int32_t(values.size()) - 1);
    if (!values.empty())
        std::memcpy(ArrayCurrentBuffer(array), values.data(), values.size() * sizeof(T));
    return array;
}
