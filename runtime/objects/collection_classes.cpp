// runtime/objects/collection_classes.cpp
//
// Collection entries are records owned by the collection, each holding one
// reference to its key and one to its value (a Variant: an object
// reference). Keys compare without case in a common encoding; an entry
// without key matches only a nil or empty key.
#include "runtime/objects/collection_classes.h"

#include "runtime/application/application.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_encodings.h"
#include "runtime/strings/string_record.h"
#include "runtime/utility.h"
#include "text/variant/variant_values.h"

#include <iterator>

namespace {

// Two classes are defined here with their functions: Collection, a list of values searched in
// order by key or read by position, and ObjectCursor, which draws objects one at a time from a
// NextObject event handler and remembers them. Each definition is filled on its first request and
// handed out again afterwards. Collection's array appears with the first Add, so the functions
// must cope with its absence, while the cursor's array is made by its constructor. Positions count
// from 1 for callers and from 0 in the arrays. Objects are passed back with a reference that the
// caller must release.
struct CollectionEntry {
    StringRecord* key;
    RuntimeObject* value;
};

CollectionObject* collection(RuntimeObject* self) { return reinterpret_cast<CollectionObject*>(self); }
ObjectCursorObject* cursor(RuntimeObject* self) { return reinterpret_cast<ObjectCursorObject*>(self); }

// Gives 0 both for a nil object and for a collection that has no array yet, so range checks and
// searches built on it never reach entry_at in those cases.
int32_t entry_count(RuntimeObject* self)
{
    PtrArray* entries = self ? collection(self)->entries : nullptr;
    return entries ? entries->Count() : 0;
}

// The index counts from 0 and is not checked here; the array must exist, so callers first compare
// against entry_count or take the index from find_key.
CollectionEntry* entry_at(RuntimeObject* self, int32_t index)
{
    return static_cast<CollectionEntry*>(collection(self)->entries->ItemAt(index));
}

bool keys_equal(StringRecord* entryKey, StringRecord* key)
{
    bool const entryEmpty = !entryKey || entryKey->length == 0;
    bool const keyEmpty = !key || key->length == 0;
    // With either side empty the answer is settled without comparing bytes: nil against "" is
    // equal, "a" against nil is not.
    if (entryEmpty || keyEmpty)
        return entryEmpty && keyEmpty;
    TALVstring a = TALVstring::share(entryKey);
    TALVstring b = TALVstring::share(key);
    RuntimeStringsToCommonEncoding(&a, &b);
    // The lengths come from the converted strings, not from the arguments, because the same text
    // can take a different number of bytes in another encoding.
    return CompareBytesNoCase(a.Bytes(), a.record() ? a.record()->length : 0, b.Bytes(),
                              b.record() ? b.record()->length : 0) == 0;
}

// Searches from the oldest entry and stops at the first match, so among entries with equal keys
// the earliest added one wins. A nil key finds the first entry without a key.
int32_t find_key(RuntimeObject* self, StringRecord* key)
{
    int32_t const count = entry_count(self);
    for (int32_t i = 0; i < count; ++i) {
        if (keys_equal(entry_at(self, i)->key, key))
            return i;
    }
    return -1;
}

void remove_entry(RuntimeObject* self, int32_t index)
{
    CollectionEntry* entry = entry_at(self, index);
    // The entry leaves the array before its references are dropped, so anything the release sets
    // off sees a list that no longer holds it. The record itself goes last, since its fields are
    // still read.
    collection(self)->entries->RemoveAt(index);
    RuntimeUnlockObject(entry->value);
    StringRecordRelease(entry->key);
    RuntimeDelete(entry);
}

// Item and Remove each exist twice under one name, told apart by their parameter: this Integer one
// selects by position, the String one below by key.
ParameterDefinition g_position[] = { { "v", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} } };
ParameterDefinition g_key[] = { { "v", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
// value As Variant: stored when the class is built.
ParameterDefinition g_add[] = {
    { "value", nullptr, 0, 0, 0, {} },
    { "key", TypeOf(IntrinsicType::String), kParameterOptional, 0, 0, {} },
};
ParameterDefinition g_get_item[] = { { "Value", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} } };

} // namespace

