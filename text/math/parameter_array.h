// text/math/parameter_array.h
//
// Reading the parameter array that a global function or module method takes
// last (the language's ParamArray): a one-dimensional array whose elements
// are read through the array's own element-get slot, so that any array of
// the element type serves.
#pragma once

#include "arrays/array_object.h"

#include <cstdint>

// Calls visit(element) for each element from 0 to the upper bound; a nil or
// empty array visits nothing.
template <typename Element, typename Visit>
void ForEachParameterArrayElement(ArrayObject* array, Visit visit)
{
    if (!array)
        return;
    using GetSlot = Element (*)(ArrayObject* array, int32_t index);
    auto const get = reinterpret_cast<GetSlot>(ArraySlotOf(array, kArraySlotGet));
    if (!get)
        return;
    int32_t const upper = RuntimeUBound(array);
    for (int32_t i = 0; i <= upper; ++i)
        visit(get(array, i));
}
