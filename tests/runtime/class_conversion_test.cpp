// tests/runtime/class_conversion_test.cpp
//
// Definitions built from static tables, converted to classes and found by
// name: superclass first, event tables with inherited handlers, property
// numbering and its reports, accessor tables, interface binding.
#include "runtime/class_registry.h"

#include "runtime/error_reporter.h"
#include "runtime/memory.h"
#include "runtime/objects.h"
#include "runtime/symbol_table.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text_of(StringRecord* record)
{
    return record ? std::string(StringRecordCString(record), record->length) : std::string();
}

std::string adopt_text(StringRecord* record)
{
    TALVstring held = TALVstring::adopt(record);
    return text_of(held.record());
}

RuntimeClass* lookup_name(char const* name)
{
    return RuntimeLookupClass(TALVstring::FromCString(name).record());
}

// ---- A small family: Animal (two events, one property, one method), Dog
// (one event of its own, a handler for Animal's Speak, a second property).

int32_t g_calls = 0;
void animal_initializer(RuntimeObject*) { ++g_calls; }
int32_t animal_legs(RuntimeObject*) { return 4; }
void animal_walk(RuntimeObject*) { }
void dog_speak_handler(RuntimeObject*) { }
void dog_fetch(RuntimeObject*) { }

PropertyDefinition g_animal_properties[] = {
    { 0x4, "Legs", TypeOf(IntrinsicType::Integer), reinterpret_cast<void*>(animal_legs), "AnimalLegs",
      nullptr, nullptr, 24, 0 },
};
ParameterDefinition g_walk_parameters[] = {
    { "steps", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
MethodDefinition g_animal_methods[] = {
    { "Walk", nullptr, g_walk_parameters, 1,
      { reinterpret_cast<void*>(animal_walk), "AnimalWalk", 0, {}, {} }, {}, 0, 0x4, 0 },
};
EventDefinition g_animal_events[] = {
    { 0x4, "Speak", nullptr, nullptr, nullptr, 0 },
    { 0x4, "Sleep", "hours as Integer", "Boolean", nullptr, 0 },
};

ObjectDefinition* AnimalDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TestAnimal", 28, ObjectClassDefinition());
    s_definition.initializer.toc = reinterpret_cast<void*>(animal_initializer);
    s_definition.initializer.name = "AnimalInitializer";
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_animal_properties, 1));
    ClassAddMethods(&s_definition, g_animal_methods, 1);
    ClassAddEvents(&s_definition, g_animal_events, 2);
    s_definition.built = 1;
    return &s_definition;
}

PropertyDefinition g_dog_properties[] = {
    { 0x4, "Name", TypeOf(IntrinsicType::String), reinterpret_cast<void*>(stringGetter), nullptr,
      reinterpret_cast<void*>(stringSetter), nullptr, 28, 0 },
};
MethodDefinition g_dog_methods[] = {
    { "Fetch", TypeOf(IntrinsicType::Boolean), nullptr, 0,
      { reinterpret_cast<void*>(dog_fetch), "DogFetch", 0, {}, {} }, {}, 0, 0x4, 0 },
};
EventDefinition g_dog_events[] = {
    { 0x4, "Bark", nullptr, nullptr, nullptr, 0 },
};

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
    hook->eventName = TALVstring::FromCString("speak");
    hook->function = reinterpret_cast<void*>(dog_speak_handler);
    s_definition.hookInstances = hook;
    s_definition.built = 1;
    return &s_definition;
}

TEST(ClassConversion, ConvertsTheSuperclassFirstAndCachesBoth)
{
    ObjectDefinition* dog = DogDefinition();
    RuntimeClass* dogClass = LookupObjectDefinition(dog);
    ASSERT_NE(dogClass, nullptr);
    RuntimeClass* animalClass = dogClass->parent;
    ASSERT_NE(animalClass, nullptr);
    EXPECT_EQ(animalClass, LookupObjectDefinition(AnimalDefinition()));
    EXPECT_EQ(dogClass, LookupObjectDefinition(dog));   // the cached class, not a new one
    EXPECT_EQ(animalClass->parent, LookupObjectDefinition(ObjectClassDefinition()));
    EXPECT_EQ(text_of(dogClass->name), "TestDog");
    EXPECT_EQ(dogClass->objectSize, 32u);
    EXPECT_EQ(animalClass->initializer, &animal_initializer);
    EXPECT_EQ(dogClass->destructor, nullptr);
}

