// tests/runtime/intrinsic_types_test.cpp
#include "runtime/objects/intrinsic_types.h"

#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

// Checks the runtime's intrinsic type records, their text and number conversions, and the
// accessors that read and write typed fields of an object. The table tests call conversions
// through the records, while the fixture tests write one field of a fresh object and look at the
// bytes beside it. Reference counts are compared after nearly every step, so the retains and
// releases within a test depend on their order. The two functions declared here are weak: where
// nothing defines them their addresses are null, and the test of Single text expects refusals
// instead of conversions.
extern "C" StringRecord* StringStrSingle(float value) __attribute__((weak));
extern "C" double StringVal(StringRecord* text) __attribute__((weak));

namespace {

// The conversions carry a string as a 32-bit word. Getting the same pointer back from that word,
// as the tests expect, needs record addresses that fit in 32 bits.
uint32_t word_of(StringRecord* record) { return uint32_t(reinterpret_cast<uintptr_t>(record)); }

// Byte offset from the start of the object, 8 bytes into the filled area of bytes 24 to 63. Even
// an 8-byte field, bytes 32 to 39, therefore has filler on both sides.
constexpr int32_t kField = 32;

// An instance with 40 bytes of fields, all 0xAA, so a write of the wrong
// width shows in the bytes around the field.
class AccessorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Built once and shared by every test of the fixture. The size of 64 is the 24 bytes
        // before the fields plus the 40 that fill_fields covers, and it is set before the first
        // object is made.
        static RuntimeClass* const s_class = [] {
            RuntimeClass* c = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
            c->objectSize = 64;
            return c;
        }();
        m_object = RuntimeNewObject(s_class);
        fill_fields();
    }
    // Drops the fixture's own reference. The string and object tests set the field to nil before
    // they end, so no counted reference is left in it here.
    void TearDown() override { RuntimeUnlockObject(m_object); }

    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(m_object); }
    // Starts at byte 24 because the bytes before it belong to the object itself, and overwriting
    // them would damage its bookkeeping.
    void fill_fields() { std::memset(bytes() + 24, 0xAA, 40); }
    // The field's bytes must differ from 0xAA only within `width`.
    void expect_only_field_written(uint32_t width)
    {
        // Looks at the nearest byte on each side. For a width of 2 these are bytes 31 and 34, so a
        // short stored as a whole word would show at byte 34.
        EXPECT_EQ(bytes()[kField - 1], 0xAA);
        EXPECT_EQ(bytes()[kField + width], 0xAA);
    }

    RuntimeObject* m_object = nullptr;
};

} // namespace

TEST(IntrinsicTypes, TableHoldsEveryTypeInOrderWithItsConversions)
{
    // `text` means that both text conversions are present, `counted` that both retain and release
    // are; a record with only one of a pair fails.
    struct Case { char const* name; bool text; bool counted; };
    static constexpr Case cases[] = {
        { "String", true, true },   { "Integer", true, false }, { "UInt32", true, false },
        { "Int64", false, false },  { "UInt64", false, false }, { "Int16", true, false },
        { "UInt16", true, false },  { "Int8", true, false },    { "UInt8", true, false },
        { "Boolean", true, false }, { "Single", true, false },  { "Double", false, false },
        { "Currency", false, false }, { "Color", true, false }, { "Ptr", false, false },
        { "WindowPtr", false, false }, { "OSType", false, false }, { "CString", false, false },
        { "PString", false, false }, { "Short", false, false },
    };
    // A type added to the enumeration stops the build until it has a row here, which also keeps
    // the loop below inside `cases`.
    static_assert(sizeof cases / sizeof cases[0] == uint32_t(IntrinsicType::Count));
    for (uint32_t i = 0; i < uint32_t(IntrinsicType::Count); ++i) {
        SCOPED_TRACE(cases[i].name);
        IntrinsicTypeRecord const& r = kIntrinsicTypeTable[i];
        EXPECT_EQ(r.kind, 0);
        EXPECT_STREQ(r.name, cases[i].name);
        EXPECT_EQ(r.toText != nullptr, cases[i].text);
        EXPECT_EQ(r.fromText != nullptr, cases[i].text);
        EXPECT_EQ(r.release != nullptr, cases[i].counted);
        EXPECT_EQ(r.retain != nullptr, cases[i].counted);
    }
    // One entry follows the last type, with a null name, so the table is one longer than Count and
    // a walk can end there.
    IntrinsicTypeRecord const& end = kIntrinsicTypeTable[uint32_t(IntrinsicType::Count)];
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.toText, nullptr);

    EXPECT_EQ(kIntrinsicTypeTable[2].toText, IntegerTypeToText) << "the Integer family shares";
    EXPECT_EQ(IntrinsicTypeRecordOf(IntrinsicType::Color)->toText, ColorTypeToText);

    IntrinsicTypeRecord const* spawn[12] = {};
    EXPECT_EQ(FillSpawnTypeTable(spawn), spawn);
    // The slots follow their own order and leave types out: Boolean is slot 2 here but index 9 in
    // the full table. A slot number must not be used as an IntrinsicType.
    static constexpr char const* kSpawnNames[12] = {
        "String", "Integer", "Boolean", "Single", "Double", "Color",
        "Ptr", "WindowPtr", "OSType", "CString", "PString", "Short",
    };
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(spawn[i]->name, kSpawnNames[i]) << "slot " << i;
    EXPECT_EQ(spawn[0], IntrinsicTypeRecordOf(IntrinsicType::String)) << "the table's own records";
}

