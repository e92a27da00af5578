// Result sets of the built-in engine moved while the table under them
// changes: commits and rollbacks between moves, and the EOF flag after
// every kind of move.
#include "database/classes/database_classes.h"
#include "database/engine/talvdb_database_class.h"
#include "database/results/result_cursors.h"
#include "tests/files/folder_item_support.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

class ResultSetMovesTest : public FolderItemFolder {
protected:
    void SetUp() override
    {
        FolderItemFolder::SetUp();
        ASSERT_TRUE(fresh_database());
    }
    void TearDown() override
    {
        close_database();
        FolderItemFolder::TearDown();
    }
    // A new database file of its own, the one before closed.
    bool fresh_database()
    {
        close_database();
        m_file = item(("moves" + std::to_string(++m_files) + ".db").c_str());
        m_db = newTALVDatabase(m_file);
        return m_db;
    }
    void close_database()
    {
        if (m_db)
            databaseClose(m_db);
        RuntimeUnlockObject(std::exchange(m_db, nullptr));
        RuntimeUnlockObject(std::exchange(m_file, nullptr));
    }
    void exec(char const* sql)
    {
        databaseSQLExecute(m_db, TALVstring::FromCString(sql).record());
        EXPECT_EQ(databaseErrorCodeGetter(m_db, 0), 0)
            << sql << ": " << utf8_of(databaseErrorStringGetter(m_db, 0));
    }
    RuntimeObject* select(char const* sql)
    {
        return databaseSQLSelect(m_db, TALVstring::FromCString(sql).record());
    }
    // The current row's fields joined by "|", or "EOF".
    static std::string row(RuntimeObject* set)
    {
        if (cursorEOFGetter(set, 0))
            return "EOF";
        std::string text;
        for (int32_t i = 1, count = cursorFieldCount(set, 0); i <= count; ++i) {
            HeldObject field(cursorGetFieldByIndex(set, i));
            text += (i > 1 ? "|" : "") + utf8_of(cursorFieldStringValueGetter(field.get(), 0));
        }
        return text;
    }
    // The rows from the current one to EOF.
    static Texts rest(RuntimeObject* set)
    {
        Texts found;
        for (; !cursorEOFGetter(set, 0); cursorMoveNext(set))
            found.push_back(row(set));
        return found;
    }

    int m_files { 0 };
    RuntimeObject* m_file { nullptr };
    RuntimeObject* m_db { nullptr };
};

// The reduced case: a set standing on row 2 of (2, 3) while one UPDATE of
// every row is committed and a second one rolled back goes on to 3.
TEST_F(ResultSetMovesTest, ASetGoesOnAfterTheRowItGaveAcrossARolledBackUpdate)
{
    exec("CREATE TABLE t (h integer, f varchar, PRIMARY KEY (h))");
    exec("INSERT INTO t (h, f) VALUES (2, 'a')");
    exec("INSERT INTO t (h, f) VALUES (3, 'a')");
    exec("COMMIT");
    HeldObject set(select("SELECT h FROM t"));
    ASSERT_TRUE(set.get());
    EXPECT_EQ(row(set.get()), "2");
    exec("UPDATE t SET f = 'x'");
    exec("COMMIT");
    exec("UPDATE t SET f = 'x'");
    exec("ROLLBACK");
    cursorMoveNext(set.get());
    EXPECT_EQ(rest(set.get()), (Texts { "3" }));
}

