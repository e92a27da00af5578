// Bounds on a table's leading key column seek to the lower bound and end
// after the upper one. Every statement here runs twice on the same file,
// once with the seeks and once with every table walked whole and every row
// tested; SELECT, DELETE and UPDATE must give the same rows, leave the same
// table and report the same error either way, at every boundary: bounds
// equal and crossed, outside the table, at its first and last key, on
// integer, small integer, text and two-column keys, with NULL keys, with a
// bound given as text, beside other tests and under OR, and while the rows
// change under the open set.
#include "database/classes/database_classes.h"
#include "database/engine/engine_cursors.h"
#include "database/engine/talvdb_database_class.h"
#include "tests/database/engine_database_fixture.h"
#include "tests/files/folder_item_support.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Sets the plain way for a scope.
struct PlainScans {
    explicit PlainScans(bool plain) { SetKeySeeksPlainForTesting(plain); }
    ~PlainScans() { SetKeySeeksPlainForTesting(false); }
};

class KeyRangeTest : public FolderItemFolder {
protected:
    void SetUp() override
    {
        FolderItemFolder::SetUp();
        m_file = item("ranges.db");
        m_db = newTALVDatabase(m_file);
        ASSERT_TRUE(m_db);
        exec("CREATE TABLE t (k integer, v integer, s varchar, PRIMARY KEY (k))");
        // Even keys 0 to 240, and the least and the greatest integer.
        for (int k = 0; k <= 240; k += 2)
            exec("INSERT INTO t (k, v, s) VALUES (" + std::to_string(k) + ", " + std::to_string(k % 7) + ", '"
                 + (k % 3 ? "x" : "y") + std::to_string(k) + "')");
        exec("INSERT INTO t (k, v, s) VALUES (-2147483648, 1, 'least')");
        exec("INSERT INTO t (k, v, s) VALUES (2147483647, 2, 'greatest')");
        exec("CREATE TABLE sm (k smallint, v integer, PRIMARY KEY (k))");
        for (char const* k : { "-32768", "-3", "0", "5", "6", "32767" })
            exec(std::string("INSERT INTO sm (k, v) VALUES (") + k + ", 1)");
        exec("CREATE TABLE w (name varchar, v integer, PRIMARY KEY (name))");
        int v = 0;
        for (char const* name : { "", "A", "a", "ab", "abc", "abd", "abcd", "B", "b", "ba", "Z", "z", "~", "0",
                                  "9", "a b", "\xC3\xA9", "\xC3\xBC" })
            exec(std::string("INSERT INTO w (name, v) VALUES ('") + name + "', " + std::to_string(v++) + ")");
        exec("CREATE TABLE m (a integer, b varchar, v integer, PRIMARY KEY (a, b))");
        for (int a = 0; a < 6; ++a)
            for (char const* b : { "x", "y", "Y", "" })
                exec("INSERT INTO m (a, b, v) VALUES (" + std::to_string(a) + ", '" + b + "', " + std::to_string(a)
                     + ")");
        // Rows without a key value, where the table takes them.
        exec("CREATE TABLE n (k integer, v integer, PRIMARY KEY (k))");
        for (char const* row : { "(k, v) VALUES (-1, 1)", "(k, v) VALUES (3, 2)", "(v) VALUES (3)" })
            databaseSQLExecute(m_db, TALVstring::FromCString((std::string("INSERT INTO n ") + row).c_str()).record());
        exec("COMMIT");
    }
    void TearDown() override
    {
        if (m_db)
            databaseClose(m_db);
        RuntimeUnlockObject(m_db);
        RuntimeUnlockObject(m_file);
        FolderItemFolder::TearDown();
    }

