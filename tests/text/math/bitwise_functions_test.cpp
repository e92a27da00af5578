// tests/text/math/bitwise_functions_test.cpp
#include "text/math/bitwise_functions.h"

#include "tests/text/math/array_of_values.h"
#include "tests/support/raise_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the shifts, folds and complement on 64-bit values with worked figures. A shift works on
// the low numBits bits: bits above that field stay, bits pushed out of it are dropped, and a shift
// by the full width gives 0. The folds combine two values and then the elements of an optional
// array; a null or empty array leaves And's result as it was.
TEST(Bitwise, ShiftsInsideTheirField)
{
    enum Direction { Left, Right };
    // For 0x1FF shifted left by 4 in 8 bits, the field FF becomes FF0, is cut to F0, and bit 8 is
    // put back: 0x1F0. The row with no bits is an exception to that: 5 lies wholly above the
    // field, yet the result is 0.
    struct Case { Direction direction; uint64_t value; int32_t shift; int32_t numBits; uint64_t result; char const* why; };
    static constexpr Case cases[] = {
        { Left, 0xFF, 4, 8, 0xF0, "bits shifted out of the field are lost" },
        { Left, 0x1FF, 4, 8, 0x1F0, "bit 8 lies above the field and keeps its value" },
        { Right, 0xF0, 4, 32, 0xF, "plain right shift" },
        { Right, 0x1F0, 4, 8, 0x10F, "right shift keeps the bits above the field too" },
        { Left, 1, 31, 32, 0x80000000, "last shift inside the default field" },
        { Left, 1, 32, 32, 0, "a shift of the field's width gives 0" },
        { Left, 0x80000000, 1, 32, 0, "the top bit of a 32-bit field does not carry into bit 32" },
        { Left, 0xFFFFFFFF00000001ull, 4, 32, 0xFFFFFFFF00000010ull, "the upper half stays" },
        { Right, 0xFFFFFFFF80000000ull, 31, 32, 0xFFFFFFFF00000001ull, "logical, not arithmetic" },
        { Left, 1, 63, 64, 0x8000000000000000ull, "a 64-bit field" },
        { Right, 0x8000000000000000ull, 63, 64, 1, "a 64-bit field, right" },
        { Left, 1, 64, 64, 0, "past a 64-bit field" },
        { Left, 1, 40, 48, 0x10000000000ull, "a shift past 31 inside a wide field" },
        { Left, 0xFF, -1, 32, 0, "a negative shift reads as a huge one" },
        { Right, 0xFF, -31, 64, 0, "likewise to the right" },
        { Left, 5, 1, 0, 0, "a field of no bits gives 0" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        uint64_t const result = c.direction == Left ? RuntimeBitwiseShiftLeft(c.value, c.shift, c.numBits)
                                                    : RuntimeBitwiseShiftRight(c.value, c.shift, c.numBits);
        EXPECT_EQ(result, c.result);
    }
}

TEST(Bitwise, FieldsWiderThan64BitsRaise)
{
    // With the recorder in place the calls return 0 after raising, so the result can be checked as
    // well. A width of -1 is refused like 65, and the message shows it as a signed number.
    RaiseRecorder raises;
    EXPECT_EQ(RuntimeBitwiseShiftLeft(1, 1, 65), 0u);
    EXPECT_TRUE(raises.takeOnly(
        { "UnsupportedFormatException", "Specifying 65 as the number of bits is not supported", 0 }));
    EXPECT_EQ(RuntimeBitwiseShiftRight(0xFF, 1, -1), 0u);
    EXPECT_TRUE(raises.takeOnly(
        { "UnsupportedFormatException", "Specifying -1 as the number of bits is not supported", 0 }));
}

TEST(Bitwise, FoldsOverTheParameterArray)
{
    ArrayObject* three = ArrayOfValues<uint64_t>(kArrayUInt64, { 0x03 });
    ArrayObject* empty = ArrayOfValues<uint64_t>(kArrayUInt64, {});
    ArrayObject* wide = ArrayOfValues<uint64_t>(kArrayUInt64, { 0xF000000000000000ull, 0x0000000100000000ull });
    EXPECT_EQ(RuntimeBitwiseAnd(0xFF, 0x0F, three), 0x03u);
    EXPECT_EQ(RuntimeBitwiseAnd(0xFF, 0x0F, empty), 0x0Fu);
    EXPECT_EQ(RuntimeBitwiseAnd(0xFF, 0x0F, nullptr), 0x0Fu);
    EXPECT_EQ(RuntimeBitwiseOr(1, 2, wide), 0xF000000100000003ull) << "every element, all 64 bits";
    // All ones xor 1 ends in E; the first element then clears the top four bits and the second
    // clears bit 32.
    EXPECT_EQ(RuntimeBitwiseXor(0xFFFFFFFFFFFFFFFFull, 1, wide), 0x0FFFFFFEFFFFFFFEull);
    EXPECT_EQ(RuntimeOnesCompliment(0), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(RuntimeOnesCompliment(0xF0F0000000000000ull), 0x0F0FFFFFFFFFFFFFull);
    // Each array made by ArrayOfValues is released once, after its last use.
    RuntimeUnlockArray(three);
    RuntimeUnlockArray(empty);
    RuntimeUnlockArray(wide);
}

TEST(Bitwise, GlobalFormsTakeAllSixtyFourBits)
{
    // The operands have bits in the upper half, so a cut to 32 bits would show: And would give
    // 0x0F.
    EXPECT_EQ(BitwiseAnd(0xFF000000000000FFull, 0x0F0000000000000Full), 0x0F0000000000000Full);
    EXPECT_EQ(BitwiseOr(0x8000000000000000ull, 1), 0x8000000000000001ull);
    EXPECT_EQ(BitwiseXor(0xFFFFFFFF00000000ull, 0xFFFFFFFFFFFFFFFFull), 0x00000000FFFFFFFFull);
}

} // namespace
