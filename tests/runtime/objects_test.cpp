// tests/runtime/objects_test.cpp
#include "runtime/objects/objects.h"

#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every test object carries a one-letter tag in its first field, so the log
// tells which object a hook ran for.
constexpr int32_t kTagOffset = 24;

// Shared by the hooks below and compared as a whole, so an extra, absent or misplaced call fails a
// test. SetUp empties it.
std::vector<std::string> g_log;
RuntimeObject* g_kept = nullptr;            // where a destructor stores its object
bool g_keep_next = false;                   // the next Derived destructor keeps the object
RuntimeObject* g_release_in_finalizer[2];   // released by the next Derived finalizer

// New objects have zeroed fields, so an object whose tag has not been written yet shows as '?'.
// The object must be at least 25 bytes long for this read.
char tag_of(RuntimeObject* object)
{
    char tag;
    std::memcpy(&tag, reinterpret_cast<char*>(object) + kTagOffset, 1);
    return tag ? tag : '?';
}

void log_hook(char const* what, RuntimeObject* object)
{
    g_log.push_back(std::string(what) + " " + tag_of(object));
}

// Index 7 is byte 28, the second field after the 24-byte header, clear of the tag at byte 24.
// Classes that inherit this initializer need an object size of at least 32.
void root_init(RuntimeObject* o)
{
    // Runs first: the derived initializer sees the field it sets.
    reinterpret_cast<int32_t*>(o)[7] = 7;
    log_hook("init Root", o);
}
void derived_init(RuntimeObject* o)
{
    // A wrong order shows up in the log as "init Derived early", so tests that compare the log
    // check the order of initializers too.
    log_hook(reinterpret_cast<int32_t*>(o)[7] == 7 ? "init Derived" : "init Derived early", o);
}
void root_dtor(RuntimeObject* o) { log_hook("dtor Root", o); }
void derived_dtor(RuntimeObject* o)
{
    log_hook("dtor Derived", o);
    // The flag is cleared first, so the object's next destruction runs to its end. Locking leaves
    // a count of 0 alone, so this works because the count is still above 0 while the destructor
    // runs.
    if (g_keep_next) {
        g_keep_next = false;
        RuntimeLockObject(o);
        g_kept = o;
    }
}
void root_final(RuntimeObject* o) { log_hook("final Root", o); }
void derived_final(RuntimeObject* o)
{
    log_hook("final Derived", o);
    // An empty slot is passed on as null, which RuntimeUnlockObject accepts. Slots are emptied
    // after use, so a later Derived finalizer does not release the same reference twice.
    for (RuntimeObject*& other : g_release_in_finalizer) {
        RuntimeUnlockObject(other);
        other = nullptr;
    }
}
void destroy_hook(RuntimeObject* o) { log_hook("hook", o); }

RuntimeObject* g_release_in_hook = nullptr;   // released by the next destroy hook

void releasing_hook(RuntimeObject* o)
{
    log_hook("hook", o);
    // The global is emptied before the release, so another run of the hook finds nothing to
    // release. The "hook done" entry marks where this call ends, which shows whether other work
    // ran inside it or after it.
    if (RuntimeObject* other = std::exchange(g_release_in_hook, nullptr)) {
        RuntimeUnlockObject(other);
        log_hook("hook done", o);
    }
}

// The three methods add 1, 10 and 100, so the result alone tells which one a call reached.
int32_t root_method0(RuntimeObject*, int32_t x) { return x + 1; }
int32_t root_method1(RuntimeObject*, int32_t x) { return x + 10; }
int32_t derived_method1(RuntimeObject*, int32_t x) { return x + 100; }

// leak() gives up the temporary's reference without dropping it, so the record outlives this call
// and whoever stores the pointer holds its one reference.
StringRecord* name(char const* text) { return TALVstring::FromCString(text).leak(); }

RuntimeClass* make_class(RuntimeClass* base, char const* className, uint32_t size,
                         int32_t methods, int32_t interfaces, int32_t events, int32_t accessors,
                         int32_t properties)
{
    // RuntimeNewClass takes just the base and the table sizes; it leaves the name null and the
    // object size 0. Both are filled in here, and no object can be made from the class before the
    // size is set.
    RuntimeClass* c = RuntimeNewClass(base, methods, interfaces, events, accessors, properties);
    c->name = name(className);
    c->objectSize = size;
    return c;
}

