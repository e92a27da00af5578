// tests/runtime/class_builders_test.cpp
//
// The builders over static tables, the texts made from descriptors (type
// codes, signatures, declarations), event handlers, and the operations on
// definitions: property numbering and interface binding.
#include "runtime/objects/class_definitions.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A definition of the test's own, not a creator's static: destroyed with
// the test, leaving the process-wide list as it found it.
struct LocalDefinition : ObjectDefinition {
    // The parent is kept by pointer, so it must be declared before its child: locals are destroyed
    // in reverse order, and the child then goes first.
    explicit LocalDefinition(char const* name, ObjectDefinition* parent = nullptr)
    {
        DefinitionBegin(this, name, 24, parent);
    }
};

// Split between two classes by the numbering test: A and B go to the root, C to E to the class in
// the middle.
EventDefinition g_five_events[] = {
    { 0x4, "A", nullptr, nullptr, nullptr, 0 }, { 0x4, "B", nullptr, nullptr, nullptr, 0 },
    { 0x4, "C", nullptr, nullptr, nullptr, 0 }, { 0x4, "D", nullptr, nullptr, nullptr, 0 },
    { 0x4, "E", nullptr, nullptr, nullptr, 0 },
};
// The fifth column starts as null and receives the descriptor that is built from the record.
EventDefinition g_three_events[] = {
    { 0x804, "X", "bytesSent as Integer", "Boolean", nullptr, 7 },
    { 0x0, "Y", nullptr, nullptr, nullptr, 0 },
    { 0x4, "Z", nullptr, nullptr, nullptr, 0 },
};

TEST(ClassBuilders, EventsAreNumberedAfterEveryAncestorsEvents)
{
    LocalDefinition root("Root");
    LocalDefinition middle("Middle", &root);
    LocalDefinition leaf("Leaf", &middle);
    // The ancestors get their events before the leaf. No separate numbering step follows, so their
    // counts of 2 and 3 have to be known when the leaf's events are added. The leaf then starts at
    // 5 and takes 5, 6 and 7.
    ClassAddEvents(&root, g_five_events, 2);
    ClassAddEvents(&middle, g_five_events + 2, 3);
    ClassAddEvents(&leaf, g_three_events, 3);
    int32_t expected = 5;
    for (EventDescriptor* e = leaf.hooks; e; e = e->Next())
        EXPECT_EQ(e->eventNumber, expected++);
    // Without this check a list that is empty or too short would pass the loop unnoticed; 8 means
    // that exactly three events were walked.
    EXPECT_EQ(expected, 8);
    EXPECT_EQ(g_three_events[0].descriptor, leaf.hooks);   // the record's slot
    EXPECT_EQ(std::string(leaf.hooks->parameterText.CString()), "bytesSent as Integer");
    EXPECT_EQ(std::string(leaf.hooks->returnTypeText.CString()), "Boolean");
    EXPECT_EQ(leaf.hooks->extra, 7u);
    // For events 0x21 does not come from the bits of the record: MemberFlagsOf, tested below,
    // gives 0 for the same 0x804.
    EXPECT_EQ(leaf.hooks->userFlags, 0x21u);
    EXPECT_EQ(leaf.hooks->flags.third, 1);
}

