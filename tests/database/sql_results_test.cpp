// tests/database/sql_results_test.cpp: the row store, and ORDER BY, GROUP
// BY and the aggregates of SELECT over the test engine.
#include "database/results/row_store.h"
#include "tests/database/sql_test_engine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace sqltest;

// A failed statement comes back as one row with one cell holding the error code and message, so a
// mismatch prints the reason; a statement that succeeds but finds nothing gives no rows at all.
Rows query(Connection& connection, std::string const& sql)
{
    RuntimeObject* set = connection.Select(sql);
    if (!set)
        return { { "error " + std::to_string(connection.ErrorCode()) + " " + connection.ErrorMessage() } };
    Rows rows = read_rows(set);
    // The rows are read out before the set is let go, so a test can check openCursors as soon as
    // this returns.
    RuntimeUnlockObject(set);
    return rows;
}

TEST(RowStore, KeepsRowsForReadingInAnyOrder)
{
    RowStore* store = RowStoreCreate();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(RowStoreRowCount(store), 0);
    // Seeking in a store without rows gives null, even for row 0.
    EXPECT_EQ(RowStoreSeekRow(store, 0), nullptr);
    for (char const* row : { "first", "", "third" }) {
        DataFile* file = RowStoreAppendRow(store);
        ASSERT_NE(file, nullptr);
        // Only the text's own bytes are written, with neither length nor terminator, so a reader
        // has to know how much to ask for.
        file->Write(reinterpret_cast<uint8_t const*>(row), uint32_t(std::strlen(row)));
    }
    EXPECT_EQ(RowStoreRowCount(store), 3);
    // Reads up to count bytes from where the row starts and cuts the text to what was really read.
    // A row that cannot be found leaves actual at 0 and gives an empty text.
    auto read = [&](int32_t row, uint32_t count) {
        DataFile* file = RowStoreSeekRow(store, row);
        std::string text(count, '\0');
        uint32_t actual = 0;
        if (file)
            file->Read(reinterpret_cast<uint8_t*>(text.data()), count, &actual);
        return text.substr(0, actual);
    };
    // The last row is read first and the earlier ones after it, so each seek has to set the
    // position itself and cannot rely on the previous read.
    EXPECT_EQ(read(2, 5), "third");
    EXPECT_EQ(read(0, 5), "first");
    EXPECT_EQ(read(1, 5), "third");   // an empty row starts where the next one does
    // With three rows the valid numbers are 0 to 2; the one just past the end and a negative one
    // both give null.
    EXPECT_EQ(RowStoreSeekRow(store, 3), nullptr);
    EXPECT_EQ(RowStoreSeekRow(store, -1), nullptr);
    RowStoreDelete(store);
}

// The table the ordering and folding tests share. By k it has a with 1 and 2, b with 3 and a NULL,
// and c with a NULL only, so a group without NULLs, a mixed one and one without any number are all
// at hand. Changing a row changes the expected results of several tests.
struct Numbers : Connection {
    Numbers()
    {
        Table& t = Add("t", { "k", "n", "s" });
        t.integerColumns = { "n" };
        t.Add({ "b", "3", "B" });
        t.Add({ "a", "1", "a" });
        t.Add({ "b", Cell(), "A" });
        t.Add({ "a", "2", "b" });
        t.Add({ "c", Cell(), "ab" });
    }
};

TEST(SqlOrderBy, SortsByKeysAndThenByTheOtherColumns)
{
    Numbers db;
    EXPECT_EQ(query(db, "SELECT n FROM t WHERE n IS NOT NULL ORDER BY n"), (Rows { { "1" }, { "2" }, { "3" } }));
    // A number in ORDER BY is the position in the select list, counted from 1.
    EXPECT_EQ(query(db, "SELECT n FROM t WHERE n IS NOT NULL ORDER BY 1 DESC"), (Rows { { "3" }, { "2" }, { "1" } }));
    // Texts by collation weight: A before a before B, ab after a.
    EXPECT_EQ(query(db, "SELECT s FROM t ORDER BY t.s ASC"), (Rows { { "A" }, { "a" }, { "ab" }, { "B" }, { "b" } }));
    // A hidden key column: k descending, then the visible n ascending; a
    // NULL sorts after every number.
    EXPECT_EQ(query(db, "SELECT n, s FROM t ORDER BY k DESC, 1"),
              (Rows { { "NULL", "ab" }, { "3", "B" }, { "NULL", "A" }, { "1", "a" }, { "2", "b" } }));
    EXPECT_EQ(db.engine.openCursors, 0);
}

