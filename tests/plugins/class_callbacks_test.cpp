// tests/plugins/class_callbacks_test.cpp
//
// The callbacks plug-ins use on classes and objects: strings, declarations
// written from signatures, methods found by declaration, properties read and
// written by name with their conversions and fallbacks, and a plug-in library
// that does all of it through the resolver.
#include "plugins/callbacks/class_callbacks.h"
#include "platform/process/modules.h"
#include "plugins/callbacks/property_values.h"
#include "plugins/entrypoints/plugin_entrypoints.h"
#include "plugins/loading/plugin_loading.h"
#include "plugins/registration/plugin_registration.h"
#include "runtime/objects/global_method_table.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "tests/plugins/fixtures/callbacks_probe.h"
#include "tests/support/report_capture.h"
#include "tests/support/start_up_classes.h"
#include "tests/support/string_bytes.h"
#include "text/variant/variant_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TALVstring text(char const* bytes) { return TALVstring::FromCString(bytes); }

// Fields of the test class, after the object header.
struct Thing {
    // The offsets noted beside the fields are the ones thing_class() registers as plain numbers,
    // so a field cannot move without changing both. The pad fields keep the 8-byte fields at the
    // same offsets even where the ABI aligns them to 4.
    RuntimeObject header;
    int32_t count;       // 24
    int32_t pad;
    double ratio;        // 32
    int64_t big;         // 40
    uint8_t small;       // 48
    int8_t tiny;         // 49
    uint16_t word;       // 50
    uint32_t pad2;
    uint64_t huge;       // 56
    int64_t money;       // 64, a Currency count
    StringRecord* name;  // 72
    RuntimeObject* link; // 76
    int32_t level;       // 80
};
// These offsets hold with 4-byte pointers: link follows name by 4 bytes and level follows link by
// 4. A build with another pointer size stops here instead of reading wrong fields.
static_assert(offsetof(Thing, ratio) == 32 && offsetof(Thing, small) == 48 && offsetof(Thing, huge) == 56);
static_assert(offsetof(Thing, name) == 72 && offsetof(Thing, level) == 80);

// Methods are plain functions that take the object first. The three below are stored as bare
// addresses in the class tables, so their parameters must agree with the signatures registered for
// them.
int32_t thing_twice(RuntimeObject* self) { return reinterpret_cast<Thing*>(self)->count * 2; }
void thing_set_level(RuntimeObject* self, int32_t value) { reinterpret_cast<Thing*>(self)->level = value; }
// A property getter receives the property's parameter as its second argument; this one has no use
// for it and reads the field directly.
int32_t thing_level(RuntimeObject* self, int32_t) { return reinterpret_cast<Thing*>(self)->level; }

// Stands in a property's getter or setter slot for "read or write the field at the offset".
// TALVGetClassProperty answers with the accessor for the property's type in its place.
void* const kDefault = TALVEX_DEFAULT_ACCESSOR;

// Makes a class with tables of the given sizes, which the caller then fills by index, so the
// counts must cover each entry it sets. The size must cover the struct that tests lay over the
// object.
RuntimeClass* make_class(char const* name, int32_t methods, int32_t accessors, int32_t properties,
                         uint32_t size)
{
    // Classes live as long as the process, as the runtime's own do.
    static std::vector<RuntimeClass*> s_made;
    RuntimeClass* c = RuntimeNewClass(nullptr, methods, 0, 0, accessors, properties);
    // leak() gives up ownership of the record, leaving the raw pointer in the class valid after
    // the temporary string is gone. The signatures below are kept the same way.
    c->name = text(name).leak();
    c->objectSize = size;
    s_made.push_back(c);
    return c;
}

// A signature reads name%result%parameters. An empty result makes a Sub, & marks a ByRef
// parameter, and a leading = on the name marks an accessor whose last parameter is Assigns.
void set_method(MethodEntry& entry, void* function, char const* signature)
{
    entry.function = function;
    entry.signature = text(signature).leak();
}

