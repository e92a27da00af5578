// tests/runtime/builtin_interfaces_test.cpp
#include "runtime/objects/builtin_interfaces.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "program/application/standard_streams.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Log of the stub methods in call order. It outlives a single test, so a test clears it before the
// calls it wants to see.
std::vector<std::string> g_calls;

// The stubs ignore their arguments and log just a name, so the tests can check which method was
// reached and in what order, but not what it was given.
void perform_action(RuntimeObject*) { g_calls.push_back("PerformAction"); }
void add_receiver(RuntimeObject*, RuntimeObject*) { g_calls.push_back("add"); }
void remove_receiver(RuntimeObject*, RuntimeObject*) { g_calls.push_back("remove"); }

// The type is null until source_class() sets it, which has to happen before the methods that use
// this parameter are added to a class.
ParameterDefinition g_receiver[] = { { "receiver", nullptr, 0, 0, 0, {} } };

// Makes a method record for a stub. A parameter count other than 0 points at the shared
// one-element table, so 1 is the highest count that may be passed; 2 would describe an element
// past its end.
MethodDefinition method(char const* name, void* function, int32_t parameters = 0)
{
    ParameterDefinition* receiver = g_receiver;
    return { name, nullptr, parameters ? receiver : nullptr, parameters,
             { function, name, 0, {}, {} }, {}, 0, 0x4, 0 };
}

// A class of the test that implements one interface with the given methods.
RuntimeClass* implementing(ObjectDefinition& definition, char const* name, ObjectDefinition* interfaceDefinition,
                           MethodDefinition* methods, int32_t count)
{
    // The order matters: the definition is begun, gets its methods and its interface, is marked as
    // built, and is then turned into a class. Both callers pass static storage, so the definition
    // and the method table live as long as the class made from them.
    DefinitionBegin(&definition, name, sizeof(RuntimeObject), ObjectClassDefinition());
    ClassAddMethods(&definition, methods, count);
    ObjectDefinitionAddInterface(&definition, interfaceDefinition);
    definition.built = 1;
    return LookupObjectDefinition(&definition);
}

RuntimeClass* clicker_class()
{
    // The local statics make the class on the first call, and later calls return the same one, so
    // the name is not defined twice.
    static ObjectDefinition s_definition;
    static MethodDefinition methods[] = { method("PerformAction", reinterpret_cast<void*>(perform_action)) };
    static RuntimeClass* const theClass
        = implementing(s_definition, "TestClicker", actionNotificationReceiverDefinition(), methods, 1);
    return theClass;
}

RuntimeClass* source_class()
{
    static ObjectDefinition s_definition;
    // Must come before the statics below, whose first initialisation adds the methods that
    // describe this parameter. Later calls store the same value again.
    g_receiver[0].type = dataNotificationReceiverDefinition();
    static MethodDefinition methods[] = {
        method("addDataNotificationReceiver", reinterpret_cast<void*>(add_receiver), 1),
        method("removeDataNotificationReceiver", reinterpret_cast<void*>(remove_receiver), 1),
    };
    static RuntimeClass* const theClass
        = implementing(s_definition, "TestSource", dataNotifierDefinition(), methods, 2);
    return theClass;
}

} // namespace

TEST(BuiltinInterfaces, RegisteredAsInterfacesAndBinders)
{
    // Runs before the lookups so that the binding classes can be found by name.
    RegisterBindingClasses();
    char const* const interfaces[] = {
        "StringProvider", "BooleanProvider", "StringInterface", "ListInterface",
        "DataAvailableProvider", "dataNotifier", "dataNotificationReceiver", "listSelectionNotifier",
        "listSelectionNotificationReceiver", "listDataProvider", "listDataNotifier",
        "listDataNotificationReceiver", "tupleInterface", "actionSource",
        "actionNotificationReceiver", "bindingInterface", "bindingPartInterface",
    };
    for (char const* name : interfaces) {
        SCOPED_TRACE(name);
        ObjectDefinition* definition = FindIntrinsicClass(TALVstring::FromCString(name));
        // ASSERT rather than EXPECT, because the next line uses the definition. The first name not
        // found therefore ends the whole test, and the trace tells which one it was.
        ASSERT_NE(definition, nullptr);
        EXPECT_TRUE(LookupObjectDefinition(definition)->isAnInterface);
    }
    for (char const* name : { "enablingBinder", "actionBinder", "stringBinder", "listBinder" }) {
        SCOPED_TRACE(name);
        ObjectDefinition* definition = FindIntrinsicClass(TALVstring::FromCString(name));
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(LookupObjectDefinition(definition)->objectSize, 32u);
    }
}

