// bench/folder_item_bench.cpp
//
// FolderItem work against the host's own: visiting every entry of a folder
// of 1,000 and 10,000 files through Count and Item(i) against one readdir
// walk (and of 2,000 files in a folder dated in the future), and copying a
// 100 MB file with CopyFileTo against cp. The folders and files live in a
// scratch folder under /tmp made once per run.
//
// Measured on the development machine (a shared, loaded one; ratios to the
// host's way):
//   walk of 1,000 files: 10.5 ms against 0.2 ms of readdir (about 50x);
//     10,000 files: 146 ms against 1.8 ms (about 80x): linear, each item
//     paying for its path, long form and entry lookup. Relisting from the
//     start on each Item took 883 ms for 1,000 files (about 4,300x) and
//     grows with n^2.
//   copy of 100 MB: 37 ms against 44 ms of cp (about 0.9x).
// Instructions of one walk (bench/instructions/per_operation.sh): 53.5 M
// for 1,000 files, 543 M for 10,000, the folder listed once a walk. A folder
// dated in the future (2,000 files) was listed afresh for each item while
// its last-write time was the witness of a change: 5,650 M a walk; with its
// change time as the witness, 113.5 M (56.7 k an item, as for a folder
// dated in the past: 53.9 k), against 113 k for one readdir walk.

#include "bench/bench_scratch.h"
#include "bench/fixed_iterations.h"
#include "files/folder_item/folder_item.h"
#include "files/folder_item/folder_item_win32.h"
#include "platform/files/paths.h"
#include "runtime/objects/objects.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

std::string const& scratch() { return BenchScratchFolder("/tmp/tlvx-bench-items-XXXXXX"); }

enum class Dated { Past, Future };

// A folder of `files` files, its last-write time in 2000 or in 2100 (as an
// archive unpacked from a machine whose clock ran ahead leaves it).
std::string folder_of(int files, Dated dated = Dated::Past)
{
    std::string folder = scratch() + "/files" + std::to_string(files) + (dated == Dated::Future ? "-future" : "");
    if (access(folder.c_str(), F_OK) != 0) {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < files; ++i)
            std::ofstream(folder + "/file" + std::to_string(i) + ".txt") << i;
        struct timespec const times[2] = { { 0, UTIME_OMIT }, { dated == Dated::Future ? 4102444800 : 946684800, 0 } };
        utimensat(AT_FDCWD, folder.c_str(), times, 0);
        // A folder changed a moment ago is listed afresh for each item until
        // its change time is safely past (100 ms, 3 s for stamps of whole
        // seconds); waited for here, every walk lists it once, however fast
        // the run goes, and the counts repeat.
        struct stat info;
        if (stat(folder.c_str(), &info) == 0) {
            struct timespec const settled = { info.st_ctim.tv_sec + 4, info.st_ctim.tv_nsec };
            while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &settled, nullptr) == EINTR) {
            }
        }
    }
    return folder;
}

void item_walk(benchmark::State& state, Dated dated)
{
    std::string folder = folder_of(int(state.range(0)), dated);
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

void BM_ItemWalk(benchmark::State& state) { item_walk(state, Dated::Past); }
BENCHMARK(BM_ItemWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void BM_ItemWalkFutureDated(benchmark::State& state) { item_walk(state, Dated::Future); }
BENCHMARK(BM_ItemWalkFutureDated)->Arg(2000)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void readdir_walk(benchmark::State& state, Dated dated)
{
    std::string folder = folder_of(int(state.range(0)), dated);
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

void BM_ReaddirWalk(benchmark::State& state) { readdir_walk(state, Dated::Past); }
BENCHMARK(BM_ReaddirWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void BM_ReaddirWalkFutureDated(benchmark::State& state) { readdir_walk(state, Dated::Future); }
BENCHMARK(BM_ReaddirWalkFutureDated)->Arg(2000)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

std::string const& large_file()
{
    static std::string s_path = [] {
        std::string path = scratch() + "/large.bin";
        // Pseudo-random bytes, which no file system compresses or shares.
        std::mt19937 random(1);
        std::vector<uint32_t> block(1 << 18);
        std::ofstream file(path, std::ios::binary);
        for (int i = 0; i < (100 << 20) / int(block.size() * sizeof(uint32_t)); ++i) {
            for (uint32_t& word : block)
                word = random();
            file.write(reinterpret_cast<char const*>(block.data()), std::streamsize(block.size() * sizeof(uint32_t)));
        }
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

// cp started as a child process of its own, its paths given as arguments;
// false when it could not be started or failed.
bool run_cp(std::string const& from, std::string const& to)
{
    char const* const argv[] = { "cp", from.c_str(), to.c_str(), nullptr };
    pid_t child = 0;
    if (posix_spawnp(&child, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_CopyWithCp(benchmark::State& state)
{
    std::string const source = large_file();
    std::string const target = scratch() + "/copy.bin";
    for (auto _ : state) {
        if (!run_cp(source, target)) {
            state.SkipWithError("cp failed");
            break;
        }
        state.PauseTiming();
        unlink((scratch() + "/copy.bin").c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (100 << 20));
}
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
