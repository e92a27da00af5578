// bench/sql_order_by_bench.cpp: SELECT ... ORDER BY and GROUP BY through the
// SQL layer over an engine that serves integers from memory, against
// SQLite running the same queries over a table of the same rows. Every
// result row is read.
#include "database/classes/database_classes.h"
#include "runtime/objects/objects.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Two integer columns: n (shuffled) and g (n % 100).
std::vector<int32_t> const& values(int32_t count)
{
    // Holds the rows for one count at a time. A call with another count refills the same vector,
    // which changes what references returned earlier show.
    static std::vector<int32_t> cache;
    if (int32_t(cache.size()) != count) {
        cache.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i)
            cache[size_t(i)] = i;
        // The fixed seed gives the same order in every run, and both engines get their rows from
        // here.
        std::shuffle(cache.begin(), cache.end(), std::mt19937(5));
    }
    return cache;
}

// A cursor over the shared rows, which it does not own. current starts before the first row, so
// nextRow has to be called before a value is read. value backs the pointer that
// memory_column_value hands out.
struct MemoryCursor {
    std::vector<int32_t> const* rows;
    int32_t current { -1 };
    int32_t value { 0 };
};

MemoryCursor* as_memory(DBCursor cursor) { return static_cast<MemoryCursor*>(cursor); }
void memory_close(DBCursor cursor) { delete as_memory(cursor); }
int32_t memory_column_count(DBCursor) { return 2; }
StringRecord* memory_column_name(DBCursor, int32_t column)
{
    return TALVstring::FromCString(column == 0 ? "n" : "g").leak();
}
void memory_column_value(DBCursor cursor, int32_t column, void** data, uint8_t* type, int32_t* length)
{
    // The caller gets a pointer into the cursor, good only until the next value is read from it.
    // For a row with n = 1234, column 0 gives 1234 and column 1 gives 34.
    MemoryCursor* memory = as_memory(cursor);
    int32_t n = (*memory->rows)[size_t(memory->current)];
    memory->value = column == 0 ? n : n % 100;
    *data = &memory->value;
    *type = kDBTypeInteger;
    *length = 4;
}
bool memory_next_row(DBCursor cursor)
{
    MemoryCursor* memory = as_memory(cursor);
    // Moves first, then tests: with three rows current goes from -1 to 0, 1 and 2 with true, then
    // to 3 with false.
    return size_t(++memory->current) < memory->rows->size();
}

