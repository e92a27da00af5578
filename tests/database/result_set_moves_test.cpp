// Result sets of the built-in engine moved while the table under them
// changes: commits and rollbacks between moves, and the EOF flag after
// every kind of move.
#include "database/classes/database_classes.h"
#include "database/engine/talvdb_database_class.h"
#include "tests/files/folder_item_support.h"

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

} // namespace
