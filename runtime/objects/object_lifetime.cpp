// runtime/objects/object_lifetime.cpp
//
// Creation, lock and unlock of runtime objects, and the last unlock: the
// destructors run most derived first and a destructor may keep the object
// alive; then the finalizers run, most derived first, the destroy hook is
// told and the block is freed. Objects released while another object is
// being finished wait in the destruction queue and are finished after it,
// the last queued first, so finalizers of different objects never nest.
//
// Invariants: an object on the live list has refCount >= 1 until its
// destructors have run to the end (they run with 1 lent to them); from then
// until it is freed its count is 0. A count of 0 or less never changes
// through lock or unlock, so a finalizer may pass its object around freely.
//
// Compiled code runs inside the destructors, initializers and finalizers
// and may raise from there; a raise returns here like a normal call, so every
// step below is a plain loop in this file, with an ordinary frame.
#pragma GCC optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize")

#include "runtime/objects/objects.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/guarded_blocks.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/simple_vector.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t kLineNilClassNotRaised = 262;
constexpr int32_t kLineInterfaceInstance = 271;
constexpr int32_t kLineNoBlockNotRaised = 276;
constexpr int32_t kLineAddNil = 649;
constexpr int32_t kLineRemoveNil = 672;

RuntimeObject* g_first_live_object = nullptr;
uint32_t g_live_list_generation = 0;
RuntimeObjectHook g_destroy_hook = nullptr;
bool g_destruction_under_way = false;
bool g_raising_for_creation = false;

// Objects whose destructors have run and whose finishing waits for the
// destruction under way. Built on first use and never destroyed: objects may
// still be released from exit-time destructors, after any static vector here
// would be gone.
using ObjectQueue = SimpleVector<RuntimeObject*>;
alignas(ObjectQueue) unsigned char g_queue_storage[sizeof(ObjectQueue)];
ObjectQueue* g_queue = nullptr;

ObjectQueue& destruction_queue()
{
    if (!g_queue)
        g_queue = new (g_queue_storage) ObjectQueue(0);   // grows by its capacity
    return *g_queue;
}

// A creation that cannot give an object raises NilObjectException. Creating
// that exception comes back to RuntimeNewObject, so with no class for it, or
// when it fails again while being raised, a raise would never end: the
// failure is reported instead and nil returned.
RuntimeObject* refuse_creation(int32_t line, char const* condition)
{
    if (!RuntimeNilObjectExceptionClass() || g_raising_for_creation) {
        ReportFailedAssertion(kObjectsModule, line, condition,
                              "no object was created and no exception could be raised");
        return nullptr;
    }
    g_raising_for_creation = true;
    RaiseNilObjectException();
    g_raising_for_creation = false;
    return nullptr;
}

// The list links, shared by the exported operations and the creation and
// release paths, which inline them.
inline void link_live(RuntimeObject* object)
{
    ++g_live_list_generation;
    RuntimeObject* const head = g_first_live_object;
    object->previous = nullptr;
    object->next = head;
    if (head)
        head->previous = object;
    g_first_live_object = object;
}

inline void unlink_live(RuntimeObject* object)
{
    ++g_live_list_generation;
    RuntimeObject* const previous = object->previous;
    RuntimeObject* const next = object->next;
    if (previous)
        previous->next = next;
    else if (g_first_live_object == object)
        g_first_live_object = next;
    if (next)
        next->previous = previous;
    object->previous = nullptr;
    object->next = nullptr;
}

// The object's destructors have run and its count is 0: finalizers, the
// destroy hook, the private event table, the live list, the block. Inlined:
// it is most of the cost of the last release.
__attribute__((always_inline)) inline void finish_object(RuntimeObject* object, bool finalizers)
{
    RuntimeClass* own = object->classPtr;
    for (RuntimeClass* c = finalizers ? own : nullptr; c; c = c->parent) {
        if (c->finalizer)
            c->finalizer(object);
    }
    if (g_destroy_hook)
        g_destroy_hook(object);
    if (own && object->eventTable != own->eventTable)
        RuntimeFreeBlock(object->eventTable);
    unlink_live(object);
    GuardedFree(object);
}

// Objects released while the destruction under way ran, the last queued
// first; finishing one may queue more.
__attribute__((noinline)) void finish_queued_objects()
{
    while (g_queue->Count() != 0)
        finish_object(g_queue->PopLast(), true);
}

// Zeroes the fields after the header, a word at a time: objects are small,
// and the plain loop, inlined, costs less than the library call or the
// vector code it would otherwise become (hence the optimisation setting at
// the top of this file). Blocks of the allocation operator are 4-byte
// aligned.
inline void zero_fields(RuntimeObject* object, uint32_t size)
{
    uint32_t const words = (size - sizeof(RuntimeObject)) / 4;
    auto* word = reinterpret_cast<uint32_t*>(object + 1);
    for (uint32_t i = 0; i < words; ++i)
        word[i] = 0;
    auto* byte = reinterpret_cast<unsigned char*>(word + words);
    for (uint32_t i = 0; i < (size & 3); ++i)
        byte[i] = 0;
}