TEST(SqlOrderBy, SortsBeyondTheMemoryBudgetAndMovesBothWays)
{
    Connection db;
    Table& t = db.Add("t", { "n", "pad" });
    t.integerColumns = { "n" };
    // 300 rows of 4000 bytes: several runs, merged into one store.
    for (int i = 0; i < 300; ++i)
        t.Add({ std::to_string((i * 7919) % 300), std::string(4000, char('a' + i % 26)) });
    RuntimeObject* set = db.Select("SELECT n FROM t ORDER BY pad, n");
    ASSERT_NE(set, nullptr);
    Rows rows = read_rows(set);
    // The expected order is worked out apart from the SQL layer, as pairs of pad letter and n.
    // Since 7919 and 300 share no factor, each n from 0 to 299 occurs once and no two rows tie.
    // Row i = 26, for instance, has the letter a and n = 205894 % 300 = 94.
    std::vector<std::pair<char, int>> expected;
    for (int i = 0; i < 300; ++i)
        expected.push_back({ char('a' + i % 26), (i * 7919) % 300 });
    std::sort(expected.begin(), expected.end());
    // This has to stop the test on failure, because the loop below indexes expected by the row's
    // number.
    ASSERT_EQ(rows.size(), 300u);
    std::vector<int> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        seen.push_back(std::stoi(rows[i][0]));
        EXPECT_EQ(seen.back(), expected[i].second) << i;
    }
    auto* cursor = reinterpret_cast<DatabaseCursorObject*>(set);
    // Reads n of the current row straight from the cursor's table of functions, without moving the
    // set. The number is copied out before releaseValue gives the column's data back, and the cast
    // to int32_t relies on n being an integer column without NULLs.
    auto value = [&] {
        void* data;
        uint8_t type;
        int32_t length;
        cursor->cursorTable->columnValue(cursor->engineCursor, 0, &data, &type, &length);
        int32_t n = *static_cast<int32_t*>(data);
        cursor->cursorTable->releaseValue(cursor->engineCursor);
        return n;
    };
    // The set has already been read through once; it must now go to the end, one step back and to
    // the start, and show the same rows as the forward pass.
    CursorMoveLast(set);
    EXPECT_EQ(value(), seen.back());
    CursorMovePrev(set);
    EXPECT_EQ(value(), seen[seen.size() - 2]);
    CursorMoveFirst(set);
    EXPECT_EQ(value(), seen.front());
    RuntimeUnlockObject(set);
}

TEST(SqlOrderBy, ARowLongerThanARunIsSortedWhole)
{
    // Runs of 300 value bytes; rows of three texts of 200 bytes, one value
    // longer than a whole run, and rows that fit.
    SmallSortRuns small(300);
    Connection db;
    Table& t = db.Add("w", { "a", "b", "c", "k" });
    t.integerColumns = { "k" };
    std::string const wide(200, 'w');
    // Each of these rows holds over 600 bytes, twice a run. The first and third texts differ
    // between rows only in their last byte, so a value that is cut short or mixed with another
    // row's shows up.
    for (int k : { 5, 2, 7, 1, 4 })
        t.Add({ wide + char('a' + k), wide, wide + std::to_string(k), std::to_string(k) });
    t.Add({ std::string(1000, 'x'), "", Cell(), "3" });
    t.Add({ "x", "y", "z", "6" });
    t.Add({ "x", "y", "z", "0" });
    // Both ways of merging the runs must give the same rows.
    for (bool plain : { false, true }) {
        SortTakesPlainPathForTesting(plain);
        Rows rows = query(db, "SELECT a, b, c, k FROM w ORDER BY k");
        // The switch outlives the query, so it is turned back before the ASSERT below can leave
        // the test and pass the setting on to later ones.
        SortTakesPlainPathForTesting(false);
        ASSERT_EQ(rows.size(), 8u) << plain;
        for (size_t i = 0; i < rows.size(); ++i) {
            int const k = std::stoi(rows[i][3]);
            // The keys 5, 2, 7, 1, 4, 3, 6 and 0 are the numbers 0 to 7 once each, so the row at
            // position i must have key i.
            EXPECT_EQ(k, int(i)) << plain;
            Rows::value_type expected = { wide + char('a' + k), wide, wide + std::to_string(k), rows[i][3] };
            if (k == 3)
                expected = { std::string(1000, 'x'), "", "NULL", "3" };
            else if (k == 0 || k == 6)
                expected = { "x", "y", "z", rows[i][3] };
            EXPECT_EQ(rows[i], expected) << plain;
        }
    }
}