// Interface, Root (declares the interface, 2 methods) and Derived (40 bytes,
// 3 methods of which it overrides one). Made once: class records live forever.
struct Classes {
    RuntimeClass* iface;
    RuntimeClass* other_iface;
    RuntimeClass* root;
    RuntimeClass* derived;
    RuntimeClass* unrelated;
    // Kept so that tests can check that an interface lookup returns this very table and not a
    // copy.
    MethodEntry* iface_methods;
};

Classes const& classes()
{
    // Built on first use and kept for the whole run, so the tests share the same class records and
    // must leave them unchanged.
    static Classes const s = [] {
        Classes c {};
        c.iface = make_class(nullptr, "Iface", 24, 0, 0, 0, 0, 0);
        c.iface->isAnInterface = 1;
        c.other_iface = make_class(nullptr, "OtherIface", 24, 0, 0, 0, 0, 0);
        c.other_iface->isAnInterface = 1;

        c.root = make_class(nullptr, "Root", 32, 2, 1, 1, 1, 1);
        c.root->initializer = root_init;
        c.root->destructor = root_dtor;
        c.root->finalizer = root_final;
        c.root->methodTable[0] = { reinterpret_cast<void*>(root_method0), name("M0%i4%i4") };
        c.root->methodTable[1] = { reinterpret_cast<void*>(root_method1), name("M1%i4%i4") };
        c.root->eventTable[0] = { nullptr, name("Open") };
        c.iface_methods = RuntimeNewVtable(1);
        // The interface's single slot holds Root's method 0, so a call through the interface
        // reaches the same function as one through the class.
        c.iface_methods[0] = c.root->methodTable[0];
        c.root->interfaceTable[0] = { c.iface, 1, c.iface_methods };

        // Root's tables must be complete before this call, because RuntimeNewClass copies the
        // base's entries when it runs. Anything added to Root later would not appear in Derived.
        c.derived = make_class(c.root, "Derived", 40, 3, 1, 2, 2, 2);
        c.derived->initializer = derived_init;
        c.derived->destructor = derived_dtor;
        c.derived->finalizer = derived_final;
        // Replaces just the function in the copied entry; the signature inherited from Root stays.
        // Slot 2 is left empty.
        c.derived->methodTable[1].function = reinterpret_cast<void*>(derived_method1);

        c.unrelated = make_class(nullptr, "Unrelated", 24, 0, 0, 0, 0, 0);
        return c;
    }();
    return s;
}

// The destruction queue keeps its buffer once it has grown: grow it before
// a test counts blocks.
void grow_destruction_queue()
{
    // Releasing outer runs derived_final, which releases the Root object in slot 0. That object
    // has to wait in the queue, which makes the queue allocate its buffer. The static limits this
    // to one run for the whole process.
    static bool s_grown = [] {
        RuntimeObject* outer = RuntimeNewObject(classes().derived);
        g_release_in_finalizer[0] = RuntimeNewObject(classes().root);
        RuntimeUnlockObject(outer);
        return true;
    }();
    (void)s_grown;
}

RuntimeObject* new_tagged(RuntimeClass* c, char tag)
{
    // Initializers run inside RuntimeNewObject, before the tag is stored, so they log '?'. The
    // class needs room for at least one byte after the header.
    RuntimeObject* o = RuntimeNewObject(c);
    std::memcpy(reinterpret_cast<char*>(o) + kTagOffset, &tag, 1);
    return o;
}

// Compares addresses without reading through the argument, so it can be asked about an object that
// has already been freed.
bool is_live(RuntimeObject* object)
{
    for (RuntimeObject* o = RuntimeFirstLiveObject(); o; o = o->next) {
        if (o == object)
            return true;
    }
    return false;
}

class ObjectsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Must come first: it may create the shared classes, grow the queue and write to the log.
        // Doing it later would leave stray log entries and change the byte count the test compares
        // with.
        grow_destruction_queue();
        g_log.clear();
        m_bytes_before = SmallBlockBytesInUse();
    }
    // The hook is global to the runtime; left installed, it would run for objects that later tests
    // release.
    void TearDown() override { RuntimeSetObjectDestroyHook(nullptr); }

    // Every object of the test is gone, and its blocks with it.
    void expect_all_blocks_back() { EXPECT_EQ(SmallBlockBytesInUse(), m_bytes_before); }

    int32_t m_bytes_before = 0;
};

} // namespace