// A property signature reads name%type%. The offset is also the parameter handed to the accessors,
// which is why a property with its own getter can leave it at 0.
void set_property(RuntimeProperty& p, char const* signature, int32_t offset, void* getter, void* setter)
{
    p = { text(signature).leak(), offset, getter, setter };
}

// Builds the shared test class on first use and returns the same one afterwards. The three counts
// match the entries filled below: one method, one accessor and twelve properties.
RuntimeClass* thing_class()
{
    static RuntimeClass* s_class = [] {
        RuntimeClass* c = make_class("TestThing", 1, 1, 12, sizeof(Thing));
        set_method(c->methodTable[0], reinterpret_cast<void*>(&thing_twice), "TestThing.Twice%i4%o<TestThing>");
        // There is deliberately no property called Level, so writing that name has to go through
        // this accessor.
        set_method(c->accessorTable[0], reinterpret_cast<void*>(&thing_set_level), "=Level%%o<TestThing>i4");
        RuntimeProperty* p = c->propertyTable;
        set_property(p[0], "Count%i4%", 24, kDefault, kDefault);
        set_property(p[1], "Ratio%f8%", 32, kDefault, kDefault);
        set_property(p[2], "Big%i8%", 40, kDefault, kDefault);
        set_property(p[3], "Small%u1%", 48, kDefault, kDefault);
        set_property(p[4], "Tiny%i1%", 49, kDefault, kDefault);
        set_property(p[5], "Word%u2%", 50, kDefault, kDefault);
        set_property(p[6], "Huge%u8%", 56, kDefault, kDefault);
        set_property(p[7], "Money%e%", 64, kDefault, kDefault);
        set_property(p[8], "Name%s%", 72, kDefault, kDefault);
        set_property(p[9], "Link%o<TestThing>%", 76, kDefault, kDefault);
        // Read-only: its own getter and a null setter.
        set_property(p[10], "ReadLevel%i4%", 0, reinterpret_cast<void*>(&thing_level), nullptr);
        // An array property that serves to be refused by the numeric reads; it has no field of its
        // own in Thing.
        set_property(p[11], "Grid%A2i4%", 0, kDefault, kDefault);
        return c;
    }();
    return s_class;
}

// Owns one object of the test class and a view of its fields. The member order matters, because
// thing is initialised from object.
struct ThingHolder {
    RuntimeObject* object = RuntimeNewObject(thing_class());
    Thing* thing = reinterpret_cast<Thing*>(object);
    ~ThingHolder()
    {
        // The string and the link are given up and cleared while the object still exists; after
        // the last unlock its memory must not be touched, and cleared fields leave no stale
        // pointer for its teardown.
        StringRecordRelease(thing->name);
        thing->name = nullptr;
        RuntimeUnlockObject(thing->link);
        thing->link = nullptr;
        RuntimeUnlockObject(object);
    }
};

TEST(PluginStrings, BuildLockAndRead)
{
    // An empty string is represented by a null record, and the reads of null further down show the
    // other half of that rule.
    EXPECT_EQ(TALVBuildString("abc", 0), nullptr);
    StringRecord* s = TALVBuildString("abc", 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->encoding, 0xFFFFu);
    EXPECT_STREQ(StringGetCString(s), "abc");
    // The Pascal form carries its length in the first byte.
    EXPECT_EQ(StringGetPString(s)[0], 3);
    // Building gives one reference and locking adds a second, so two unlocks are needed before the
    // test ends.
    TALVLockString(s);
    EXPECT_EQ(s->refCount, 2);
    TALVUnlockString(s);
    EXPECT_STREQ(StringGetCString(nullptr), "");
    EXPECT_EQ(StringGetPString(nullptr)[0], 0);
    TALVUnlockString(s);
    EXPECT_EQ(TALVGetTLVersion(), 2006.04);
    EXPECT_EQ(PluginNewOfSameClass(nullptr), nullptr);
}

