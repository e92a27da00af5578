// tests/database/database_record_test.cpp
//
// DatabaseRecord's columns and InsertRecord, through the engine's
// addTableRecord and through the INSERT statement written without it.
#include "tests/database/fake_engine.h"

#include "tests/support/raise_capture.h"
#include "text/dates/date_class.h"

#include <gtest/gtest.h>

using namespace fake;

namespace {

// The calls take a bare record, so the string must be owned by something that outlives them. Each
// call adds one to a static list, where it stays until the program ends; when the vector grows the
// strings move but the records they hold do not.
StringRecord* name(char const* text)
{
    static std::vector<TALVstring> s_names;
    s_names.push_back(str(text));
    return s_names.back().record();
}

TEST(DatabaseRecord, ColumnsAreFoundWithoutCaseAndKeepTheirLatestType)
{
    Held record(CreateInstance(DatabaseRecordDefinition()));
    // Setting "n" and then "N" gives one column. It keeps the spelling of the first call and takes
    // the value and type of the second, so the integer 5 becomes the text "x".
    setDatabaseRecordIntegerColumn(record.get(), name("n"), 5);
    setDatabaseRecordColumn(record.get(), name("N"), str("x").record());
    EXPECT_EQ(getDatabaseRecordFieldCount(record.get()), 1);
    RecordColumn* only = AsRecord(record.get())->columns;
    EXPECT_EQ(text(only->name), "n");
    EXPECT_EQ(text(only->value), "x");
    EXPECT_EQ(only->type, kDBTypeChar);

    setDatabaseRecordDoubleColumn(record.get(), name("d"), 2.5);
    SetDatabaseRecordBooleanColumn(record.get(), name("b"), true);
    SetDatabaseRecordInt64Column(record.get(), name("i"), -1);
    SetDatabaseRecordCurrencyColumn(record.get(), name("c"), 19900);
    RuntimeObject* date = DateFromFields(2006, 10, 2, 1, 2, 3);
    setDatabaseRecordDateColumn(record.get(), name("t"), date);
    RuntimeUnlockObject(date);
    // A nil date or picture adds no column. The six counted below are n, d, b, i, c and t.
    setDatabaseRecordDateColumn(record.get(), name("none"), nullptr);
    setDatabaseRecordJPEGColumn(record.get(), name("none"), nullptr);

    EXPECT_EQ(getDatabaseRecordFieldCount(record.get()), 6);
    // Numbers run from the newest column to the oldest: the date is 1 and "n" is 6, so 0 and 7 are
    // both outside and give nil.
    EXPECT_EQ(text(TALVstring::adopt(getDatabaseRecordIndString(record.get(), 1)).record()), "2006-10-02 01:02:03")
        << "the column added last is 1";
    EXPECT_EQ(getDatabaseRecordIndString(record.get(), 7), nullptr);
    EXPECT_EQ(getDatabaseRecordIndString(record.get(), 0), nullptr);
    EXPECT_DOUBLE_EQ(getDatabaseRecordDoubleColumn(record.get(), name("D")), 2.5);
    EXPECT_TRUE(GetDatabaseRecordBooleanColumn(record.get(), name("b")));
    EXPECT_EQ(GetDatabaseRecordInt64Column(record.get(), name("i")), -1);
    EXPECT_EQ(text(TALVstring::adopt(getDatabaseRecordColumn(record.get(), name("i"))).record()), "-1");
    EXPECT_EQ(GetDatabaseRecordCurrencyColumn(record.get(), name("c")), 19900) << "1.99 keeps its cents";
    // A missing column reads as 0 or as a nil text and raises nothing.
    EXPECT_EQ(getDatabaseRecordIntegerColumn(record.get(), name("missing")), 0);
    EXPECT_EQ(getDatabaseRecordColumn(record.get(), name("missing")), nullptr);

    Held texts(CreateInstance(DatabaseRecordDefinition()));
    // A Boolean is read from a text by its first letter, in either case. "1" is false although it
    // is a number other than zero, and so is the empty text.
    for (char const* t : { "true", "TRUE", "1", "" }) {
        setDatabaseRecordColumn(texts.get(), name("b"), str(t).record());
        EXPECT_EQ(GetDatabaseRecordBooleanColumn(texts.get(), name("b")), t[0] == 't' || t[0] == 'T') << t;
    }
    // Leading spaces are skipped and reading stops at the first letter. The &h form is read as
    // hexadecimal: FF is 255, and as Currency 255 * 10000 = 2550000.
    setDatabaseRecordColumn(texts.get(), name("n"), str("  -12abc").record());
    EXPECT_EQ(getDatabaseRecordIntegerColumn(texts.get(), name("n")), -12);
    setDatabaseRecordColumn(texts.get(), name("h"), str("&hFF").record());
    EXPECT_EQ(GetDatabaseRecordInt64Column(texts.get(), name("h")), 255);
    EXPECT_EQ(GetDatabaseRecordCurrencyColumn(texts.get(), name("h")), 2550000);
}

// The tests begin with an engine table that offers addTableRecord; the second one takes it away
// before making its database.
class InsertRecordTest : public ::testing::Test {
protected:
    Engine m_engine;
    DBEngineDefinition m_table = fullEngineTable();
};

TEST_F(InsertRecordTest, TheEnginesAddTableRecordGetsTheList)
{
    Held db(TALVdbDatabaseFromDBDatabase(&m_engine, &m_table));
    Held record(CreateInstance(DatabaseRecordDefinition()));
    setDatabaseRecordIntegerColumn(record.get(), name("age"), 5);
    setDatabaseRecordColumn(record.get(), name("name"), str("O'Hara").record());
    databaseInsertRecord(db.get(), name("people"), record.get());
    // The engine is given the table's name and then the columns from the newest to the oldest.
    // O'Hara keeps its single quote, since no SQL is written on this way.
    EXPECT_EQ(m_engine.added, (std::vector<std::string> { "people", "name=O'Hara:5", "age=5:3" }));
    EXPECT_TRUE(m_engine.executed.empty());

    // A nil record raises an exception where a record without columns, as the next test shows, is
    // still inserted.
    RaiseRecorder raises;
    databaseInsertRecord(db.get(), name("people"), nullptr);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
}

TEST_F(InsertRecordTest, WithoutAddTableRecordAnInsertStatementRuns)
{
    // With this entry nil, InsertRecord has to write the statement itself.
    m_table.addTableRecord = nullptr;
    Held db(TALVdbDatabaseFromDBDatabase(&m_engine, &m_table));
    Held record(CreateInstance(DatabaseRecordDefinition()));
    setDatabaseRecordIntegerColumn(record.get(), name("age"), 5);
    setDatabaseRecordColumn(record.get(), name("name"), str("O'Hara").record());
    databaseInsertRecord(db.get(), name("people"), record.get());
    Held empty(CreateInstance(DatabaseRecordDefinition()));
    databaseInsertRecord(db.get(), name("t"), empty.get());
    Held typed(CreateInstance(DatabaseRecordDefinition()));
    setDatabaseRecordDoubleColumn(typed.get(), name("d"), 0.5);
    SetDatabaseRecordInt64Column(typed.get(), name("i"), -3);
    SetDatabaseRecordBooleanColumn(typed.get(), name("b"), false);
    SetDatabaseRecordCurrencyColumn(typed.get(), name("c"), 12345);
    setDatabaseRecordColumn(typed.get(), name("s"), nullptr);
    databaseInsertRecord(db.get(), name("t"), typed.get());
    // The columns again run from the newest to the oldest. Integers and doubles are written bare;
    // texts, Booleans and Currency are quoted, with quotes inside doubled. A nil text becomes '',
    // and the Currency count 12345 becomes '1.2345'.
    EXPECT_EQ(m_engine.executed, (std::vector<std::string> {
                                     "insert into people(name,age) values ('O''Hara',5)",
                                     "insert into t() values ()",
                                     "insert into t(s,c,b,i,d) values ('','1.2345','false',-3,0.5)",
                                 }));

    // Not connected and nothing to reconnect from: nothing runs.
    m_engine.executed.clear();
    // The list was cleared just before, so a statement found after this could come only from the
    // insert into the closed database.
    databaseClose(db.get());
    databaseInsertRecord(db.get(), name("people"), record.get());
    EXPECT_TRUE(m_engine.executed.empty());
}

} // namespace
