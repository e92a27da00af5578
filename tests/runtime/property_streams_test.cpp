// tests/runtime/property_streams_test.cpp
#include "runtime/objects/property_streams.h"

#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Fields after the 24-byte header, each with a guard byte after it that a
// too-wide store would overwrite.
struct TargetFields {
    // Row offsets in target_class are written as plain numbers, so adding, removing or resizing a
    // field here means changing them as well.
    RuntimeObject header;
    int32_t count;       // +24 i4
    uint8_t tiny;        // +28 i1
    uint8_t guard1;
    int16_t small;       // +30 i2
    int64_t wide;        // +32 i8
    double real;         // +40 f8
    float single;        // +48 f4
    uint32_t guard2;     // +52
    // Text takes four bytes here, from +56 to +60, so this layout holds only where pointers are 32
    // bits wide.
    StringRecord* text;  // +56 s
    uint8_t flag;        // +60 b
    uint8_t guard3[3];
    int32_t color;       // +64 c
    int32_t fixed;       // +68, read-only
};

// Each value serves both as an index into the rows of target_class and as the low byte of an index
// in the streams, so the order must match the rows. kPropertyCount, 12, is also the first index
// outside the table.
enum Property { kCount, kTiny, kSmall, kWide, kReal, kSingle, kText, kFlag, kColor, kFixed, kOdd, kSeen, kPropertyCount };

int32_t g_seen = 0;
void seen_setter(RuntimeObject*, int32_t, int32_t value) { g_seen = value; }

// Builds the class on the first call and hands the same one to every later test, so a test must
// not leave changes in it. The leaked strings stay valid as long as the class does.
RuntimeClass* target_class()
{
    static RuntimeClass* s_class = nullptr;
    if (s_class)
        return s_class;
    s_class = RuntimeNewClass(nullptr, 0, 0, 2, 0, kPropertyCount);
    s_class->name = TALVstring::FromCString("Target").leak();
    s_class->objectSize = sizeof(TargetFields);
    struct Row { char const* signature; int32_t offset; };
    // A signature is the name followed by its type between percent signs. Odd and Seen have offset
    // 0, which lies in the object header; no value is meant to be stored there, because Odd's type
    // is refused and Seen has its own setter.
    static Row const rows[kPropertyCount] = {
        { "Count%i4%", 24 }, { "Tiny%i1%", 28 }, { "Small%i2%", 30 }, { "Wide%i8%", 32 },
        { "Real%f8%", 40 },  { "Single%f4%", 48 }, { "Text%s%", 56 }, { "Flag%b%", 60 },
        { "Color%c%", 64 },  { "Fixed%i4%", 68 }, { "Odd%o<Thing>%", 0 }, { "Seen%i4%", 0 },
    };
    for (int i = 0; i < kPropertyCount; ++i) {
        RuntimeProperty& p = s_class->propertyTable[i];
        p.signature = TALVstring::FromCString(rows[i].signature).leak();
        p.fieldOffset = rows[i].offset;
        p.getter = TALVEX_DEFAULT_ACCESSOR;
        p.setter = TALVEX_DEFAULT_ACCESSOR;
    }
    // A null setter makes Fixed read-only, while Seen gets a real function, so its value arrives
    // in g_seen and not in a field.
    s_class->propertyTable[kFixed].setter = nullptr;
    s_class->propertyTable[kSeen].setter = reinterpret_cast<void*>(seen_setter);
    s_class->eventTable[0].name = TALVstring::FromCString("Open").leak();
    s_class->eventTable[1].name = TALVstring::FromCString("Open").leak();   // a subclass's of the same name
    return s_class;
}

