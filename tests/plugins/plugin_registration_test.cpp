// tests/plugins/plugin_registration_test.cpp
//
// Registration of plug-in records with their version gates, the classes
// built from them (superclass order, instance layout, properties, events,
// interfaces), background tasks, and the entry-point table with the
// resolver.
#include "plugins/callbacks/class_callbacks.h"
#include "plugins/entrypoints/plugin_entrypoints.h"
#include "plugins/loading/plugin_loading.h"
#include "plugins/registration/plugin_registration.h"
#include "runtime/image/symbol_table.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "services/timers/background_tasks.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Serves as the function behind many of the definitions below. The tests compare its address and
// do not call it.
int32_t twice(int32_t x) { return 2 * x; }
void set_count(RuntimeObject*, int32_t) { }
// Counts the calls of construct, so a test can tell that making an object ran the plug-in's
// constructor.
int32_t g_constructed = 0;
void construct(RuntimeObject*) { ++g_constructed; }
void destruct(RuntimeObject*) { }

// Stands in for the loader: a test makes a record as if a library were running, registers
// definitions through it, clears the current plug-in and then has the classes built. That order
// matters, since registration needs a current plug-in while the build expects none.
class PluginRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        PluginRecordsResetForTesting();
        PluginRegistrationResetForTesting();
        PluginEntrypointsResetForTesting();
        RegisterIntrinsicClass(ObjectClassDefinition());
    }
    // A test that stops at a failed ASSERT may leave its plug-in current, and the next test would
    // then start with a library that seems to be running.
    void TearDown() override { PluginSetCurrent(nullptr); }

    // A library that declared `version` is running.
    PluginRecord* begin_plugin(int32_t version)
    {
        // The constructor also makes the new record the current plug-in, which is why the tests
        // can register straight after this call. Setting the version here replaces the declaration
        // a real library makes through the resolver.
        PluginRecord* record = PluginRecordConstructor();
        record->version = version;
        return record;
    }

    // The version here is that of the definition, separate from the one the library declares.
    // Fields not set are zero, so a class starts without members, events or interfaces.
    // Registration keeps pointers to definitions, so the tests copy the result into static
    // variables.
    static PluginClassDefinition class_record(char const* name, char const* super = nullptr,
                                              int32_t dataSize = 0, int32_t version = 7)
    {
        PluginClassDefinition d {};
        d.version = version;
        d.name = name;
        d.superName = super;
        d.dataSize = dataSize;
        return d;
    }
};