TEST_F(ObjectsTest, NewClassLaysItsTablesOutInOneBlockAndCopiesTheBase)
{
    Classes const& c = classes();
    auto* block = reinterpret_cast<unsigned char*>(c.derived);
    // The tables follow a 68-byte record in the order interfaces, methods, events, accessors,
    // properties. One interface entry takes 12 bytes, three methods 24, two events 16 and two
    // accessors 16, so the properties start at 68 + 68 = 136.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(c.derived->interfaceTable), block + 68);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(c.derived->methodTable), block + 68 + 12);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(c.derived->eventTable), block + 68 + 12 + 24);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(c.derived->accessorTable), block + 68 + 12 + 24 + 16);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(c.derived->propertyTable),
              block + 68 + 12 + 24 + 16 + 16);
    EXPECT_EQ(c.derived->methodCount, 3);
    EXPECT_EQ(c.derived->propertyCount, 2);
    EXPECT_EQ(c.derived->parent, c.root);

    // The base's entries sit at the same indexes, sharing its strings.
    EXPECT_EQ(c.derived->interfaceTable[0].interfaceClass, c.iface);
    EXPECT_EQ(c.derived->interfaceTable[0].methodTable, c.iface_methods);
    EXPECT_EQ(c.derived->methodTable[0].function, c.root->methodTable[0].function);
    // Method 1 has its own function in Derived, yet its signature pointer is still Root's: the
    // string is shared, not duplicated.
    EXPECT_EQ(c.derived->methodTable[1].signature, c.root->methodTable[1].signature);
    EXPECT_EQ(c.derived->eventTable[0].name, c.root->eventTable[0].name);
    // Entries beyond those of the base, here the third method and the second event, start out
    // zeroed.
    EXPECT_EQ(c.derived->methodTable[2].function, nullptr);
    EXPECT_EQ(c.derived->eventTable[1].name, nullptr);
    EXPECT_EQ(c.derived->name->refCount, 1);

    RuntimeClass* previous_head = RuntimeFirstClass();
    // A new class goes to the front of the class list, with the former first class behind it.
    RuntimeClass* newest = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(RuntimeFirstClass(), newest);
    EXPECT_EQ(newest->next, previous_head);
    EXPECT_EQ(newest->objectSize, 0u);
    EXPECT_EQ(newest->name, nullptr);
}

TEST_F(ObjectsTest, SubclassWithSmallerTablesIsReportedAndTakesWhatFits)
{
    RuntimeClass* base = RuntimeNewClass(nullptr, 2, 2, 2, 2, 2);
    // The values are markers that differ by table and index. They are compared and not called, so
    // they need not be real functions.
    for (int32_t i = 0; i < 2; ++i) {
        base->methodTable[i].function = reinterpret_cast<void*>(uintptr_t(0x100 + i));
        base->interfaceTable[i].methodCount = 10 + i;
        base->eventTable[i].vector = reinterpret_cast<void*>(uintptr_t(0x200 + i));
        base->accessorTable[i].function = reinterpret_cast<void*>(uintptr_t(0x300 + i));
        base->propertyTable[i].fieldOffset = 24 + 4 * i;
    }
    // The counts follow RuntimeNewClass's order: methods, interfaces, events, accessors,
    // properties. That is why the properties row changes the last number and the accessors row the
    // one before it. A line of 0 means that no report is expected.
    struct Case { int32_t counts[5]; int32_t line; char const* why; };
    static constexpr Case cases[] = {
        { { 1, 2, 2, 2, 2 }, 166, "fewer methods" },
        { { 2, 1, 2, 2, 2 }, 168, "fewer interfaces" },
        { { 2, 2, 1, 2, 2 }, 170, "fewer events" },
        { { 2, 2, 2, 2, 1 }, 182, "fewer properties" },
        { { 2, 2, 2, 1, 2 }, 0, "fewer accessors: copied without a report" },
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.why);
        ReportRecorder recorder;
        RuntimeClass* sub = RuntimeNewClass(base, k.counts[0], k.counts[1], k.counts[2],
                                            k.counts[3], k.counts[4]);
        if (k.line) {
            EXPECT_TRUE(recorder.takeAssertion(kObjectsModule, k.line));
        }
        // Runs after the expected report has been taken, so it catches a second report as well as
        // one in the row that should have none.
        EXPECT_EQ(recorder.count(), 0u);
        ASSERT_NE(sub, nullptr);
        // The smallest count in the table is 1, so entry 0 fits in each row and must be copied
        // even from the table that was reported as too small.
        EXPECT_EQ(sub->methodTable[0].function, base->methodTable[0].function);
        EXPECT_EQ(sub->interfaceTable[0].methodCount, 10);
        EXPECT_EQ(sub->eventTable[0].vector, base->eventTable[0].vector);
        EXPECT_EQ(sub->accessorTable[0].function, base->accessorTable[0].function);
        EXPECT_EQ(sub->propertyTable[0].fieldOffset, 24);
    }
}

