// tests/runtime/collection_classes_test.cpp
#include "runtime/objects/collection_classes.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "tests/support/raise_capture.h"

#include <gtest/gtest.h>

namespace {

// Drives Collection and ObjectCursor with live runtime objects and reads refCount to see who holds
// what. A test owns one reference to each object it makes, and an object handed back by a lookup
// carries a further one that the test must unlock. For the cursor, new_cursor builds a class at
// run time whose first event vector is next_object, which serves g_items and counts its calls in
// g_next_calls. Both are shared state, so a test sets them before it asks a cursor for anything.
RuntimeObject* new_value() { return CreateInstance(ObjectClassDefinition()); }

// A temporary Key lives until the end of the full expression, so the record that the conversion
// hands out stays valid for the whole call it is passed to.
struct Key {
    explicit Key(char const* text) : handle(TALVstring::FromCString(text)) { }
    operator StringRecord*() const { return handle.record(); }
    TALVstring handle;
};

} // namespace

TEST(Collection, PositionsAndKeys)
{
    RuntimeObject* list = CreateInstance(CollectionDefinition());
    RuntimeObject* a = new_value();
    RuntimeObject* b = new_value();
    RuntimeObject* c = new_value();
    EXPECT_EQ(collectionCount(list, 0), 0);
    collectionAdd(list, a, Key("Name"));
    collectionAdd(list, b, Key("name"));
    collectionAdd(list, c, nullptr);
    EXPECT_EQ(collectionCount(list, 0), 3);
    // One reference belongs to this test, the other was taken by collectionAdd.
    EXPECT_EQ(a->refCount, 2);

    // Positions count from 1, so 2 is the second object added.
    RuntimeObject* got = collectionIdxItem(list, 2);
    EXPECT_EQ(got, b);
    RuntimeUnlockObject(got);
    got = collectionItem(list, Key("NAME"));
    EXPECT_EQ(got, a) << "the first of two entries with the key, found without case";
    RuntimeUnlockObject(got);
    EXPECT_EQ(collectionItem(list, Key("missing")), nullptr);
    got = collectionItem(list, nullptr);
    EXPECT_EQ(got, c) << "an entry without key matches only an empty key";
    RuntimeUnlockObject(got);

    // Both a and b match this key. Only a goes, and its count falls from 2 to 1 because the
    // collection gives its reference back.
    collectionKeyRemove(list, Key("name"));
    EXPECT_EQ(collectionCount(list, 0), 2);
    EXPECT_EQ(a->refCount, 1);
    got = collectionItem(list, Key("Name"));
    EXPECT_EQ(got, b) << "Remove by key removed the first only";
    RuntimeUnlockObject(got);
    // With a gone, b has moved up to position 1 and c to position 2.
    collectionIdxRemove(list, 1);
    collectionKeyRemove(list, Key("missing"));
    EXPECT_EQ(collectionCount(list, 0), 1);
    EXPECT_EQ(b->refCount, 1);

    RuntimeUnlockObject(list);   // the finalizer gives the rest back
    EXPECT_EQ(c->refCount, 1);
    for (RuntimeObject* o : { a, b, c })
        RuntimeUnlockObject(o);
}

TEST(Collection, PositionsOutsideRaise)
{
    RaiseRecorder raises;
    RuntimeObject* list = CreateInstance(CollectionDefinition());
    EXPECT_EQ(collectionIdxItem(list, 1), nullptr) << "before the first Add";
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    RuntimeObject* a = new_value();
    collectionAdd(list, a, nullptr);
    // With one entry the only valid position is 1, so 0 and 2 are the nearest ones outside on
    // either side.
    for (int32_t position : { 0, 2 }) {
        EXPECT_EQ(collectionIdxItem(list, position), nullptr);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
        collectionIdxRemove(list, position);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    }
    EXPECT_EQ(collectionCount(list, 0), 1);
    RuntimeUnlockObject(list);
    RuntimeUnlockObject(a);
}