// True when a class of the chain has an initializer; most have none.
bool has_initializer(RuntimeClass const* theClass)
{
    for (; theClass; theClass = theClass->parent) {
        if (theClass->initializer)
            return true;
    }
    return false;
}

} // namespace

extern "C" {

RuntimeObject* RuntimeNewObject(RuntimeClass* theClass)
{
    if (!theClass)
        return refuse_creation(kLineNilClassNotRaised, "theClass");
    if (RuntimeClassIsInterface(theClass))
        ReportFailedAssertion(kObjectsModule, kLineInterfaceInstance, "!parent->isAnInterface");

    uint32_t size = theClass->objectSize;
    if (size == 0)
        return refuse_creation(kLineNoBlockNotRaised, "obj");
    // A class that claims less than the header still gets a whole header:
    // the fields below are written whatever the class says.
    if (size < sizeof(RuntimeObject))
        size = sizeof(RuntimeObject);
    auto* object = static_cast<RuntimeObject*>(GuardedAllocate(size));
    if (!object)
        return refuse_creation(kLineNoBlockNotRaised, "obj");

    object->methodTable = theClass->methodTable;
    object->classPtr = theClass;
    object->eventTable = theClass->eventTable;
    object->refCount = 1;
    zero_fields(object, size);
    link_live(object);
    if (has_initializer(theClass))
        RuntimeInitializeObject(theClass, object);
    return object;
}

// Root class first, so that each initializer sees its superclasses' work.
void RuntimeInitializeObject(RuntimeClass* theClass, RuntimeObject* object)
{
    if (!theClass)
        return;
    RuntimeInitializeObject(theClass->parent, object);
    if (theClass->initializer)
        theClass->initializer(object);
}

void RuntimeLockObject(RuntimeObject* object)
{
    if (object && object->refCount != 0)
        ++object->refCount;
}

// The last release goes out of line, so that an unlock that destroys
// nothing stays a test and a decrement.
void RuntimeUnlockObject(RuntimeObject* object)
{
    if (!object || object->refCount <= 0)
        return;
    if (--object->refCount == 0)
        RuntimeDestroyObject(object);
}

// Locking first keeps the object alive when a reference is assigned over
// itself.
void RuntimeLockUnlockObjects(RuntimeObject* newObject, RuntimeObject* oldObject)
{
    if (newObject == oldObject)
        return;
    RuntimeLockObject(newObject);
    RuntimeUnlockObject(oldObject);
}

void RuntimeDestroyObject(RuntimeObject* object)
{
    if (!object)
        return;
    // One walk of the chain tells whether there is any destructor or
    // finalizer to call; most classes have neither.
    bool destructors = false;
    bool finalizers = false;
    for (RuntimeClass* c = object->classPtr; c; c = c->parent) {
        destructors |= c->destructor != nullptr;
        finalizers |= c->finalizer != nullptr;
    }
    // The destructors run with one reference lent to them; one that takes a
    // reference of its own keeps the object alive, and destruction begins
    // anew, from the most derived class, when that reference goes.
    object->refCount = 1;
    for (RuntimeClass* c = destructors ? object->classPtr : nullptr; c; c = c->parent) {
        if (!c->destructor)
            continue;
        c->destructor(object);
        if (object->refCount > 1) {
            --object->refCount;
            return;
        }
    }
    object->refCount = 0;

    if (g_destruction_under_way) {
        destruction_queue().Append(object);
        return;
    }
    if (!finalizers && !g_destroy_hook) {
        // No code runs while the object is finished, so no other object can
        // be released meanwhile: nothing to mark and no queue to empty.
        finish_object(object, false);
        return;
    }
    g_destruction_under_way = true;
    finish_object(object, finalizers);
    if (g_queue && g_queue->Count() != 0)
        finish_queued_objects();
    g_destruction_under_way = false;
}

void RuntimeSetObjectDestroyHook(RuntimeObjectHook hook)
{
    g_destroy_hook = hook;
}

RuntimeObject* RuntimeFirstLiveObject()
{
    return g_first_live_object;
}

uint32_t RuntimeLiveListGeneration() { return g_live_list_generation; }

void RuntimeAddLiveObject(RuntimeObject* object)
{
    if (!object) {
        ReportFailedAssertion(kObjectsModule, kLineAddNil, "objToAdd");
        return;
    }
    link_live(object);
}

void RuntimeRemoveLiveObject(RuntimeObject* object)
{
    if (!object) {
        ReportFailedAssertion(kObjectsModule, kLineRemoveNil, "objToRemove");
        return;
    }
    unlink_live(object);
}

} // extern "C"
