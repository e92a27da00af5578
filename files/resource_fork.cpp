// files/resource_fork.cpp
//
// ResourceFork: a class whose work is done only on another platform. Every
// member links and answers with an empty value (0, false, the empty string,
// nil), so that applications written for both platforms load and run. Its
// objects hold nothing after the object header.
#include "files/streams/stream_classes.h"

#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"

#include <iterator>

extern "C" {
// Describes a class to the runtime and supplies stub functions for its members. The definition is
// built on first request from static tables that pair member names with C functions, and
// registration hands it to the runtime. Calls then land in functions that ignore their arguments
// and return a constant, so no call can affect the result of a later one. The attribute accessors
// alone take one more step, through a shared reader and writer. The functions are declared ahead
// because the tables take their addresses before the bodies appear.
void ResourceForkDestructor(RuntimeObject* self);
void resourceForkClose(RuntimeObject* self);
int32_t resourceForkTypeCount(RuntimeObject* self, int32_t parameter);
StringRecord* resourceForkResourceType(RuntimeObject* self, int32_t index);
StringRecord* resourceForkGetResource(RuntimeObject* self, StringRecord* type, int32_t id);
StringRecord* resourceForkGetNamedResource(RuntimeObject* self, StringRecord* type, StringRecord* name);
int32_t resourceForkResourceCount(RuntimeObject* self, StringRecord* type);
int32_t resourceForkResourceID(RuntimeObject* self, StringRecord* type, int32_t index);
StringRecord* resourceForkResourceName(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkAddResource(RuntimeObject* self, StringRecord* data, StringRecord* type, int32_t id,
                             StringRecord* name);
void resourceForkRemoveResource(RuntimeObject* self, StringRecord* type, int32_t id);
int32_t resourceForkGetHandle(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkReleaseHandle(RuntimeObject* self, int32_t handle);
bool resourceForkGetLocked(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkSetLocked(RuntimeObject* self, StringRecord* type, int32_t id, uint8_t value);
bool resourceForkGetProtected(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkSetProtected(RuntimeObject* self, StringRecord* type, int32_t id, uint8_t value);
bool resourceForkGetPreload(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkSetPreload(RuntimeObject* self, StringRecord* type, int32_t id, uint8_t value);
bool resourceForkGetPurgeable(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkSetPurgeable(RuntimeObject* self, StringRecord* type, int32_t id, uint8_t value);
bool resourceForkGetSysHeap(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkSetSysHeap(RuntimeObject* self, StringRecord* type, int32_t id, uint8_t value);
void resourceForkAddPicture(RuntimeObject* self, RuntimeObject* picture, int32_t id, StringRecord* name);
RuntimeObject* resourceForkGetPicture(RuntimeObject* self, int32_t id);
RuntimeObject* resourceForkGetNamedPicture(RuntimeObject* self, StringRecord* name);
RuntimeObject* resourceForkGetCicn(RuntimeObject* self, int32_t id);
RuntimeObject* resourceForkGetIcl(RuntimeObject* self, int32_t id);
RuntimeObject* resourceForkGetIcs(RuntimeObject* self, int32_t id);
RuntimeObject* resourceForkGetCursor(RuntimeObject* self, int32_t id);
RuntimeObject* resourceForkGetSound(RuntimeObject* self, int32_t id);
}

namespace {

// Resource attribute bits; the attribute reader and writer of this platform
// answer false and keep nothing, whatever the bit.
enum : int32_t {
    // Each attribute is a single separate bit, so several fit in one integer: preload and locked
    // together are 0x14.
    kAttributePreload = 0x04,
    kAttributeProtected = 0x08,
    kAttributeLocked = 0x10,
    kAttributePurgeable = 0x20,
    kAttributeSystemHeap = 0x40,
};

// Takes type, id and bit in that order, the order in which the generated getters pass them. All
// five getters end here, so a change to this answer reaches every attribute at once.
bool read_attribute(StringRecord*, int32_t, int32_t) { return false; }
// The writing side of the same pair. The value is dropped, so an attribute set to true still reads
// as false.
void write_attribute(StringRecord*, int32_t, int32_t, bool) { }

// The parameter lists have static storage, so pointers to them stay valid for the whole run. Each
// list must agree in order and type with the C function's parameters after self.
ParameterDefinition g_index[] = { { "Index", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} } };
// Shared by the rows for reading, naming and removing a resource, by GetHandle and by the five
// attribute methods. A change here alters the signature of all of them.
ParameterDefinition g_type_id[] = {
    { "ResourceType", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "ID", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
ParameterDefinition g_type_name[] = {
    { "ResourceType", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "Name", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};
// Differs from the type and id list in its second parameter: ResourceID takes a position and
// returns an id.
ParameterDefinition g_type_index[] = {
    { "ResourceType", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "Index", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
ParameterDefinition g_str[] = { { "Str", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
// The data comes first, before the type, as in resourceForkAddResource. The row in the method
// table states the count, 4, by hand, so it must change together with this list.
ParameterDefinition g_add[] = {
    { "data", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "ResourceType", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "ID", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "Name", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};
ParameterDefinition g_handle[] = { { "handle", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} } };
// The assignment form (a Boolean assigned to the method called with a type
// and an id) binds the record's setter.
#define ATTRIBUTE_METHOD(name, getter, setter) \
    CLASS_TABLE_ACCESS(name, TypeOf(IntrinsicType::Boolean), g_type_id, 2, getter, setter)

} // namespace

ObjectDefinition* ResourceForkDefinition()
{
    static ObjectDefinition s_definition;
    // Empty only until the first build. Later calls return the same address without attaching the
    // members again.
    if (s_definition.className.Length())
        return &s_definition;
    // The row binds a getter and no setter. The getter's second argument is the slot for the
    // record's parameter, which this property has no use for.
    static PropertyDefinition properties[] = {
        CLASS_TABLE_READ_ONLY(0x4, "TypeCount", TypeOf(IntrinsicType::Integer), resourceForkTypeCount),
    };
    // A null return type marks a method that returns nothing, and a null list with count 0 one
    // that takes nothing. The attribute rows bind two functions each, and the setter takes the new
    // value after the type and id.
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("Close", nullptr, nullptr, 0, resourceForkClose),
        CLASS_TABLE_METHOD("ResourceType", TypeOf(IntrinsicType::String), g_index, 1, resourceForkResourceType),
        CLASS_TABLE_METHOD("GetResource", TypeOf(IntrinsicType::String), g_type_id, 2, resourceForkGetResource),
        CLASS_TABLE_METHOD("GetNamedResource", TypeOf(IntrinsicType::String), g_type_name, 2,
                           resourceForkGetNamedResource),
        CLASS_TABLE_METHOD("ResourceCount", TypeOf(IntrinsicType::Integer), g_str, 1, resourceForkResourceCount),
        CLASS_TABLE_METHOD("ResourceID", TypeOf(IntrinsicType::Integer), g_type_index, 2, resourceForkResourceID),
        CLASS_TABLE_METHOD("ResourceName", TypeOf(IntrinsicType::String), g_type_id, 2, resourceForkResourceName),
        CLASS_TABLE_METHOD("AddResource", nullptr, g_add, 4, resourceForkAddResource),
        CLASS_TABLE_METHOD("RemoveResource", nullptr, g_type_id, 2, resourceForkRemoveResource),
        CLASS_TABLE_METHOD("GetHandle", TypeOf(IntrinsicType::Integer), g_type_id, 2, resourceForkGetHandle),
        CLASS_TABLE_METHOD("ReleaseHandle", nullptr, g_handle, 1, resourceForkReleaseHandle),
        ATTRIBUTE_METHOD("ResourceLocked", resourceForkGetLocked, resourceForkSetLocked),
        ATTRIBUTE_METHOD("ResourceProtected", resourceForkGetProtected, resourceForkSetProtected),
        ATTRIBUTE_METHOD("ResourcePreload", resourceForkGetPreload, resourceForkSetPreload),
        ATTRIBUTE_METHOD("ResourcePurgeable", resourceForkGetPurgeable, resourceForkSetPurgeable),
        ATTRIBUTE_METHOD("ResourceSysHeap", resourceForkGetSysHeap, resourceForkSetSysHeap),
    };
    // The instance size is the bare header, so there are no fields to set up and no initializer is
    // assigned. A field added to the objects would need a larger size here.
    DefinitionBegin(&s_definition, "ResourceFork", sizeof(RuntimeObject), nullptr);
    // The finalizer goes through Close, so cleanup has one place.
    s_definition.finalizer = CLASS_TABLE_MEMBER(ResourceForkDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    // Set last, when the properties and methods are already attached.
    s_definition.built = 1;
    return &s_definition;
}

// Asking for the definition builds it if no earlier call has, so registration needs no separate
// setup step.
void RegisterResourceForkClass() { RegisterIntrinsicClass(ResourceForkDefinition()); }

extern "C" {

// An object that the application closed itself is closed again here, so Close has to tolerate a
// second call.
void ResourceForkDestructor(RuntimeObject* self) { resourceForkClose(self); }
void resourceForkClose(RuntimeObject*) { }
// With a count of 0, a loop over the types runs no times and does not get as far as asking for a
// type's name.
int32_t resourceForkTypeCount(RuntimeObject*, int32_t) { return 0; }
StringRecord* resourceForkResourceType(RuntimeObject*, int32_t) { return nullptr; }
// A null record stands for the empty string, so a resource that is not found and an empty one look
// the same to the caller.
StringRecord* resourceForkGetResource(RuntimeObject*, StringRecord*, int32_t) { return nullptr; }
StringRecord* resourceForkGetNamedResource(RuntimeObject*, StringRecord*, StringRecord*) { return nullptr; }
int32_t resourceForkResourceCount(RuntimeObject*, StringRecord*) { return 0; }
// The answer is 0 for every position, so the id does not tell whether a resource exists.
int32_t resourceForkResourceID(RuntimeObject*, StringRecord*, int32_t) { return 0; }
StringRecord* resourceForkResourceName(RuntimeObject*, StringRecord*, int32_t) { return nullptr; }
// Nothing is stored and no error is raised: GetResource with the same type and id still gives the
// empty string afterwards.
void resourceForkAddResource(RuntimeObject*, StringRecord*, StringRecord*, int32_t, StringRecord*) { }
void resourceForkRemoveResource(RuntimeObject*, StringRecord*, int32_t) { }
// No memory stands behind the 0, which is why ReleaseHandle has nothing to free.
int32_t resourceForkGetHandle(RuntimeObject*, StringRecord*, int32_t) { return 0; }
void resourceForkReleaseHandle(RuntimeObject*, int32_t) { }

// The five attribute pairs: each passes its attribute bit to the shared
// reader and writer.
#define RESOURCE_ATTRIBUTE(Name, bit)                                                        \
    bool resourceForkGet##Name(RuntimeObject*, StringRecord* type, int32_t id)               \
    {                                                                                        \
        return read_attribute(type, id, bit);                                                \
    }                                                                                        \
    void resourceForkSet##Name(RuntimeObject*, StringRecord* type, int32_t id, uint8_t value) \
    {                                                                                        \
        write_attribute(type, id, bit, value);                                               \
    }
// The first argument is pasted into both function names, so it must match the declarations and the
// method table. This line yields resourceForkGetLocked and resourceForkSetLocked, both passing
// 0x10. The setter's byte becomes a bool on the way to the writer, so any value other than 0
// counts as true.
RESOURCE_ATTRIBUTE(Locked, kAttributeLocked)
RESOURCE_ATTRIBUTE(Protected, kAttributeProtected)
RESOURCE_ATTRIBUTE(Preload, kAttributePreload)
RESOURCE_ATTRIBUTE(Purgeable, kAttributePurgeable)
RESOURCE_ATTRIBUTE(SysHeap, kAttributeSystemHeap)
#undef RESOURCE_ATTRIBUTE

void resourceForkAddPicture(RuntimeObject*, RuntimeObject*, int32_t, StringRecord*) { }
// The picture, icon, cursor and sound getters return a null object, which the application sees as
// nil and must test for before use.
RuntimeObject* resourceForkGetPicture(RuntimeObject*, int32_t) { return nullptr; }
RuntimeObject* resourceForkGetNamedPicture(RuntimeObject*, StringRecord*) { return nullptr; }
RuntimeObject* resourceForkGetCicn(RuntimeObject*, int32_t) { return nullptr; }
RuntimeObject* resourceForkGetIcl(RuntimeObject*, int32_t) { return nullptr; }
RuntimeObject* resourceForkGetIcs(RuntimeObject*, int32_t) { return nullptr; }
RuntimeObject* resourceForkGetCursor(RuntimeObject*, int32_t) { return nullptr; }
RuntimeObject* resourceForkGetSound(RuntimeObject*, int32_t) { return nullptr; }

} // extern "C"