// Commits and rollbacks between two moves of a set that gave rows 1 and 2
// of 1 to 4: the set goes on after row 2 through every one, with rows of a
// leaf each or several to a leaf.
TEST_F(ResultSetMovesTest, ASetGoesOnAfterItsRowWhateverIsCommittedOrRolledBack)
{
    struct Case {
        std::vector<char const*> statements;
        Texts rest;
        char const* why;
    } const cases[] = {
        { { "UPDATE t SET f = 'x'", "COMMIT", "UPDATE t SET f = 'y'", "ROLLBACK" }, { "3", "4" },
          "the reduced case: every row rewritten twice" },
        { { "UPDATE t SET f = 'x'", "ROLLBACK" }, { "3", "4" }, "a rolled-back update" },
        { { "UPDATE t SET f = 'x'", "COMMIT" }, { "3", "4" }, "a committed update" },
        { { "UPDATE t SET f = 'x' WHERE h = 2", "COMMIT", "UPDATE t SET f = 'y' WHERE h = 2", "ROLLBACK" },
          { "3", "4" }, "its own row rewritten twice" },
        { { "DELETE FROM t WHERE h = 2", "ROLLBACK" }, { "3", "4" }, "its row deleted and brought back" },
        { { "DELETE FROM t WHERE h = 2", "COMMIT" }, { "3", "4" }, "its row deleted" },
        { { "DELETE FROM t WHERE h = 3", "COMMIT", "UPDATE t SET f = 'x'", "ROLLBACK" }, { "4" },
          "the next row deleted, then a rollback" },
        { { "INSERT INTO t (h, f) VALUES (9, 'n')", "ROLLBACK" }, { "3", "4" }, "an insert rolled back" },
        { { "DELETE FROM t WHERE h = 2", "INSERT INTO t (h, f) VALUES (2, 'n')", "COMMIT", "UPDATE t SET f = 'x'",
            "ROLLBACK" },
          { "3", "4" }, "its key given to a new row" },
        { { "UPDATE t SET f = 'x'", "COMMIT", "UPDATE t SET f = 'y'", "ROLLBACK", "UPDATE t SET f = 'z'",
            "ROLLBACK" },
          { "3", "4" }, "two rollbacks" },
    };
    for (bool wide : { false, true }) {
        std::string const padding(wide ? 3000 : 1, 'p');
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(c.why) + (wide ? ", a row a leaf" : ""));
            ASSERT_TRUE(fresh_database());
            exec("CREATE TABLE t (h integer, f varchar, p varchar, PRIMARY KEY (h))");
            for (int h = 1; h <= 4; ++h)
                exec(("INSERT INTO t (h, f, p) VALUES (" + std::to_string(h) + ", 'a', '" + padding + "')").c_str());
            exec("COMMIT");
            {
                HeldObject set(select("SELECT h FROM t"));
                ASSERT_TRUE(set.get());
                cursorMoveNext(set.get());
                EXPECT_EQ(row(set.get()), "2");
                for (char const* statement : c.statements)
                    exec(statement);
                cursorMoveNext(set.get());
                EXPECT_EQ(rest(set.get()), c.rest);
            }
        }
    }
}

