// bench/engine_storage_bench.cpp: the engine's storage against SQLite with a
// rollback journal and full sync: a bulk insert in one transaction, a full
// scan, one commit per row, and the memory that a million rows in one
// transaction take with the page cache's limit.
#include "database/storage/catalog_and_rows.h"
#include "bench/engine_bench_files.h"
#include "bench/fixed_iterations.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The key is column 1 alone, the integer that bench_record puts first. The 1 passed after kKey in
// the calls below is the number of key columns.
constexpr uint8_t kKey[] = { 1 };
char const kText[] = "a text column of forty bytes in each row";

// Removing old files first gives each iteration an empty database. The commit closes the table's
// creation as a transaction of its own, so the caller's rows start a new one. The caller must
// Close the file and then delete it.
EngineFile* engine_with_table(std::string const& host)
{
    remove_files(host);
    EngineFile* file = CreateEngineFile(BenchWindowsPath(host));
    CreateEngineTable(file, TALVstring::FromCString("t"));
    file->Commit();
    return file;
}

// `database.file` must already be `file`. The table name is static so that no string is built for
// every row, but building the record is part of each insert's cost.
void engine_insert(EngineFile* file, EngineDatabase& database, int32_t key, TALVstring const& text)
{
    static TALVstring const s_table = TALVstring::FromCString("t");
    std::vector<uint8_t> record = bench_record(key, text);
    InsertRecord(&database, file, s_table, record.data(), uint32_t(record.size()), kKey, 1, false);
}

sqlite3* sqlite_with_table(std::string const& host)
{
    remove_files(host);
    sqlite3* db;
    sqlite3_open(host.c_str(), &db);
    // DELETE removes the rollback journal at the end of each transaction, and FULL syncs at every
    // commit. Both are set before the table is created.
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    // An INTEGER PRIMARY KEY is SQLite's own row id, so rows sit in one tree by k with no second
    // index to maintain.
    sqlite3_exec(db, "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)", nullptr, nullptr, nullptr);
    return db;
}

// Outside BEGIN and COMMIT, the step commits the row by itself; BM_SqliteCommitPerRow relies on
// that. SQLITE_STATIC lets SQLite use kText without copying it, which is valid because the array
// outlives the statement.
void sqlite_insert(sqlite3_stmt* insert, int32_t key)
{
    sqlite3_bind_int(insert, 1, key);
    sqlite3_bind_text(insert, 2, kText, sizeof kText - 1, SQLITE_STATIC);
    sqlite3_step(insert);
    // A statement that has been stepped must be reset before its parameters can be bound again.
    sqlite3_reset(insert);
}

// Keys in a scattered order, so that inserts land all over the tree.
int32_t scattered(int32_t i, int32_t count)
{
    // 7919 is prime and divides none of the counts used, so each i below count gives a different
    // key: with 1,000 rows, 0, 1, 2 become 0, 919, 838. A count that is a multiple of 7919 would
    // repeat keys. The product passes 32 bits at a million rows, hence int64_t.
    return int32_t((int64_t(i) * 7919) % count);
}

void BM_EngineBulkInsert(benchmark::State& state)
{
    int32_t count = int32_t(state.range(0));
    TALVstring text = TALVstring::FromCString(kText);
    std::string host = scratch("engine-bulk");
    for (auto _ : state) {
        EngineFile* file = engine_with_table(host);
        EngineDatabase database {};
        database.file = file;
        for (int32_t i = 0; i < count; ++i)
            engine_insert(file, database, scattered(i, count), text);
        // The only commit after the table's own, so all rows form one transaction, like BEGIN to
        // COMMIT on the SQLite side.
        file->Commit();
        file->Close();
        delete file;
    }
    remove_files(host);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EngineBulkInsert)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void BM_SqliteBulkInsert(benchmark::State& state)
{
    int32_t count = int32_t(state.range(0));
    std::string host = scratch("sqlite-bulk");
    for (auto _ : state) {
        sqlite3* db = sqlite_with_table(host);
        sqlite3_stmt* insert;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int32_t i = 0; i < count; ++i)
            sqlite_insert(insert, scattered(i, count));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // Finalize comes before close: sqlite3_close refuses to close a connection that still has
        // statements.
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    remove_files(host);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SqliteBulkInsert)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

