// database/results/cell_number.h
//
// A result cell read as a number, the one way every results cursor reads
// one: the sort to compare numbers, the projection to fold them and to
// tell equal group values, the grouped cursor to take integer terms.
#pragma once

#include "database/engine_interface.h"

#include <cstdint>
#include <cstring>

// The value of a cell of a numeric type as a double: 16-, 32- and 64-bit
// integers signed, single widened, double as it is. False, with `x` as it
// was, for any other type and for a value shorter than its type.
inline bool CellNumber(int32_t type, void const* data, int32_t length, double& x)
{
    auto read = [&](auto value) {
        if (length < int32_t(sizeof value) || !data)
            return false;
        std::memcpy(&value, data, sizeof value);
        x = double(value);
        return true;
    };
    switch (type) {
    case kDBTypeSmallInt: return read(int16_t());
    case kDBTypeInteger: return read(int32_t());
    case kDBTypeFloat: return read(float());
    case kDBTypeDouble: return read(double());
    case kDBTypeInt64: return read(int64_t());
    default: return false;
    }
}
