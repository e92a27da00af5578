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
#include "database/storage/engine_file.h"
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
    // A new database with the statements run and committed.
    RuntimeObject* made_with(std::string const& name, std::vector<std::string> const& statements)
    {
        HeldObject file(item(name));
        RuntimeObject* db = newTALVDatabase(file.get());
        for (std::string const& sql : statements)
            exec(db, sql);
        exec(db, "COMMIT");
        return db;
    }
    // Every row of a SELECT, its fields joined by "|".
    std::vector<std::string> rows(RuntimeObject* db, char const* sql)
    {
        HeldObject set(databaseSQLSelect(db, TALVstring::FromCString(sql).record()));
        if (!set.get())
            return { "(no set: " + utf8_of(databaseErrorStringGetter(db, 0)) + ")" };
        std::vector<std::string> found;
        int32_t const count = cursorFieldCount(set.get(), 0);
        for (; !cursorEOFGetter(set.get(), 0); cursorMoveNext(set.get())) {
            std::string row;
            for (int32_t i = 1; i <= count; ++i) {
                HeldObject field(cursorGetFieldByIndex(set.get(), i));
                row += (i > 1 ? "|" : "") + utf8_of(cursorFieldStringValueGetter(field.get(), 0));
            }
            found.push_back(row);
        }
        cursorClose(set.get());
        return found;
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

// A table keyed by an integer and a text, with each integer in four rows:
// the new record's key is both columns, not the integer it starts with.
TEST_F(SqlUpdatePathsTest, AnUpdateOfATwoColumnKeyKeepsBothColumnsInTheKey)
{
    std::vector<std::string> statements { "CREATE TABLE p (k integer NOT NULL, n varchar NOT NULL, v integer, "
                                          "PRIMARY KEY (k, n))" };
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        std::string const k = std::to_string(i / 4), n = std::string(1, char('a' + i % 4));
        statements.push_back("INSERT INTO p (k, n, v) VALUES (" + k + ", '" + n + "', " + std::to_string(i) + ")");
        expected.push_back(k + "|" + n + "|7");
    }
    RuntimeObject* db = made_with("fast.db", statements);
    ASSERT_TRUE(db);
    exec(db, "UPDATE p SET v = 7");
    EXPECT_EQ(rows(db, "SELECT k, n, v FROM p"), expected);
    EXPECT_EQ(rows(db, "SELECT v FROM p WHERE k = 10 AND n = 'c'"), std::vector<std::string> { "7" });
    finish(db, 0, "the statement");
    std::remove(host("fast.db").c_str());
}

// Long values replaced row by row, a second time, with a page cache so
// small that the BLOB store's pages push the row's own page out: writing a
// BLOB meets the entries the first replacement deleted and compacts their
// pages, so the row is found again, elsewhere. The kept columns are read
// from the row as it stands after the BLOB was written, not from where it
// was.
TEST_F(SqlUpdatePathsTest, TheKeptFieldsAreReadAgainAfterALongValueMovedTheRow)
{
    std::vector<std::string> statements { "CREATE TABLE m (k integer NOT NULL, b long varbinary, s varchar, "
                                          "v integer, d double, PRIMARY KEY (k))" };
    std::vector<std::string> expected;
    for (int i = 0; i < 120; ++i) {
        std::string const k = std::to_string(i);
        std::string const v = std::to_string(10 * i + 7);
        statements.push_back("INSERT INTO m (k, s, v, d, b) VALUES (" + k + ", 'row " + k + " of the table', " + v
                             + ", " + k + ".25, '" + std::string(4100, 'a') + "')");
        expected.push_back(k + "|row " + k + " of the table|" + v + "|" + k + ".25");
    }
    statements.push_back("COMMIT");
    statements.push_back("UPDATE m SET b = '" + std::string(4100, 'b') + "'");
    RuntimeObject* db = made_with("fast.db", statements);
    ASSERT_TRUE(db);
    static_cast<EngineDatabase*>(AsDatabase(db)->engineDatabase)->file->SetCacheLimit(8);
    exec(db, "UPDATE m SET b = '" + std::string(4100, 'n') + "'");
    EXPECT_EQ(rows(db, "SELECT k, s, v, d FROM m"), expected);
    EXPECT_EQ(rows(db, "SELECT b FROM m WHERE k = 77"), std::vector<std::string> { std::string(4100, 'n') });
    finish(db, 0, "the statement");
    std::remove(host("fast.db").c_str());
}