// Gives each test a fresh object of the shared class. A test passes raw stream bytes to apply,
// then reads the result straight from the object's memory through fields().
class PropertyStream : public ::testing::Test {
protected:
    void SetUp() override { object = RuntimeNewObject(target_class()); }
    void TearDown() override
    {
        // Text is released and cleared before the object is unlocked, so no stale pointer is left
        // in the object.
        StringRecordRelease(fields()->text);
        fields()->text = nullptr;
        RuntimeUnlockObject(object);
    }
    TargetFields* fields() { return reinterpret_cast<TargetFields*>(object); }
    void apply(std::vector<uint8_t> const& bytes)
    {
        // The length is passed explicitly because streams are full of zero bytes, which would end
        // a C string early.
        TALVstring stream = TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingASCII);
        RuntimeMassPropertySetter(object, stream.record());
    }
    RuntimeObject* object { nullptr };
};

} // namespace

TEST_F(PropertyStream, ValuesInEveryForm)
{
    // Entries follow each other without separators: a two-byte index, high byte first, then a
    // value whose size depends on the type. Count takes four bytes, Color three (0xFF8000 is
    // 16744448), Flag one, and Text a four-byte length plus its bytes. Reading one value at the
    // wrong size would misplace every entry after it.
    apply({ 0x00, kCount, 0x00, 0x00, 0x00, 0x2A,                       // Count = 42
            0x00, kColor, 0xFF, 0x80, 0x00,                               // Color = 16744448
            0x00, kFlag, 0x07,                                            // Flag = true
            0x00, kText, 0x00, 0x00, 0x00, 0x02, 'h', 'i',                // Text = "hi"
            0x00, kSeen, 0x00, 0x00, 0x01, 0x00 });                       // through its own setter
    EXPECT_EQ(fields()->count, 42);
    EXPECT_EQ(fields()->color, 16744448);
    // Any nonzero byte is stored as 1, so the 7 in the stream must not reach the field.
    EXPECT_EQ(fields()->flag, 1);
    ASSERT_NE(fields()->text, nullptr);
    EXPECT_STREQ(StringRecordCString(fields()->text), "hi");
    EXPECT_EQ(fields()->text->encoding, kEncodingUTF8);
    EXPECT_EQ(g_seen, 256);
    apply({ 0x00, kText, 0x00, 0x00, 0x00, 0x00 });
    EXPECT_EQ(fields()->text, nullptr) << "length 0 is the empty string";
}

TEST_F(PropertyStream, StoresKeepTheFieldsWidthAndType)
{
    // The patterns are nonzero so that stray zero bytes show up too. A four-byte little-endian
    // store of 383 at Tiny would put 0x01 into guard1.
    fields()->guard1 = 0x5A;
    fields()->guard2 = 0xA5A5A5A5;
    // Every number here takes four stream bytes, whatever the width of its field. 383 is 0x17F, of
    // which one byte keeps 0x7F. The floating-point values are exactly representable, so plain
    // equality works below.
    apply({ 0x00, kTiny, 0x00, 0x00, 0x01, 0x7F,        // 383 into one byte: 0x7F
            0x00, kSmall, 0xFF, 0xFF, 0x80, 0x00,       // -32768 into two bytes
            0x00, kWide, 0xFF, 0xFF, 0xFF, 0xFE,        // -2, sign-extended to 64 bits
            0x00, kReal, 0x3F, 0xC0, 0x00, 0x00,        // f8 reads the single 1.5
            0x00, kSingle, 0x40, 0x20, 0x00, 0x00 });   // 2.5
    EXPECT_EQ(fields()->tiny, 0x7F);
    EXPECT_EQ(fields()->guard1, 0x5A);
    EXPECT_EQ(fields()->small, -32768);
    EXPECT_EQ(fields()->wide, -2);
    EXPECT_EQ(fields()->real, 1.5);
    EXPECT_EQ(fields()->single, 2.5f);
    EXPECT_EQ(fields()->guard2, 0xA5A5A5A5u);
}

