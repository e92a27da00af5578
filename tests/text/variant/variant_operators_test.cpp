// tests/text/variant/variant_operators_test.cpp: the operators over pairs of
// types (common types, wrap-around in each width, strings with numbers,
// nil), comparisons across types, negation, the logic operators and
// IsNumeric in two locales.
#include "text/variant/variant_operators.h"

#include "tests/support/raise_capture.h"
#include "tests/support/number_locale_support.h"
#include "tests/text/variant/variant_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Binary = RuntimeObject* (*)(RuntimeObject*, RuntimeObject*);

// Runs the Variant operators through tables of operand pairs and through direct checks at the
// edges of each width. Small factories box a C++ value into a Var, and the tables store them as
// functions, so an operand comes into being only when its row runs. In the arithmetic table, apply
// calls the operator with raises recorded and boils the answer down to a type code, a text and an
// exception class. Comparison rows look only at the sign of the answer and at the number of
// raises. The numeric-text table runs once per locale, and the last test checks the type rules
// alone, without values.
Var i32(int32_t v) { return Var(Int32ToVariant(v)); }
Var u32(uint32_t v) { return Var(UInt32ToVariant(v)); }
Var i64(int64_t v) { return Var(Int64ToVariant(v)); }
Var f32(float v) { return Var(SingleToVariant(v)); }
Var f64(double v) { return Var(DoubleToVariant(v)); }
Var boolean(bool v) { return Var(BooleanToVariant(v)); }
// The argument is a raw count of ten-thousandths, not whole units: money(15000) is 1.5, which is
// why adding 2.0 to it gives the text 3.5.
Var money(int64_t count) { return Var(CurrencyToVariant(count)); }
Var nil() { return Var(); }

// What a row compares. A nil result shows up as type 0 with an empty text, so a row that only
// raises expects { 0, "", class }.
struct Outcome {
    int32_t type;
    std::string text;       // the result's String conversion
    std::string raised;     // the class of what was raised, or empty
};

// Borrows both operands, which the caller keeps alive, and owns the result: the Var releases it
// after the type and the text have been read.
Outcome apply(Binary op, RuntimeObject* a, RuntimeObject* b)
{
    // A raise does not rule out a result. The "Object - Integer" row expects both a
    // TypeMismatchException and the Double -1.0, so value and raises are collected together.
    auto call = CallRecordingRaises([&] { return op(a, b); });
    Var result(call.value);
    // The null check keeps nil away from the String conversion; VarType does get the nil, and the
    // rows expect 0 for it.
    Outcome out { VarType(result.get()), result.get() ? bytes_of(VariantToString(result.get())) : "", "" };
    // Just the first raise is kept, so a row states the class that was raised first and says
    // nothing of later ones.
    if (!call.raised.empty())
        out.raised = call.raised[0].className;
    return out;
}