// Methods and accessors share one index range, methods first: here 0 and 1 are methods, 2 is the
// accessor and 3 is past the end. The expected texts show how each part of a signature is written
// out.
TEST(PluginDeclarations, WrittenFromMethodSignatures)
{
    RuntimeClass* c = make_class("Foo", 2, 1, 2, 24);
    set_method(c->methodTable[0], reinterpret_cast<void*>(&thing_twice), "Foo.Bar%i4%o<Foo>i4&s");
    set_method(c->methodTable[1], nullptr, "Foo.Gone%%o<Foo>");
    set_method(c->accessorTable[0], reinterpret_cast<void*>(&thing_set_level), "=Size%%o<Foo>i4");
    set_property(c->propertyTable[0], "Count%i4%", 24, kDefault, nullptr);
    // The getter here is just a recognisable address to compare with; it is not called.
    set_property(c->propertyTable[1], "Cells%A3f8%", 28, reinterpret_cast<void*>(&thing_level), kDefault);

    // The count includes the entry without a function, so a caller walking the indexes must expect
    // a refusal in the middle and carry on.
    EXPECT_EQ(TALVCountClassMethods(c), 3);
    void* function = nullptr;
    StringRecord* declaration = nullptr;
    ASSERT_TRUE(TALVGetClassMethod(c, 0, &function, &declaration));
    EXPECT_EQ(function, reinterpret_cast<void*>(&thing_twice));
    EXPECT_EQ(bytes_of(declaration),
              "Function Bar(param0 As Foo, param1 As Int32, ByRef param2 As String) As Int32");
    TALVstring skipped;
    // The last argument drops the object parameter from the text. The remaining ones keep their
    // numbers, so the list starts at param1. Outputs that are not wanted may be null.
    ASSERT_TRUE(PluginMethodEntryInfo(&c->methodTable[0], nullptr, &skipped, nullptr, true));
    EXPECT_STREQ(skipped.CString(), "Function Bar(param1 As Int32, ByRef param2 As String) As Int32");
    EXPECT_FALSE(TALVGetClassMethod(c, 1, &function, &declaration)) << "an entry without function";
    ASSERT_TRUE(TALVGetClassMethod(c, 2, &function, &declaration));
    EXPECT_EQ(bytes_of(declaration), "Sub Size(param0 As Foo, Assigns param1 As Int32)");
    EXPECT_FALSE(TALVGetClassMethod(c, 3, &function, &declaration));

    EXPECT_EQ(TALVCountClassProperties(c), 2);
    void* getter = nullptr;
    // Starts as something other than null, so the null checked below must have been written by the
    // call.
    void* setter = kDefault;
    int32_t parameter = 0;
    ASSERT_TRUE(TALVGetClassProperty(c, 0, &getter, &setter, &parameter, &declaration));
    // The default marker is resolved by type: an i4 property gets intGetter, and the array
    // property further down gets arraySetter. A getter of the class's own is returned unchanged.
    EXPECT_EQ(getter, reinterpret_cast<void*>(&intGetter));
    EXPECT_EQ(setter, nullptr);
    EXPECT_EQ(parameter, 24);
    EXPECT_EQ(bytes_of(declaration), "Count As Int32");
    ASSERT_TRUE(TALVGetClassProperty(c, 1, &getter, &setter, &parameter, &declaration));
    EXPECT_EQ(getter, reinterpret_cast<void*>(&thing_level));
    EXPECT_EQ(setter, reinterpret_cast<void*>(&arraySetter));
    // A3 means three dimensions, written as two commas.
    EXPECT_EQ(bytes_of(declaration), "Cells(,,) As Double");
    EXPECT_FALSE(TALVGetClassProperty(c, 2, &getter, &setter, &parameter, &declaration));
    EXPECT_FALSE(TALVGetClassProperty(nullptr, 0, &getter, &setter, &parameter, &declaration));

    ReportRecorder recorder;
    // Asking a null class for its count answers 0 and files one report. The recorder is created
    // just before, so earlier calls do not add to its count.
    EXPECT_EQ(TALVCountClassMethods(nullptr), 0);
    EXPECT_EQ(recorder.count(), 1u);
}

