// tests/runtime/class_conversion_test.cpp
//
// Definitions built from static tables, converted to classes and found by
// name: superclass first, event tables with inherited handlers, property
// numbering and its reports, accessor tables, interface binding.
#include "runtime/objects/class_registry.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"
#include "runtime/image/symbol_table.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace {

// The temporary string lives until the end of the return statement, so the record lent to the
// lookup stays valid for the whole call.
RuntimeClass* lookup_name(char const* name)
{
    return RuntimeLookupClass(TALVstring::FromCString(name).record());
}

// ---- A small family: Animal (two events, one property, one method), Dog
// (one event of its own, a handler for Animal's Speak, a second property).

int32_t g_conversion_calls = 0;
// Counts its runs in a global that all tests share, so a test that checks the count sets it to
// zero first.
void animal_initializer(RuntimeObject*) { ++g_conversion_calls; }
// The tests use this getter, animal_walk and dog_speak_handler as addresses: they compare the
// pointers found in the converted tables and never call the functions directly.
int32_t animal_legs(RuntimeObject*) { return 4; }
void animal_walk(RuntimeObject*) { }
void dog_speak_handler(RuntimeObject*) { }
void dog_fetch(RuntimeObject*) { }

// The field offset 24 and the object size 28 given in AnimalDefinition belong together: the
// integer fills the last four bytes of the object. Change one and the other must follow.
PropertyDefinition g_animal_properties[] = {
    { 0x4, "Legs", TypeOf(IntrinsicType::Integer), reinterpret_cast<void*>(animal_legs), "AnimalLegs",
      nullptr, nullptr, 24, 0 },
};
// This one parameter yields the trailing "i4" in the expected accessor signature
// "Walk%%o<TestAnimal>i4".
ParameterDefinition g_walk_parameters[] = {
    { "steps", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
// The null after the name means no return type, which leaves nothing between the two percent signs
// of "Walk%%o<TestAnimal>i4".
MethodDefinition g_animal_methods[] = {
    { "Walk", nullptr, g_walk_parameters, 1,
      { reinterpret_cast<void*>(animal_walk), "AnimalWalk", 0, {}, {} }, {}, 0, 0x4, 0 },
};
EventDefinition g_animal_events[] = {
    { 0x4, "Speak", nullptr, nullptr, nullptr, 0 },
    { 0x4, "Sleep", "hours as Integer", "Boolean", nullptr, 0 },
};

// Builds the definition on the first call and hands out the same address afterwards. The tests
// rely on that, since conversion caches the class per definition and they compare the resulting
// class pointers.
ObjectDefinition* AnimalDefinition()
{
    static ObjectDefinition s_definition;
    // The name is empty until DefinitionBegin sets it, so it doubles as the "already built" mark.
    // Without this check each call would add the members again.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TestAnimal", 28, ObjectClassDefinition());
    // The function and its name are set as a pair: conversion puts the pointer into the class, and
    // registration enters it under the name.
    s_definition.initializer.toc = reinterpret_cast<void*>(animal_initializer);
    s_definition.initializer.name = "AnimalInitializer";
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_animal_properties, 1));
    ClassAddMethods(&s_definition, g_animal_methods, 1);
    ClassAddEvents(&s_definition, g_animal_events, 2);
    s_definition.built = 1;
    return &s_definition;
}

// Offset 28 is where the 28 bytes of TestAnimal end, so the subclass field does not overlap the
// inherited Legs at 24.
PropertyDefinition g_dog_properties[] = {
    { 0x4, "Name", TypeOf(IntrinsicType::String), reinterpret_cast<void*>(stringGetter), nullptr,
      reinterpret_cast<void*>(stringSetter), nullptr, 28, 0 },
};
MethodDefinition g_dog_methods[] = {
    { "Fetch", TypeOf(IntrinsicType::Boolean), nullptr, 0,
      { reinterpret_cast<void*>(dog_fetch), "DogFetch", 0, {}, {} }, {}, 0, 0x4, 0 },
};
// The descriptor starts out null and is filled in later, which is why the table is not const; the
// event test reads the final event number through it.
EventDefinition g_dog_events[] = {
    { 0x4, "Bark", nullptr, nullptr, nullptr, 0 },
};