TEST_F(PluginRegistration, GatesEachKindByTheDeclaredVersion)
{
    struct Case {
        int32_t version;
        bool classes, interfaces, modules, methods;
    };
    // Classes need version 3, interfaces and modules need 4. Methods do not follow a simple
    // minimum: version 1 may register them, version 2 may not, and from 3 on they are allowed
    // again.
    Case const cases[] = {
        { 1, false, false, false, true },
        { 2, false, false, false, false },
        { 3, true, false, false, true },
        { 4, true, true, true, true },
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        // Empties the lists for each version; otherwise a method from the round before would make
        // the check of the list head succeed.
        PluginRegistrationResetForTesting();
        // The definition for version 1 has index 0 and still finds the function in the second
        // word, so the first word of the table is not counted as a function.
        static uint32_t const kExports[] = { 0, uint32_t(uintptr_t(&twice)), 0 };
        PluginRecord* plugin = begin_plugin(c.version);
        plugin->exportTable = kExports;
        // n goes up here, so n - 1 is the row of this round from now on: the first round gets
        // suffix "0" and row 0. The separate names keep a class from an earlier round from being
        // found in a later one.
        std::string suffix = std::to_string(n++);
        // The definitions hold plain pointers to these texts, so the strings have to outlive the
        // loop body.
        static std::string s_names[4][3];
        s_names[n - 1][0] = "GateClass" + suffix;
        s_names[n - 1][1] = "GateInterface" + suffix;
        s_names[n - 1][2] = "GateModule" + suffix;
        static PluginClassDefinition s_classes[4];
        static PluginInterfaceDefinition s_interfaces[4];
        static PluginModuleDefinition s_modules[4];
        static PluginMethodDefinition const kMethod = { reinterpret_cast<void*>(&twice), nullptr,
                                                        "Twice(x As Integer) As Integer" };
        static PluginIndexedMethodDefinition const kIndexed = { 0, "Twice(x As Integer) As Integer" };
        s_classes[n - 1] = class_record(s_names[n - 1][0].c_str());
        s_interfaces[n - 1] = { 4, s_names[n - 1][1].c_str(), nullptr, 0 };
        s_modules[n - 1] = { 4, s_names[n - 1][2].c_str(), nullptr, 0, {}, nullptr, 0 };
        PluginRegisterClass(&s_classes[n - 1]);
        PluginRegisterInterface(&s_interfaces[n - 1]);
        PluginRegisterModule(&s_modules[n - 1]);
        // Version 1 passes the form with an index into the export table, the later versions the
        // form with a function pointer. The parameter is untyped, so the callee has to tell them
        // apart by the declared version.
        PluginRegisterMethod(c.version == 1 ? static_cast<void const*>(&kIndexed) : &kMethod);
        EXPECT_EQ(PluginClassByName(TALVstring::FromCString(s_names[n - 1][0].c_str())) != nullptr, c.classes);
        EXPECT_EQ(PluginClassByName(TALVstring::FromCString(s_names[n - 1][1].c_str())) != nullptr, c.interfaces);
        EXPECT_EQ(PluginModuleByName(TALVstring::FromCString(s_names[n - 1][2].c_str())) != nullptr, c.modules);
        ASSERT_EQ(PluginGlobalMethodListHead() != nullptr, c.methods);
        if (c.methods) {
            EXPECT_EQ(PluginGlobalMethodListHead()->method->function, reinterpret_cast<void*>(&twice))
                << "version 1 takes the function from the export table";
        }
        PluginSetCurrent(nullptr);
    }
    // Without a current plug-in nothing is registered at all.
    PluginRegistrationResetForTesting();
    static PluginClassDefinition s_orphan = class_record("OrphanClass");
    PluginRegisterClass(&s_orphan);
    EXPECT_EQ(PluginClassListHead(), nullptr);
}

TEST_F(PluginRegistration, TheFirstClassOfANameWins)
{
    static PluginClassDefinition s_first = class_record("TwiceNamed", nullptr, 4);
    // Differs in case and in data size. The case shows that names are compared without regard to
    // it.
    static PluginClassDefinition s_second = class_record("twicenamed", nullptr, 8);
    begin_plugin(3);
    PluginRegisterClass(&s_first);
    // A second record, so the clash is between two libraries and not within one.
    begin_plugin(3);
    PluginRegisterClass(&s_second);
    PluginSetCurrent(nullptr);
    ASSERT_NE(PluginClassListHead(), nullptr);
    EXPECT_EQ(PluginClassListHead()->record, &s_first);
    EXPECT_EQ(PluginClassListHead()->next, nullptr);
}

TEST_F(PluginRegistration, BuildsASuperclassBeforeItsSubclasses)
{
    static PluginClassDefinition s_b = class_record("OrderB", "OrderA", 12);
    static PluginClassDefinition s_a = class_record("OrderA", nullptr, 8);
    begin_plugin(3);
    PluginRegisterClass(&s_b);   // the subclass first
    PluginRegisterClass(&s_a);
    PluginSetCurrent(nullptr);
    PluginFinishLoading(nullptr);
    ObjectDefinition* a = PluginFindClass("OrderA");
    ObjectDefinition* b = PluginFindClass("OrderB");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // An instance starts with 24 bytes of its own. OrderA's 8 bytes lie at 24 to 31, which makes
    // 32. OrderB's 12 bytes start there and end at 44, so the offset of a subclass is known only
    // once its superclass is built.
    EXPECT_EQ(a->objectSize, 24u + 8u);
    EXPECT_EQ(s_a.dataOffset, 24);
    EXPECT_EQ(b->super, a);
    EXPECT_EQ(s_b.dataOffset, int32_t(a->objectSize));
    EXPECT_EQ(b->objectSize, a->objectSize + 12u);
    EXPECT_EQ(PluginCurrent(), nullptr);
}