// Rows moved to a new key through the set wait in its cursor until it
// closes; a rollback undoes them with the rest of its transaction, so that
// the set, moved to its first row (which runs the statement again and
// closes the old cursor), shows only what the table holds.
TEST_F(ResultSetMovesTest, ASetMovedAfterARollbackShowsOnlyRowsTheTableHolds)
{
    struct Case {
        char const* key;
        bool deleteNext;
        bool commitFirst;
        Texts rows;
        char const* why;
    } const cases[] = {
        { "0", false, false, { "-3|0", "5|1" }, "a key moved to a lower one, rolled back" },
        { "7", false, false, { "-3|0", "5|1" }, "a key moved past the last one, rolled back" },
        { "0", true, false, { "-3|0", "5|1" }, "and the next row deleted" },
        { "0", false, true, { "0|38", "5|1" }, "a move committed before the rollback stays" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(fresh_database());
        exec("CREATE TABLE t (a integer, b integer, PRIMARY KEY (a))");
        exec("INSERT INTO t (a, b) VALUES (-3, 0)");
        exec("INSERT INTO t (a, b) VALUES (5, 1)");
        exec("COMMIT");
        HeldObject set(select("SELECT * FROM t"));
        ASSERT_TRUE(set.get());
        cursorEdit(set.get());
        HeldObject a(cursorGetFieldByIndex(set.get(), 1));
        HeldObject b(cursorGetFieldByIndex(set.get(), 2));
        cursorFieldStringValueSetter(a.get(), 0, TALVstring::FromCString(c.key).record());
        cursorFieldStringValueSetter(b.get(), 0, TALVstring::FromCString("38").record());
        cursorUpdate(set.get());
        EXPECT_EQ(databaseErrorCodeGetter(m_db, 0), 0);
        if (c.deleteNext) {
            cursorMoveNext(set.get());
            cursorDeleteRecord(set.get());
        }
        if (c.commitFirst)
            exec("COMMIT");
        exec("ROLLBACK");
        CursorMoveFirst(set.get());
        EXPECT_EQ(rest(set.get()), c.rows);
        HeldObject again(select("SELECT * FROM t"));
        EXPECT_EQ(rest(again.get()), c.rows) << "and the table holds them";
    }
}

// Over a plain set EOF follows every move: MoveNext past the end stays
// there, and MoveFirst, MovePrevious and MoveLast stand on a row whenever
// the set has one.
TEST_F(ResultSetMovesTest, EOFFollowsEveryMoveOfAPlainSet)
{
    exec("CREATE TABLE t (h integer, PRIMARY KEY (h))");
    exec("CREATE TABLE none (h integer)");
    for (char const* h : { "1", "2", "3" })
        exec((std::string("INSERT INTO t (h) VALUES (") + h + ")").c_str());
    exec("COMMIT");
    HeldObject set(select("SELECT h FROM t"));
    ASSERT_TRUE(set.get());
    EXPECT_EQ(rest(set.get()), (Texts { "1", "2", "3" }));
    for (int i = 0; i < 3; ++i) {
        cursorMoveNext(set.get());
        EXPECT_EQ(row(set.get()), "EOF") << "MoveNext at EOF stays at EOF";
    }
    CursorMoveFirst(set.get());
    EXPECT_EQ(row(set.get()), "1") << "MoveFirst from EOF";
    cursorMoveNext(set.get());
    cursorMoveNext(set.get());
    cursorMoveNext(set.get());
    CursorMovePrev(set.get());
    EXPECT_EQ(row(set.get()), "3") << "MovePrevious from EOF";
    CursorMoveFirst(set.get());
    CursorMoveLast(set.get());
    EXPECT_EQ(row(set.get()), "3") << "MoveLast";
    cursorMoveNext(set.get());
    CursorMoveLast(set.get());
    EXPECT_EQ(row(set.get()), "3") << "MoveLast from EOF";

    exec("DELETE FROM t");
    CursorMoveFirst(set.get());
    EXPECT_EQ(row(set.get()), "EOF") << "MoveFirst over rows all deleted";

    HeldObject empty(select("SELECT h FROM none"));
    ASSERT_TRUE(empty.get());
    for (void (*move)(RuntimeObject*) : { CursorMoveFirst, CursorMoveLast, CursorMovePrev }) {
        move(empty.get());
        EXPECT_EQ(row(empty.get()), "EOF");
    }
}

// The same over the sets of the results cursors: sorted, grouped as rows
// come, and grouped through the sort.
TEST_F(ResultSetMovesTest, EOFFollowsEveryMoveOfASortedOrGroupedSet)
{
    exec("CREATE TABLE t (h integer, PRIMARY KEY (h))");
    exec("CREATE TABLE none (h integer)");
    for (char const* h : { "1", "2", "3" })
        exec((std::string("INSERT INTO t (h) VALUES (") + h + ")").c_str());
    exec("COMMIT");
    struct Case {
        char const* select;
        bool plainGrouping;
        Texts rows;
    } const cases[] = {
        { "SELECT h FROM %s ORDER BY h DESC", false, { "3", "2", "1" } },
        { "SELECT h, COUNT(*) FROM %s GROUP BY h", false, { "1|1", "2|1", "3|1" } },
        { "SELECT h, COUNT(*) FROM %s GROUP BY h", true, { "1|1", "2|1", "3|1" } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.select) + (c.plainGrouping ? ", through the sort" : ""));
        GroupByTakesPlainPathForTesting(c.plainGrouping);
        char sql[80];
        std::snprintf(sql, sizeof sql, c.select, "t");
        HeldObject set(select(sql));
        ASSERT_TRUE(set.get());
        EXPECT_EQ(rest(set.get()), c.rows);
        cursorMoveNext(set.get());
        EXPECT_EQ(row(set.get()), "EOF") << "MoveNext at EOF stays at EOF";
        CursorMoveFirst(set.get());
        EXPECT_EQ(row(set.get()), c.rows[0]) << "MoveFirst from EOF";
        EXPECT_EQ(rest(set.get()), c.rows);
        CursorMovePrev(set.get());
        EXPECT_EQ(row(set.get()), c.rows[2]) << "MovePrevious from EOF";
        cursorMoveNext(set.get());
        CursorMoveLast(set.get());
        EXPECT_EQ(row(set.get()), c.rows[2]) << "MoveLast from EOF";

        std::snprintf(sql, sizeof sql, c.select, "none");
        HeldObject empty(select(sql));
        ASSERT_TRUE(empty.get());
        for (void (*move)(RuntimeObject*) : { CursorMoveFirst, CursorMoveLast, CursorMovePrev }) {
            move(empty.get());
            EXPECT_EQ(row(empty.get()), "EOF");
        }
        GroupByTakesPlainPathForTesting(false);
    }
}