// Passing AnimalDefinition() as the superclass builds that definition first if need be. No
// initializer is set here, so an instance of TestDog runs only the inherited one.
ObjectDefinition* DogDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TestDog", 32, AnimalDefinition());
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_dog_properties, 1));
    ClassAddMethods(&s_definition, g_dog_methods, 1);
    ClassAddEvents(&s_definition, g_dog_events, 1);
    auto* hook = RuntimeNew<HookInstanceDescriptor>();
    // Written in lower case on purpose: it must still match the event declared as "Speak", so
    // hooks are matched without regard to case.
    hook->eventName = TALVstring::FromCString("speak");
    hook->function = reinterpret_cast<void*>(dog_speak_handler);
    s_definition.hookInstances = hook;
    s_definition.built = 1;
    return &s_definition;
}

TEST(ClassConversion, ConvertsTheSuperclassFirstAndCachesBoth)
{
    ObjectDefinition* dog = DogDefinition();
    // Only the subclass is asked for here. Its superclass must be converted along the way, and the
    // later lookup of AnimalDefinition() has to return that same class.
    RuntimeClass* dogClass = LookupObjectDefinition(dog);
    ASSERT_NE(dogClass, nullptr);
    RuntimeClass* animalClass = dogClass->parent;
    ASSERT_NE(animalClass, nullptr);
    EXPECT_EQ(animalClass, LookupObjectDefinition(AnimalDefinition()));
    EXPECT_EQ(dogClass, LookupObjectDefinition(dog));   // the cached class, not a new one
    EXPECT_EQ(animalClass->parent, LookupObjectDefinition(ObjectClassDefinition()));
    EXPECT_EQ(borrowed_bytes(dogClass->name), "TestDog");
    EXPECT_EQ(dogClass->objectSize, 32u);
    EXPECT_EQ(animalClass->initializer, &animal_initializer);
    EXPECT_EQ(dogClass->destructor, nullptr);
}

TEST(ClassConversion, EventTableHoldsTheAncestorsEventsFirstWithInheritedHandlers)
{
    RuntimeClass* dogClass = LookupObjectDefinition(DogDefinition());
    // Two inherited events plus one of its own. An event's number is its index in this table, so
    // Speak is 0, Sleep 1 and Bark 2.
    ASSERT_EQ(dogClass->eventCount, 3);
    EXPECT_EQ(borrowed_bytes(dogClass->eventTable[0].name), "Speak");
    EXPECT_EQ(borrowed_bytes(dogClass->eventTable[1].name), "Sleep");
    EXPECT_EQ(borrowed_bytes(dogClass->eventTable[2].name), "Bark");
    EXPECT_EQ(dogClass->eventTable[0].vector, reinterpret_cast<void*>(dog_speak_handler));
    EXPECT_EQ(dogClass->eventTable[2].vector, nullptr);
    // The number is resolved from the name during conversion, so the lookup at the top of the test
    // has to come before this check.
    EXPECT_EQ(DogDefinition()->hookInstances->eventNumber, 0);
    // The superclass keeps its own table without the subclass's handler.
    EXPECT_EQ(dogClass->parent->eventTable[0].vector, nullptr);
    EXPECT_EQ(g_dog_events[0].descriptor->eventNumber, 2);
}

