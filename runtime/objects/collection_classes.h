// runtime/objects/collection_classes.h
//
// Collection (an ordered list of values with optional text keys, addressed
// by 1-based position or by key), ObjectCursor (a lazy enumerator that asks
// its own NextObject event for objects and keeps those produced) and
// CollectionElement (no members; the declared result type of the cursor).
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/memory/ptr_array.h"
#include "runtime/talvex_abi.h"

struct CollectionObject {
    RuntimeObject header;
    PtrArray* entries;   // +24: nil until the first Add
};
static_assert(sizeof(CollectionObject) <= 28, "collection instance");
static_assert(offsetof(CollectionObject, entries) == 24, "entries at +24");

struct ObjectCursorObject {
    RuntimeObject header;
    PtrArray* produced;   // +24: one reference on each object
    uint8_t ended;        // +28: NextObject has produced nil
};
static_assert(sizeof(ObjectCursorObject) == 32, "object cursor instance");
static_assert(offsetof(ObjectCursorObject, ended) == 28, "end flag at +28");

extern "C" {
ObjectDefinition* CollectionDefinition();
ObjectDefinition* CollectionElementDefinition();
ObjectDefinition* ObjectCursorDefinition();
RuntimeClass* RuntimeLookupCollectionClass();
RuntimeClass* RuntimeLookupCollectionElementClass();

int32_t collectionCount(RuntimeObject* self, int32_t parameter);
// Values come back locked for the caller; a position outside 1 .. Count
// raises OutOfBoundsException.
RuntimeObject* collectionIdxItem(RuntimeObject* self, int32_t position);
RuntimeObject* collectionItem(RuntimeObject* self, StringRecord* key);
void collectionAdd(RuntimeObject* self, RuntimeObject* value, StringRecord* key);
void collectionIdxRemove(RuntimeObject* self, int32_t position);
void collectionKeyRemove(RuntimeObject* self, StringRecord* key);
void collectionDestructor(RuntimeObject* self);

void objectCursorConstructor(RuntimeObject* self);
void objectCursorDestructor(RuntimeObject* self);
RuntimeObject* objectCursorNextObject(RuntimeObject* self);
RuntimeObject* objectCursorGetItem(RuntimeObject* self, int32_t value);
int32_t objectCursorCountGetter(RuntimeObject* self, int32_t parameter);
}
