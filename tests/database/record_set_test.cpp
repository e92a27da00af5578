// tests/database/record_set_test.cpp
//
// RecordSet over a cursor of the tests' own: the first move made while
// wrapping, moves with their slots present and absent, fields by name and
// number, and Edit and Update through updateRow, updateFields and the
// UPDATE statements written for engines without either.
#include "tests/database/fake_engine.h"

#include "database/classes/record_set_updates.h"

#include <gtest/gtest.h>

using namespace fake;

namespace {

// Gives each test its own two-row cursor and its own copy of the slot table. Sets get pointers to
// both, so clearing a slot or changing the rows also reaches sets already wrapped. The members
// outlive whatever a test body holds.
class RecordSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log().clear();
        // The first and third names differ only in case, for the lookup that must choose between
        // them.
        m_cursor.columns = { "Name", "city", "NAME" };
        m_cursor.rows = {
            { bytes(kDBTypeText, "Ann"), bytes(kDBTypeText, "Oslo"), bytes(kDBTypeText, "dup") },
            { bytes(kDBTypeText, "Bob"), bytes(kDBTypeNull, ""), bytes(kDBTypeText, "dup2") },
        };
    }
    // Sets still held at the end of a test body log their close when released, which happens
    // before this runs.
    void TearDown() override { log().clear(); }

    // Wrapping makes the first MoveNext, so a test that wraps the same cursor again puts its
    // position back to -1 first. The caller must release the set it gets.
    RuntimeObject* wrap() { return TALVdbCursorFromDBCursor(&m_cursor, &m_table); }

    Cursor m_cursor;
    DBCursorDefinition m_table = fullCursorTable();
};

