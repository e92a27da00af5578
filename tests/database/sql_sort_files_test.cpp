// tests/database/sql_sort_files_test.cpp: the temporary files of results.
// A sort whose files cannot be made or written fails its statement with an
// SQL error and leaves no file open; one that can gives every row, however
// many its runs, within a few descriptors. A ScrollableCursor keeps every
// row of its set or none, with the error.
#include "database/results/row_store.h"
#include "runtime/objects/class_registry.h"
#include "tests/database/sql_test_engine.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <string>

namespace {

using namespace sqltest;

constexpr int32_t kSortFileError = 209;

// The rows of a statement, or "error N" when it gave no set.
Rows rows_or_error(Connection& db, std::string const& sql)
{
    RuntimeObject* set = db.Select(sql);
    if (!set)
        return { { "error " + std::to_string(db.ErrorCode()) } };
    Rows rows = read_rows(set);
    RuntimeUnlockObject(set);
    return rows;
}

int open_descriptors()
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        count += fcntl(fd, F_GETFD) != -1;
    return count;
}

// The descriptor limit under which exactly `spare` descriptors are free.
rlim_t limit_leaving(int spare)
{
    int free = 0;
    for (int fd = 0;; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && free++ == spare)
            return rlim_t(fd);
}

// Rows of 28 value bytes: with runs of 300 bytes, 10 rows a run.
struct ManyRuns : Connection {
    SmallSortRuns small { 300 };
    explicit ManyRuns(int rows)
    {
        Table& t = Add("t", { "n", "pad", "m" });
        t.integerColumns = { "n", "m" };
        for (int i = 0; i < rows; ++i)
            t.Add({ std::to_string((i * 7919) % 500), std::string(20, char('a' + i % 5)), std::to_string(i % 7) });
    }
};

struct Statement {
    char const* sql;
    bool plain;   // the runs merged one by one
};
constexpr Statement kStatements[] = {
    { "SELECT n, pad FROM t ORDER BY n", false },
    { "SELECT n, pad FROM t ORDER BY n", true },
    { "SELECT m, COUNT(*), AVG(n) FROM t GROUP BY m", false },
};

TEST(SqlSortFiles, AStoreThatCannotBeMadeOrWrittenFailsTheStatement)
{
    ManyRuns db(200);
    for (Statement const& statement : kStatements) {
        SortTakesPlainPathForTesting(statement.plain);
        Rows const whole = rows_or_error(db, statement.sql);
        ASSERT_GT(whole.size(), 6u) << statement.sql;
        int const descriptors = open_descriptors();
        // Each creation and append of a store in turn is the one that fails.
        int failures = 0;
        for (int32_t allowed = 0;; ++allowed) {
            RowStoreFailAfterForTesting(allowed);
            Rows rows = rows_or_error(db, statement.sql);
            RowStoreFailAfterForTesting(-1);
            SCOPED_TRACE(std::string(statement.sql) + ", operations allowed: " + std::to_string(allowed));
            EXPECT_EQ(open_descriptors(), descriptors);
            EXPECT_EQ(db.engine.openCursors, 0);
            if (rows == whole)
                break;
            ASSERT_EQ(rows, (Rows { { "error " + std::to_string(kSortFileError) } }));
            ++failures;
            ASSERT_LT(allowed, 10000);
        }
        EXPECT_GT(failures, 12) << statement.sql;   // a failure at every run and merge
        // The next statement clears the error.
        EXPECT_EQ(rows_or_error(db, statement.sql), whole);
        EXPECT_EQ(db.ErrorCode(), 0);
    }
    SortTakesPlainPathForTesting(false);
}

