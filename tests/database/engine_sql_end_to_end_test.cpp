// The built-in engine under the SQL layer and the Database class: a file
// made, changed by every kind of statement, read with WHERE, LIKE, IS NULL
// and a join, closed and opened again.
#include "database/classes/database_classes.h"
#include "database/engine/database_check.h"
#include "database/engine/talvdb_database_class.h"
#include "database/results/result_cursors.h"
#include "tests/files/folder_item_support.h"

namespace {

// Drives the engine as a program would, through the runtime's database calls. A test makes its own
// file in the folder, changes it through exec and compares the texts rows gives back. A statement
// meant to fail goes straight to databaseSQLExecute instead, since exec counts an error code other
// than 0 as a failure of the test.
class EngineSqlTest : public FolderItemFolder {
protected:
    // The error code is read straight after the statement, before another can replace it. The
    // check is an EXPECT, so a failed statement is reported with its SQL and error text while the
    // test goes on.
    void exec(RuntimeObject* db, char const* sql)
    {
        databaseSQLExecute(db, TALVstring::FromCString(sql).record());
        EXPECT_EQ(databaseErrorCodeGetter(db, 0), 0) << sql << ": " << utf8_of(databaseErrorStringGetter(db, 0));
    }
    // Every row of a SELECT, its fields joined by "|".
    std::vector<std::string> rows(RuntimeObject* db, char const* sql)
    {
        HeldObject set(databaseSQLSelect(db, TALVstring::FromCString(sql).record()));
        // A refused SELECT gives one text holding the error, so the comparison in the test fails
        // and prints the reason, and no cursor call is made on a missing set.
        if (!set.get())
            return { "(no set: " + utf8_of(databaseErrorStringGetter(db, 0)) + ")" };
        std::vector<std::string> found;
        int32_t count = cursorFieldCount(set.get(), 0);
        while (!cursorEOFGetter(set.get(), 0)) {
            std::string row;
            // Fields are numbered from 1 here, so the last index is the count itself. A row of 2
            // and 'Alan' becomes "2|Alan".
            for (int32_t i = 1; i <= count; ++i) {
                HeldObject field(cursorGetFieldByIndex(set.get(), i));
                row += (i > 1 ? "|" : "") + utf8_of(cursorFieldStringValueGetter(field.get(), 0));
            }
            found.push_back(row);
            cursorMoveNext(set.get());
        }
        cursorClose(set.get());
        return found;
    }
};

using Texts = std::vector<std::string>;

TEST_F(EngineSqlTest, StatementsSelectsAndReopening)
{
    HeldObject file(item("shop.db"));
    {
        HeldObject db(newTALVDatabase(file.get()));
        ASSERT_TRUE(db.get());
        exec(db.get(), "CREATE TABLE customers (id integer NOT NULL, name varchar, city varchar, PRIMARY KEY (id))");
        exec(db.get(), "CREATE TABLE orders (id integer, customer integer, item varchar, PRIMARY KEY (id))");
        exec(db.get(), "INSERT INTO customers (id, name, city) VALUES (1, 'Ada', 'London')");
        exec(db.get(), "INSERT INTO customers (id, name, city) VALUES (2, 'Alan', 'Manchester')");
        exec(db.get(), "INSERT INTO customers (id, name) VALUES (3, 'Grace')");
        exec(db.get(), "INSERT INTO orders (id, customer, item) VALUES (10, 1, 'engine')");
        exec(db.get(), "INSERT INTO orders (id, customer, item) VALUES (11, 3, 'compiler')");
        exec(db.get(), "COMMIT");
        exec(db.get(), "ALTER TABLE customers ADD born integer");
        // The number is given as quoted text to an integer column and has to read back as 1815.
        // The other customers get no value for born, which is why IS NOT NULL finds customer 1
        // alone.
        exec(db.get(), "UPDATE customers SET born = '1815' WHERE id = 1");
        exec(db.get(), "DELETE FROM orders WHERE id = 11");
        exec(db.get(), "COMMIT");
        // These two changes come after the COMMIT, so the ROLLBACK must undo both: customer 4
        // disappears and customer 2 returns. The selects below rely on it.
        exec(db.get(), "INSERT INTO customers (id, name) VALUES (4, 'Lost')");
        exec(db.get(), "DELETE FROM customers WHERE id = 2");
        exec(db.get(), "ROLLBACK");

        // Alan is found only if the rollback brought the deleted row back.
        EXPECT_EQ(rows(db.get(), "SELECT name FROM customers WHERE name LIKE 'A%'"), (Texts { "Ada", "Alan" }));
        EXPECT_EQ(rows(db.get(), "SELECT name FROM customers WHERE city IS NULL"), (Texts { "Grace" }));
        EXPECT_EQ(rows(db.get(), "SELECT id, born FROM customers WHERE born IS NOT NULL"), (Texts { "1|1815" }));
        // Order 11, the only one naming Grace, was deleted and committed, so order 10 with
        // customer 1 is the one pair left.
        EXPECT_EQ(rows(db.get(), "SELECT c.name, o.item FROM customers c, orders o WHERE c.id = o.customer"),
                  (Texts { "Ada|engine" }));
        databaseSQLExecute(db.get(), TALVstring::FromCString("INSERT INTO customers (id, name) VALUES (1, 'Again')").record());
        EXPECT_EQ(databaseErrorCodeGetter(db.get(), 0), 2005);
        // Closed before the file is opened a second time, so the rows read below come through a
        // new Database object.
        databaseClose(db.get());
    }
    HeldObject db(openTALVDatabase(file.get()));
    ASSERT_TRUE(db.get());
    EXPECT_EQ(rows(db.get(), "SELECT id, name FROM customers WHERE id > 1"), (Texts { "2|Alan", "3|Grace" }));
    EXPECT_EQ(rows(db.get(), "SELECT item FROM orders"), (Texts { "engine" }));
    databaseClose(db.get());
}

// SMALLINT cells are signed 16-bit numbers wherever results read them: the
// sort, the groups folded as rows come and through the sort, and the
// aggregates over them.
TEST_F(EngineSqlTest, NegativeSmallintsSortGroupAndSumAsSignedNumbers)
{
    HeldObject file(item("small.db"));
    HeldObject db(newTALVDatabase(file.get()));
    ASSERT_TRUE(db.get());
    exec(db.get(), "CREATE TABLE s (k integer, g smallint, v smallint, PRIMARY KEY (k))");
    // The values include both ends of the 16-bit range, -32768 and 32767. Groups -2 and 3 get two
    // rows each, group 0 gets one.
    for (char const* values : { "1, -2, -300", "2, 3, 7", "3, -2, -5", "4, 0, -32768", "5, 3, 32767" })
        exec(db.get(), (std::string("INSERT INTO s (k, g, v) VALUES (") + values + ")").c_str());
    // Read as unsigned, -32768, -300 and -5 would be 32768, 65236 and 65531 and would sort after
    // 32767.
    EXPECT_EQ(rows(db.get(), "SELECT v FROM s ORDER BY v"), (Texts { "-32768", "-300", "-5", "7", "32767" }));
    // The 1 stands for the first selected column, k, and settles equal g: group 3 gives 2 and 5,
    // group 0 gives 4, group -2 gives 1 and 3.
    EXPECT_EQ(rows(db.get(), "SELECT k FROM s ORDER BY g DESC, 1"), (Texts { "2", "5", "4", "1", "3" }));
    for (bool plain : { false, true }) {
        SCOPED_TRACE(plain ? "through the sort" : "folded as rows come");
        // The switch takes no database, so it isn't tied to this one and has to be set back after
        // the query.
        GroupByTakesPlainPathForTesting(plain);
        // Group -2 sums -300 and -5 to -305. Group 3 sums 7 and 32767 to 32774, which no longer
        // fits a signed 16-bit number, so the sum must be held wider than the cells.
        EXPECT_EQ(rows(db.get(), "SELECT g, COUNT(*), SUM(v), MIN(v), MAX(v) FROM s GROUP BY g"),
                  (Texts { "-2|2|-305|-300|-5", "0|1|-32768|-32768|-32768", "3|2|32774|7|32767" }));
        GroupByTakesPlainPathForTesting(false);
    }
    // The five v add up to -299. The five g add up to 2, and 2 / 5 is 0.4, so the average must not
    // be cut to an integer.
    EXPECT_EQ(rows(db.get(), "SELECT SUM(v), MIN(g), MAX(g), AVG(g) FROM s"), (Texts { "-299|-2|3|0.4" }));
    databaseClose(db.get());
}

// An UPDATE whose rows would break the primary key is refused whole: the
// error stays, and the rows it changed before it met the clash go back.
TEST_F(EngineSqlTest, AnUpdateThatBreaksThePrimaryKeyChangesNothing)
{
    HeldObject file(item("keys.db"));
    HeldObject db(newTALVDatabase(file.get()));
    ASSERT_TRUE(db.get());
    exec(db.get(), "CREATE TABLE t (id integer, name varchar, PRIMARY KEY (id))");
    exec(db.get(), "INSERT INTO t (id, name) VALUES (1, 'a')");
    exec(db.get(), "INSERT INTO t (id, name) VALUES (2, 'b')");
    // The key is k and then n, and the rows go in out of key order. The expected list w below is
    // in key order, which is how the selects return them.
    exec(db.get(), "CREATE TABLE w (k varchar, n integer, v integer, PRIMARY KEY (k, n))");
    for (char const* row : { "('zz', 0, 1)", "('zz', 1, 2)", "('aa', 0, 3)", "('bb', 1, 4)", "('cc', 2, 5)" })
        exec(db.get(), (std::string("INSERT INTO w (k, n, v) VALUES ") + row).c_str());
    exec(db.get(), "COMMIT");
    Texts t { "1|a", "2|b" };
    Texts w { "aa|0|3", "bb|1|4", "cc|2|5", "zz|0|1", "zz|1|2" };
    struct Case {
        char const* sql;
        char const* why;
    } const cases[] = {
        { "UPDATE t SET id = 5", "two rows given one key" },
        { "UPDATE t SET id = 2 WHERE id = 1", "the key of a row the statement leaves" },
        { "UPDATE w SET n = 1 WHERE k = 'zz'", "the first row clashes, the second keeps its key" },
        { "UPDATE w SET n = 0 WHERE k <> 'aa'", "rows moved and one changed in place before the clash" },
        { "UPDATE w SET k = 'cc', v = 9 WHERE v > 1", "a clash with a row the statement moved" },
    };
    // In key order the last case moves ('aa', 0) to ('cc', 0) and ('bb', 1) to ('cc', 1), and
    // leaves ('cc', 2) its key. Then ('zz', 1) also asks for ('cc', 1) and clashes. All of the
    // earlier changes, v = 9 included, must go back. As every case leaves the tables as they were,
    // the next starts from the same rows.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        databaseSQLExecute(db.get(), TALVstring::FromCString(c.sql).record());
        EXPECT_EQ(databaseErrorCodeGetter(db.get(), 0), 2005);
        EXPECT_EQ(utf8_of(databaseErrorStringGetter(db.get(), 0)), "Insert failed: primary key violation");
        EXPECT_EQ(rows(db.get(), "SELECT * FROM t"), t);
        EXPECT_EQ(rows(db.get(), "SELECT k, n, v FROM w"), w);
    }
    // Both rows change k but differ in n, so nothing clashes. The table must still take a valid
    // move of keys after the refusals.
    exec(db.get(), "UPDATE w SET k = 'yy' WHERE k = 'zz'");
    EXPECT_EQ(rows(db.get(), "SELECT k, n, v FROM w"), (Texts { "aa|0|3", "bb|1|4", "cc|2|5", "yy|0|1", "yy|1|2" }));

