// bench/engine_tables_bench.cpp: the built-in engine's table layer, driven
// through its slots, against SQLite with the same rollback journal and full
// sync: 100,000 rows inserted in one transaction, a full scan with a WHERE
// on a column outside the key (an equality, and LIKE on the text column),
// 10,000 point selects by primary key, an
// update and a delete of every row, an UPDATE of half the rows through the
// SQL layer, and a join of two tables on the key (with the names made for
// every outer row, and kept, and as a SELECT through the SQL layer).
#include "database/classes/database_classes.h"
#include "database/engine/engine_cursors.h"
#include "database/engine/engine_database.h"
#include "runtime/objects/objects.h"
#include "bench/engine_bench_files.h"
#include "bench/table_bench_files.h"
#include "bench/fixed_iterations.h"
#include "runtime/utility.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times the engine's cursor calls and SQL layer against prepared SQLite statements on tables of
// the same row counts. Each benchmark fills a table through a file fixture, then loops over the
// measured work and reports rows per second through SetItemsProcessed. Engine rows are walked by
// opening a cursor with a selection and an optional filter, calling nextRow until it returns zero,
// pairing each columnValue with a releaseValue, and closing the cursor. SQLite rows go through
// Lite::run, which steps a statement and resets it. The SQL update benchmarks copy a closed,
// filled file for each iteration, so no iteration sees the changes of another.
constexpr int kRows = 100000;
constexpr int kPointSelects = 10000;
// Smaller than kRows because the engine joins open an inner cursor for each outer row: 10,000
// openings in one iteration.
constexpr int kJoinRows = 10000;

TALVstring text(char const* value)
{
    return TALVstring::FromCString(value);
}

// ---- the engine

struct Engine : EngineBenchFile {
    using EngineBenchFile::EngineBenchFile;

    // The rows of a filter on one column (an equality, or the operator
    // given); each row's first value is read.
    int count(char const* table, char const* column, char const* value, uint32_t op = kFilterEqual)
    {
        // The selection and filter nodes take their records from these strings, so the strings are
        // named locals that live until the cursor is closed. They are made afresh on each call, a
        // cost that the point select and the plain join pay for every key.
        TALVstring star = text("*"), name = text(column), wanted = text(value);
        SelectionNode all { nullptr, star.record() };
        FilterNode filter { nullptr, nullptr, op, 0, name.record(), wanted.record() };
        EngineCursor* cursor = OpenTableCursor(db, text(table), &all, &filter);
        int found = 0;
        while (TableCursorDefinition.nextRow(cursor)) {
            void* data;
            uint8_t type;
            int32_t length;
            // Column 0 is fetched and given back for each row found, so the time covers reading a
            // value as well as finding the row. Lite::run reads its first column for the same
            // reason.
            TableCursorDefinition.columnValue(cursor, 0, &data, &type, &length);
            TableCursorDefinition.releaseValue(cursor);
            ++found;
        }
        TableCursorDefinition.closeCursor(cursor);
        return found;
    }
};

