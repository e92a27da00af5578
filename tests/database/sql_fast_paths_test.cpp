// tests/database/sql_fast_paths_test.cpp: the GROUP BY folded as rows come
// against the same statement through the sort, and the sort by integer keys
// with its runs merged at once against the sort that compares whole rows
// and merges its runs one by one, over the test engine: each pair of
// results must be the same, value for value.
#include "database/results/exact_sum.h"
#include "database/results/result_cursors.h"
#include "tests/database/sql_test_engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

namespace {

using namespace sqltest;

// Every cell with its type; doubles in full.
Rows exact_rows(Connection& connection, std::string const& sql, size_t columns)
{
    RuntimeObject* set = connection.Select(sql);
    if (!set)
        return { { "error " + std::to_string(connection.ErrorCode()) } };
    Rows rows;
    auto* cursor = reinterpret_cast<DatabaseCursorObject*>(set);
    DBCursorDefinition* table = cursor->cursorTable;
    while (!cursor->eof) {
        std::vector<std::string> row;
        for (int32_t i = 0; i < int32_t(columns); ++i) {
            void* data = nullptr;
            uint8_t type = 0;
            int32_t length = 0;
            table->columnValue(cursor->engineCursor, i, &data, &type, &length);
            std::string cell = "NULL";
            if (type == kDBTypeChar || type == kDBTypeLongText)
                cell = "'" + std::string(static_cast<char const*>(data), size_t(length)) + "'";
            else if (type == kDBTypeInteger)
                cell = std::to_string(*static_cast<int32_t*>(data));
            else if (type == kDBTypeDouble) {
                char text[64];
                std::snprintf(text, sizeof text, "%.17g", *static_cast<double*>(data));
                cell = std::string("d") + text;
            } else if (type != 0)
                cell = "type " + std::to_string(type);
            if (table->releaseValue)
                table->releaseValue(cursor->engineCursor);
            row.push_back(cell);
        }
        if (table->columnName) {
            StringRecord* name = table->columnName(cursor->engineCursor, 0);
            row.push_back(name ? borrowed_bytes(name) : "(no name)");
            StringRecordRelease(name);
        }
        rows.push_back(row);
        cursorMoveNext(set);
    }
    RuntimeUnlockObject(set);
    return rows;
}

// The statement folded as rows come where it may be, and through the sort.
void expect_same_as_sorted(Connection& db, std::string const& columns, std::string const& rest,
                           size_t count, char const* label)
{
    std::string const sql = "SELECT " + columns + " FROM " + rest;
    Rows folded = exact_rows(db, sql, count);
    GroupByTakesPlainPathForTesting(true);
    Rows sorted = exact_rows(db, sql, count);
    GroupByTakesPlainPathForTesting(false);
    EXPECT_EQ(folded, sorted) << label << ": " << sql;
    EXPECT_EQ(db.engine.openCursors, 0) << label;
}

struct Grouping : Connection {
    Table& t;
    Grouping() : t(Add("t", { "g", "n", "s" })) { t.integerColumns = { "g", "n" }; }
};

TEST(SqlGroupBy, FoldedGroupsMatchTheSortAcrossTheHashTablesGrowth)
{
    // The table starts with 64 slots and doubles past 32 groups.
    for (int groups : { 1, 2, 31, 32, 33, 64, 65, 1000 }) {
        Grouping db;
        for (int i = 0; i < 3 * groups + 1; ++i) {
            int g = (i * 7919) % groups - groups / 2;   // negative groups too
            db.t.Add({ std::to_string(g), i % 5 == 0 ? Cell() : Cell(std::to_string(i * 37 - 500)),
                       "x" });
        }
        std::string label = std::to_string(groups) + " groups";
        expect_same_as_sorted(db, "g, COUNT(*), SUM(n), MIN(n), MAX(n)", "t GROUP BY g", 5,
                              label.c_str());
        expect_same_as_sorted(db, "COUNT(*), g, SUM(n)", "t GROUP BY t.g", 3, label.c_str());
    }
}

TEST(SqlGroupBy, FoldedGroupsMatchTheSortOverTextsNullsAndEdges)
{
    struct Case {
        char const* label;
        std::vector<std::vector<Cell>> rows;
    };
    Case const cases[] = {
        { "empty table", {} },
        { "one row", { { "5", "7", "a" } } },
        { "one NULL value", { { "5", Cell(), "a" } } },
        // Case variants and prefixes, the empty text: distinct groups in
        // collation order.
        { "texts", { { "1", "1", "b" }, { "2", "2", "A" }, { "3", "3", "a" }, { "4", "4", "ab" },
                     { "5", "5", "" }, { "6", "6", "a" }, { "7", "7", "B" }, { "8", "8", "" } } },
        // A NULL group value sends the statement back to the sort.
        { "NULL groups", { { "1", "1", "b" }, { "2", "2", Cell() }, { "3", "3", "a" },
                           { "4", "4", Cell() }, { "5", "5", "b" } } },
        { "NULL group last", { { "1", "1", "b" }, { "2", "2", "a" }, { "3", "3", Cell() } } },
        { "texts in a column of integers", { { "x", "1", "a" }, { "2", "2", "a" } } },
        // Equal doubles of other bytes are one group through the sort.
        { "zero and minus zero", { { "d0", "1", "a" }, { "d-0", "2", "b" }, { "d1", "3", "a" },
                                   { "d0", "4", "c" }, { "d-0", "5", "a" }, { "d2.5", "6", "b" } } },
    };
    for (Case const& c : cases) {
        Grouping db;
        for (auto const& row : c.rows)
            db.t.Add(row);
        expect_same_as_sorted(db, "s, COUNT(*), SUM(n), MIN(n), MAX(n)", "t GROUP BY s", 5, c.label);
        expect_same_as_sorted(db, "g, COUNT(*), SUM(n), MAX(g)", "t GROUP BY g", 4, c.label);
        expect_same_as_sorted(db, "COUNT(*), g, SUM(n)", "t GROUP BY g", 3, c.label);
        // A plain column other than the group's takes the sort.
        expect_same_as_sorted(db, "s, g, COUNT(*)", "t GROUP BY g", 3, c.label);
    }
}

TEST(SqlGroupBy, FoldedGroupsMatchTheSortForEverySelectListAndKey)
{
    Grouping db;
    char const* const texts[] = { "a", "q", "c", "", "b" };
    for (int i = 0; i < 60; ++i)
        db.t.Add({ std::to_string((i * 7) % 9 - 3), i % 6 == 5 ? Cell() : Cell(std::to_string(i * 13 % 40 - 9)),
                   i % 11 == 10 ? Cell() : Cell(texts[i % 5]) });
    // Plain columns before and after the key, every aggregate, AVG
    // anywhere; the key the first column, a later one, or hidden.
    char const* const lists[] = {
        "g, COUNT(*)", "COUNT(*), g", "g, s, COUNT(*)", "s, g, COUNT(*)", "g, n, MAX(n)",
        "g, COUNT(*), SUM(n), MIN(n), MAX(n)", "g, AVG(n)", "AVG(n), g", "COUNT(*), AVG(n), g, SUM(n)",
        "MAX(n), COUNT(*)", "SUM(n), MIN(s), MAX(s)", "g, MAX(g), MIN(g)",
    };
    char const* const keys[] = {
        "GROUP BY g", "GROUP BY t.g", "ORDER BY g", "ORDER BY g DESC", "ORDER BY t.g ASC", "ORDER BY 1",
        "ORDER BY 1 DESC", "ORDER BY 2", "ORDER BY 2 DESC", "GROUP BY s", "ORDER BY s DESC", "ORDER BY n DESC",
    };
    for (char const* list : lists)
        for (char const* key : keys)
            expect_same_as_sorted(db, list, std::string("t ") + key, 4, key);
}

TEST(SqlGroupBy, FoldedGroupsMatchTheSortOverAJoin)
{
    Grouping db;
    Table& u = db.Add("u", { "id", "w" });
    u.integerColumns = { "id" };
    for (int i = 0; i < 40; ++i)
        db.t.Add({ std::to_string(i % 7), std::to_string(i), i % 3 ? "p" : "q" });
    for (int i = 0; i < 7; i += 2) {   // odd groups have no match
        u.Add({ std::to_string(i), "w" + std::to_string(i) });
        u.Add({ std::to_string(i), "v" + std::to_string(i) });
    }
    expect_same_as_sorted(db, "t.g, COUNT(*), SUM(n)", "t, u WHERE u.id = t.g GROUP BY t.g", 3, "join");
    expect_same_as_sorted(db, "u.w, COUNT(*), MIN(n)", "t, u WHERE u.id = t.g GROUP BY u.w", 3, "join");
    expect_same_as_sorted(db, "COUNT(*)", "t, u WHERE u.id = t.g AND t.s = 'zz' GROUP BY t.g", 1,
                          "join without rows");
}

// The folding's exact SUM at its bound, where 32-bit terms of a table
// would need millions of rows: it takes terms while their magnitudes add up
// to at most 2^53, and what it then gives is what the sort's fold, adding
// the terms as doubles in its order, gives in either order.
TEST(SqlGroupBy, TheExactSumTakesTermsUpToTwoToThe53)
{
    constexpr int64_t kTop = int64_t(1) << 53;
    struct Case {
        std::vector<int64_t> terms;
        size_t taken;   // the terms it takes before it declines
        char const* why;
    } const cases[] = {
        { { kTop }, 1, "one term at the bound" },
        { { -kTop }, 1, "a negative one" },
        { { kTop - 1, 1 }, 2, "magnitudes adding up to the bound" },
        { { kTop, 1 }, 1, "past the bound by one" },
        { { -kTop, -1 }, 1, "below minus the bound by one" },
        { { kTop - 1, 1, 1 }, 2, "past it by one in the last term" },
        { { kTop, 1, 1 }, 1, "where doubles added in order give 2^53 and the exact sum 2^53 + 2" },
        { { kTop / 4, -kTop / 4, kTop / 4, kTop / 4, 1 }, 4, "a small sum of large magnitudes" },
        { { 2147483647, -2147483647 - 1, 5 }, 3, "32-bit terms far below it" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        ExactIntegerSum sum;
        size_t taken = 0;
        while (taken < c.terms.size() && sum.Add(c.terms[taken]))
            ++taken;
        EXPECT_EQ(taken, c.taken);
        double forward = 0.0, backward = 0.0;
        for (size_t i = 0; i < taken; ++i) {
            forward += double(c.terms[i]);
            backward += double(c.terms[taken - 1 - i]);
        }
        EXPECT_EQ(sum.Value(), forward);
        EXPECT_EQ(sum.Value(), backward);
    }
}

TEST(SqlGroupBy, FoldedGroupsMoveBothWays)
{
    Grouping db;
    for (int i = 0; i < 10; ++i)
        db.t.Add({ std::to_string(9 - i % 4), std::to_string(i), "x" });
    RuntimeObject* set = db.Select("SELECT g, COUNT(*) FROM t GROUP BY g");
    ASSERT_NE(set, nullptr);
    auto* cursor = reinterpret_cast<DatabaseCursorObject*>(set);
    auto group = [&] {
        void* data = nullptr;
        uint8_t type = 0;
        int32_t length = 0;
        cursor->cursorTable->columnValue(cursor->engineCursor, 0, &data, &type, &length);
        return type == kDBTypeInteger ? *static_cast<int32_t*>(data) : -1;
    };
    EXPECT_EQ(group(), 6);
    CursorMoveLast(set);
    EXPECT_EQ(group(), 9);
    CursorMovePrev(set);
    EXPECT_EQ(group(), 8);
    CursorMoveFirst(set);
    EXPECT_EQ(group(), 6);
    RuntimeUnlockObject(set);
}

// The current row of a set, its cells joined by "|" ("EOF" at the end).
std::string current_row(RuntimeObject* set)
{
    if (cursorEOFGetter(set, 0))
        return "EOF";
    auto* cursor = reinterpret_cast<DatabaseCursorObject*>(set);
    DBCursorDefinition* table = cursor->cursorTable;
    std::string text;
    for (int32_t i = 0, count = table->columnCount(cursor->engineCursor); i < count; ++i) {
        void* data = nullptr;
        uint8_t type = 0;
        int32_t length = 0;
        table->columnValue(cursor->engineCursor, i, &data, &type, &length);
        char cell[64] = "NULL";
        if (type == kDBTypeInteger)
            std::snprintf(cell, sizeof cell, "%d", int(*static_cast<int32_t*>(data)));
        else if (type == kDBTypeDouble)
            std::snprintf(cell, sizeof cell, "%g", *static_cast<double*>(data));
        if (table->releaseValue)
            table->releaseValue(cursor->engineCursor);
        text += (i ? "|" : "") + std::string(cell);
    }
    return text;
}

// Moves a set opened on `sql` over `db` by `moves` (N MoveNext, F MoveFirst,
// P MovePrevious, L MoveLast; any other letter a change of the table made
// by `change`): the row it stands on first and after every move.
template <typename Change>
std::vector<std::string> moved(Connection& db, std::string const& sql, std::string const& moves,
                               Change const& change)
{
    RuntimeObject* set = db.Select(sql);
    if (!set)
        return { "error " + std::to_string(db.ErrorCode()) };
    std::vector<std::string> seen { current_row(set) };
    for (char move : moves) {
        switch (move) {
        case 'N': cursorMoveNext(set); break;
        case 'F': CursorMoveFirst(set); break;
        case 'P': CursorMovePrev(set); break;
        case 'L': CursorMoveLast(set); break;
        default: change(move); continue;
        }
        seen.push_back(current_row(set));
    }
    RuntimeUnlockObject(set);
    return seen;
}

// MoveNext goes on over the groups as they were folded; MoveFirst,
// MovePrevious and MoveLast run the statement again and stand on the
// first group of the table as it is, on the one before the current one, or
// on the last. Both paths alike, whether the statement is folded as rows
// come or through the sort, before a change and after it.
TEST(SqlGroupBy, BothPathsMoveByGroupsBeforeAndAfterAChange)
{
    using Seen = std::vector<std::string>;
    // The table holds (1, 10), (1, 20), (2, 30), (3, 40). Changes: '+'
    // adds (1, 5), '*' adds (4, 50), '~' adds (2, 2.5), which the folding
    // declines, '-' deletes every row.
    struct Case {
        char const* moves;
        Seen seen;
        char const* why;
    } const cases[] = {
        { "NNNFNNN", { "1|2|30", "2|1|30", "3|1|40", "EOF", "1|2|30", "2|1|30", "3|1|40", "EOF" },
          "to the end and from the first group again" },
        { "NNNPPPP", { "1|2|30", "2|1|30", "3|1|40", "EOF", "3|1|40", "2|1|30", "1|2|30", "1|2|30" },
          "back from the end, group by group, staying on the first" },
        { "LPNN", { "1|2|30", "3|1|40", "2|1|30", "3|1|40", "EOF" }, "last, previous, on to the end" },
        { "NNNLLN", { "1|2|30", "2|1|30", "3|1|40", "EOF", "3|1|40", "3|1|40", "EOF" }, "MoveLast from the end" },
        { "NNNNN", { "1|2|30", "2|1|30", "3|1|40", "EOF", "EOF", "EOF" }, "MoveNext at the end stays there" },
        { "FFPF", { "1|2|30", "1|2|30", "1|2|30", "1|2|30", "1|2|30" }, "on the first group" },
        { "N+NFN", { "1|2|30", "2|1|30", "3|1|40", "1|3|35", "2|1|30" },
          "MoveNext goes on over the groups folded before the change, MoveFirst shows it" },
        { "N+P", { "1|2|30", "2|1|30", "1|3|35" }, "MovePrevious shows the change" },
        { "N*NNL", { "1|2|30", "2|1|30", "3|1|40", "EOF", "4|1|50" }, "MoveLast shows a new last group" },
        { "NN*PNNN", { "1|2|30", "2|1|30", "3|1|40", "2|1|30", "3|1|40", "4|1|50", "EOF" },
          "MoveNext after MovePrevious goes on over the new groups" },
        { "~FNNN", { "1|2|30", "1|2|30", "2|2|32.5", "3|1|40", "EOF" }, "a change that the folding declines" },
        { "N~LPP", { "1|2|30", "2|1|30", "3|1|40", "2|2|32.5", "1|2|30" }, "and moved back over it" },
        { "-F", { "1|2|30", "EOF" }, "MoveFirst over a table emptied" },
        { "N-P", { "1|2|30", "2|1|30", "EOF" }, "MovePrevious over a table emptied" },
        { "NNN-L", { "1|2|30", "2|1|30", "3|1|40", "EOF", "EOF" }, "MoveLast over a table emptied" },
        { "-F*F", { "1|2|30", "EOF", "4|1|50" }, "emptied and filled again" },
    };
    char const* const statements[] = {
        "SELECT g, COUNT(*), SUM(n) FROM t GROUP BY g",
        "SELECT g, COUNT(*), SUM(n) FROM t ORDER BY 1",
    };
    for (char const* sql : statements)
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(sql) + ", " + c.moves + ": " + c.why);
            Seen paths[2];
            for (bool plain : { false, true }) {
                Grouping db;
                for (auto const& [g, n] : { std::pair { "1", "10" }, { "1", "20" }, { "2", "30" }, { "3", "40" } })
                    db.t.Add({ g, n, "x" });
                auto change = [&](char what) {
                    if (what == '-')
                        db.t.deleted.assign(db.t.rows.size(), true);
                    else
                        db.t.Add({ what == '+' ? "1" : what == '*' ? "4" : "2",
                                   what == '+' ? "5" : what == '*' ? "50" : "d2.5", "x" });
                };
                GroupByTakesPlainPathForTesting(plain);
                paths[plain] = moved(db, sql, c.moves, change);
                GroupByTakesPlainPathForTesting(false);
                EXPECT_EQ(db.engine.openCursors, 0);
            }
            EXPECT_EQ(paths[0], c.seen) << "folded as rows come";
            EXPECT_EQ(paths[1], c.seen) << "through the sort";
        }
}