TEST_F(RecordSetTest, WrappingMovesOntoTheFirstRowAndSetsBOFOnlyForAnEmptySet)
{
    struct Case {
        size_t rows;
        bool nextRowSlot;
        bool bof;
        bool eof;
        char const* why;
    };
    Case const cases[] = {
        { 2, true, false, false, "rows: on the first" },
        { 0, true, true, true, "no rows: BOF and EOF" },
        { 2, false, true, true, "no nextRow: at EOF at once" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // Going from 0 back to 2 makes rows without values, which is enough here because only the
        // flags are read.
        m_cursor.rows.resize(c.rows);
        m_cursor.position = -1;
        m_table = fullCursorTable();
        if (!c.nextRowSlot)
            m_table.nextRow = nullptr;
        Held set(wrap());
        ASSERT_NE(set.get(), nullptr);
        EXPECT_EQ(cursorBOFGetter(set.get(), 0), c.bof);
        EXPECT_EQ(cursorEOFGetter(set.get(), 0), c.eof);
        // The first move is counted even when it finds no row or has no slot to call.
        EXPECT_EQ(AsCursor(set.get())->moveCount, 1);
        EXPECT_TRUE(IsRegisteredOpenCursor(set.get()));
    }
}

TEST_F(RecordSetTest, MovesCallTheirSlotsAndLeaveTheFlags)
{
    Held set(wrap());
    CursorMoveLast(set.get());
    CursorMovePrev(set.get());
    CursorMoveFirst(set.get());
    // The first move made by wrapping is not in the list: the tests' nextRow writes no log entry.
    EXPECT_EQ(log(), (std::vector<std::string> { "moveLast", "movePrevious", "moveFirst" }));
    cursorMoveNext(set.get());
    cursorMoveNext(set.get());
    EXPECT_TRUE(cursorEOFGetter(set.get(), 0));
    EXPECT_FALSE(cursorBOFGetter(set.get(), 0));
    // One move from wrapping and two from MoveNext; MoveLast, MovePrevious and MoveFirst are not
    // counted.
    EXPECT_EQ(AsCursor(set.get())->moveCount, 3);
    log().clear();
    cursorDeleteRecord(set.get());
    EXPECT_TRUE(log().empty()) << "at EOF there is no row to delete";
    CursorMoveFirst(set.get());
    EXPECT_TRUE(cursorEOFGetter(set.get(), 0)) << "other moves leave EOF alone";

    m_table.movePrevious = m_table.moveFirst = m_table.moveLast = nullptr;
    m_table.deleteRow = nullptr;
    log().clear();
    // Puts the new set on a row, so that the delete below is held back by its missing slot and not
    // by EOF.
    m_cursor.position = -1;
    Held bare(wrap());
    CursorMoveLast(bare.get());
    CursorMovePrev(bare.get());
    CursorMoveFirst(bare.get());
    cursorDeleteRecord(bare.get());
    EXPECT_TRUE(log().empty());
}

// A cursor table that tells whether its cursor stands on a row: its set's
// EOF follows MovePrevious, MoveFirst and MoveLast too.
TEST_F(RecordSetTest, EOFFollowsTheMovesOfATableThatTellsWhereItStands)
{
    // A table takes one row test for good, so both the table and the result are static: if the
    // test runs twice in one process, the registration is not tried again and refused.
    static DBCursorDefinition s_telling = fullCursorTable();
    static bool const s_registered = RegisterCursorRowTest(&s_telling, [](DBCursor c) {
        Cursor const* cursor = static_cast<Cursor const*>(c);
        return cursor->position >= 0 && cursor->position < int32_t(cursor->rows.size());
    });
    ASSERT_TRUE(s_registered);
    EXPECT_FALSE(RegisterCursorRowTest(&s_telling, [](DBCursor) { return true; })) << "one test a table";
    Held set(TALVdbCursorFromDBCursor(&m_cursor, &s_telling));
    // From the first of two rows, one move reaches Bob and the second goes past him, which raises
    // EOF.
    cursorMoveNext(set.get());
    cursorMoveNext(set.get());
    ASSERT_TRUE(cursorEOFGetter(set.get(), 0));
    CursorMovePrev(set.get());
    EXPECT_FALSE(cursorEOFGetter(set.get(), 0)) << "MovePrevious from past the end";
    cursorMoveNext(set.get());
    CursorMoveFirst(set.get());
    EXPECT_FALSE(cursorEOFGetter(set.get(), 0));
    cursorMoveNext(set.get());
    cursorMoveNext(set.get());
    CursorMoveLast(set.get());
    EXPECT_FALSE(cursorEOFGetter(set.get(), 0));
    // The rows vanish under an open set. MoveFirst asks the row test, which finds no row at any
    // position, and EOF goes up again.
    m_cursor.rows.clear();
    CursorMoveFirst(set.get());
    EXPECT_TRUE(cursorEOFGetter(set.get(), 0)) << "no rows left";
}

// A set made empty whose cursor later comes to a row by MoveNext stands on
// it: BOF goes down with EOF and the fields read the row.
TEST_F(RecordSetTest, ASetMadeEmptyReadsTheRowMoveNextComesTo)
{
    auto rows = std::move(m_cursor.rows);
    // A vector that was moved from may hold anything, so it is cleared to be surely empty.
    m_cursor.rows.clear();
    Held set(wrap());
    ASSERT_TRUE(cursorBOFGetter(set.get(), 0));
    m_cursor.rows = std::move(rows);
    // The move made while wrapping may have changed the position even without rows; from -1 the
    // next move comes to Ann.
    m_cursor.position = -1;
    cursorMoveNext(set.get());
    EXPECT_FALSE(cursorEOFGetter(set.get(), 0));
    EXPECT_FALSE(cursorBOFGetter(set.get(), 0));
    Held name(cursorGetFieldByIndex(set.get(), 1));
    EXPECT_EQ(text(TALVstring::adopt(cursorFieldStringValueGetter(name.get(), 0)).record()), "Ann");
    cursorMoveNext(set.get());
    cursorMoveNext(set.get());
    EXPECT_TRUE(cursorEOFGetter(set.get(), 0));
    EXPECT_FALSE(cursorBOFGetter(set.get(), 0)) << "past the end of rows it had";
}

TEST_F(RecordSetTest, FieldsByNameAndNumber)
{
    Held set(wrap());
    EXPECT_EQ(cursorFieldCount(set.get(), 0), 3);
    // Names are matched without regard to case, so "name" fits both column 0 and column 2.
    Held byName(cursorGetFieldByName(set.get(), str("name").record()));
    ASSERT_NE(byName.get(), nullptr);
    EXPECT_EQ(AsField(byName.get())->column, 0) << "the first of two equal names wins";
    EXPECT_EQ(cursorGetFieldByName(set.get(), str("country").record()), nullptr);
    // Fields are numbered from 1, so with three columns 0 and 4 are both outside. The field itself
    // keeps the column counted from 0: number 3 is column 2.
    EXPECT_EQ(cursorGetFieldByIndex(set.get(), 0), nullptr);
    EXPECT_EQ(cursorGetFieldByIndex(set.get(), 4), nullptr);
    Held third(cursorGetFieldByIndex(set.get(), 3));
    ASSERT_NE(third.get(), nullptr);
    EXPECT_EQ(AsField(third.get())->column, 2);
    EXPECT_EQ(RecordSetRecordCount(set.get()), 2);
    EXPECT_EQ(RecordSetColumnType(set.get(), 0), 100);
    EXPECT_EQ(RecordSetColumnType(set.get(), -1), -1);

    // Without columnName the columns are field1, field2, ...
    m_table.columnName = nullptr;
    m_table.rowCount = nullptr;
    m_table.columnType = nullptr;
    m_cursor.position = -1;
    Held unnamed(wrap());
    // The made-up names are matched without regard to case too, and their number is the field's,
    // counted from 1.
    Held second(cursorGetFieldByName(unnamed.get(), str("FIELD2").record()));
    ASSERT_NE(second.get(), nullptr);
    EXPECT_EQ(text(TALVstring::adopt(cursorFieldNameGetter(second.get(), 0)).record()), "field2");
    // Without the slots, the row count and the column type are answered with -1.
    EXPECT_EQ(RecordSetRecordCount(unnamed.get()), -1);
    EXPECT_EQ(RecordSetColumnType(unnamed.get(), 0), -1);

    // Without columnCount nothing can be found.
    m_table.columnCount = nullptr;
    m_cursor.position = -1;
    Held uncounted(wrap());
    // With a count of 0 every number is out of range and a search by name has no column to look
    // at.
    EXPECT_EQ(cursorFieldCount(uncounted.get(), 0), 0);
    EXPECT_EQ(cursorGetFieldByIndex(uncounted.get(), 1), nullptr);
    EXPECT_EQ(cursorGetFieldByName(uncounted.get(), str("field1").record()), nullptr);
}

TEST_F(RecordSetTest, AFieldKeepsItsSetAlive)
{
    // Plain pointers instead of Held, because the order in which the two are released is what is
    // tested.
    RuntimeObject* set = wrap();
    RuntimeObject* field = cursorGetFieldByIndex(set, 1);
    RuntimeUnlockObject(set);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(text(TALVstring::adopt(cursorFieldStringValueGetter(field, 0)).record()), "Ann");
    // The field had the last hold on the set, so letting it go ends the set and closes the cursor.
    RuntimeUnlockObject(field);
    EXPECT_EQ(log(), (std::vector<std::string> { "closeCursor cursor" }));
}

// A set that only its holder keeps may be closed and lent to the next
// wrap, which fills it as a new set: the same object, on its first row,
// registered once. A set that something else holds is left alone.
TEST_F(RecordSetTest, AClosedSetIsLentToTheNextWrapAsANewOne)
{
    RuntimeObject* set = wrap();
    // Takes the move count to 2, so that the 0 expected after the set is kept shows a real reset.
    cursorMoveNext(set);
    RuntimeObject* field = cursorGetFieldByIndex(set, 1);
    EXPECT_FALSE(KeepClosedRecordSet(set)) << "the field holds it too";
    EXPECT_TRUE(log().empty()) << "and it stays open";
    RuntimeUnlockObject(field);
    ASSERT_TRUE(KeepClosedRecordSet(set));
    EXPECT_EQ(log(), (std::vector<std::string> { "closeCursor cursor" }));
    DatabaseCursorObject const* fields = AsCursor(set);
    EXPECT_EQ(fields->engineCursor, nullptr);
    EXPECT_EQ(fields->moveCount, 0);
    EXPECT_EQ(fields->eof, 0);
    EXPECT_EQ(fields->bof, 0);

    Cursor other;
    // Wrapped before anything is on offer; otherwise this wrap would take the offered set.
    RuntimeObject* stranger = TALVdbCursorFromDBCursor(&other, &m_table);
    ASSERT_TRUE(OfferRecordSet(set));
    EXPECT_FALSE(OfferRecordSet(stranger)) << "one set is on offer at a time";
    m_cursor.position = -1;
    ASSERT_EQ(wrap(), set);
    EXPECT_EQ(WithdrawRecordSet(set), nullptr) << "the wrap took it";
    EXPECT_EQ(AsCursor(set)->moveCount, 1);
    EXPECT_FALSE(cursorBOFGetter(set, 0));
    EXPECT_EQ(text(CursorColumnText(set, 0).record()), "Ann");
    EXPECT_TRUE(IsRegisteredOpenCursor(set));
    cursorClose(set);
    // If the wrap had registered the set a second time, closing it would leave one node behind and
    // the set would still be found.
    EXPECT_FALSE(IsRegisteredOpenCursor(set)) << "one node, which the close took";

    // Kept and offered but taken by no wrap: given back, then let go.
    ASSERT_TRUE(KeepClosedRecordSet(stranger));
    RuntimeUnlockObject(set);
    ASSERT_TRUE(OfferRecordSet(stranger));
    // Withdrawing gives back the set that no wrap took, and the keeper must still release it.
    EXPECT_EQ(WithdrawRecordSet(stranger), stranger);
    EXPECT_TRUE(IsRegisteredOpenCursor(stranger)) << "a kept set keeps its node";
    ReleaseKeptRecordSet(stranger);
    EXPECT_FALSE(IsRegisteredOpenCursor(stranger));
    RuntimeObject* fresh = wrap();
    EXPECT_NE(fresh, nullptr) << "nothing on offer: a new set";
    RuntimeUnlockObject(fresh);
}

TEST_F(RecordSetTest, UpdateThroughTheCursorsUpdateRow)
{
    Held set(wrap());
    Held name(cursorGetFieldByIndex(set.get(), 1));
    cursorFieldStringValueSetter(name.get(), 0, str("ignored").record());   // not editing
    EXPECT_EQ(AsCursor(set.get())->pendingEdits, nullptr);
    cursorEdit(set.get());
    EXPECT_EQ(log(), (std::vector<std::string> { "editRow cursor" }));
    cursorFieldStringValueSetter(name.get(), 0, str("Anna").record());
    // A second value for the same column replaces the first, so the update passes on one pair,
    // column 0 with "Anne".
    cursorFieldStringValueSetter(name.get(), 0, str("Anne").record());
    cursorUpdate(set.get());
    EXPECT_EQ(m_cursor.updatedRow, (std::vector<std::pair<int32_t, std::string>> { { 0, "Anne" } }));
    // Update ends the editing but keeps the pending edits, because the fields read them until the
    // set moves.
    EXPECT_FALSE(AsCursor(set.get())->editing);
    EXPECT_EQ(text(TALVstring::adopt(cursorFieldStringValueGetter(name.get(), 0)).record()), "Anne")
        << "pending edits show until the next move";
    cursorMoveNext(set.get());
    EXPECT_EQ(AsCursor(set.get())->pendingEdits, nullptr);
    cursorUpdate(set.get());   // without Edit: nothing
    EXPECT_EQ(m_cursor.updatedRow.size(), 1u);
}

TEST_F(RecordSetTest, UpdateWithoutUpdateRowWritesThroughTheOwningDatabase)
{
    m_table.updateRow = nullptr;
    // The engine and its table are declared before the holders that point to them, so they are
    // destroyed after the set and the database are released.
    Engine engine;
    DBEngineDefinition engineTable = fullEngineTable();
    Held db(TALVdbDatabaseFromDBDatabase(&engine, &engineTable));
    Held set(wrap());
    // With no updateRow the set writes through its database, so it must be tied to one before the
    // update.
    own(set.get(), db.get());
    Held name(cursorGetFieldByIndex(set.get(), 1));
    Held city(cursorGetFieldByIndex(set.get(), 2));

    cursorEdit(set.get());
    cursorFieldStringValueSetter(name.get(), 0, str("O'Hara").record());
    // A null record stands for NULL, not for empty text.
    cursorFieldStringValueSetter(city.get(), 0, nullptr);
    cursorUpdate(set.get());
    EXPECT_EQ(engine.updates, (std::vector<std::string> { "people!Name|rowid = 7|O'Hara", "people!city|rowid = 7|<null>" }))
        << "updateFields gets the oldest edit first";
    EXPECT_TRUE(engine.executed.empty());

    // Without updateFields: UPDATE statements through SQLExecute.
    engineTable.updateFields = nullptr;
    // No move has been made since the first update, so its edits are still pending. Only the name
    // is set again, yet the statement below also writes the city as NULL.
    cursorEdit(set.get());
    cursorFieldStringValueSetter(name.get(), 0, str("O'Hara").record());
    cursorUpdate(set.get());
    EXPECT_EQ(engine.executed,
              (std::vector<std::string> { "UPDATE [people] SET [Name] = 'O''Hara', [city] = NULL WHERE rowid = 7" }));

    // A cursor that cannot update a column writes nothing.
    engine.executed.clear();
    // The engine still has its SQL slot, so the empty list below comes from the column being
    // refused.
    m_cursor.updatable = false;
    cursorEdit(set.get());
    cursorFieldStringValueSetter(name.get(), 0, str("x").record());
    cursorUpdate(set.get());
    EXPECT_TRUE(engine.executed.empty());
}

TEST_F(RecordSetTest, UpdateStatementsGroupByTableAndConditionTheLastGroupFirst)
{
    // Each id is table!column. Table names are grouped without regard to case, so "People!city"
    // joins "people", and "nobang", having no '!', is left out.
    std::string ids[] = { "people!name", "towns!town", "people!age", "People!city", "people!zip", "nobang" };
    std::string conditions[] = { "rowid = 1", "rowid = 9", "rowid = 1", "rowid = 1", "rowid = 2", "x" };
    TALVstring values[] = { str("a'b"), str("Oslo"), str("7"), TALVstring(), str("0150"), str("v") };
    // The nodes only point into the three arrays above, which must stay unchanged until the
    // statements are built.
    ColumnUpdate nodes[6];
    for (int i = 5; i >= 0; --i) {
        // Node 0 heads the list, and the last node ends it with a null link.
        nodes[i] = ColumnUpdate { i < 5 ? &nodes[i + 1] : nullptr, ids[i].data(), int32_t(ids[i].size()),
                                  conditions[i].data(), int32_t(conditions[i].size()), values[i].record() };
    }
    std::vector<std::string> statements;
    for (TALVstring const& s : BuildUpdateStatements(nodes))
        statements.push_back(text(s.record()));
    // Nodes 0, 2 and 3 share table and condition and form one statement in list order, although
    // node 1 lies between them. Node 4 has the same table but another condition, so it gets its
    // own. Groups come out in the reverse of the order in which they first appear.
    EXPECT_EQ(statements, (std::vector<std::string> {
                              "UPDATE [people] SET [zip] = '0150' WHERE rowid = 2",
                              "UPDATE [towns] SET [town] = 'Oslo' WHERE rowid = 9",
                              "UPDATE [people] SET [name] = 'a''b', [age] = '7', [city] = NULL WHERE rowid = 1",
                          }));
}

TEST_F(RecordSetTest, AClosedSetAnswersAsAtEOFAndCallsNoSlot)
{
    Held set(wrap());
    Held field(cursorGetFieldByIndex(set.get(), 1));
    // Leaves an edit pending, so that closing has something to drop. The log is cleared afterwards
    // because Edit has its own entry.
    cursorEdit(set.get());
    cursorFieldStringValueSetter(field.get(), 0, str("x").record());
    log().clear();
    cursorClose(set.get());
    EXPECT_EQ(log(), (std::vector<std::string> { "closeCursor cursor" }));
    EXPECT_EQ(AsCursor(set.get())->pendingEdits, nullptr);
    log().clear();
    // A second close must not close the engine's cursor again, and the calls after it must not
    // reach a cursor that is gone.
    cursorClose(set.get());
    cursorMoveNext(set.get());
    CursorMoveFirst(set.get());
    cursorEdit(set.get());
    cursorDeleteRecord(set.get());
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(cursorEOFGetter(set.get(), 0));
    EXPECT_EQ(cursorFieldStringValueGetter(field.get(), 0), nullptr);
    // The closed cursor can no longer be asked for "Name", so the field falls back to the name
    // made from its number.
    EXPECT_EQ(text(TALVstring::adopt(cursorFieldNameGetter(field.get(), 0)).record()), "field1");

    // One the application makes itself is closed from the start.
    Held own(CreateInstance(RecordSetDefinition()));
    EXPECT_TRUE(cursorEOFGetter(own.get(), 0));
    EXPECT_EQ(cursorFieldCount(own.get(), 0), 0);
    // There is no cursor behind this set, so the call has nothing to close and must simply return.
    cursorClose(own.get());
}

} // namespace

