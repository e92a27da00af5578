// bench/sql_key_range_bench.cpp: a range of 50 keys of an INTEGER PRIMARY
// KEY read by SELECT and removed by DELETE (and its commit) through the SQL
// layer over the built-in engine, at 1,000 to 1,000,000 rows; and the join
// of two tables on that key at 10,000 and 100,000 outer rows, as a SELECT
// through the SQL layer and through the table slots with the names made for
// every outer row. Beside each, SQLite running the same statement, prepared
// from its text every time, with the same rollback journal and full sync.
// Every result row's first value is read.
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

#include <string>

namespace {

constexpr int kRangeKeys = 50;

TALVstring text(char const* value)
{
    return TALVstring::FromCString(value);
}

// The range each iteration takes: spread over the table, never the same
// keys twice in a run (DELETE removes them).
int range_start(int rows, int iteration)
{
    return int((int64_t(iteration) * 7919 * kRangeKeys) % (rows - kRangeKeys)) / kRangeKeys * kRangeKeys;
}

std::string range_sql(char const* verb, int from)
{
    return std::string(verb) + " FROM t WHERE k >= " + std::to_string(from) + " AND k < "
           + std::to_string(from + kRangeKeys);
}

// ---- the engine, through the SQL layer

struct Engine : EngineBenchFile {
    RuntimeObject* database;

    explicit Engine(char const* name)
        : EngineBenchFile(name), database(TALVdbDatabaseFromDBDatabase(db, &TalvdbEngineDefinition))
    {
    }
    ~Engine()
    {
        AsDatabase(database)->connected = 0;   // the engine's record stays the bench's to close
        RuntimeUnlockObject(database);
    }
    // The table, made and filled.
    void fill(char const* table, int rows)
    {
        create(table);
        EngineBenchFile::fill(table, rows);
    }
    int select(std::string const& sql)
    {
        TALVstring statement = text(sql.c_str());
        RuntimeObject* set = databaseSQLSelect(database, statement.record());
        DatabaseCursorObject* rows = set ? AsCursor(set) : nullptr;
        int found = 0;
        for (; rows && !rows->eof; cursorMoveNext(set)) {
            void* data;
            uint8_t type;
            int32_t length;
            rows->cursorTable->columnValue(rows->engineCursor, 0, &data, &type, &length);
            rows->cursorTable->releaseValue(rows->engineCursor);
            ++found;
        }
        RuntimeUnlockObject(set);
        return found;
    }
    bool execute(std::string const& sql)
    {
        databaseSQLExecute(database, text(sql.c_str()).record());
        return databaseErrorCodeGetter(database, 0) == 0;
    }
};

void BM_EngineRangeSelect(benchmark::State& state)
{
    int const rows = int(state.range(0));
    Engine engine("range-select");
    engine.fill("t", rows);
    int iteration = 0, found = kRangeKeys;
    for (auto _ : state) {
        int got = engine.select(range_sql("SELECT *", range_start(rows, iteration++)));
        found = got == kRangeKeys ? found : got;
    }
    if (found != kRangeKeys)
        state.SkipWithError("the range gave another number of rows");
}

void BM_EngineRangeDelete(benchmark::State& state)
{
    int const rows = int(state.range(0));
    Engine engine("range-delete");
    engine.fill("t", rows);
    int iteration = 0;
    bool failed = false;
    for (auto _ : state) {
        failed |= !engine.execute(range_sql("DELETE", range_start(rows, iteration++)));
        failed |= !engine.execute("COMMIT");
    }
    if (failed)
        state.SkipWithError("the DELETE failed");
}

// SELECT * FROM a, b WHERE a.k = b.k, a and b of the same keys.
void BM_EngineSqlJoin(benchmark::State& state)
{
    int const rows = int(state.range(0));
    Engine engine("join-sql");
    engine.fill("a", rows);
    engine.fill("b", rows);
    int matched = rows;
    for (auto _ : state) {
        int got = engine.select("SELECT * FROM a, b WHERE a.k = b.k");
        matched = got == rows ? matched : got;
    }
    if (matched != rows)
        state.SkipWithError("the join gave another number of rows");
}

// The same join through the table slots, every name made for every outer
// row, as a caller without the SQL layer would run it.
void BM_EngineJoinNamesMade(benchmark::State& state)
{
    int const rows = int(state.range(0));
    Engine engine("join-names");
    engine.fill("a", rows);
    engine.fill("b", rows);
    int matched = rows;
    for (auto _ : state) {
        int got = 0;
        TALVstring star = text("*");
        SelectionNode all { nullptr, star.record() };
        EngineCursor* outer = OpenTableCursor(engine.db, text("a"), &all, nullptr);
        while (TableCursorDefinition.nextRow(outer)) {
            void* data;
            uint8_t type;
            int32_t length;
            TableCursorDefinition.columnValue(outer, 0, &data, &type, &length);   // k
            TALVstring key = Int32ToString(*static_cast<int32_t*>(data));
            TableCursorDefinition.releaseValue(outer);
            TALVstring innerStar = text("*"), column = text("k");
            SelectionNode innerAll { nullptr, innerStar.record() };
            FilterNode filter { nullptr, nullptr, kFilterEqual, 0, column.record(), key.record() };
            EngineCursor* inner = OpenTableCursor(engine.db, text("b"), &innerAll, &filter);
            while (TableCursorDefinition.nextRow(inner)) {
                TableCursorDefinition.columnValue(inner, 0, &data, &type, &length);
                TableCursorDefinition.releaseValue(inner);
                ++got;
            }
            TableCursorDefinition.closeCursor(inner);
        }
        TableCursorDefinition.closeCursor(outer);
        matched = got == rows ? matched : got;
    }
    if (matched != rows)
        state.SkipWithError("the join gave another number of rows");
}

// ---- SQLite, rollback journal and full sync

struct Lite : SqliteBenchFile {
    using SqliteBenchFile::SqliteBenchFile;