// Reads one type code and moves the pointer past it, which is how a parameter list is taken apart
// code by code. "f4x" gives Single and leaves "x"; an unknown letter is consumed and gives an
// empty name; a class name without its closing bracket runs to the end of the text.
TEST(PluginDeclarations, TypeCodeNames)
{
    struct Case {
        char const* code;
        char const* name;
        char const* rest;
    };
    Case const cases[] = {
        { "b", "Boolean", "" },      { "c", "Color", "" },        { "e", "Currency", "" },
        { "f4x", "Single", "x" },    { "f8", "Double", "" },      { "i1", "Int8", "" },
        { "u8", "UInt64", "" },      { "s", "String", "" },       { "p", "Ptr", "" },
        { "v", "Variant", "" },      { "o<Foo>i4", "Foo", "i4" }, { "t<Point>", "Point", "" },
        { "A2s", "String(,)", "" },  { "z", "", "" },             { "o<Open", "Open", "" },
    };
    for (Case const& c : cases) {
        // The pointer is passed by reference and advanced, so a copy is used and the case keeps
        // its full code for the messages.
        char const* code = c.code;
        TALVstring name = PluginTypeCodeName(code);
        EXPECT_STREQ(name.CString(), c.name) << c.code;
        EXPECT_STREQ(code, c.rest) << c.code;
    }
}

TEST(PluginMethods, FoundByDeclaration)
{
    StartUpClassesOnce();
    ThingHolder t;
    t.thing->count = 21;
    // The object parameter is left out of the declaration but still passed in the call. The
    // lower-case name matches Twice, and Integer matches the i4 result.
    auto* twice = reinterpret_cast<int32_t (*)(RuntimeObject*)>(
        TALVLoadObjectMethod(t.object, "Function twice() As Integer"));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice(t.object), 42);
    EXPECT_EQ(TALVLoadObjectMethod(t.object, "Twice() As Double"), nullptr) << "another result type";
    // Name and result fit here; the extra parameter alone rules the method out.
    EXPECT_EQ(TALVLoadObjectMethod(t.object, "Twice(x As Integer) As Integer"), nullptr);
    // The accessor is found when its parameter is declared Assigns, as its leading = requires.
    EXPECT_NE(TALVLoadObjectMethod(t.object, "Level(Assigns v As Integer)"), nullptr);
    EXPECT_EQ(TALVLoadObjectMethod(t.object, "Twice( As"), nullptr) << "a malformed declaration";
    EXPECT_EQ(TALVLoadObjectMethod(nullptr, "Twice() As Integer"), nullptr);

    EXPECT_NE(TALVLoadGlobalMethod(nullptr, "Function Abs(x As Double) As Double"), nullptr);
    EXPECT_EQ(TALVLoadGlobalMethod(nullptr, "Function abs(x As Double) As Double"), nullptr)
        << "global methods are found with their own letter case";
    // The parameter types have to match too; an Integer is not accepted where the method takes a
    // Double.
    EXPECT_EQ(TALVLoadGlobalMethod(nullptr, "Function Abs(x As Integer) As Double"), nullptr);
}

TEST(PluginMethods, NoGlobalMethodIsFoundWithoutTheTable)
{
    StartUpClassesOnce();
    // A copy of the table's pointer and count, needed to put it back. The assertion comes before
    // the removal, so a failure there leaves the table in place.
    GlobalMethodTable const installed = RuntimeGlobalMethodTable();
    ASSERT_GT(installed.count, 0) << "the program installs its records as the process starts";
    // The table is shared by the whole process, so it must be restored before the test ends. The
    // check between uses EXPECT, since an ASSERT would return early and leave later tests without
    // global methods.
    RuntimeSetGlobalMethodTable(nullptr, 0);
    EXPECT_EQ(TALVLoadGlobalMethod(nullptr, "Function Abs(x As Double) As Double"), nullptr);
    RuntimeSetGlobalMethodTable(installed.records, installed.count);
    EXPECT_NE(TALVLoadGlobalMethod(nullptr, "Function Abs(x As Double) As Double"), nullptr);
}

