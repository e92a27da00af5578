// text/variant/variant_operators.h
//
// The language's operators on Variants. A two-operand operator works out
// the common type of its operands from the type-class table and the result
// matrix, converts both to it through the unboxing entry points, computes,
// and boxes the result in a new Variant (one reference for the caller).
// Integer arithmetic wraps around in its width; an unsigned operand gives a
// signed result.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
// The common VarType of two codes, -1 when the pair has none.
int32_t VariantResultType(int32_t typeA, int32_t typeB);
// 0 when either Variant is nil.
int32_t VariantCommonType(RuntimeObject* a, RuntimeObject* b);

int32_t VariantCompare(RuntimeObject* a, RuntimeObject* b);
bool VariantEqual(RuntimeObject* a, RuntimeObject* b);

RuntimeObject* VariantAdd(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantSubtract(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantMultiply(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantDivide(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantIntegerDivide(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantModulo(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantPower(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantNegate(RuntimeObject* a);

// other op self.
RuntimeObject* VariantAddRight(RuntimeObject* self, RuntimeObject* other);
RuntimeObject* VariantSubtractRight(RuntimeObject* self, RuntimeObject* other);
RuntimeObject* VariantDivideRight(RuntimeObject* self, RuntimeObject* other);
RuntimeObject* VariantIntegerDivideRight(RuntimeObject* self, RuntimeObject* other);
RuntimeObject* VariantModuloRight(RuntimeObject* self, RuntimeObject* other);
RuntimeObject* VariantPowerRight(RuntimeObject* self, RuntimeObject* other);

// Nil reads as False.
RuntimeObject* VariantAnd(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantOr(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantNot(RuntimeObject* a);

bool RuntimeIsNumeric(RuntimeObject* value);
}