TEST(ClassBuilders, FlagBitsMapToDescriptorFlags)
{
    struct Case { uint32_t flags; uint8_t first, second, third; uint32_t member; char const* why; };
    // One flag word is read by two functions. 0x804 is 0x800 with 0x4, and the third byte needs
    // both bits, while 0x4 alone sets the first. For the member flags 0x4000 gives 1, and 0x10000
    // adds 0x20 just when 0x4000 is there too, which makes 0x21 for 0x14004.
    static constexpr Case cases[] = {
        { 0x0, 0, 0, 0, 0, "no bits" },
        { 0x4, 1, 0, 0, 0, "the common flag" },
        { 0x8, 0, 1, 0, 0, "second byte" },
        { 0x804, 1, 0, 1, 0, "both bits of 0x804: first and third" },
        { 0x800, 0, 0, 0, 0, "0x800 alone is not 0x804" },
        { 0x14004, 1, 0, 0, 0x21, "both bits of 0x14000" },
        { 0x4004, 1, 0, 0, 1, "0x4000 without 0x10000" },
        { 0x10004, 1, 0, 0, 0, "0x10000 without 0x4000 has no effect" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        DescriptorFlags flags = DescriptorFlagsOf(c.flags);
        EXPECT_EQ(flags.first, c.first);
        EXPECT_EQ(flags.second, c.second);
        EXPECT_EQ(flags.third, c.third);
        EXPECT_EQ(MemberFlagsOf(c.flags), c.member);
    }
}

// These two serve as recognisable addresses to store and compare.
void some_getter() { }
void some_setter() { }

TEST(ClassBuilders, PropertiesKeepTableOrderAndMarkReadOnly)
{
    // The records differ in several columns at once. Count has 0x2000 and no setter, and comes out
    // read-only with property flags 0x10. Name has a setter and 0x14000, and comes out writable
    // with 0x21. The test does not show whether the bit or the missing setter makes a property
    // read-only.
    PropertyDefinition table[] = {
        { 0x2004, "Count", TypeOf(IntrinsicType::Integer), reinterpret_cast<void*>(some_getter),
          "CountGetter", nullptr, nullptr, 24, 0 },
        { 0x14004, "Name", TypeOf(IntrinsicType::String), reinterpret_cast<void*>(some_getter),
          nullptr, reinterpret_cast<void*>(some_setter), nullptr, 28, 0xFFFFFF7F },
    };
    // A count of 0 gives null and not an empty list object, whatever the table holds.
    EXPECT_EQ(ClassBuildProperties(table, 0), nullptr);
    LocalDefinition owner("Owner");
    ObjectDefinitionSetMembers(&owner, ClassBuildProperties(table, 2));
    PropertyDescriptor* count = ObjectDefinitionGetMembers(&owner);
    ASSERT_NE(count, nullptr);
    PropertyDescriptor* name = count->Next();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->Next(), nullptr);
    EXPECT_EQ(std::string(count->name.CString()), "Count");
    EXPECT_EQ(count->userFlags, kUserFlagReadOnly);
    EXPECT_EQ(count->propertyFlags, 0x10u);
    EXPECT_EQ(count->parameter, 24);
    // Building leaves the table index at -1; numbers are given later by
    // ObjectDefinitionNumberProperties.
    EXPECT_EQ(count->mPropertyTableIndex, -1);
    EXPECT_EQ(name->userFlags, 0u);
    EXPECT_EQ(name->propertyFlags, 0x21u);
    // The top bit is set in this value, so it also shows that all 32 bits arrive unchanged.
    EXPECT_EQ(name->extra, 0xFFFFFF7Fu);
    // The function answers the address of the field and not the first member, so a caller can
    // replace the head through it.
    EXPECT_EQ(ObjectDefinitionMemberListHead(&owner), &owner.members);
}

TEST(ClassBuilders, AddingMethodsTwiceKeepsOnlyTheSecondTable)
{
    MethodDefinition first[] = {
        { "One", nullptr, nullptr, 0, {}, {}, 0, 0x4, 0 },
        { "Two", nullptr, nullptr, 0, {}, {}, 0, 0x4, 0 },
    };
    MethodDefinition second[] = { { "Three", nullptr, nullptr, 0, {}, {}, 0, 0x14004, 0 } };
    LocalDefinition owner("Owner");
    ClassAddMethods(&owner, first, 2);
    // The second table replaces the first and is not appended. A class therefore has to pass all
    // its methods in one call; make_method below uses this to give an owner one fresh method at a
    // time.
    ClassAddMethods(&owner, second, 1);
    ASSERT_NE(owner.methods, nullptr);
    EXPECT_EQ(std::string(owner.methods->name.CString()), "Three");
    EXPECT_EQ(owner.methods->userFlags, 0x21u);
    EXPECT_EQ(owner.methods->Next(), nullptr);
}

int g_creator_builds = 0;

