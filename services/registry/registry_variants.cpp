// services/registry/registry_variants.cpp: the Variant entry points that
// RegistryItem calls, bound where the build has them.
#include "services/registry/registry_variants.h"

ObjectDefinition* VariantDefinition() __attribute__((weak));

extern "C" {
RuntimeObject* Int32ToVariant(int32_t value) __attribute__((weak));
RuntimeObject* UInt64ToVariant(uint64_t value) __attribute__((weak));
RuntimeObject* StringToVariant(StringRecord* text) __attribute__((weak));
int32_t VarType(RuntimeObject* variant) __attribute__((weak));
int32_t VariantToInt32(RuntimeObject* variant) __attribute__((weak));
uint64_t VariantToUInt64(RuntimeObject* variant) __attribute__((weak));
bool VariantToBoolean(RuntimeObject* variant) __attribute__((weak));
uint32_t VariantToColor(RuntimeObject* variant) __attribute__((weak));
StringRecord* VariantToString(RuntimeObject* variant) __attribute__((weak));
}

ObjectDefinition* RegistryVariantDefinition() { return VariantDefinition ? VariantDefinition() : nullptr; }

RuntimeObject* RegistryVariantFromInteger(int32_t value) { return Int32ToVariant ? Int32ToVariant(value) : nullptr; }
RuntimeObject* RegistryVariantFromUInt64(uint64_t value) { return UInt64ToVariant ? UInt64ToVariant(value) : nullptr; }
RuntimeObject* RegistryVariantFromString(StringRecord* text) { return StringToVariant ? StringToVariant(text) : nullptr; }

int32_t RegistryVariantType(RuntimeObject* variant) { return variant && VarType ? VarType(variant) : 0; }
int32_t RegistryVariantInteger(RuntimeObject* variant) { return VariantToInt32 ? VariantToInt32(variant) : 0; }
uint64_t RegistryVariantUInt64(RuntimeObject* variant) { return VariantToUInt64 ? VariantToUInt64(variant) : 0; }
bool RegistryVariantBoolean(RuntimeObject* variant) { return VariantToBoolean && VariantToBoolean(variant); }
uint32_t RegistryVariantColor(RuntimeObject* variant) { return VariantToColor ? VariantToColor(variant) : 0; }
StringRecord* RegistryVariantString(RuntimeObject* variant) { return VariantToString ? VariantToString(variant) : nullptr; }