// Rows that lack two text columns (added after them) get both: each field
// adds its header to the record as well as its text.
TEST_F(SqlUpdatePathsTest, TextsGivenToColumnsTheRowLackedFitTheRecord)
{
    std::vector<std::string> statements { "CREATE TABLE x (k integer NOT NULL, v integer, PRIMARY KEY (k))" };
    for (int i = 0; i < 50; ++i)
        statements.push_back("INSERT INTO x (k, v) VALUES (" + std::to_string(i) + ", 1)");
    statements.push_back("ALTER TABLE x ADD a varchar");
    statements.push_back("ALTER TABLE x ADD z varchar");
    RuntimeObject* db = made_with("fast.db", statements);
    ASSERT_TRUE(db);
    std::string const first(3000, 'f'), second(3000, 's');
    exec(db, "UPDATE x SET a = '" + first + "', z = '" + second + "' WHERE k < 2");
    exec(db, "UPDATE x SET a = 'p', z = 'q' WHERE k >= 2");
    std::vector<std::string> expected { "0|" + first + "|1|" + second, "1|" + first + "|1|" + second };
    for (int i = 2; i < 50; ++i)
        expected.push_back(std::to_string(i) + "|p|1|q");
    EXPECT_EQ(rows(db, "SELECT k, a, v, z FROM x"), expected);
    finish(db, 0, "the statement");
    std::remove(host("fast.db").c_str());
}

// Columns a to e, of which b and e are NOT NULL columns the rows lack: the
// first of them decides. A value that cannot be converted after it (d) is
// never converted, and the error is the NOT NULL one.
TEST_F(SqlUpdatePathsTest, TheFirstNotNullColumnARowLacksDecidesTheError)
{
    std::vector<std::string> statements { "CREATE TABLE q (a integer NOT NULL, c integer, d date, PRIMARY KEY (a))" };
    for (int i = 0; i < 20; ++i)
        statements.push_back("INSERT INTO q (a, c, d) VALUES (" + std::to_string(i) + ", 1, '2006-10-02')");
    statements.push_back("ALTER TABLE q ADD b boolean NOT NULL");
    statements.push_back("ALTER TABLE q ADD e boolean NOT NULL");
    struct Case { char const* sql; char const* error; } const cases[] = {
        { "UPDATE q SET d = 'soon'", "NotNull column violation" },
        { "UPDATE q SET c = 2, d = 'soon' WHERE a > 10", "NotNull column violation" },
        { "UPDATE q SET a = 100, d = 'soon' WHERE a = 3", "NotNull column violation" },
        { "UPDATE q SET b = true, d = 'soon' WHERE a = 3", "Invalid date format" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        RuntimeObject* db = made_with("fast.db", statements);
        ASSERT_TRUE(db);
        databaseSQLExecute(db, TALVstring::FromCString(c.sql).record());
        EXPECT_EQ(databaseErrorCodeGetter(db, 0), 2003);
        EXPECT_EQ(utf8_of(databaseErrorStringGetter(db, 0)), c.error);
        EXPECT_EQ(rows(db, "SELECT c, d FROM q WHERE a = 3"), std::vector<std::string> { "1|2006-10-02" });
        finish(db, 0, "the select");
        std::remove(host("fast.db").c_str());
    }
}

}   // namespace

// A stored field of a type outside the ones an update keeps. No writer makes
// one (every type the record format knows is kept), so a file that holds
// one is damaged: an update through SQL and one through the RecordSet
// methods, each by the one walk of the row and by a lookup of each kept
// field, is refused as damage, and no row changes.
TEST_F(SqlUpdatePathsTest, AFieldOfATypeNoUpdateKeepsIsRefusedAsDamage)
{
    std::vector<std::string> statements = { "CREATE TABLE t (k integer NOT NULL, v integer, s varchar, PRIMARY KEY (k))" };
    for (int i = 0; i < 300; ++i)
        statements.push_back("INSERT INTO t (k, v, s) VALUES (" + std::to_string(i) + ", " + std::to_string(i % 100)
                             + ", '" + (i == 150 ? std::string("odd field") : "a text column of some thirty bytes")
                             + "')");
    for (bool recordSet : { false, true }) {
        for (bool plain : { false, true }) {
            SCOPED_TRACE(std::string(recordSet ? "the RecordSet methods" : "the statement")
                         + (plain ? ", each kept field looked up" : ", one walk of the row"));
            RuntimeObject* made = made_with("odd.db", statements);
            ASSERT_TRUE(made);
            databaseClose(made);
            RuntimeUnlockObject(made);
            // The text field's type byte, 5 bytes before its text, becomes 4:
            // a type no column has.
            std::string file = bytes("odd.db");
            size_t at = file.find("odd field");
            ASSERT_NE(at, std::string::npos);
            ASSERT_EQ(file[at - 5], char(kFieldText));
            file[at - 5] = 4;
            {
                std::ofstream out(host("odd.db"), std::ios::binary | std::ios::trunc);
                out << file;
            }
            HeldObject item_(item("odd.db"));
            RuntimeObject* db = openTALVDatabase(item_.get());
            ASSERT_TRUE(db);
            SetRowUpdatePlainForTesting(plain);
            if (recordSet)
                plain_update(db, nullptr, { { "v", "7" } });
            else
                databaseSQLExecute(db, TALVstring::FromCString("UPDATE t SET v = 7").record());
            SetRowUpdatePlainForTesting(false);
            EXPECT_EQ(databaseErrorCodeGetter(db, 0), 2009);
            EXPECT_EQ(rows(db, "SELECT k, v FROM t WHERE k < 3"), (std::vector<std::string> { "0|0", "1|1", "2|2" }));
            databaseClose(db);
            RuntimeUnlockObject(db);
            std::remove(host("odd.db").c_str());
        }
    }
}