TEST_F(ObjectsTest, RegistrationAndVtables)
{
    {
        ReportRecorder recorder;
        RuntimeRegisterClass(nullptr);
        EXPECT_TRUE(recorder.takeAssertion(kObjectsModule, 114));
    }
    // A record built elsewhere; class records are never freed.
    auto* outside = static_cast<RuntimeClass*>(RuntimeAllocateBlock(sizeof(RuntimeClass)));
    // The record does not come from RuntimeNewClass, so its links, counts and table pointers have
    // to be cleared by hand before it joins the list.
    std::memset(outside, 0, sizeof(RuntimeClass));
    RuntimeRegisterClass(outside);
    EXPECT_EQ(RuntimeFirstClass(), outside);
    // Registering a listed class again must not close the list into a loop.
    RuntimeRegisterClass(outside);
    // The line above repeats the class at the head of the list; this one repeats a class further
    // down, where linking it in again would point the list back to itself.
    RuntimeRegisterClass(classes().root);
    int32_t seen = 0;
    int32_t steps = 0;
    // The step limit lets the test fail instead of hanging if the list has become a loop; seen
    // counts how often the record is met.
    for (RuntimeClass* c = RuntimeFirstClass(); c && steps < 100000; c = c->next, ++steps)
        seen += c == outside;
    EXPECT_EQ(seen, 1);
    EXPECT_LT(steps, 100000);

    EXPECT_EQ(RuntimeNewVtable(0), nullptr);
    EXPECT_EQ(RuntimeNewVtable(-3), nullptr);
    EXPECT_NE(RuntimeNewVtable(2), nullptr);   // class tables are never freed
}

TEST_F(ObjectsTest, NewObjectHasItsHeaderZeroedFieldsAndHeadsTheLiveList)
{
    Classes const& c = classes();
    RuntimeObject* a = RuntimeNewObject(c.derived);
    RuntimeObject* b = RuntimeNewObject(c.derived);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->methodTable, c.derived->methodTable);
    EXPECT_EQ(a->classPtr, c.derived);
    EXPECT_EQ(a->eventTable, c.derived->eventTable);
    EXPECT_EQ(a->refCount, 1);
    // Derived objects are 40 bytes and the header takes 24, which leaves four 32-bit fields. Field
    // 1, at byte 28, is the one root_init sets to 7.
    int32_t fields[4];
    std::memcpy(fields, reinterpret_cast<char*>(a) + 24, sizeof fields);
    EXPECT_EQ(fields[0], 0);
    EXPECT_EQ(fields[1], 7) << "set by the root initializer";
    EXPECT_EQ(fields[2], 0);
    EXPECT_EQ(fields[3], 0);

    // The newest object heads the list, so b comes before a; the links must agree in both
    // directions.
    EXPECT_EQ(RuntimeFirstLiveObject(), b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(b->previous, nullptr);
    EXPECT_EQ(a->previous, b);
    EXPECT_EQ(RuntimeClassOf(a), c.derived);
    EXPECT_EQ(RuntimeClassOf(nullptr), nullptr);

    // Removing the head has to move the list's start to a and clear a's back link, which would
    // otherwise point to freed memory.
    RuntimeUnlockObject(b);   // the head leaves
    EXPECT_EQ(RuntimeFirstLiveObject(), a);
    EXPECT_EQ(a->previous, nullptr);
    RuntimeUnlockObject(a);
    EXPECT_FALSE(is_live(a));
}

