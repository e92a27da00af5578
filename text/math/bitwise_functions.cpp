// text/math/bitwise_functions.cpp: the Bitwise globals and the Bitwise module.
#include "text/math/bitwise_functions.h"

#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/strings/string_record.h"
#include "text/math/parameter_array.h"

#include <cstdio>
#include <iterator>

namespace {

// Provides bit operations on 64-bit values in two forms: plain two-operand functions, and a module
// whose method table points at the Runtime functions below. The module's And, Or and Xor combine
// the first two values, then feed each array element through the same operator. Both shifts go
// through shift_in_field, which does the range checks and masking. The static parameter and method
// tables are attached to the class definition on the first call of BitwiseDefinition.
constexpr uint32_t kDefaultFieldBits = 32;

enum class Direction { Left, Right };

// With value 0x1F3, shift 4 and numBits 8, the field is 0xFF and its content 0xF3. Left gives
// 0xF30, trimmed to 0x30, and right gives 0x0F; with bit 8 kept, the results are 0x130 and 0x10F.
uint64_t shift_in_field(uint64_t value, int32_t shiftArgument, int32_t numBitsArgument, Direction direction)
{
    // Read as unsigned, a negative shift becomes at least 2^31 and ends in the past-the-field
    // case.
    uint32_t const shift = uint32_t(shiftArgument);
    uint32_t const numBits = uint32_t(numBitsArgument);
    // Must come before the shift test, where numBits - 1 would wrap to 0xFFFFFFFF and let every
    // shift through.
    if (numBits == 0)
        return 0;
    if (numBits > 64) {
        // The count as the program wrote it: a negative count reads as
        // itself, not as its unsigned twin.
        char message[80];
        std::snprintf(message, sizeof message,
                      "Specifying %d as the number of bits is not supported", numBitsArgument);
        TALVstring const text = TALVstring::FromCString(message);
        RuntimeRaiseExceptionWithMessage(UnsupportedFormatExceptionDefinition(), text.record(), 0);
        return 0;
    }
    // The whole result is 0 here, including the bits above the field. The test also keeps shift
    // below 64, as C++ requires for the shifts below.
    if (shift > numBits - 1)
        return 0;
    // A full 64-bit field needs its own case, since shifting a 64-bit value by 64 is undefined.
    uint64_t const field = numBits == 64 ? ~uint64_t(0) : (uint64_t(1) << numBits) - 1;
    uint64_t const low = value & field;
    uint64_t const moved = direction == Direction::Left ? low << shift : low >> shift;
    return (value & ~field) | (moved & field);
}

#define T(name) TypeOf(IntrinsicType::name)

ParameterDefinition g_fold_parameters[] = {
    { "Value1", T(UInt64), 0, 0, 0, {} },
    { "Value2", T(UInt64), 0, 0, 0, {} },
    { "MoreValues", T(UInt64), 0, 0, 1, {} },
};

// Without numBits the field is 32 bits wide, so a shift of 32 gives 0.
ParameterDefinition g_shift_parameters[] = {
    { "Value", T(UInt64), 0, 0, 0, {} },
    { "shift", T(Integer), 0, 0, 0, {} },
    { "numBits", T(Integer), kParameterOptional, kDefaultFieldBits, 0, {} },
};

ParameterDefinition g_complement_parameters[] = {
    { "Value", T(UInt64), 0, 0, 0, {} },
};

// The number after each parameter table is its length and must change with it.
MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("BitAnd", T(UInt64), g_fold_parameters, 3, RuntimeBitwiseAnd),
    CLASS_TABLE_METHOD("BitOr", T(UInt64), g_fold_parameters, 3, RuntimeBitwiseOr),
    CLASS_TABLE_METHOD("BitXor", T(UInt64), g_fold_parameters, 3, RuntimeBitwiseXor),
    CLASS_TABLE_METHOD("ShiftLeft", T(UInt64), g_shift_parameters, 3, RuntimeBitwiseShiftLeft),
    CLASS_TABLE_METHOD("ShiftRight", T(UInt64), g_shift_parameters, 3, RuntimeBitwiseShiftRight),
    CLASS_TABLE_METHOD("OnesComplement", T(UInt64), g_complement_parameters, 1, RuntimeOnesCompliment),
};

#undef T

} // namespace

// A module: no instances, so no object size.
ObjectDefinition* BitwiseDefinition()
{
    static ObjectDefinition s_definition;
    // A non-empty class name marks the definition as begun, so later calls do not add the methods
    // twice.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "Bitwise", 0, nullptr);
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    s_definition.built = 1;
    return &s_definition;
}

extern "C" {

uint64_t BitwiseAnd(uint64_t value, uint64_t value2) { return value & value2; }
uint64_t BitwiseOr(uint64_t value, uint64_t value2) { return value | value2; }
uint64_t BitwiseXor(uint64_t value, uint64_t value2) { return value ^ value2; }

uint64_t RuntimeBitwiseAnd(uint64_t value1, uint64_t value2, ArrayObject* moreValues)
{
    uint64_t value = value1 & value2;
    ForEachParameterArrayElement<uint64_t>(moreValues, [&value](uint64_t element) { value &= element; });
    return value;
}

uint64_t RuntimeBitwiseOr(uint64_t value1, uint64_t value2, ArrayObject* moreValues)
{
    uint64_t value = value1 | value2;
    ForEachParameterArrayElement<uint64_t>(moreValues, [&value](uint64_t element) { value |= element; });
    return value;
}

uint64_t RuntimeBitwiseXor(uint64_t value1, uint64_t value2, ArrayObject* moreValues)
{
    // Equal values cancel in pairs: 5 ^ 3 is 6, and a further element 6 gives 0.
    uint64_t value = value1 ^ value2;
    ForEachParameterArrayElement<uint64_t>(moreValues, [&value](uint64_t element) { value ^= element; });
    return value;
}

uint64_t RuntimeBitwiseShiftLeft(uint64_t value, int32_t shift, int32_t numBits)
{
    return shift_in_field(value, shift, numBits, Direction::Left);
}

uint64_t RuntimeBitwiseShiftRight(uint64_t value, int32_t shift, int32_t numBits)
{
    return shift_in_field(value, shift, numBits, Direction::Right);
}

uint64_t RuntimeOnesCompliment(uint64_t value) { return ~value; }

} // extern "C"
