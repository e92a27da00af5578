// tests/database/database_class_test.cpp
//
// The Database class over an engine of the tests' own: wrapping, the
// error properties, commit and rollback with and without their slots,
// schema sets, connecting on demand, closing and the shutdown registry.
#include "tests/database/fake_engine.h"

#include "plugins/callbacks/database_callbacks.h"
#include "plugins/callbacks/environment_callbacks.h"
#include "runtime/image/symbol_table.h"
#include "runtime/objects/class_registry.h"

#include <gtest/gtest.h>

using namespace fake;

namespace {

// Every test gets its own engine and its own copies of the two slot tables, so it can clear slots
// without touching another test. Wrapped objects keep the addresses of m_engine and m_table. A
// slot cleared after wrapping is therefore missing for an existing database too, and both members
// must outlive the objects a test wraps.
class DatabaseClassTest : public ::testing::Test {
protected:
    // The call log is shared by all the fakes and lives outside the fixture, so it is emptied on
    // both sides of a test to keep entries from leaking into the next one.
    void SetUp() override { log().clear(); }
    void TearDown() override { log().clear(); }

    Engine m_engine;
    DBEngineDefinition m_table = fullEngineTable();
    DBCursorDefinition m_cursorTable = fullCursorTable();

    // Returns a reference the caller has to give back, either by putting it in a Held or by
    // unlocking it by hand.
    RuntimeObject* wrap() { return TALVdbDatabaseFromDBDatabase(&m_engine, &m_table); }
};

TEST_F(DatabaseClassTest, WrappingNilHandlesGivesNilAndRegistersNothing)
{
    // The tables passed here are valid, so the null handle alone must produce nil.
    EXPECT_EQ(TALVdbDatabaseFromDBDatabase(nullptr, &m_table), nullptr);
    EXPECT_EQ(TALVdbCursorFromDBCursor(nullptr, &m_cursorTable), nullptr);
}

TEST_F(DatabaseClassTest, RegisteringATableWritesOnlyTheFirstByteOfItsRegistrationWord)
{
    DBEngineDefinition engine = m_table;
    // The four bytes all differ and none is zero, so a write to any of them shows. Only the low
    // byte may go: 0xA1B2C3D4 becomes 0xA1B2C300.
    engine.registrationWord = 0xA1B2C3D4;
    DBEngineDefinition const before = engine;
    PluginRegisterDBEngine(&engine);
    EXPECT_EQ(engine.registrationWord, 0xA1B2C300u);
    // With the word put back, one memcmp over the whole struct shows that registration changed no
    // slot or other field.
    engine.registrationWord = before.registrationWord;
    EXPECT_EQ(std::memcmp(&engine, &before, sizeof engine), 0);

    DBCursorDefinition cursor = m_cursorTable;
    PluginRegisterDBCursor(&cursor);
    EXPECT_EQ(cursor.registrationWord, 0xABCDEF00u);
    // Null tables have to be tolerated. There is no result to compare, so returning without a
    // crash is the whole check.
    PluginRegisterDBEngine(nullptr);
    PluginRegisterDBCursor(nullptr);
}

TEST_F(DatabaseClassTest, AWrappedDatabaseIsConnectedAndRegisteredUntilClosed)
{
    Held db(wrap());
    ASSERT_NE(db.get(), nullptr);
    EXPECT_TRUE(RuntimeObjectIsa(db.get(), LookupObjectDefinition(DatabaseDefinition())));
    EXPECT_EQ(AsDatabase(db.get())->engineDatabase, &m_engine);
    EXPECT_EQ(AsDatabase(db.get())->engineTable, &m_table);
    EXPECT_EQ(AsDatabase(db.get())->connected, 1);
    EXPECT_TRUE(IsRegisteredOpenDatabase(db.get()));
    databaseClose(db.get());
    EXPECT_EQ(AsDatabase(db.get())->connected, 0);
    // Closing clears the connected flag but leaves the handle pointer in place, so a non-null
    // engineDatabase does not mean the database is open. Code has to test connected.
    EXPECT_EQ(AsDatabase(db.get())->engineDatabase, &m_engine) << "the handle is kept";
    EXPECT_FALSE(IsRegisteredOpenDatabase(db.get()));
}

TEST_F(DatabaseClassTest, AFreshDatabaseAnswersEmptyAndCallsNothing)
{
    // This object is made directly from the class, without an engine handle or table, so every
    // call below must cope with both being absent.
    Held db(CreateInstance(DatabaseDefinition()));
    EXPECT_FALSE(databaseErrorGetter(db.get(), 0));
    EXPECT_EQ(databaseErrorCodeGetter(db.get(), 0), 0);
    EXPECT_EQ(databaseErrorStringGetter(db.get(), 0), nullptr);
    EXPECT_EQ(databaseTableSchema(db.get()), nullptr);
    EXPECT_EQ(getDatabaseProperty(db.get(), str("anything").record()), nullptr);
    EXPECT_FALSE(DatabaseConnect(db.get()));
    databaseCommit(db.get());
    databaseRollback(db.get());
    databaseClose(db.get());
    EXPECT_TRUE(log().empty());
}

TEST_F(DatabaseClassTest, CommitAndRollbackUseTheirSlotsElseTheEnginesOwnSQL)
{
    // One row per way of ending a transaction. commitSlots and direct say which slots stay in the
    // table, log lists the expected slot calls, and executed lists the texts expected to arrive
    // through directExecute.
    struct Case {
        bool commitSlots;
        bool direct;
        std::vector<std::string> log;
        std::vector<std::string> executed;
        char const* why;
    };
    Case const cases[] = {
        { true, true, { "commit engine", "rollback engine" }, {}, "the transaction slots win" },
        { false, true, {}, { "commit", "rollback" }, "the texts through directExecute" },
        { false, false, {}, {}, "neither: nothing" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        log().clear();
        m_engine.executed.clear();
        // The table is refilled for each row because the lines below clear slots in it, and a slot
        // cleared for one row would otherwise stay missing in the next.
        m_table = fullEngineTable();
        if (!c.commitSlots)
            m_table.commitTransaction = nullptr, m_table.rollbackTransaction = nullptr;
        if (!c.direct)
            m_table.directExecute = nullptr;
        Held db(wrap());
        databaseCommit(db.get());
        databaseRollback(db.get());
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(m_engine.executed, c.executed);
        // Emptied here so that the last comparison sees only the close and what follows it. Commit
        // and rollback on the closed database must add nothing, even in the first row where both
        // slots are still present.
        log().clear();
        databaseClose(db.get());
        databaseCommit(db.get());
        databaseRollback(db.get());
        EXPECT_EQ(log(), (std::vector<std::string> { "closeDatabase engine" })) << "nothing after Close";
    }
}

TEST_F(DatabaseClassTest, TheFrontEndsErrorComesFirstThenTheEngines)
{
    m_engine.lastErrorCode = 2003;
    m_engine.lastErrorText = "engine trouble";
    Held db(wrap());
    EXPECT_TRUE(databaseErrorGetter(db.get(), 0));
    EXPECT_EQ(databaseErrorCodeGetter(db.get(), 0), 2003);
    // The getter hands over a reference, which adopt takes on and releases. Reading the text
    // without adopting it would leak the string.
    EXPECT_EQ(text(TALVstring::adopt(databaseErrorStringGetter(db.get(), 0)).record()), "engine trouble");

    // The engine still reports 2003 at this point, so reading 206 proves that the front end's code
    // takes precedence rather than merely filling a gap.
    TALVDatabaseSetError(db.get(), 206, "unknown column x");
    EXPECT_EQ(databaseErrorCodeGetter(db.get(), 0), 206);
    TALVstring message = TALVstring::adopt(databaseErrorStringGetter(db.get(), 0));
    EXPECT_EQ(text(message.record()), "unknown column x");
    EXPECT_EQ(message.Encoding(), kEncodingASCII);

    // With the engine's code at 0, the error seen next can come only from the front end's 201. The
    // engine's text is still "engine trouble", so a nil string also shows that the getter does not
    // fall back to it while a front end code is set.
    m_engine.lastErrorCode = 0;
    TALVDatabaseSetError(db.get(), 201, nullptr);
    EXPECT_TRUE(databaseErrorGetter(db.get(), 0));
    EXPECT_EQ(databaseErrorStringGetter(db.get(), 0), nullptr) << "a null text stores nil";

    // A statement's start clears the front end's code: the engine speaks again.
    m_engine.lastErrorCode = 2001;
    databaseSQLExecute(db.get(), str("select 1").record());
    EXPECT_EQ(databaseErrorCodeGetter(db.get(), 0), 2001);
    m_engine.lastErrorCode = 0;
    EXPECT_FALSE(databaseErrorGetter(db.get(), 0));
    // A null database is accepted and the error is dropped.
    TALVDatabaseSetError(nullptr, 1, "ignored");
}

TEST_F(DatabaseClassTest, SchemaMembersAndPropertiesNeedTheirSlots)
{
    m_engine.schemaCursor.columns = { "TableName" };
    m_engine.schemaCursor.rows = { { bytes(kDBTypeText, "people") } };
    m_engine.schemaTable = &m_cursorTable;
    Held db(wrap());
    Held tables(databaseTableSchema(db.get()));
    ASSERT_NE(tables.get(), nullptr);
    EXPECT_FALSE(cursorEOFGetter(tables.get(), 0));
    cursorClose(tables.get());
    // The fake engine's schema cursor is reused for the next schema call, so it is put back before
    // its first row.
    m_engine.schemaCursor.position = -1;
    log().clear();
    Held fields(databaseFieldSchema(db.get(), str("people").record()));
    EXPECT_NE(fields.get(), nullptr);
    // Only the first entry is compared: the schema request must come first, with the table name
    // passed through, and whatever opening the set logs afterwards does not matter here.
    EXPECT_EQ(log().front(), "fieldSchema people");
    EXPECT_EQ(text(TALVstring::adopt(getDatabaseProperty(db.get(), str("Version").record())).record()),
              "value of Version");

    // The database is already wrapped. Clearing the slots now still takes effect because the
    // object points at m_table instead of holding a copy.
    m_table.getTableSchemaCursor = nullptr;
    m_table.getFieldSchemaCursor = nullptr;
    m_table.getIndexSchemaCursor = nullptr;
    m_table.getProperty = nullptr;
    m_table.getLastErrorCode = nullptr;
    m_table.getLastErrorText = nullptr;
    // A nonzero engine code makes the check below meaningful: the 0 it expects must come from the
    // missing getLastErrorCode slot, not from an engine without errors.
    m_engine.lastErrorCode = 5;
    EXPECT_EQ(databaseTableSchema(db.get()), nullptr);
    EXPECT_EQ(databaseFieldSchema(db.get(), str("people").record()), nullptr);
    EXPECT_EQ(databaseIndexSchema(db.get(), str("people").record()), nullptr);
    EXPECT_EQ(getDatabaseProperty(db.get(), str("Version").record()), nullptr);
    EXPECT_EQ(databaseErrorCodeGetter(db.get(), 0), 0);
    EXPECT_EQ(databaseErrorStringGetter(db.get(), 0), nullptr);
}

TEST_F(DatabaseClassTest, ClosingADatabaseClosesItsSetsFirstAndEndsTheConnectionOnce)
{
    m_engine.schemaTable = &m_cursorTable;
    m_engine.schemaCursor.name = "schema";
    m_engine.schemaCursor.columns = { "TableName" };
    m_engine.schemaCursor.rows = { { bytes(kDBTypeText, "people") } };
    // The fake cursors are declared before the Held objects that wrap them, so they are destroyed
    // later and the wrappers never outlive the handles they point to.
    Cursor selected;
    selected.name = "selected";
    selected.columns = { "id" };
    selected.rows = { { scalar<int32_t>(kDBTypeInteger, 1) } };
    Cursor unrelated;
    unrelated.name = "unrelated";

    Held db(wrap());
    Held schema(databaseTableSchema(db.get()));
    Held set(TALVdbCursorFromDBCursor(&selected, &m_cursorTable));
    // Ties the set to the database, as a query's result would be. The schema set needs no such
    // call, since databaseTableSchema sets its owner itself.
    own(set.get(), db.get());
    Held other(TALVdbCursorFromDBCursor(&unrelated, &m_cursorTable));

    databaseClose(db.get());
    // The owned sets close newest first, "selected" before "schema", and the engine's database
    // goes last because its cursors depend on it. "unrelated" was wrapped last of all but has no
    // owner, so it is absent here.
    EXPECT_EQ(log(), (std::vector<std::string> { "closeCursor selected", "closeCursor schema",
                                                 "closeDatabase engine" }));
    for (RuntimeObject* closed : { set.get(), schema.get() }) {
        // A set of a closed database answers as a closed one.
        EXPECT_TRUE(cursorEOFGetter(closed, 0));
        EXPECT_EQ(cursorFieldCount(closed, 0), 0);
        EXPECT_EQ(cursorGetFieldByIndex(closed, 1), nullptr);
        EXPECT_EQ(RecordSetRecordCount(closed), -1);
        EXPECT_EQ(RecordSetColumnType(closed, 0), -1);
        EXPECT_FALSE(IsRegisteredOpenCursor(closed));
    }
    EXPECT_EQ(AsCursor(set.get())->database, nullptr) << "the owning reference is given back";
    EXPECT_TRUE(IsRegisteredOpenCursor(other.get()));

    log().clear();
    // The second close finds the database no longer connected, and reset then drops the test's
    // reference so that the finaliser runs. Neither may reach closeDatabase again.
    databaseClose(db.get());
    db.reset();
    EXPECT_TRUE(log().empty()) << "a second Close and the finaliser do not close the engine again";
}

TEST_F(DatabaseClassTest, ShutdownClosesEveryOpenSetThenEveryDatabase)
{
    Cursor first;
    first.name = "first";
    Cursor second;
    second.name = "second";
    Engine otherEngine;
    otherEngine.name = "other";
    // Plain pointers are used instead of Held because the objects must survive the shutdown below
    // and then be released by hand, to show that finalising them closes nothing more.
    RuntimeObject* db = wrap();
    RuntimeObject* db2 = TALVdbDatabaseFromDBDatabase(&otherEngine, &m_table);
    RuntimeObject* set1 = TALVdbCursorFromDBCursor(&first, &m_cursorTable);
    RuntimeObject* set2 = TALVdbCursorFromDBCursor(&second, &m_cursorTable);
    own(set1, db);
    // A second wrapper around the same fake cursor as set1. Releasing it logs "closeCursor first"
    // once and takes only this wrapper out of the registry, so set1 still closes with the same
    // text at shutdown.
    RuntimeObject* released = TALVdbCursorFromDBCursor(&first, &m_cursorTable);
    RuntimeUnlockObject(released);   // finalised, closed and unregistered at once
    EXPECT_EQ(log(), (std::vector<std::string> { "closeCursor first" }));
    log().clear();

    delete GetDatabaseShutdownContext();   // as the runtime's shutdown does
    // Both groups run newest first: set2 before set1, then db2 before db. Sets without an owner,
    // such as set2, are closed as well, and no database closes until every set is done.
    EXPECT_EQ(log(), (std::vector<std::string> { "closeCursor second", "closeCursor first", "closeDatabase other",
                                                 "closeDatabase engine" }));
    EXPECT_FALSE(IsRegisteredOpenDatabase(db));
    EXPECT_FALSE(IsRegisteredOpenCursor(set1));
    for (RuntimeObject* object : { set1, set2, db, db2 })
        RuntimeUnlockObject(object);
    // The log still holds the four entries from the shutdown, so the finalisers added none.
    EXPECT_EQ(log().size(), 4u) << "nothing is closed twice";

    // A later registration makes a new context.
    Held again(wrap());
    EXPECT_TRUE(IsRegisteredOpenDatabase(again.get()));
}

// The opener is a plain function with no context argument, so what it records and the engine it
// wraps have to be globals. This pointer is for comparison only and owns no reference.
RuntimeObject* g_opened_by_source = nullptr;
std::vector<std::string> g_references;
Engine g_source_engine;
DBEngineDefinition g_source_table = fullEngineTable();

// Records the reference bytes of each call, then wraps the global engine afresh. The length is
// used because the reference may contain zero bytes, and the new object's reference passes to the
// caller.
RuntimeObject* open_test_source(void const* data, int32_t length)
{
    g_references.emplace_back(static_cast<char const*>(data), size_t(length));
    g_opened_by_source = TALVdbDatabaseFromDBDatabase(&g_source_engine, &g_source_table);
    return g_opened_by_source;
}

TEST_F(DatabaseClassTest, OpenDatabaseByTypeReachesDataSourcesAndKeepsTheReferenceToReconnect)
{
    RegisterDataSource("testsource", open_test_source);
    g_source_engine.name = "source";
    // The explicit length of 9 covers "ref", the zero byte and "bytes" (3 + 1 + 5). Without it the
    // string would end after 3 characters, and the test could not show that embedded zeros
    // survive.
    std::string reference("ref\0bytes", 9);
    // The source was registered in lower case and is asked for in upper case, so the type lookup
    // must ignore case.
    Held db(OpenDatabaseByType(str("TESTSOURCE").record(), reference.data(), uint32_t(reference.size())));
    ASSERT_NE(db.get(), nullptr);
    // The object made by the opener is handed back itself, not a second one built around it.
    EXPECT_EQ(db.get(), g_opened_by_source);
    EXPECT_EQ(AsDatabase(db.get())->connected, 1);
    ASSERT_EQ(AsDatabase(db.get())->referenceLength, int32_t(reference.size()));
    reference[0] = 'X';   // the object keeps its own copy

    databaseClose(db.get());
    EXPECT_FALSE(IsRegisteredOpenDatabase(db.get()));
    // Connecting on demand opens the same database again from the reference.
    EXPECT_EQ(text(TALVstring::adopt(getDatabaseProperty(db.get(), str("p").record())).record()), "value of p");
    // The second entry comes from the reconnect. It still begins with 'r' although the caller's
    // buffer now begins with 'X', so the bytes came from the object's own copy, zero byte
    // included.
    EXPECT_EQ(g_references, (std::vector<std::string> { std::string("ref\0bytes", 9), std::string("ref\0bytes", 9) }));
    EXPECT_EQ(AsDatabase(db.get())->connected, 1);
    EXPECT_EQ(AsDatabase(db.get())->engineDatabase, &g_source_engine);
    EXPECT_TRUE(IsRegisteredOpenDatabase(db.get()));

    EXPECT_EQ(OpenDatabaseByType(str("nosuchtype").record(), "x", 1), nullptr);
    EXPECT_EQ(OpenDatabaseByType(nullptr, nullptr, 0), nullptr);
    // Not connected and nothing to open it from: no connection on demand.
    Held plain(CreateInstance(DatabaseDefinition()));
    EXPECT_FALSE(DatabaseEnsureConnected(plain.get()));
    EXPECT_FALSE(DatabaseEnsureConnected(nullptr));
}

TEST_F(DatabaseClassTest, PlugInsReachTheRealLayout)
{
    DatabaseDefinition();   // building the class gives the plug-in interface its layout
    Held db(CreateInstance(DatabaseDefinition()));
    // Only the address of this int is used as the handle. It is not an Engine, so no slot of the
    // fake table may be called with it.
    int handle = 0;
    TALVConstructDBDatabase(db.get(), &handle, &m_table);
    EXPECT_EQ(AsDatabase(db.get())->engineDatabase, &handle);
    EXPECT_EQ(AsDatabase(db.get())->connected, 1);
    EXPECT_TRUE(IsRegisteredOpenDatabase(db.get()));
    EXPECT_EQ(TALVGetDBFromTALVdbDatabase(db.get()), &handle);
    // The host is written through the byte offset in DatabaseObject and read back through the
    // plug-in accessor, so the two agree only if the plug-in interface was given the same layout.
    stringSetter(db.get(), int32_t(offsetof(DatabaseObject, host)), str("db.example").record());
    EXPECT_EQ(text(TALVstring::adopt(TALVGetDBHost(db.get())).record()), "db.example");
    AsDatabase(db.get())->engineTable = nullptr;   // closes nothing of the fake handle
    databaseClose(db.get());
}

TEST_F(DatabaseClassTest, EntryPointsAreBoundInTheSymbolTable)
{
    struct Case {
        char const* name;
        void* function;
    };
    // One row is spelt in lower case to check that names are found whatever their case. The others
    // use the functions' own spelling.
    Case const cases[] = {
        { "PluginRegisterDBEngine", reinterpret_cast<void*>(PluginRegisterDBEngine) },
        { "pluginregisterdbcursor", reinterpret_cast<void*>(PluginRegisterDBCursor) },
        { "TALVdbDatabaseFromDBDatabase", reinterpret_cast<void*>(TALVdbDatabaseFromDBDatabase) },
        { "TALVdbCursorFromDBCursor", reinterpret_cast<void*>(TALVdbCursorFromDBCursor) },
        { "TALVDatabaseSetError", reinterpret_cast<void*>(TALVDatabaseSetError) },
        { "RuntimeGetDatabaseFromResource", reinterpret_cast<void*>(RuntimeGetDatabaseFromResource) },
        { "databaseClose", reinterpret_cast<void*>(databaseClose) },
        { "cursorFieldStringValueGetter", reinterpret_cast<void*>(cursorFieldStringValueGetter) },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RelocEntry const* entry = FindRelocEntry(TALVstring::FromCString(c.name));
        // The assertion ends the test when a name is missing, because the next line reads through
        // the entry.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->code, c.function);
    }
}

} // namespace
