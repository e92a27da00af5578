// bench/virtual_volume_bench.cpp
//
// Virtual volumes against plain files: writing and reading back 100 MB in
// a file inside a volume against the same through DataFile, opening a
// volume of 100 MB, and creating small files in one folder of a volume,
// timed per file at 1,000 and 10,000 files. Every volume lives in a container in a scratch folder under
// /tmp made once per run.
//
// Measured on the development machine (a shared, loaded one):
//   100 MB written and read back in 64 KB pieces: 171 to 185 ms inside a
//     volume against 72 to 86 ms through DataFile (about 2.2x); the payload
//     is cut into 992-byte blocks, each with its header, and copied once
//     more through the store's window of the container.
//   opening a volume of 100 MB: 65 ms (54 ms of CPU), the layout check
//     reading the whole container once through the store's window.
//   small files in one folder: 183 us a file for 1,000 files, 1.88 ms a file
//     for 10,000: linear growth, as each creation looks its name up among
//     the folder's children, reading every child's record.

#include "bench/bench_scratch.h"
#include "files/data_file/data_file.h"
#include "files/folder_item/folder_item.h"
#include "files/virtual_volume/virtual_volume.h"
#include "platform/files/paths.h"
#include "runtime/objects/objects.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTotal = 100u << 20;
constexpr uint32_t kChunk = 64u << 10;

std::string const& scratch() { return BenchScratchFolder("/tmp/tlvx-bench-volume-XXXXXX"); }

RuntimeObject* item(std::string const& name)
{
    return NewFolderItemForNativePath(BenchWindowsPath(scratch() + "/" + name));
}

RuntimeObject* child(RuntimeObject* folder, std::string const& name)
{
    TALVstring text = TALVstring::FromCString(name.c_str());
    return FolderChild(folder, text.record());
}

// Writes kTotal bytes in chunks, then reads them back; false on a short
// transfer.
bool write_and_read(StreamMechanism* out, StreamMechanism* (*reopen)(void*), void* context)
{
    std::vector<uint8_t> chunk(kChunk, 0x5A);
    for (uint32_t done = 0; done < kTotal; done += kChunk)
        if (!out->Write(chunk.data(), kChunk))
            return false;
    out->Close();
    StreamMechanism::Destroy(out);
    StreamMechanism* in = reopen(context);
    if (!in)
        return false;
    uint64_t total = 0;
    uint32_t got = 0;
    while (in->Read(chunk.data(), kChunk, &got) && got > 0)
        total += got;
    in->Close();
    StreamMechanism::Destroy(in);
    return total == kTotal;
}

void BM_DataFileWriteRead100MB(benchmark::State& state)
{
    TALVstring path = BenchWindowsPath(scratch() + "/plain.bin");
    for (auto _ : state) {
        DataFile* file = NewDataFile();
        file->Create(path.record());
        bool ok = write_and_read(
            file,
            [](void* context) -> StreamMechanism* {
                DataFile* again = NewDataFile();
                again->Open(static_cast<TALVstring*>(context)->record(), kDataFileReadOnly);
                return again;
            },
            &path);
        if (!ok)
            state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kTotal);
}
BENCHMARK(BM_DataFileWriteRead100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VolumeWriteRead100MB(benchmark::State& state)
{
    for (auto _ : state) {
        RuntimeObject* container = item("big.tvv");
        RuntimeObject* volume = FolderItemCreateVirtualVolume(container);
        RuntimeObject* root = VirtVolRootGetter(volume, 0);
        RuntimeObject* file = child(root, "big.bin");
        bool ok = write_and_read(
            FolderItemGetImp(file)->CreateDataFile(TALVstring()),
            [](void* context) { return FolderItemGetImp(static_cast<RuntimeObject*>(context))->OpenDataFile(true, false); },
            file);
        if (!ok)
            state.SkipWithError("short transfer");
        RuntimeUnlockObject(file);
        RuntimeUnlockObject(root);
        RuntimeUnlockObject(volume);
        RuntimeUnlockObject(container);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kTotal);
}
BENCHMARK(BM_VolumeWriteRead100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening checks the container's layout, reading every block header once:
// the cost grows with the container.
void BM_VolumeOpen100MB(benchmark::State& state)
{
    RuntimeObject* container = item("open.tvv");
    {
        RuntimeObject* volume = FolderItemCreateVirtualVolume(container);
        RuntimeObject* root = VirtVolRootGetter(volume, 0);
        RuntimeObject* file = child(root, "big.bin");
        StreamMechanism* out = FolderItemGetImp(file)->CreateDataFile(TALVstring());
        std::vector<uint8_t> chunk(kChunk, 0x5A);
        for (uint32_t done = 0; out && done < kTotal; done += kChunk)
            out->Write(chunk.data(), kChunk);
        if (out) {
            out->Close();
            StreamMechanism::Destroy(out);
        }
        RuntimeUnlockObject(file);
        RuntimeUnlockObject(root);
        RuntimeUnlockObject(volume);
    }
    for (auto _ : state) {
        RuntimeObject* volume = FolderItemOpenAsVirtualVolume(container);
        if (!volume)
            state.SkipWithError("does not open");
        RuntimeUnlockObject(volume);
    }
    RuntimeUnlockObject(container);
}
BENCHMARK(BM_VolumeOpen100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VolumeCreateSmallFiles(benchmark::State& state)
{
    int const files = int(state.range(0));
    for (auto _ : state) {
        RuntimeObject* container = item("small.tvv");
        RuntimeObject* volume = FolderItemCreateVirtualVolume(container);
        RuntimeObject* root = VirtVolRootGetter(volume, 0);
        for (int i = 0; i < files; ++i) {
            RuntimeObject* file = child(root, "file" + std::to_string(i) + ".txt");
            StreamMechanism* data = FolderItemGetImp(file)->CreateDataFile(TALVstring());
            if (!data) {
                state.SkipWithError("not created");
                break;
            }
            data->Write(reinterpret_cast<uint8_t const*>("small"), 5);
            data->Close();
            StreamMechanism::Destroy(data);
            RuntimeUnlockObject(file);
        }
        RuntimeUnlockObject(root);
        RuntimeUnlockObject(volume);
        RuntimeUnlockObject(container);
    }
    state.counters["per_file"] = benchmark::Counter(double(files), benchmark::Counter::kIsIterationInvariantRate
                                                                        | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VolumeCreateSmallFiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
