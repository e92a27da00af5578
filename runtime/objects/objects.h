// runtime/objects/objects.h
//
// The object model's core: class records (made here or registered from
// elsewhere, never freed), object creation, reference counting and
// destruction, type tests and casts, interface method tables, and the
// process-wide lists of classes and live objects. The layouts of
// RuntimeObject and RuntimeClass are those of runtime/talvex_abi.h.
//
// Nil is an ordinary argument everywhere. Takes no lock: threads are
// cooperative and none of these operations yields.
//
// An object whose eventTable is not its class's table owns a private copy,
// which comes from RuntimeAllocateBlock and is freed with the object.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

// The module name of this subsystem's reports.
inline constexpr char kObjectsModule[] = "RuntimeObjectFoundation";

extern "C" {
// Class records.
RuntimeClass* RuntimeNewClass(RuntimeClass* base, int32_t methodCount, int32_t interfaceCount,
                              int32_t eventCount, int32_t accessorCount, int32_t propertyCount);
void RuntimeRegisterClass(RuntimeClass* theClass);
MethodEntry* RuntimeNewVtable(int32_t count);   // not cleared; nil for 0 or less
RuntimeClass* RuntimeFirstClass();

// Objects. A new object holds one reference, which the caller owns.
RuntimeObject* RuntimeNewObject(RuntimeClass* theClass);
void RuntimeLockObject(RuntimeObject* object);
void RuntimeUnlockObject(RuntimeObject* object);
// A reference assignment: when the two differ, locks the new, unlocks the old.
void RuntimeLockUnlockObjects(RuntimeObject* newObject, RuntimeObject* oldObject);

// Type tests and casts.
bool RuntimeObjectIsa(RuntimeObject* object, RuntimeClass* theClass);
// The object with one added reference, or nil (a failed cast raises).
RuntimeObject* RuntimeCheckCast(RuntimeObject* object, RuntimeClass* theClass);
RuntimeClass* RuntimeClassOf(RuntimeObject* object);
MethodEntry* RuntimeLookupInterfaceVtable(RuntimeObject* object, RuntimeClass* interfaceClass);

// The live-object list, newest first, walked through next.
void RuntimeSetObjectDestroyHook(RuntimeObjectHook hook);
RuntimeObject* RuntimeFirstLiveObject();
// Changes whenever an object joins or leaves the live-object list.
uint32_t RuntimeLiveListGeneration();

// Internal steps, shared with the rest of the runtime.
void RuntimeInitializeObject(RuntimeClass* theClass, RuntimeObject* object);
void RuntimeDestroyObject(RuntimeObject* object);
void RuntimeAddLiveObject(RuntimeObject* object);
void RuntimeRemoveLiveObject(RuntimeObject* object);
}

// True when the class record says it is an interface. Only the low byte of
// the word counts, since compiled code writes only that byte.
inline bool RuntimeClassIsInterface(RuntimeClass const* theClass)
{
    return theClass->isAnInterface != 0;
}