TEST(BuiltinInterfaces, MethodsAreFoundByNameIgnoringCase)
{
    RuntimeObject* binder = CreateInstance(enablingBinderDefinition());
    // The method is asked for as "BIND" and compared by address, so the test proves which function
    // would run without calling it.
    EXPECT_EQ(RuntimeLookupInterfaceMethod(binder, bindingInterfaceDefinition(), "BIND"),
              reinterpret_cast<void*>(enablingBinderBind));
    EXPECT_EQ(RuntimeLookupInterfaceMethod(binder, dataNotificationReceiverDefinition(), "datachanged"),
              reinterpret_cast<void*>(enablingBinderReload));
    // Three ways to get null: the interface has no such method, the object does not implement the
    // interface although the name exists in another one, and there is no object.
    EXPECT_EQ(RuntimeLookupInterfaceMethod(binder, bindingInterfaceDefinition(), "unbind"), nullptr);
    EXPECT_EQ(RuntimeLookupInterfaceMethod(binder, actionSourceDefinition(), "bind"), nullptr);
    EXPECT_EQ(RuntimeLookupInterfaceMethod(nullptr, bindingInterfaceDefinition(), "bind"), nullptr);
    EXPECT_TRUE(RuntimeObjectImplementsInterface(binder, dataNotificationReceiverDefinition()));
    EXPECT_FALSE(RuntimeObjectImplementsInterface(binder, actionSourceDefinition()));
    RuntimeUnlockObject(binder);

    // The same lookup on the stream objects. The getters hand over a reference, which is given
    // back at the end.
    RuntimeObject* in = RuntimeGetStdIn();
    RuntimeObject* out = RuntimeGetStdOut();
    EXPECT_EQ(RuntimeLookupInterfaceMethod(in, ReadableDefinition(), "read"),
              reinterpret_cast<void*>(RuntimeStdInputRead));
    EXPECT_EQ(RuntimeLookupInterfaceMethod(out, WriteableDefinition(), "write"),
              reinterpret_cast<void*>(RuntimeStdOutputStreamWrite));
    RuntimeUnlockObject(in);
    RuntimeUnlockObject(out);
}

TEST(NotificationReceivers, ListHoldsAReferenceForEachNode)
{
    RuntimeObject* receiver = RuntimeNewObject(clicker_class());
    NotificationReceiverList list;
    NotificationReceiverAdd(&list, receiver);
    NotificationReceiverAdd(&list, receiver);
    // One reference from creation and one for each of the two nodes. Removing one node brings the
    // count to 2, and emptying the list brings it back to 1.
    EXPECT_EQ(receiver->refCount, 3);
    // New nodes go in at the head, so the second node is the one added first. It is saved before
    // the removal to show afterwards which of the two equal entries is left.
    NotificationReceiverNode* older = list.head->next;
    NotificationReceiverRemove(&list, receiver);   // the newest node only
    EXPECT_EQ(list.head, older);
    EXPECT_EQ(receiver->refCount, 2);
    NotificationReceiverRemove(&list, nullptr);    // absent: nothing
    NotificationReceiverRemoveAll(&list);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(receiver->refCount, 1);
    RuntimeUnlockObject(receiver);
}

TEST(NotificationReceivers, PerformActionSkipsReceiversWithoutTheInterface)
{
    RuntimeObject* clicker = RuntimeNewObject(clicker_class());
    RuntimeObject* other = CreateInstance(listBinderDefinition());
    NotificationReceiverList list;
    NotificationReceiverAdd(&list, clicker);
    // Added last, this receiver sits at the head, so the walk meets the one without the interface
    // first and has to go on past it to reach the clicker.
    NotificationReceiverAdd(&list, other);
    g_calls.clear();
    NotificationReceiversPerformAction(&list);
    EXPECT_EQ(g_calls, (std::vector<std::string> { "PerformAction" }));
    g_calls.clear();
    NotificationReceiversListDataReload(&list);
    // The clicker does not take list data, so its stub stays silent. The log sees the stubs of
    // this test alone and tells nothing about the list binder.
    EXPECT_TRUE(g_calls.empty());
    NotificationReceiverRemoveAll(&list);
    RuntimeUnlockObject(clicker);
    RuntimeUnlockObject(other);
}

TEST(Binders, BindingAgainLeavesTheOldSourceFirst)
{
    RuntimeObject* binder = CreateInstance(stringBinderDefinition());
    RuntimeObject* first = RuntimeNewObject(source_class());
    RuntimeObject* second = RuntimeNewObject(source_class());
    g_calls.clear();
    stringBinderBind(binder, first, nullptr);
    stringBinderBind(binder, second, nullptr);
    // The first bind adds the binder to the first source. The second bind removes it there before
    // adding it to the new source, so it is not registered with both at once.
    EXPECT_EQ(g_calls, (std::vector<std::string> { "add", "remove", "add" }));
    auto* fields = reinterpret_cast<BinderObject*>(binder);
    EXPECT_EQ(fields->source, second);
    EXPECT_EQ(second->refCount, 1);   // not locked by the binder
    // The binder goes first because it points at its source without holding a reference; the
    // source has to outlive it.
    RuntimeUnlockObject(binder);
    RuntimeUnlockObject(first);
    RuntimeUnlockObject(second);
}