TEST_F(ObjectsTest, HooksRunInOrder)
{
    RuntimeSetObjectDestroyHook(destroy_hook);
    RuntimeObject* d = new_tagged(classes().derived, 'd');
    RuntimeObject* r = new_tagged(classes().root, 'r');
    // Unrelated objects are 24 bytes, all header, so this one has no room for a tag. It also
    // checks that the releases around it leave other objects on the list.
    RuntimeObject* middle = RuntimeNewObject(classes().unrelated);
    RuntimeUnlockObject(d);
    RuntimeUnlockObject(r);
    // Initializers ran before the tag was written, hence '?'.
    std::vector<std::string> const expected = {
        "init Root ?", "init Derived ?", "init Root ?",
        "dtor Derived d", "dtor Root d", "final Derived d", "final Root d", "hook d",
        "dtor Root r", "final Root r", "hook r",
    };
    EXPECT_EQ(g_log, expected);
    EXPECT_FALSE(is_live(d));
    EXPECT_TRUE(is_live(middle));
    // The hook is removed first because it would read the tag at byte 24, just past the end of
    // this object.
    RuntimeSetObjectDestroyHook(nullptr);
    RuntimeUnlockObject(middle);
    expect_all_blocks_back();
}

TEST_F(ObjectsTest, DestructorThatTakesAReferenceKeepsTheObject)
{
    RuntimeObject* d = new_tagged(classes().derived, 'd');
    g_log.clear();
    g_keep_next = true;
    // The reference taken in the derived destructor replaces the one released here. The runtime
    // has to notice this before it goes on to Root's destructor, so the count ends at 1 and the
    // object stays on the live list.
    RuntimeUnlockObject(d);
    EXPECT_EQ(g_kept, d);
    EXPECT_EQ(d->refCount, 1);
    EXPECT_TRUE(is_live(d));
    EXPECT_EQ(g_log, std::vector<std::string>{ "dtor Derived d" })
        << "neither the base destructor nor any finalizer runs";

    // The next last release destroys it from the most derived class again.
    g_log.clear();
    // The global is emptied as its reference is given up, so it does not keep the address of a
    // destroyed object.
    RuntimeUnlockObject(std::exchange(g_kept, nullptr));
    std::vector<std::string> const expected = {
        "dtor Derived d", "dtor Root d", "final Derived d", "final Root d",
    };
    EXPECT_EQ(g_log, expected);
    EXPECT_FALSE(is_live(d));
    expect_all_blocks_back();
}

TEST_F(ObjectsTest, ObjectsReleasedInAFinalizerAreFinishedAfterIt)
{
    RuntimeSetObjectDestroyHook(destroy_hook);
    RuntimeObject* a = new_tagged(classes().derived, 'a');
    RuntimeObject* b = new_tagged(classes().root, 'b');
    RuntimeObject* c = new_tagged(classes().root, 'c');
    RuntimeObject* kept = new_tagged(classes().root, 'k');
    // Raises the count to 2, so the release in the finalizer brings it to 1 and runs no
    // destructor. That is why 'k' is absent from the first expected log.
    RuntimeLockObject(kept);   // released in the finalizer, but still referenced
    g_release_in_finalizer[0] = b;
    g_release_in_finalizer[1] = kept;
    g_log.clear();
    RuntimeUnlockObject(a);
    // b's destructors run at once; its finishing waits until a is freed.
    std::vector<std::string> const expected = {
        "dtor Derived a", "dtor Root a", "final Derived a", "dtor Root b", "final Root a",
        "hook a", "final Root b", "hook b",
    };
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(kept->refCount, 1);

    // Two released in one finalizer: the last queued is finished first.
    RuntimeObject* e = new_tagged(classes().derived, 'e');
    // Both objects now have a single reference, so both reach zero within the finalizer. Their
    // destructors run in slot order, c then k, while the finishing runs in reverse, k then c.
    g_release_in_finalizer[0] = c;
    g_release_in_finalizer[1] = kept;
    g_log.clear();
    RuntimeUnlockObject(e);
    std::vector<std::string> const expected2 = {
        "dtor Derived e", "dtor Root e", "final Derived e", "dtor Root c", "dtor Root k",
        "final Root e", "hook e", "final Root k", "hook k", "final Root c", "hook c",
    };
    EXPECT_EQ(g_log, expected2);
    // Some of these addresses have been freed, which is fine because is_live only compares them.
    for (RuntimeObject* o : { a, b, c, e, kept })
        EXPECT_FALSE(is_live(o));
    expect_all_blocks_back();
}