    // The table, made and filled.
    void fill(char const* table, int rows)
    {
        create(table);
        SqliteBenchFile::fill(table, rows);
    }
    int select(std::string const& sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        int found = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(statement, 0));
            ++found;
        }
        sqlite3_finalize(statement);
        return found;
    }
};

void BM_SqliteRangeSelect(benchmark::State& state)
{
    int const rows = int(state.range(0));
    Lite lite("lite-range-select");
    lite.fill("t", rows);
    int iteration = 0, found = kRangeKeys;
    for (auto _ : state) {
        int got = lite.select(range_sql("SELECT *", range_start(rows, iteration++)));
        found = got == kRangeKeys ? found : got;
    }
    if (found != kRangeKeys)
        state.SkipWithError("the range gave another number of rows");
}

void BM_SqliteRangeDelete(benchmark::State& state)
{
    int const rows = int(state.range(0));
    Lite lite("lite-range-delete");
    lite.fill("t", rows);
    int iteration = 0;
    bool failed = false;
    for (auto _ : state)
        failed |= !lite.exec(range_sql("DELETE", range_start(rows, iteration++)));
    if (failed)
        state.SkipWithError("the DELETE failed");
}

void BM_SqliteJoin(benchmark::State& state)
{
    int const rows = int(state.range(0));
    Lite lite("lite-join");
    lite.fill("a", rows);
    lite.fill("b", rows);
    int matched = rows;
    for (auto _ : state) {
        int got = lite.select("SELECT * FROM a JOIN b ON a.k = b.k");
        matched = got == rows ? matched : got;
    }
    if (matched != rows)
        state.SkipWithError("the join gave another number of rows");
}

void range_sizes(benchmark::internal::Benchmark* b)
{
    for (int rows : { 1000, 10000, 100000, 1000000 })
        b->Arg(rows);
    IterationsFromEnvironment(b);
}

void join_sizes(benchmark::internal::Benchmark* b)
{
    for (int rows : { 10000, 100000 })
        b->Arg(rows);
    IterationsFromEnvironment(b);
}

BENCHMARK(BM_EngineRangeSelect)->Apply(range_sizes);
BENCHMARK(BM_SqliteRangeSelect)->Apply(range_sizes);
BENCHMARK(BM_EngineRangeDelete)->Apply(range_sizes);
BENCHMARK(BM_SqliteRangeDelete)->Apply(range_sizes);
BENCHMARK(BM_EngineSqlJoin)->Unit(benchmark::kMillisecond)->Apply(join_sizes);
BENCHMARK(BM_EngineJoinNamesMade)->Unit(benchmark::kMillisecond)->Apply(join_sizes);
BENCHMARK(BM_SqliteJoin)->Unit(benchmark::kMillisecond)->Apply(join_sizes);

}   // namespace

BENCHMARK_MAIN();
