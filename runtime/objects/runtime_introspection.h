// runtime/objects/runtime_introspection.h
//
// The Runtime class and its one object, through which an application looks
// at its own heap: the live objects (newest first, the Runtime object
// itself passed over), their identities, class names and reference counts,
// and the bytes the small-block pool has handed out.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

inline constexpr uint32_t kObjectIdMask = 0x5A17C3E9;

extern "C" {
ObjectDefinition* RuntimeDefinition();
// The one Runtime object, with a reference for the caller.
RuntimeObject* RuntimeDebugInstance();
void RuntimeDebugDestructor(RuntimeObject* self);
int32_t RuntimeDebugObjectCount(RuntimeObject* self, int32_t parameter);
int32_t RuntimeDebugMemoryUsed(RuntimeObject* self, int32_t parameter);
RuntimeObject* RuntimeDebugObjectAt(RuntimeObject* self, int32_t index);
uint32_t RuntimeDebugObjectID(RuntimeObject* self, int32_t index);
StringRecord* RuntimeDebugObjectClass(RuntimeObject* self, int32_t index);
int32_t RuntimeDebugObjectRefs(RuntimeObject* self, int32_t index);
}