TEST_F(PluginRegistration, AClassUsedWhileItsLibraryRunsHasItsWholeLayoutForGood)
{
    // The field at 60 is the last integer in the 64 bytes of class data. With the data part at 32
    // it lies at bytes 92 to 95 of a 96-byte object, so an instance made with a smaller layout
    // would not hold it.
    static PluginPropertyDefinition s_properties[] = {
        { 0, "Count", "Integer", 0, reinterpret_cast<void*>(-1), reinterpret_cast<void*>(-1), 60, {} },
    };
    static PluginClassDefinition s_base = class_record("EarlyUseBase", nullptr, 8);
    static PluginClassDefinition s_class = class_record("EarlyUse", "EarlyUseBase", 64);
    s_class.properties = s_properties;
    s_class.propertyCount = 1;
    begin_plugin(3);
    // The subclass is registered first, so making the early instance also has to find and build
    // the superclass.
    PluginRegisterClass(&s_class);
    PluginRegisterClass(&s_base);
    // The library makes an instance of its own class in its entry point,
    // before the classes are built at the end of loading.
    RuntimeObject* early = PluginNewInstance("EarlyUse");
    // The current plug-in is cleared before the build, because building while one is set raises an
    // assertion.
    PluginSetCurrent(nullptr);
    PluginFinishLoading(nullptr);
    RuntimeObject* later = PluginNewInstance("EarlyUse");
    ASSERT_NE(early, nullptr);
    ASSERT_NE(later, nullptr);
    for (RuntimeObject* object : { early, later }) {
        RuntimeClass const* c = object->classPtr;
        EXPECT_EQ(c->objectSize, 24u + 8u + 64u) << "the data parts of the class and its superclass";
        ASSERT_NE(c->parent, nullptr);
        EXPECT_STREQ(TALVstring::share(c->parent->name).CString(), "EarlyUseBase");
    }
    EXPECT_EQ(s_class.dataOffset, 32);
    int properties = 0;
    // A second build would add the property again, so the count of members tells whether the class
    // was built once.
    for (PropertyDescriptor const* p = PluginFindClass("EarlyUse")->members; p; p = p->Next())
        ++properties;
    EXPECT_EQ(properties, 1) << "the end of loading does not build it a second time";
    RuntimeUnlockObject(early);
    RuntimeUnlockObject(later);
}

TEST_F(PluginRegistration, ABuildWhileALibraryRunsIsReportedAndGoesOn)
{
    static PluginClassDefinition s_class = class_record("EarlyBuilt", nullptr, 4);
    begin_plugin(3);
    PluginRegisterClass(&s_class);
    // Has to exist before the call, to catch the assertion instead of letting it go the normal
    // way.
    ReportRecorder recorder;
    // The plug-in is still current here on purpose. The call reports that, builds the class and
    // leaves no plug-in current.
    PluginFinishLoading(nullptr);
    EXPECT_TRUE(recorder.takeAssertion("plugin", 700));
    EXPECT_EQ(s_class.dataOffset, 24) << "built all the same";
    EXPECT_EQ(PluginCurrent(), nullptr);
}

