// bench/engine_commit_folder_bench.cpp: 1,000 one-row commits of the engine
// against SQLite (a rollback journal, full sync), in a folder of no other
// file and beside 10,000 (and 40,000) others, alone and with another process
// making and removing a file in the folder every 2 ms.
//
// Each run works in a private folder of its own (bench_scratch.h), one
// sub-folder a case, so that nobody else's changes reach it. Each
// iteration puts a committed file of one empty table back by the host's
// calls, opens it by the Windows spelling of its name, commits 1,000 rows
// one by one and closes it: a commit makes its journal and removes it, by
// the file's host name plus "-journal", and converts no path. Alone, the
// counts repeat to the instruction; beside the writer, whatever of its
// changes a lookup of this process takes in is counted too.
//
//   bench/instructions/per_operation.sh build/bench/engine_commit_folder_bench 'BM_EngineCommitsBeside/0/0/'
//   bench/instructions/per_operation.sh build/bench/engine_commit_folder_bench 'BM_SqliteCommitsBeside/10000/1/'
#include "database/storage/catalog_and_rows.h"
#include "bench/engine_bench_files.h"
#include "bench/fixed_iterations.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kKey[] = { 1 };
constexpr int32_t kCommits = 1000;
char const kText[] = "a text column of forty bytes in each row";

std::string const& scratch_root()
{
    return BenchScratchFolder("/tmp/tlvx-bench-commits-XXXXXX");
}

// The folder of one case: `others` files beside what the case makes.
std::string folder_of(char const* peer, int64_t others, bool writer)
{
    std::string folder = scratch_root() + "/" + peer + "-" + std::to_string(others) + (writer ? "-writer" : "");
    if (mkdir(folder.c_str(), 0755) == 0)
        for (int64_t i = 0; i < others; ++i)
            close(open((folder + "/other-" + std::to_string(i) + ".dat").c_str(), O_CREAT | O_WRONLY, 0644));
    return folder;
}

// The committed files each iteration starts from, made once in a folder of
// their own: an engine file and a SQLite file of one empty table.
std::string const& engine_template()
{
    static std::string const s_path = [] {
        std::string folder = scratch_root() + "/templates";
        mkdir(folder.c_str(), 0755);
        std::string host = folder + "/commits.db";
        EngineFile* file = CreateEngineFile(BenchWindowsPath(host));
        CreateEngineTable(file, TALVstring::FromCString("t"));
        file->Close();
        delete file;
        return host;
    }();
    return s_path;
}

std::string const& sqlite_template()
{
    static std::string const s_path = [] {
        std::string folder = scratch_root() + "/templates";
        mkdir(folder.c_str(), 0755);
        std::string host = folder + "/commits.sqlite";
        sqlite3* db;
        sqlite3_open(host.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE; CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
        return host;
    }();
    return s_path;
}

void put_back(std::string const& from, std::string const& to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Another process that makes a file in the folder and removes it again
// every 2 ms until it is killed.
class Writer {
public:
    Writer(std::string const& folder, bool wanted)
    {
        if (!wanted)
            return;
        std::string const name = folder + "/writer.tmp";
        m_child = fork();
        if (m_child == 0) {
            timespec const pause { 0, 2000000 };
            for (;;) {
                close(open(name.c_str(), O_CREAT | O_WRONLY, 0644));
                nanosleep(&pause, nullptr);
                unlink(name.c_str());
                nanosleep(&pause, nullptr);
            }
        }
    }
    Writer(Writer const&) = delete;
    Writer& operator=(Writer const&) = delete;
    ~Writer()
    {
        if (m_child <= 0)
            return;
        kill(m_child, SIGKILL);
        waitpid(m_child, nullptr, 0);
    }

private:
    pid_t m_child { -1 };
};

void BM_EngineCommitsBeside(benchmark::State& state)
{
    std::string const folder = folder_of("engine", state.range(0), state.range(1));
    std::string const host = folder + "/commits.db";
    std::string const& source = engine_template();
    TALVstring const path = BenchWindowsPath(host);
    TALVstring const table = TALVstring::FromCString("t");
    TALVstring const text = TALVstring::FromCString(kText);
    Writer writer(folder, state.range(1));
    for (auto _ : state) {
        put_back(source, host);
        EngineFile* file = OpenEngineFile(path);
        EngineDatabase database {};
        database.file = file;
        for (int32_t i = 0; i < kCommits; ++i) {
            std::vector<uint8_t> record = bench_record(i, text);
            InsertRecord(&database, file, table, record.data(), uint32_t(record.size()), kKey, 1, false);
            file->Commit();
        }
        file->Close();
        delete file;
    }
    state.SetItemsProcessed(state.iterations() * kCommits);
}
BENCHMARK(BM_EngineCommitsBeside)
    ->Args({ 0, 0 })
    ->Args({ 10000, 0 })
    ->Args({ 40000, 0 })
    ->Args({ 0, 1 })
    ->Args({ 10000, 1 })
    ->Unit(benchmark::kMillisecond)
    ->Apply(IterationsFromEnvironment);

void BM_SqliteCommitsBeside(benchmark::State& state)
{
    std::string const folder = folder_of("sqlite", state.range(0), state.range(1));
    std::string const host = folder + "/commits.sqlite";
    std::string const& source = sqlite_template();
    Writer writer(folder, state.range(1));
    for (auto _ : state) {
        put_back(source, host);
        sqlite3* db;
        sqlite3_open(host.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
        for (int32_t i = 0; i < kCommits; ++i) {
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_text(insert, 2, kText, sizeof kText - 1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kCommits);
}
BENCHMARK(BM_SqliteCommitsBeside)
    ->Args({ 0, 0 })
    ->Args({ 10000, 0 })
    ->Args({ 40000, 0 })
    ->Args({ 0, 1 })
    ->Args({ 10000, 1 })
    ->Unit(benchmark::kMillisecond)
    ->Apply(IterationsFromEnvironment);

}   // namespace

BENCHMARK_MAIN();