// The table is filled once, in key order, outside the timed loop. Only opening the cursor, walking
// every row and deleting the cursor are timed.
void BM_EngineScan(benchmark::State& state)
{
    int32_t count = int32_t(state.range(0));
    TALVstring text = TALVstring::FromCString(kText);
    std::string host = scratch("engine-scan");
    EngineFile* file = engine_with_table(host);
    {
        // Its kept insert cursor goes before the scans.
        EngineDatabase database {};
        database.file = file;
        for (int32_t i = 0; i < count; ++i)
            engine_insert(file, database, i, text);
    }
    file->Commit();
    for (auto _ : state) {
        BTreeCursor* cursor = OpenEngineTable(file, TALVstring::FromCString("t"), nullptr, kKey, 1);
        // 64 bits are needed: the keys of a million rows add up to 499,999,500,000.
        int64_t sum = 0;
        // The cursor is moved before the first read, so an empty table ends the loop at once.
        while (cursor->NextMatch()) {
            uint8_t type;
            void const* value;
            uint32_t length;
            GetCurrentField(cursor, 1, value, type, length);
            // Column 1 was stored as a four-byte integer, so value is read as an int32_t, before
            // the cursor moves on.
            sum += *static_cast<int32_t const*>(value);
        }
        delete cursor;
        benchmark::DoNotOptimize(sum);
    }
    file->Close();
    delete file;
    remove_files(host);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EngineScan)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void BM_SqliteScan(benchmark::State& state)
{
    int32_t count = int32_t(state.range(0));
    std::string host = scratch("sqlite-scan");
    sqlite3* db = sqlite_with_table(host);
    sqlite3_stmt* insert;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int32_t i = 0; i < count; ++i)
        sqlite_insert(insert, i);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    for (auto _ : state) {
        sqlite3_stmt* select;
        // Prepared in every iteration, to match the engine side, which opens its cursor anew for
        // each scan.
        sqlite3_prepare_v2(db, "SELECT k, v FROM t", -1, &select, nullptr);
        int64_t sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
            sum += sqlite3_column_int(select, 0);
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
    remove_files(host);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SqliteScan)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void BM_EngineCommitPerRow(benchmark::State& state)
{
    TALVstring text = TALVstring::FromCString(kText);
    std::string host = scratch("engine-commits");
    for (auto _ : state) {
        EngineFile* file = engine_with_table(host);
        EngineDatabase database {};
        database.file = file;
        for (int32_t i = 0; i < state.range(0); ++i) {
            engine_insert(file, database, i, text);
            file->Commit();
        }
        file->Close();
        delete file;
    }
    remove_files(host);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// One iteration already makes a thousand commits, so the count is fixed instead of left to the
// library.
BENCHMARK(BM_EngineCommitPerRow)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteCommitPerRow(benchmark::State& state)
{
    std::string host = scratch("sqlite-commits");
    for (auto _ : state) {
        sqlite3* db = sqlite_with_table(host);
        sqlite3_stmt* insert;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
        for (int32_t i = 0; i < state.range(0); ++i)
            sqlite_insert(insert, i);
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    remove_files(host);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteCommitPerRow)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// VmHWM is the peak resident size of the process, not the current one, so it never drops when
// memory is freed. atol skips the blanks after the six-character label and stops before " kB".
// Returns 0 if there is no such line.
long resident_kilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// A million rows in one transaction: the cache spills modified pages past
// its limit, so the peak stays near the limit whatever the row count.
void BM_EngineMillionRowsPeakMemory(benchmark::State& state)
{
    TALVstring text = TALVstring::FromCString(kText);
    std::string host = scratch("engine-million");
    // Peaks of benchmarks run earlier in this process are already in this value, so the counter
    // shows only growth beyond them. Run this benchmark alone to see its full use.
    long before = resident_kilobytes();
    uint32_t maxCached = 0;
    for (auto _ : state) {
        EngineFile* file = engine_with_table(host);
        // The limit is in pages and is set before the first row goes in. The 2048 in
        // cache_limit_kb repeats it, at 8 kB a page (16,384 kB); change both together.
        file->SetCacheLimit(2048);
        EngineDatabase database {};
        database.file = file;
        for (int32_t i = 0; i < 1000000; ++i) {
            engine_insert(file, database, scattered(i, 1000000), text);
            // Sampled after each insert, so pages held only during an insert are not seen.
            if (file->CachedPageCount() > maxCached)
                maxCached = file->CachedPageCount();
        }
        file->Commit();
        file->Close();
        delete file;
    }
    remove_files(host);
    state.counters["peak_rss_growth_kb"] = double(resident_kilobytes() - before);
    state.counters["cache_limit_kb"] = 2048.0 * 8;
    state.counters["max_cached_pages"] = maxCached;
}
BENCHMARK(BM_EngineMillionRowsPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}   // namespace

BENCHMARK_MAIN();