TEST_F(PluginRegistration, ASuperclassLoopEndsAtTheClassBeingBuilt)
{
    // LoopX and LoopY name each other, and LoopSelf names itself. A build that put every
    // superclass first without noting which classes are under way would not end.
    static PluginClassDefinition s_x = class_record("LoopX", "LoopY", 4);
    static PluginClassDefinition s_y = class_record("LoopY", "LoopX", 4);
    static PluginClassDefinition s_self = class_record("LoopSelf", "LoopSelf", 4);
    begin_plugin(3);
    PluginRegisterClass(&s_x);
    PluginRegisterClass(&s_y);
    PluginRegisterClass(&s_self);
    PluginSetCurrent(nullptr);
    PluginFinishLoading(nullptr);
    ObjectDefinition* x = PluginFindClass("LoopX");
    ObjectDefinition* y = PluginFindClass("LoopY");
    // Either class may end up as the top one, so the check allows both outcomes: each chain has at
    // most one link.
    EXPECT_TRUE(x->super == nullptr || x->super->super == nullptr) << "no chain loops";
    EXPECT_TRUE(y->super == nullptr || y->super->super == nullptr);
    EXPECT_EQ(PluginFindClass("LoopSelf")->super, nullptr);
}

TEST_F(PluginRegistration, LoadPluginsBuildsEveryClassAgainWithoutLoadingLibraries)
{
    static PluginPropertyDefinition s_properties[] = {
        { 0, "Level", "Integer", 0, reinterpret_cast<void*>(-1), reinterpret_cast<void*>(-1), 0, {} },
    };
    static PluginClassDefinition s_class = class_record("Rebuilt", nullptr, 4);
    s_class.properties = s_properties;
    s_class.propertyCount = 1;
    begin_plugin(3);
    PluginRegisterClass(&s_class);
    PluginSetCurrent(nullptr);
    PluginFinishLoading(nullptr);
    // Looks the class up anew on each call and counts its members, so the same lambda serves
    // before and after the second build.
    auto properties = [] {
        int count = 0;
        for (PropertyDescriptor const* p = PluginFindClass("Rebuilt")->members; p; p = p->Next())
            ++count;
        return count;
    };
    ASSERT_EQ(properties(), 1);
    // A second build appends members without comparing them with those present, so a caller that
    // repeats it gets doubled properties.
    LoadPlugins();
    EXPECT_EQ(properties(), 2) << "the members are added a second time";
    EXPECT_EQ(PluginCurrent(), nullptr);
}