TEST(VariantOperators, PairsOfTypes)
{
    // The type codes seen in the rows are 2 Integer, 3 Long, 4 Single, 5 Double, 6 Currency and 8
    // String.
    struct Case {
        char const* why;
        // The Right forms take their operands in reverse: VariantSubtractRight on 2 and 10
        // computes 10 - 2 = 8, and VariantPowerRight on 3 and 2 computes 2 ^ 3 = 8, where the
        // plain order would give 9.
        Binary op;
        std::function<Var()> a;
        std::function<Var()> b;
        Outcome expected;
    };
    // Wrapped results follow from the width. 4000000000 twice is 8000000000; less 2^32 that is
    // 3705032704, which read as signed is -589934592. 65536 * 65537 is 2^32 + 65536, so 65536
    // remains. 2^32 * (2^32 + 1) is 2^64 + 2^32, so 2^32 remains. Currency has to rescale: 25000 *
    // 20000 counts stand for 2.5 * 2 = 5, and 100000 / 40000 for 10 / 4 = 2.5. Integer division of
    // Currency drops the fractions first: 7.5 and 2 become 7 and 2, giving 3.
    Case const cases[] = {
        { "Integer + Double is Double", VariantAdd, [] { return i32(1); }, [] { return f64(2.5); }, { 5, "3.5", "" } },
        { "Integer + Single is Double too", VariantAdd, [] { return i32(1); }, [] { return f32(2.5f); }, { 5, "3.5", "" } },
        { "Single + Single stays Single", VariantAdd, [] { return f32(1.5f); }, [] { return f32(1.0f); }, { 4, "2.5", "" } },
        { "String + Integer concatenates", VariantAdd, [] { return box_text("1"); }, [] { return i32(2); }, { 8, "12", "" } },
        { "String - Integer is Double", VariantSubtract, [] { return box_text("5"); }, [] { return i32(2); }, { 5, "3.0", "" } },
        { "True + 1 is Integer 2", VariantAdd, [] { return boolean(true); }, [] { return i32(1); }, { 2, "2", "" } },
        { "UInt32 sum wraps into a signed Integer", VariantAdd, [] { return u32(4000000000u); },
          [] { return u32(4000000000u); }, { 2, "-589934592", "" } },
        { "Integer overflow wraps", VariantAdd, [] { return i32(2147483647); }, [] { return i32(1); },
          { 2, "-2147483648", "" } },
        { "Int64 overflow wraps", VariantAdd, [] { return i64(std::numeric_limits<int64_t>::max()); },
          [] { return i32(1); }, { 3, "-9223372036854775808", "" } },
        { "Integer product keeps the low 32 bits", VariantMultiply, [] { return i32(65536); }, [] { return i32(65537); },
          { 2, "65536", "" } },
        { "Int64 product keeps the low 64 bits", VariantMultiply, [] { return i64(0x100000000ll); },
          [] { return i64(0x100000001ll); }, { 3, "4294967296", "" } },
        { "Currency + Single is Currency", VariantAdd, [] { return money(15000); }, [] { return f32(2.0f); },
          { 6, "3.5", "" } },
        { "Currency + Double is Double", VariantAdd, [] { return money(15000); }, [] { return f64(2.0); },
          { 5, "3.5", "" } },
        { "Currency product", VariantMultiply, [] { return money(25000); }, [] { return money(20000); },
          { 6, "5", "" } },
        { "Currency quotient", VariantDivide, [] { return money(100000); }, [] { return money(40000); },
          { 6, "2.5", "" } },
        { "Integer quotient is Double", VariantDivide, [] { return i32(7); }, [] { return i32(2); }, { 5, "3.5", "" } },
        { "Date - Date is the difference of seconds", VariantSubtract, [] { return date_at_seconds(100); },
          [] { return date_at_seconds(40); }, { 5, "6.0e+1", "" } },
        { "Date + Integer is Long", VariantAdd, [] { return date_at_seconds(100); }, [] { return i32(5); },
          { 3, "105", "" } },
        { "7 \\ 2", VariantIntegerDivide, [] { return i32(7); }, [] { return i32(2); }, { 2, "3", "" } },
        { "-7 \\ 2 truncates", VariantIntegerDivide, [] { return i32(-7); }, [] { return i32(2); }, { 2, "-3", "" } },
        { "7.9 \\ 2 truncates each operand", VariantIntegerDivide, [] { return f64(7.9); }, [] { return f64(2); },
          { 2, "3", "" } },
        { "Int64 quotient", VariantIntegerDivide, [] { return i64(0x200000000ll); }, [] { return i32(2); },
          { 3, "4294967296", "" } },
        { "Currency \\ reads whole units", VariantIntegerDivide, [] { return money(75000); }, [] { return money(20000); },
          { 3, "3", "" } },
        { "smallest Integer \\ -1 wraps", VariantIntegerDivide, [] { return i32(std::numeric_limits<int32_t>::min()); },
          [] { return i32(-1); }, { 2, "-2147483648", "" } },
        { "-7 Mod 2 has the dividend's sign", VariantModulo, [] { return i32(-7); }, [] { return i32(2); },
          { 2, "-1", "" } },
        { "Int64 remainder", VariantModulo, [] { return i64(0x100000001ll); }, [] { return i64(0x100000000ll); },
          { 3, "1", "" } },
        { "2 ^ 10", VariantPower, [] { return i32(2); }, [] { return i32(10); }, { 2, "1024", "" } },
        { "2 ^ -1 truncates to 0", VariantPower, [] { return i32(2); }, [] { return i32(-1); }, { 2, "0", "" } },
        { "Double power", VariantPower, [] { return f64(2); }, [] { return f64(0.5); },
          { 5, "1.4142135623730951", "" } },
        { "Right form swaps the operands", VariantSubtractRight, [] { return i32(2); }, [] { return i32(10); },
          { 2, "8", "" } },
        { "Right power", VariantPowerRight, [] { return i32(3); }, [] { return i32(2); }, { 2, "8", "" } },
        { "nil operand", VariantAdd, [] { return nil(); }, [] { return i32(1); }, { 0, "", "NilObjectException" } },
        { "nil Modulo", VariantModulo, [] { return i32(1); }, [] { return nil(); }, { 0, "", "NilObjectException" } },
        { "Boolean + Boolean has no sum", VariantAdd, [] { return boolean(true); }, [] { return boolean(true); },
          { 0, "", "TypeMismatchException" } },
        { "Date + Currency has no common type", VariantAdd, [] { return date_at_seconds(1); },
          [] { return money(1); }, { 0, "", "TypeMismatchException" } },
        { "String ^ Integer", VariantPower, [] { return box_text("2"); }, [] { return i32(2); },
          { 0, "", "TypeMismatchException" } },
        { "Object - Integer cannot convert", VariantSubtract, [] { return plain_object(); }, [] { return i32(1); },
          { 5, "-1.0", "TypeMismatchException" } },
        { "Integer division by zero", VariantIntegerDivide, [] { return i32(1); }, [] { return i32(0); },
          { 0, "", "RuntimeException" } },
        { "Int64 remainder by zero", VariantModulo, [] { return i64(1); }, [] { return i64(0); },
          { 0, "", "RuntimeException" } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // Named locals hold the operands until the row ends, because get() hands out a bare
        // pointer that keeps nothing alive.
        Var a = c.a();
        Var b = c.b();
        Outcome const out = apply(c.op, a.get(), b.get());
        EXPECT_EQ(out.raised, c.expected.raised);
        EXPECT_EQ(out.type, c.expected.type);
        EXPECT_EQ(out.text, c.expected.text);
    }
}

// Steps over the limit of each width by the smallest amount and expects the two's complement value
// on the other side, with no change to a wider type.
TEST(VariantOperators, WrapAroundInEachWidth)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // The nested temporaries live until the end of the full expression, so operands and result are
    // still held while the conversion reads them.
    EXPECT_EQ(VariantToInt32(Var(VariantSubtract(i32(std::numeric_limits<int32_t>::min()).get(), i32(1).get())).get()),
              std::numeric_limits<int32_t>::max());
    EXPECT_EQ(VariantToInt64(Var(VariantSubtract(i64(kMin).get(), i32(1).get())).get()), kMax);
    // 2^64 - 1 plus 2 is 2^64 + 1, which leaves 1 in 64 bits. The type check matters too: two
    // unsigned operands give a signed Long.
    Var unsignedSum(VariantAdd(Var(UInt64ToVariant(~0ull)).get(), Var(UInt64ToVariant(2)).get()));
    EXPECT_EQ(VarType(unsignedSum.get()), kVarTypeLong);
    EXPECT_EQ(VariantToInt64(unsignedSum.get()), 1);
    // Currency wraps on its raw count: one ten-thousandth above the largest value is the smallest
    // one.
    Var money_sum(VariantAdd(money(kMax).get(), money(1).get()));
    EXPECT_EQ(VarType(money_sum.get()), kVarTypeCurrency);
    EXPECT_EQ(VariantToCurrency(money_sum.get()), kMin);
    // The positive counterpart of the smallest count does not fit in 64 bits, so negation has to
    // return the same count.
    EXPECT_EQ(VariantToCurrency(Var(VariantNegate(money(kMin).get())).get()), kMin);
    // The true quotient is 2^63, one more than int64_t can hold. A plain C++ division would be
    // undefined here, so this pins the wrapped answer.
    EXPECT_EQ(VariantToInt64(Var(VariantIntegerDivide(i64(kMin).get(), i64(-1).get())).get()), kMin);
}