// The fixture is built inside the loop, so each iteration inserts into a table of its own, and the
// time includes making the file and letting it go as well as the rows.
void BM_EngineInsert100k(benchmark::State& state)
{
    for (auto _ : state) {
        Engine engine("insert");
        engine.create("t");
        engine.fill("t", kRows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The filled table is shared by all iterations, since a scan changes nothing. The items are the
// rows examined, not the rows found: one iteration counts 100,000 however few have v equal to 42.
void BM_EngineScanWhere(benchmark::State& state)
{
    Engine engine("scan");
    engine.create("t");
    engine.fill("t", kRows);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.count("t", "v", "42"));
    state.SetItemsProcessed(state.iterations() * kRows);
}

// LIKE on the text column, "%" runs and a "_" to match in every row.
void BM_EngineScanLike(benchmark::State& state)
{
    Engine engine("like");
    engine.create("t");
    engine.fill("t", kRows);
    // Passing kFilterLike replaces the default equality of count. As the pattern matches every
    // row, each one also pays for the read of its first value, which the scan on v pays only for
    // its matches.
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.count("t", "s", "a text%of s_me%bytes", kFilterLike));
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_EnginePointSelect(benchmark::State& state)
{
    Engine engine("point");
    engine.create("t");
    engine.fill("t", kRows);
    for (auto _ : state)
        for (int i = 0; i < kPointSelects; ++i) {
            // Steps of 7 keep successive keys apart: 0, 7, 14 and so on up to 9,999 * 7 = 69,993.
            // That stays below kRows, so the remainder changes nothing at these sizes and no key
            // repeats within an iteration; it would keep keys in range if kPointSelects grew.
            TALVstring key = Int32ToString(i * 7 % kRows);
            benchmark::DoNotOptimize(engine.count("t", "k", key.CString()));
        }
    state.SetItemsProcessed(state.iterations() * kPointSelects);
}

// The table has to be rebuilt for each iteration because the deletes empty it; the clock is
// stopped for that. The update and the delete are committed separately, and each row counts as two
// items, one for each pass.
void BM_EngineUpdateAndDeleteAll(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Engine engine("update");
        engine.create("t");
        engine.fill("t", kRows);
        state.ResumeTiming();
        TALVstring star = text("*"), value = text("updated");
        SelectionNode all { nullptr, star.record() };
        EngineCursor* cursor = OpenTableCursor(engine.db, text("t"), &all, nullptr);
        // A list of one edit: no next node, the column's index counted from 0, and the new value.
        // The same node serves every row, so it and the string behind it must outlive the loop.
        PendingEdit edit { nullptr, 1, value.record() };   // s
        while (TableCursorDefinition.nextRow(cursor))
            TableCursorDefinition.updateRow(cursor, &edit);
        TableCursorDefinition.closeCursor(cursor);
        TalvdbCommitTransaction(engine.db);
        // The first cursor was closed before the commit, so the deletes need a new one, which
        // starts again from the first row.
        cursor = OpenTableCursor(engine.db, text("t"), &all, nullptr);
        while (TableCursorDefinition.nextRow(cursor))
            TableCursorDefinition.deleteRow(cursor);
        TableCursorDefinition.closeCursor(cursor);
        TalvdbCommitTransaction(engine.db);
    }
    state.SetItemsProcessed(state.iterations() * kRows * 2);
}

// A copy of a file made once: every iteration of the UPDATE benchmarks
// starts from the same committed table.
void copy_template(std::string const& from, std::string const& to)
{
    // The target is cleared before the copy, so an iteration does not start from the file the last
    // one changed. This form of copy_file reports failure by throwing, which would end the run.
    remove_files(to);
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// UPDATE of the half of 100,000 rows whose v is below 50, through the SQL
// layer, and its commit, on a file opened afresh from a committed copy.
void BM_EngineSqlUpdateHalf(benchmark::State& state)
{
    std::string const source = scratch("update-half-kept");
    {
        Engine engine("update-half-template");
        engine.create("t");
        engine.fill("t", kRows);
        // Closed before it is copied, so that the copy is taken from a file no longer in use. The
        // block then ends the fixture's life before any iteration starts.
        engine.close();
        copy_template(engine.host, source);
    }
    std::string const work = scratch("update-half");
    TALVstring update = text("UPDATE t SET s = 'updated' WHERE v < 50"), commit = text("COMMIT");
    int32_t error = 0;
    for (auto _ : state) {
        // The clock is not stopped here, so the copy, the opening and the closing are all part of
        // the measured time; the SQLite counterpart counts its copy, opening and closing too.
        copy_template(source, work);
        EngineDatabase* db = OpenEngineDatabase(BenchWindowsPath(work));
        if (!db) {
            state.SkipWithError("the copy of the database cannot be opened");
            break;
        }
        RuntimeObject* database = TALVdbDatabaseFromDBDatabase(db, &TalvdbEngineDefinition);
        // Each statement clears the error of the one before: both are read.
        databaseSQLExecute(database, update.record());
        // Keeps the first error that is not zero. With 0 from the UPDATE and 5 from the COMMIT the
        // result is 5, and later successes do not clear it, so one failed iteration marks the
        // whole run after the loop.
        error = error ? error : databaseErrorCodeGetter(database, 0);
        databaseSQLExecute(database, commit.record());
        error = error ? error : databaseErrorCodeGetter(database, 0);
        AsDatabase(database)->connected = 0;   // the engine's record stays the bench's to close
        // The order matters: the runtime object goes first, while the record it refers to still
        // exists; then the record is closed, and only after that released.
        RuntimeUnlockObject(database);
        TalvdbCloseDatabase(db);
        ReleaseClosedEngineDatabase(db);
    }
    if (error)
        state.SkipWithError("the UPDATE failed");
    remove_files(work);
    remove_files(source);
    // Half of the rows are counted, 50,000 an iteration. The product is formed before the
    // division, so nothing is lost to rounding.
    state.SetItemsProcessed(state.iterations() * kRows / 2);
}

// The join as a caller that keeps its table, column and selection names
// would run it: only the key text is made for each outer row.
void BM_EngineJoinOnKeyNamesKept(benchmark::State& state)
{
    Engine engine("join-kept");
    engine.create("a");
    engine.create("b");
    engine.fill("a", kJoinRows);
    engine.fill("b", kJoinRows);
    TALVstring star = text("*"), inner = text("b"), outerName = text("a"), column = text("k");
    SelectionNode all { nullptr, star.record() };
    for (auto _ : state) {
        int matched = 0;
        EngineCursor* outer = OpenTableCursor(engine.db, outerName, &all, nullptr);
        while (TableCursorDefinition.nextRow(outer)) {
            void* data;
            uint8_t type;
            int32_t length;
            TableCursorDefinition.columnValue(outer, 0, &data, &type, &length);   // k
            // The key is turned into text before releaseValue, since data points at a value that
            // belongs to the cursor until then. The same three variables are reused by the inner
            // loop, which is possible because the outer value is finished with.
            TALVstring key = Int32ToString(*static_cast<int32_t*>(data));
            TableCursorDefinition.releaseValue(outer);
            FilterNode filter { nullptr, nullptr, kFilterEqual, 0, column.record(), key.record() };
            // The inner cursor is opened and closed while the outer one stays on its row, so two
            // cursors are open on one database. The filter is rebuilt each time because it refers
            // to this row's key.
            EngineCursor* cursor = OpenTableCursor(engine.db, inner, &all, &filter);
            while (TableCursorDefinition.nextRow(cursor)) {
                TableCursorDefinition.columnValue(cursor, 0, &data, &type, &length);
                TableCursorDefinition.releaseValue(cursor);
                ++matched;
            }
            TableCursorDefinition.closeCursor(cursor);
        }
        TableCursorDefinition.closeCursor(outer);
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(state.iterations() * kJoinRows);
}

// Differs from the variant with kept names in going through count, which makes the texts "*", "k",
// "b" and the key once more for every outer row. The gap between the two results is mainly the
// price of those strings.
void BM_EngineJoinOnKey(benchmark::State& state)
{
    Engine engine("join");
    engine.create("a");
    engine.create("b");
    engine.fill("a", kJoinRows);
    engine.fill("b", kJoinRows);
    TALVstring star = text("*");
    SelectionNode all { nullptr, star.record() };
    for (auto _ : state) {
        int matched = 0;
        EngineCursor* outer = OpenTableCursor(engine.db, text("a"), &all, nullptr);
        while (TableCursorDefinition.nextRow(outer)) {
            void* data;
            uint8_t type;
            int32_t length;
            TableCursorDefinition.columnValue(outer, 0, &data, &type, &length);   // k
            TALVstring key = Int32ToString(*static_cast<int32_t*>(data));
            TableCursorDefinition.releaseValue(outer);
            matched += engine.count("b", "k", key.CString());
        }
        TableCursorDefinition.closeCursor(outer);
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(state.iterations() * kJoinRows);
}

// The join as a SELECT through the SQL layer, which opens the inner table
// for every outer row with a filter made from the outer row's key; each
// row's first value is read.
void BM_EngineSqlJoinOnKey(benchmark::State& state)
{
    Engine engine("join-sql");
    engine.create("a");
    engine.create("b");
    engine.fill("a", kJoinRows);
    engine.fill("b", kJoinRows);
    RuntimeObject* database = TALVdbDatabaseFromDBDatabase(engine.db, &TalvdbEngineDefinition);
    TALVstring sql = text("SELECT * FROM a, b WHERE a.k = b.k");
    // Declared outside the loop so that the count of the last iteration can be checked afterwards;
    // each iteration sets it back to 0.
    int matched = 0;
    for (auto _ : state) {
        matched = 0;
        RuntimeObject* set = databaseSQLSelect(database, sql.record());
        DatabaseCursorObject* rows = set ? AsCursor(set) : nullptr;
        // eof is tested before the first move, so a set is expected to stand on its first row when
        // it is returned. When the SELECT gives no set, rows is null, the loop is passed over and
        // matched stays 0, which the check after the loop reports.
        for (; rows && !rows->eof; cursorMoveNext(set)) {
            void* data;
            uint8_t type;
            int32_t length;
            rows->cursorTable->columnValue(rows->engineCursor, 0, &data, &type, &length);
            rows->cursorTable->releaseValue(rows->engineCursor);
            ++matched;
        }
        RuntimeUnlockObject(set);
        benchmark::DoNotOptimize(matched);
    }
    // Both tables are filled with the same number of rows, and each key of a should meet one row
    // of b, so a full join gives exactly 10,000 rows. Any other count marks the result as an error
    // instead of reporting a time for different work.
    if (matched != kJoinRows)
        state.SkipWithError("the join gave another number of rows");
    // The engine's record stays the bench's to close.
    AsDatabase(database)->connected = 0;
    RuntimeUnlockObject(database);
    state.SetItemsProcessed(state.iterations() * kJoinRows);
}

// ---- SQLite, rollback journal and full sync

struct Lite : SqliteBenchFile {
    using SqliteBenchFile::SqliteBenchFile;

    // Steps until the result is something other than a row, and returns the number of rows. The
    // reset makes the statement ready to run again and is needed before a new key can be bound, as
    // SQLite refuses a bind on a statement still being stepped; it leaves earlier bindings in
    // place.
    int run(sqlite3_stmt* statement)
    {
        int found = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(statement, 0));
            ++found;
        }
        sqlite3_reset(statement);
        return found;
    }
};

void BM_SqliteInsert100k(benchmark::State& state)
{
    for (auto _ : state) {
        Lite lite("lite-insert");
        lite.create("t");
        lite.fill("t", kRows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteScanWhere(benchmark::State& state)
{
    Lite lite("lite-scan");
    lite.create("t");
    lite.fill("t", kRows);
    sqlite3_stmt* select;
    // Prepared once, before the loop, so parsing and planning are not timed; the engine's scan, by
    // contrast, opens its cursor with a new filter in each iteration.
    sqlite3_prepare_v2(lite.db, "SELECT * FROM t WHERE v = 42", -1, &select, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(lite.run(select));
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqlitePointSelect(benchmark::State& state)
{
    Lite lite("lite-point");
    lite.create("t");
    lite.fill("t", kRows);
    sqlite3_stmt* select;
    sqlite3_prepare_v2(lite.db, "SELECT * FROM t WHERE k = ?", -1, &select, nullptr);
    for (auto _ : state)
        for (int i = 0; i < kPointSelects; ++i) {
            sqlite3_bind_int(select, 1, i * 7 % kRows);
            benchmark::DoNotOptimize(lite.run(select));
        }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * kPointSelects);
}

// Like the engine's version, fills a new table with the clock stopped and counts each row twice.
// The two passes are whole SQL statements here, not calls made row by row.
void BM_SqliteUpdateAndDeleteAll(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Lite lite("lite-update");
        lite.create("t");
        lite.fill("t", kRows);
        state.ResumeTiming();
        lite.exec("UPDATE t SET s = 'updated'");
        lite.exec("DELETE FROM t");
    }
    state.SetItemsProcessed(state.iterations() * kRows * 2);
}

void BM_SqliteSqlUpdateHalf(benchmark::State& state)
{
    std::string const kept = scratch("lite-update-half-kept");
    {
        Lite lite("lite-update-half-template");
        lite.create("t");
        lite.fill("t", kRows);
        sqlite3_close(lite.db);
        // The handle was closed by hand so that the file could be copied; clearing it keeps the
        // fixture from holding a closed connection when the block ends.
        lite.db = nullptr;
        copy_template(lite.host, kept);
    }
    std::string const work = scratch("lite-update-half");
    int error = 0;
    for (auto _ : state) {
        copy_template(kept, work);
        sqlite3* db = nullptr;
        if (sqlite3_open(work.c_str(), &db) != SQLITE_OK) {
            // A failed sqlite3_open usually still hands back a connection, which has to be closed;
            // closing a null one does nothing.
            sqlite3_close(db);
            state.SkipWithError("the copy of the database cannot be opened");
            break;
        }
        // Both settings are given again for each new connection, because synchronous is not stored
        // in the file. They come before the UPDATE, whose commit they govern.
        sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        // Outside an explicit transaction SQLite commits the statement before sqlite3_exec
        // returns, so there is no separate COMMIT as in the engine's version, and rc covers both.
        int rc = sqlite3_exec(db, "UPDATE t SET s = 'updated' WHERE v < 50", nullptr, nullptr, nullptr);
        error = error ? error : rc;
        sqlite3_close(db);
    }
    if (error)
        state.SkipWithError("the UPDATE failed");
    remove_files(work);
    remove_files(kept);
    state.SetItemsProcessed(state.iterations() * kRows / 2);
}

// One prepared statement performs the whole join, so unlike the engine's cursor joins nothing is
// opened or converted to text by the benchmark for each outer row.
void BM_SqliteJoinOnKey(benchmark::State& state)
{
    Lite lite("lite-join");
    lite.create("a");
    lite.create("b");
    lite.fill("a", kJoinRows);
    lite.fill("b", kJoinRows);
    sqlite3_stmt* join;
    sqlite3_prepare_v2(lite.db, "SELECT * FROM a JOIN b ON a.k = b.k", -1, &join, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(lite.run(join));
    sqlite3_finalize(join);
    state.SetItemsProcessed(state.iterations() * kJoinRows);
}

// Apply comes after Iterations(1), so a count from the environment replaces the 1. The
// registrations with Iterations(1) and no Apply stay at one pass whatever the variable says, and
// those with neither are left to the library's own timing.
BENCHMARK(BM_EngineInsert100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_SqliteInsert100k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EngineScanWhere)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_SqliteScanWhere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineScanLike)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_EnginePointSelect)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_SqlitePointSelect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineUpdateAndDeleteAll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteUpdateAndDeleteAll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EngineSqlUpdateHalf)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_SqliteSqlUpdateHalf)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_EngineJoinOnKey)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_EngineJoinOnKeyNamesKept)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_EngineSqlJoinOnKey)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_SqliteJoinOnKey)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

}   // namespace

// Placed outside the unnamed namespace because it defines main, which must be a global function.
BENCHMARK_MAIN();