TEST(SqlOrderBy, ADescendingKeyGivesTheAscendingOrderReversedNullsIncluded)
{
    struct Case {
        char const* label;
        // The values of k in the order the rows are added; an empty Cell is a NULL, and a leading
        // d makes the number a double.
        std::vector<Cell> keys;
    };
    Case const cases[] = {
        { "a NULL between numbers", { "3", Cell(), "2", "5" } },
        { "NULLs first and last", { Cell(), "1", "4", Cell(), "0", "-2", Cell() } },
        { "only NULLs", { Cell(), Cell() } },
        { "NULLs among integers and doubles", { "d1.5", Cell(), "2", "d-3", "0", Cell(), "1" } },
    };
    for (Case const& c : cases) {
        for (bool plain : { false, true }) {
            Connection db;
            Table& t = db.Add("t", { "k", "s" });
            t.integerColumns = { "k" };
            for (size_t i = 0; i < c.keys.size(); ++i)
                t.Add({ c.keys[i], std::string(1, char('z' - i)) });
            SortTakesPlainPathForTesting(plain);
            Rows ascending = query(db, "SELECT k FROM t ORDER BY k");
            Rows descending = query(db, "SELECT k, s FROM t ORDER BY 1 DESC");
            SortTakesPlainPathForTesting(false);
            ASSERT_EQ(ascending.size(), c.keys.size()) << c.label;
            ASSERT_EQ(descending.size(), c.keys.size()) << c.label;
            // Keys 3, NULL, 2, 5 give 2, 3, 5, NULL ascending and NULL, 5, 3, 2 descending, so
            // position i is compared with position 3 - i. Only k is compared, since rows with
            // equal keys may differ in s.
            for (size_t i = 0; i < ascending.size(); ++i)
                EXPECT_EQ(descending[ascending.size() - 1 - i][0], ascending[i][0]) << c.label << " " << i;
            // Values ascending, the NULLs after them.
            size_t nulls = 0;
            for (size_t i = 0; i < ascending.size(); ++i) {
                if (ascending[i][0] == "NULL") {
                    ++nulls;
                } else {
                    EXPECT_EQ(nulls, 0u) << c.label << ": a value after a NULL";
                }
                // Neighbours are compared as numbers, because the column can mix integers and
                // doubles; equal ones are allowed.
                if (i > 0 && ascending[i][0] != "NULL" && ascending[i - 1][0] != "NULL") {
                    EXPECT_LE(std::stod(ascending[i - 1][0]), std::stod(ascending[i][0])) << c.label;
                }
            }
        }
    }
}

TEST(SqlAggregates, EqualGroupValuesAreOneGroupInEveryOrder)
{
    // Zero and minus zero, 1 and 1.0, NULLs, the empty text: through the
    // sort, whatever the order of the rows and the other select columns.
    std::vector<std::vector<Cell>> const rows = {
        { "d0", "", "1" }, { "d-0", "a", "2" }, { "0", Cell(), "3" }, { Cell(), "", "4" }, { "d1", "a", "5" },
        { "1", Cell(), "6" }, { Cell(), "b", "7" }, { "d-0", "", "8" }, { "d2", Cell(), "9" }, { Cell(), "a", "0" },
    };
    for (size_t rotation = 0; rotation < rows.size(); ++rotation) {
        Connection db;
        Table& t = db.Add("t", { "g", "s", "m" });
        t.integerColumns = { "g", "m" };
        // Steps of 3 through 10 rows reach each row once, since 3 and 10 share no factor: rotation
        // 0 adds rows 0, 3, 6, 9, 2, 5, 8, 1, 4, 7. The rotation shifts the starting row.
        for (size_t i = 0; i < rows.size(); ++i)
            t.Add(rows[(i * 3 + rotation) % rows.size()]);
        std::string const label = "rotation " + std::to_string(rotation);
        // Keeps a single column of the result. The plain columns m and s differ within a group, so
        // the tests compare only the counts.
        auto counts = [&](std::string const& sql, size_t column) {
            std::vector<std::string> found;
            for (auto const& row : query(db, sql))
                found.push_back(row[column]);
            return found;
        };
        std::vector<std::string> const byNumber = { "4", "2", "1", "3" };   // 0, 1, 2, NULL
        EXPECT_EQ(counts("SELECT COUNT(*) FROM t GROUP BY g", 0), byNumber) << label;
        EXPECT_EQ(counts("SELECT m, COUNT(*), s FROM t GROUP BY g", 1), byNumber) << label;
        // Without a GROUP BY, the ORDER BY key forms the groups of an aggregate query. DESC turns
        // them round: NULL, 2, 1, 0.
        EXPECT_EQ(counts("SELECT s, COUNT(*), MAX(m) FROM t ORDER BY g DESC", 1),
                  (std::vector<std::string> { "3", "1", "2", "4" })) << label;
        // The empty text is a group of its own, apart from the NULLs.
        EXPECT_EQ(counts("SELECT s, COUNT(*) FROM t GROUP BY s", 1),
                  (std::vector<std::string> { "3", "3", "1", "3" })) << label;
    }
}