    // Through a RecordSet: the Update that clashes is refused, the others stay.
    {
        HeldObject set(databaseSQLSelect(db.get(), TALVstring::FromCString("SELECT * FROM t").record()));
        ASSERT_TRUE(set.get());
        // Runs one whole Edit, set and Update on the current row and returns the error code it
        // left, so each call can be judged by itself.
        auto set_id = [&](char const* value) {
            cursorEdit(set.get());
            HeldObject field(cursorGetFieldByName(set.get(), TALVstring::FromCString("id").record()));
            databaseCursorFieldSetString(field.get(), TALVstring::FromCString(value).record());
            cursorUpdate(set.get());
            return databaseErrorCodeGetter(db.get(), 0);
        };
        EXPECT_EQ(set_id("7"), 0);
        cursorMoveNext(set.get());
        EXPECT_EQ(set_id("7"), 2005) << "the key the first Update moved to";
        // The same row is edited again after its refusal. Row 'a' went from 1 to 7, so 1 is free
        // and 'b' can take it.
        EXPECT_EQ(set_id("1"), 0) << "the key the first Update left";
        cursorClose(set.get());
    }
    EXPECT_EQ(rows(db.get(), "SELECT * FROM t"), (Texts { "1|b", "7|a" }));
    // The check looks at the engine's own database behind the object, so it has to run before
    // databaseClose. An empty text means it reported nothing.
    EXPECT_EQ(CheckEngineDatabase(static_cast<EngineDatabase*>(AsDatabase(db.get())->engineDatabase)), "");
    databaseClose(db.get());
    // No COMMIT statement follows the Updates, yet the rows they changed must be there when the
    // file is opened again.
    HeldObject again(openTALVDatabase(file.get()));
    ASSERT_TRUE(again.get());
    EXPECT_EQ(rows(again.get(), "SELECT * FROM t"), (Texts { "1|b", "7|a" }));
    databaseClose(again.get());
}

