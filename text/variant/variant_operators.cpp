// text/variant/variant_operators.cpp
//
// Arithmetic, comparison and logic on Variants, and IsNumeric. The common
// type of a pair comes from a fixed matrix over twelve type classes; the
// operands are converted to it (a conversion that does not exist raises
// TypeMismatchException), the operation runs in that type and its result is
// boxed. Integer division and remainder by zero raise "Division by zero"
// and give nil; the quotient of the smallest integer by -1 wraps.
#include "text/variant/variant_operators.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "text/dates/date_class.h"
#include "text/numbers/int64_arithmetic.h"
#include "text/numbers/locale_separators.h"
#include "text/math/math_functions.h"
#include "text/numbers/numeric_conversions.h"
#include "text/numbers/radix_digits.h"
#include "text/strings/string_compare.h"
#include "text/strings/string_replace.h"
#include "text/numbers/text_to_number.h"
#include "text/variant/variant_conversions.h"
#include "text/variant/variant_values.h"

#include <cstring>

namespace {

// Works out operators on pairs of boxed values whose types may differ. An arithmetic operator
// first refuses nil through any_nil, then asks VariantCommonType, which turns the two VarType
// codes into matrix indexes, and the answer selects the conversion, the arithmetic helper and the
// box for the result. VariantCompare takes the same route but gives nil a place in the order, and
// VariantEqual rests on it. An operator that raises returns nil or 0 straight after, and that
// value carries no result. The tables are constant and no state is kept between calls.
constexpr int32_t kLineTypeA = 55;
constexpr int32_t kLineTypeB = 56;
constexpr int32_t kLineIndexA = 60;
constexpr int32_t kLineIndexB = 61;

// VarType (0 to 17) to the row and column of the matrix; -1 for none.
constexpr int8_t kTypeClass[18] = { -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 9, -1, -1, -1, -1, 10, 11 };

// [larger][smaller]; the upper triangle is never read.
constexpr int8_t kResultType[12][12] = {
    { 0 },
    { 0, 2 },
    { 0, 3, 3 },
    { 0, 5, 5, 4 },
    { 0, 5, 5, 5, 5 },
    { 0, 6, 6, 6, 5, 6 },
    { 0, 3, 3, 5, 5, -1, 7 },
    { 0, 8, 8, 8, 8, 8, 8, 8 },
    { 0, -1, -1, -1, -1, -1, 9, -1, 9 },
    { 0, 2, 3, 4, 5, -1, -1, 8, -1, 11 },
    { 0, 2, 3, 4, 5, -1, -1, 8, -1, 16, 16 },
    { 0, 2, 3, 4, 5, 6, 3, 8, -1, 17, 16, 17 },
};

// For exact integers and addresses. Two comparisons cannot overflow, while a difference could: the
// smallest Int32 minus 1 does not fit in an Int32.
template <typename T>
int32_t three_way(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// For Single and Double, whose difference does not wrap. Infinity minus Infinity is NaN, so two
// equal infinities still come out as 0.
template <typename T>
int32_t sign_of_difference(T a, T b)
{
    T const d = a - b;
    return d < 0 ? -1 : (d > 0 ? 1 : 0);   // a NaN difference gives 0
}

// Signed overflow is undefined in C++, so the work is done in the unsigned type of the same width
// and cast back: 2147483647 + 1 gives -2147483648. The Int64 overloads also serve Currency counts.
int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t wrap_mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int64_t wrap_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t wrap_sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t wrap_mul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }

// Quotient and remainder toward zero; by -1 the quotient is the wrapped
// negation and the remainder 0 (the processor's division traps there).
template <typename T>
bool divide(T a, T b, T* quotient, T* remainder)
{
    // Zero is refused before any division, and both outputs then keep what the caller put in them.
    if (b == 0) {
        RaiseDivisionByZero();
        return false;
    }
    if (b == T(-1)) {
        *quotient = wrap_sub(T(0), a);
        *remainder = 0;
        return true;
    }
    *quotient = a / b;
    *remainder = a % b;
    // The remainder takes the sign of the dividend: -7 by 2 gives quotient -3 and remainder -1.
    return true;
}

bool any_nil(RuntimeObject* a, RuntimeObject* b)
{
    // Nil has to be caught before the type switch: VariantCommonType answers 0 for it, and an
    // operator whose default branch computes in Double would carry on converting.
    if (a && b)
        return false;
    RuntimeNilObject();
    return true;
}

RuntimeObject* as_double(RuntimeObject* a, RuntimeObject* b, double (*op)(double, double))
{
    // The two locals fix the order of conversion, a before b; as arguments of one call the order
    // would be unspecified, and either conversion can raise.
    double const x = VariantToDouble(a);
    double const y = VariantToDouble(b);
    return DoubleToVariant(op(x, y));
}

RuntimeObject* integer_quotient(RuntimeObject* a, RuntimeObject* b, bool wantRemainder)
{
    int32_t q = 0;
    int32_t r = 0;
    int32_t const x = VariantToInt32(a);
    int32_t const y = VariantToInt32(b);
    // On a zero divisor divide has already raised, so nil goes back and no box is made.
    if (!divide(x, y, &q, &r))
        return nullptr;
    return Int32ToVariant(wantRemainder ? r : q);
}

RuntimeObject* long_quotient(RuntimeObject* a, RuntimeObject* b, bool wantRemainder)
{
    int64_t q = 0;
    int64_t r = 0;
    int64_t const x = VariantToInt64(a);
    int64_t const y = VariantToInt64(b);
    if (!divide(x, y, &q, &r))
        return nullptr;
    return Int64ToVariant(wantRemainder ? r : q);
}

double pow_of(RuntimeObject* a, RuntimeObject* b)
{
    double const x = VariantToDouble(a);
    double const y = VariantToDouble(b);
    return RuntimePow(x, y);
}

int32_t compare_texts(RuntimeObject* a, RuntimeObject* b)
{
    // Adopting takes over the reference that VariantToString returns, so both texts are released
    // on return, after the comparison has read their records.
    TALVstring x = TALVstring::adopt(VariantToString(a));
    TALVstring y = TALVstring::adopt(VariantToString(b));
    return RuntimeStringCompare(x.record(), y.record());
}

int32_t compare_dates(RuntimeObject* a, RuntimeObject* b)
{
    RuntimeObject* x = VariantToDate(a);
    RuntimeObject* y = VariantToDate(b);
    // The dates from VariantToDate are held by references dropped just below, so the comparison
    // must be finished before that.
    int32_t const result = DateCompare(x, y);
    RuntimeUnlockObject(x);
    RuntimeUnlockObject(y);
    return result;
}

bool is_nan_or_inf_text(uint8_t const* bytes, uint32_t length)
{
    // Reads three bytes, so it may run only once the length is known to be 3 or 8. Letter case
    // counts: "nan" does not match.
    auto const named = [&] { return std::memcmp(bytes, "NaN", 3) == 0 || std::memcmp(bytes, "Inf", 3) == 0; };
    if (length == 3)
        return named();
    // The long form is eight bytes, such as NaN(123): bracket at 3, digits at 4 to 6, closing
    // bracket at 7.
    if (length == 8 && named() && bytes[3] == '(' && bytes[7] == ')')
        return IsASCIIDigit(bytes[4]) && IsASCIIDigit(bytes[5]) && IsASCIIDigit(bytes[6]);
    return false;
}

} // namespace