TEST_F(PluginRegistration, BuildsPropertiesWithGenericAccessors)
{
    // A getter or setter of -1 asks for the generic accessor of the type, which works on the field
    // at the given offset. A null setter makes the property read-only, as Label shows.
    static PluginPropertyDefinition s_properties[] = {
        { 0, "Count", "Integer", 0, reinterpret_cast<void*>(-1), reinterpret_cast<void*>(-1), 8, {} },
        { 0, "Wide", "Int32", 0, reinterpret_cast<void*>(-1), nullptr, 0, {} },
        { 0, "Label", "String", 0, reinterpret_cast<void*>(-1), nullptr, 12, {} },
    };
    static PluginClassDefinition s_class = class_record("Gauge", nullptr, 16);
    s_class.properties = s_properties;
    s_class.propertyCount = 3;
    s_class.constructor = reinterpret_cast<void*>(&construct);
    s_class.destructor = reinterpret_cast<void*>(&destruct);
    begin_plugin(3);
    PluginRegisterClass(&s_class);
    PluginSetCurrent(nullptr);
    PluginFinishLoading(nullptr);
    ObjectDefinition* d = PluginFindClass("Gauge");
    ASSERT_NE(d, nullptr);
    PropertyDescriptor const* count = nullptr;
    PropertyDescriptor const* label = nullptr;
    int properties = 0;
    for (PropertyDescriptor const* p = d->members; p; p = p->Next(), ++properties) {
        if (std::strcmp(p->name.CString(), "Count") == 0)
            count = p;
        if (std::strcmp(p->name.CString(), "Label") == 0)
            label = p;
    }
    // The property with the unknown type is dropped alone; the one after it is still built.
    EXPECT_EQ(properties, 2) << "Int32 is no property type: Wide is left out";
    ASSERT_NE(count, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(count->getter, reinterpret_cast<void*>(&intGetter));
    EXPECT_EQ(label->getter, reinterpret_cast<void*>(&stringGetter));
    EXPECT_EQ(label->userFlags & kUserFlagReadOnly, kUserFlagReadOnly);
    EXPECT_NE(s_properties[0].flags & kPluginPropertyBuilt, 0u);

    // Found under a lower-case name although it was declared as "Gauge".
    RuntimeClass* theClass = RuntimeLookupClass(TALVstring::FromCString("gauge").record());
    ASSERT_NE(theClass, nullptr) << "compiled code finds plug-in classes by name";
    // Set to 0 just before the object is made, so the count shows the effect of this one instance.
    g_constructed = 0;
    RuntimeObject* object = RuntimeNewObject(theClass);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(g_constructed, 1) << "the constructor is the initializer";
    int32_t value = 77;
    // Writes to the object's memory directly, so that the getter is checked against a known place
    // and not against a matching setter.
    std::memcpy(reinterpret_cast<uint8_t*>(object) + 32, &value, 4);
    EXPECT_EQ(intGetter(object, count->parameter), 77) << "field offset 8 is 32 bytes into the object";
    RuntimeUnlockObject(object);
}

TEST_F(PluginRegistration, NumbersEventsAfterTheSuperclassesAndReportsDuplicates)
{
    // Numbers run on through the chain of superclasses: the base takes 0 to 2, the derived class 3
    // to 5 with its duplicate, and the class below it starts at 6. The declaration that does not
    // parse uses up no number, or the last class would start at 7.
    static PluginEventDefinition s_base_events[] = { { "A()", nullptr }, { "B()", nullptr }, { "C()", nullptr } };
    static PluginEventDefinition s_events[] = {
        { "E1(x As Integer)", nullptr }, { "E2() As Boolean", nullptr }, { "e1()", nullptr },
        { "Broken(", nullptr },
    };
    static PluginClassDefinition s_base = class_record("EventBase");
    s_base.events = s_base_events;
    s_base.eventCount = 3;
    static PluginClassDefinition s_derived = class_record("EventDerived", "EventBase");
    s_derived.events = s_events;
    s_derived.eventCount = 4;
    static PluginEventDefinition s_grand_events[] = { { "G()", nullptr } };
    static PluginClassDefinition s_grand = class_record("EventGrand", "EventDerived");
    s_grand.events = s_grand_events;
    s_grand.eventCount = 1;
    begin_plugin(3);
    // Its first number depends on the event counts of both superclasses, so they have to be built
    // before it although they are registered later.
    PluginRegisterClass(&s_grand);   // before its superclasses
    PluginRegisterClass(&s_base);
    PluginRegisterClass(&s_derived);
    PluginSetCurrent(nullptr);
    ReportRecorder recorder;
    PluginFinishLoading(nullptr);
    // The single report is for "e1", which equals "E1" when case is ignored. The declaration that
    // does not parse is dropped without one.
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.reports()[0].condition, "tail->name != h->name");
    ASSERT_NE(s_events[0].descriptor, nullptr);
    EXPECT_EQ(s_events[0].descriptor->eventNumber, 3);
    EXPECT_EQ(s_events[1].descriptor->eventNumber, 4);
    EXPECT_STREQ(s_events[1].descriptor->returnTypeText.CString(), "Boolean");
    EXPECT_EQ(s_events[2].descriptor->eventNumber, 5) << "the duplicate is added all the same";
    EXPECT_EQ(s_events[3].descriptor, nullptr) << "a declaration that does not parse is left out";
    ASSERT_NE(s_grand_events[0].descriptor, nullptr);
    EXPECT_EQ(s_grand_events[0].descriptor->eventNumber, 6) << "after the events of both superclasses";
}

