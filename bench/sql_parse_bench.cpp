// bench/sql_parse_bench.cpp: the SQL layer's parsing of 100,000 generated
// statements (INSERT, UPDATE, DELETE with WHERE conditions, CREATE TABLE)
// against SQLite's sqlite3_prepare_v2 of the same texts. Our statements run
// against an engine whose slots do nothing, so what is measured is the
// tokenizer, the parsers and the trees handed to the engine.
#include "database/engine_interface.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Generates one fixed list of SQL texts and times two parsers over it. The list is built from a
// fixed seed on first use and kept in a function static, so both benchmarks read the same texts.
// One iteration is a pass over the whole list, and the item count turns the time into statements
// per second. The first benchmark executes the texts on a database object made over do-nothing
// engine callbacks; the second compiles each one on an in-memory SQLite database and discards it
// without running it.
constexpr int kStatements = 100000;

std::vector<std::string> const& statements()
{
    static std::vector<std::string> texts = [] {
        std::mt19937 random(42);
        auto pick = [&](std::vector<char const*> const& options) {
            return std::string(options[random() % options.size()]);
        };
        // Builds a WHERE condition of one to three terms: the first always, then random() % 3
        // more. A draw of 2 can give "a = 1 AND b >= 2 OR upper(c) IS NOT NULL". The doubled quote
        // in 'it''s' is SQL's escape for one quote inside a literal.
        auto condition = [&] {
            std::string text = pick({ "a", "b", "c" }) + pick({ " = 1", " < 'x'", " LIKE 'a%'", " IS NULL" });
            for (int i = int(random() % 3); i > 0; --i)
                text += pick({ " AND ", " OR " }) + pick({ "a", "b", "upper(c)" }) +
                        pick({ " >= 2", " <> 'it''s'", " IS NOT NULL" });
            return text;
        };
        std::vector<std::string> result;
        for (int i = 0; i < kStatements; ++i) {
            switch (random() % 4) {
            case 0:
                result.push_back("INSERT INTO t (a, b, c) VALUES (" + std::to_string(random() % 1000) +
                                 ", 'name " + std::to_string(i) + "', -1.5)");
                break;
            case 1:
                result.push_back("UPDATE t SET b = 'v', c = 3 WHERE " + condition());
                break;
            case 2:
                result.push_back("DELETE FROM t WHERE " + condition());
                break;
            default:
                // The loop index makes every table name different, and the n keeps it apart from
                // the table t that the other statements use.
                result.push_back("CREATE TABLE n" + std::to_string(i) +
                                 " (a integer NOT NULL, b varchar(20), c double, PRIMARY KEY (a))");
                break;
            }
        }
        return result;
    }();
    return texts;
}

void ignore_table(DBDatabase, StringRecord*, ColumnDefinition*, uint8_t*, int32_t) { }
void ignore_record(DBDatabase, StringRecord*, RecordColumn*) { }
RuntimeObject* no_cursor(DBDatabase, StringRecord*, void*, FilterNode*) { return nullptr; }

void BM_TalvexParse(benchmark::State& state)
{
    static DBEngineDefinition engine {};
    engine.version = 4;
    engine.createTable = ignore_table;
    engine.addTableRecord = ignore_record;
    engine.getTableCursor = no_cursor;
    static int handle;
    RuntimeObject* database = TALVdbDatabaseFromDBDatabase(&handle, &engine);
    std::vector<TALVstring> texts;
    // The texts become string records before the timed loop, so the conversion is not measured.
    for (std::string const& text : statements())
        texts.push_back(TALVstring::FromCString(text.c_str()));
    for (auto _ : state)
        for (TALVstring const& text : texts)
            databaseSQLExecute(database, text.record());
    state.SetItemsProcessed(state.iterations() * kStatements);
    RuntimeUnlockObject(database);
}
BENCHMARK(BM_TalvexParse)->Unit(benchmark::kMillisecond);

void BM_SqlitePrepare(benchmark::State& state)
{
    sqlite3* lite = nullptr;
    sqlite3_open(":memory:", &lite);
    // Preparing a statement looks up its table and columns, so t must exist with a, b and c or the
    // INSERT, UPDATE and DELETE texts would fail to compile. The CREATE TABLE texts are never
    // stepped, so the schema does not grow and the same names compile again in the next iteration.
    sqlite3_exec(lite, "CREATE TABLE t (a, b, c)", nullptr, nullptr, nullptr);
    for (auto _ : state)
        for (std::string const& text : statements()) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(lite, text.c_str(), int(text.size()), &statement, nullptr);
            // Each statement is finalized before the next is prepared, which also leaves none open
            // to make sqlite3_close refuse. A failed prepare leaves the pointer null, and
            // finalizing null does nothing.
            sqlite3_finalize(statement);
        }
    state.SetItemsProcessed(state.iterations() * kStatements);
    sqlite3_close(lite);
}
BENCHMARK(BM_SqlitePrepare)->Unit(benchmark::kMillisecond);

}
BENCHMARK_MAIN();
