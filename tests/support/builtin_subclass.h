// tests/support/builtin_subclass.h
//
// A subclass of a built-in class, as compiled code makes one: the base's
// table counts, a larger instance for the test's own fields, and a handler
// in the first event slot. The class lives to the end of the process.
#pragma once

#include "runtime/application/application.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "tests/support/start_up_classes.h"

inline RuntimeClass* MakeBuiltinSubclass(ObjectDefinition* base, char const* name, uint32_t objectSize,
                                         void (*firstEvent)(RuntimeObject*))
{
    StartUpClassesOnce();
    RuntimeClass* parent = LookupObjectDefinition(base);
    RuntimeClass* made = RuntimeNewClass(parent, parent->methodCount, parent->interfaceCount, parent->eventCount,
                                         parent->accessorCount, parent->propertyCount);
    made->name = TALVstring::FromCString(name).leak();
    made->objectSize = objectSize;
    made->eventTable[0].vector = reinterpret_cast<void*>(firstEvent);
    return made;
}
