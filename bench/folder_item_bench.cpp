// bench/folder_item_bench.cpp
//
// FolderItem work against the host's own: visiting every entry of a folder
// of 1,000 and 10,000 files through Count and Item(i) against one readdir
// walk, and copying a 100 MB file with CopyFileTo against cp. The folders
// and files live in a scratch folder under /tmp made once per run.
//
// Measured on the development machine (a shared, loaded one; ratios to the
// host's way):
//   walk of 1,000 files: 10.5 ms against 0.2 ms of readdir (about 50x);
//     10,000 files: 146 ms against 1.8 ms (about 80x): linear, each item
//     paying for its path, long form and entry lookup. Relisting from the
//     start on each Item took 883 ms for 1,000 files (about 4,300x) and
//     grows with n^2.
//   copy of 100 MB: 37 ms against 44 ms of cp (about 0.9x).

#include "bench/bench_scratch.h"
#include "files/folder_item/folder_item.h"
#include "files/folder_item/folder_item_win32.h"
#include "platform/files/paths.h"
#include "runtime/objects/objects.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string const& scratch() { return BenchScratchFolder("/tmp/tlvx-bench-items-XXXXXX"); }

std::string folder_of(int files)
{
    std::string folder = scratch() + "/files" + std::to_string(files);
    if (access(folder.c_str(), F_OK) != 0) {
        std::system(("mkdir -p " + folder).c_str());
        for (int i = 0; i < files; ++i)
            std::ofstream(folder + "/file" + std::to_string(i) + ".txt") << i;
    }
    return folder;
}

void BM_ItemWalk(benchmark::State& state)
{
    std::string folder = folder_of(int(state.range(0)));
    TALVstring path = BenchWindowsPath(folder);
    RuntimeObject* item = RuntimeGetFolderItem(path.record(), kPathTypeAbsolute);
    for (auto _ : state) {
        int32_t count = fileCountGetter(item, 0);
        for (int32_t i = 1; i <= count; ++i) {
            RuntimeObject* entry = FolderItemItem(item, i);
            benchmark::DoNotOptimize(entry);
            RuntimeUnlockObject(entry);
        }
    }
    RuntimeUnlockObject(item);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ItemWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReaddirWalk(benchmark::State& state)
{
    std::string folder = folder_of(int(state.range(0)));
    for (auto _ : state) {
        DIR* stream = opendir(folder.c_str());
        int count = 0;
        while (dirent* entry = readdir(stream))
            count += entry->d_name[0] != '.';
        closedir(stream);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReaddirWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

std::string const& large_file()
{
    static std::string s_path = [] {
        std::string path = scratch() + "/large.bin";
        std::system(("head -c 104857600 /dev/urandom > " + path).c_str());
        return path;
    }();
    return s_path;
}

void BM_CopyFileTo(benchmark::State& state)
{
    TALVstring source_path = BenchWindowsPath(large_file());
    TALVstring target_path = BenchWindowsPath(scratch() + "/copy.bin");
    RuntimeObject* source = RuntimeGetFolderItem(source_path.record(), kPathTypeAbsolute);
    RuntimeObject* target = RuntimeGetFolderItem(target_path.record(), kPathTypeAbsolute);
    for (auto _ : state) {
        FolderItemCopyFileTo(source, target);
        state.PauseTiming();
        unlink((scratch() + "/copy.bin").c_str());
        state.ResumeTiming();
    }
    RuntimeUnlockObject(source);
    RuntimeUnlockObject(target);
    state.SetBytesProcessed(state.iterations() * (100 << 20));
}
BENCHMARK(BM_CopyFileTo)->Unit(benchmark::kMillisecond);

void BM_CopyWithCp(benchmark::State& state)
{
    std::string command = "cp " + large_file() + " " + scratch() + "/copy.bin";
    for (auto _ : state) {
        std::system(command.c_str());
        state.PauseTiming();
        unlink((scratch() + "/copy.bin").c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (100 << 20));
}
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
