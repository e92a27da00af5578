// The table layer: system tables, the schema cache, creating tables, adding
// columns and rows, and the value texts of each column type.
#include "tests/database/engine_database_fixture.h"

namespace {

// Drives the engine's table functions against a new database per test and compares what comes
// back: rows read through cursors, and error codes with their texts. Statements within a test
// build on each other, since rows and tables left by earlier ones decide what later ones return,
// so their order matters. Several tests hold a list of cases run in one loop, while others commit,
// roll back or reopen to see what remains. The last test uses no database and calls the date and
// time parsers directly.
class EngineTablesTest : public EngineDatabaseFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since create() works on what it prepares.
        EngineDatabaseFixture::SetUp();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test runs without
        // a database.
        ASSERT_TRUE(create());
    }
};

// Gives the schema of one table as rows of text. The unique_ptr closes the cursor on both ways
// out.
Rows field_schema(EngineDatabase* db, char const* table)
{
    std::unique_ptr<EngineCursor, EngineDatabaseFixture::CursorCloser> cursor(
        OpenFieldSchemaCursor(db, TALVstring::FromCString(table)));
    // A made-up row stands for a failed open, so the caller's comparison fails with readable
    // output and no null cursor is used.
    if (!cursor)
        return { { "(no cursor)" } };
    // The cursor is moved onto its first row before all_rows collects; the table list below is
    // read in the same way.
    SchemaCursorDefinition.nextRow(cursor.get());
    return EngineDatabaseFixture::all_rows(cursor.get(), SchemaCursorDefinition);
}

TEST_F(EngineTablesTest, ColumnsAreListedByNameAndSurviveReopening)
{
    // The key list holds zero-based positions in the columns as declared here, so { 0 } makes b
    // the key, although a comes first once the columns are sorted by name.
    ASSERT_EQ(create_table("People", { { "b", kDBTypeInteger, false }, { "a", kDBTypeChar }, { "c", kDBTypeDate } },
                           { 0 }),
              0);
    // The table was created as People with a column b, but is addressed as people and B: an insert
    // finds both names whatever their case.
    ASSERT_EQ(insert("people", { { "B", "7" }, { "a", "x" }, { "c", "2006-10-02" } }), 0);
    // Both flags are true for b alone, the column that is declared not null and is also the key.
    Rows schema { { "a", "5", "false", "false", "0" }, { "b", "3", "true", "true", "0" },
                  { "c", "8", "false", "false", "0" } };
    EXPECT_EQ(field_schema(m_db, "PEOPLE"), schema);
    // Values follow the sorted columns a, b, c. The date went in as 2006-10-02 and comes out as
    // 2006-10-2, because the day is written without a leading zero.
    EXPECT_EQ(select("People"), (Rows { { "x", "7", "2006-10-2" } }));
    {
        // The inner block ends this cursor's life before the commit and the reopening below.
        Cursor c = cursor("People");
        EXPECT_EQ(column_names(c.get()), (std::vector<std::string> { "a", "b", "c" }));
    }
    TalvdbCommitTransaction(m_db);
    reopen();
    EXPECT_EQ(field_schema(m_db, "people"), schema);
    EXPECT_EQ(select("People"), (Rows { { "x", "7", "2006-10-2" } }));
    uint8_t const nameKey[] = { 1 };
    // Only the opening is tested: the unique_ptr deletes the returned cursor at the end of the
    // statement.
    EXPECT_TRUE(std::unique_ptr<BTreeCursor>(m_db->file->OpenTable(TALVstring::FromCString("SYS$TABLES"), nullptr,
                                                                   nameKey, 1)));
    // The table list, in the collation order of the names.
    ASSERT_EQ(create_table("apples", { { "k", kDBTypeInteger } }), 0);
    std::unique_ptr<EngineCursor, CursorCloser> list(OpenTableListCursor(m_db));
    TableCursorDefinition.nextRow(list.get());
    // By byte value the capital P of People would come before the small a of apples; the expected
    // order shows that the collation does not go by byte value.
    EXPECT_EQ(all_rows(list.get(), TableCursorDefinition), (Rows { { "apples" }, { "People" } }));
}