// Aggregates without GROUP BY are one group, moved as the groups are.
TEST(SqlGroupBy, AggregatesWithoutGroupsMoveAsOneGroup)
{
    Grouping db;
    for (char const* n : { "10", "20", "30" })
        db.t.Add({ "1", n, "x" });
    auto change = [&](char what) {
        if (what == '-')
            db.t.deleted.assign(db.t.rows.size(), true);
        else
            db.t.Add({ "2", "5", "x" });
    };
    EXPECT_EQ(moved(db, "SELECT COUNT(*), SUM(n) FROM t", "NNF+NFPL-F", change),
              (std::vector<std::string> { "3|60", "EOF", "EOF", "3|60", "EOF", "4|65", "4|65", "4|65", "EOF" }));
    EXPECT_EQ(db.engine.openCursors, 0);
}

// The sort on its quicker paths, and on its plain one.
void expect_same_merges(Connection& db, std::string const& sql, size_t columns, char const* label)
{
    Rows atOnce = exact_rows(db, sql, columns);
    SortTakesPlainPathForTesting(true);
    Rows oneByOne = exact_rows(db, sql, columns);
    SortTakesPlainPathForTesting(false);
    EXPECT_EQ(atOnce.size(), oneByOne.size()) << label;
    EXPECT_TRUE(atOnce == oneByOne) << label;
    EXPECT_EQ(db.engine.openCursors, 0) << label;
}