extern "C" {

ObjectDefinition* CollectionElementDefinition()
{
    static ObjectDefinition s_definition;
    // A class name that is already set marks the definition as filled, so later calls skip the
    // setup.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "CollectionElement", sizeof(RuntimeObject), nullptr);
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* CollectionDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        CLASS_TABLE_READ_ONLY(0x4, "Count", TypeOf(IntrinsicType::Integer), collectionCount),
    };
    // Item returns a Variant, stored when the class is built.
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("Item", nullptr, g_position, 1, collectionIdxItem),
        CLASS_TABLE_METHOD("Item", nullptr, g_key, 1, collectionItem),
        CLASS_TABLE_METHOD("Add", nullptr, g_add, 2, collectionAdd),
        CLASS_TABLE_METHOD("Remove", nullptr, g_position, 1, collectionIdxRemove),
        CLASS_TABLE_METHOD("Remove", nullptr, g_key, 1, collectionKeyRemove),
    };
    DefinitionBegin(&s_definition, "Collection", 28, nullptr);
    ObjectDefinition* const variant = VariantDefinition();
    // The Variant definition comes from a call, so these three slots start as nullptr and must be
    // filled before the method table goes to ClassAddMethods.
    g_add[0].type = variant;
    methods[0].returnType = variant;
    methods[1].returnType = variant;
    s_definition.finalizer = CLASS_TABLE_MEMBER(collectionDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* ObjectCursorDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        CLASS_TABLE_READ_ONLY(0x4, "Count", TypeOf(IntrinsicType::Integer), objectCursorCountGetter),
    };
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("NextObject", nullptr, nullptr, 0, objectCursorNextObject),
        CLASS_TABLE_METHOD("GetItem", nullptr, g_get_item, 1, objectCursorGetItem),
    };
    // NextObject is both a method and an event: the method of that name calls the event's handler
    // to obtain each object.
    static EventDefinition events[] = {
        { 0x4, "NextObject", nullptr, "Object", nullptr, 0 },
        { 0x4, "Remove", nullptr, "Boolean", nullptr, 0 },
        { 0x4, "PropertyCount", nullptr, "Integer", nullptr, 0 },
        { 0x4, "PropertyName", nullptr, "String", nullptr, 0 },
        { 0x4, "GetPropertyValue", nullptr, "String", nullptr, 0 },
    };
    DefinitionBegin(&s_definition, "ObjectCursor", sizeof(ObjectCursorObject), nullptr);
    ObjectDefinition* element = CollectionElementDefinition();
    methods[0].returnType = element;
    methods[1].returnType = element;
    s_definition.initializer = CLASS_TABLE_MEMBER(objectCursorConstructor);
    s_definition.finalizer = CLASS_TABLE_MEMBER(objectCursorDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ClassAddEvents(&s_definition, events, int32_t(std::size(events)));
    s_definition.built = 1;
    return &s_definition;
}

RuntimeClass* RuntimeLookupCollectionClass() { return LookupObjectDefinition(CollectionDefinition()); }

RuntimeClass* RuntimeLookupCollectionElementClass()
{
    return LookupObjectDefinition(CollectionElementDefinition());
}

// ---- Collection ----

int32_t collectionCount(RuntimeObject* self, int32_t) { return entry_count(self); }

RuntimeObject* collectionIdxItem(RuntimeObject* self, int32_t position)
{
    // With three entries, positions 1 to 3 pass and 3 reads index 2, while 0 and 4 raise the
    // exception.
    if (position < 1 || position > entry_count(self)) {
        RaiseOutOfBoundsException();
        return nullptr;
    }
    RuntimeObject* value = entry_at(self, position - 1)->value;
    RuntimeLockObject(value);
    return value;
}

RuntimeObject* collectionItem(RuntimeObject* self, StringRecord* key)
{
    int32_t const index = find_key(self, key);
    // Unlike a bad position, an unknown key raises nothing and gives nil.
    if (index < 0)
        return nullptr;
    RuntimeObject* value = entry_at(self, index)->value;
    RuntimeLockObject(value);
    return value;
}

