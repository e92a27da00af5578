// tests/database/sql_select_test.cpp: SELECT through the built-in SQL
// layer against the test engine: column resolution, the filters each
// table is opened with, joins of two and three tables, and the errors of
// bad queries.
#include "database/sql/sql_select.h"
#include "tests/database/sql_test_engine.h"

#include "database/classes/database_classes.h"
#include "plugins/callbacks/environment_callbacks.h"
#include "runtime/objects/class_registry.h"

#include <gtest/gtest.h>

namespace {

using namespace sqltest;

// t(a, b, c), u(a, d), v(d, e)
struct Shop : Connection {
    Shop()
    {
        Table& t = Add("t", { "a", "b", "c" });
        t.Add({ "1", "x", "10" });
        t.Add({ "2", "y", "20" });
        t.Add({ "3", "x", "30" });
        Table& u = Add("u", { "a", "d" });
        u.Add({ "1", "p" });
        u.Add({ "3", "q" });
        u.Add({ "3", "r" });
        Table& v = Add("v", { "d", "e" });
        v.Add({ "q", "Q1" });
        v.Add({ "r", "R1" });
        v.Add({ "r", "R2" });
    }

    // Rows of a query, or its error.
    Rows Query(std::string const& sql, std::vector<std::string>* names = nullptr)
    {
        RuntimeObject* set = Select(sql);
        if (!set)
            return { { "error " + std::to_string(ErrorCode()) + " " + ErrorMessage() } };
        if (names)
            *names = column_names(set);
        Rows rows = read_rows(set);
        RuntimeUnlockObject(set);
        return rows;
    }
};

TEST(SqlSelect, ResolvesTheSelectList)
{
    struct Case {
        char const* sql;
        std::vector<std::string> names;
    };
    Case const cases[] = {
        { "select * from t;", { "a", "b", "c" } },
        { "SELECT c, a FROM t", { "c", "a" } },
        { "SELECT t.a FROM t", { "t.a" } },
        { "SELECT x.* FROM t x, u WHERE x.a = u.a", { "x.a", "x.b", "x.c" } },
        { "SELECT * FROM t, v", { "a", "b", "c", "d", "e" } },
        { "SELECT B FROM T", { "B" } },   // as written; found case-insensitively
        { "SELECT [b] FROM [t]", { "b" } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        Shop shop;
        std::vector<std::string> names;
        Rows rows = shop.Query(c.sql, &names);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(shop.engine.openCursors, 0);
    }
}

TEST(SqlSelect, RefusesBadQueriesWithTheirErrors)
{
    struct Case {
        char const* sql;
        char const* error;
    };
    Case const cases[] = {
        { "SELEC * FROM t", "error 200 Expected 'SELECT'" },
        { "SELECT 1 FROM t", "error 201 Invalid column/table name" },
        { "SELECT t.1 FROM t", "error 201 Invalid column name" },
        { "SELECT a b FROM t", "error 200 Expecting ','" },
        { "SELECT a FROM t u v", "error 200 Expecting ','" },
        { "SELECT a FROM t 9", "error 201 Invalid table name" },
        { "SELECT a FROM nosuch", "error 202 Invalid table nosuch" },
        { "SELECT nosuch FROM t", "error 206 Unknown column: nosuch" },
        { "SELECT a FROM t, u", "error 205 Ambiguous column reference: a" },
        { "SELECT t.a FROM t x", "error 206 Unknown column: a" },
        { "SELECT COUNT(a) FROM t", "error 201 Only COUNT(*) supported" },
        { "SELECT total(a) FROM t", "error 201 Unsupported SELECT function" },
        { "SELECT MAX(a FROM t", "error 200 Expected ')'" },
        { "SELECT MAX(1) FROM t", "error 201 Invalid column/table name" },
        { "SELECT a FROM t WHERE zz = 1", "error 206 Unknown column: zz" },
        { "SELECT b FROM t, u WHERE a = 1", "error 205 Ambiguous column reference: a" },
        { "SELECT b FROM t WHERE a = c", "error 201 A column on the right of a comparison must be written with its table, and a text value in quotes: c" },
        { "SELECT b FROM t WHERE b = x", "error 201 A column on the right of a comparison must be written with its table, and a text value in quotes: x" },
        { "SELECT b FROM t WHERE t.a = t.c", "error 201 Comparing two columns of the same table is not supported: a" },
        { "SELECT b FROM t, u WHERE t.a = u.zz", "error 206 Unknown column: u.zz" },
        { "SELECT b FROM t, u WHERE t.a = w.a", "error 206 Unknown column: w.a" },
        { "SELECT b FROM t, u WHERE t.a = 1 OR u.d = 'p'", "error 201 OR can only combine comparisons that restrict the same table" },
        { "SELECT b FROM t, u WHERE t.b = 'x' OR t.a = u.a", "error 201 OR can only combine comparisons that restrict the same table" },
        { "SELECT a FROM t ORDER a", "error 200 Expecting 'BY'" },
        { "SELECT a FROM t ORDER BY 'x'", "error 201 Invalid ORDER BY column" },
        { "SELECT a FROM t ORDER BY a, 'x'", "error 201 Invalid column index" },
        { "SELECT a FROM t ORDER BY 0", "error 201 Invalid column index" },
        { "SELECT a, b FROM t ORDER BY 3", "error 201 Invalid column index" },
        { "SELECT a FROM t ORDER BY 99999999999999999999", "error 201 Invalid column index" },
        { "SELECT a FROM t GROUP BY a, b", "error 201 Only single GROUP BY columns currently supported" },
        { "SELECT a FROM t ORDER BY a GROUP BY a", "error 201 ORDER BY can't be used in conjunction with GROUP BY" },
        { "SELECT a FROM t GROUP a", "error 200 Expecting 'BY'" },
        { "SELECT a FROM t GROUP BY 1", "error 201 Invalid GROUP BY column" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        Shop shop;
        EXPECT_EQ(shop.Query(c.sql), (Rows { { c.error } }));
        EXPECT_EQ(shop.engine.openCursors, 0);
        for (std::string const& call : shop.engine.calls)
            EXPECT_EQ(call.find("getTableCursor"), std::string::npos) << call;
    }
}

TEST(SqlSelect, RefusesTooManySortKeysAndTables)
{
    Shop shop;
    std::string sql = "SELECT a FROM t ORDER BY 1";
    for (int i = 1; i < kMaxSortKeys; ++i)
        sql += ", 1";
    RuntimeObject* set = shop.Select(sql);
    EXPECT_NE(set, nullptr);
    RuntimeUnlockObject(set);
    EXPECT_EQ(shop.Query(sql + ", 1"), (Rows { { "error 201 Too many ORDER BY columns" } }));

    std::string from = "SELECT * FROM t";
    for (int i = 1; i <= kMaxSelectTables; ++i)
        from += ", t x" + std::to_string(i);
    EXPECT_EQ(shop.Query(from), (Rows { { "error 201 Too many tables in FROM" } }));
}

TEST(SqlSelect, OneTableWithFilters)
{
    Shop shop;
    EXPECT_EQ(shop.Query("SELECT a FROM t WHERE b = 'x'"), (Rows { { "1" }, { "3" } }));
    EXPECT_EQ(shop.Query("SELECT a, c FROM t WHERE upper(b) = 'Y' OR c >= 30"),
              (Rows { { "2", "20" }, { "3", "30" } }));
    EXPECT_EQ(shop.engine.filters,
              (std::vector<std::string> { "b = 'x'", "OR(upper(b) = 'Y', c >= '30')" }));
    EXPECT_EQ(shop.Query("SELECT a FROM t WHERE b LIKE 'q%'"), Rows {});
}

TEST(SqlSelect, JoinsTwoTablesWithTheOuterRowInTheInnerFilter)
{
    Shop shop;
    EXPECT_EQ(shop.Query("SELECT t.a, u.d FROM t, u WHERE u.a = t.a"),
              (Rows { { "1", "p" }, { "3", "q" }, { "3", "r" } }));
    // t is opened once without a filter; u once per row of t.
    EXPECT_EQ(shop.engine.filters,
              (std::vector<std::string> { "-", "a = '1'", "a = '2'", "a = '3'" }));

    shop.engine.filters.clear();
    EXPECT_EQ(shop.Query("SELECT y.d FROM t x, u y WHERE x.a < y.a AND x.b = 'x'"),
              (Rows { { "q" }, { "r" } }));
    EXPECT_EQ(shop.engine.filters,
              (std::vector<std::string> { "AND(-, b = 'x')", "AND(a > '1', -)", "AND(a > '3', -)" }));
}

// The inner table is opened again for every outer row; an engine that
// hands out the same name records may still give its columns in another
// order on the next open, and the select columns, and the filters that
// read its current row, follow the names.
TEST(SqlSelect, AnInnerTableWhoseColumnsMoveBetweenOpensIsReadByName)
{
    Shop shop;
    // u's columns change places once, at its second open (the outer row
    // that finds nothing), and stay so for the third.
    int opens = 0;
    shop.engine.beforeOpen = [&opens](Table& table) {
        std::string const names = table.columns[0] + table.columns[1];
        if ((names != "ad" && names != "da") || ++opens != 2)
            return;   // not u, or not its second open
        std::swap(table.columns[0], table.columns[1]);
        for (auto& row : table.rows)
            std::swap(row[0], row[1]);
    };
    EXPECT_EQ(shop.Query("SELECT t.a, u.d FROM t, u WHERE u.a = t.a"),
              (Rows { { "1", "p" }, { "3", "q" }, { "3", "r" } }));
    opens = 0;   // and again where u's current row makes v's filter
    EXPECT_EQ(shop.Query("SELECT t.a, u.d, v.e FROM t, u, v WHERE u.a = t.a AND v.d = u.d"),
              (Rows { { "3", "q", "Q1" }, { "3", "r", "R1" }, { "3", "r", "R2" } }));
    EXPECT_EQ(shop.engine.openCursors, 0);
}

// A WHERE of more comparisons than the trees' small freeing stack holds
// (the chain is grouped to the right, so every comparison waits on it):
// the condition and every filter built from it are freed whole (the
// sanitizer build sees a node lost or freed twice), and the rows are the
// ones asked for.
TEST(SqlSelect, AConditionOfManyComparisonsIsFreedWhole)
{
    Shop shop;
    std::string condition = "u.a = t.a AND t.a = '3'";
    for (int i = 0; i < 40; ++i)
        condition += " OR t.a = '" + std::to_string(100 + i) + "'";
    EXPECT_EQ(shop.Query("SELECT t.a, u.d FROM t, u WHERE " + condition),
              (Rows { { "3", "q" }, { "3", "r" } }));
    EXPECT_EQ(shop.engine.openCursors, 0);
}

TEST(SqlSelect, JoinsThreeTables)
{
    Shop shop;
    std::vector<std::string> names;
    EXPECT_EQ(shop.Query("SELECT t.c, v.e FROM t, u, v WHERE t.a = u.a AND v.d = u.d AND t.b = 'x'",
                         &names),
              (Rows { { "30", "Q1" }, { "30", "R1" }, { "30", "R2" } }));
    EXPECT_EQ(names, (std::vector<std::string> { "t.c", "v.e" }));
    EXPECT_EQ(shop.engine.filters,
              (std::vector<std::string> {
                  "AND(-, AND(-, b = 'x'))",
                  "AND(a = '1', AND(-, -))", "AND(-, AND(d = 'p', -))",
                  "AND(a = '3', AND(-, -))", "AND(-, AND(d = 'q', -))", "AND(-, AND(d = 'r', -))" }));
    EXPECT_EQ(shop.engine.openCursors, 0);
}

// The live RecordSets of the process.
int live_record_sets()
{
    RuntimeClass* own = LookupObjectDefinition(RecordSetDefinition());
    int count = 0;
    for (RuntimeObject* object = RuntimeFirstLiveObject(); object; object = object->next)
        count += object->classPtr == own;
    return count;
}

// The inner tables' sets are used again from one open to the next, but at
// every row the join has one set a table and its own, as sets made for
// every open would be; past the end only the first table's and its own are
// left, and none once it is let go.
TEST(SqlSelect, AJoinHoldsOneSetATableAtEveryRowAndNoneAfterIt)
{
    Shop shop;
    int const before = live_record_sets();
    RuntimeObject* set = shop.Select("SELECT t.a, u.d, v.e FROM t, u, v WHERE u.a = t.a AND v.d = u.d");
    ASSERT_NE(set, nullptr);
    Rows rows;
    for (; !AsCursor(set)->eof; cursorMoveNext(set)) {
        EXPECT_EQ(live_record_sets(), before + 4);
        rows.push_back({ CursorColumnText(set, 0).CString(), CursorColumnText(set, 2).CString() });
    }
    EXPECT_EQ(rows, (Rows { { "3", "Q1" }, { "3", "R1" }, { "3", "R2" } }));
    EXPECT_EQ(live_record_sets(), before + 2);
    RuntimeUnlockObject(set);
    EXPECT_EQ(live_record_sets(), before);
    EXPECT_EQ(shop.engine.openCursors, 0);
}

TEST(SqlSelect, AnEmptyOuterTableGivesAnEmptyResult)
{
    Shop shop;
    shop.Add("empty", { "a" });
    RuntimeObject* set = shop.Select("SELECT * FROM empty, t");
    ASSERT_NE(set, nullptr);
    auto* cursor = reinterpret_cast<DatabaseCursorObject*>(set);
    EXPECT_TRUE(cursor->eof);
    EXPECT_TRUE(cursor->bof);
    RuntimeUnlockObject(set);
}

TEST(SqlSelect, DeletesThroughAOneTableResultOnly)
{
    Shop shop;
    RuntimeObject* set = shop.Select("SELECT * FROM t WHERE a = 2");
    cursorDeleteRecord(set);
    RuntimeUnlockObject(set);
    EXPECT_EQ(shop.engine.tables["t"].Live().size(), 2u);

    set = shop.Select("SELECT * FROM t, u WHERE t.a = u.a");
    cursorDeleteRecord(set);
    RuntimeUnlockObject(set);
    EXPECT_EQ(shop.engine.tables["t"].Live().size(), 2u);
    EXPECT_EQ(shop.engine.tables["u"].Live().size(), 3u);
}

TEST(SqlSelect, UpdatesThroughTheJoinCursorMapColumns)
{
    Shop shop;
    RuntimeObject* set = shop.Select("SELECT c, a FROM t WHERE a = 2");
    cursorEdit(set);
    RuntimeObject* field = cursorGetFieldByIndex(set, 1);
    TALVstring value = TALVstring::FromCString("99");
    databaseCursorFieldSetString(field, value.record());
    RuntimeUnlockObject(field);
    cursorUpdate(set);
    RuntimeUnlockObject(set);
    EXPECT_EQ(shop.engine.tables["t"].rows[1], (std::vector<Cell> { "2", "y", "99" }));
}

TEST(SqlSelect, MovesByRunningTheQueryAgain)
{
    Shop shop;
    RuntimeObject* set = shop.Select("SELECT a FROM t");
    cursorMoveNext(set);
    shop.engine.tables["t"].rows[0][0] = "7";
    CursorMoveFirst(set);
    auto current = [&] {
        RuntimeObject* field = cursorGetFieldByIndex(set, 1);
        std::string value = borrowed_bytes(TALVstring::adopt(databaseCursorFieldGetString(field)).record());
        RuntimeUnlockObject(field);
        return value;
    };
    EXPECT_EQ(current(), "7");
    CursorMoveLast(set);
    EXPECT_EQ(current(), "3");
    CursorMovePrev(set);
    EXPECT_EQ(current(), "2");
    CursorMovePrev(set);
    EXPECT_EQ(current(), "7");
    Rows rows = read_rows(set);
    EXPECT_EQ(rows, (Rows { { "7" }, { "2" }, { "3" } }));
    CursorMoveFirst(set);   // at the end nothing is open: nothing happens
    RuntimeUnlockObject(set);
    EXPECT_EQ(shop.engine.openCursors, 0);
}

sqltest::Engine g_reopened;

RuntimeObject* open_sql_source(void const*, int32_t)
{
    return TALVdbDatabaseFromDBDatabase(&g_reopened, &g_engine_table);
}

TEST(SqlSelect, ReconnectsAClosedDatabaseAndNeedsAConnection)
{
    g_reopened.tables["t"].columns = { "a" };
    g_reopened.tables["t"].Add({ "5" });
    RegisterDataSource("sqlsource", open_sql_source);
    RuntimeObject* database = OpenDatabaseByType(TALVstring::FromCString("sqlsource").record(), "r", 1);
    ASSERT_NE(database, nullptr);
    databaseClose(database);
    TALVstring sql = TALVstring::FromCString("SELECT a FROM t");
    RuntimeObject* set = databaseSQLSelect(database, sql.record());
    EXPECT_EQ(read_rows(set), (Rows { { "5" } }));
    RuntimeUnlockObject(set);
    databaseClose(database);
    RuntimeUnlockObject(database);

    RuntimeObject* plain = CreateInstance(DatabaseDefinition());
    EXPECT_EQ(databaseSQLSelect(plain, sql.record()), nullptr);
    databaseSQLExecute(plain, TALVstring::FromCString("DROP TABLE t").record());
    EXPECT_EQ(AsDatabase(plain)->errorCode, 0);
    RuntimeUnlockObject(plain);
}

}
