// bench/folder_lookup_bench.cpp
//
// What a name that a folder does not hold costs, beside few and many other
// names: files created one by one (Child(name).CreateTextFile, a write, a
// close), a child that misses, a database opened; each beside the host's
// own calls (open, write and close; stat) and SQLite's open. Each folder
// is filled with the host's calls once per run, in a scratch folder under
// /tmp.
//
// Instructions of one iteration (bench/instructions/per_operation.sh):
//   per_operation.sh build/bench/folder_lookup_bench 'BM_CreateChildBeside/40000/'
//   per_operation.sh build/bench/folder_lookup_bench 'BM_CreateFilesOneByOne/1000/' 1 2
// BM_CreateChildBeside is one file made in a folder of N others;
// BM_CreateFilesOneByOne is N files made one by one in an empty folder, and
// BM_CreateFilesOneByOneWithoutIndex the same where no index is to be had.
//
// Measured (instructions; before: each name missing under its exact
// spelling read its folder afresh, four times a create):
//   one create beside   1,000: 70.4 k (before 440 k), the host's 2.8 k
//                      10,000: 70.9 k (before 3.72 M)
//                      40,000: 71.0 k (before 14.6 M)
//   files one by one    1,000: 71.5 k a file (before 447 k)
//                      10,000: 72.0 k, 40,000: 72.5 k (before: about 1.9 M
//                      and 7.4 M a file from the costs above; too slow to run)
//   a child that misses beside 100: 53.9 k (before 82.6 k), beside 40,000:
//                      54.7 k (before 11.0 M); the host's stat 0.8 k
//   a database opened beside 0: 36.9 k, beside 40,000: 37.4 k (before
//                      37.5 k and 4.43 M); SQLite's open 0.36 M at both
//   files one by one without an index (each call's search made once, the
//   read linear in the folder; before: four reads a create, two now):
//                       1,000: 287 k a file (before 502 k)
//                      10,000: 2.25 M a file (before 4.42 M)
//
// Round robin over many folders (BM_MissRoundRobin/FOLDERS/NAMES and
// BM_CreateRoundRobin, each folder searched once before the iterations;
// per_operation.sh ... 10 1010, creates 10 210; before: at most 16 folders
// kept, each miss past them a read of its folder):
//   misses over  1 / 16 / 17 / 64 / 256 folders of 1,000:
//                53.5 / 53.9 / 53.9 / 53.8 / 54.1 k
//                (before 55.7 k / 56.7 k / 1.20 M / 1.20 M / about 1 M)
//   misses over  1 / 16 / 17 / 64 folders of 10,000:
//                53.7 / 53.9 / 53.9 / 54.2 k
//                (before 56.1 k / 58.9 k / 11.7 M / 11.7 M)
//   creates over 1 / 16 / 17 / 64 / 256 folders of 1,000:
//                69.4 / 69.9 / 69.9 / 69.8 / 70.1 k
//                (before 71.7 k / 72.9 k / 1.22 M / 1.22 M / about 1 M)
//   creates over 1 / 16 / 17 / 64 folders of 10,000:
//                70.1 / 70.5 / 70.5 / 70.8 k
//                (before 72.1 k / 73.3 k / 11.7 M / 11.7 M)
//   the host's stat that misses 0.8 k, its create 2.3 k (17 folders)
// 256 folders of 10,000 are past the budget of names, and left out.
// Reads per operation beside 250,000 names (TALVEX_BENCH_ITERATIONS=20,
// the reads_per_op counter): a create 0.05 (the index made once; before 6),
// a child that misses 0 (before 5).
#include "bench/bench_scratch.h"
#include "bench/fixed_iterations.h"
#include "database/engine/engine_database.h"
#include "files/folder_item/folder_item.h"
#include "files/streams/stream_classes.h"
#include "platform/files/folder_index.h"
#include "platform/files/folder_reader.h"
#include "runtime/objects/objects.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

std::string const& scratch() { return BenchScratchFolder("/tmp/tlvx-bench-lookup-XXXXXX"); }

// Makes the folder with `names` empty files in it, by the host's calls.
void fill(std::string const& folder, int64_t names, char const* prefix)
{
    mkdir(folder.c_str(), 0755);
    for (int64_t i = 0; i < names; ++i)
        mknod((folder + "/" + prefix + std::to_string(i) + ".txt").c_str(), S_IFREG | 0644, 0);
}

// A folder of `others` files, made on first use.
std::string const& folder_beside(int64_t others)
{
    static std::map<int64_t, std::string> s_folders;
    std::string& folder = s_folders[others];
    if (folder.empty()) {
        folder = scratch() + "/beside" + std::to_string(others);
        fill(folder, others, "other-");
    }
    return folder;
}


RuntimeObject* item_of(std::string const& host)
{
    TALVstring const path = BenchWindowsPath(host);
    return RuntimeGetFolderItem(path.record(), kPathTypeAbsolute);
}

