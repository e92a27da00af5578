// bench/image_link_bench.cpp
//
// Linking an application image against reading it from disk. The image is
// made in memory: 500 kind-1 records (nine in ten relative) whose names are
// bound symbol-table names, and 10,000 sites, 20 a chain, interleaved over a
// code part of 160 KB, so that a chain walk strides across the code as the
// calls of real code do. "Link" is what the loader does once the parts are
// in memory: the check of the whole image and the import pass. "Read" is
// ReadWholeFile of the same image, written to a temporary file: from the
// page cache (warm, the cheapest read there is), or with the file's pages
// dropped before each read (cold, as at the first start). The goal is
// link < read.
//
// Two symbol tables: the one this build has (most static records still
// unbound, and skipped at once by the scan), and a full one, where every
// static name is bound through an added record with a function of its own,
// so that each lookup compares names across about 1,500 bound entries as a
// complete runtime's table will make it. link_vs_read reports the ratio of
// the two costs in its counter link/read.
//
// Arguments: full_table (0: as built, 1: every name bound), cold (0: the
// file in the page cache, 1: read from the device).
//
// link_vs_read_by_size checks that the cost stays linear: images of 1 MB
// and 4 MB with the same density of fix-up sites (100,000 in 4 MB), their
// chains local (interleaved 0) or striding across the code (1).
#include "runtime/image/image_format.h"
#include "runtime/image/image_loader.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"
#include "runtime/image/symbol_table.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kNames = 500;
constexpr uint32_t kSites = 10000;
constexpr uint32_t kSiteStride = 16;   // one call site every 16 bytes of code

enum class Table { AsBuilt, FullyBound };

extern "C" void bench_bound_function() { }

// Binds every static name that this build leaves unbound, once.
void bind_every_static_name()
{
    static bool bound = false;
    if (bound)
        return;
    bound = true;
    for (UnboundSymbol const& u : RuntimeListUnboundSymbols())
        RuntimeAddRelocEntry(u.name, reinterpret_cast<void*>(&bench_bound_function));
}

// The names of the records: bound entries taken evenly across the whole
// table (as built: the few bound static records, each used several times).
std::vector<std::string> import_names(Table table)
{
    if (table == Table::FullyBound)
        bind_every_static_name();
    // As built, only the static records count: names bound for the full
    // table would otherwise leak into it when both run in one process.
    uint32_t count = table == Table::FullyBound ? RuntimeRelocEntryCount() : kStaticRelocEntryCount;
    std::vector<std::string> bound;
    for (uint32_t i = 0; i < count; ++i) {
        RelocEntry const* entry = RuntimeGetRelocEntry(i);
        if (RelocEntryIsBound(entry) && entry->name && *entry->name && std::strlen(entry->name) < 256)
            bound.emplace_back(entry->name);
    }
    std::vector<std::string> names;
    for (uint32_t k = 0; k < kNames; ++k)
        names.push_back(bound[uint64_t(k) * bound.size() / kNames]);
    return names;
}

struct SyntheticImage {
    std::vector<uint8_t> code;       // as the compiler wrote it: chains unlinked
    std::vector<uint8_t> data;
    std::vector<uint8_t> imports;
    std::vector<uint8_t> file;       // magic and the six parts
};

