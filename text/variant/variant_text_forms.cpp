// text/variant/variant_text_forms.cpp
//
// Str, CStr, Bin, Oct and Hex of a Variant, over the writers of the number
// texts. A Variant that cannot become the integer or text these need raises
// the conversion's TypeMismatchException.
#include "text/variant/variant_text_forms.h"

#include "runtime/strings/string_record.h"
#include "text/numbers/number_to_text.h"
#include "text/numbers/radix_digits.h"
#include "text/variant/variant_conversions.h"
#include "text/variant/variant_values.h"

extern "C" {

StringRecord* StringStrVariant(RuntimeObject* value) { return VariantToString(value); }

StringRecord* runCStr(RuntimeObject* value)
{
    if (!value)
        return nullptr;
    int32_t const type = VarType(value);
    if (type == kVarTypeSingle || type == kVarTypeDouble)
        return DoubleToLocaleText(VariantToDouble(value)).leak();
    return VariantToString(value);
}

StringRecord* RuntimeHexVariant(RuntimeObject* value)
{
    switch (VarType(value)) {
    case kVarTypeLong:
    case kVarTypeString:
        return RuntimeHexInt64(VariantToInt64(value));
    case kVarTypeInteger:
        return RuntimeHex(VariantToInt32(value));
    default:
        return nullptr;
    }
}

StringRecord* RuntimeBinVariant(RuntimeObject* value) { return RuntimeBinInt64(VariantToInt64(value)); }

StringRecord* RuntimeOctVariant(RuntimeObject* value) { return RuntimeOctInt64(VariantToInt64(value)); }

} // extern "C"