// A run of 1,000 value bytes holds 35 rows of a pad of 20 bytes and two
// integers.
constexpr int32_t kSmallRun = 1000;
constexpr int kRowsPerRun = 35;

TEST(SqlOrderBy, RunsMergedAtOnceMatchRunsMergedOneByOne)
{
    // Up to 64 runs are merged at once, more are merged in steps.
    struct Case {
        char const* label;
        int rows;
        int keys;          // distinct values of n: ties when fewer than the rows
        int nullEvery;     // a NULL n every this many rows (0: none)
    };
    Case const cases[] = {
        { "one row", 1, 1, 0 },
        { "one run", 30, 30, 0 },
        { "two runs with ties", 75, 20, 0 },
        { "the largest merge at once", 64 * kRowsPerRun, 500, 0 },
        { "more runs than one merge", 66 * kRowsPerRun + 40, 900, 0 },
        { "NULLs in a later run", 400, 50, 150 },
        { "NULLs in the first run", 400, 50, 7 },
    };
    SmallSortRuns small(kSmallRun);
    for (Case const& c : cases) {
        Connection db;
        Table& t = db.Add("t", { "n", "pad", "m" });
        t.integerColumns = { "n", "m" };
        for (int i = 0; i < c.rows; ++i) {
            Cell n = std::to_string((i * 7919) % c.keys - c.keys / 3);
            if (c.nullEvery && i % c.nullEvery == c.nullEvery - 1)
                n = Cell();
            t.Add({ n, std::string(20, char('a' + i % 3)), std::to_string(i % 4) });
        }
        expect_same_merges(db, "SELECT n, m FROM t ORDER BY n", 2, c.label);
        expect_same_merges(db, "SELECT m, n, pad FROM t ORDER BY m DESC, 2", 2, c.label);
        expect_same_merges(db, "SELECT n, COUNT(*), AVG(m) FROM t GROUP BY n", 3, c.label);
    }
}