// The / operator turns two Integers into Doubles, so 1 / 0 is an infinity. This differs from
// integer division and Mod, where a zero divisor raises a RuntimeException.
TEST(VariantOperators, Doubles_DivideByZeroWithoutRaising)
{
    // Has to exist before the operator is called, or a raise would go uncounted.
    RaiseRecorder raises;
    Var q(VariantDivide(i32(1).get(), i32(0).get()));
    EXPECT_TRUE(std::isinf(VariantToDouble(q.get())));
    EXPECT_EQ(raises.count(), 0u);
}

// A second object far from the first in the address space: the difference
// of two addresses more than 2^31 apart has the wrong sign.
RuntimeObject g_static_object;

TEST(VariantOperators, CompareAcrossTypes)
{
    struct Case {
        char const* why;
        std::function<Var()> a;
        std::function<Var()> b;
        // The expected sign: -1 when a sorts first, 1 when b does, 0 when they are equal or cannot
        // be compared.
        int32_t result;
        bool raises;
    };
    // Several rows tell a real comparison from a shortcut. 0 and 2^32 share their low 32 bits, so
    // a narrowed compare would call them equal. 2147483647 minus -1 overflows, so the sign of a
    // 32-bit difference would be wrong. "10" precedes 9 because the texts are compared and the
    // character 1 comes before 9. The color 0xFFFFFFFF read as a signed Integer is -1, hence below
    // 1.
    Case const cases[] = {
        { "nil sorts after a value", [] { return nil(); }, [] { return i32(0); }, 1, false },
        { "nil equals nil", [] { return nil(); }, [] { return nil(); }, 0, false },
        { "True before False", [] { return boolean(true); }, [] { return boolean(false); }, -1, false },
        { "Int64 0 and 2^32", [] { return i64(0); }, [] { return i64(0x100000000ll); }, -1, false },
        { "Integers without overflow", [] { return i32(2147483647); }, [] { return i32(-1); }, 1, false },
        { "Integer 1 equals Double 1.0", [] { return i32(1); }, [] { return f64(1.0); }, 0, false },
        { "String and number compare as text", [] { return box_text("10"); }, [] { return i32(9); }, -1, false },
        { "texts ignore case", [] { return box_text("abc"); }, [] { return box_text("ABC"); }, 0, false },
        { "Dates by seconds", [] { return date_at_seconds(5); }, [] { return date_at_seconds(7); }, -1, false },
        { "Currency counts", [] { return money(-1); }, [] { return money(1); }, -1, false },
        { "Colors as Integers", [] { return Var(ColorToVariant(0xFFFFFFFFu)); }, [] { return Var(ColorToVariant(1)); },
          -1, false },
        { "Currency with Date has no common type", [] { return money(1); }, [] { return date_at_seconds(1); }, 0,
          true },
        { "an object with an Integer", [] { return plain_object(); }, [] { return i32(1); }, 0, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        Var a = c.a();
        Var b = c.b();
        auto call = CallRecordingRaises([&] { return VariantCompare(a.get(), b.get()); });
        // Reduces the answer to its sign, so these rows do not depend on how large a nonzero
        // result is.
        EXPECT_EQ((call.value > 0) - (call.value < 0), c.result);
        EXPECT_EQ(call.raised.size(), c.raises ? 1u : 0u);
    }
    // This object does not come from CreateInstance, so its class and its one reference are filled
    // in by hand before it is compared.
    g_static_object.classPtr = LookupObjectDefinition(ObjectClassDefinition());
    g_static_object.refCount = 1;
    Var heap = plain_object();
    // The copy takes over class and count but has an address on the stack, which gives a third
    // memory region to compare with.
    RuntimeObject stack_object = g_static_object;
    // Both objects go in as raw pointers and are not put in a Var, whose destructor would unlock
    // an object that was never allocated on its own.
    for (RuntimeObject* other : { &g_static_object, &stack_object }) {
        // The expected order is that of the unsigned addresses, worked out at run time because the
        // placement of the objects differs between runs.
        int32_t const expected = uintptr_t(heap.get()) < uintptr_t(other) ? -1 : 1;
        EXPECT_EQ(VariantCompare(heap.get(), other), expected);
        // Swapping the operands must flip the sign; otherwise the order would contradict itself.
        EXPECT_EQ(VariantCompare(other, heap.get()), -expected);
        EXPECT_EQ(VariantCompare(other, other), 0);
    }
    EXPECT_TRUE(VariantEqual(i32(3).get(), f64(3.0).get()));
    EXPECT_FALSE(VariantEqual(i32(3).get(), nil().get()));
}

TEST(VariantOperators, NegateAndLogic)
{
    // Watches the whole test. The zero count at the end also proves that the plain objects passed
    // to And and Or were not converted.
    RaiseRecorder raises;
    // A Boolean has no negative of its own type, so True goes through Double and becomes -1.0.
    Var negTrue(VariantNegate(boolean(true).get()));
    EXPECT_EQ(VarType(negTrue.get()), kVarTypeDouble);
    EXPECT_EQ(VariantToDouble(negTrue.get()), -1.0);
    // Nil negates to minus zero. Since -0.0 == 0.0 holds, only the sign bit can tell the two
    // apart.
    Var negNil(VariantNegate(nullptr));
    EXPECT_EQ(VarType(negNil.get()), kVarTypeDouble);
    EXPECT_TRUE(std::signbit(VariantToDouble(negNil.get())));
    // 2^31 does not fit in an Integer, so the smallest value is its own negative.
    Var negMin(VariantNegate(i32(std::numeric_limits<int32_t>::min()).get()));
    EXPECT_EQ(VariantToInt32(negMin.get()), std::numeric_limits<int32_t>::min());
    Var negMoney(VariantNegate(money(5).get()));
    EXPECT_EQ(VarType(negMoney.get()), 6);
    EXPECT_EQ(VariantToCurrency(negMoney.get()), -5);
    // A Date is negated as its total seconds: 8 becomes the Double -8.0.
    Var negDate(VariantNegate(date_at_seconds(8).get()));
    EXPECT_EQ(VariantToDouble(negDate.get()), -8.0);

    // Nil counts as False in the logic operators, so And gives False, Or takes the other operand,
    // and Not gives True.
    EXPECT_FALSE(VariantToBoolean(Var(VariantAnd(nullptr, boolean(true).get())).get()));
    EXPECT_TRUE(VariantToBoolean(Var(VariantOr(nullptr, boolean(true).get())).get()));
    EXPECT_TRUE(VariantToBoolean(Var(VariantNot(nullptr)).get()));
    // Operands need not be Booleans: the text "true" and the nonzero Integer 2 both convert to
    // True.
    EXPECT_TRUE(VariantToBoolean(Var(VariantAnd(box_text("true").get(), i32(2).get())).get()));
    // The second operand is not converted once the first decides.
    EXPECT_FALSE(VariantToBoolean(Var(VariantAnd(boolean(false).get(), plain_object().get())).get()));
    EXPECT_TRUE(VariantToBoolean(Var(VariantOr(boolean(true).get(), plain_object().get())).get()));
    EXPECT_EQ(raises.count(), 0u);
}

// Gives these tests their own suite name while taking the locale switch from the base fixture.
class VariantIsNumeric : public NumberLocaleTest { };

TEST_F(VariantIsNumeric, ByTypeAndByTextInTwoLocales)
{
    struct Case {
        char const* text;
        bool inC;
        bool inGerman;
    };
    // The rows that differ turn on the roles of dot and comma. "1.2.3" has two decimal points in
    // the C locale but only grouping dots in German, and "1,2,3" is the reverse. "2,5" passes in
    // both, as a grouped number in one and a decimal in the other.
    Case const cases[] = {
        { "NaN", true, true },       { "Inf", true, true },       { "NaN(001)", true, true },
        { "", false, false },        { "12", true, true },        { "-1.5e3", true, true },
        { "1.2.3", false, true },    { "1,2,3", true, false },    { "1,234.5", true, true },
        { "2,5", true, true },        { "12abc", false, false },   { "1,5,", true, false },
        { "&hFF", true, true },
    };
    // The C pass must come first, since the loop switches to German and does not switch back.
    for (bool german : { false, true }) {
        if (german)
            UseGermanLocale();
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (german ? " (de)" : " (C)"));
            EXPECT_EQ(RuntimeIsNumeric(box_text(c.text).get()), german ? c.inGerman : c.inC);
        }
    }
    // Without a text to parse, the type decides: the number types and Currency are numeric, while
    // nil, Boolean, Color, Date and plain objects are not.
    EXPECT_FALSE(RuntimeIsNumeric(nullptr));
    EXPECT_TRUE(RuntimeIsNumeric(i32(1).get()));
    EXPECT_TRUE(RuntimeIsNumeric(i64(1).get()));
    EXPECT_TRUE(RuntimeIsNumeric(f32(1).get()));
    EXPECT_TRUE(RuntimeIsNumeric(money(1).get()));
    EXPECT_FALSE(RuntimeIsNumeric(boolean(true).get()));
    EXPECT_FALSE(RuntimeIsNumeric(Var(ColorToVariant(1)).get()));
    EXPECT_FALSE(RuntimeIsNumeric(date_at_seconds(1).get()));
    EXPECT_FALSE(RuntimeIsNumeric(plain_object().get()));
}

TEST(VariantOperators, ResultTypeMatrix)
{
    struct Case {
        // A common value of -1 means that the two types cannot be combined.
        int32_t a, b, common;
    };
    // These are the rules behind the operator rows above: 2 with 4 gives 5 in either order, as in
    // Integer + Single, and 7 with 6 gives -1, as in Date + Currency.
    Case const cases[] = {
        { 2, 4, 5 }, { 4, 2, 5 }, { 6, 4, 6 }, { 6, 5, 5 }, { 7, 2, 3 }, { 8, 9, -1 }, { 8, 11, 8 },
        { 9, 7, 9 }, { 11, 2, 2 }, { 16, 11, 16 }, { 7, 6, -1 }, { 7, 11, -1 }, { 7, 16, -1 }, { 3, 3, 3 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " with " + std::to_string(c.b));
        EXPECT_EQ(VariantResultType(c.a, c.b), c.common);
    }
}

} // namespace
