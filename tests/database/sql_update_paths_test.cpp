// tests/database/sql_update_paths_test.cpp: UPDATE through SQLExecute, which
// records each row's assignments without a field object, against the same
// statement walked row by row through the RecordSet methods: Edit, then
// IdxField and setString for every assignment, Update and MoveNext, inside
// the engine's statement hooks. Over the built-in engine, both files must
// come out byte for byte the same, with the same error. The engine reads a
// row's fields in one walk to build its new record; the same statements
// with each kept field looked up by itself leave the same files too.
#include "database/classes/database_classes.h"
#include "database/engine/database_check.h"
#include "database/engine/engine_cursors.h"
#include "database/engine/talvdb_database_class.h"
#include "database/sql/sql_conditions.h"
#include "database/statement_hooks.h"
#include "database/storage/file_header.h"
#include "tests/files/folder_item_support.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct UpdateAssignmentSpec {
    char const* column;
    std::string value;
};

class SqlUpdatePathsTest : public FolderItemFolder {
protected:
    void exec(RuntimeObject* db, std::string const& sql)
    {
        databaseSQLExecute(db, TALVstring::FromCString(sql.c_str()).record());
        EXPECT_EQ(databaseErrorCodeGetter(db, 0), 0) << sql << ": " << utf8_of(databaseErrorStringGetter(db, 0));
    }
    // A database of table t (k, v, s) with 300 rows, committed.
    RuntimeObject* made(std::string const& name)
    {
        HeldObject file(item(name));
        RuntimeObject* db = newTALVDatabase(file.get());
        exec(db, "CREATE TABLE t (k integer NOT NULL, v integer, s varchar, PRIMARY KEY (k))");
        for (int i = 0; i < 300; ++i)
            exec(db, "INSERT INTO t (k, v, s) VALUES (" + std::to_string(i) + ", " + std::to_string(i % 100)
                         + ", 'a text column of some thirty bytes')");
        exec(db, "COMMIT");
        return db;
    }
    // A database of table w with a column of every kind an update keeps or
    // converts: some rows without v, a long text in every tenth, committed.
    RuntimeObject* made_wide(std::string const& name)
    {
        HeldObject file(item(name));
        RuntimeObject* db = newTALVDatabase(file.get());
        exec(db, "CREATE TABLE w (k integer NOT NULL, v integer, s varchar, d double, b long varchar, "
                 "dt date, PRIMARY KEY (k))");
        std::string const blob(4500, 'b');
        for (int i = 0; i < 300; ++i) {
            std::string k = std::to_string(i);
            std::string columns = "k, s, d, dt", values = k + ", 'row " + k + "', " + std::to_string(i) + ".5, '2006-10-02'";
            if (i % 3) {
                columns += ", v";
                values += ", " + std::to_string(i % 100);
            }
            if (i % 10 == 0) {
                columns += ", b";
                values += ", '" + blob + "'";
            }
            exec(db, "INSERT INTO w (" + columns + ") VALUES (" + values + ")");
        }
        exec(db, "COMMIT");
        return db;
    }
    // The statement's error, then the database committed, checked and
    // closed; the error's text.
    std::string finish(RuntimeObject* db, int32_t error, char const* way)
    {
        EXPECT_EQ(databaseErrorCodeGetter(db, 0), error) << way;
        std::string text = utf8_of(databaseErrorStringGetter(db, 0));
        exec(db, "COMMIT");
        EXPECT_EQ(CheckEngineDatabase(static_cast<EngineDatabase*>(AsDatabase(db)->engineDatabase)), "");
        databaseClose(db);
        RuntimeUnlockObject(db);
        return text;
    }
    // fast.db and plain.db the same to the byte; both removed.
    void expect_same_files(std::string const& sql)
    {
        // Made apart, the two files carry identities and tags of their own.
        std::string after = bytes("fast.db");
        std::string expected = bytes("plain.db");
        ASSERT_GT(after.size(), kEngineHeaderSize);
        ASSERT_GT(expected.size(), kEngineHeaderSize);
        after.replace(kHeaderIdentityAt, 8, 8, '\0');
        expected.replace(kHeaderIdentityAt, 8, 8, '\0');
        size_t first = 0;
        while (first < after.size() && first < expected.size() && after[first] == expected[first])
            ++first;
        EXPECT_TRUE(after == expected) << "the files differ after " << sql.substr(0, 80) << " from byte " << first
                                       << " of " << after.size() << " and " << expected.size();
        std::remove(host("fast.db").c_str());
        std::remove(host("plain.db").c_str());
    }
    std::string bytes(std::string const& name)
    {
        std::ifstream in(host(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The statement's rows changed one by one through the RecordSet methods,
    // all or nothing as the SQL layer makes them.
    void plain_update(RuntimeObject* db, char const* where, std::vector<UpdateAssignmentSpec> const& assignments)
    {
        TALVDatabaseSetError(db, 0, nullptr);
        ConditionNode* tree = nullptr;
        if (where) {
            SqlText text(TALVstring::FromCString(where));
            ASSERT_TRUE(ParseCondition(db, text, tree));
        }
        DatabaseObject* object = AsDatabase(db);
        StatementHooks const* hooks = FindStatementHooks(object->engineTable);
        ASSERT_TRUE(hooks);
        RuntimeObject* set = OpenFilteredTableCursor(db, TALVstring::FromCString("t"), BuildStatementFilter(tree));
        ASSERT_TRUE(set);
        hooks->begin(object->engineDatabase);
        bool refused = false;
        while (!refused && !cursorEOFGetter(set, 0)) {
            cursorEdit(set);
            for (UpdateAssignmentSpec const& assignment : assignments) {
                int32_t index = CursorColumnIndex(set, TALVstring::FromCString(assignment.column).record());
                HeldObject field(cursorGetFieldByIndex(set, index + 1));
                ASSERT_TRUE(field.get());
                databaseCursorFieldSetString(field.get(), TALVstring::FromCString(assignment.value.c_str()).record());
            }
            cursorUpdate(set);
            if (databaseErrorCodeGetter(db, 0) != 0)
                refused = true;
            else
                cursorMoveNext(set);
            refused = refused || databaseErrorCodeGetter(db, 0) != 0;
        }
        RuntimeUnlockObject(set);
        hooks->end(object->engineDatabase, !refused);
        FreeConditionTree(tree);
    }
};

TEST_F(SqlUpdatePathsTest, TheStatementLeavesTheFileAsTheRecordSetMethodsDo)
{
    std::string const grown(5000, 'g');
    struct Case {
        std::string set;                                  // after "UPDATE t SET "
        char const* where;                                // nil: every row
        std::vector<UpdateAssignmentSpec> assignments;    // the last written first
        int32_t error;
        char const* why;
    } const cases[] = {
        { "s = 'updated'", "v < 50", { { "s", "updated" } }, 0, "half the rows, the key kept" },
        { "v = 7", nullptr, { { "v", "7" } }, 0, "every row" },
        { "v = 7", "v = 1000", { { "v", "7" } }, 0, "no row" },
        { "k = 1000", "k = 3", { { "k", "1000" } }, 0, "a row moved to a new key" },
        { "k = 2000, s = 'moved'", "v = 9", { { "s", "moved" }, { "k", "2000" } }, 2005,
          "rows moved to one key: refused at the second" },
        { "k = 5", "k = 4", { { "k", "5" } }, 2005, "the key of a row the statement leaves" },
        { "s = '" + grown + "'", "v = 7", { { "s", grown } }, 0, "rows grown past their page" },
        { "s = 'a', v = 3, s = 'b'", "k < 10", { { "s", "b" }, { "v", "3" }, { "s", "a" } }, 0,
          "a column assigned twice" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string sql = "UPDATE t SET " + c.set;
        if (c.where)
            sql += std::string(" WHERE ") + c.where;
        // One database open at a time: what the page cache holds decides
        // which pages are read again, and compacted, on the way.
        std::string texts[2];
        for (bool statement : { false, true }) {
            RuntimeObject* db = made(statement ? "fast.db" : "plain.db");
            ASSERT_TRUE(db);
            if (statement)
                databaseSQLExecute(db, TALVstring::FromCString(sql.c_str()).record());
            else
                plain_update(db, c.where, c.assignments);
            texts[statement] = finish(db, c.error, statement ? "the statement" : "row by row");
        }
        EXPECT_EQ(texts[0], texts[1]);
        expect_same_files(sql);
    }
}

// Where the one walk of a row stands in for a lookup of each kept field:
// texts that shrink and grow, a column without a value given one, a key
// that moves its row, rows grown past their page, a double kept and one
// converted, a long value replaced, a value that cannot be converted, and
// a NOT NULL column the rows leave without a value.
TEST_F(SqlUpdatePathsTest, TheOneWalkOfARowLeavesTheFileAsTheLookupsDo)
{
    std::string const grown(5000, 'g'), blob(4100, 'n');
    struct Case {
        char const* prepare;   // run and committed first, or nil
        std::string sql;
        int32_t error;
        char const* why;
    } const cases[] = {
        { nullptr, "UPDATE w SET s = 'x' WHERE v < 50", 0, "a text that shrinks" },
        { nullptr, "UPDATE w SET s = 'a text of some forty bytes, longer than before'", 0, "a text that grows" },
        { nullptr, "UPDATE w SET v = 7 WHERE k < 100", 0, "a column without a value given one" },
        { nullptr, "UPDATE w SET k = 1000 WHERE k = 3", 0, "the key: the row moves" },
        { nullptr, "UPDATE w SET s = '" + grown + "' WHERE v = 7", 0, "rows grown past their page" },
        { nullptr, "UPDATE w SET d = 1.25, s = 'y' WHERE k < 30", 0, "a double converted beside a text" },
        { nullptr, "UPDATE w SET b = '" + blob + "' WHERE k < 25", 0, "a long value replaced" },
        { nullptr, "UPDATE w SET dt = 'soon', s = 'z' WHERE k = 5", 2003, "a date that does not parse" },
        { "ALTER TABLE w ADD n boolean NOT NULL", "UPDATE w SET s = 'q' WHERE k > 290", 2003,
          "a NOT NULL column the row leaves without a value" },
        { "ALTER TABLE w ADD n boolean NOT NULL", "UPDATE w SET d = 2.5, b = '" + blob + "' WHERE k > 290", 2003,
          "values converted, a long one written, before the NOT NULL column the row lacks" },
        { "ALTER TABLE w ADD n boolean NOT NULL", "UPDATE w SET dt = 'soon' WHERE k > 290", 2003,
          "a date that does not parse before the NOT NULL column" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string texts[2];
        for (bool plain : { true, false }) {
            RuntimeObject* db = made_wide(plain ? "plain.db" : "fast.db");
            ASSERT_TRUE(db);
            if (c.prepare) {
                exec(db, c.prepare);
                exec(db, "COMMIT");
            }
            SetRowUpdatePlainForTesting(plain);
            databaseSQLExecute(db, TALVstring::FromCString(c.sql.c_str()).record());
            SetRowUpdatePlainForTesting(false);
            texts[plain] = finish(db, c.error, plain ? "looked up" : "one walk");
        }
        EXPECT_EQ(texts[0], texts[1]);
        expect_same_files(c.sql);
    }
}

}   // namespace