TEST_F(PluginRegistration, AddsTheInterfacesItsTextNames)
{
    static PluginInterfaceDefinition s_i1 = { 4, "Shape1", nullptr, 0 };
    static PluginInterfaceDefinition s_i2 = { 4, "Shape2", nullptr, 0 };
    static PluginClassDefinition s_tight = class_record("TightList");
    s_tight.interfaces = "Shape1,Shape2";
    static PluginClassDefinition s_loose = class_record("LooseList");
    // The text is split at the comma alone and the space stays part of the second name. Writers of
    // such a list have to leave out the spaces, as in the definition above.
    s_loose.interfaces = "Shape1, Shape2";
    // Version 4, because interfaces are refused to libraries that declare less.
    begin_plugin(4);
    PluginRegisterInterface(&s_i1);
    PluginRegisterInterface(&s_i2);
    PluginRegisterClass(&s_tight);
    PluginRegisterClass(&s_loose);
    PluginSetCurrent(nullptr);
    PluginFinishLoading(nullptr);
    // Counts the interface links of one class by following the list to its end.
    auto links = [](ObjectDefinition const* d) {
        int n = 0;
        for (InterfaceLink const* l = d->interfaces; l; l = l->next)
            ++n;
        return n;
    };
    EXPECT_EQ(PluginFindClass("Shape1")->isInterface, 1);
    EXPECT_EQ(links(PluginFindClass("TightList")), 2);
    EXPECT_EQ(links(PluginFindClass("LooseList")), 1) << "\" Shape2\" names no class";
}

TEST_F(PluginRegistration, ExtendsSystemClassUnderItsRuntimeName)
{
    static PluginClassDefinition s_extension = class_record("SystemClass");
    begin_plugin(3);
    // Registration replaces the name pointer in the definition itself, so the definition must be
    // writable and not constant.
    PluginRegisterClassExtension(&s_extension);
    PluginSetCurrent(nullptr);
    EXPECT_STREQ(s_extension.name, "_SystemClass");
    ASSERT_NE(PluginClassExtensionListHead(), nullptr) << "kept even when the class does not exist";
}

TEST_F(PluginRegistration, ExtensionsAndModulesAddMembersAndEntryPoints)
{
    // Method entries for these definitions follow each other every 12 bytes, three 32-bit pointers
    // each, so they are copied into raw bytes at that distance.
    static uint8_t s_method_entries[2][12];
    PluginMethodDefinition const method = { reinterpret_cast<void*>(&twice),
                                            reinterpret_cast<void*>(-1), "Twice(x As Integer) As Integer" };
    std::memcpy(s_method_entries[0], &method, 12);
    // The declaration breaks off inside the parameter list. It stands second to show that the
    // entry before it is still added.
    PluginMethodDefinition const broken = { reinterpret_cast<void*>(&twice), nullptr, "Twice(x As" };
    std::memcpy(s_method_entries[1], &broken, 12);
    static PluginPropertyDefinition s_properties[] = {
        { 0, "Level", "Integer", 0, reinterpret_cast<void*>(&twice), nullptr, 0, {} },
    };
    static PluginClassDefinition s_base = class_record("Extended", nullptr, 0, 7);
    static PluginClassDefinition s_extension = class_record("Extended", nullptr, 0, 3);
    s_extension.methods = s_method_entries;
    s_extension.methodCount = 2;
    // The count is 1, so the module reads the good entry and stops before the broken one in the
    // same bytes.
    static PluginModuleDefinition s_module = { 3, "Gadgets", s_method_entries, 1, {}, s_properties, 1 };
    begin_plugin(4);
    PluginRegisterClass(&s_base);
    PluginSetCurrent(nullptr);
    PluginFinishLoading(nullptr);
    // Registration does nothing without a current plug-in, so the existing record is made current
    // again. Its version 4 is also what the module needs.
    PluginSetCurrent(PluginListHead());   // a second library's entry is running
    // The class is already built at this point, so the extension has to add its methods to the
    // finished class and not wait for a build.
    PluginRegisterClassExtension(&s_extension);
    PluginRegisterModule(&s_module);
    PluginSetCurrent(nullptr);

    int methods = 0;
    for (MethodDescriptor const* m = PluginFindClass("Extended")->methods; m; m = m->Next(), ++methods)
        EXPECT_STREQ(m->name.CString(), "Twice");
    EXPECT_EQ(methods, 1) << "the extension's parsable method joined the class";
    ASSERT_NE(PluginModuleByName(TALVstring::FromCString("gadgets")), nullptr);

    // The string made here lives until the end of the full expression, so the record passed on
    // stays valid during the lookup.
    auto lookup = [](char const* name) {
        return RuntimeLookupPluginEntrypoint(TALVstring::FromCString(name).record());
    };
    ReportRecorder recorder;
    // A method is entered under the owner's name, a dot and the whole declaration, so the text
    // must match with its parameters and return type. Property accessors end in .Get or .Set
    // instead.
    EXPECT_EQ(lookup("Extended.Twice(x As Integer) As Integer"), reinterpret_cast<void*>(&twice));
    EXPECT_EQ(lookup("Gadgets.Twice(x As Integer) As Integer"), reinterpret_cast<void*>(&twice));
    EXPECT_EQ(lookup("Gadgets.Level.Get"), reinterpret_cast<void*>(&twice));
    EXPECT_EQ(recorder.count(), 0u);
    // The name a setter of this method would have. The value -1 is not entered as an address, so
    // the lookup fails and makes the one report counted below.
    EXPECT_EQ(lookup("Gadgets.Twice(x As Integer) As Integer.Set"), nullptr) << "a -1 setter has no entry";
    EXPECT_EQ(recorder.count(), 1u);
}