// An object with neither destructor nor finalizer still runs code when it
// goes, the destroy hook: what the hook releases is finished after it, not
// inside it, and the hook is never entered again while it runs.
TEST_F(ObjectsTest, ObjectsReleasedInTheDestroyHookAreFinishedAfterIt)
{
    // 28 bytes is the header plus one field, just enough to hold the tag. The static keeps a
    // repeated run from adding another class.
    static RuntimeClass* const s_plain = make_class(nullptr, "Plain", 28, 0, 0, 0, 0, 0);
    // The count from SetUp was taken before the class record and its name existed, so it is taken
    // again here to leave them out of the final comparison.
    m_bytes_before = SmallBlockBytesInUse();   // the class record stays
    RuntimeSetObjectDestroyHook(releasing_hook);
    RuntimeObject* plain = new_tagged(s_plain, 'p');
    RuntimeObject* b = new_tagged(classes().root, 'b');
    g_release_in_hook = b;
    g_log.clear();
    RuntimeUnlockObject(plain);
    // The destructor of b runs inside the hook, between "hook p" and "hook done p". Its finalizer
    // and its own hook call follow once the first call has returned.
    std::vector<std::string> const expected = {
        "hook p", "dtor Root b", "hook done p", "final Root b", "hook b",
    };
    EXPECT_EQ(g_log, expected);
    EXPECT_FALSE(is_live(plain));
    EXPECT_FALSE(is_live(b));
    RuntimeSetObjectDestroyHook(nullptr);
    expect_all_blocks_back();
}

TEST_F(ObjectsTest, PrivateEventTableGoesWithTheObject)
{
    RuntimeObject* o = RuntimeNewObject(classes().root);
    // The copy must come from RuntimeAllocateBlock, since the runtime frees it along with the
    // object when the object's table is not its class's own. One entry suffices because Root
    // declares a single event.
    auto* copy = static_cast<EventTableEntry*>(RuntimeAllocateBlock(sizeof(EventTableEntry)));
    *copy = classes().root->eventTable[0];
    o->eventTable = copy;
    RuntimeUnlockObject(o);
    expect_all_blocks_back();
}

TEST_F(ObjectsTest, LockAndUnlockRules)
{
    RuntimeObject* o = RuntimeNewObject(classes().unrelated);
    RuntimeObject* other = RuntimeNewObject(classes().unrelated);

    RuntimeLockObject(nullptr);
    RuntimeUnlockObject(nullptr);
    RuntimeLockUnlockObjects(nullptr, nullptr);

    // The first argument gains a reference and the second loses one. The lock has to happen before
    // the unlock, or an object with one reference would be destroyed by being assigned to itself.
    RuntimeLockUnlockObjects(o, o);   // assigned over itself with one reference
    EXPECT_EQ(o->refCount, 1);
    // Here other goes from 1 to 2, and o drops from 1 to 0 and is destroyed.
    RuntimeLockUnlockObjects(other, o);   // o's only reference goes
    EXPECT_FALSE(is_live(o));
    EXPECT_EQ(other->refCount, 2);
    RuntimeLockUnlockObjects(nullptr, other);
    EXPECT_EQ(other->refCount, 1);

    // A count that has reached zero stays there.
    other->refCount = 0;
    RuntimeLockObject(other);
    EXPECT_EQ(other->refCount, 0);
    RuntimeUnlockObject(other);
    EXPECT_TRUE(is_live(other));
    // The count is put back to 1 so that the final release really destroys the object and takes it
    // off the live list.
    other->refCount = 1;
    RuntimeUnlockObject(other);
}