// Child(name).CreateTextFile, one line written, the stream closed.
void create_child(RuntimeObject* folder, std::string const& name, TALVstring const& line)
{
    TALVstring const child_name = TALVstring::FromCString(name.c_str());
    RuntimeObject* child = FolderChild(folder, child_name.record());
    RuntimeObject* stream = FolderItemCreateTextFile(child);
    TextOutputStreamWrite(stream, line.record());
    TextOutputStreamClose(stream);
    RuntimeUnlockObject(stream);
    RuntimeUnlockObject(child);
}

// How many folder reads one iteration made, as a counter of the run.
void count_reads(benchmark::State& state, uint64_t reads_before)
{
    state.counters["reads_per_op"] =
        double(PlatformFolderReadsForTesting() - reads_before) / double(std::max<int64_t>(1, state.iterations()));
}

// The first `count` folders of `names` files each, made on first use (a
// run that asks for fewer makes fewer).
std::vector<std::string> const& round_robin_folders(int64_t count, int64_t names)
{
    static std::map<int64_t, std::vector<std::string>> s_folders;
    std::vector<std::string>& folders = s_folders[names];
    while (int64_t(folders.size()) < count) {
        folders.push_back(scratch() + "/rr" + std::to_string(names) + "-" + std::to_string(folders.size()));
        fill(folders.back(), names, "name-");
    }
    return folders;
}

// Misses or creates round robin over `folders` folders of `names` names,
// each folder searched once before the iterations (its index made, where
// there is one): what an iteration costs is what a miss or a create costs
// in a folder searched before, however many folders there are.
void round_robin(benchmark::State& state, bool create)
{
    std::vector<std::string> const& folders = round_robin_folders(state.range(0), state.range(1));
    std::vector<RuntimeObject*> items;
    TALVstring const missing = TALVstring::FromCString("No-Such-Name.txt");
    for (int64_t i = 0; i < state.range(0); ++i) {
        items.push_back(item_of(folders[size_t(i)]));
        RuntimeObject* child = FolderChild(items.back(), missing.record());
        benchmark::DoNotOptimize(fileExistsGetter(child, 0));
        RuntimeUnlockObject(child);
    }
    TALVstring const line = TALVstring::FromCString("one line of text");
    static int64_t s_made = 0;
    size_t next = 0;
    uint64_t const reads = PlatformFolderReadsForTesting();
    for (auto _ : state) {
        RuntimeObject* folder = items[next];
        next = (next + 1) % items.size();
        if (create) {
            create_child(folder, "Made-" + std::to_string(s_made++) + ".txt", line);
        } else {
            RuntimeObject* child = FolderChild(folder, missing.record());
            benchmark::DoNotOptimize(fileExistsGetter(child, 0));
            RuntimeUnlockObject(child);
        }
    }
    count_reads(state, reads);
    for (RuntimeObject* item : items)
        RuntimeUnlockObject(item);
}

// The host's own calls, round robin the same: a stat that misses, a file
// made, written and closed.
void host_round_robin(benchmark::State& state, bool create)
{
    std::vector<std::string> const& folders = round_robin_folders(state.range(0), state.range(1));
    static int64_t s_made = 0;
    size_t next = 0;
    for (auto _ : state) {
        std::string const& folder = folders[next];
        next = (next + 1) % folders.size();
        if (create) {
            std::string const path = folder + "/host-" + std::to_string(s_made++) + ".txt";
            int const fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
            benchmark::DoNotOptimize(write(fd, "one line of text", 16));
            close(fd);
        } else {
            struct stat info;
            benchmark::DoNotOptimize(stat((folder + "/No-Such-Name.txt").c_str(), &info));
        }
    }
}

void BM_MissRoundRobin(benchmark::State& state) { round_robin(state, false); }
void BM_CreateRoundRobin(benchmark::State& state) { round_robin(state, true); }
void BM_HostStatMissRoundRobin(benchmark::State& state) { host_round_robin(state, false); }
void BM_HostCreateRoundRobin(benchmark::State& state) { host_round_robin(state, true); }

// 256 folders of 10,000 names (2.56 million) are past the budget of names:
// answered by one read an operation, as past the budget, and left out.
void round_robin_sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t names : { 1000, 10000 })
        for (int64_t folders : { 1, 16, 17, 64, 256 })
            if (folders * names <= 640000)
                b->Args({ folders, names });
    IterationsFromEnvironment(b);
}
BENCHMARK(BM_MissRoundRobin)->Apply(round_robin_sizes);
BENCHMARK(BM_CreateRoundRobin)->Apply(round_robin_sizes);
BENCHMARK(BM_HostStatMissRoundRobin)->Apply(round_robin_sizes);
BENCHMARK(BM_HostCreateRoundRobin)->Apply(round_robin_sizes);