TEST_F(PluginRegistration, NumbersBackgroundTasksAndDestroysThemOnce)
{
    // Tasks may exist from elsewhere in the process, so the checks compare with this count and not
    // with 0.
    uint32_t const before = BackgroundTaskCount();
    // Captures nothing, so it can turn into the plain function pointer that the registration
    // takes.
    auto procedure = [](uint32_t) { };
    uint32_t first = PluginRegisterBackgroundTask(procedure, 1, 0);
    uint32_t second = PluginRegisterBackgroundTask(procedure, 1, 0);
    uint32_t third = PluginRegisterBackgroundTask(procedure, 1, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
    EXPECT_EQ(BackgroundTaskCount(), before + 3);
    PluginUnregisterBackgroundTask(second);
    // Removing the same number again, like removing the unknown number after it, must change
    // nothing: three tasks were added and one is gone, which leaves two above the start.
    PluginUnregisterBackgroundTask(second);
    PluginUnregisterBackgroundTask(9999);
    EXPECT_EQ(BackgroundTaskCount(), before + 2);
    PluginUnregisterBackgroundTask(first);
    PluginUnregisterBackgroundTask(third);
    EXPECT_EQ(BackgroundTaskCount(), before);
}

TEST_F(PluginRegistration, FillsTheEntryPointTableOnTheFirstLookup)
{
    // The getter is the generic one and the setter a real function, so Count should get an entry
    // for .Set and none for .Get.
    static PluginPropertyDefinition s_properties[] = {
        { 0, "Count", "Integer", 0, reinterpret_cast<void*>(-1), reinterpret_cast<void*>(&set_count), 0, {} },
    };
    static PluginMethodDefinition s_methods[] = {
        { reinterpret_cast<void*>(&twice), nullptr, "Twice(x As Int32) As Int32" },
    };
    static PluginClassDefinition s_v8 = class_record("EntryFoo", nullptr, 4, 8);
    s_v8.properties = s_properties;
    s_v8.propertyCount = 1;
    // Entries of a definition of version 8 are given 16 bytes of room. The bytes after the copied
    // method stay zero, because the array is static.
    static uint8_t s_methods16[16];
    std::memcpy(s_methods16, s_methods, sizeof s_methods);
    s_v8.methods = s_methods16;
    s_v8.methodCount = 1;
    static PluginClassDefinition s_v9 = class_record("EntryNine", nullptr, 0, 9);
    // The destructor is left null. Version 9 enters both names, so the missing destructor becomes
    // an entry whose function is 0.
    s_v9.constructor = reinterpret_cast<void*>(&construct);
    static PluginMethodDefinition const s_global = { reinterpret_cast<void*>(&twice), nullptr,
                                                     "GlobalTwice(x As Integer) As Integer" };
    begin_plugin(3);
    PluginRegisterClass(&s_v8);
    PluginRegisterClass(&s_v9);
    PluginRegisterMethod(&s_global);
    PluginSetCurrent(nullptr);
    PluginFinishLoading(nullptr);

    // Goes through the same lookup as compiled code does, so the first call below is also the one
    // that fills the table.
    auto lookup = [](char const* name) {
        return RuntimeLookupPluginEntrypoint(TALVstring::FromCString(name).record());
    };
    ReportRecorder recorder;
    EXPECT_EQ(lookup("EntryFoo.Count.Set"), reinterpret_cast<void*>(&set_count));
    // The whole name is compared without regard to case, the parameter text included.
    EXPECT_EQ(lookup("entryfoo.twice(x as int32) as int32"), reinterpret_cast<void*>(&twice));
    EXPECT_EQ(lookup("globaltwice(X As Integer) As Integer"), reinterpret_cast<void*>(&twice));
    EXPECT_EQ(lookup("EntryNine.__init"), reinterpret_cast<void*>(&construct));
    // A null result has two meanings: an entry whose function is 0, as here, gives no report,
    // while a name without an entry does. The count of 0 reports after these lines tells them
    // apart.
    EXPECT_EQ(lookup("EntryNine.__exit"), nullptr) << "a 0 function is an entry";
    EXPECT_EQ(lookup("_"), nullptr);
    EXPECT_EQ(recorder.count(), 0u);
    EXPECT_EQ(lookup("EntryFoo.Count.Get"), nullptr) << "a generic getter has no entry";
    EXPECT_EQ(lookup("EntryFoo.__init"), nullptr) << "version 8 has no constructor entry";
    // One report for each of the two names that have no entry. A caller gets null either way and
    // learns of the mistake from the report.
    ASSERT_EQ(recorder.count(), 2u);
    EXPECT_EQ(*recorder.reports()[0].message, "can't find plugin method EntryFoo.Count.Get");

    // The setter also entered the symbol table, which the resolver reads.
    EXPECT_EQ(PluginEntrypointResolver("ENTRYFOO.COUNT.SET"), reinterpret_cast<void*>(&set_count));
    // A function of the runtime itself, found through the same resolver as the setter that came
    // from a plug-in.
    EXPECT_NE(PluginEntrypointResolver("runtimelookupclass"), nullptr) << "case is ignored";
    EXPECT_EQ(PluginEntrypointResolver("NoSuchRuntimeFunction"), nullptr);

    // Added after the table was filled by the first lookup, so the table must take new entries
    // later and not just while it is built.
    RuntimeAddPluginEntrypoint(TALVstring::FromCString("Late.Entry").record(), reinterpret_cast<void*>(&twice));
    EXPECT_EQ(lookup("late.entry"), reinterpret_cast<void*>(&twice));
    // A table of no slots gives null, so a null result is no failure when the count was 0.
    EXPECT_EQ(RuntimeAllocatePluginEntrypointsTable(0), nullptr);
    void** slots = RuntimeAllocatePluginEntrypointsTable(3);
    ASSERT_NE(slots, nullptr);
    // Three slots of 4 bytes each; this one covers bytes 8 to 11, the last of the block.
    slots[2] = nullptr;   // 12 bytes are there to write
    // The block belongs to the caller, who gives it back to the runtime and not to the C library.
    RuntimeFreeBlock(slots);
}

} // namespace