TEST_F(ObjectsTest, VirtualCallsGoThroughTheMethodTable)
{
    using Method = int32_t (*)(RuntimeObject*, int32_t);
    RuntimeObject* r = RuntimeNewObject(classes().root);
    RuntimeObject* d = RuntimeNewObject(classes().derived);
    auto call = [](RuntimeObject* o, int k, int32_t x) {
        // The slot number picks the entry and the object is passed as the first argument. Derived
        // keeps Root's function in slot 0, so 1 gives 2, while its own function in slot 1 turns 1
        // into 101.
        return reinterpret_cast<Method>(o->methodTable[k].function)(o, x);
    };
    EXPECT_EQ(call(r, 0, 1), 2);
    EXPECT_EQ(call(r, 1, 1), 11);
    EXPECT_EQ(call(d, 0, 1), 2) << "inherited";
    EXPECT_EQ(call(d, 1, 1), 101) << "overridden";
    RuntimeUnlockObject(r);
    RuntimeUnlockObject(d);
}

TEST_F(ObjectsTest, TypeTestsCastsAndInterfaceTables)
{
    Classes const& c = classes();
    RuntimeObject* r = RuntimeNewObject(c.root);
    RuntimeObject* d = RuntimeNewObject(c.derived);
    // A nil target accepts a live object, but a nil object is an instance of nothing. Casting nil
    // is a separate matter: as checked after the loop, it returns nil and does not raise.
    struct Case { RuntimeObject* object; RuntimeClass* target; bool isa; char const* why; };
    Case const cases[] = {
        { d, c.derived, true, "its own class" },
        { d, c.root, true, "an ancestor" },
        { r, c.derived, false, "a descendant" },
        { r, c.unrelated, false, "an unrelated class" },
        { d, c.iface, true, "an interface only the base declares" },
        { r, c.other_iface, false, "an interface nobody declares" },
        { d, nullptr, true, "the nil class" },
        { nullptr, c.root, false, "the nil object" },
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.why);
        EXPECT_EQ(RuntimeObjectIsa(k.object, k.target), k.isa);
        if (!k.isa)
            continue;   // a failed cast raises
        int32_t before = k.object->refCount;
        EXPECT_EQ(RuntimeCheckCast(k.object, k.target), k.object);
        EXPECT_EQ(k.object->refCount, before + 1) << "the cast's result is the caller's";
        // Drops the reference the cast added, so each row starts from the same count.
        RuntimeUnlockObject(k.object);
    }
    EXPECT_EQ(RuntimeCheckCast(nullptr, c.root), nullptr);
    // Derived's entry was copied from Root, so both classes lead to the same table although
    // Derived overrides one of Root's methods.
    EXPECT_EQ(RuntimeLookupInterfaceVtable(d, c.iface), c.iface_methods);
    EXPECT_EQ(RuntimeLookupInterfaceVtable(r, c.iface), c.iface_methods);
    RuntimeUnlockObject(r);
    RuntimeUnlockObject(d);
}

TEST_F(ObjectsTest, AutomationObjectCastsToAnyDirectSubclassOfOLEObject)
{
    RuntimeClass* ole = make_class(nullptr, "OLEObject", 24, 0, 0, 0, 0, 0);
    // A separate class from the one above whose name differs just in case. Workbook descends from
    // this one, so the cast can succeed through the name alone and not through the chain of
    // parents.
    RuntimeClass* other_named = make_class(nullptr, "oleobject", 24, 0, 0, 0, 0, 0);
    RuntimeClass* workbook = make_class(other_named, "Workbook", 24, 0, 0, 0, 0, 0);
    RuntimeObject* o = RuntimeNewObject(ole);
    // The exception belongs to the cast: the plain type test still says no.
    EXPECT_FALSE(RuntimeObjectIsa(o, workbook));
    EXPECT_EQ(RuntimeCheckCast(o, workbook), o) << "names compare without case";
    EXPECT_EQ(o->refCount, 2);
    // The cast added a reference to the one from creation, so two releases are needed.
    RuntimeUnlockObject(o);
    RuntimeUnlockObject(o);
}