namespace {

TEST_F(RecordSetTest, ACursorWithOnlyItsCountAndMovesStillWorksAsFarAsItCan)
{
    // The braces set every slot to null, so each call below that needs another slot must do
    // without it.
    DBCursorDefinition minimal {};
    minimal.columnCount = columnCount;
    minimal.nextRow = nextRow;
    Engine engine;
    DBEngineDefinition engineTable {};   // not even closeDatabase
    // With this slot an UPDATE could be sent, so an empty list later shows that none was built.
    engineTable.directExecute = directExecute;
    Held db(TALVdbDatabaseFromDBDatabase(&engine, &engineTable));
    Held set(TALVdbCursorFromDBCursor(&m_cursor, &minimal));
    own(set.get(), db.get());
    EXPECT_FALSE(cursorEOFGetter(set.get(), 0));
    Held field(cursorGetFieldByIndex(set.get(), 1));
    EXPECT_EQ(cursorFieldStringValueGetter(field.get(), 0), nullptr) << "no columnValue: empty";
    EXPECT_EQ(text(TALVstring::adopt(cursorFieldNameGetter(field.get(), 0)).record()), "field1");
    cursorEdit(set.get());
    cursorFieldStringValueSetter(field.get(), 0, str("x").record());
    cursorUpdate(set.get());
    EXPECT_TRUE(engine.executed.empty()) << "no getColumnUpdateInfo: no column can be updated";
    // Editing ends even though nothing could be written.
    EXPECT_FALSE(AsCursor(set.get())->editing);

    // Closing the database also closes the sets it owns, so the set leaves the register and reads
    // as at EOF.
    databaseClose(db.get());
    EXPECT_FALSE(IsRegisteredOpenCursor(set.get()));
    EXPECT_TRUE(cursorEOFGetter(set.get(), 0));
    EXPECT_EQ(AsDatabase(db.get())->connected, 0);
    // Neither table has a close slot, yet both objects count as closed. The log was not cleared in
    // this test, so Edit called no slot either.
    EXPECT_TRUE(log().empty());
}

} // namespace