void append_le32(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    WriteLE32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

// `sites` fix-up sites, one every `stride` bytes of code: the first
// `chained` of them in kNames chains, the others kind-2 and kind-3 words in
// turn. Interleaved chains stride across the code (site k in chain
// k % kNames); local ones hold runs of neighbouring sites.
enum class Chains { Interleaved, Local };

SyntheticImage make_image(Table table, uint32_t sites = kSites, uint32_t stride = kSiteStride,
                          uint32_t chained = kSites, Chains layout = Chains::Interleaved)
{
    SyntheticImage image;
    std::vector<std::string> names = import_names(table);
    uint32_t codeSize = stride * (sites + 1);
    image.code.assign(codeSize, 0x90);
    image.data.assign(64, 0);
    auto site_offset = [&](uint32_t k) { return stride * (k + 1); };
    bool local = layout == Chains::Local;
    uint32_t run = chained / kNames;   // sites of one local chain
    for (uint32_t k = 0; k < chained; ++k) {
        uint32_t next = local ? ((k + 1) % run != 0 ? site_offset(k + 1) : 0)
                              : (k + kNames < chained ? site_offset(k + kNames) : 0);
        WriteLE32(image.code.data() + site_offset(k), next);
    }
    for (uint32_t n = 0; n < kNames && n < chained; ++n) {
        image.imports.push_back(1);
        image.imports.push_back(n % 10 == 0 ? 0 : 1);
        append_le32(image.imports, site_offset(local ? n * run : n));
        image.imports.push_back(uint8_t(names[n].size()));
        image.imports.insert(image.imports.end(), names[n].begin(), names[n].end());
        image.imports.push_back(0);
    }
    for (uint32_t k = chained; k < sites; ++k) {
        bool data = k % 2 == 0;
        WriteLE32(image.code.data() + site_offset(k), data ? 32 : site_offset(k));
        image.imports.push_back(data ? 2 : 3);
        append_le32(image.imports, site_offset(k));
    }
    char const magic[] = "112358";
    image.file.assign(magic, magic + 6);
    std::vector<uint8_t> const none;
    // code, data, imports, symbols, resources, options
    std::vector<uint8_t> const* parts[] = { &image.code, &image.data, &image.imports, &none, &none, &none };
    for (std::vector<uint8_t> const* part : parts) {
        append_le32(image.file, uint32_t(part->size()));
        image.file.insert(image.file.end(), part->begin(), part->end());
    }
    return image;
}

// The loader's work after reading: the whole-image check, then the links.
void link(SyntheticImage const& image, std::vector<uint8_t>& code, std::vector<uint8_t>& data)
{
    LoaderSetImageForTesting(code.data(), uint32_t(code.size()), data.data(), uint32_t(data.size()),
                             nullptr, 0);
    ImageParts parts { code.data(), uint32_t(code.size()), data.data(), uint32_t(data.size()),
                       image.imports.data(), uint32_t(image.imports.size()),
                       nullptr, 0, nullptr, 0, nullptr, 0 };
    if (ValidateImageParts(parts) != ImageFault::None)
        std::abort();   // the synthetic image is sound by construction
    if (!LinkImageImports(image.imports.data(), uint32_t(image.imports.size())))
        std::abort();
}

// The image written to a temporary file, removed again at the end.
class ImageFile {
public:
    explicit ImageFile(std::vector<uint8_t> const& bytes)
    {
        char path[] = "/tmp/talvex_image_link_bench_XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            std::abort();
        fsync(fd);   // clean pages can be dropped
        close(fd);
        m_path = path;
    }
    ~ImageFile() { unlink(m_path.c_str()); }

    char const* path() const { return m_path.c_str(); }

    // Drops the file's pages from the page cache, so that the next read
    // comes from the device.
    void drop_cached_pages() const
    {
        int fd = open(m_path.c_str(), O_RDONLY);
        if (fd >= 0) {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            close(fd);
        }
    }

private:
    std::string m_path;
};

void read_file(ImageFile const& file)
{
    uint32_t size = 0;
    uint8_t* block = ReadWholeFile(file.path(), &size);
    if (!block)
        std::abort();
    benchmark::DoNotOptimize(block);
    RuntimeDisposePtr(block);
}

Table table_of(benchmark::State const& state) { return state.range(0) ? Table::FullyBound : Table::AsBuilt; }

bool cold_of(benchmark::State const& state) { return state.range(1) != 0; }

void link_image(benchmark::State& state)
{
    SyntheticImage image = make_image(table_of(state));
    std::vector<uint8_t> code = image.code;
    std::vector<uint8_t> data = image.data;
    for (auto _ : state) {
        state.PauseTiming();
        code = image.code;   // linking overwrote the chains
        state.ResumeTiming();
        link(image, code, data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(link_image)->ArgName("full_table")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void read_image(benchmark::State& state)
{
    SyntheticImage image = make_image(Table::AsBuilt);
    ImageFile file(image.file);
    bool cold = state.range(0) != 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            file.drop_cached_pages();
            state.ResumeTiming();
        }
        read_file(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.file.size()));
}
BENCHMARK(read_image)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Reading and linking in each iteration, timed apart; link/read is the
// ratio of their sums.
void time_read_and_link(benchmark::State& state, SyntheticImage const& image, bool cold)
{
    using Clock = std::chrono::steady_clock;
    ImageFile file(image.file);
    std::vector<uint8_t> code = image.code;
    std::vector<uint8_t> data = image.data;
    Clock::duration linking {}, reading {};
    for (auto _ : state) {
        code = image.code;
        if (cold)
            file.drop_cached_pages();
        auto start = Clock::now();
        read_file(file);
        auto middle = Clock::now();
        link(image, code, data);
        auto end = Clock::now();
        reading += middle - start;
        linking += end - middle;
    }
    double iterations = double(state.iterations());
    state.counters["link_us"] = std::chrono::duration<double, std::micro>(linking).count() / iterations;
    state.counters["read_us"] = std::chrono::duration<double, std::micro>(reading).count() / iterations;
    state.counters["link/read"] = double(linking.count()) / double(reading.count() ? reading.count() : 1);
}

void link_vs_read(benchmark::State& state)
{
    time_read_and_link(state, make_image(table_of(state)), cold_of(state));
}
BENCHMARK(link_vs_read)
    ->ArgNames({ "full_table", "cold" })
    ->Args({ 0, 0 })->Args({ 1, 0 })->Args({ 0, 1 })->Args({ 1, 1 })
    ->Unit(benchmark::kMicrosecond);

// Checking and linking grow with the image as reading does: 100,000 fix-up
// sites in 4 MB of code (a site every 40 bytes), and the same density in
// 1 MB; half the sites in 500 chains, half kind-2 and kind-3 words. The work
// is linear, so link/read must not grow from 1 MB to 4 MB with local
// chains; interleaved chains add the cache misses of walking across a code
// part that no longer fits the caches.
void link_vs_read_by_size(benchmark::State& state)
{
    uint32_t sites = 25000 * uint32_t(state.range(0));
    Chains layout = state.range(1) ? Chains::Interleaved : Chains::Local;
    time_read_and_link(state, make_image(Table::AsBuilt, sites, 40, sites / 2, layout), false);
}
BENCHMARK(link_vs_read_by_size)
    ->ArgNames({ "MB", "interleaved" })
    ->Args({ 1, 0 })->Args({ 4, 0 })->Args({ 1, 1 })->Args({ 4, 1 })
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
