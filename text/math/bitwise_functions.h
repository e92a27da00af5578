// text/math/bitwise_functions.h
//
// Bit operations on 64-bit unsigned values: the global BitwiseAnd,
// BitwiseOr and BitwiseXor, and the Bitwise module (BitAnd, BitOr, BitXor
// over a parameter array, ShiftLeft and ShiftRight inside a field of
// numBits bits, OnesComplement).
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
uint64_t BitwiseAnd(uint64_t value, uint64_t value2);
uint64_t BitwiseOr(uint64_t value, uint64_t value2);
uint64_t BitwiseXor(uint64_t value, uint64_t value2);

// value1 op value2, then op each element of the UInt64 array `moreValues`
// (a parameter array; nil or empty adds nothing).
uint64_t RuntimeBitwiseAnd(uint64_t value1, uint64_t value2, ArrayObject* moreValues);
uint64_t RuntimeBitwiseOr(uint64_t value1, uint64_t value2, ArrayObject* moreValues);
uint64_t RuntimeBitwiseXor(uint64_t value1, uint64_t value2, ArrayObject* moreValues);
// Shifts the low numBits bits of value (shift and numBits read as unsigned);
// the bits above the field keep their values. numBits 0, or a shift past
// the field, gives 0; numBits above 64 raises UnsupportedFormatException
// and gives 0.
uint64_t RuntimeBitwiseShiftLeft(uint64_t value, int32_t shift, int32_t numBits);
uint64_t RuntimeBitwiseShiftRight(uint64_t value, int32_t shift, int32_t numBits);
uint64_t RuntimeOnesCompliment(uint64_t value);
}

ObjectDefinition* BitwiseDefinition();
