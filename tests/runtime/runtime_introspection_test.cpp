// tests/runtime/runtime_introspection_test.cpp
#include "runtime/objects/runtime_introspection.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

RuntimeObject* new_object() { return CreateInstance(ObjectClassDefinition()); }

} // namespace

// Each call of RuntimeDebugInstance hands out a reference, even when the object already exists, so
// both pointers are unlocked: one at once, the other at the end.
TEST(RuntimeModule, OneObjectThatCountsAllButItself)
{
    RuntimeObject* runtime = RuntimeDebugInstance();
    RuntimeObject* again = RuntimeDebugInstance();
    EXPECT_EQ(runtime, again);
    RuntimeUnlockObject(again);
    // Taken as a baseline because objects from elsewhere may be alive; the later checks are
    // relative to it.
    int32_t const before = RuntimeDebugObjectCount(runtime, 0);
    RuntimeObject* a = new_object();
    EXPECT_EQ(RuntimeDebugObjectCount(runtime, 0), before + 1);
    EXPECT_EQ(RuntimeDebugObjectID(runtime, 0), uint32_t(reinterpret_cast<uintptr_t>(a)) ^ kObjectIdMask);
    // With before + 1 objects the valid indexes run from 0 to before, so this is the first one
    // past the end and gives 0.
    EXPECT_EQ(RuntimeDebugObjectID(runtime, before + 1), 0u) << "past the end";
    EXPECT_EQ(RuntimeDebugObjectAt(runtime, -1), nullptr);
    EXPECT_GE(RuntimeDebugObjectRefs(runtime, 0), 1);
    TALVstring name = TALVstring::adopt(RuntimeDebugObjectClass(runtime, 0));
    EXPECT_STREQ(name.CString(), "Object");
    EXPECT_GT(RuntimeDebugMemoryUsed(runtime, 0), 0);
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(runtime);
}

TEST(RuntimeModule, WalksForwardAndBackNeverSeeingItself)
{
    // The order of creation matters: index 0 is the newest object, so the three must come back as
    // newest, middle, oldest.
    RuntimeObject* oldest = new_object();
    RuntimeObject* runtime = nullptr;
    RuntimeObject* middle = new_object();
    RuntimeObject* newest = new_object();
    runtime = RuntimeDebugInstance();   // may be newer than all of them, or older
    std::vector<RuntimeObject*> forward, back;
    for (int32_t i = 0; i < 3; ++i)
        forward.push_back(RuntimeDebugObjectAt(runtime, i));
    // Asked in the order 2, 1, 0, but each is inserted at the front, so the vector ends in the
    // same order as forward.
    for (int32_t i = 2; i >= 0; --i)
        back.insert(back.begin(), RuntimeDebugObjectAt(runtime, i));
    EXPECT_EQ(forward, (std::vector<RuntimeObject*> { newest, middle, oldest }));
    EXPECT_EQ(back, forward);

    // The list changes under the cache: index 0 is asked again from the head.
    RuntimeObject* fresh = new_object();
    EXPECT_EQ(RuntimeDebugObjectAt(runtime, 0), fresh);
    RuntimeUnlockObject(fresh);
    // While fresh lived, index 1 was newest. With fresh gone it is middle again, so a position
    // remembered from before the release would give the wrong object.
    EXPECT_EQ(RuntimeDebugObjectAt(runtime, 1), middle);
    for (RuntimeObject* o : { oldest, middle, newest })
        RuntimeUnlockObject(o);
    RuntimeUnlockObject(runtime);
}