extern "C" {

int32_t VariantResultType(int32_t typeA, int32_t typeB)
{
    // Equal codes are their own common type and skip the range checks. This also keeps the matrix
    // diagonal unread, since no two codes share a class of 0 or more.
    if (typeA == typeB)
        return typeA;
    bool const aOk = typeA >= 0 && typeA <= 17;
    bool const bOk = typeB >= 0 && typeB <= 17;
    // Both codes are tested before the return, so a call with two bad codes reports both.
    if (!aOk)
        ReportFailedAssertion(kVariantModule, kLineTypeA, "a >= 0 && a <= 17");
    if (!bOk)
        ReportFailedAssertion(kVariantModule, kLineTypeB, "b >= 0 && b <= 17");
    if (!aOk || !bOk)
        return -1;
    int32_t const a = kTypeClass[typeA];
    int32_t const b = kTypeClass[typeB];
    if (a < 0)
        ReportFailedAssertion(kVariantModule, kLineIndexA, "aindex >= 0 && aindex <= 11");
    if (b < 0)
        ReportFailedAssertion(kVariantModule, kLineIndexB, "bindex >= 0 && bindex <= 11");
    if (a < 0 || b < 0)
        return -1;
    // The larger class picks the row, so operand order does not matter. Integer (2) with Double
    // (5) gives classes 1 and 4, and kResultType[4][1] is 5.
    return a > b ? kResultType[a][b] : kResultType[b][a];
}

int32_t VariantCommonType(RuntimeObject* a, RuntimeObject* b)
{
    if (!a || !b)
        return 0;
    return VariantResultType(VarType(a), VarType(b));
}

int32_t VariantCompare(RuntimeObject* a, RuntimeObject* b)
{
    switch (VariantCommonType(a, b)) {
    case 0:
        // Two nils are equal, and nil orders after a value: nil against a value is 1 - 0, that is
        // 1.
        return int32_t(IsNull(a)) - int32_t(IsNull(b));
    case 2:
    case 16:
    case 17:
        // Types 16 and 17 have no order of their own and are compared as signed 32-bit integers.
        return three_way(VariantToInt32(a), VariantToInt32(b));
    case 3:
        return three_way(VariantToInt64(a), VariantToInt64(b));
    case 6:
        // Compared as whole counts of ten-thousandths, so no rounding enters.
        return three_way(VariantToCurrency(a), VariantToCurrency(b));
    case 4:
        return sign_of_difference(VariantToSingle(a), VariantToSingle(b));
    case 5:
        return sign_of_difference(VariantToDouble(a), VariantToDouble(b));
    case 7:
        return compare_dates(a, b);
    case 8:
        return compare_texts(a, b);
    case 9:
        // As unsigned addresses: a difference of two addresses overflows.
        return three_way(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
    case 11:
        // True orders before False: True against False is 0 - 1, that is -1.
        return int32_t(!VariantToBoolean(a)) - int32_t(!VariantToBoolean(b));
    default:
        RaiseTypeMismatch();
        return 0;
    }
}

bool VariantEqual(RuntimeObject* a, RuntimeObject* b) { return VariantCompare(a, b) == 0; }

RuntimeObject* VariantAdd(RuntimeObject* a, RuntimeObject* b)
{
    if (any_nil(a, b))
        return nullptr;
    switch (VariantCommonType(a, b)) {
    case 2:
        return Int32ToVariant(wrap_add(VariantToInt32(a), VariantToInt32(b)));
    case 3:
        return Int64ToVariant(wrap_add(VariantToInt64(a), VariantToInt64(b)));
    case 4:
        return SingleToVariant(VariantToSingle(a) + VariantToSingle(b));
    case 5:
        return DoubleToVariant(VariantToDouble(a) + VariantToDouble(b));
    case 6:
        // Both counts carry the same scale and add directly: 1.5 and 2.25 are 15000 and 22500, and
        // 37500 is 3.75.
        return CurrencyToVariant(wrap_add(VariantToCurrency(a), VariantToCurrency(b)));
    case 8: {
        // One text operand is enough to get here, so 1 + "2" joins to "12". StringToVariant takes
        // its own reference to the joined text before the temporary goes.
        TALVstring x = TALVstring::adopt(VariantToString(a));
        TALVstring y = TALVstring::adopt(VariantToString(b));
        return StringToVariant(TALVstring::Concat(x, y).record());
    }
    default:
        // Two Booleans or two Dates also end here: their common type has no addition.
        RaiseTypeMismatch();
        return nullptr;
    }
}

RuntimeObject* VariantSubtract(RuntimeObject* a, RuntimeObject* b)
{
    if (any_nil(a, b))
        return nullptr;
    switch (VariantCommonType(a, b)) {
    case 2:
        return Int32ToVariant(wrap_sub(VariantToInt32(a), VariantToInt32(b)));
    case 3:
        return Int64ToVariant(wrap_sub(VariantToInt64(a), VariantToInt64(b)));
    case 4:
        return SingleToVariant(VariantToSingle(a) - VariantToSingle(b));
    case 6:
        return CurrencyToVariant(wrap_sub(VariantToCurrency(a), VariantToCurrency(b)));
    default:
        // Double has no case of its own and arrives here, as do texts and Booleans: "10" - 4 has
        // the common type String and gives the Double 6.
        return as_double(a, b, [](double x, double y) { return x - y; });
    }
}

RuntimeObject* VariantMultiply(RuntimeObject* a, RuntimeObject* b)
{
    if (any_nil(a, b))
        return nullptr;
    switch (VariantCommonType(a, b)) {
    case 2:
        return Int32ToVariant(wrap_mul(VariantToInt32(a), VariantToInt32(b)));
    case 3:
        return Int64ToVariant(wrap_mul(VariantToInt64(a), VariantToInt64(b)));
    case 4:
        return SingleToVariant(VariantToSingle(a) * VariantToSingle(b));
    case 6:
        // A raw product would carry the scale twice: 1.5 times 2 is 15000 times 20000, or
        // 300000000, where the count for 3 is 30000.
        return CurrencyToVariant(RuntimeMulCurrency(VariantToCurrency(a), VariantToCurrency(b)));
    default:
        return as_double(a, b, [](double x, double y) { return x * y; });
    }
}

RuntimeObject* VariantDivide(RuntimeObject* a, RuntimeObject* b)
{
    if (any_nil(a, b))
        return nullptr;
    if (VariantCommonType(a, b) == 6) {
        int64_t const x = VariantToCurrency(a);
        int64_t const y = VariantToCurrency(b);
        // Only the Currency path tests for zero; a Double division by zero raises nothing and
        // gives an infinity or NaN.
        if (y == 0) {
            RaiseDivisionByZero();
            return nullptr;
        }
        return CurrencyToVariant(RuntimeDivCurrency(x, y));
    }
    // Integers are divided as Doubles too: 7 / 2 is 3.5.
    return as_double(a, b, [](double x, double y) { return x / y; });
}

RuntimeObject* VariantIntegerDivide(RuntimeObject* a, RuntimeObject* b)
{
    if (any_nil(a, b))
        return nullptr;
    int32_t const t = VariantCommonType(a, b);
    // Operands are converted to integers before the division, so Currency loses its fraction
    // first: 7.5 by 2 is 7 by 2, giving 3 in an Int64 box.
    return t == 3 || t == 6 ? long_quotient(a, b, false) : integer_quotient(a, b, false);
}

RuntimeObject* VariantModulo(RuntimeObject* a, RuntimeObject* b)
{
    if (any_nil(a, b))
        return nullptr;
    // Only a common type of Int64 keeps 64 bits. A Currency pair takes the 32-bit path: 7.5 and 2
    // become 7 and 2, and the result is an Int32 1.
    return VariantCommonType(a, b) == 3 ? long_quotient(a, b, true) : integer_quotient(a, b, true);
}

RuntimeObject* VariantPower(RuntimeObject* a, RuntimeObject* b)
{
    if (any_nil(a, b))
        return nullptr;
    // The power is computed in Double and then brought back to the common type, so Int64 operands
    // beyond 2^53 can lose their lowest digits on the way.
    switch (VariantCommonType(a, b)) {
    case 2:
        return Int32ToVariant(RuntimeCvtReal64ToSInt32(pow_of(a, b)));
    case 3:
        return Int64ToVariant(RuntimeCvtReal64ToSInt64(pow_of(a, b)));
    case 4:
        return SingleToVariant(float(pow_of(a, b)));
    case 5:
        return DoubleToVariant(pow_of(a, b));
    default:
        RaiseTypeMismatch();
        return nullptr;
    }
}

RuntimeObject* VariantNegate(RuntimeObject* a)
{
    // No nil test here: nil falls to the default branch with the types not listed. The smallest
    // integer negates to itself, because 0 minus it wraps.
    switch (VarType(a)) {
    case kVarTypeInteger:
        return Int32ToVariant(wrap_sub(int32_t(0), VariantToInt32(a)));
    case kVarTypeLong:
        return Int64ToVariant(wrap_sub(int64_t(0), VariantToInt64(a)));
    case kVarTypeSingle:
        return SingleToVariant(-VariantToSingle(a));
    case kVarTypeCurrency:
        return CurrencyToVariant(wrap_sub(int64_t(0), VariantToCurrency(a)));
    default:
        return DoubleToVariant(-VariantToDouble(a));
    }
}

// Even addition must swap its operands, since on texts it joins them and "a" + "b" differs from
// "b" + "a".
RuntimeObject* VariantAddRight(RuntimeObject* self, RuntimeObject* other) { return VariantAdd(other, self); }
RuntimeObject* VariantSubtractRight(RuntimeObject* self, RuntimeObject* other) { return VariantSubtract(other, self); }
RuntimeObject* VariantDivideRight(RuntimeObject* self, RuntimeObject* other) { return VariantDivide(other, self); }
RuntimeObject* VariantIntegerDivideRight(RuntimeObject* self, RuntimeObject* other)
{
    return VariantIntegerDivide(other, self);
}
RuntimeObject* VariantModuloRight(RuntimeObject* self, RuntimeObject* other) { return VariantModulo(other, self); }
RuntimeObject* VariantPowerRight(RuntimeObject* self, RuntimeObject* other) { return VariantPower(other, self); }

RuntimeObject* VariantAnd(RuntimeObject* a, RuntimeObject* b)
{
    // b is converted only when a is True, so a b without a Boolean conversion raises nothing after
    // a False a.
    bool const result = VariantToBoolean(a) && VariantToBoolean(b);
    return BooleanToVariant(result);
}

RuntimeObject* VariantOr(RuntimeObject* a, RuntimeObject* b)
{
    // b is converted only when a is False.
    bool const result = VariantToBoolean(a) || VariantToBoolean(b);
    return BooleanToVariant(result);
}

RuntimeObject* VariantNot(RuntimeObject* a) { return BooleanToVariant(!VariantToBoolean(a)); }

bool RuntimeIsNumeric(RuntimeObject* value)
{
    // Nil, Boolean and Date are among the values that fall to the default and are not numeric.
    switch (VarType(value)) {
    case kVarTypeInteger:
    case kVarTypeLong:
    case kVarTypeSingle:
    case kVarTypeDouble:
    case kVarTypeCurrency:
        return true;
    case kVarTypeString:
        break;
    default:
        return false;
    }
    TALVstring text = TALVstring::adopt(VariantToString(value));
    if (text.Length() == 0)
        return false;
    // These spellings are accepted as they stand, before separators are touched and without asking
    // the parser.
    if (is_nan_or_inf_text(text.Bytes(), text.Length()))
        return true;
    TALVstring thousands;
    TALVstring decimal;
    LocaleNumberSeparators(&thousands, &decimal, nullptr, nullptr);
    // Thousands separators must go before the decimal one is rewritten. With "." for thousands and
    // "," for decimals, 1.234,5 becomes 1234,5 and then 1234.5; the other order would strip both
    // points and leave 12345.
    if (thousands.Length())
        text = replaceAll(text, thousands, TALVstring());
    if (decimal.Length() && !(decimal.Length() == 1 && decimal.Bytes()[0] == '.'))
        text = replaceAll(text, decimal, TALVstring::FromCString("."));
    bool bad = false;
    // Only the flag matters; the parsed number is dropped.
    ParseNumericText(text, &bad);
    return !bad;
}

} // extern "C"