// A refused statement over many pages puts them all back.
TEST_F(EngineSqlTest, ARefusedUpdateOverManyPagesChangesNothing)
{
    HeldObject file(item("many.db"));
    HeldObject db(newTALVDatabase(file.get()));
    ASSERT_TRUE(db.get());
    exec(db.get(), "CREATE TABLE s (id integer, tag varchar, pad varchar, PRIMARY KEY (id, tag))");
    std::string pad(200, 'p');
    // Ids 0 to 3000 make 3001 rows, each with 200 bytes of padding, over 600,000 bytes in all, so
    // the update has many pages to put back.
    for (int i = 0; i <= 3000; ++i)
        exec(db.get(), ("INSERT INTO s (id, tag, pad) VALUES (" + std::to_string(i) + ", 'a', '" + pad + "')").c_str());
    // Shares id 3000 with the last row of tag a and sorts just after it, so in key order the clash
    // comes only once 3000 rows have moved.
    exec(db.get(), "INSERT INTO s (id, tag, pad) VALUES (3000, 'z', 'last')");
    exec(db.get(), "COMMIT");
    // Every row moves to tag z; the last one clashes with (3000, z).
    databaseSQLExecute(db.get(), TALVstring::FromCString("UPDATE s SET tag = 'z'").record());
    EXPECT_EQ(databaseErrorCodeGetter(db.get(), 0), 2005);
    // Counts all 3001 rows, the 3000 moved before the clash among them.
    EXPECT_EQ(rows(db.get(), "SELECT COUNT(*) FROM s WHERE tag = 'a'"), (Texts { "3001" }));
    // The one row of tag z must be the one inserted with it, known by its pad 'last'.
    EXPECT_EQ(rows(db.get(), "SELECT id, pad FROM s WHERE tag = 'z'"), (Texts { "3000|last" }));
    EXPECT_EQ(CheckEngineDatabase(static_cast<EngineDatabase*>(AsDatabase(db.get())->engineDatabase)), "");
    databaseClose(db.get());
}

