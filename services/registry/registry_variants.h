// services/registry/registry_variants.h
//
// What RegistryItem needs of the Variant class: boxing a value, the type
// code of a Variant and its value as each type.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

// The Variant class's definition.
ObjectDefinition* RegistryVariantDefinition();

// New references.
RuntimeObject* RegistryVariantFromInteger(int32_t value);
RuntimeObject* RegistryVariantFromUInt64(uint64_t value);
RuntimeObject* RegistryVariantFromString(StringRecord* text);

int32_t RegistryVariantType(RuntimeObject* variant);
int32_t RegistryVariantInteger(RuntimeObject* variant);
uint64_t RegistryVariantUInt64(RuntimeObject* variant);
bool RegistryVariantBoolean(RuntimeObject* variant);
uint32_t RegistryVariantColor(RuntimeObject* variant);
// A new reference; nil for the empty text.
StringRecord* RegistryVariantString(RuntimeObject* variant);