// Each read converts from the field's type to the requested one, and each write the other way.
// Fields are set and inspected directly, so a matching pair of errors in read and write cannot
// hide each other.
TEST(PluginPropertyValues, NumericConversionsBothWays)
{
    ThingHolder t;
    Thing& f = *t.thing;
    int32_t i = 0;
    double d = 0;
    int8_t i8 = 0;
    uint16_t u16 = 0;

    f.count = 7;
    ASSERT_TRUE(TALVGetPropValueDouble(t.object, "count", &d));
    EXPECT_EQ(d, 7.0);
    // Fractions are cut towards zero, not rounded or floored: 2.9 gives 2 and -2.9 gives -2.
    f.ratio = 2.9;
    ASSERT_TRUE(TALVGetPropValueInt(t.object, "Ratio", &i));
    EXPECT_EQ(i, 2);
    f.ratio = -2.9;
    ASSERT_TRUE(TALVGetPropValueInt(t.object, "Ratio", &i));
    EXPECT_EQ(i, -2);
    // Narrowing keeps the low bits: 2^32 + 5 loses its upper half and leaves 5.
    f.big = (int64_t(1) << 32) + 5;
    ASSERT_TRUE(TALVGetPropValueInt(t.object, "Big", &i));
    EXPECT_EQ(i, 5);
    // 200 does not fit a signed byte, so the same bits read as 200 - 256 = -56.
    f.small = 200;
    ASSERT_TRUE(TALVGetPropValueInt8(t.object, "Small", &i8));
    EXPECT_EQ(i8, -56);
    // The sign is extended before the bits are read as unsigned: -1 becomes 0xFFFF, which is
    // 65535.
    f.tiny = -1;
    ASSERT_TRUE(TALVGetPropValueUInt16(t.object, "Tiny", &u16));
    EXPECT_EQ(u16, 65535);
    f.money = 15000;
    ASSERT_TRUE(TALVGetPropValueDouble(t.object, "Money", &d));
    EXPECT_EQ(d, 15000.0) << "Currency is its raw count";

    ASSERT_TRUE(TALVSetPropValueDouble(t.object, "Count", 2.7));
    EXPECT_EQ(f.count, 2);
    // tiny sits directly behind small and acts as a sentinel. 300 is 0x12C, so small takes 0x2C,
    // which is 44; a wider write would put the 1 into tiny.
    f.tiny = 9;
    ASSERT_TRUE(TALVSetPropValueDouble(t.object, "Small", 300.0));
    EXPECT_EQ(f.small, 44);
    EXPECT_EQ(f.tiny, 9) << "a one-byte field is written as one byte";
    ASSERT_TRUE(TALVSetPropValueInt(t.object, "Huge", -1));
    EXPECT_EQ(f.huge, UINT64_MAX);
    // An unsigned source is widened with zeros, so the value stays positive; extending its top bit
    // would store -1.
    ASSERT_TRUE(TALVSetPropValueUInt32(t.object, "Big", 4294967295u));
    EXPECT_EQ(f.big, 4294967295);
    ASSERT_TRUE(TALVSetPropValueInt(t.object, "Money", 3));
    EXPECT_EQ(f.money, 3);
    // Treated as signed, these bits would convert to -1.0. As a double the value rounds to 2^64,
    // and the literal compared with rounds the same way.
    ASSERT_TRUE(TALVSetPropValueUInt64(t.object, "Ratio", UINT64_MAX));
    EXPECT_EQ(f.ratio, 18446744073709551615.0) << "UInt64 converts as unsigned";
    uint64_t u64 = 0;
    // This is the largest double below 2^64, namely 2^64 - 2048. It lies beyond the signed 64-bit
    // range, so the read must convert as unsigned to get it back exactly.
    f.ratio = 1.8446744073709550e19;
    ASSERT_TRUE(TALVGetPropValueUInt64(t.object, "Ratio", &u64));
    EXPECT_EQ(u64, 18446744073709549568u);
}