// A grouped set of the built-in engine, moved back after an INSERT, shows
// the table with the new row on both paths; MoveNext before it goes on over
// the groups as they were.
TEST_F(ResultSetMovesTest, AGroupedSetMovedBackAfterAnInsertShowsItOnBothPaths)
{
    exec("CREATE TABLE t (k integer, g integer, n integer, PRIMARY KEY (k))");
    char const* const rows[] = { "1, 1, 10", "2, 1, 20", "3, 2, 30", "4, 3, 40" };
    for (char const* values : rows)
        exec((std::string("INSERT INTO t (k, g, n) VALUES (") + values + ")").c_str());
    exec("COMMIT");
    for (bool plain : { false, true }) {
        SCOPED_TRACE(plain ? "through the sort" : "folded as rows come");
        GroupByTakesPlainPathForTesting(plain);
        HeldObject set(select("SELECT g, COUNT(*), SUM(n) FROM t GROUP BY g"));
        ASSERT_TRUE(set.get());
        cursorMoveNext(set.get());
        exec(plain ? "INSERT INTO t (k, g, n) VALUES (6, 4, 50)" : "INSERT INTO t (k, g, n) VALUES (5, 1, 5)");
        EXPECT_EQ(rest(set.get()), (Texts { "2|1|30", "3|1|40" }));
        CursorMovePrev(set.get());
        EXPECT_EQ(rest(set.get()), plain ? Texts { "4|1|50" } : Texts { "3|1|40" })
            << "from EOF, the last group of the table as it is now";
        CursorMoveFirst(set.get());
        EXPECT_EQ(rest(set.get()), plain ? (Texts { "1|3|35", "2|1|30", "3|1|40", "4|1|50" })
                                         : (Texts { "1|3|35", "2|1|30", "3|1|40" }));
        GroupByTakesPlainPathForTesting(false);
    }
}


// The kinds of set a SELECT makes, each with the rows it shows for the keys
// h present in t (each row of t is h, g = h, v = 10 h; each row of u is h,
// w = "w" h). A sorted set keeps the rows it read when it was made; every
// other kind runs its statement again when it moves back.
std::string text_of(int n) { return std::to_string(n); }

struct SetKind {
    enum class Shape { kRowAKey, kRowAKeyDescending, kOneRow };
    char const* name;
    char const* select;
    bool plainGrouping;
    bool fixedAtOpen;
    Shape shape;
    std::string (*row)(int h);   // the row of key h; for kOneRow, of the count and the sum

    Texts rows(std::vector<int> const& keys) const
    {
        Texts found;
        if (shape == Shape::kOneRow) {
            int sum = 0;
            for (int h : keys)
                sum += 10 * h;
            if (!keys.empty())
                found.push_back(text_of(int(keys.size())) + "|" + text_of(sum));
            return found;
        }
        for (int h : keys)
            found.push_back(row(h));
        if (shape == Shape::kRowAKeyDescending)
            std::reverse(found.begin(), found.end());
        return found;
    }
};

std::string key_and_value(int h) { return text_of(h) + "|" + text_of(10 * h); }
std::string group_of_one(int h) { return text_of(h) + "|1|" + text_of(10 * h); }