TEST_F(ObjectsTest, FailedCreationsAreReportedWhenNothingCanBeRaised)
{
    // With such a class set, creation would raise, and this test has no raise recorder to catch
    // it.
    if (RuntimeNilObjectExceptionClass())
        GTEST_SKIP() << "a NilObjectException class is set: creation raises instead";
    // Raising NilObjectException needs an instance of its class, made by the
    // very function that failed: with no class, that would never end.
    RuntimeClass* empty = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);   // objectSize 0
    struct Case { RuntimeClass* theClass; int32_t line; char const* why; };
    Case const cases[] = {
        { nullptr, 262, "a nil class would raise a nil-object exception made from no class" },
        { empty, 276, "no block for a size of 0" },
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.why);
        ReportRecorder recorder;
        EXPECT_EQ(RuntimeNewObject(k.theClass), nullptr);
        EXPECT_TRUE(recorder.takeAssertion(kObjectsModule, k.line));
    }
}

TEST_F(ObjectsTest, FailuresRaiseAndReturnNil)
{
    Classes const& c = classes();
    RuntimeObject* r = RuntimeNewObject(c.root);
    RuntimeClass* empty = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);   // objectSize 0
    {
        // With the recorder in place failures are captured as raises. takeOnly is used after each
        // call, so every failure must raise exactly the exception named.
        RaiseRecorder raises;
        EXPECT_EQ(RuntimeCheckCast(r, c.derived), nullptr);
        EXPECT_TRUE(raises.takeOnly("IllegalCastException"));
        EXPECT_EQ(RuntimeCheckCast(r, c.other_iface), nullptr);
        EXPECT_TRUE(raises.takeOnly("IllegalCastException"));
        EXPECT_EQ(r->refCount, 1) << "a failed cast adds no reference";

        EXPECT_EQ(RuntimeLookupInterfaceVtable(r, c.other_iface), nullptr);
        EXPECT_TRUE(raises.takeOnly("IllegalCastException"));
        // r is an instance of Root, but Root is a class and not an interface, so there is no
        // interface table to return.
        EXPECT_EQ(RuntimeLookupInterfaceVtable(r, c.root), nullptr) << "not an interface";
        EXPECT_TRUE(raises.takeOnly("IllegalCastException"));
        EXPECT_EQ(RuntimeLookupInterfaceVtable(nullptr, c.iface), nullptr);
        EXPECT_TRUE(raises.takeOnly("NilObjectException"));
        EXPECT_EQ(RuntimeLookupInterfaceVtable(r, nullptr), nullptr);
        EXPECT_TRUE(raises.takeOnly("NilObjectException"));

        // The same two creations that FailedCreationsAreReportedWhenNothingCanBeRaised expects as
        // assertions; here they raise NilObjectException instead.
        EXPECT_EQ(RuntimeNewObject(nullptr), nullptr);
        EXPECT_TRUE(raises.takeOnly("NilObjectException"));
        EXPECT_EQ(RuntimeNewObject(empty), nullptr);
        EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    }
    RuntimeUnlockObject(r);
}

TEST_F(ObjectsTest, OddClassesStillMakeSoundObjects)
{
    // An interface is reported and instantiated anyway.
    {
        ReportRecorder recorder;
        RuntimeObject* o = RuntimeNewObject(classes().iface);
        // The report does not stop the creation: the caller still gets a usable object, which has
        // to be released as usual.
        EXPECT_TRUE(recorder.takeAssertion(kObjectsModule, 271));
        ASSERT_NE(o, nullptr);
        RuntimeUnlockObject(o);
    }
    // A size below the header still gives a whole header.
    RuntimeClass* tiny = make_class(nullptr, "Tiny", 8, 0, 0, 0, 0, 0);
    RuntimeObject* a = RuntimeNewObject(tiny);
    // A second object makes the list write into the first one's header, so the checks below show
    // that neither object has damaged the other.
    RuntimeObject* b = RuntimeNewObject(tiny);
    EXPECT_EQ(a->classPtr, tiny);
    EXPECT_EQ(a->previous, b);
    EXPECT_EQ(b->next, a);
    // Releases the older object first, so one that has a neighbour in front of it is unlinked by
    // means of its back link.
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(b);
}

TEST_F(ObjectsTest, LiveListOperationsReportNil)
{
    // Both operations must report nil and return without touching the list. Each report is taken
    // before the next call, so the two lines cannot be confused.
    ReportRecorder recorder;
    RuntimeAddLiveObject(nullptr);
    EXPECT_TRUE(recorder.takeAssertion(kObjectsModule, 649));
    RuntimeRemoveLiveObject(nullptr);
    EXPECT_TRUE(recorder.takeAssertion(kObjectsModule, 672));
}