DBCursorDefinition g_memory_cursor = {
    4, 0, memory_close, memory_column_count, memory_column_name, nullptr, memory_column_value,
    nullptr, memory_next_row, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The table callback has no parameter for the row count, so run_talvex sets it here before the
// first query.
int32_t g_row_count = 0;

// Ignores the table name, the selection and the filter and serves the whole table, which suits the
// queries here, as they have no WHERE.
RuntimeObject* memory_table_cursor(DBDatabase, StringRecord*, void*, FilterNode*)
{
    return TALVdbCursorFromDBCursor(new MemoryCursor { &values(g_row_count) }, &g_memory_cursor);
}

// The field schema: a cursor of the column names n and g.
struct SchemaCursor {
    int32_t current { -1 };
};
void schema_close(DBCursor cursor) { delete static_cast<SchemaCursor*>(cursor); }
int32_t schema_column_count(DBCursor) { return 1; }
void schema_column_value(DBCursor cursor, int32_t, void** data, uint8_t* type, int32_t* length)
{
    // Each name is a single byte of this array. The "n" is followed directly by "g", not by a
    // terminator, so the length of 1 is what ends it.
    static char kNames[] = "ng";
    *data = &kNames[static_cast<SchemaCursor*>(cursor)->current == 0 ? 0 : 1];
    *type = kDBTypeChar;
    *length = 1;
}
// Two rows, one for each column: current becomes 0, then 1, and at 2 the cursor is finished.
bool schema_next_row(DBCursor cursor) { return ++static_cast<SchemaCursor*>(cursor)->current < 2; }
DBCursorDefinition g_schema_cursor = {
    4, 0, schema_close, schema_column_count, nullptr, nullptr, schema_column_value, nullptr,
    schema_next_row, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
RuntimeObject* memory_field_schema(DBDatabase, StringRecord*)
{
    return TALVdbCursorFromDBCursor(new SchemaCursor, &g_schema_cursor);
}

void read_all(RuntimeObject* set)
{
    auto* cursor = AsCursor(set);
    int32_t columns = cursor->cursorTable->columnCount(cursor->engineCursor);
    // The row is read before the first move, so this relies on the set already standing on its
    // first row.
    while (!cursor->eof) {
        for (int32_t i = 0; i < columns; ++i) {
            void* data;
            uint8_t type = 0;
            int32_t length;
            cursor->cursorTable->columnValue(cursor->engineCursor, i, &data, &type, &length);
            benchmark::DoNotOptimize(type);
            // The slot may be null in an engine's table, so it is tested before the call.
            if (cursor->cursorTable->releaseValue)
                cursor->cursorTable->releaseValue(cursor->engineCursor);
        }
        cursorMoveNext(set);
    }
}

void run_talvex(benchmark::State& state, char const* sql)
{
    static DBEngineDefinition engine {};
    // Only the version and two callbacks are filled in; the other slots stay zero. The callbacks
    // ignore the database they are given, so handle merely supplies an address.
    engine.version = 4;
    engine.getTableCursor = memory_table_cursor;
    engine.getFieldSchemaCursor = memory_field_schema;
    static int handle;
    g_row_count = int32_t(state.range(0));
    // Fills the cache now, so that the shuffle does not fall into the timed loop.
    values(g_row_count);
    RuntimeObject* database = TALVdbDatabaseFromDBDatabase(&handle, &engine);
    TALVstring text = TALVstring::FromCString(sql);
    for (auto _ : state) {
        RuntimeObject* set = databaseSQLSelect(database, text.record());
        read_all(set);
        RuntimeUnlockObject(set);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    RuntimeUnlockObject(database);
}

void run_sqlite(benchmark::State& state, char const* sql)
{
    sqlite3* lite = nullptr;
    sqlite3_open(":memory:", &lite);
    sqlite3_exec(lite, "CREATE TABLE t (n integer, g integer)", nullptr, nullptr, nullptr);
    // One transaction around all inserts, as SQLite would otherwise commit after every row.
    sqlite3_exec(lite, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(lite, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
    for (int32_t n : values(int32_t(state.range(0)))) {
        sqlite3_bind_int(insert, 1, n);
        sqlite3_bind_int(insert, 2, n % 100);
        sqlite3_step(insert);
        // The statement must be reset before it can be bound and stepped for the next row.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* query = nullptr;
        // Prepared from its text in every iteration, because the other engine is also handed the
        // text each time.
        sqlite3_prepare_v2(lite, sql, -1, &query, nullptr);
        while (sqlite3_step(query) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_int(query, 0));
        sqlite3_finalize(query);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    sqlite3_close(lite);
}

void BM_TalvexOrderBy(benchmark::State& state) { run_talvex(state, "SELECT n, g FROM t ORDER BY n"); }
void BM_SqliteOrderBy(benchmark::State& state) { run_sqlite(state, "SELECT n, g FROM t ORDER BY n"); }
void BM_TalvexGroupBy(benchmark::State& state)
{
    // At 1,000,000 rows this makes 100 groups of 10,000 rows. Even the smallest sum, 0 + 100 + ...
    // + 999,900 = 4,999,500,000 for g = 0, is too large for 32 bits.
    run_talvex(state, "SELECT g, COUNT(*), SUM(n) FROM t GROUP BY g");
}
void BM_SqliteGroupBy(benchmark::State& state)
{
    run_sqlite(state, "SELECT g, COUNT(*), SUM(n) FROM t GROUP BY g");
}

// Iterations(1) runs the query once for each size, rather than letting the library repeat it until
// the time is long enough.
BENCHMARK(BM_TalvexOrderBy)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteOrderBy)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TalvexGroupBy)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteGroupBy)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}

BENCHMARK_MAIN();
