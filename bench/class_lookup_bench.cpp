// bench/class_lookup_bench.cpp
//
// RuntimeLookupClass per call, of a registered name (answered from the
// class-name cache after the first call) and of an unknown one (the cache
// and the built-in class map are both asked every time, since misses are
// not cached), against std::unordered_map lookups of the same names with a
// case-folding hash and comparison. Goal: at most 1.5 times the map.
#include "program/builtin_tables/builtin_class_groups.h"
#include "runtime/objects/class_registry.h"

#include "runtime/strings/string_record.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

struct FoldedHash {
    size_t operator()(std::string_view s) const
    {
        size_t h = 0;
        for (unsigned char c : s)
            h = h * 31 + size_t(std::toupper(c));
        return h;
    }
};

struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(a[i]))
                != std::toupper(static_cast<unsigned char>(b[i])))
                return false;
        }
        return true;
    }
};

void register_classes()
{
    static bool s_done = [] {
        RuntimeInitExternalClasses();
        return true;
    }();
    (void)s_done;
}

void lookup_runtime(benchmark::State& state, char const* name)
{
    register_classes();
    // Tagged as the image's string literals are.
    TALVstring key = TALVstring::FromCString(name, kEncodingUTF8);
    for (auto _ : state)
        benchmark::DoNotOptimize(RuntimeLookupClass(key.record()));
}

void lookup_map(benchmark::State& state, char const* name)
{
    std::unordered_map<std::string, void*, FoldedHash, FoldedEqual> map;
    map.emplace("Object", &map);
    for (int i = 0; i < 120; ++i)   // about as many classes as the runtime registers
        map.emplace("Class" + std::to_string(i), &map);
    std::string key = name;
    for (auto _ : state) {
        auto found = map.find(key);
        benchmark::DoNotOptimize(found == map.end() ? nullptr : found->second);
    }
}

void BM_RuntimeLookupClassKnown(benchmark::State& state) { lookup_runtime(state, "object"); }
void BM_UnorderedMapKnown(benchmark::State& state) { lookup_map(state, "object"); }
void BM_RuntimeLookupClassUnknown(benchmark::State& state) { lookup_runtime(state, "NoSuchClass"); }
void BM_UnorderedMapUnknown(benchmark::State& state) { lookup_map(state, "NoSuchClass"); }

BENCHMARK(BM_RuntimeLookupClassKnown);
BENCHMARK(BM_UnorderedMapKnown);
BENCHMARK(BM_RuntimeLookupClassUnknown);
BENCHMARK(BM_UnorderedMapUnknown);

} // namespace

BENCHMARK_MAIN();
