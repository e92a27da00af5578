// bench/engine_commit_folder_bench.cpp: one-row commits of the engine in a
// folder of no other file and beside 10,000 others. Each commit makes its
// journal, a name the folder does not hold, whose lookup under another
// spelling must not read the folder: the two should cost about the same.
//
//   bench/instructions/per_operation.sh build/bench/engine_commit_folder_bench 'BM_EngineCommitsBeside/0/'
//   bench/instructions/per_operation.sh build/bench/engine_commit_folder_bench 'BM_EngineCommitsBeside/10000/'
#include "database/storage/catalog_and_rows.h"
#include "bench/engine_bench_files.h"
#include "bench/fixed_iterations.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kKey[] = { 1 };
constexpr int32_t kCommits = 1000;

// A folder of its own for each count of other files, filled on first use.
std::string const& folder_beside(int64_t others)
{
    static std::string s_folders[2];
    std::string& folder = s_folders[others ? 1 : 0];
    if (folder.empty()) {
        folder = BenchScratchFolder("/tmp/tlvx-bench-commits-XXXXXX") + (others ? "/many" : "/none");
        mkdir(folder.c_str(), 0755);
        for (int64_t i = 0; i < others; ++i)
            close(open((folder + "/other-" + std::to_string(i) + ".dat").c_str(), O_CREAT | O_WRONLY, 0644));
    }
    return folder;
}

void BM_EngineCommitsBeside(benchmark::State& state)
{
    std::string const host = folder_beside(state.range(0)) + "/commits.db";
    TALVstring const table = TALVstring::FromCString("t");
    TALVstring const text = TALVstring::FromCString("a text column of forty bytes in each row");
    for (auto _ : state) {
        std::remove(host.c_str());
        EngineFile* file = CreateEngineFile(BenchWindowsPath(host));
        CreateEngineTable(file, table);
        file->Commit();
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
    std::remove(host.c_str());
    state.SetItemsProcessed(state.iterations() * kCommits);
}
BENCHMARK(BM_EngineCommitsBeside)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

}   // namespace

BENCHMARK_MAIN();