TEST(SqlAggregates, FoldRowsIntoGroups)
{
    Numbers db;
    // COUNT(*) counts rows, including the two whose n is NULL.
    EXPECT_EQ(query(db, "SELECT COUNT(*) FROM t"), (Rows { { "5" } }));
    EXPECT_EQ(query(db, "SELECT SUM(n), AVG(n), MIN(n), MAX(n) FROM t WHERE k = 'b'"),
              (Rows { { "3", "3", "3", "3" } }));   // a NULL row after the others changes nothing
    // A group with nothing but NULLs gives 0 for MIN and MAX, not NULL.
    EXPECT_EQ(query(db, "SELECT MIN(n), MAX(t.n) FROM t WHERE k = 'c'"), (Rows { { "0", "0" } }));
    EXPECT_EQ(query(db, "SELECT k, COUNT(*), SUM(n) FROM t GROUP BY k"),
              (Rows { { "a", "2", "3" }, { "b", "2", "3" }, { "c", "1", "0" } }));
    // No matching row means no group, so the result is empty rather than one row with 0.
    EXPECT_EQ(query(db, "SELECT COUNT(*) FROM t WHERE k = 'zz'"), Rows {});
    EXPECT_EQ(query(db, "SELECT k FROM t GROUP BY k ORDER BY n"), (Rows { { "a" }, { "b" }, { "c" } }));
    EXPECT_EQ(db.engine.openCursors, 0);
}

// MIN and MAX over zeros of both signs give -0 and 0 whatever the order of
// the rows, folded as they come (no GROUP BY) or through the sort (GROUP BY),
// whose order of equal numbers rests on the other columns.
TEST(SqlAggregates, MinAndMaxOfSignedZerosAgreeOnEveryPath)
{
    std::vector<std::vector<Cell>> rows = {
        { "1", "d-0", "4" }, { "1", "d0", "3" }, { "1", "d-0", "2" }, { "1", "d0", "1" },
    };
    // next_permutation stops when it comes back to sorted order, so starting there is what covers
    // all 24 orders of the four distinct rows.
    std::sort(rows.begin(), rows.end());
    do {
        Connection db;
        Table& t = db.Add("t", { "g", "x", "y" });
        t.integerColumns = { "g", "x", "y" };
        std::string order;
        for (auto const& row : rows) {
            t.Add(row);
            order += " " + *row[1] + "/" + *row[2];
        }
        SCOPED_TRACE("rows" + order);
        // The results are compared as texts; as numbers, -0 and 0 would be equal and a wrong sign
        // would pass.
        EXPECT_EQ(query(db, "SELECT MIN(x), MAX(x) FROM t"), (Rows { { "-0", "0" } }));
        EXPECT_EQ(query(db, "SELECT g, MIN(x), MAX(x) FROM t GROUP BY g"), (Rows { { "1", "-0", "0" } }));
    } while (std::next_permutation(rows.begin(), rows.end()));
}

// Both tables have an id, but COUNT(*) names no column and so has nothing to resolve. The one row
// of t matches both rows of u, which makes 2.
TEST(SqlAggregates, CountOverAJoinIsNotAmbiguous)
{
    Connection db;
    db.Add("t", { "id", "x" }).Add({ "1", "p" });
    Table& u = db.Add("u", { "id", "y" });
    u.Add({ "1", "q" });
    u.Add({ "1", "r" });
    EXPECT_EQ(query(db, "SELECT COUNT(*) FROM t, u WHERE u.id = t.id"), (Rows { { "2" } }));
}

}