// Rows that compare equal in every column but differ in their bytes (an
// integer and a double of one value, zero and minus zero): which of them
// comes first is the tie rule alone, within a run and across runs merged
// at once.
TEST(SqlOrderBy, RowsEqualButForTheirBytesKeepTheTieOrderAcrossRuns)
{
    char const* const values[] = { "1", "d1", "0", "d-0", "d0", "d1", "2", "d2", "-1", "d-1", "1" };
    SmallSortRuns small(kSmallRun);
    for (int rows : { 75, 66 * kRowsPerRun + 40 }) {
        Connection db;
        Table& t = db.Add("t", { "n", "pad" });
        t.integerColumns = { "n" };
        for (int i = 0; i < rows; ++i)
            t.Add({ values[(i * 7) % 11], std::string(22, 'p') });
        std::string label = std::to_string(rows) + " rows";
        expect_same_merges(db, "SELECT n, pad FROM t ORDER BY n", 2, label.c_str());
        expect_same_merges(db, "SELECT n, pad FROM t ORDER BY n DESC", 2, label.c_str());
    }
}

// Runs each of one kind in the key column, integers in some and texts in
// others: CompareCells orders no integer against a text, so such runs are
// merged one by one, as the plain path merges them.
TEST(SqlOrderBy, RunsOfDifferentKindsAreMergedOneByOne)
{
    SmallSortRuns small(300);   // 10 rows of 30 value bytes a run
    for (int blocks : { 2, 3, 7 }) {
        Connection db;
        Table& t = db.Add("t", { "n", "pad" });
        t.integerColumns = { "n" };
        for (int i = 0; i < blocks * 10; ++i) {
            int const value = (i * 37) % 23;
            bool const text = (i / 10) % 2 == 1;
            t.Add({ text ? "'t" + std::to_string(100 + value) : std::to_string(value), std::string(26, 'p') });
        }
        std::string const label = std::to_string(blocks) + " runs";
        expect_same_merges(db, "SELECT n, pad FROM t ORDER BY 1", 2, label.c_str());
        expect_same_merges(db, "SELECT n, pad FROM t ORDER BY 1 DESC", 2, label.c_str());
    }
}

TEST(SqlOrderBy, IntegerKeysSortAsWholeRowsDo)
{
    Connection db;
    Table& t = db.Add("t", { "n", "m", "s" });
    t.integerColumns = { "n", "m" };
    char const* const values[] = { "2147483647", "-2147483648", "-1", "0", "1", "0", "-2147483648",
                                   "2147483647", "7", "-7" };
    for (int i = 0; i < 40; ++i)
        t.Add({ values[i % 10], std::to_string(i % 3), i % 4 ? "b" : "A" });
    for (char const* order : { "n", "n DESC", "n DESC, m", "n, m DESC", "m, n", "m DESC, n DESC", "s, n" })
        expect_same_merges(db, std::string("SELECT n, m, s FROM t ORDER BY ") + order, 3, order);
    t.Add({ Cell(), "1", "c" });   // a NULL first key: whole rows compared
    t.Add({ "3", Cell(), "c" });
    for (char const* order : { "n", "n DESC", "m, n" })
        expect_same_merges(db, std::string("SELECT n, m, s FROM t ORDER BY ") + order, 3, order);
}

}