ObjectDefinition* CountedDefinition()
{
    static ObjectDefinition s_definition;
    // The name serves as the sign that building has begun, since DefinitionBegin sets it early and
    // a new static has none. A call made while the definition is still being filled in would get
    // the same unfinished object and not start a second build.
    if (s_definition.className.Length())
        return &s_definition;
    // Stands after the early return, so it counts builds and not calls.
    ++g_creator_builds;
    DefinitionBegin(&s_definition, "Counted", 24, ObjectClassDefinition());
    s_definition.built = 1;
    return &s_definition;
}

TEST(ClassBuilders, ACreatorBuildsOnce)
{
    ObjectDefinition* first = CountedDefinition();
    // Neither the counter nor the static definition is reset, so the total stays 1 even when the
    // test is repeated in the same process.
    int builds = g_creator_builds;
    EXPECT_EQ(CountedDefinition(), first);
    EXPECT_EQ(g_creator_builds, builds);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(first->built, 1);
    EXPECT_EQ(first->super, ObjectClassDefinition());
    ObjectDefinition* object = ObjectClassDefinition();
    EXPECT_EQ(std::string(object->className.CString()), "Object");
    EXPECT_EQ(object->objectSize, 24u);
    EXPECT_EQ(object->builtIn, 1);
    // Object is the root of the hierarchy, so walks over ancestors end here.
    EXPECT_EQ(object->super, nullptr);
}

// ---- Texts ----

TEST(DescriptorTexts, TypeTextsAndCodes)
{
    LocalDefinition date("Date");
    // An array descriptor holds its kind, the element type and the number of dimensions. The code
    // keeps all of it: "a", then 2, then the element's "i4" give "a2i4". The text shows
    // "Integer()" whatever the number of dimensions, so the code is the one that tells such arrays
    // apart.
    ArrayTypeDescriptor const integers2 { { kTypeKindArray }, TypeOf(IntrinsicType::Integer), 2 };
    ArrayTypeDescriptor const strings1 { { kTypeKindArray }, TypeOf(IntrinsicType::String), 1 };
    ArrayTypeDescriptor const dates1 { { kTypeKindArray }, &date, 1 };
    struct Case { TypeDescriptor const* type; char const* text; char const* code; };
    // A class is coded by its name in brackets, which nests inside an array as "a1o<Date>". A null
    // type gives two empty strings and is no error at this level.
    Case const cases[] = {
        { TypeOf(IntrinsicType::String), "String", "s" },
        { TypeOf(IntrinsicType::UInt32), "UInt32", "u4" },
        { TypeOf(IntrinsicType::Currency), "Currency", "e" },
        { TypeOf(IntrinsicType::Short), "Short", "i2" },
        { &integers2, "Integer()", "a2i4" },
        { &strings1, "String()", "a1s" },
        { &date, "Date", "o<Date>" },
        { &dates1, "Date()", "a1o<Date>" },
        { nullptr, "", "" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bytes_of(TypeDescriptorText(c.type)), c.text);
        EXPECT_EQ(bytes_of(TypeDescriptorSignatureCode(c.type)), c.code);
    }
}

TEST(DescriptorTexts, AnIntrinsicTypeWithoutCodeIsReported)
{
    // OSType has a name but no code. The result is an empty string together with one report, so a
    // caller that looks at the text alone can't tell this from a null type.
    ReportRecorder reports;
    EXPECT_EQ(bytes_of(TypeDescriptorSignatureCode(TypeOf(IntrinsicType::OSType))), "");
    auto taken = reports.take();
    // Checked with ASSERT because the lines below index the first report.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].module, "objects");
    EXPECT_EQ(taken[0].line, 613);
    EXPECT_EQ(taken[0].message.value_or(""), "Unknown type name: OSType");
}

MethodDescriptor* make_method(ObjectDefinition* owner, MethodDefinition const& record)
{
    // Adding replaces the owner's earlier methods, so the new descriptor is the head of the list,
    // and a pointer from an earlier call no longer belongs to the owner.
    ClassAddMethods(owner, &record, 1);
    return owner->methods;
}