TEST(SqlSortFiles, FewDescriptorsGiveEveryRowOrTheError)
{
    // 70 runs: more than one merge at once takes.
    ManyRuns db(700);
    ASSERT_EQ(rows_or_error(db, kStatements[0].sql).size(), 700u);
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own checks open descriptors (a pipe) and report
    // falsely when none is left: only a limit the sort stays within.
    for (int spare : { 8 }) {
#else
    for (int spare : { 0, 2, 4, 6, 8 }) {
#endif
        for (Statement const& statement : kStatements) {
            SortTakesPlainPathForTesting(statement.plain);
            Rows const whole = rows_or_error(db, statement.sql);
            ReportRecorder reports;   // the failed temporary file's reports
            rlimit lowered = saved;
            lowered.rlim_cur = limit_leaving(spare);
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
            Rows rows = rows_or_error(db, statement.sql);
            SortTakesPlainPathForTesting(false);
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
            SCOPED_TRACE(std::string(statement.sql) + ", spare descriptors: " + std::to_string(spare));
            if (rows != whole) {
                EXPECT_EQ(rows[0][0], "error " + std::to_string(kSortFileError));
                EXPECT_GT(reports.count(), 0u);
                EXPECT_LT(spare, 8) << "a sort needs six descriptors at most, however many its runs";
            }
            EXPECT_EQ(db.engine.openCursors, 0);
        }
    }
}

TEST(SqlSortFiles, AScrollableCursorWhoseStoreFailsKeepsNoRowAndTellsWhy)
{
    constexpr int32_t kRowsNotKept = 210;
    ManyRuns db(30);
    // A first store opens what the lookup of its name keeps for the
    // process's life (the notification of the temporary folder's index).
    {
        RuntimeObject* set = db.Select("SELECT n FROM t");
        RuntimeObject* rows = CreateInstance(ScrollableCursorDefinition());
        scrollableCursorConstructor(rows, set);
        RuntimeUnlockObject(rows);
        RuntimeUnlockObject(set);
    }
    int const descriptors = open_descriptors();
    // Each creation and append of its store in turn is the one that fails.
    for (int32_t allowed = 0; allowed <= 31; ++allowed) {
        SCOPED_TRACE("operations allowed: " + std::to_string(allowed));
        RuntimeObject* set = db.Select("SELECT n, pad FROM t");
        ASSERT_NE(set, nullptr);
        RuntimeObject* rows = CreateInstance(ScrollableCursorDefinition());
        ASSERT_NE(rows, nullptr);
        RowStoreFailAfterForTesting(allowed);
        scrollableCursorConstructor(rows, set);
        RowStoreFailAfterForTesting(-1);
        if (allowed < 31) {
            EXPECT_EQ(scrollableCursorGetCount(rows), 0);
            EXPECT_EQ(scrollableCursorGetRow(rows, 1), nullptr);
            EXPECT_EQ(db.ErrorCode(), kRowsNotKept);
            EXPECT_EQ(db.ErrorMessage(), "Could not keep the result rows in a temporary file");
            EXPECT_EQ(open_descriptors(), descriptors) << "the store is gone";
        } else {
            EXPECT_EQ(scrollableCursorGetCount(rows), 30);
            EXPECT_EQ(db.ErrorCode(), 0);
        }
        RuntimeUnlockObject(rows);
        RuntimeUnlockObject(set);
        EXPECT_EQ(open_descriptors(), descriptors);
        EXPECT_EQ(db.engine.openCursors, 0);
    }
}

// A set that no database made (a schema set) has no database to hold the
// error: a store that cannot keep its rows raises it to the caller.
TEST(SqlSortFiles, AScrollableCursorOverASetWithoutADatabaseRaisesWhyItKeptNoRow)
{
    constexpr int32_t kRowsNotKept = 210;
    ManyRuns db(1);
    for (int32_t allowed = 0; allowed <= 4; ++allowed) {
        SCOPED_TRACE("operations allowed: " + std::to_string(allowed));
        RuntimeObject* set = databaseFieldSchema(db.database, TALVstring::FromCString("t").record());
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(AsCursor(set)->database, nullptr);
        RuntimeObject* rows = CreateInstance(ScrollableCursorDefinition());
        ASSERT_NE(rows, nullptr);
        RaiseRecorder raises;
        RowStoreFailAfterForTesting(allowed);
        scrollableCursorConstructor(rows, set);
        RowStoreFailAfterForTesting(-1);
        if (allowed < 4) {
            EXPECT_EQ(scrollableCursorGetCount(rows), 0);
            EXPECT_TRUE(raises.takeOnly(
                { "RuntimeException", "Could not keep the result rows in a temporary file", kRowsNotKept }));
        } else {
            EXPECT_EQ(scrollableCursorGetCount(rows), 3) << "a row for each of n, pad and m";
            EXPECT_EQ(raises.count(), 0u);
        }
        RuntimeUnlockObject(rows);
        RuntimeUnlockObject(set);
    }
}

// A grouped set moved back runs its statement again: when that run cannot
// keep its sorted rows, the set stands on no group and the database has
// the error; the next move that runs it again shows the groups.
TEST(SqlSortFiles, AGroupedSetWhoseRunAgainFailsStandsOnNoGroup)
{
    ManyRuns db(200);
    std::string const sql = "SELECT m, COUNT(*), AVG(n) FROM t GROUP BY m";   // AVG: through the sort
    Rows const whole = rows_or_error(db, sql);
    ASSERT_EQ(whole.size(), 7u);
    int const descriptors = open_descriptors();
    for (void (*move)(RuntimeObject*) : { CursorMoveFirst, CursorMovePrev, CursorMoveLast }) {
        RuntimeObject* set = db.Select(sql);
        ASSERT_NE(set, nullptr);
        cursorMoveNext(set);
        RowStoreFailAfterForTesting(0);
        move(set);
        RowStoreFailAfterForTesting(-1);
        EXPECT_TRUE(cursorEOFGetter(set, 0));
        EXPECT_EQ(db.ErrorCode(), kSortFileError);
        EXPECT_EQ(open_descriptors(), descriptors);
        CursorMoveFirst(set);
        EXPECT_EQ(db.ErrorCode(), 0);
        EXPECT_EQ(read_rows(set), whole);
        RuntimeUnlockObject(set);
        EXPECT_EQ(db.engine.openCursors, 0);
    }
}

}