// Appends without looking for the key, so equal keys can coexist; find_key then reaches the later
// one only after the earlier is removed.
void collectionAdd(RuntimeObject* self, RuntimeObject* value, StringRecord* key)
{
    if (!self)
        return;
    CollectionObject* fields = collection(self);
    if (!fields->entries) {
        fields->entries = RuntimeNew<PtrArray>();
        PtrArrayConstructor(fields->entries);
    }
    auto* entry = RuntimeNew<CollectionEntry>();
    // The shared handle's reference is passed to the entry by leak, which keeps the handle from
    // releasing it; remove_entry gives it back.
    entry->key = TALVstring::share(key).leak();
    RuntimeLockObject(value);
    entry->value = value;
    fields->entries->Append(entry);
}

void collectionIdxRemove(RuntimeObject* self, int32_t position)
{
    if (position < 1 || position > entry_count(self)) {
        RaiseOutOfBoundsException();
        return;
    }
    remove_entry(self, position - 1);
}

// Removes at most one entry, the first that matches, and does nothing when the key is absent.
void collectionKeyRemove(RuntimeObject* self, StringRecord* key)
{
    int32_t const index = find_key(self, key);
    if (index >= 0)
        remove_entry(self, index);
}

void collectionDestructor(RuntimeObject* self)
{
    CollectionObject* fields = collection(self);
    if (!fields->entries)
        return;
    // Removing from the end leaves the other entries at their indexes, and the count is read
    // afresh on each pass.
    while (fields->entries->Count())
        remove_entry(self, fields->entries->Count() - 1);
    PtrArrayDestructor(fields->entries);
    RuntimeDelete(fields->entries);
    // Clearing the field makes a repeated call return at the check above.
    fields->entries = nullptr;
}

// ---- ObjectCursor ----

void objectCursorConstructor(RuntimeObject* self)
{
    ObjectCursorObject* fields = cursor(self);
    fields->produced = RuntimeNew<PtrArray>();
    PtrArrayConstructor(fields->produced);
    fields->ended = 0;
}

void objectCursorDestructor(RuntimeObject* self)
{
    ObjectCursorObject* fields = cursor(self);
    if (!fields->produced)
        return;
    for (int32_t i = 0; i < fields->produced->Count(); ++i)
        RuntimeUnlockObject(static_cast<RuntimeObject*>(fields->produced->ItemAt(i)));
    PtrArrayDestructor(fields->produced);
    RuntimeDelete(fields->produced);
    fields->produced = nullptr;
}

RuntimeObject* objectCursorNextObject(RuntimeObject* self)
{
    ObjectCursorObject* fields = cursor(self);
    // Once the cursor has ended, the handler is not asked again.
    if (fields->ended)
        return nullptr;
    using NextHandler = RuntimeObject* (*)(RuntimeObject* self);
    auto handler = reinterpret_cast<NextHandler>(AppEventHandler(self, ObjectCursorDefinition(), "NextObject"));
    // No handler counts the same as a handler that returns nil: the cursor ends.
    RuntimeObject* object = handler ? handler(self) : nullptr;
    if (!object) {
        fields->ended = 1;
        return nullptr;
    }
    // Two references are needed from here on: one stays with the produced list until the
    // destructor, the other goes to the caller.
    RuntimeLockObject(object);
    fields->produced->Append(object);
    return object;
}

RuntimeObject* objectCursorGetItem(RuntimeObject* self, int32_t value)
{
    if (value < 1)
        return nullptr;
    ObjectCursorObject* fields = cursor(self);
    // Fetches only as far as needed: asking for item 3 with one object produced calls NextObject
    // twice, then reads index 2. If the cursor ends first, the result is nil.
    while (fields->produced->Count() < value) {
        RuntimeObject* object = objectCursorNextObject(self);
        if (!object)
            return nullptr;
        // Drops just the caller's reference; the list's own keeps the object alive.
        RuntimeUnlockObject(object);
    }
    auto* object = static_cast<RuntimeObject*>(fields->produced->ItemAt(value - 1));
    RuntimeLockObject(object);
    return object;
}

int32_t objectCursorCountGetter(RuntimeObject* self, int32_t)
{
    ObjectCursorObject* fields = cursor(self);
    // The total is known only at the end, so reading Count runs the handler until it yields
    // nothing. The objects stay in the list, where GetItem can still reach them, but NextObject
    // gives nil afterwards.
    while (!fields->ended)
        RuntimeUnlockObject(objectCursorNextObject(self));
    return fields->produced->Count();
}

} // extern "C"