TEST(DescriptorTexts, SignaturesInPlainAndAssignmentForm)
{
    LocalDefinition date("Date");
    ParameterDefinition parameters[] = {
        { "count", TypeOf(IntrinsicType::Integer), kParameterByRef, 0, 0, {} },
        { "label", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    };
    MethodDefinition foo { "Foo", TypeOf(IntrinsicType::Boolean), parameters, 2, {}, {}, 0, 4, 0 };
    MethodDefinition compare { "Operator_Compare", TypeOf(IntrinsicType::Integer), nullptr, 0,
                               {}, {}, 0, 4, 0 };
    ParameterDefinition other[] = { { "other", &date, 0, 0, 0, {} } };
    compare.parameters = other;
    compare.parameterCount = 1;
    LocalDefinition owner("Owner");
    MethodDescriptor* m = make_method(&owner, foo);
    // The parts are the name, the return type and the parameters, split by "%". The extended type
    // Date leads the parameters, "&" marks count as by reference, and nothing separates the
    // parameter codes.
    EXPECT_EQ(bytes_of(MethodDescriptorSignature(m, &date, false)), "Foo%b%o<Date>&i4s");
    // In the assignment form "=" comes first, the return type's place stays empty, and its code
    // "b" moves to the end as if it were one more parameter.
    EXPECT_EQ(bytes_of(MethodDescriptorSignature(m, &date, true)), "=Foo%%o<Date>&i4sb");
    EXPECT_EQ(bytes_of(MethodDescriptorSignature(m, nullptr, false)), "Foo%b%&i4s");
    // An alternative name takes the place of the real one in the signature; the rest of the text
    // stays the same.
    m->alternativeName = TALVstring::FromCString("Bar");
    EXPECT_EQ(bytes_of(MethodDescriptorSignature(m, nullptr, false)), "Bar%b%&i4s");
    m = make_method(&owner, compare);
    // The first Date is the extended type and the second the method's own parameter. The
    // alternative name is gone because this is a new descriptor.
    EXPECT_EQ(bytes_of(MethodDescriptorSignature(m, &date, false)),
              "Operator_Compare%i4%o<Date>o<Date>");
}

TEST(DescriptorTexts, AParameterWithoutTypeIsReportedAndLeftOut)
{
    ParameterDefinition parameters[] = {
        { "broken", nullptr, 0, 0, 0, {} },
        { "fine", TypeOf(IntrinsicType::Double), 0, 0, 0, {} },
    };
    MethodDefinition record { "Odd", nullptr, parameters, 2, {}, {}, 0, 4, 0 };
    LocalDefinition owner("Owner");
    MethodDescriptor* m = make_method(&owner, record);
    // Started after the method has been built, so the count below covers the signature call alone.
    ReportRecorder reports;
    // The parameter without a type adds nothing and the next one is still coded, so the text looks
    // valid for a method with one parameter. The null return type leaves the empty place between
    // the two "%".
    EXPECT_EQ(bytes_of(MethodDescriptorSignature(m, nullptr, false)), "Odd%%f8");
    auto taken = reports.take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].line, 855);
    EXPECT_EQ(taken[0].condition, "param->parameterType");
    EXPECT_EQ(taken[0].message.value_or(""), "Odd has a null parameter type ptr");
}

