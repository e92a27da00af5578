// services/registry/registry_variants.cpp: the Variant entry points that
// RegistryItem calls.
#include "services/registry/registry_variants.h"

#include "text/variant/variant_conversions.h"
#include "text/variant/variant_values.h"

// Forwards the Variant work of RegistryItem one call at a time to the conversions in text/variant,
// so that the registry code depends on these few names alone.
ObjectDefinition* RegistryVariantDefinition() { return VariantDefinition(); }

RuntimeObject* RegistryVariantFromInteger(int32_t value) { return Int32ToVariant(value); }
RuntimeObject* RegistryVariantFromUInt64(uint64_t value) { return UInt64ToVariant(value); }
RuntimeObject* RegistryVariantFromString(StringRecord* text) { return StringToVariant(text); }

// A null pointer yields type code 0 here and does not reach VarType. The value readers below have
// no such test and hand the pointer on as it came.
int32_t RegistryVariantType(RuntimeObject* variant) { return variant ? VarType(variant) : 0; }
int32_t RegistryVariantInteger(RuntimeObject* variant) { return VariantToInt32(variant); }
uint64_t RegistryVariantUInt64(RuntimeObject* variant) { return VariantToUInt64(variant); }
bool RegistryVariantBoolean(RuntimeObject* variant) { return VariantToBoolean(variant); }
uint32_t RegistryVariantColor(RuntimeObject* variant) { return VariantToColor(variant); }
StringRecord* RegistryVariantString(RuntimeObject* variant) { return VariantToString(variant); }