TEST(PluginPropertyValues, RefusalsAndFallbacks)
{
    ThingHolder t;
    Thing& f = *t.thing;
    int32_t i = 99;
    int64_t i64 = 0;
    StringRecord* s = nullptr;

    EXPECT_FALSE(TALVGetPropValueInt(t.object, "Name", &i)) << "a String is no number";
    EXPECT_EQ(i, 99) << "a failure leaves the value alone";
    EXPECT_FALSE(TALVGetPropValueInt(t.object, "Grid", &i)) << "an array is no number";
    EXPECT_FALSE(TALVGetPropValueInt(t.object, "Count", nullptr));
    EXPECT_FALSE(TALVGetPropValueInt(nullptr, "Count", &i));
    EXPECT_FALSE(TALVSetPropValueString(t.object, "Count", nullptr));

    f.count = 5;
    // No property is called Twice, so the read looks for a method without parameters that returns
    // the requested type, and calls it.
    ASSERT_TRUE(TALVGetPropValueInt(t.object, "Twice", &i)) << "the method fallback";
    EXPECT_EQ(i, 10);
    // The fallback matches the result type exactly and converts nothing, so a method returning
    // Int32 does not answer a read of Int64.
    EXPECT_FALSE(TALVGetPropValueInt64(t.object, "Twice", &i64)) << "asks for () as Int64";

    f.level = 4;
    ASSERT_TRUE(TALVGetPropValueInt(t.object, "ReadLevel", &i));
    EXPECT_EQ(i, 4);
    EXPECT_FALSE(TALVSetPropValueInt(t.object, "ReadLevel", 1)) << "no setter, no Assigns method";
    ASSERT_TRUE(TALVSetPropValueInt(t.object, "Level", 8)) << "the Assigns fallback";
    EXPECT_EQ(f.level, 8);

    // Counts how often a property table is searched. Two reads that differ in letter case may add
    // just one walk, so the cache must hold misses and ignore case.
    uint32_t walks = PluginPropertyTableWalks();
    EXPECT_FALSE(TALVGetPropValueString(t.object, "Nothing", &s));
    EXPECT_FALSE(TALVGetPropValueString(t.object, "NOTHING", &s));
    EXPECT_EQ(PluginPropertyTableWalks(), walks + 1) << "a missing name is cached too";

    TALVstring name = text("plug");
    ASSERT_TRUE(TALVSetPropValueString(t.object, "Name", name.record()));
    ASSERT_TRUE(TALVGetPropValueString(t.object, "name", &s));
    // The very same record comes back, not a copy of its text. The read adds a reference, which is
    // released here; the one held by the field goes with the holder.
    EXPECT_EQ(s, name.record());
    StringRecordRelease(s);

    RuntimeObject* value = nullptr;
    ASSERT_TRUE(TALVGetPropValueObject(t.object, "Value", &value)) << "the object itself";
    EXPECT_EQ(value, t.object);
    RuntimeUnlockObject(value);
    EXPECT_FALSE(TALVGetPropValueObject(t.object, "Count", &value));

    ThingHolder other;
    ASSERT_TRUE(TALVSetPropValueObject(t.object, "Link", other.object));
    EXPECT_EQ(f.link, other.object);
    // Null is accepted for an object property and takes the link to the second object away again.
    ASSERT_TRUE(TALVSetPropValueObject(t.object, "Link", nullptr));
    RuntimeClass* unrelated = make_class("Unrelated", 0, 0, 0, 24);
    RuntimeObject* stranger = RuntimeNewObject(unrelated);
    // The property is declared as TestThing, so an object of a class that is not related to it is
    // refused.
    EXPECT_FALSE(TALVSetPropValueObject(t.object, "Link", stranger));
    RuntimeUnlockObject(stranger);
    EXPECT_FALSE(TALVSetPropValueObject(t.object, "Name", other.object));
}