TEST(DescriptorTexts, DeclarationsOfParameters)
{
    LocalDefinition date("Date");
    // Kept in a named local because a case below stores its record as a bare number, which does
    // not keep the text alive.
    TALVstring comma = TALVstring::FromCString(",");
    ArrayTypeDescriptor const integers { { kTypeKindArray }, TypeOf(IntrinsicType::Integer), 1 };
    struct Case { ParameterDefinition parameter; int32_t extension; char const* text; };
    // A default is one integer whose meaning depends on the parameter's type. 0 becomes an empty
    // text for String, False for Boolean and Nil for a class; for a text it is otherwise the
    // address of a string record. The cast of -5 makes a huge unsigned number, which is read back
    // as signed. A colour is padded to eight hex digits, so 0xFF00A0 becomes &h00FF00A0. In the
    // last case a single parameter is both first and last and gets both prefixes.
    Case const cases[] = {
        { { "numBits", TypeOf(IntrinsicType::Integer), kParameterOptional, 32, 0, {} }, 0,
          "numBits As Integer=32" },
        { { "delimiter", TypeOf(IntrinsicType::String), kParameterOptional,
            reinterpret_cast<uintptr_t>(comma.record()), 0, {} }, 0,
          "delimiter As String=\",\"" },
        { { "empty", TypeOf(IntrinsicType::String), kParameterOptional, 0, 0, {} }, 0,
          "empty As String=\"\"" },
        { { "flag", TypeOf(IntrinsicType::Boolean), kParameterOptional, 1, 0, {} }, 0,
          "flag As Boolean=True" },
        { { "flag", TypeOf(IntrinsicType::Boolean), kParameterOptional, 0, 0, {} }, 0,
          "flag As Boolean=False" },
        { { "tint", TypeOf(IntrinsicType::Color), kParameterOptional, 0xFF00A0, 0, {} }, 0,
          "tint As Color=&h00FF00A0" },
        { { "when", &date, kParameterOptional, 0, 0, {} }, 0, "when As Date=Nil" },
        { { "offset", TypeOf(IntrinsicType::Integer), kParameterOptional, uintptr_t(-5), 0, {} }, 0,
          "offset As Integer=-5" },
        { { "values", &integers, 0, 0, 0, {} }, 0, "values() As Integer" },
        { { "count", TypeOf(IntrinsicType::Integer), kParameterByRef, 0, 0, {} }, 0,
          "ByRef count As Integer" },
        { { "rest", TypeOf(IntrinsicType::String), 0, 0, 1, {} }, 0, "ParamArray rest As String" },
        { { "s", TypeOf(IntrinsicType::String), 0, 0, 0, {} }, kExtensionBoth,
          "Extends Assigns s As String" },
    };
    LocalDefinition owner("Owner");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        ParameterDefinition parameter = c.parameter;
        MethodDefinition record { "M", nullptr, &parameter, 1, {}, {}, c.extension, 4, 0 };
        // The declaration text is made while the method is added; no further call is needed before
        // it is read.
        MethodDescriptor* m = make_method(&owner, record);
        EXPECT_EQ(std::string(m->declaration.CString()), c.text);
    }
    // Several parameters, with the extension and assignment forms at their ends.
    ParameterDefinition three[] = {
        { "source", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
        { "index", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
        { "value", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    };
    MethodDefinition record { "M", nullptr, three, 3, {}, {}, kExtensionBoth, 4, 0 };
    EXPECT_EQ(std::string(make_method(&owner, record)->declaration.CString()),
              "Extends source As String, index As Integer, Assigns value As String");
}

TEST(EventHandlers, ObjectGetEventInstanceReadsTheObjectsTable)
{
    RuntimeClass* quiet = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    // RuntimeNewClass is given no size here, so it is set by hand before an object of the class is
    // made.
    quiet->objectSize = 24;
    // Two event slots, 0 and 1. Just slot 1 gets a handler, so slot 0 stands for an event that
    // nobody handles.
    RuntimeClass* noisy = RuntimeNewClass(nullptr, 0, 0, 2, 0, 0);
    noisy->objectSize = 24;
    noisy->eventTable[1].vector = reinterpret_cast<void*>(some_getter);
    EventDescriptor first;
    EventDescriptor second;
    second.eventNumber = 1;
    EventDescriptor beyond;
    // The first number past a table of two slots: the lookup has to compare it with the class's
    // count and must not read the slot.
    beyond.eventNumber = 2;
    RuntimeObject* a = RuntimeNewObject(quiet);
    RuntimeObject* b = RuntimeNewObject(noisy);
    EXPECT_EQ(ObjectGetEventInstance(a, &first), nullptr);   // a class without events
    EXPECT_EQ(ObjectGetEventInstance(nullptr, &second), nullptr);
    EXPECT_EQ(ObjectGetEventInstance(b, &first), nullptr);
    EXPECT_EQ(ObjectGetEventInstance(b, &second), reinterpret_cast<void*>(some_getter));
    EXPECT_EQ(ObjectGetEventInstance(b, &beyond), nullptr);   // not one of its events
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(b);
}

TEST(EventHandlers, FindHookCodeSearchesTheDefinitionThenItsAncestors)
{
    LocalDefinition base("Base");
    LocalDefinition derived("Derived", &base);
    auto* baseHook = RuntimeNew<HookInstanceDescriptor>();
    baseHook->eventNumber = 3;
    baseHook->function = reinterpret_cast<void*>(some_getter);
    // Event 3 is handled by the base alone and event 1 by the derived class alone, so the lookups
    // show the own list, the step up to the ancestor, and for event 2 the end of the search.
    base.hookInstances = baseHook;
    auto* ownHook = RuntimeNew<HookInstanceDescriptor>();
    ownHook->eventNumber = 1;
    ownHook->function = reinterpret_cast<void*>(some_setter);
    derived.hookInstances = ownHook;
    // The lookup takes a pointer to a pair and finds the definition in its second element; the
    // first can stay null here.
    void* reference[2] = { nullptr, &derived };
    EXPECT_EQ(RuntimeFindHookCode(reference, 1), reinterpret_cast<void*>(some_setter));
    EXPECT_EQ(RuntimeFindHookCode(reference, 3), reinterpret_cast<void*>(some_getter));
    EXPECT_EQ(RuntimeFindHookCode(reference, 2), nullptr);
    EXPECT_EQ(RuntimeFindHookCode(nullptr, 1), nullptr);
}

// ---- Definitions ----

TEST(ObjectDefinitions, ConstructionLinksAndDestructionUnlinks)
{
    // Remembered so that the end of the test can show the process-wide list is back as it was. The
    // inner block is there to run the destructor before that check.
    ObjectDefinition* head = ObjectDefinitionFirst();
    {
        LocalDefinition made("Made");
        EXPECT_EQ(ObjectDefinitionFirst(), &made);
        // New definitions go in at the head, so the former head becomes the next one.
        EXPECT_EQ(made.next, head);
        EXPECT_EQ(made.kind, kTypeKindClass);
        EXPECT_EQ(made.unusedWord, -1);
        EXPECT_EQ(ObjectDefinitionMemberListHead(&made), nullptr);
        EXPECT_TRUE(ObjectDefinitionIsA(&made, &made));
        EXPECT_FALSE(ObjectDefinitionIsA(&made, head));
    }
    EXPECT_EQ(ObjectDefinitionFirst(), head);
}

TEST(ObjectDefinitions, PropertiesAreNumberedAfterTheAncestorsAndPlugInOnesAreNot)
{
    PropertyDefinition two[] = {
        { 4, "A", TypeOf(IntrinsicType::Integer), nullptr, nullptr, nullptr, nullptr, 24, 0 },
        { 4, "B", TypeOf(IntrinsicType::Integer), nullptr, nullptr, nullptr, nullptr, 28, 0 },
    };
    LocalDefinition base("Base");
    LocalDefinition derived("Derived", &base);
    ObjectDefinitionSetMembers(&base, ClassBuildProperties(two, 2));
    ObjectDefinitionSetMembers(&derived, ClassBuildProperties(two, 2));
    // Changed after the list is built and before the numbering, because the numbering is the step
    // that looks at the kind.
    derived.members->kind = kPropertyKindPlugin;
    ObjectDefinitionNumberProperties(&derived);
    // Nobody numbered the base, so numbering the derived class has done it too. The base uses 0
    // and 1. In the derived class the plug-in property keeps -1 and takes up no number, so the
    // next one gets 2 and the size becomes 3.
    EXPECT_EQ(base.mPropertyTableSize, 2);
    EXPECT_EQ(derived.members->mPropertyTableIndex, -1);
    EXPECT_EQ(derived.members->Next()->mPropertyTableIndex, 2);
    EXPECT_EQ(derived.mPropertyTableSize, 3);
}

// Separate functions, so that the address found in a slot tells which class's method was bound.
void speak_base() { }
void speak_derived() { }
void listen_base() { }

// An interface with the methods Speak and Listen.
struct TalkerInterface : LocalDefinition {
    // A member and not a local of the constructor, so the table lives as long as the definition.
    // Members are initialised before the constructor's body runs, so the records are ready when
    // they are added.
    MethodDefinition methods[2] = {
        { "Speak", nullptr, nullptr, 0, {}, {}, 0, 4, 0 },
        { "Listen", nullptr, nullptr, 0, {}, {}, 0, 4, 0 },
    };
    TalkerInterface() : LocalDefinition("Talker")
    {
        isInterface = 1;
        ClassAddMethods(this, methods, 2);
    }
};

MethodDefinition method_of(char const* name, void (*function)())
{
    // The function goes into the nested implementation record, which is where interface binding
    // gets the address it puts in a slot.
    return MethodDefinition { name, nullptr, nullptr, 0,
                              { reinterpret_cast<void*>(function), nullptr, 0, {}, {} }, {}, 0, 4, 0 };
}

TEST(ObjectDefinitions, BindingFindsInheritedMethodsAndPrefersTheMostDerived)
{
    TalkerInterface talker;
    LocalDefinition base("Base");
    LocalDefinition derived("Derived", &base);
    // The spelling differs from the interface's on purpose, since binding has to match names
    // without regard to case.
    MethodDefinition baseMethods[] = { method_of("Speak", speak_base), method_of("LISTEN", listen_base) };
    MethodDefinition derivedMethods[] = { method_of("speak", speak_derived) };
    ClassAddMethods(&base, baseMethods, 2);
    ClassAddMethods(&derived, derivedMethods, 1);
    ObjectDefinitionAddInterface(&derived, &talker);
    EXPECT_TRUE(ObjectDefinitionBindInterfaces(&derived));
    InterfaceLink* link = derived.interfaces;
    ASSERT_NE(link, nullptr);
    // Two methods and an unused index 0 make 3. Slots follow the interface's order and not the
    // class's, so Speak is at 1 and Listen at 2. ASSERT guards the indexing below.
    ASSERT_EQ(link->count, 3);
    EXPECT_EQ(link->methodTable[1], reinterpret_cast<void*>(speak_derived));
    EXPECT_EQ(link->methodTable[2], reinterpret_cast<void*>(listen_base));
    EXPECT_TRUE(ObjectDefinitionBindInterfaces(&derived));   // bound once
    EXPECT_TRUE(ObjectDefinitionBindInterfaces(&talker));    // an interface binds nothing
}

TEST(ObjectDefinitions, AMissingInterfaceMethodIsErrorTwoAndLeavesNilSlots)
{
    TalkerInterface talker;
    LocalDefinition empty("EmptyInterface");
    empty.isInterface = 1;
    LocalDefinition lonely("Lonely");
    // Listen is missing, so the binding finds the first method of the interface and fails at the
    // second.
    MethodDefinition methods[] = { method_of("Speak", speak_base) };
    ClassAddMethods(&lonely, methods, 1);
    ObjectDefinitionAddInterface(&lonely, &empty);
    ObjectDefinitionAddInterface(&lonely, &talker);   // at the head: bound first
    ReportRecorder reports;
    EXPECT_FALSE(ObjectDefinitionBindInterfaces(&lonely));
    auto taken = reports.take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].code, kRuntimeErrorInvalidClassDefinition);
    EXPECT_EQ(taken[0].module, "ObjectDefinition");
    EXPECT_EQ(taken[0].line, 3348);
    InterfaceLink* failed = lonely.interfaces;
    // A failed binding is not undone: the slot filled before the failure keeps its method, and the
    // missing one is null. Callers have to go by the returned false and not by whether a table
    // exists.
    EXPECT_EQ(failed->methodTable[1], reinterpret_cast<void*>(speak_base));
    EXPECT_EQ(failed->methodTable[2], nullptr);
    EXPECT_EQ(failed->next->methodTable, nullptr);   // the later link stays unbound

    // The counterpart to the check above: the same empty interface binds well on its own, so its
    // missing table there came from the stop at the earlier failure and not from its having no
    // methods.
    LocalDefinition quiet("Quiet");
    ObjectDefinitionAddInterface(&quiet, &empty);
    EXPECT_TRUE(ObjectDefinitionBindInterfaces(&quiet));
    EXPECT_EQ(quiet.interfaces->count, 1);   // index 0 only
}

} // namespace
