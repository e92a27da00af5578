// tests/database/sql_statements_test.cpp: WHERE trees, CREATE and ALTER,
// INSERT, UPDATE, DELETE and the SQLExecute dispatcher, against the test
// engine: what reaches the engine, and the error of each bad statement.
#include "database/sql/sql_conditions.h"
#include "tests/database/sql_test_engine.h"

#include <gtest/gtest.h>

namespace {

using namespace sqltest;

// The filter that UPDATE and DELETE hand the engine for a condition, or
// the error it gives.
std::string statement_filter(Connection& connection, char const* condition)
{
    SqlText text(TALVstring::FromCString(condition));
    ConditionNode* tree = nullptr;
    // A failed parse is turned into text such as "201 Invalid operator !", so one table of cases
    // can hold filters and errors side by side. Code and message are read from the database
    // object, where the parser leaves them.
    if (!ParseCondition(connection.database, text, tree))
        return std::to_string(connection.ErrorCode()) + " " + connection.ErrorMessage();
    FilterNode* filter = BuildStatementFilter(tree);
    // The description is a string of its own. It has to be made before the trees are freed,
    // because describe reads names and values through the nodes.
    std::string description = describe(filter);
    FreeFilterTree(filter);
    FreeConditionTree(tree);
    return description;
}

TEST(SqlConditions, ParseIntoFilterTrees)
{
    // No table is added, and the good cases still give filters: a condition is parsed without
    // checking that its columns exist.
    Connection connection;
    struct Case {
        char const* condition;
        char const* filter;
    };
    // AND and OR nest to the right in written order, with no precedence between them. The first
    // case becomes AND(a, OR(b, c)), so a row with a = 0, b = 0 and c = 3 fails it. A table prefix
    // is dropped from the column, numbers travel as text, and a doubled quote becomes one quote.
    // Parsing stops where neither AND nor OR follows a comparison, which is why trailing words do
    // no harm, while a dangling AND is an error.
    Case const cases[] = {
        { "a = 1 AND b = 2 OR c = 3", "AND(a = '1', OR(b = '2', c = '3'))" },
        { "a = 1 or b = 2 and c = 3", "OR(a = '1', AND(b = '2', c = '3'))" },
        { "a<1 and b<=2 and c>3 and d>=4 and e<>5", "AND(a < '1', AND(b <= '2', AND(c > '3', AND(d >= '4', e <> '5'))))" },
        { "name NOT LIKE 'a%'", "name NOT LIKE 'a%'" },
        { "name like \"a_\"", "name LIKE 'a_'" },
        { "x IS NULL", "x IS NULL" },
        { "x is not null", "x IS NOT NULL" },
        { "name = 'it''s'", "name = 'it's'" },
        { "name = \"abc\"", "name = 'abc'" },
        { "n = -3", "n = '-3'" },
        { "n = 1.5", "n = '1.5'" },
        { "UPPER(name) = 'ABC'", "upper(name) = 'ABC'" },
        { "lower(t).name = 'a'", "lower(name) = 'a'" },
        { "t.a = 1 trailing words", "a = '1'" },
        { "x = 1 AND", "201 Invalid column/table identifier" },
        { "name LIKE abc", "201 Quotes expected after LIKE operation" },
        { "x IS NOT 5", "201 Invalid operator NOT" },
        { "x IS 5", "201 Invalid operator 5" },
        { "x != 1", "201 Invalid operator !" },
        { "x NOT = 1", "201 Invalid operator =" },
        { "x BETWEEN 1", "201 Invalid operator BETWEEN" },
        { "1 = 2", "201 Invalid column/table identifier" },
        { "t.1 = 2", "201 Invalid column/table identifier" },
        { "UPPER name) = 'a'", "200 Expected '('" },
        { "UPPER(t.c) = 'a'", "200 Expected ')'" },
        { "", "201 Invalid column/table identifier" },
    };
    for (Case const& c : cases) {
        // The cases share one EXPECT line, so the trace is what names the condition that failed.
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(statement_filter(connection, c.condition), c.filter);
    }
}

TEST(SqlConditions, LimitTheNumberOfComparisons)
{
    Connection connection;
    std::string condition = "a = 0";
    // The string already holds one comparison and the loop adds kMaxConditionComparisons - 1 more,
    // which lands exactly on the limit.
    for (int i = 1; i < kMaxConditionComparisons; ++i)
        condition += " OR a = " + std::to_string(i);
    // The full nested text would be long, so three characters are enough: a refused condition
    // would begin with its error code instead.
    EXPECT_EQ(statement_filter(connection, condition.c_str()).substr(0, 3), "OR(");
    // This comparison is one over the limit, and its value is an unquoted word, which is an error
    // of its own in UPDATE and DELETE. The message expected below shows that the count is reported
    // first.
    condition += " OR a = x";
    EXPECT_EQ(statement_filter(connection, condition.c_str()),
              "201 Too many comparisons in the condition");
    // Mirroring is for swapping the two sides: a < b says the same as b > a. LIKE has no mirrored
    // form and comes back unchanged.
    EXPECT_EQ(MirrorComparison(kFilterLess), kFilterGreater);
    EXPECT_EQ(MirrorComparison(kFilterGreaterOrEqual), kFilterLessOrEqual);
    EXPECT_EQ(MirrorComparison(kFilterLike), kFilterLike);
}

TEST(SqlCreateTable, DefinesColumnsTypesAndKey)
{
    Connection connection;
    connection.Execute("CREATE TABLE t (a integer NOT NULL, b varchar(20), c char, d character(3), "
                       "PRIMARY KEY (a, c))");
    connection.Execute("create table T (Id Integer, s SMALLINT, f float, g double, h date, i time, "
                       "j timestamp, k boolean, Name LONG VARCHAR, Pic long varbinary)");
    // Column b stands after the key clause. The expected result further down has column a alone
    // and no error, so the clause ends the column list.
    connection.Execute("CREATE TABLE u (a integer, PRIMARY KEY (a), b integer)");
    // This is an ASSERT because the lines below index into created; carrying on with fewer entries
    // would read past its end.
    ASSERT_EQ(connection.engine.created.size(), 3u);
    auto const& first = connection.engine.created[0];
    EXPECT_EQ(first.table, "t");
    // Each entry reads name, type number, allowsNull. Column a has NOT NULL and so ends in 0; the
    // three character types share number 5, and their lengths don't show in the log.
    EXPECT_EQ(first.columns, (std::vector<std::string> { "a 3 0", "b 5 1", "c 5 1", "d 5 1" }));
    // Key entries are positions counted from 0, so (a, c) out of a, b, c, d gives 0 and 2.
    EXPECT_EQ(first.key, (std::vector<int> { 0, 2 }));
    EXPECT_EQ(connection.engine.created[1].columns,
              (std::vector<std::string> { "Id 3 1", "s 2 1", "f 6 1", "g 7 1", "h 8 1", "i 9 1",
                                          "j 10 1", "k 12 1", "Name 15 1", "Pic 16 1" }));
    EXPECT_EQ(connection.engine.created[2].columns, (std::vector<std::string> { "a 3 1" }));
    EXPECT_EQ(connection.ErrorCode(), 0);
}

// The engine receives key positions as bytes, so 255 is the highest one that fits. The bound is on
// the position of a key column and not on the width of the table: 257 columns are accepted when
// the key is c256.
TEST(SqlCreateTable, KeyPositionsReachTheLast256Columns)
{
    // Names count from c1 while positions count from 0, so cN sits at position N - 1: c256 is
    // position 255, and c257 would need 256.
    auto create = [](int columns, int keyColumn) {
        std::string sql = "CREATE TABLE wide (";
        for (int i = 1; i <= columns; ++i)
            sql += "c" + std::to_string(i) + " integer, ";
        return sql + "PRIMARY KEY (c" + std::to_string(keyColumn) + "))";
    };
    Connection connection;
    connection.Execute(create(257, 256));
    EXPECT_EQ(connection.ErrorCode(), 0);
    ASSERT_EQ(connection.engine.created.size(), 1u);
    EXPECT_EQ(connection.engine.created[0].key, (std::vector<int> { 255 }));
    connection.Execute(create(257, 257));
    EXPECT_EQ(connection.ErrorCode(), 201);
    EXPECT_EQ(connection.ErrorMessage(), "Too many columns");

    // The text is left open after the first key column, so the same prefix can be closed at the
    // limit and again one entry past it. Naming column a repeatedly is accepted, so the limit
    // counts entries and not distinct columns.
    std::string repeated = "CREATE TABLE k (a integer, PRIMARY KEY (a";
    for (int i = 1; i < kMaxPrimaryKeyColumns; ++i)
        repeated += ", a";
    connection.Execute(repeated + "))");
    EXPECT_EQ(connection.ErrorCode(), 0);
    EXPECT_EQ(connection.engine.created.back().key.size(), size_t(kMaxPrimaryKeyColumns));
    connection.Execute(repeated + ", a))");
    EXPECT_EQ(connection.ErrorCode(), 201);
    EXPECT_EQ(connection.ErrorMessage(), "Too many primary key columns");
    // The two are the first wide table and the first k; the refused statements never reached the
    // engine.
    EXPECT_EQ(connection.engine.created.size(), 2u);
}

TEST(SqlAlterTable, AddsOneColumn)
{
    Connection connection;
    connection.Execute("ALTER TABLE t ADD COLUMN c boolean NOT NULL");
    connection.Execute("ALTER TABLE t ADD d long varbinary");
    connection.Execute("alter table t add e long varchar trailing");
    // This statement and the two after it are accepted and do nothing. The comparison of the whole
    // call log below proves that, since any engine call of theirs would show up in it.
    connection.Execute("ALTER INDEX i ADD x integer");
    connection.Execute("CREATE INDEX i ON t (a)");
    connection.Execute("CREATE VIEW v AS SELECT * FROM t");
    EXPECT_EQ(connection.engine.calls,
              (std::vector<std::string> { "addTableColumn t c 12 0", "addTableColumn t d 16 1",
                                          "addTableColumn t e 15 1" }));
    EXPECT_EQ(connection.ErrorCode(), 0);
}

TEST(SqlInsert, HandsTheEngineTextValuesInWrittenOrder)
{
    Connection connection;
    connection.Execute("INSERT INTO t (a, b) VALUES (1, 'x')");
    connection.Execute("INSERT INTO [my t] ([a b]) VALUES ('it''s')");
    connection.Execute("insert into t (a, b, c) values (NULL, \"q\", -2.5) and more");
    // The number after each slash is the type handed over with the value. It is 5 for 1 and -2.5
    // as well as for quoted text, so no value is converted to a number on the way.
    EXPECT_EQ(connection.engine.inserted,
              (std::vector<std::string> { "t: a=1/5 b=x/5", "my t: a b=it's/5",
                                          "t: a=NULL/5 b=q/5 c=-2.5/5" }));
    EXPECT_EQ(connection.ErrorCode(), 0);
}

TEST(SqlExecute, RefusesMalformedStatementsWithTheirErrors)
{
    struct Case {
        char const* sql;
        int32_t code;
        char const* message;
    };
    // Both code and message are compared because neither is enough alone: "Expecting ',' or ')'"
    // comes with 200 in a column list and with 201 in a key list. A misspelt WHERE has to be
    // refused and not skipped like other trailing words, since a DELETE without a condition
    // removes all rows. In the John Smith case John is taken as the value and Smith is what gets
    // reported.
    Case const cases[] = {
        { "INSERT INTO t VALUES (1)", 200, "Expecting '('" },
        { "INSERT t (a) VALUES (1)", 200, "Expecting 'INTO'" },
        { "INSERT INTO 1t (a) VALUES (1)", 201, "Invalid table name" },
        { "INSERT INTO t (a) VALUE (1)", 200, "Expecting 'VALUES'" },
        { "INSERT INTO t (a) VALUES 1", 200, "Expecting '('" },
        { "INSERT INTO t (a) VALUES (1", 200, "Expecting ')'" },
        { "INSERT INTO t (a b) VALUES (1)", 200, "Expecting ')'" },
        { "INSERT INTO t (a, 2) VALUES (1, 2)", 201, "Invalid column name" },
        { "INSERT INTO t (a, b) VALUES (1)", 208, "Mismatched INSERT columns" },
        { "INSERT INTO t (a) VALUES (1, 2)", 208, "Mismatched INSERT columns" },
        { "UPDATE t a = 1", 200, "Expecting 'SET'" },
        { "UPDATE t SET 1 = 2", 201, "Invalid column name" },
        { "UPDATE t SET a 1", 200, "Expecting '='" },
        { "UPDATE t SET a = 1 WERE id = 1", 200, "Expecting 'WHERE' or the end of the statement, found WERE" },
        { "UPDATE t SET name = John Smith WHERE id = 1", 200, "Expecting 'WHERE' or the end of the statement, found Smith" },
        { "UPDATE t SET a = 1 WHERE price = cost", 201, "Only a value can be compared with a column here; write a text value in quotes: cost" },
        { "UPDATE t SET a = 1 WHERE b LIKE x", 201, "Quotes expected after LIKE operation" },
        { "DELETE t", 200, "Expecting 'FROM'" },
        { "DELETE FROM t WERE a = 1", 200, "Expecting 'WHERE' or the end of the statement, found WERE" },
        { "DELETE FROM t WHERE price = cost", 201, "Only a value can be compared with a column here; write a text value in quotes: cost" },
        { "DELETE FROM t WHERE a = TRUE", 201, "Only a value can be compared with a column here; write a text value in quotes: TRUE" },
        { "DELETE FROM t WHERE", 201, "Invalid column/table identifier" },
        { "DROP TABLE t", 2007, "Dropping tables from this database is not currently supported." },
        { "CREATE TABLE t (a int)", 200, "Expecting field type" },
        { "CREATE TABLE t (a long text)", 200, "Expecting field type" },
        { "CREATE TABLE t (a char(x))", 201, "Invalid field constraint" },
        { "CREATE TABLE t (a char(10 b))", 200, "Expecting ')'" },
        { "CREATE TABLE t (a integer NOT b)", 200, "Expecting 'NULL'" },
        { "CREATE TABLE t (a integer b integer)", 200, "Expecting ',' or ')'" },
        { "CREATE TABLE t a integer", 200, "Expecting '('" },
        { "CREATE TABLE t (a integer, PRIMARY a)", 200, "Expecting 'KEY'" },
        { "CREATE TABLE t (a integer, PRIMARY KEY a)", 200, "Expecting '('" },
        { "CREATE TABLE t (a integer, PRIMARY KEY (z))", 201, "Invalid column" },
        { "CREATE TABLE t (a integer, PRIMARY KEY (1))", 201, "Invalid column name" },
        { "CREATE TABLE t (a integer, PRIMARY KEY (a b))", 201, "Expecting ',' or ')'" },
        { "CREATE TABLE t (PRIMARY KEY (a))", 201, "Invalid column" },
        { "ALTER TABLE t DROP c", 2008, "Dropping columns is not supported for this database" },
        { "ALTER TABLE t RENAME x", 200, "Expected 'ADD'" },
        { "ALTER TABLE t ADD c varchar(", 201, "Invalid field constraint" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        // A new connection for each case keeps an error or a changed row from leaking into the
        // next one.
        Connection connection;
        // price and cost hold the same number, so a comparison between the two columns would
        // select this row if it were ever run.
        connection.Add("t", { "a", "b", "id", "name", "price", "cost" }).Add({ "1", "2", "1", "x", "3", "3" });
        connection.Execute(c.sql);
        EXPECT_EQ(connection.ErrorCode(), c.code);
        EXPECT_EQ(connection.ErrorMessage(), c.message);
        EXPECT_TRUE(connection.engine.created.empty());
        EXPECT_TRUE(connection.engine.inserted.empty());
        // A delete only marks a row and the UPDATE cases that set a write the 1 it already holds,
        // so cell values alone could not show a statement that ran. That no table cursor was asked
        // for does.
        for (std::string const& call : connection.engine.calls)
            EXPECT_EQ(call.find("getTableCursor"), std::string::npos) << call;
        EXPECT_EQ(connection.engine.tables["t"].rows[0][0], Cell("1"));
    }
}

TEST(SqlExecute, DispatchesOnTheFirstWord)
{
    Connection connection;
    connection.Execute("commit;");
    connection.Execute("ROLLBACK;;");
    connection.Execute("SELECT * FROM t");
    // Empty text, a lone semicolon and an unknown verb are passed over without an error, and
    // SELECT makes no engine call from here.
    connection.Execute("");
    connection.Execute("  ;");
    connection.Execute("VACUUM");
    EXPECT_EQ(connection.engine.calls, (std::vector<std::string> { "commit", "rollback" }));
    EXPECT_EQ(connection.ErrorCode(), 0);

    connection.Execute("DROP TABLE t");
    EXPECT_EQ(connection.ErrorCode(), 2007);
    connection.Execute("commit");   // a statement clears the earlier error
    // An error does not outlive the next statement, so a check has to follow the statement it is
    // about.
    EXPECT_EQ(connection.ErrorCode(), 0);

    // With directExecute on offer the text goes to the engine as written, semicolon included, and
    // the dispatcher makes no call of its own.
    Connection direct(true);
    direct.Execute("commit;");
    EXPECT_EQ(direct.engine.direct, "commit;");
    EXPECT_TRUE(direct.engine.calls.empty());
}

TEST(SqlUpdate, ChangesTheRowsTheConditionSelects)
{
    Connection connection;
    // The reference stays good through the later statements because the engine keeps its tables in
    // a std::map, whose elements do not move.
    Table& t = connection.Add("t", { "a", "b", "c" });
    t.Add({ "1", "p", "2" });
    t.Add({ "2", "q", "3" });
    t.Add({ "3", "r", "2" });
    connection.Execute("UPDATE t SET a = 9, b = 'x' WHERE c = 2");
    EXPECT_EQ(connection.ErrorCode(), 0);
    EXPECT_EQ(connection.engine.filters, (std::vector<std::string> { "c = '2'" }));
    EXPECT_EQ(t.Live(), (std::vector<std::vector<Cell>> { { "9", "x", "2" }, { "2", "q", "3" },
                                                          { "9", "x", "2" } }));
    // The last assignment written is set first; the RecordSet hands the
    // engine its newest edit first.
    EXPECT_EQ(connection.engine.calls.back(), "updateRow a=9 b=x");

    connection.Execute("UPDATE t SET b = NULL");
    // The expected cell is the four-letter text and not nullopt: an unquoted NULL after SET
    // arrives as a text value.
    EXPECT_EQ(t.Live()[1][1], Cell("NULL"));

    // Emptying the log lets the check below list exactly what the failing statement did.
    connection.engine.calls.clear();
    connection.Execute("UPDATE t SET zz = 1");
    EXPECT_EQ(connection.ErrorCode(), 208);
    EXPECT_EQ(connection.ErrorMessage(), "Mismatched update fields");
    // The unknown column is noticed only once the cursor is open, but before any updateRow; the
    // check after this one shows that the cursor is closed on the error path too.
    EXPECT_EQ(connection.engine.calls, (std::vector<std::string> { "getTableCursor t *" }));
    EXPECT_EQ(connection.engine.openCursors, 0);

    // The engine returns no cursor for a table it doesn't have, and the statement ends without an
    // error.
    connection.Execute("UPDATE nosuch SET a = 1");
    EXPECT_EQ(connection.ErrorCode(), 0);
}

TEST(SqlDelete, RemovesTheRowsTheConditionSelects)
{
    Connection connection;
    Table& t = connection.Add("t", { "a", "name" });
    for (char const* row : { "1", "2", "3", "4" })
        t.Add({ row, std::string("n") + row });
    // The fifth row has no name, so it fails the LIKE test below and is left for IS NULL to find.
    t.Add({ "5", Cell() });
    connection.Execute("DELETE FROM t WHERE a = 1 OR a = 2");
    EXPECT_EQ(t.Live().size(), 3u);
    connection.Execute("DELETE FROM t WHERE name LIKE 'n4%';");
    // The semicolon after the closing quote is not part of the pattern.
    EXPECT_EQ(connection.engine.filters.back(), "name LIKE 'n4%'");
    connection.Execute("DELETE FROM t WHERE name IS NULL");
    EXPECT_EQ(t.Live(), (std::vector<std::vector<Cell>> { { "3", "n3" } }));
    connection.Execute("DELETE FROM t");
    EXPECT_TRUE(t.Live().empty());
    // Without a WHERE the engine gets a nil filter, which lets each row through.
    EXPECT_EQ(connection.engine.filters.back(), "-");
    EXPECT_EQ(connection.ErrorCode(), 0);
    EXPECT_EQ(connection.engine.openCursors, 0);
}

}