TEST(PluginPropertyValues, BoxedValuesAnswerTheConventionalNames)
{
    StartUpClassesOnce();
    struct Case { RuntimeObject* box; int32_t type; char const* why; };
    Case const cases[] = {
        { Int32ToVariant(7), 2, "a boxed Integer" },
        { DoubleToVariant(2.5), 5, "a boxed Double" },
        { StringToVariant(text("x").record()), 8, "a boxed String" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        int32_t type = -1;
        ASSERT_TRUE(TALVGetPropValueInt(c.box, "Type", &type));
        EXPECT_EQ(type, c.type);
        RuntimeUnlockObject(c.box);
    }
    RuntimeObject* box = Int32ToVariant(7);
    int32_t value = 0;
    // Asked for as a number, Value gives the boxed content; asked for as an object, below, it
    // gives the object itself.
    ASSERT_TRUE(TALVGetPropValueInt(box, "Value", &value));
    EXPECT_EQ(value, 7);

    // "Value" and "ObjectValue" give the object itself with one reference
    // added, which the caller releases.
    ThingHolder t;
    for (char const* name : { "Value", "ObjectValue" }) {
        SCOPED_TRACE(name);
        int32_t const before = t.object->refCount;
        RuntimeObject* object = nullptr;
        ASSERT_TRUE(TALVGetPropValueObject(t.object, name, &object));
        EXPECT_EQ(object, t.object);
        EXPECT_EQ(t.object->refCount, before + 1);
        RuntimeUnlockObject(object);
        EXPECT_EQ(t.object->refCount, before);
    }
    RuntimeUnlockObject(box);
}

// The plug-in library as the peer.
ProbeFn g_probe = nullptr;

// The library calls this export to hand over its probe function, so g_probe stays null until the
// library has been loaded.
void WINAPI record_callback_probe(ProbeFn probe) { g_probe = probe; }
PLATFORM_EXPORT_ADDRESS("talvex_test", "RecordCallbackProbe", &record_callback_probe);

// Loads the fixture library from memory, takes the probe it recorded and runs it on a test object.
// The probe does its work through the callbacks and reports into ProbeResults, which is checked
// here against the object's final state.
TEST(PluginCallbacks, APlugInUsesThemThroughTheResolver)
{
    StartUpClassesOnce();
    std::ifstream in(std::string(TALVEX_PLUGIN_FIXTURES) + "/callbacks_probe.dll", std::ios::binary);
    std::vector<uint8_t> dll((std::istreambuf_iterator<char>(in)), {});
    // A missing fixture also ends up here, because a stream that failed to open yields no bytes.
    ASSERT_FALSE(dll.empty());
    ASSERT_NE(PluginLoadFromMemory(dll.data(), uint32_t(dll.size()), 0), nullptr);
    ASSERT_NE(g_probe, nullptr);

    ThingHolder t;
    t.thing->count = 12;
    // Zeroed, so a flag the probe does not set reads as false.
    ProbeResults r {};
    g_probe(t.object, &r);
    // Takes over the reference the probe left in the result, so the string is released at the end
    // of the test.
    TALVstring built = TALVstring::adopt(r.built);
    EXPECT_STREQ(built.CString(), "plug");
    EXPECT_TRUE(r.gotInt);
    EXPECT_TRUE(r.gotDouble);
    EXPECT_EQ(r.doubleValue, 12.0);
    EXPECT_TRUE(r.setDouble);
    // The probe's write changed Count from 12 to 2 in the object itself. intValue below still
    // holds the earlier 12, and the method result of 4 is twice the new count, which shows the
    // order of the steps.
    EXPECT_EQ(t.thing->count, 2);
    EXPECT_FALSE(r.gotMissing);
    EXPECT_EQ(r.intValue, 12) << "the failed read left the value alone";
    EXPECT_EQ(r.methodResult, 4) << "Twice after Count became 2";
    EXPECT_EQ(r.taskRuns, 5) << "the registered task ran with its data";
    EXPECT_FALSE(r.unknownResolved);
}

} // namespace