TEST(IntrinsicTypes, TextConversions)
{
    // `value` is what the text converts to, and `back` is the text made from that value, which
    // need not be the first text: "  -42x" gives -42, and that gives "-42".
    struct Case { IntrinsicType type; char const* text; uint32_t value; char const* back; char const* why; };
    static constexpr Case cases[] = {
        { IntrinsicType::Integer, "  -42x", uint32_t(-42), "-42", "blanks, sign, digits up to a letter" },
        { IntrinsicType::Integer, "+7", 7, "7", "a plus sign" },
        { IntrinsicType::Integer, "", 0, "0", "the empty text" },
        { IntrinsicType::Integer, "\t5", 0, "0", "only blanks are skipped" },
        { IntrinsicType::UInt32, "4294967295", 0xFFFFFFFF, "-1", "the family writes the word signed" },
        { IntrinsicType::Color, "16744448", 0xFF8000, "16744448", "a colour is its integer" },
        { IntrinsicType::Boolean, "True", 1, "True", "the one true text" },
        { IntrinsicType::Boolean, "true", 0, "False", "case counts" },
        { IntrinsicType::Boolean, "True ", 0, "False", "exactly True" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        IntrinsicTypeRecord const* r = IntrinsicTypeRecordOf(c.type);
        TALVstring text = TALVstring::FromCString(c.text);
        // Starts as a value no row expects, so a conversion that reports success without storing
        // anything is caught, even where the result should be 0.
        uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(r->fromText(text.record(), &value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(bytes_of(r->toText(c.value)), c.back);
    }
    // Nil is the empty text; a Boolean is its low byte.
    uint32_t value = 9;
    EXPECT_TRUE(IntegerTypeFromText(nullptr, &value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(bytes_of(BooleanTypeToText(0x100)), "False");
    EXPECT_EQ(bytes_of(BooleanTypeToText(2)), "True");
}

TEST(IntrinsicTypes, StringConversionsCountReferences)
{
    // leak() hands the record's single reference to the test, so the count starts at 1 and the
    // last line of the test must release it.
    StringRecord* s = TALVstring::FromCString("abc").leak();
    // The text of a string is the same record, not a copy, with one more reference for the caller.
    StringRecord* text = StringTypeToText(word_of(s));
    EXPECT_EQ(text, s);
    EXPECT_EQ(s->refCount, 2);
    uint32_t value = 0;
    // The stored word owns a reference of its own, separate from the one held through `s`.
    EXPECT_TRUE(StringTypeFromText(s, &value));
    EXPECT_EQ(value, word_of(s));
    EXPECT_EQ(s->refCount, 3);
    EXPECT_EQ(StringTypeRetain(value), value);
    EXPECT_EQ(s->refCount, 4);
    // Pays back the references added by StringTypeToText, StringTypeFromText and StringTypeRetain,
    // taking the count from 4 to 1.
    for (int i = 0; i < 3; ++i)
        StringTypeRelease(value);
    EXPECT_EQ(s->refCount, 1);

    // The word 0 is the nil string, which release, retain and the text conversion must all accept.
    StringTypeRelease(0);
    EXPECT_EQ(StringTypeRetain(0), 0u);
    EXPECT_EQ(StringTypeToText(0), nullptr);
    StringRecordRelease(s);
}

TEST(IntrinsicTypes, SingleText)
{
    TALVstring text = TALVstring::FromCString("0.1");
    float const tenth = 0.1f;
    uint32_t tenthBits = 0;
    // A Single travels through the conversions as its bit pattern in a 32-bit word, so the bits
    // are copied rather than the number converted.
    std::memcpy(&tenthBits, &tenth, sizeof tenthBits);
    uint32_t bits = 0x12345678;
    if (!StringStrSingle || !StringVal) {
        // Without the number-text functions a Single has no text, and a
        // text gives no Single: the value is left as it was.
        EXPECT_EQ(SingleTypeToText(tenthBits), nullptr);
        EXPECT_FALSE(SingleTypeFromText(text.record(), &bits));
        EXPECT_EQ(bits, 0x12345678u);
        return;
    }
    EXPECT_TRUE(SingleTypeFromText(text.record(), &bits));
    EXPECT_EQ(bits, tenthBits);
    // Widened to a double, 0.1f is about 0.100000001; rounded to seven digits it is 0.1 again.
    EXPECT_EQ(bytes_of(SingleTypeToText(bits)), "0.1") << "seven digits hide the widening";
}

TEST(IntrinsicTypes, NumericConversionsTruncateAndMarkTheOutOfRange)
{
    double const inf = std::numeric_limits<double>::infinity();
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // INT32_MIN has two meanings in `expected`: the true result for -2147483648.0, and the mark
    // for NaN and anything out of range. A caller can't tell them apart by the result.
    struct Case { double value; int32_t expected; char const* why; };
    Case const cases[] = {
        { -2.7, -2, "toward zero, negative" },
        { 2.9, 2, "toward zero, positive" },
        { -0.5, 0, "a negative fraction" },
        { 2147483647.0, 2147483647, "the largest" },
        { -2147483648.0, INT32_MIN, "the smallest" },
        { 16777217.0, 16777217, "beyond a Single's precision" },
        { 2147483648.0, INT32_MIN, "one beyond the largest" },
        { 2.9e10, INT32_MIN, "far beyond" },
        { -2147483649.0, INT32_MIN, "one below the smallest" },
        { -1e300, INT32_MIN, "far below" },
        { inf, INT32_MIN, "infinity" },
        { -inf, INT32_MIN, "minus infinity" },
        { nan, INT32_MIN, "not a number" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(FPToInt(c.value), c.expected);
        // A Single cannot hold every row exactly; rows it can are checked too.
        float single = float(c.value);
        // NaN needs its own test because it never equals itself. Rows that change as a Single are
        // skipped: 2147483647.0 would round up to 2147483648 and give INT32_MIN instead of the
        // expected value.
        if (std::isnan(c.value) || double(single) == c.value) {
            EXPECT_EQ(SingleToInt(single), c.expected);
        }
    }
    // Singles just below 2^31 are 128 apart, so the next one up is 2147483648, already out of
    // range.
    EXPECT_EQ(SingleToInt(2147483520.0f), 2147483520) << "the largest Single in range";
    EXPECT_EQ(SingleToInt(-2.7f), -2);

    // 16777217 is 2^24 + 1, which a Single can't hold, so a conversion that passed through one
    // would fail here.
    for (int32_t n : { 0, -1, INT32_MIN, INT32_MAX, 16777217 })
        EXPECT_EQ(IntToFP(n), double(n)) << n;
}

TEST_F(AccessorTest, NumericFieldsKeepTheirWidthAndSign)
{
    struct Case {
        uint32_t width;
        // The accessors take different value types. Lambdas without captures convert to plain
        // function pointers, so each row can wrap its pair behind one 64-bit signature.
        void (*write)(RuntimeObject*, int32_t, int64_t);
        int64_t (*read)(RuntimeObject*, int32_t);
        int64_t stored;
        int64_t expected;
        char const* why;
    };
    // The values are chosen to expose lost or extra bits: 0x1FF must come back as 255, 0xFFFF as
    // -1, and INT64_MIN + 3 has bits set in both 32-bit halves.
    static Case const cases[] = {
        { 1, [](RuntimeObject* o, int32_t f, int64_t v) { byteSetter(o, f, int32_t(v)); },
          [](RuntimeObject* o, int32_t f) { return int64_t(byteGetter(o, f)); }, 0x1FF, 0xFF,
          "a byte keeps the low byte, read unsigned" },
        { 1, [](RuntimeObject* o, int32_t f, int64_t v) { boolSetter(o, f, uint8_t(v)); },
          [](RuntimeObject* o, int32_t f) { return int64_t(boolGetter(o, f)); }, 2, 1,
          "any non-zero byte reads True" },
        { 1, [](RuntimeObject* o, int32_t f, int64_t v) { boolSetter(o, f, uint8_t(v)); },
          [](RuntimeObject* o, int32_t f) { return int64_t(boolGetter(o, f)); }, 0, 0,
          "zero reads False" },
        { 2, [](RuntimeObject* o, int32_t f, int64_t v) { shortSetter(o, f, int32_t(v)); },
          [](RuntimeObject* o, int32_t f) { return int64_t(shortGetter(o, f)); }, 0xFFFF, -1,
          "a short is sign-extended" },
        { 2, [](RuntimeObject* o, int32_t f, int64_t v) { shortSetter(o, f, int32_t(v)); },
          [](RuntimeObject* o, int32_t f) { return int64_t(shortGetter(o, f)); }, 0x12345, 0x2345,
          "a short keeps the low 16 bits" },
        { 4, [](RuntimeObject* o, int32_t f, int64_t v) { intSetter(o, f, int32_t(v)); },
          [](RuntimeObject* o, int32_t f) { return int64_t(intGetter(o, f)); }, -5, -5,
          "a word" },
        { 8, [](RuntimeObject* o, int32_t f, int64_t v) { int64Setter(o, f, v); },
          [](RuntimeObject* o, int32_t f) { return int64Getter(o, f); }, INT64_MIN + 3,
          INT64_MIN + 3, "both halves of a 64-bit value" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Gives each row fresh filler, so its width check doesn't depend on what an earlier row
        // wrote.
        fill_fields();
        c.write(m_object, kField, c.stored);
        EXPECT_EQ(c.read(m_object, kField), c.expected);
        expect_only_field_written(c.width);
    }
    // An unaligned field reads as well as an aligned one.
    int32_t const unaligned = kField + 1;
    intSetter(m_object, unaligned, 0x01020304);
    EXPECT_EQ(intGetter(m_object, unaligned), 0x01020304);
}

TEST_F(AccessorTest, FloatingPointFields)
{
    singleSetter(m_object, kField, -1.5f);
    EXPECT_EQ(singleGetter(m_object, kField), -1.5f);
    expect_only_field_written(4);
    // 1e300 is far beyond the range of a Single, so a value narrowed on the way could not come
    // back equal.
    doubleSetter(m_object, kField, 1e300);
    EXPECT_EQ(doubleGetter(m_object, kField), 1e300);
    expect_only_field_written(8);
}

TEST_F(AccessorTest, StringFieldsCountReferences)
{
    // The filler must go first: the string accessors would take 0xAAAAAAAA for a record's address
    // and try to count references on it.
    intSetter(m_object, kField, 0);   // a nil string field
    EXPECT_EQ(stringGetter(m_object, kField), nullptr);

    StringRecord* a = TALVstring::FromCString("a").leak();
    StringRecord* b = TALVstring::FromCString("b").leak();
    stringSetter(m_object, kField, a);
    EXPECT_EQ(a->refCount, 2);
    // The getter returns a reference that the caller owns, hence the count of 3 and the release
    // below.
    StringRecord* got = stringGetter(m_object, kField);
    EXPECT_EQ(got, a);
    EXPECT_EQ(a->refCount, 3);
    StringRecordRelease(got);

    // With only the field's reference left, assigning the field its own
    // record must not free it.
    StringRecordRelease(a);
    // The new record has to be retained before the old one is released, so the count goes 1, 2, 1.
    // In the other order it would reach 0 and the field would keep a freed record.
    stringSetter(m_object, kField, a);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(borrowed_bytes(a), "a");

    // This drops the last reference to `a`, so `a` must not be used from here on.
    stringSetter(m_object, kField, b);   // a goes with the field's reference
    EXPECT_EQ(b->refCount, 2);
    stringSetter(m_object, kField, nullptr);
    EXPECT_EQ(b->refCount, 1);
    EXPECT_EQ(intGetter(m_object, kField), 0);

    // The handle form: the same rules, and an address of 0 is left alone.
    SSToStringSetter(m_object, kField, b);
    // Storing the same record again must leave the count at 2, one for the test and one for the
    // field.
    SSToStringSetter(m_object, kField, b);
    EXPECT_EQ(b->refCount, 2);
    got = StringToSSGetter(m_object, kField);
    EXPECT_EQ(got, b);
    EXPECT_EQ(b->refCount, 3);
    StringRecordRelease(got);
    SSToStringSetter(m_object, kField, nullptr);
    EXPECT_EQ(b->refCount, 1);
    // A null object with offset 0 gives a field address of 0: the getter returns nil, and the
    // setter neither stores nor retains.
    EXPECT_EQ(StringToSSGetter(nullptr, 0), nullptr);
    SSToStringSetter(nullptr, 0, b);
    EXPECT_EQ(b->refCount, 1);
    StringRecordRelease(b);
}

namespace {

// The destructor receives only the dying object, so the object whose field it should inspect, and
// what it finds there, pass through these two globals.
RuntimeObject* g_owner = nullptr;
RuntimeObject* g_seen_in_field = nullptr;

void record_owner_field(RuntimeObject*)
{
    // Copies the raw pointer because objGetter would add a reference and upset the counts under
    // test.
    std::memcpy(&g_seen_in_field, reinterpret_cast<char*>(g_owner) + kField,
                sizeof g_seen_in_field);
}

} // namespace

TEST_F(AccessorTest, ObjectFieldsCountReferences)
{
    static RuntimeClass* const s_watched = [] {
        RuntimeClass* c = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
        c->objectSize = 24;
        c->destructor = record_owner_field;
        return c;
    }();
    intSetter(m_object, kField, 0);
    RuntimeObject* a = RuntimeNewObject(s_watched);
    RuntimeObject* b = RuntimeNewObject(s_watched);

    objSetter(m_object, kField, a);
    EXPECT_EQ(a->refCount, 2);
    RuntimeObject* got = objGetter(m_object, kField);
    EXPECT_EQ(got, a);
    EXPECT_EQ(a->refCount, 3);
    RuntimeUnlockObject(got);

    RuntimeUnlockObject(a);   // only the field holds it now
    objSetter(m_object, kField, a);
    EXPECT_EQ(a->refCount, 1) << "assigning the stored object changes nothing";

    // Replacing a's last reference destroys it; by then the field already
    // holds its successor.
    g_owner = m_object;
    // The setter must store `b` before it releases `a`. Released first, `a` would run its
    // destructor while the field still pointed at it, and g_seen_in_field would be `a`.
    objSetter(m_object, kField, b);
    EXPECT_EQ(g_seen_in_field, b);
    EXPECT_EQ(b->refCount, 2);
    objSetter(m_object, kField, nullptr);
    EXPECT_EQ(b->refCount, 1);
    EXPECT_EQ(objGetter(m_object, kField), nullptr);
    RuntimeUnlockObject(b);
    // Cleared only after the release of `b`, whose destructor also reads the field through
    // g_owner.
    g_owner = nullptr;
}

TEST_F(AccessorTest, NilArrayFields)
{
    // Only nil is covered here: reading it gives null, and storing nil over nil leaves the word at
    // 0.
    intSetter(m_object, kField, 0);
    EXPECT_EQ(arrayGetter(m_object, kField), nullptr);
    arraySetter(m_object, kField, nullptr);
    EXPECT_EQ(intGetter(m_object, kField), 0);
}