TEST(ClassConversion, PropertiesAndAccessorsFollowTheSuperclassEntries)
{
    RuntimeClass* dogClass = LookupObjectDefinition(DogDefinition());
    ASSERT_EQ(dogClass->propertyCount, 2);
    EXPECT_EQ(borrowed_bytes(dogClass->propertyTable[0].signature), "Legs%i4%");
    EXPECT_EQ(borrowed_bytes(dogClass->propertyTable[1].signature), "Name%s%");
    EXPECT_EQ(dogClass->propertyTable[1].fieldOffset, 28);
    EXPECT_EQ(dogClass->propertyTable[1].setter, reinterpret_cast<void*>(stringSetter));
    // The definition's own count includes the inherited entry as well: one from TestAnimal plus
    // one from TestDog.
    EXPECT_EQ(DogDefinition()->mPropertyTableSize, 2);
    ASSERT_EQ(dogClass->accessorCount, 2);
    // A signature reads as name, return type between percent signs, then the parameter types, with
    // the instance itself first. Fetch returns a Boolean and takes nothing, hence
    // "Fetch%b%o<TestDog>".
    EXPECT_EQ(borrowed_bytes(dogClass->accessorTable[0].signature), "Walk%%o<TestAnimal>i4");
    EXPECT_EQ(borrowed_bytes(dogClass->accessorTable[1].signature), "Fetch%b%o<TestDog>");
    // The methods of these definitions land in the accessor table, so the separate method count
    // stays at zero.
    EXPECT_EQ(dogClass->methodCount, 0);
}

TEST(ClassConversion, CreateInstanceRunsTheDefinitionsInitializer)
{
    // Other tests, or an earlier run of this one, may have raised the counter, so it starts again
    // from zero.
    g_conversion_calls = 0;
    RuntimeObject* dog = CreateInstance(DogDefinition());
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(g_conversion_calls, 1);
    EXPECT_EQ(dog->classPtr, LookupObjectDefinition(DogDefinition()));
    EXPECT_EQ(dog->refCount, 1);
    // Gives back the single reference that CreateInstance returned, as the count of 1 above shows.
    RuntimeUnlockObject(dog);
}

TEST(ClassConversion, CreateInstanceOfNilIsReportedAndRaises)
{
    ReportRecorder reports;
    RaiseRecorder raises;
    // Creating from nil gives an assertion report and a NilObjectException, and still returns null
    // to the caller. The plain lookup below also returns null with a report of its own.
    EXPECT_EQ(CreateInstance(nullptr), nullptr);
    EXPECT_TRUE(reports.takeAssertion(kConverterModule, 62));
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    EXPECT_EQ(LookupObjectDefinition(nullptr), nullptr);
    EXPECT_TRUE(reports.takeAssertion(kConverterModule, 357));
}

TEST(ClassRegistry, RegistrationEntersTheDefinitionsFunctions)
{
    RegisterIntrinsicClass(AnimalDefinition());
    // The definition spells this name "AnimalWalk"; finding it in lower case shows that the table
    // ignores case.
    RelocEntry const* walk = FindRelocEntry(TALVstring::FromCString("animalwalk"));
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->code, reinterpret_cast<void*>(animal_walk));
    RelocEntry const* legs = FindRelocEntry(TALVstring::FromCString("AnimalLegs"));
    ASSERT_NE(legs, nullptr);
    EXPECT_EQ(legs->code, reinterpret_cast<void*>(animal_legs));
    RelocEntry const* init = FindRelocEntry(TALVstring::FromCString("AnimalInitializer"));
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->code, reinterpret_cast<void*>(animal_initializer));
}

// ---- Interfaces, numbering reports, modules ----

