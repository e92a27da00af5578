// services/registry/registry_item.h
//
// RegistryItem: the language's class for one registry key. Each object holds
// its own RegistryKey; failures become exceptions (RegistryAccessError,
// NilObject, OutOfBounds, OutOfMemory) without a message. Items that a
// member gives (Parent, AddFolder, Child, Item) are of the class of the item
// they come from and carry one reference for the caller. Strings and objects
// in arguments are borrowed.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"
#include "services/registry/registry_key.h"

#include <cstddef>
#include <cstdint>

struct RegistryItemObject {
    RuntimeObject header;
    RegistryKey* mRegItem;   // nil only when no key could be made
};
static_assert(offsetof(RegistryItemObject, mRegItem) == 24);
static_assert(sizeof(RegistryItemObject) == 28);

ObjectDefinition* RegistryItemDefinition();

// A value read from a key, by the kind code of RegistryKeyValueKind.
struct RegistryReadValue {
    int32_t kind { kRegistryKindNone };
    int32_t integer { 0 };        // kind 1
    uint64_t wide { 0 };          // kind 5
    TALVstring text;              // kinds 0 and 3
    RuntimeObject* block { nullptr };   // kind 2: a MemoryBlock, one reference
};
// The named value (the default value when `defaultForm`, where only the
// kinds 0, 1 and 5 count and every other reads as missing).
RegistryReadValue RegistryItemReadValue(RegistryKey const* key, TALVstring const& name, bool defaultForm);

// A value to write, from a Variant's type code.
struct RegistryWriteValue {
    int32_t varType { 0 };        // 2 Integer, 3 Int64, 5 Double, 7 Date, 8 String, 9 Object, 11 Boolean, 16 Color
    uint32_t integer { 0 };       // 2, 11 (0 or 1), 16
    uint64_t wide { 0 };          // 3
    TALVstring text;              // 5, 7, 8: the Variant's text
    RuntimeObject* object { nullptr };   // 9
};
// Writes the value; a type without a registry form writes nothing and
// succeeds. False when the registry refused the write.
bool RegistryItemWriteValue(RegistryKey const* key, TALVstring const& name, RegistryWriteValue const& value,
                            bool defaultForm);

extern "C" {
void RegistryItemPathCtor(RuntimeObject* item, StringRecord* path, bool create);
void RegistryItemCopyCtor(RuntimeObject* item, RuntimeObject* source);
RuntimeObject* RegistryParentGetter(RuntimeObject* item, int32_t parameter);
int32_t RegistryItemKeyCountGetter(RuntimeObject* item, int32_t parameter);
int32_t RegistryItemFolderCountGetter(RuntimeObject* item, int32_t parameter);
StringRecord* RegistryItemPathGetter(RuntimeObject* item, int32_t parameter);
RuntimeObject* RegistryItemAddFolder(RuntimeObject* item, StringRecord* name);
RuntimeObject* RegistryItemChild(RuntimeObject* item, StringRecord* name);
RuntimeObject* RegistryItemItem(RuntimeObject* item, int32_t index);
void RegistryItemDelete(RuntimeObject* item, StringRecord* name);
RuntimeObject* RegistryItemValueGetter(RuntimeObject* item, StringRecord* name);
void RegistryItemValueSetter(RuntimeObject* item, StringRecord* name, RuntimeObject* value);
RuntimeObject* RegistryItemNumValueGetter(RuntimeObject* item, int32_t index);
void RegistryItemNumValueSetter(RuntimeObject* item, int32_t index, RuntimeObject* value);
RuntimeObject* RegistryItemDefaultValueGetter(RuntimeObject* item);
void RegistryItemDefaultValueSetter(RuntimeObject* item, RuntimeObject* value);
StringRecord* RegistryItemNameGetter(RuntimeObject* item, int32_t index);
int32_t RegistryItemKeyTypeGetter(RuntimeObject* item, int32_t index);
void RegistryItemDestructor(RuntimeObject* item);
RuntimeObject* NewRegistryItemLike(RuntimeObject* item);
RuntimeObject* RuntimeGetDefaultApplicationRegistryItem();
RuntimeObject* GetIDERegistryKey();
}
