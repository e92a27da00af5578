// text/variant/variant_text_forms.h
//
// The number-text built-ins that take a Variant: Str, CStr, Bin, Oct and
// Hex. Each returns a new string (nil for the empty one) for the caller.
#pragma once

#include "runtime/talvex_abi.h"

extern "C" {
// The Variant's String conversion.
StringRecord* StringStrVariant(RuntimeObject* value);
// Single and Double in the locale's form (seven significant digits, the
// locale's decimal separator); any other value as Str.
StringRecord* runCStr(RuntimeObject* value);
// Hex: 64-bit digits for Int64, UInt64 and String values, 32-bit ones for
// Integer and UInt32, empty for every other type.
StringRecord* RuntimeHexVariant(RuntimeObject* value);
// Bin and Oct: the digits of the value's Int64 conversion.
StringRecord* RuntimeBinVariant(RuntimeObject* value);
StringRecord* RuntimeOctVariant(RuntimeObject* value);
}