TEST(ClassConversion, EventTableHoldsTheAncestorsEventsFirstWithInheritedHandlers)
{
    RuntimeClass* dogClass = LookupObjectDefinition(DogDefinition());
    ASSERT_EQ(dogClass->eventCount, 3);
    EXPECT_EQ(text_of(dogClass->eventTable[0].name), "Speak");
    EXPECT_EQ(text_of(dogClass->eventTable[1].name), "Sleep");
    EXPECT_EQ(text_of(dogClass->eventTable[2].name), "Bark");
    EXPECT_EQ(dogClass->eventTable[0].vector, reinterpret_cast<void*>(dog_speak_handler));
    EXPECT_EQ(dogClass->eventTable[2].vector, nullptr);
    EXPECT_EQ(DogDefinition()->hookInstances->eventNumber, 0);
    // The superclass keeps its own table without the subclass's handler.
    EXPECT_EQ(dogClass->parent->eventTable[0].vector, nullptr);
    EXPECT_EQ(g_dog_events[0].descriptor->eventNumber, 2);
}

TEST(ClassConversion, PropertiesAndAccessorsFollowTheSuperclassEntries)
{
    RuntimeClass* dogClass = LookupObjectDefinition(DogDefinition());
    ASSERT_EQ(dogClass->propertyCount, 2);
    EXPECT_EQ(text_of(dogClass->propertyTable[0].signature), "Legs%i4%");
    EXPECT_EQ(text_of(dogClass->propertyTable[1].signature), "Name%s%");
    EXPECT_EQ(dogClass->propertyTable[1].fieldOffset, 28);
    EXPECT_EQ(dogClass->propertyTable[1].setter, reinterpret_cast<void*>(stringSetter));
    EXPECT_EQ(DogDefinition()->mPropertyTableSize, 2);
    ASSERT_EQ(dogClass->accessorCount, 2);
    EXPECT_EQ(text_of(dogClass->accessorTable[0].signature), "Walk%%o<TestAnimal>i4");
    EXPECT_EQ(text_of(dogClass->accessorTable[1].signature), "Fetch%b%o<TestDog>");
    EXPECT_EQ(dogClass->methodCount, 0);
}

TEST(ClassConversion, CreateInstanceRunsTheDefinitionsInitializer)
{
    g_calls = 0;
    RuntimeObject* dog = CreateInstance(DogDefinition());
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(dog->classPtr, LookupObjectDefinition(DogDefinition()));
    EXPECT_EQ(dog->refCount, 1);
    RuntimeUnlockObject(dog);
}

TEST(ClassConversion, CreateInstanceOfNilIsReportedAndRaises)
{
    ReportRecorder reports;
    RaiseRecorder raises;
    EXPECT_EQ(CreateInstance(nullptr), nullptr);
    EXPECT_TRUE(reports.takeAssertion(kConverterModule, 62));
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    EXPECT_EQ(LookupObjectDefinition(nullptr), nullptr);
    EXPECT_TRUE(reports.takeAssertion(kConverterModule, 357));
}

TEST(ClassLookup, FindsRegisteredClassesIgnoringCaseAndNothingElse)
{
    RegisterIntrinsicClass(DogDefinition());
    RuntimeClass* dogClass = LookupObjectDefinition(DogDefinition());
    EXPECT_EQ(lookup_name("TestDog"), dogClass);
    EXPECT_EQ(lookup_name("testDOG"), dogClass);
    // An unknown name is not cached as a miss: it is nil every time, and a
    // class registered later is found.
    EXPECT_EQ(lookup_name("TestAnimal"), nullptr);
    EXPECT_EQ(lookup_name("TestAnimal"), nullptr);
    RegisterIntrinsicClass(AnimalDefinition());
    EXPECT_EQ(lookup_name("TestAnimal"), dogClass->parent);
    EXPECT_EQ(RuntimeLookupClass(nullptr), nullptr);
}

TEST(ClassRegistry, RegistrationEntersTheDefinitionsFunctions)
{
    RegisterIntrinsicClass(AnimalDefinition());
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

} // namespace