// Converted definitions stay in the class map and their classes in the
// class list for the life of the process, so each test makes definitions of
// its own, at new addresses and under new names (the test may run again).
ObjectDefinition* fresh(char const* name, ObjectDefinition* parent = nullptr)
{
    // The vector owns the definitions through pointers, so they keep their addresses when it
    // grows. That matters because definitions point to their parents and the class map holds on to
    // them.
    static std::vector<std::unique_ptr<ObjectDefinition>> s_kept;
    static int s_serial = 0;
    s_kept.push_back(std::make_unique<ObjectDefinition>());
    // The serial is shared by all names: if the first two calls ask for "A" and "B", they get
    // "A_1" and "B_2".
    std::string unique = std::string(name) + "_" + std::to_string(++s_serial);
    // The local string dies on return while the class name is read long afterwards, so the
    // definition must hold its own copy. The size of 24 is a default that some tests overwrite
    // before conversion or registration.
    DefinitionBegin(s_kept.back().get(), unique.c_str(), 24, parent);
    return s_kept.back().get();
}

// Expected texts must be built from this, because the real name carries the serial number added by
// fresh.
std::string name_of(ObjectDefinition const* definition)
{
    return borrowed_bytes(definition->className.record());
}

void first_method() { }
void second_method() { }
void third_method() { }

// Leaving out the function gives a bare declaration, as an interface needs. With no parameters and
// no return type, the signature is just the name, "%%" and the instance type.
MethodDefinition plain_method(char const* name, void (*function)() = nullptr)
{
    return MethodDefinition { name, nullptr, nullptr, 0,
                              { reinterpret_cast<void*>(function), nullptr, 0, {}, {} }, {}, 0, 4, 0 };
}

TEST(ClassConversion, InterfaceEntriesHoldTheBoundFunctionsWithTheirSignatures)
{
    ObjectDefinition& shape = *fresh("ConvShape");
    shape.isInterface = 1;
    MethodDefinition shapeMethods[] = { plain_method("Area"), plain_method("Name"),
                                        plain_method("Draw") };
    ClassAddMethods(&shape, shapeMethods, 3);
    ObjectDefinition& square = *fresh("ConvSquare", ObjectClassDefinition());
    // The order differs from the interface's on purpose. Binding goes by name, so entry 0 is Area
    // with first_method; binding by position would put third_method there.
    MethodDefinition methods[] = { plain_method("Draw", third_method), plain_method("Area", first_method),
                                   plain_method("Name", second_method) };
    ClassAddMethods(&square, methods, 3);
    ObjectDefinitionAddInterface(&square, &shape);

    RuntimeClass* squareClass = LookupObjectDefinition(&square);
    ASSERT_EQ(squareClass->interfaceCount, 1);
    InterfaceEntry const& entry = squareClass->interfaceTable[0];
    EXPECT_EQ(entry.interfaceClass, LookupObjectDefinition(&shape));
    EXPECT_EQ(entry.interfaceClass->isAnInterface, 1);
    ASSERT_EQ(entry.methodCount, 3);
    EXPECT_EQ(entry.methodTable[0].function, reinterpret_cast<void*>(first_method));
    EXPECT_EQ(borrowed_bytes(entry.methodTable[0].signature), "Area%%o<" + name_of(&square) + ">");
    EXPECT_EQ(entry.methodTable[2].function, reinterpret_cast<void*>(third_method));
    EXPECT_EQ(borrowed_bytes(entry.methodTable[2].signature), "Draw%%o<" + name_of(&square) + ">");
    // The interface is inherited: a subclass's entries start with it.
    RuntimeClass* childClass = LookupObjectDefinition(fresh("ConvSquareChild", &square));
    ASSERT_EQ(childClass->interfaceCount, 1);
    // Comparing the pointers shows that the subclass shares its parent's method table instead of
    // building a second one.
    EXPECT_EQ(childClass->interfaceTable[0].methodTable, entry.methodTable);
}

