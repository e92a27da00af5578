// tests/files/resource_fork_test.cpp
#include "files/streams/stream_classes.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"

#include <gtest/gtest.h>

extern "C" {
// Calls the resource fork's C entry points on one instance and checks that adding a resource
// changes nothing the readers can see: the lookups answer null, the count zero and the lock flag
// false.
StringRecord* resourceForkGetResource(RuntimeObject* self, StringRecord* type, int32_t id);
int32_t resourceForkResourceCount(RuntimeObject* self, StringRecord* type);
void resourceForkAddResource(RuntimeObject* self, StringRecord* data, StringRecord* type, int32_t id,
                             StringRecord* name);
bool resourceForkGetLocked(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkSetLocked(RuntimeObject* self, StringRecord* type, int32_t id, uint8_t value);
RuntimeObject* resourceForkGetPicture(RuntimeObject* self, int32_t id);
}

TEST(ResourceFork, KeepsNothingAndAnswersEmpty)
{
    RuntimeObject* fork = CreateInstance(ResourceForkDefinition());
    ASSERT_NE(fork, nullptr);
    TALVstring type = TALVstring::FromCString("TEXT");
    TALVstring data = TALVstring::FromCString("payload");
    resourceForkAddResource(fork, data.record(), type.record(), 128, nullptr);
    EXPECT_EQ(resourceForkGetResource(fork, type.record(), 128), nullptr);
    EXPECT_EQ(resourceForkResourceCount(fork, type.record()), 0);
    // Locking a resource that was never kept must not bring it into being, so the flag still reads
    // false afterwards.
    resourceForkSetLocked(fork, type.record(), 128, 1);
    EXPECT_FALSE(resourceForkGetLocked(fork, type.record(), 128));
    EXPECT_EQ(resourceForkGetPicture(fork, 128), nullptr);
    // Only the local TALVstring holds the record. A higher count would mean the add kept a
    // reference, a lower one that it released a reference it did not own.
    EXPECT_EQ(data.record()->refCount, 1) << "nothing kept a reference";
    RuntimeUnlockObject(fork);
}