// A RecordSet open on a table that a ROLLBACK takes away answers no row of
// another table: it ends with an error, and the table made again under the
// name takes rows.
TEST_F(EngineSqlTest, ASetOnATableTheRollbackRemovedEnds)
{
    HeldObject file(item("gone.db"));
    HeldObject db(newTALVDatabase(file.get()));
    ASSERT_TRUE(db.get());
    Texts others;
    // Committed before fresh is made, so it outlives the rollback. Its keys are the same as those
    // of fresh and only v differs, which shows from which table a row was read.
    exec(db.get(), "CREATE TABLE other (k integer, v varchar, PRIMARY KEY (k))");
    for (int i = 1; i <= 5; ++i) {
        exec(db.get(), ("INSERT INTO other (k, v) VALUES (" + std::to_string(i) + ", 'other')").c_str());
        others.push_back(std::to_string(i) + "|other");
    }
    exec(db.get(), "COMMIT");
    exec(db.get(), "CREATE TABLE fresh (k integer, v varchar, PRIMARY KEY (k))");
    for (int i = 1; i <= 5; ++i)
        exec(db.get(), ("INSERT INTO fresh (k, v) VALUES (" + std::to_string(i) + ", 'fresh')").c_str());
    HeldObject set(databaseSQLSelect(db.get(), TALVstring::FromCString("SELECT k, v FROM fresh").record()));
    ASSERT_TRUE(set.get());
    // The set now stands on the second row, in the middle of the table, when the rollback takes
    // the table away.
    cursorMoveNext(set.get());
    exec(db.get(), "ROLLBACK");
    // The count stops the loop after ten moves, more than the five rows of either table, should
    // the set never end. The EXPECT on EOF after the loop tells the two ways out apart.
    int moves = 0;
    while (!cursorEOFGetter(set.get(), 0) && moves++ < 10) {
        HeldObject field(cursorGetFieldByIndex(set.get(), 2));
        EXPECT_NE(utf8_of(cursorFieldStringValueGetter(field.get(), 0)), "other");
        cursorMoveNext(set.get());
    }
    EXPECT_TRUE(cursorEOFGetter(set.get(), 0));
    // Read before the next statement runs, which would leave its own error code.
    EXPECT_EQ(databaseErrorCodeGetter(db.get(), 0), 2003);
    cursorClose(set.get());
    exec(db.get(), "CREATE TABLE fresh (k integer, v varchar, PRIMARY KEY (k))");
    exec(db.get(), "INSERT INTO fresh (k, v) VALUES (1, 'again')");
    EXPECT_EQ(rows(db.get(), "SELECT k, v FROM fresh"), (Texts { "1|again" }));
    EXPECT_EQ(rows(db.get(), "SELECT k, v FROM other"), others);
    EXPECT_EQ(CheckEngineDatabase(static_cast<EngineDatabase*>(AsDatabase(db.get())->engineDatabase)), "");
    databaseClose(db.get());
}