    void exec(std::string const& sql)
    {
        databaseSQLExecute(m_db, TALVstring::FromCString(sql.c_str()).record());
        ASSERT_EQ(error(), 0) << sql << ": " << utf8_of(databaseErrorStringGetter(m_db, 0));
    }
    int32_t error() { return databaseErrorCodeGetter(m_db, 0); }
    // The statement's error code, then the rows of the SELECT after it.
    Texts after(std::string const& statement, std::string const& select)
    {
        databaseSQLExecute(m_db, TALVstring::FromCString(statement.c_str()).record());
        Texts found { "error " + std::to_string(error()) };
        Texts rows = this->rows(select);
        found.insert(found.end(), rows.begin(), rows.end());
        return found;
    }
    Texts rows(std::string const& sql)
    {
        HeldObject set(databaseSQLSelect(m_db, TALVstring::FromCString(sql.c_str()).record()));
        if (!set.get())
            return { "(no set: error " + std::to_string(error()) + ")" };
        Texts found;
        int32_t count = cursorFieldCount(set.get(), 0);
        while (!cursorEOFGetter(set.get(), 0)) {
            std::string row;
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
    // What `work` gives with the seeks and with plain scans; each starts
    // from the committed tables and is rolled back after.
    void expect_same(std::string const& why, std::function<Texts()> const& work)
    {
        SCOPED_TRACE(why);
        Texts answers[2];
        for (bool plain : { false, true }) {
            PlainScans scans(plain);
            answers[plain] = work();
            exec("ROLLBACK");
        }
        EXPECT_EQ(answers[0], answers[1]);
    }

    RuntimeObject* m_file { nullptr };
    RuntimeObject* m_db { nullptr };
};

struct Case {
    char const* table;
    char const* where;
};

Case const kCases[] = {
    // Integer keys.
    { "t", "k >= 10 AND k < 60" },
    { "t", "k > 10 AND k <= 60" },
    { "t", "k >= 10 AND k <= 10" },
    { "t", "k >= 11 AND k <= 11" },
    { "t", "k > 10 AND k < 12" },
    { "t", "k >= 10 AND k < 10" },
    { "t", "k >= 60 AND k < 10" },
    { "t", "k > 5000 AND k < 6000" },
    { "t", "k < -5000" },
    { "t", "k > 3000" },
    { "t", "k <= -2147483648" },
    { "t", "k < -2147483648" },
    { "t", "k >= -2147483648 AND k < 4" },
    { "t", "k >= 2147483647" },
    { "t", "k > 2147483647" },
    { "t", "k >= 238" },
    { "t", "k <= 0" },
    { "t", "k < 0" },
    { "t", "k >= 4294967306 AND k < 20" },
    { "t", "k >= '20' AND k < '30'" },
    { "t", "k >= '2x' AND k <= '6.9'" },
    { "t", "k > 'abc' AND k < 5" },
    { "t", "k >= 10 AND k >= 40 AND k < 90 AND k <= 50" },
    { "t", "k >= 10 AND v = 5" },
    { "t", "v = 5 AND k < 100 AND s LIKE 'x%'" },
    { "t", "k >= 10 AND k < 40 AND k <> 20" },
    { "t", "k = 10 AND k < 5" },
    { "t", "k >= 10 AND k < v" },
    { "t", "k < 5 OR k > 230" },
    { "t", "k >= 100 AND k < 120 OR k < 6" },
    { "t", "k > 1 AND k IS NOT NULL AND k < 9" },
    { "t", "k >= 10 AND upper(s) = 'X10'" },
    // Small integer keys: bounds beyond 16 bits admit all or nothing.
    { "sm", "k >= -3 AND k < 6" },
    { "sm", "k >= 40000" },
    { "sm", "k < 40000" },
    { "sm", "k > -40000 AND k < -3" },
    { "sm", "k <= -32768" },
    { "sm", "k >= 32767" },
    // Text keys, whose key order (the collation) is not their byte order.
    { "w", "name >= 'a' AND name < 'b'" },
    { "w", "name > 'A' AND name <= 'b'" },
    { "w", "name >= 'ab' AND name <= 'abd'" },
    { "w", "name >= 'abc' AND name <= 'abc'" },
    { "w", "name > 'abc' AND name < 'abc'" },
    { "w", "name >= 'b' AND name < 'a'" },
    { "w", "name > 'z'" },
    { "w", "name >= 'Z'" },
    { "w", "name < 'B'" },
    { "w", "name <= 'a'" },
    { "w", "name >= ''" },
    { "w", "name > ''" },
    { "w", "name <= ''" },
    { "w", "name >= '\xC3'" },
    { "w", "name >= 'a' AND name < 'a c'" },
    { "w", "name >= 'A' AND name < 'a'" },
    { "w", "name >= 5" },
    { "w", "name >= 'ab' AND name LIKE 'a%'" },
    { "w", "upper(name) >= 'A' AND upper(name) < 'B'" },
    { "w", "name < 'a' OR name > 'b'" },
    // Two key columns: the leading one bounds the range.
    { "m", "a >= 2 AND a < 4" },
    { "m", "a > 1 AND a <= 3 AND b = 'y'" },
    { "m", "a >= 4 AND b >= 'x'" },
    { "m", "a = 3 AND b > 'x'" },
    { "m", "b >= 'x' AND b < 'y'" },
    { "m", "a >= 9" },
    // Keys without a value sort first and match no bound.
    { "n", "k < 5" },
    { "n", "k >= -1 AND k <= 3" },
    { "n", "k < 0 OR k IS NULL" },
};

TEST_F(KeyRangeTest, SelectDeleteAndUpdateGiveWhatTheWholeScanGives)
{
    for (Case const& c : kCases) {
        std::string const table = c.table, where = c.where;
        std::string const all = "SELECT * FROM " + table;
        expect_same("SELECT " + where, [&] { return rows(all + " WHERE " + where); });
        expect_same("DELETE " + where, [&] { return after("DELETE FROM " + table + " WHERE " + where, all); });
        expect_same("UPDATE " + where,
                    [&] { return after("UPDATE " + table + " SET v = 99 WHERE " + where, all + " WHERE v = 99"); });
    }
    // An update that moves a key within the range it walks, and one that
    // clashes with a key ahead.
    expect_same("UPDATE of a key", [&] { return after("UPDATE t SET k = 31 WHERE k >= 30 AND k < 32", "SELECT * FROM t"); });
    expect_same("UPDATE of a key onto another",
                [&] { return after("UPDATE t SET k = 40 WHERE k >= 30 AND k < 32", "SELECT * FROM t"); });
}

// An inner table's range made from each outer row: the kept cursor takes
// every new pair of bounds.
TEST_F(KeyRangeTest, AJoinsInnerRangesFollowTheOuterRows)
{
    for (char const* sql : {
             "SELECT * FROM sm x, t y WHERE y.k > x.k AND y.k <= 20",
             "SELECT x.k, y.k FROM t x, t y WHERE y.k >= x.v AND y.k < x.k",
             "SELECT x.k, y.k FROM t x, sm y WHERE y.k <= x.k AND y.k > x.v",
             "SELECT a.name, b.name FROM w a, w b WHERE b.name >= a.name AND b.name < 'b'",
             "SELECT a.name, b.name FROM w a, w b WHERE b.name > a.name AND b.name <= a.name",
             "SELECT m.a, m.b, n.k FROM n, m WHERE m.a >= n.k AND m.a < n.v",
         }) {
        Texts const found = rows(sql);
        EXPECT_TRUE(found.empty() || found[0].rfind("(no set", 0) != 0) << sql << ": " << found[0];
        expect_same(sql, [&] { return rows(sql); });
    }
}

// Rows inserted ahead of the open set and behind it, deleted ahead of it
// and changed ahead of it: the rest of the rows are what the whole scan
// gives after the same changes.
TEST_F(KeyRangeTest, RowsChangedUnderAnOpenSetAreSeenAsTheScanSeesThem)
{
    struct Change {
        char const* why;
        std::vector<char const*> statements;
    } const changes[] = {
        { "an insert ahead", { "INSERT INTO t (k, v, s) VALUES (31, 0, 'new')" } },
        { "an insert behind", { "INSERT INTO t (k, v, s) VALUES (11, 0, 'new')" } },
        { "an insert past the end", { "INSERT INTO t (k, v, s) VALUES (61, 0, 'new')" } },
        { "a delete ahead", { "DELETE FROM t WHERE k = 40" } },
        { "a delete of the rest", { "DELETE FROM t WHERE k >= 16 AND k < 60" } },
        { "an update ahead", { "UPDATE t SET v = 6 WHERE k = 50" } },
        { "many inserts ahead",
          { "INSERT INTO t (k, v, s) VALUES (33, 0, 'a')", "INSERT INTO t (k, v, s) VALUES (35, 0, 'b')",
            "INSERT INTO t (k, v, s) VALUES (59, 0, 'c')", "DELETE FROM t WHERE k = 36" } },
    };
    for (Change const& change : changes) {
        expect_same(change.why, [&] {
            HeldObject set(databaseSQLSelect(m_db, TALVstring::FromCString("SELECT k, s FROM t WHERE k >= 10 AND k < 60").record()));
            Texts found;
            if (!set.get())
                return Texts { "(no set)" };
            for (int step = 0; !cursorEOFGetter(set.get(), 0); ++step) {
                if (step == 3)
                    for (char const* sql : change.statements)
                        exec(sql);
                HeldObject k(cursorGetFieldByIndex(set.get(), 1));
                HeldObject s(cursorGetFieldByIndex(set.get(), 2));
                found.push_back(utf8_of(cursorFieldStringValueGetter(k.get(), 0)) + "|"
                                + utf8_of(cursorFieldStringValueGetter(s.get(), 0)));
                cursorMoveNext(set.get());
            }
            cursorClose(set.get());
            return found;
        });
    }
}

// The shapes that seek, and those that stay a scan.
class KeyRangeCursorTest : public EngineDatabaseFixture {
protected:
    void SetUp() override
    {
        EngineDatabaseFixture::SetUp();
        ASSERT_TRUE(create());
        ASSERT_EQ(create_table("k", { { "a", kDBTypeInteger }, { "v", kDBTypeInteger } }, { 0 }), 0);
        ASSERT_EQ(create_table("w", { { "a", kDBTypeChar }, { "v", kDBTypeInteger } }, { 0 }), 0);
    }
    FilterBuilder f;
};

TEST_F(KeyRangeCursorTest, BoundsOnTheLeadingKeySeekAndOnlyThey)
{
    struct Shape {
        char const* table;
        FilterNode* filter;
        bool range;
        bool untested;
        char const* why;
    } const shapes[] = {
        { "k", f.compare(kFilterGreater, "a", "5"), true, true, "one bound" },
        { "k", f.join(kFilterAnd, f.compare(kFilterGreaterOrEqual, "a", "5"), f.compare(kFilterLess, "a", "9")), true,
          true, "two bounds" },
        { "k", f.join(kFilterAnd, f.compare(kFilterLessOrEqual, "a", "5"), f.compare(kFilterEqual, "v", "9")), true,
          false, "a bound beside another test" },
        { "k", f.join(kFilterOr, f.compare(kFilterLess, "a", "5"), f.compare(kFilterGreater, "a", "9")), false, false,
          "bounds under OR" },
        { "k", f.compare(kFilterGreater, "v", "5"), false, false, "a bound on another column" },
        { "k", f.compare(kFilterGreater, "a", "5", kFilterFunctionUpper), false, false, "a bound under a function" },
        { "k", f.compare(kFilterNotEqual, "a", "5"), false, false, "not equal" },
        { "w", f.compare(kFilterGreaterOrEqual, "a", "b"), true, false, "a text bound: rows still tested" },
    };
    for (Shape const& shape : shapes) {
        SCOPED_TRACE(shape.why);
        Cursor opened = cursor(shape.table, shape.filter);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->keyRange, shape.range);
        EXPECT_EQ(opened->seekPrefix, shape.range);
        EXPECT_EQ(opened->untested, shape.untested);
    }
    PlainScans plain(true);
    Cursor scanning = cursor("k", shapes[1].filter);
    EXPECT_FALSE(scanning->seekPrefix);
    EXPECT_FALSE(scanning->untested);
}

}   // namespace
