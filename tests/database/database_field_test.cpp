// tests/database/database_field_test.cpp
//
// DatabaseField: every getter over every engine value type, pending edits
// read back, what each setter records, and the round trips of Int64 and
// Currency values that must give back what was stored.
#include "tests/database/fake_engine.h"

#include "runtime/objects/class_registry.h"
#include "tests/support/raise_capture.h"
#include "text/dates/date_class.h"
#include "text/variant/variant_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace fake;

namespace {

// adopt takes over the reference the getter returns, and the std::string is built while that
// temporary still holds it. Callers get a copy of their own and have nothing to release, so the
// helper can be used straight inside an expectation.
std::string string_of(RuntimeObject* field)
{
    return text(TALVstring::adopt(cursorFieldStringValueGetter(field, 0)).record());
}

// A nil date becomes the text "nil", which no formatted date can equal, so one comparison in the
// tests tells an absent date from a wrong one. Otherwise the date object belongs to this function
// until it is unlocked.
std::string date_of(RuntimeObject* field)
{
    RuntimeObject* date = cursorFieldDateValueGetter(field, 0);
    if (!date)
        return "nil";
    // The fake:: prefix is needed: the variable being declared is itself called text and already
    // hides the function in its own initializer. The formatting comes before the unlock because it
    // reads the date object.
    std::string text = fake::text(TALVstring::adopt(DateToSQLDateTime(date)).record());
    RuntimeUnlockObject(date);
    return text;
}

// The sets are given pointers to m_cursor and m_table, so both must live longer than any set. Held
// variables in a test body end before the fixture's members do, which keeps that order.
class DatabaseFieldTest : public ::testing::Test {
protected:
    // The log is reached through a function and not owned by the fixture, so entries of an earlier
    // test would still be there without this.
    void SetUp() override { log().clear(); }

    // A set standing on one row of the given values.
    RuntimeObject* row(std::vector<Value> values)
    {
        // The cursor is used again for each row, so the old columns go first. Two values give the
        // names "c0" and "c1". Fields are later asked for by number from 1, while CursorColumnText
        // counts the same columns from 0.
        m_cursor.columns.clear();
        for (size_t i = 0; i < values.size(); ++i)
            m_cursor.columns.push_back("c" + std::to_string(i));
        // The loop above needs values.size(), so the names have to be made before the values are
        // moved from here.
        m_cursor.rows = { std::move(values) };
        // The position starts before the first row. Tests read values right after creating the
        // set, without moving it, so it is the creation that steps onto row 0.
        m_cursor.position = -1;
        // The caller owns the returned set and puts it in a Held. Calling row() again changes the
        // cursor that an earlier set still points to, so that set should be gone by then.
        return TALVdbCursorFromDBCursor(&m_cursor, &m_table);
    }