using Shape = SetKind::Shape;
SetKind const kSetKinds[] = {
    { "plain", "SELECT h, v FROM t", false, false, Shape::kRowAKey, key_and_value },
    { "joined", "SELECT t.h, u.w FROM t, u WHERE t.h = u.h", false, false, Shape::kRowAKey,
      [](int h) { return text_of(h) + "|w" + text_of(h); } },
    { "ordered", "SELECT h, v FROM t ORDER BY v DESC", false, true, Shape::kRowAKeyDescending, key_and_value },
    { "grouped as rows come", "SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g", false, false, Shape::kRowAKey,
      group_of_one },
    { "grouped through the sort", "SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g", true, false, Shape::kRowAKey,
      group_of_one },
    { "aggregated", "SELECT COUNT(*), SUM(v) FROM t", false, false, Shape::kOneRow, nullptr },
};

class SetKindsTest : public ResultSetMovesTest {
protected:
    void SetUp() override
    {
        ResultSetMovesTest::SetUp();
        exec("CREATE TABLE t (h integer, g integer, v integer, PRIMARY KEY (h))");
        exec("CREATE TABLE u (h integer, w varchar)");
        exec("COMMIT");
    }
    void TearDown() override
    {
        GroupByTakesPlainPathForTesting(false);
        ResultSetMovesTest::TearDown();
    }
    void insert(int h)
    {
        exec(("INSERT INTO t (h, g, v) VALUES (" + text_of(h) + ", " + text_of(h) + ", " + text_of(10 * h) + ")")
                 .c_str());
        exec(("INSERT INTO u (h, w) VALUES (" + text_of(h) + ", 'w" + text_of(h) + "')").c_str());
    }
    void remove(int h)
    {
        exec(("DELETE FROM t WHERE h = " + text_of(h)).c_str());
        exec(("DELETE FROM u WHERE h = " + text_of(h)).c_str());
    }
    // Whether the set stands on a row whose fields read as `expected`, by
    // its flags and its fields alike.
    static void expect_on(RuntimeObject* set, std::string const& expected, char const* move)
    {
        EXPECT_FALSE(cursorEOFGetter(set, 0)) << move;
        EXPECT_FALSE(cursorBOFGetter(set, 0)) << move;
        EXPECT_EQ(row(set), expected) << move;
    }
    static void expect_no_row(RuntimeObject* set, char const* move)
    {
        EXPECT_TRUE(cursorEOFGetter(set, 0)) << move;
        EXPECT_TRUE(cursorBOFGetter(set, 0)) << move;
        EXPECT_EQ(RecordSetRecordCount(set), 0) << move << ": a set without rows counts 0";
    }
};

// A set made while its tables are empty: BOF and EOF, a count of 0. Rows
// inserted later are what MoveFirst and MoveLast show, every field with its
// value, in a loop that ends at EOF; a sorted set, which read its rows when
// it was made, still has none and says so.
TEST_F(SetKindsTest, ASetOpenedEmptyShowsTheRowsInsertedLater)
{
    std::vector<int> const keys { 1, 2, 3 };
    for (SetKind const& kind : kSetKinds) {
        SCOPED_TRACE(kind.name);
        GroupByTakesPlainPathForTesting(kind.plainGrouping);
        for (void (*move)(RuntimeObject*) : { CursorMoveFirst, CursorMoveLast }) {
            HeldObject set(select(kind.select));
            ASSERT_TRUE(set.get());
            expect_no_row(set.get(), "opened empty");
            for (int h : keys)
                insert(h);
            move(set.get());
            Texts const rows = kind.rows(keys);
            if (kind.fixedAtOpen) {
                expect_no_row(set.get(), "moved after the inserts");
            } else {
                bool const last = move == CursorMoveLast;
                expect_on(set.get(), last ? rows.back() : rows.front(), last ? "MoveLast" : "MoveFirst");
                EXPECT_NE(RecordSetRecordCount(set.get()), 0);
                if (!last) {
                    EXPECT_EQ(rest(set.get()), rows) << "a loop until EOF";
                }
            }
            exec("ROLLBACK");
        }
    }
}

