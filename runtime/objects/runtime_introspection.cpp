// runtime/objects/runtime_introspection.cpp
//
// The Runtime class. Indexes count the live-object list from its head,
// passing over the Runtime object. The last index asked for and the object
// found for it are cached, so that walking forward or back costs one step;
// the cache is dropped whenever the live list changes, so it never holds a
// freed object.
#include "runtime/objects/runtime_introspection.h"

#include "runtime/objects/class_registry.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"

#include <iterator>

namespace {

// Lets a program inspect its own heap through a single object whose properties and methods are
// described by static tables. RuntimeDefinition turns the tables into a class definition on first
// use, and RuntimeDebugInstance creates the object from it. The three indexed queries resolve
// their index through RuntimeDebugObjectAt, which consults and refreshes g_cache, and then read
// one fact from the object found. An index means the same object only until the live list next
// changes.
constexpr char kRuntimeDebugModule[] = "RuntimeDebug";
constexpr int32_t kLineNoClass = 176;
constexpr int32_t kLineNoName = 177;

RuntimeObject* g_instance = nullptr;

// Index -1 means empty. A nil object beside a valid index records that the list ends before that
// index.
struct PositionCache {
    int32_t index { -1 };
    RuntimeObject* object { nullptr };
    uint32_t generation { 0 };
};
PositionCache g_cache;

ParameterDefinition g_index_parameters[] = {
    { "Index", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};

PropertyDefinition g_properties[] = {
    CLASS_TABLE_READ_ONLY(0x4, "ObjectCount", TypeOf(IntrinsicType::Integer), RuntimeDebugObjectCount),
    CLASS_TABLE_READ_ONLY(0x4, "MemoryUsed", TypeOf(IntrinsicType::Integer), RuntimeDebugMemoryUsed),
};

MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("ObjectID", TypeOf(IntrinsicType::Integer), g_index_parameters, 1, RuntimeDebugObjectID),
    CLASS_TABLE_METHOD("ObjectClass", TypeOf(IntrinsicType::String), g_index_parameters, 1, RuntimeDebugObjectClass),
    CLASS_TABLE_METHOD("ObjectRefs", TypeOf(IntrinsicType::Integer), g_index_parameters, 1, RuntimeDebugObjectRefs),
};

// One step is enough because an object stands in the list once. With A, self, B in the list,
// stepping forward from A lands on self and yields B.
RuntimeObject* skip_self(RuntimeObject* object, RuntimeObject* self, bool forward)
{
    if (object && object == self)
        return forward ? object->next : object->previous;
    return object;
}

RuntimeObject* walk_from_head(RuntimeObject* self, int32_t index)
{
    // The head itself may be self, so it is skipped before counting starts. For self, A, B, index
    // 1 starts at A and ends at B, and index 2 runs off the end and gives nil.
    RuntimeObject* object = skip_self(RuntimeFirstLiveObject(), self, true);
    for (int32_t passed = 0; object && passed < index; ++passed)
        object = skip_self(object->next, self, true);
    return object;
}

} // namespace

extern "C" {

ObjectDefinition* RuntimeDefinition()
{
    static ObjectDefinition s_definition;
    // A non-empty class name marks the definition as already set up, so later calls return the
    // same static record.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "Runtime", 28, nullptr);
    s_definition.finalizer = CLASS_TABLE_MEMBER(RuntimeDebugDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    s_definition.built = 1;
    return &s_definition;
}

RuntimeObject* RuntimeDebugInstance()
{
    if (!g_instance)
        g_instance = CreateInstance(RuntimeDefinition());   // the singleton's own reference
    // This reference is the caller's, on top of the one g_instance keeps, so a caller's release
    // alone does not destroy the object.
    RuntimeLockObject(g_instance);
    return g_instance;
}

void RuntimeDebugDestructor(RuntimeObject* self)
{
    // Clearing g_instance lets the next RuntimeDebugInstance create a fresh object instead of
    // returning a freed one.
    if (self == g_instance) {
        g_instance = nullptr;
        g_cache = PositionCache();
    }
}

int32_t RuntimeDebugObjectCount(RuntimeObject* self, int32_t)
{
    int32_t count = 0;
    for (RuntimeObject* object = RuntimeFirstLiveObject(); object; object = object->next) {
        if (object != self)
            ++count;
    }
    return count;
}

int32_t RuntimeDebugMemoryUsed(RuntimeObject*, int32_t) { return SmallBlockBytesInUse(); }

// Returns a borrowed pointer: no reference is added, so it must not be kept past a change of the
// live list. Negative indexes and those past the end give nil.
RuntimeObject* RuntimeDebugObjectAt(RuntimeObject* self, int32_t index)
{
    if (index < 0)
        return nullptr;
    // This must come before any use of g_cache.object, which may have been freed since the
    // generation was stored.
    if (g_cache.generation != RuntimeLiveListGeneration() || g_cache.index < 0)
        g_cache = PositionCache();
    RuntimeObject* found;
    // With index 5 cached, 5 costs nothing, 4 and 6 cost one step, and 9 walks from the head. The
    // object tests send index 0 on an empty cache (-1 + 1) to the full walk.
    if (g_cache.index >= 0 && index == g_cache.index)
        found = g_cache.object;
    else if (g_cache.object && index == g_cache.index + 1)
        found = skip_self(g_cache.object->next, self, true);
    else if (g_cache.object && index == g_cache.index - 1)
        found = skip_self(g_cache.object->previous, self, false);
    else
        found = walk_from_head(self, index);
    g_cache.index = index;
    g_cache.object = found;
    g_cache.generation = RuntimeLiveListGeneration();
    return found;
}

uint32_t RuntimeDebugObjectID(RuntimeObject* self, int32_t index)
{
    RuntimeObject* object = RuntimeDebugObjectAt(self, index);
    // The address is XORed with the mask, so an object keeps its ID while it lives; 0x1000 gives
    // 0x5A17D3E9.
    return object ? uint32_t(reinterpret_cast<uintptr_t>(object)) ^ kObjectIdMask : 0;
}

StringRecord* RuntimeDebugObjectClass(RuntimeObject* self, int32_t index)
{
    RuntimeObject* object = RuntimeDebugObjectAt(self, index);
    if (!object)
        return nullptr;
    RuntimeClass const* theClass = object->classPtr;
    if (!theClass) {
        ReportFailedAssertion(kRuntimeDebugModule, kLineNoClass, "defn");
        return nullptr;
    }
    if (!theClass->name) {
        ReportFailedAssertion(kRuntimeDebugModule, kLineNoName, "defn->name");
        return nullptr;
    }
    // The handle's reference to the class name is leaked to the caller, who must release it.
    return TALVstring::share(theClass->name).leak();
}

int32_t RuntimeDebugObjectRefs(RuntimeObject* self, int32_t index)
{
    RuntimeObject* object = RuntimeDebugObjectAt(self, index);
    return object ? object->refCount : 0;
}

} // extern "C"