void BM_CreateChildBeside(benchmark::State& state)
{
    std::string const folder = folder_beside(state.range(0));
    RuntimeObject* item = item_of(folder);
    TALVstring const line = TALVstring::FromCString("one line of text");
    static int64_t s_made = 0;
    uint64_t const reads = PlatformFolderReadsForTesting();
    for (auto _ : state)
        create_child(item, "Made-" + std::to_string(s_made++) + ".txt", line);
    count_reads(state, reads);
    RuntimeUnlockObject(item);
}
BENCHMARK(BM_CreateChildBeside)->Arg(1000)->Arg(10000)->Arg(40000)->Arg(250000)->Apply(IterationsFromEnvironment);

void BM_HostCreateBeside(benchmark::State& state)
{
    std::string const folder = folder_beside(state.range(0));
    static int64_t s_made = 0;
    for (auto _ : state) {
        std::string const path = folder + "/host-" + std::to_string(s_made++) + ".txt";
        int const fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(write(fd, "one line of text", 16));
        close(fd);
    }
}
BENCHMARK(BM_HostCreateBeside)->Arg(1000)->Arg(10000)->Arg(40000)->Arg(250000)->Apply(IterationsFromEnvironment);

void BM_CreateFilesOneByOne(benchmark::State& state)
{
    TALVstring const line = TALVstring::FromCString("one line of text");
    static int s_runs = 0;
    for (auto _ : state) {
        std::string const folder = scratch() + "/one-by-one-" + std::to_string(s_runs++);
        mkdir(folder.c_str(), 0755);
        RuntimeObject* item = item_of(folder);
        for (int64_t i = 0; i < state.range(0); ++i)
            create_child(item, "File-" + std::to_string(i) + ".txt", line);
        RuntimeUnlockObject(item);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateFilesOneByOne)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)
    ->Apply(IterationsFromEnvironment);

// The same where no index is to be had (the notification's instances and
// watches used up): each miss reads the folder, once for the child and once
// for its create.
void BM_CreateFilesOneByOneWithoutIndex(benchmark::State& state)
{
    PlatformSetFolderIndexFaultsForTesting(EMFILE, ENOSPC);
    PlatformForgetFolderIndexesForTesting();
    BM_CreateFilesOneByOne(state);
    PlatformSetFolderIndexFaultsForTesting(0, 0);
}
BENCHMARK(BM_CreateFilesOneByOneWithoutIndex)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
    ->Apply(IterationsFromEnvironment);

void BM_ChildMissBeside(benchmark::State& state)
{
    RuntimeObject* item = item_of(folder_beside(state.range(0)));
    TALVstring const name = TALVstring::FromCString("No-Such-Name.txt");
    uint64_t const reads = PlatformFolderReadsForTesting();
    for (auto _ : state) {
        RuntimeObject* child = FolderChild(item, name.record());
        benchmark::DoNotOptimize(fileExistsGetter(child, 0));
        RuntimeUnlockObject(child);
    }
    count_reads(state, reads);
    RuntimeUnlockObject(item);
}
BENCHMARK(BM_ChildMissBeside)->Arg(100)->Arg(40000)->Arg(250000)->Apply(IterationsFromEnvironment);

void BM_HostStatMissBeside(benchmark::State& state)
{
    std::string const path = folder_beside(state.range(0)) + "/No-Such-Name.txt";
    for (auto _ : state) {
        struct stat info;
        benchmark::DoNotOptimize(stat(path.c_str(), &info));
    }
}
BENCHMARK(BM_HostStatMissBeside)->Arg(100)->Arg(40000)->Arg(250000)->Apply(IterationsFromEnvironment);

std::string const& database_beside(int64_t others)
{
    static std::map<int64_t, std::string> s_databases;
    std::string& host = s_databases[others];
    if (host.empty()) {
        host = folder_beside(others) + "/base.db";
        EngineDatabase* made = CreateEngineDatabase(BenchWindowsPath(host));
        TalvdbCloseDatabase(made);
        ReleaseClosedEngineDatabase(made);
    }
    return host;
}

void BM_DatabaseOpenBeside(benchmark::State& state)
{
    TALVstring const path = BenchWindowsPath(database_beside(state.range(0)));
    for (auto _ : state) {
        EngineDatabase* database = OpenEngineDatabase(path);
        if (!database) {
            state.SkipWithError("the database did not open");
            break;
        }
        TalvdbCloseDatabase(database);
        ReleaseClosedEngineDatabase(database);
    }
}
BENCHMARK(BM_DatabaseOpenBeside)->Arg(0)->Arg(40000)->Apply(IterationsFromEnvironment);

void BM_SqliteOpenBeside(benchmark::State& state)
{
    std::string const host = folder_beside(state.range(0)) + "/base.sqlite";
    static bool s_made[2];
    if (!s_made[state.range(0) ? 1 : 0]) {
        s_made[state.range(0) ? 1 : 0] = true;
        sqlite3* db = nullptr;
        sqlite3_open(host.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t(a)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    for (auto _ : state) {
        // Opened and its schema read, as a first statement reads it.
        sqlite3* db = nullptr;
        sqlite3_open_v2(host.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_SqliteOpenBeside)->Arg(0)->Arg(40000)->Apply(IterationsFromEnvironment);

} // namespace

BENCHMARK_MAIN();