namespace {

// Serves as the index of the next item and as the number of calls. It goes on past 3, so a test
// can see whether the handler was asked again after the end.
int g_next_calls = 0;
RuntimeObject* g_items[3] = {};

RuntimeObject* next_object(RuntimeObject*)
{
    if (g_next_calls >= 3) {
        ++g_next_calls;
        return nullptr;
    }
    RuntimeObject* item = g_items[g_next_calls++];
    RuntimeLockObject(item);   // the caller owns the handler's reference
    return item;
}

// Every size and count of the subclass is taken from the base class, so that the inherited cursor
// code finds the layout it expects and only the event differs.
RuntimeObject* new_cursor()
{
    RuntimeClass* base = LookupObjectDefinition(ObjectCursorDefinition());
    // The class is built on the first call and reused by later ones.
    static RuntimeClass* s_sub = nullptr;
    if (!s_sub) {
        s_sub = RuntimeNewClass(base, base->methodCount, 0, base->eventCount, base->accessorCount,
                                base->propertyCount);
        // The class outlives this function through s_sub, so its name is leaked on purpose and not
        // released at the end of the statement.
        s_sub->name = TALVstring::FromCString("Walker").leak();
        s_sub->objectSize = base->objectSize;
        s_sub->eventTable[0].vector = reinterpret_cast<void*>(next_object);
    }
    return RuntimeNewObject(s_sub);
}

} // namespace

TEST(ObjectCursor, AsksNextObjectOnlyAsFarAsNeeded)
{
    g_next_calls = 0;
    for (RuntimeObject*& item : g_items)
        item = new_value();
    RuntimeObject* walker = new_cursor();
    ASSERT_NE(walker, nullptr);

    // A fresh cursor has to fetch items 1 and 2 on its way to 3, hence three calls of the handler.
    RuntimeObject* third = objectCursorGetItem(walker, 3);
    EXPECT_EQ(third, g_items[2]);
    EXPECT_EQ(g_next_calls, 3);
    RuntimeUnlockObject(third);
    third = objectCursorGetItem(walker, 3);
    EXPECT_EQ(g_next_calls, 3) << "a second GetItem of 3 asks no more";
    RuntimeUnlockObject(third);
    EXPECT_EQ(objectCursorGetItem(walker, 0), nullptr);
    // One reference is the test's own, the other the cursor's. The handler's reference passed to
    // the cursor and was not added to again.
    EXPECT_EQ(g_items[0]->refCount, 2) << "the cursor keeps one reference";

    // A count needs the whole enumeration, so the handler is asked a fourth time, and its nullptr
    // marks the end.
    EXPECT_EQ(objectCursorCountGetter(walker, 0), 3);
    EXPECT_EQ(g_next_calls, 4);
    EXPECT_EQ(objectCursorNextObject(walker), nullptr);
    EXPECT_EQ(objectCursorGetItem(walker, 4), nullptr);
    EXPECT_EQ(g_next_calls, 4) << "nil ended the enumeration for good";

    RuntimeUnlockObject(walker);
    for (RuntimeObject* item : g_items) {
        EXPECT_EQ(item->refCount, 1);
        RuntimeUnlockObject(item);
    }
}

TEST(ObjectCursor, WithoutAHandlerEndsAtOnce)
{
    // The base class has no handler for the event, which counts as an enumeration without items.
    RuntimeObject* plain = CreateInstance(ObjectCursorDefinition());
    EXPECT_EQ(objectCursorCountGetter(plain, 0), 0);
    RuntimeClass* collectionClass = RuntimeLookupCollectionClass();
    ASSERT_NE(collectionClass, nullptr);
    EXPECT_STREQ(StringRecordCString(collectionClass->name), "Collection");
    EXPECT_NE(RuntimeLookupCollectionElementClass(), nullptr);
    RuntimeUnlockObject(plain);
}