// A join opens its inner table by name for every outer row: the table
// altered, removed by a rollback or made again between two rows is the one
// the next open finds, as a statement run afresh would find it.
TEST_F(EngineSqlTest, AJoinOpensItsInnerTableAsItIsAtEachRow)
{
    HeldObject file(item("inner.db"));
    HeldObject db(newTALVDatabase(file.get()));
    ASSERT_TRUE(db.get());
    exec(db.get(), "CREATE TABLE a (k integer, v varchar, PRIMARY KEY (k))");
    for (int i = 1; i <= 4; ++i)
        exec(db.get(), ("INSERT INTO a (k, v) VALUES (" + std::to_string(i) + ", 'a')").c_str());
    exec(db.get(), "COMMIT");
    // Each b holds the same keys 1 to 4, and its texts start with the word given, so a joined row
    // tells which b it came from.
    auto make_b = [&](char const* w) {
        exec(db.get(), "CREATE TABLE b (k integer, w varchar, PRIMARY KEY (k))");
        for (int i = 1; i <= 4; ++i)
            exec(db.get(), ("INSERT INTO b (k, w) VALUES (" + std::to_string(i) + ", '" + w + std::to_string(i)
                            + "')").c_str());
    };
    make_b("w");
    HeldObject set(databaseSQLSelect(db.get(), TALVstring::FromCString("SELECT a.k, b.w FROM a, b WHERE a.k = b.k").record()));
    ASSERT_TRUE(set.get());
    // Reads the row the set stands on without moving it. CursorColumnText counts columns from 0,
    // unlike cursorGetFieldByIndex in the fixture.
    auto row = [&] {
        if (cursorEOFGetter(set.get(), 0))
            return std::string("(end)");
        return std::string(CursorColumnText(set.get(), 0).CString()) + "|" + CursorColumnText(set.get(), 1).CString();
    };
    EXPECT_EQ(row(), "1|w1");
    // A column whose name sorts first moves b's columns up by one.
    exec(db.get(), "ALTER TABLE b ADD aa varchar");
    // In name order b is now aa, k, w, so w has gone from place 1 to place 2, counted from 0. A
    // place remembered from the first row would read k.
    cursorMoveNext(set.get());
    EXPECT_EQ(row(), "2|w2");
    EXPECT_EQ(rows(db.get(), "SELECT b.w FROM a, b WHERE a.k = b.k AND a.k = 2"), (Texts { "w2" }));
    // b was made in the transaction: the rollback takes it away, and the
    // next open finds no table; made again, the open after finds the new one.
    exec(db.get(), "ROLLBACK");
    // Table a was committed and still has its row 3, but without a b to open the set ends there.
    cursorMoveNext(set.get());
    EXPECT_EQ(row(), "(end)");
    HeldObject again(databaseSQLSelect(db.get(), TALVstring::FromCString("SELECT a.k, b.w FROM a, b WHERE a.k = b.k").record()));
    EXPECT_FALSE(again.get()) << "a statement run afresh finds no b either";
    make_b("new");
    HeldObject remade(databaseSQLSelect(db.get(), TALVstring::FromCString("SELECT a.k, b.w FROM a, b WHERE a.k = b.k").record()));
    ASSERT_TRUE(remade.get());
    // Stands on row 2 of the "new" b. That table is then rolled back and a third one made before
    // the next move, so the name b is in use again when the join opens it.
    cursorMoveNext(remade.get());
    exec(db.get(), "ROLLBACK");
    make_b("third");
    cursorMoveNext(remade.get());
    // Row 3 of a has to meet the text of the b made last: the join goes on from its place in a and
    // keeps nothing of the b it read before.
    EXPECT_EQ(std::string(CursorColumnText(remade.get(), 0).CString()) + "|" + CursorColumnText(remade.get(), 1).CString(),
              "3|third3");
    cursorClose(remade.get());
    cursorClose(set.get());
    EXPECT_EQ(CheckEngineDatabase(static_cast<EngineDatabase*>(AsDatabase(db.get())->engineDatabase)), "");
    databaseClose(db.get());
}

}   // namespace