TEST_F(EngineTablesTest, CreateTableRefusals)
{
    // This table makes the first case fail: T is refused because t exists, so table names that
    // differ only in case collide.
    ASSERT_EQ(create_table("t", { { "a", kDBTypeInteger } }), 0);
    struct Case {
        char const* table;
        std::vector<ColumnSpec> columns;
        std::vector<uint8_t> key;
        int32_t code;
        char const* text;
    } const cases[] = {
        { "T", { { "a", kDBTypeInteger } }, {}, 2000, "Unable to create T because it already exists" },
        { "u", { { "a", kDBTypeTimestamp } }, {}, 2002,
          "Unable to create u because an unsupported column type was used" },
        { "v", { { "a", kDBTypeCurrency } }, {}, 2002,
          "Unable to create v because an unsupported column type was used" },
        { "w", { { "a", kDBTypeInteger }, { "b", kDBTypeInteger } }, { 1, 1 }, 2002,
          "Unable to create w because its primary key is not a list of distinct columns" },
        { "x", { { "a", kDBTypeInteger } }, { 3 }, 2002,
          "Unable to create x because its primary key is not a list of distinct columns" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(create_table(c.table, c.columns, c.key), c.code);
        EXPECT_EQ(error_text(), c.text);
        // The insert shows that the refused table does not exist. For T that name would reach the
        // existing t, where a = 1 is a valid row, so an unknown name is used in its place.
        EXPECT_EQ(insert(c.table == std::string("T") ? "zz" : c.table, { { "a", "1" } }), 2003)
            << "no table was entered";
    }
}

// Each case breaks one rule and expects that rule's code and text. All cases run on the same
// table, so a refused insert must leave nothing behind for the next one.
TEST_F(EngineTablesTest, InsertErrorsInTheOrderOfTheChecks)
{
    ASSERT_EQ(create_table("t",
                           { { "k", kDBTypeInteger, false }, { "d", kDBTypeDate }, { "h", kDBTypeTime },
                             { "s", kDBTypeChar } },
                           { 0 }),
              0);
    // The row that the primary key case, k = 1, collides with.
    ASSERT_EQ(insert("t", { { "k", "1" } }), 0);
    std::string longText(8200, 'x');
    // More values than the table has columns: each row slot lies 8 bytes
    // further on, past what a 16-bit offset reaches.
    std::vector<std::pair<char const*, char const*>> wide(5000, { "s", "x" });
    // With 5000 slots of 8 bytes before it, this one starts at 40000, beyond 32767, the largest
    // signed 16-bit number. As k is present, NOT NULL cannot be the cause of the refusal, and the
    // count must be reported ahead of the repeated s.
    wide.push_back({ "k", "9" });
    struct Case {
        char const* table;
        std::vector<std::pair<char const*, char const*>> values;
        int32_t code;
        char const* text;
    } const cases[] = {
        { "nope", { { "k", "1" } }, 2003, "Unknown table nope" },
        { "t", wide, 2003, "Too many columns for table t" },
        { "t", { { "d", "2006-10-02" } }, 2003, "NotNull column violation" },
        { "t", { { "k", "2" }, { "zz", "1" } }, 2003, "Unknown column zz" },
        { "t", { { "k", "2" }, { "s", "a" }, { "S", "b" } }, 2003, "Column S is given twice" },
        { "t", { { "k", "2" }, { "d", "2006/10/02" } }, 2003, "Invalid date format" },
        { "t", { { "k", "2" }, { "h", "12" } }, 2003, "Invalid time format" },
        { "t", { { "k", "1" } }, 2005, "Insert failed: primary key violation" },
        { "t", { { "k", "3" }, { "s", longText.c_str() } }, 2006, "Insert failed: data too long" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(insert(c.table, c.values), c.code);
        EXPECT_EQ(error_text(), c.text);
    }
    // A success clears the code; the old text is no longer reported.
    EXPECT_EQ(insert("t", { { "k", "4" } }), 0);
    // With the code at 0 error_text gives "(nil)", although the next line finds the last failure's
    // text still stored at its full length.
    EXPECT_EQ(error_text(), "(nil)");
    EXPECT_EQ(m_db->lastErrorText.Length(), std::strlen("Insert failed: data too long"));
    // The refused rows with k of 2, 3 and 9 left no trace; only the two successful inserts are
    // there.
    EXPECT_EQ(select("t", nullptr, { "k" }), (Rows { { "1" }, { "4" } }));
}

TEST_F(EngineTablesTest, ValueTextsByColumnType)
{
    ASSERT_EQ(create_table("v", { { "n", kDBTypeInteger }, { "v", kDBTypeChar } }), 0);
    // Each case pairs the text inserted with the text read back. A small integer keeps the low 16
    // bits, so 70000 becomes 70000 - 65536 = 4464. An integer is read up to the first character
    // that is no digit, so 12abc gives 12. Dates are not checked against the calendar: month 13
    // and day 45 stay. For a boolean, True and TRUE count as true, but yes and 1 do not.
    struct Case {
        int32_t type;
        char const* text;
        char const* stored;
    } const cases[] = {
        { kDBTypeSmallInt, "70000", "4464" },
        { kDBTypeSmallInt, "-5", "-5" },
        { kDBTypeInteger, "12abc", "12" },
        { kDBTypeFloat, "1.5", "f1.500000" },
        { kDBTypeDouble, "-2.25e2", "d-225.000000" },
        { kDBTypeDate, " 2006-10-02 08:00 ", "2006-10-2" },
        { kDBTypeDate, "2006-13-45", "2006-13-45" },
        { kDBTypeTime, "12:30", "12:30:0" },
        { kDBTypeTime, "2006-10-02 12:30:15", "12:30:15" },
        { kDBTypeBoolean, "True", "true" },
        { kDBTypeBoolean, "TRUE", "true" },
        { kDBTypeBoolean, "yes", "false" },
        { kDBTypeBoolean, "1", "false" },
        { kDBTypeChar, "it's", "it's" },
        { kDBTypeBinary, "inline bytes", "inline bytes" },
        { kDBTypeLongText, "a long text", "a long text" },
        { kDBTypeLongBinary, "", "" },
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets a table of its own, named after its position from zero: t0, t1 and so on.
        std::string table = "t" + std::to_string(n++);
        ASSERT_EQ(create_table(table.c_str(), { { "x", c.type } }), 0);
        ASSERT_EQ(insert(table.c_str(), { { "x", c.text } }), 0);
        EXPECT_EQ(select(table.c_str()), (Rows { { c.stored } }));
    }
    // A BLOB much longer than a record reads back whole, after reopening too.
    std::string big(30000, 'q');
    // t15 is the table of the long text case, the sixteenth in the list. A case added or removed
    // before it shifts the number.
    ASSERT_EQ(insert("t15", { { "x", big.c_str() } }), 0);
    reopen();
    // The table already holds "a long text" from the loop, so the big value is taken from the last
    // row.
    EXPECT_EQ(select("t15").back(), (std::vector<std::string> { big }));
}

TEST_F(EngineTablesTest, AddingColumns)
{
    ASSERT_EQ(create_table("t", { { "a", kDBTypeInteger } }), 0);
    ASSERT_EQ(insert("t", { { "a", "1" } }), 0);
    EXPECT_EQ(add_column("t", { "B", kDBTypeChar }), 0);
    EXPECT_EQ(add_column("t", { "b", kDBTypeInteger }), 0) << "names differing in case are different columns";
    // An exact repeat of B is refused with the error of a repeated key, not with a message about
    // columns.
    EXPECT_EQ(add_column("t", { "B", kDBTypeChar }), 2005);
    EXPECT_EQ(error_text(), "Insert failed: primary key violation");
    EXPECT_EQ(add_column("t", { "c", kDBTypeTimestamp }), 2002);
    EXPECT_EQ(error_text(), "Unable to add c because an unsupported  type was used");
    EXPECT_EQ(add_column("none", { "c", kDBTypeChar }), 2003);
    EXPECT_EQ(error_text(), "Unable to add column c because table 'none' doesn't exist");
    // The acquired table must be handed back with ReleaseEngineTable, which happens below before
    // the next column is added.
    EngineTable* table = AcquireEngineTable(m_db, FindTableId(m_db, TALVstring::FromCString("t")));
    ASSERT_TRUE(table);
    std::vector<int> ids;
    for (EngineColumn const& column : table->columns)
        ids.push_back(column.columnId);
    EXPECT_EQ(ids, (std::vector<int> { 0, 1, 2 })) << "a, B, b: ids in the order of addition";
    ReleaseEngineTable(table);
    ASSERT_EQ(add_column("t", { "x", kDBTypeChar }), 0);
    ASSERT_EQ(insert("t", { { "a", "2" }, { "X", "y" } }), 0);
    // The first row was stored before x existed and reads as NULL there. The second was given as X
    // and still reached x.
    EXPECT_EQ(select("t", nullptr, { "a", "x" }), (Rows { { "1", "NULL" }, { "2", "y" } }));
}

// Inserts that give the same name records, one after the other, as a
// caller that keeps its names does: each must see the columns as they are.
TEST_F(EngineTablesTest, InsertsOfTheSameNamesSeeTheColumnsAsTheyAre)
{
    ASSERT_EQ(create_table("t", { { "k", kDBTypeInteger, false }, { "v", kDBTypeChar } }, { 0 }), 0);
    // These strings live for the whole test, so every insert passes the same name records. K is in
    // another case than the column k on purpose of the lookup.
    TALVstring k = TALVstring::FromCString("K"), v = TALVstring::FromCString("v"),
               w = TALVstring::FromCString("w"), table = TALVstring::FromCString("t");
    auto insert_named = [&](std::vector<std::pair<TALVstring*, char const*>> const& values) {
        std::vector<TALVstring> texts;
        // Reserving first keeps push_back from moving the strings while the list already points at
        // their records.
        texts.reserve(values.size());
        // The list has its full size from the start because each node stores the address of the
        // next; growing it would leave those addresses dangling.
        std::vector<RecordColumn> list(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            texts.push_back(TALVstring::FromCString(values[i].second));
            // The last node gets a null next, which ends the list.
            list[i] = { i + 1 < values.size() ? &list[i + 1] : nullptr, values[i].first->record(),
                        texts.back().record(), 0 };
        }
        TalvdbAddTableRecord(m_db, table.record(), list.data());
        return error();
    };
    EXPECT_EQ(insert_named({ { &k, "1" }, { &v, "a" } }), 0);
    EXPECT_EQ(insert_named({ { &v, "b" }, { &k, "2" } }), 0) << "the same names in another order";
    EXPECT_EQ(insert_named({ { &v, "c" } }), 2003) << "NOT NULL k left out";
    EXPECT_EQ(insert_named({ { &v, "c" } }), 2003) << "and again";
    EXPECT_EQ(insert_named({ { &k, "3" }, { &w, "x" } }), 2003);
    EXPECT_EQ(error_text(), "Unknown column w");
    TalvdbCommitTransaction(m_db);
    // The commit just before fixes rows 1 and 2, so the rollback further down takes back this
    // column and rows 3 and 4 only.
    ASSERT_EQ(add_column("t", { "W", kDBTypeInteger }), 0);
    EXPECT_EQ(insert_named({ { &k, "3" }, { &w, "30" } }), 0) << "a column added since";
    EXPECT_EQ(insert_named({ { &k, "4" }, { &w, "40" } }), 0);
    // The same record appears twice, and the message names the column as the caller wrote it, K.
    EXPECT_EQ(insert_named({ { &k, "5" }, { &k, "50" } }), 2003);
    EXPECT_EQ(error_text(), "Column K is given twice");
    TalvdbRollbackTransaction(m_db);
    EXPECT_EQ(insert_named({ { &k, "6" }, { &w, "60" } }), 2003) << "the column the rollback removed";
    EXPECT_EQ(error_text(), "Unknown column w");
    EXPECT_EQ(insert_named({ { &k, "7" }, { &v, "g" } }), 0);
    // Rows 3 and 4 went with the rollback and W with them, so two columns are left and row 7
    // follows row 2.
    EXPECT_EQ(select("t"), (Rows { { "1", "a" }, { "2", "b" }, { "7", "g" } }));
}

TEST(EngineTextParsers, DatesAndTimes)
{
    // Each text goes to both parsers, and date and time say which should accept it. Two hyphens
    // are enough for a date: x-y-z is accepted with three zeros. A time needs two or three parts,
    // so 12 and 1:2:3:4 are refused, and 12:30 gets 0 seconds.
    struct Case {
        char const* text;
        bool date;
        int year, month, day;
        bool time;
        int hour, minute, second;
    } const cases[] = {
        { "2006-10-02", true, 2006, 10, 2, false, 0, 0, 0 },
        { "  2006-10-02 08:00  ", true, 2006, 10, 2, true, 8, 0, 0 },
        { "2006/10/02", false, 0, 0, 0, false, 0, 0, 0 },
        { "12:30", false, 0, 0, 0, true, 12, 30, 0 },
        { "12:30:15", false, 0, 0, 0, true, 12, 30, 15 },
        { "12", false, 0, 0, 0, false, 0, 0, 0 },
        { "1:2:3:4", false, 0, 0, 0, false, 0, 0, 0 },
        { "x-y-z", true, 0, 0, 0, false, 0, 0, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        TALVstring text = TALVstring::FromCString(c.text);
        // Both parsers write to the same three variables, so the date is compared before the time
        // parser runs.
        int16_t a = 0, b = 0, d = 0;
        ASSERT_EQ(ParseDateText(text, a, b, d), c.date);
        // The numbers are compared only after an accepted text; what a refusal leaves in them is
        // not tested.
        if (c.date) {
            EXPECT_EQ((std::vector<int> { a, b, d }), (std::vector<int> { c.year, c.month, c.day }));
        }
        ASSERT_EQ(ParseTimeText(text, a, b, d), c.time);
        if (c.time) {
            EXPECT_EQ((std::vector<int> { a, b, d }), (std::vector<int> { c.hour, c.minute, c.second }));
        }
    }
}

}   // namespace