TEST(ClassConversion, AHookForAnEventNoAncestorDeclaresChangesNothing)
{
    ObjectDefinition& base = *fresh("ConvHookBase", ObjectClassDefinition());
    EventDefinition events[] = { { 4, "Open", nullptr, nullptr, nullptr, 0 } };
    ClassAddEvents(&base, events, 1);
    ObjectDefinition& derived = *fresh("ConvHookDerived", &base);
    auto* hook = RuntimeNew<HookInstanceDescriptor>();
    hook->eventName = TALVstring::FromCString("Close");
    // Zero would be the number of the real event "Open", so -1 is used to show that the unmatched
    // hook was left alone.
    hook->eventNumber = -1;
    hook->function = reinterpret_cast<void*>(first_method);
    derived.hookInstances = hook;
    RuntimeClass* derivedClass = LookupObjectDefinition(&derived);
    ASSERT_EQ(derivedClass->eventCount, 1);
    EXPECT_EQ(derivedClass->eventTable[0].vector, nullptr);
    EXPECT_EQ(hook->eventNumber, -1);
}

TEST(ClassConversion, PropertyNumberingThatDoesNotMatchIsReportedAndTheClassIsMade)
{
    // The image made a class under the base definition's name, with three
    // properties the definition does not know of: the subclass's numbering
    // (from the definitions) and its table (from the classes) disagree.
    ObjectDefinition& base = *fresh("ConvManifestBase");
    ObjectDefinition& derived = *fresh("ConvManifestDerived", &base);
    // This class must exist before anything converts the base definition. Converting the subclass
    // then finds it by name and takes it as the parent, as the check on made->parent confirms.
    RuntimeClass* imageBase = RuntimeNewClass(nullptr, 0, 0, 0, 0, 3);
    imageBase->name = base.className.Retain();
    imageBase->objectSize = 24;
    PropertyDefinition one[] = {
        { 4, "Size", TypeOf(IntrinsicType::Integer), nullptr, nullptr, nullptr, nullptr, 24, 0 },
    };
    ObjectDefinitionSetMembers(&derived, ClassBuildProperties(one, 1));
    ReportRecorder reports;
    RuntimeClass* made = LookupObjectDefinition(&derived);
    auto taken = reports.take();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parent, imageBase);
    // Three entries come from the image's class and one from the subclass, so Size sits at index
    // 3, although the base definition itself declares no properties.
    ASSERT_EQ(made->propertyCount, 4);
    EXPECT_EQ(borrowed_bytes(made->propertyTable[3].signature), "Size%i4%");
    std::vector<int32_t> lines;
    for (auto const& r : taken) {
        lines.push_back(r.line);
        // The two numbering reports carry the class name in their text; the third report is
        // checked only by its line and its place in the order.
        if (r.line == 170 || r.line == 173) {
            EXPECT_EQ(r.message.value_or(""), "Manifest file outdated? " + name_of(&derived));
        }
    }
    EXPECT_EQ(lines, (std::vector<int32_t> { 170, 173, 330 }));
}

