// tests/database/sql_update_paths_test.cpp: UPDATE through SQLExecute, which
// records each row's assignments without a field object, against the same
// statement walked row by row through the RecordSet methods: Edit, then
// IdxField and setString for every assignment, Update and MoveNext, inside
// the engine's statement hooks. Over the built-in engine, both files must
// come out byte for byte the same, with the same error.
#include "database/classes/database_classes.h"
#include "database/engine/database_check.h"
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
        for (bool statement : { false, true }) {
            RuntimeObject* db = made(statement ? "fast.db" : "plain.db");
            ASSERT_TRUE(db);
            if (statement)
                databaseSQLExecute(db, TALVstring::FromCString(sql.c_str()).record());
            else
                plain_update(db, c.where, c.assignments);
            EXPECT_EQ(databaseErrorCodeGetter(db, 0), c.error) << (statement ? "the statement" : "row by row");
            exec(db, "COMMIT");
            EXPECT_EQ(CheckEngineDatabase(static_cast<EngineDatabase*>(AsDatabase(db)->engineDatabase)), "");
            databaseClose(db);
            RuntimeUnlockObject(db);
        }
        // Made apart, the two files carry identities of their own.
        std::string after = bytes("fast.db");
        std::string expected = bytes("plain.db");
        ASSERT_GT(after.size(), kEngineHeaderSize);
        ASSERT_GT(expected.size(), kEngineHeaderSize);
        after.replace(kHeaderIdentityAt, 4, 4, '\0');
        expected.replace(kHeaderIdentityAt, 4, 4, '\0');
        size_t first = 0;
        while (first < after.size() && first < expected.size() && after[first] == expected[first])
            ++first;
        EXPECT_TRUE(after == expected) << "the files differ after " << sql << " from byte " << first << " of "
                                       << after.size() << " and " << expected.size();
        std::remove(host("fast.db").c_str());
        std::remove(host("plain.db").c_str());
    }
}

}   // namespace