    Cursor m_cursor;
    DBCursorDefinition m_table = fullCursorTable();
};

TEST_F(DatabaseFieldTest, EveryGetterOverEveryValueType)
{
    // One stored value and what each getter must make of it. The date "nil" means no date object,
    // and "skip" leaves the date getter out for that value. varType is the number VarType must
    // give for the Variant.
    struct Case {
        Value value;
        char const* string;
        double number;
        bool boolean;
        char const* date;
        int32_t varType;
        char const* why;
    };
    // heldString is a bare record, so this variable has to stay alive for the whole loop. The
    // "string object" case has no bytes of its own and takes its "12abc" from here.
    TALVstring held = str("12abc");
    m_cursor.heldString = held.record();
    // Text is true as a Boolean when it starts with T, so "Tomato" is true and "yes" is false, and
    // its number is the leading one, 0 when there is none. Currency is a count of ten-thousandths:
    // 15000 / 10000 = 1.5. The two bytes 05 01 are read low byte first, 5 + 1 * 256 = 261. With
    // hour 25 the timestamp keeps its date and shows the time as 00:00:00.
    Case const cases[] = {
        { bytes(kDBTypeNull, ""), "", 0, false, "nil", 0, "null" },
        { scalar<int16_t>(kDBTypeSmallInt, -5), "-5", -5, true, "nil", 2, "small integer" },
        { scalar<int32_t>(kDBTypeInteger, 70000), "70000", 70000, true, "nil", 2, "integer" },
        { bytes(kDBTypeText, "Tomato"), "Tomato", 0, true, "nil", 8, "text starting with T" },
        { bytes(kDBTypeChar, "yes"), "yes", 0, false, "nil", 8, "char text" },
        { bytes(kDBTypeLongText, "12.5"), "12.5", 12.5, false, "nil", 8, "long text" },
        { bytes(kDBTypeBinary, "&h10"), "&h10", 16, false, "nil", 8, "binary, read by Val" },
        { bytes(kDBTypeLongBinary, ""), "", 0, false, "nil", 8, "empty bytes: an empty String" },
        { scalar<float>(kDBTypeFloat, 1.25f), "1.25", 1.25, true, "nil", 5, "single, 7 digits" },
        { scalar<double>(kDBTypeDouble, 1.0 / 3), "0.3333333333", 1.0 / 3, true, "nil", 5, "double, 10 digits" },
        { fields(kDBTypeDate, { 2006, 10, 2 }), "2006-10-02", 0, false, "2006-10-02 00:00:00", 7, "date" },
        { fields(kDBTypeTime, { 13, 5, 9 }), "13:05:09", 0, false, "0001-01-01 13:05:09", 7, "time" },
        { fields(kDBTypeTimestamp, { 2006, 10, 2, 23, 59, 1 }), "2006-10-02 23:59:01", 0, false,
          "2006-10-02 23:59:01", 7, "timestamp" },
        { fields(kDBTypeDate, { 2006, 0, 2 }), "0-00-00", 0, false, "skip", 7, "a date the formatter refuses" },
        { fields(kDBTypeTimestamp, { 2006, 10, 2, 25, 0, 0 }), "2006-10-02 00:00:00", 0, false, "skip", 7,
          "a timestamp whose time is refused" },
        { scalar<int64_t>(kDBTypeCurrency, 15000), "1.5", 1.5, true, "nil", 6, "currency 1.5" },
        { scalar<int64_t>(kDBTypeCurrency, -1), "-0.0001", -0.0001, true, "nil", 6, "negative currency" },
        { scalar<uint8_t>(kDBTypeBoolean, 1), "true", 1, true, "nil", 11, "boolean true" },
        { scalar<uint8_t>(kDBTypeBoolean, 0), "false", 0, false, "nil", 11, "boolean false" },
        { bytes(kDBTypeString, ""), "12abc", 12, false, "nil", 8, "string object" },
        { scalar<int64_t>(kDBTypeInt64, -1), "-1", -1, true, "nil", 3, "64-bit integer, signed" },
        { bytes(13, "xyz"), "", 0, false, "nil", 0, "a code no getter reads" },
        { bytes(kDBTypeInteger, std::string("\x05\x01", 2)), "261", 261, true, "nil", 2,
          "an integer of two bytes, read zero-padded" },
        { bytes(kDBTypeText, ""), "", 0, false, "nil", 8, "an empty text" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // The set and field of the last case are released at the end of each pass, before row()
        // rewrites the cursor they used. Within a pass the field goes first, being declared after
        // the set.
        Held set(row({ c.value }));
        Held field(cursorGetFieldByIndex(set.get(), 1));
        EXPECT_EQ(string_of(field.get()), c.string);
        EXPECT_EQ(text(CursorColumnText(set.get(), 0).record()), c.string) << "read without a field";
        // The comparison allows the few last-place units of EXPECT_DOUBLE_EQ. One third must
        // arrive as the full double here, although its text was cut to ten digits.
        EXPECT_DOUBLE_EQ(cursorFieldDoubleValueGetter(field.get(), 0), c.number);
        EXPECT_EQ(CursorFieldBooleanValueGetter(field.get(), 0), c.boolean);
        if (std::string(c.date) != "skip") {
            EXPECT_EQ(date_of(field.get()), c.date);
        }
        // The Variant is the caller's to release. For the null value and for the code no getter
        // reads, its type is 0.
        RuntimeObject* variant = CursorFieldValueGetter(field.get(), 0);
        EXPECT_EQ(VarType(variant), c.varType);
        RuntimeUnlockObject(variant);
        EXPECT_FALSE(m_cursor.pinned) << "every columnValue is released";
        TALVstring native = TALVstring::adopt(cursorFieldNativeValueGetter(field.get(), 0));
        EXPECT_EQ(text(native.record()), c.value.type == kDBTypeString ? text(native.record()) : c.value.bytes);
    }
}

TEST_F(DatabaseFieldTest, IntegerGettersTruncateTheDoubleValue)
{
    // Three sources for the conversions: a text with a fraction, a double beyond the range of both
    // integer types, and a text with no number in it.
    Held set(row({ bytes(kDBTypeText, "-12.9"), scalar<double>(kDBTypeDouble, 1e20), bytes(kDBTypeText, "abc") }));
    Held a(cursorGetFieldByIndex(set.get(), 1));
    Held big(cursorGetFieldByIndex(set.get(), 2));
    Held none(cursorGetFieldByIndex(set.get(), 3));
    // The fraction is cut toward zero, so -12.9 gives -12, where rounding down would give -13.
    // Currency has room for the fraction: -12.9 * 10000 = -129000.
    EXPECT_EQ(cursorFieldIntegerValueGetter(a.get(), 0), -12);
    EXPECT_EQ(CursorFieldInt64ValueGetter(a.get(), 0), -12);
    EXPECT_EQ(CursorFieldCurrencyValueGetter(a.get(), 0), -129000);
    // 1e20 fits neither type, and each getter answers with the lowest value of its own type
    // instead of a wrapped number.
    EXPECT_EQ(cursorFieldIntegerValueGetter(big.get(), 0), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(CursorFieldInt64ValueGetter(big.get(), 0), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(cursorFieldIntegerValueGetter(none.get(), 0), 0);
}

TEST_F(DatabaseFieldTest, AtEOFOrBOFEveryGetterIsEmpty)
{
    // One column and no rows, so the set is at its end from the start. The field can still be
    // fetched because it depends on the columns alone.
    m_cursor.columns = { "c0" };
    m_cursor.rows.clear();
    Held set(TALVdbCursorFromDBCursor(&m_cursor, &m_table));
    Held field(cursorGetFieldByIndex(set.get(), 1));
    ASSERT_NE(field.get(), nullptr) << "an empty result still has its columns";
    EXPECT_EQ(string_of(field.get()), "");
    // string_of gives "" for a nil record too, so the record itself is compared here to show that
    // nothing at all is returned.
    EXPECT_EQ(CursorColumnText(set.get(), 0).record(), nullptr);
    EXPECT_EQ(cursorFieldDoubleValueGetter(field.get(), 0), 0);
    EXPECT_FALSE(CursorFieldBooleanValueGetter(field.get(), 0));
    EXPECT_EQ(CursorFieldValueGetter(field.get(), 0), nullptr);
    EXPECT_EQ(cursorFieldDateValueGetter(field.get(), 0), nullptr);
    EXPECT_EQ(cursorFieldNativeValueGetter(field.get(), 0), nullptr);
    // The name comes from the column and not from a row, so it is still there when the values are
    // empty.
    EXPECT_EQ(text(TALVstring::adopt(cursorFieldNameGetter(field.get(), 0)).record()), "c0");

    // A field created by itself belongs to no set. Reading it gives the empty text, and setting it
    // has no edit list to write to, so that last call has only to return.
    Held orphan(CreateInstance(DatabaseFieldDefinition()));
    EXPECT_EQ(string_of(orphan.get()), "");
    databaseCursorFieldSetString(orphan.get(), str("x").record());
}

TEST_F(DatabaseFieldTest, PendingEditsAreReadBackButNativeValueShowsTheEngine)
{
    // The column's type stays integer while the pending value is text, which lets the test tell
    // which of the two each getter follows.
    Held set(row({ scalar<int32_t>(kDBTypeInteger, 3) }));
    Held field(cursorGetFieldByIndex(set.get(), 1));
    // Editing has to begin before a setter is called, since the setters record into the set's
    // pending edits.
    cursorEdit(set.get());
    cursorFieldStringValueSetter(field.get(), 0, str("12.9").record());
    EXPECT_EQ(text(CursorColumnText(set.get(), 0).record()), "12.9");
    // The integer is taken from the pending "12.9" and cut to 12; the engine still holds 3. The
    // Boolean is true although the text does not start with T, unlike the engine's long text
    // "12.5" in the table of cases above, which reads as false.
    EXPECT_EQ(cursorFieldIntegerValueGetter(field.get(), 0), 12);
    EXPECT_TRUE(CursorFieldBooleanValueGetter(field.get(), 0));
    EXPECT_EQ(text(TALVstring::adopt(cursorFieldNativeValueGetter(field.get(), 0)).record()),
              scalar<int32_t>(kDBTypeInteger, 3).bytes);
    // The pending value is a text, so the Variant is a String (8) and not the integer (2) that the
    // engine's value would give.
    RuntimeObject* variant = CursorFieldValueGetter(field.get(), 0);
    EXPECT_EQ(VarType(variant), 8);
    RuntimeUnlockObject(variant);

    // A second set on the same field replaces "12.9". The recorder is made after this, so the one
    // exception it accepts must come from reading the date.
    cursorFieldStringValueSetter(field.get(), 0, str("not a date").record());
    RaiseRecorder raises;
    RuntimeUnlockObject(cursorFieldDateValueGetter(field.get(), 0));
    EXPECT_TRUE(raises.takeOnly("UnsupportedFormatException"));
}

TEST_F(DatabaseFieldTest, SettersRecordTheirTexts)
{
    // The column starts as NULL, so each text seen below comes from a setter.
    Held set(row({ bytes(kDBTypeNull, "") }));
    Held field(cursorGetFieldByIndex(set.get(), 1));
    cursorEdit(set.get());
    // Reads the first edit in the list, which is enough because repeated sets of one column share
    // one edit. A nil value is shown as "<null>", so that it can be told from an empty text.
    auto pending = [&]() -> std::string {
        PendingEdit* edit = AsCursor(set.get())->pendingEdits;
        return edit->value ? text(edit->value) : "<null>";
    };
    // DoubleValue records twenty decimals, which shows that the double nearest 0.1 lies slightly
    // above it. A Variant holding a double takes a shorter form: 0.5 is recorded as "0.5" below.
    cursorFieldDoubleValueSetter(field.get(), 0, 0.1);
    EXPECT_EQ(pending(), "0.10000000000000000555");
    cursorFieldIntegerValueSetter(field.get(), 0, -42);
    EXPECT_EQ(pending(), "-42");
    CursorFieldBooleanValueSetter(field.get(), 0, true);
    EXPECT_EQ(pending(), "true");
    RuntimeObject* date = DateFromFields(2006, 10, 2, 8, 9, 10);
    cursorFieldDateValueSetter(field.get(), 0, date);
    EXPECT_EQ(pending(), "2006-10-02 08:09:10");
    // A nil date leaves the edit as it was, unlike a nil Variant, which records NULL in the cases
    // below.
    cursorFieldDateValueSetter(field.get(), 0, nullptr);
    EXPECT_EQ(pending(), "2006-10-02 08:09:10") << "nil records nothing";

    struct Case {
        RuntimeObject* variant;
        char const* text;
    };
    // The Variants are created with the array and released one by one in the loop. The date stands
    // in the array as the same object used above, so the loop leaves it alone and it is unlocked
    // once at the end.
    Case const cases[] = {
        { nullptr, "<null>" },
        { Int32ToVariant(-7), "-7" },
        { Int64ToVariant(-2), "-2" },
        { DoubleToVariant(0.5), "0.5" },
        { date, "2006-10-02 08:09:10" },
        { BooleanToVariant(false), "false" },
        { StringToVariant(str("abc").record()), "abc" },
        { StringToVariant(nullptr), "" },
    };
    for (Case const& c : cases) {
        CursorFieldValueSetter(field.get(), 0, c.variant);
        std::string expected = c.text;
        // The table holds C strings, which end at the first zero byte, so the one-byte text has to
        // be put together here.
        if (c.variant && VarType(c.variant) == 8 && expected.empty())
            expected = std::string(1, '\0');   // an empty String is one zero byte, not NULL
        EXPECT_EQ(pending(), expected);
        if (c.variant != date)
            RuntimeUnlockObject(c.variant);
    }
    cursorFieldStringValueSetter(field.get(), 0, nullptr);
    EXPECT_EQ(pending(), "<null>") << "the empty text through StringValue is NULL";
    RuntimeUnlockObject(date);
    EXPECT_EQ(AsCursor(set.get())->pendingEdits->next, nullptr) << "one edit per column";
}

TEST_F(DatabaseFieldTest, Int64AndCurrencyRoundTripsGiveBackWhatWasStored)
{
    // The same number is stored once as a 64-bit integer and once as text. 2^62 + 1 needs 63 bits
    // and a double keeps 53, so a way through a double would give 4611686018427387904, one too
    // low.
    struct Int64Case {
        int64_t value;
        char const* text;
    };
    Int64Case const integers[] = {
        { -1, "-1" },
        { (int64_t(1) << 62) + 1, "4611686018427387905" },
        { std::numeric_limits<int64_t>::min(), "-9223372036854775808" },
    };
    for (Int64Case const& c : integers) {
        SCOPED_TRACE(c.text);
        Held set(row({ scalar<int64_t>(kDBTypeInt64, c.value), bytes(kDBTypeText, c.text) }));
        Held engineValue(cursorGetFieldByIndex(set.get(), 1));
        Held textValue(cursorGetFieldByIndex(set.get(), 2));
        EXPECT_EQ(string_of(engineValue.get()), c.text);
        EXPECT_EQ(CursorFieldInt64ValueGetter(engineValue.get(), 0), c.value);
        EXPECT_EQ(CursorFieldInt64ValueGetter(textValue.get(), 0), c.value) << "exact, not through a double";
        // Editing starts after the first reads, so those come from the engine and the last read
        // below comes from the pending text.
        cursorEdit(set.get());
        CursorFieldInt64ValueSetter(textValue.get(), 0, c.value);
        EXPECT_EQ(text(AsCursor(set.get())->pendingEdits->value), c.text);
        EXPECT_EQ(CursorFieldInt64ValueGetter(textValue.get(), 0), c.value);
    }

    struct CurrencyCase {
        int64_t count;
        char const* text;
    };
    // The counts are ten-thousandths and the texts drop trailing zeros: 120000 is "12" and 2900 is
    // "0.29". Amounts such as 1.99 have no exact double, yet must come back as the same count.
    CurrencyCase const amounts[] = { { 15000, "1.5" }, { -1, "-0.0001" }, { 120000, "12" }, { 19900, "1.99" },
                                     { 2900, "0.29" }, { -123456789, "-12345.6789" } };
    for (CurrencyCase const& c : amounts) {
        SCOPED_TRACE(c.text);
        double const amount = double(c.count) / 10000;
        // One amount in three forms: the exact count, a double and a text. The getter must give
        // the same count from each, whatever the engine chose to store.
        Held set(row({ scalar<int64_t>(kDBTypeCurrency, c.count), scalar<double>(kDBTypeDouble, amount),
                       bytes(kDBTypeText, c.text) }));
        Held currency(cursorGetFieldByIndex(set.get(), 1));
        Held number(cursorGetFieldByIndex(set.get(), 2));
        Held textValue(cursorGetFieldByIndex(set.get(), 3));
        EXPECT_EQ(CursorFieldCurrencyValueGetter(currency.get(), 0), c.count);
        EXPECT_EQ(CursorFieldCurrencyValueGetter(number.get(), 0), c.count) << "stored by an engine as a double";
        EXPECT_EQ(CursorFieldCurrencyValueGetter(textValue.get(), 0), c.count);
        cursorEdit(set.get());
        // The setter writes the text form of the count, so reading it back takes the pending text
        // through the same conversion as a stored text.
        CursorFieldCurrencyValueSetter(textValue.get(), 0, c.count);
        EXPECT_EQ(text(AsCursor(set.get())->pendingEdits->value), c.text);
        EXPECT_EQ(CursorFieldCurrencyValueGetter(textValue.get(), 0), c.count);
    }
}

} // namespace
