// tests/database/sql_results_test.cpp: the row store, and ORDER BY, GROUP
// BY and the aggregates of SELECT over the test engine.
#include "database/results/row_store.h"
#include "tests/database/sql_test_engine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace sqltest;

Rows query(Connection& connection, std::string const& sql)
{
    RuntimeObject* set = connection.Select(sql);
    if (!set)
        return { { "error " + std::to_string(connection.ErrorCode()) + " " + connection.ErrorMessage() } };
    Rows rows = read_rows(set);
    RuntimeUnlockObject(set);
    return rows;
}

TEST(RowStore, KeepsRowsForReadingInAnyOrder)
{
    RowStore* store = RowStoreCreate();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(RowStoreRowCount(store), 0);
    EXPECT_EQ(RowStoreSeekRow(store, 0), nullptr);
    for (char const* row : { "first", "", "third" }) {
        DataFile* file = RowStoreAppendRow(store);
        ASSERT_NE(file, nullptr);
        file->Write(reinterpret_cast<uint8_t const*>(row), uint32_t(std::strlen(row)));
    }
    EXPECT_EQ(RowStoreRowCount(store), 3);
    auto read = [&](int32_t row, uint32_t count) {
        DataFile* file = RowStoreSeekRow(store, row);
        std::string text(count, '\0');
        uint32_t actual = 0;
        if (file)
            file->Read(reinterpret_cast<uint8_t*>(text.data()), count, &actual);
        return text.substr(0, actual);
    };
    EXPECT_EQ(read(2, 5), "third");
    EXPECT_EQ(read(0, 5), "first");
    EXPECT_EQ(read(1, 5), "third");   // an empty row starts where the next one does
    EXPECT_EQ(RowStoreSeekRow(store, 3), nullptr);
    EXPECT_EQ(RowStoreSeekRow(store, -1), nullptr);
    RowStoreDelete(store);
}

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
    std::vector<std::pair<char, int>> expected;
    for (int i = 0; i < 300; ++i)
        expected.push_back({ char('a' + i % 26), (i * 7919) % 300 });
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(rows.size(), 300u);
    std::vector<int> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        seen.push_back(std::stoi(rows[i][0]));
        EXPECT_EQ(seen.back(), expected[i].second) << i;
    }
    auto* cursor = reinterpret_cast<DatabaseCursorObject*>(set);
    auto value = [&] {
        void* data;
        uint8_t type;
        int32_t length;
        cursor->cursorTable->columnValue(cursor->engineCursor, 0, &data, &type, &length);
        int32_t n = *static_cast<int32_t*>(data);
        cursor->cursorTable->releaseValue(cursor->engineCursor);
        return n;
    };
    CursorMoveLast(set);
    EXPECT_EQ(value(), seen.back());
    CursorMovePrev(set);
    EXPECT_EQ(value(), seen[seen.size() - 2]);
    CursorMoveFirst(set);
    EXPECT_EQ(value(), seen.front());
    RuntimeUnlockObject(set);
}

TEST(SqlAggregates, FoldRowsIntoGroups)
{
    Numbers db;
    EXPECT_EQ(query(db, "SELECT COUNT(*) FROM t"), (Rows { { "5" } }));
    EXPECT_EQ(query(db, "SELECT SUM(n), AVG(n), MIN(n), MAX(n) FROM t WHERE k = 'b'"),
              (Rows { { "3", "3", "3", "3" } }));   // a NULL row after the others changes nothing
    EXPECT_EQ(query(db, "SELECT MIN(n), MAX(t.n) FROM t WHERE k = 'c'"), (Rows { { "0", "0" } }));
    EXPECT_EQ(query(db, "SELECT k, COUNT(*), SUM(n) FROM t GROUP BY k"),
              (Rows { { "a", "2", "3" }, { "b", "2", "3" }, { "c", "1", "0" } }));
    EXPECT_EQ(query(db, "SELECT COUNT(*) FROM t WHERE k = 'zz'"), Rows {});
    EXPECT_EQ(query(db, "SELECT k FROM t GROUP BY k ORDER BY n"), (Rows { { "a" }, { "b" }, { "c" } }));
    EXPECT_EQ(db.engine.openCursors, 0);
}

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