std::string lowered(std::string name)
{
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

TEST(ClassLookup, FindsRegisteredClassesIgnoringCaseAndNothingElse)
{
    ObjectDefinition* base = fresh("LookupBase", ObjectClassDefinition());
    ObjectDefinition* derived = fresh("LookupDerived", base);
    // Only the subclass is registered. Its superclass gets converted as the parent, yet stays
    // unknown by name until it is registered too: conversion alone does not make a class findable.
    RegisterIntrinsicClass(derived);
    RuntimeClass* derivedClass = lookup_name(name_of(derived).c_str());
    ASSERT_NE(derivedClass, nullptr);
    EXPECT_EQ(derivedClass, LookupObjectDefinition(derived));
    EXPECT_EQ(lookup_name(lowered(name_of(derived)).c_str()), derivedClass);
    // An unknown name is not cached as a miss: it is nil every time, and a
    // class registered later is found.
    EXPECT_EQ(lookup_name(name_of(base).c_str()), nullptr);
    EXPECT_EQ(lookup_name(name_of(base).c_str()), nullptr);
    RegisterIntrinsicClass(base);
    // Registering the base later reuses the class already made as the parent, so no second class
    // appears for the same definition.
    EXPECT_EQ(lookup_name(name_of(base).c_str()), derivedClass->parent);
    EXPECT_EQ(RuntimeLookupClass(nullptr), nullptr);
    // A class that exists only as the image's record is not found by name.
    RuntimeClass* imageOnly = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    imageOnly->name = TALVstring::FromCString("LookupImageOnly").leak();
    EXPECT_EQ(lookup_name("LookupImageOnly"), nullptr);
}

TEST(ClassRegistry, ModuleChecksReportAndStillRegister)
{
    ObjectDefinition& module = *fresh("ConvModule");
    // A module passes the checks with size zero, no superclass and no initializer. The helper sets
    // the size to 24, so it has to be cleared here.
    module.objectSize = 0;
    ReportRecorder reports;
    RegisterIntrinsicModule(&module);
    EXPECT_EQ(reports.count(), 0u);
    EXPECT_EQ(LookupIntrinsicModule(module.className.record()), &module);

    ObjectDefinition& odd = *fresh("ConvOddModule", ObjectClassDefinition());   // size 24 and a superclass
    odd.initializer.toc = reinterpret_cast<void*>(first_method);
    RegisterIntrinsicModule(&odd);
    std::vector<int32_t> lines;
    for (auto const& r : reports.take())
        lines.push_back(r.line);
    // Three rules are broken, by the size, the superclass and the initializer, and each gives one
    // report. The module is still registered afterwards.
    EXPECT_EQ(lines, (std::vector<int32_t> { 202, 203, 204 }));
    EXPECT_EQ(LookupIntrinsicModule(odd.className.record()), &odd);
    // Modules are not classes.
    EXPECT_EQ(LookupIntrinsicClass(odd.className.record()), nullptr);

    ObjectDefinition& again = *fresh("ConvModuleAgain");
    // Sharing the name makes this a duplicate. It is reported, and the later registration replaces
    // the earlier one in the lookup.
    again.className = module.className;
    again.objectSize = 0;
    RegisterIntrinsicModule(&again);
    EXPECT_TRUE(reports.takeAssertion(kRegistryModule, 231));
    EXPECT_EQ(LookupIntrinsicModule(module.className.record()), &again);
    RegisterIntrinsicModule(nullptr);
    EXPECT_TRUE(reports.takeAssertion(kRegistryModule, 199));
}

// Serves as the finalizer of the exception classes below and drops the reference that the
// exception object holds on its message.
void release_message(RuntimeObject* exception)
{
    StringRecordRelease(AsExceptionObject(exception)->message);
}

TEST(RaiseFromDefinitions, RaisesANewInstanceWithMessageAndNumber)
{
    ObjectDefinition* base = fresh("RaiseBase");
    // The raise stores a message and a number in the instance, so the object must have the full
    // size of an exception object and not the helper's default.
    base->objectSize = sizeof(RuntimeExceptionObject);
    // Set on the base only: the instances are of the subclass, so the reference count checked at
    // the end also depends on the finalizer being inherited.
    base->finalizer.toc = reinterpret_cast<void*>(release_message);
    ObjectDefinition* failure = fresh("RaiseFailure", base);
    failure->objectSize = sizeof(RuntimeExceptionObject);
    std::string const name = name_of(failure);
    TALVstring message = TALVstring::FromCString("disk full");
    auto call = CallRecordingRaises([&] {
        RuntimeRaiseNewException(failure);
        // This line is reached because a recorded raise returns to its caller here; both raises
        // therefore appear in the one list, in order.
        RuntimeRaiseExceptionWithMessage(failure, message.record(), 28);
    });
    // Raising without a message is recorded as an empty text and the number 0.
    EXPECT_EQ(call.raised, (std::vector<RaisedException> {
                               { name, "", 0 }, { name, "disk full", 28 } }));
    // The exception held a reference of its own, which its finalizer dropped.
    EXPECT_EQ(message.record()->refCount, 1);
}

} // namespace