TEST_F(PropertyStream, ProblemsAreReported)
{
    struct Case {
        char const* why;
        std::vector<uint8_t> bytes;
        int32_t line;
        bool countSet;   // whether the Count entry after the problem was applied
    };
    // The line numbers are those the runtime reports, so they tell which check fired. In the
    // illegal type case, index 10 is refused, the next two bytes are read as index 0 and Count
    // becomes 9. Had four value bytes been skipped, Count would stay 0.
    std::vector<Case> const cases = {
        { "read-only stops", { 0x00, kFixed, 0, 0, 0, 1, 0x00, kCount, 0, 0, 0, 9 }, 2602, false },
        { "index beyond the table", { 0x00, kPropertyCount, 0, 0, 0, 1 }, 2599, false },
        // An illegal type consumes no value bytes: the next byte is an index.
        { "illegal type goes on", { 0x00, kOdd, 0x00, kCount, 0, 0, 0, 9 }, 2732, true },
        { "value cut short", { 0x00, kCount, 0, 0, 0 }, 2740, false },
        { "string cut short", { 0x00, kText, 0, 0, 0, 5, 'a' }, 2740, false },
        { "index cut short", { 0x00 }, 2740, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Count is reset because an earlier case may have left 9 in it.
        fields()->count = 0;
        ReportRecorder reports;
        apply(c.bytes);
        EXPECT_TRUE(reports.takeAssertion("runctl", c.line));
        EXPECT_EQ(fields()->count == 9, c.countSet);
    }
    // A null object or a null stream must simply return; these calls have no other expectation.
    RuntimeMassPropertySetter(nullptr, nullptr);
    RuntimeMassPropertySetter(object, nullptr);
}

TEST_F(PropertyStream, ReadOnlyReportNamesTheProperty)
{
    ReportRecorder reports;
    apply({ 0x00, kFixed, 0, 0, 0, 1 });
    ASSERT_EQ(reports.count(), 1u);
    // The message carries the whole signature, type included, not just the name.
    EXPECT_EQ(reports.reports()[0].message.value_or(""), "Assignment to read-only property Fixed%i4%");
}

TEST_F(PropertyStream, InstanceHandlersGoToAPrivateTable)
{
    RuntimeClass* theClass = target_class();
    // Only the addresses of these variables matter: they stand for two different handlers and are
    // never called.
    int dummy1 = 0, dummy2 = 0;
    TALVstring missing = TALVstring::FromCString("Close");
    RuntimeInstallInstanceEventHandler(object, missing.record(), &dummy1);
    ASSERT_NE(object->eventTable, theClass->eventTable) << "the copy is made even for a missing event";
    EXPECT_EQ(object->eventTable[0].vector, nullptr);
    EXPECT_EQ(object->eventTable[1].vector, nullptr);

    TALVstring open = TALVstring::FromCString("OPEN");
    // The lookup ignores case, since OPEN matches Open, and of the two equal names the later slot
    // wins.
    RuntimeInstallInstanceEventHandler(object, open.record(), &dummy1);
    EXPECT_EQ(object->eventTable[1].vector, &dummy1) << "the most derived event of the name";
    EXPECT_EQ(object->eventTable[0].vector, nullptr);
    EXPECT_EQ(theClass->eventTable[1].vector, nullptr) << "the class is unchanged";
    {
        // Installing over an existing handler is reported, yet the new one still replaces it. The
        // inner scope ends this recorder before the next one starts.
        ReportRecorder reports;
        RuntimeInstallInstanceEventHandler(object, open.record(), &dummy2);
        EXPECT_TRUE(reports.takeAssertion("runctl", 2893));
    }
    EXPECT_EQ(object->eventTable[1].vector, &dummy2);

    ReportRecorder reports;
    RuntimeInstallInstanceEventHandler(nullptr, open.record(), &dummy1);
    EXPECT_TRUE(reports.takeAssertion("runctl", 2866));
}

TEST(SelfExchange, SwapsWithoutReferences)
{
    RuntimeObject a {}, b {};
    RuntimeObject* slot = &a;
    RuntimeObject* save = nullptr;
    // The slot receives the new pointer, save receives the old one, and the slot's own address
    // comes back.
    EXPECT_EQ(RuntimeExchangeSelfAndMeObj(&slot, &save, &b), &slot);
    EXPECT_EQ(slot, &b);
    EXPECT_EQ(save, &a);
}