// MovePrevious at EOF stands on the last row of the statement run again,
// whatever left the table since the set was walked: a row deleted before
// the cursor, committed or not, or an insert that was rolled back. A sorted
// set stands on the last of the rows it keeps.
TEST_F(SetKindsTest, MovePreviousAtEOFStandsOnTheLastRowWhenRowsAreGone)
{
    struct Case {
        std::vector<int> atOpen;          // the keys of t when the set is made
        std::vector<char const*> after;   // run once the set is at EOF
        std::vector<int> now;             // the keys of t when it moves back
        char const* why;
    } const cases[] = {
        { { 1, 2, 3, 4 }, { "DELETE FROM t WHERE h = 1", "DELETE FROM u WHERE h = 1" }, { 2, 3, 4 },
          "the first row deleted" },
        { { 1, 2, 3, 4 }, { "DELETE FROM t WHERE h = 2", "DELETE FROM u WHERE h = 2", "COMMIT" }, { 1, 3, 4 },
          "a row before the cursor deleted and committed" },
        { { 1, 2, 3, 4 }, { "DELETE FROM t WHERE h = 4", "DELETE FROM u WHERE h = 4" }, { 1, 2, 3 },
          "the last row deleted" },
        { { 1, 2, 3, 4 }, { "ROLLBACK" }, { 1, 2, 3 }, "the insert of the last row rolled back" },
        { { 1, 2, 3, 4 }, { "DELETE FROM t", "DELETE FROM u" }, {}, "every row deleted" },
    };
    for (SetKind const& kind : kSetKinds) {
        GroupByTakesPlainPathForTesting(kind.plainGrouping);
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.why);
            for (int h : { 1, 2, 3 })
                insert(h);
            exec("COMMIT");
            insert(4);   // not committed: the rollback takes it away
            HeldObject set(select(kind.select));
            ASSERT_TRUE(set.get());
            Texts const seen = kind.rows(c.atOpen);
            EXPECT_EQ(rest(set.get()), seen);
            for (char const* statement : c.after)
                exec(statement);
            CursorMovePrev(set.get());
            Texts const now = kind.fixedAtOpen ? seen : kind.rows(c.now);
            if (now.empty())
                expect_no_row(set.get(), "MovePrevious with no row left");
            else
                expect_on(set.get(), now.back(), "MovePrevious at EOF");
            exec("ROLLBACK");
            remove(1), remove(2), remove(3), remove(4);
            exec("COMMIT");
        }
    }
}

// MovePrevious from a row stands on the row before it in the fresh run, or
// on the fresh run's last row when the run is shorter than that.
TEST_F(SetKindsTest, MovePreviousFromARowOfARunGrownShorterStandsOnItsLastRow)
{
    for (SetKind const& kind : kSetKinds) {
        if (kind.fixedAtOpen || kind.rows({ 1, 2 }).size() < 2)
            continue;   // the sort keeps its rows; one aggregated row has none before it
        SCOPED_TRACE(kind.name);
        GroupByTakesPlainPathForTesting(kind.plainGrouping);
        for (int h : { 1, 2, 3, 4 })
            insert(h);
        exec("COMMIT");
        HeldObject set(select(kind.select));
        ASSERT_TRUE(set.get());
        for (int i = 0; i < 3; ++i)
            cursorMoveNext(set.get());
        EXPECT_EQ(row(set.get()), kind.rows({ 4 })[0]);
        for (int h : { 1, 2, 3 })
            remove(h);
        CursorMovePrev(set.get());
        expect_on(set.get(), kind.rows({ 4 })[0], "MovePrevious past the fresh run's end");
        exec("ROLLBACK");
        CursorMovePrev(set.get());
        expect_on(set.get(), kind.rows({ 1 })[0], "MovePrevious from the first row");
        for (int i = 0; i < 2; ++i)
            cursorMoveNext(set.get());
        CursorMovePrev(set.get());
        expect_on(set.get(), kind.rows({ 2 })[0], "MovePrevious from the third row");
        for (int h : { 1, 2, 3, 4 })
            remove(h);
        exec("COMMIT");
    }
}

} // namespace
