// bench/dictionary_bench.cpp
//
// Dictionary insert and lookup of 10,000, 100,000 and 1,000,000 keys, Int64
// and short Strings, against std::unordered_map with the same keys (for
// Strings a case-folding hash and equality, as Dictionary matches them).
// The keys are boxed once, outside the timed loops: both sides see the same
// values, and the Dictionary side pays for VariantHash and VariantEqual.
// Goal: at most 3 times the peer at every size, growing alike from size to
// size. Also the Variant Add of two Integers and of an Integer and a Double.
#include "text/dictionary/dictionary.h"

#include "bench/fixed_iterations.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "text/variant/variant_operators.h"
#include "text/variant/variant_values.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The list only grows and lives until the process ends, so a call for fewer keys than an earlier
// one still returns the longer list. Key i is i * 2654435761: 0, 2654435761, 5308871522 and so on,
// all distinct and, at a million keys, far inside int64_t.
std::vector<RuntimeObject*> const& int64_keys(size_t count)
{
    static std::vector<RuntimeObject*> s_keys;
    while (s_keys.size() < count)
        s_keys.push_back(Int64ToVariant(int64_t(s_keys.size()) * 2654435761ll));
    return s_keys;
}

std::vector<std::string> const& text_keys(size_t count)
{
    static std::vector<std::string> s_texts;
    while (s_texts.size() < count) {
        // Holds the longest possible text exactly: 3 letters, 20 digits of a 64-bit size_t and the
        // terminator.
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "Key%zu", s_texts.size());
        s_texts.emplace_back(buffer);
    }
    return s_texts;
}

// Box i holds text i, which lets the map benchmark pair keys[i] with boxes[i]. Like the other key
// lists, it may be longer than count.
std::vector<RuntimeObject*> const& string_keys(size_t count)
{
    static std::vector<RuntimeObject*> s_keys;
    std::vector<std::string> const& texts = text_keys(count);
    while (s_keys.size() < count)
        s_keys.push_back(StringToVariant(TALVstring::FromCString(texts[s_keys.size()].c_str()).record()));
    return s_keys;
}

// Must fold exactly as FoldedEqual does, since the map needs keys that compare equal to hash
// alike. "ab" and "AB" both give 65 * 31 + 66 = 2081. Longer texts wrap modulo 2^32.
struct FoldedHash {
    size_t operator()(std::string const& s) const
    {
        uint32_t h = 0;
        // toupper is undefined for negative values other than EOF, which a plain char above 0x7F
        // could be.
        for (unsigned char c : s)
            h = h * 31u + uint32_t(std::toupper(c));
        return h;
    }
};

struct FoldedEqual {
    bool operator()(std::string const& a, std::string const& b) const
    {
        // Folding goes byte by byte and never changes the length, so texts of different sizes
        // can't match.
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
                return false;
        }
        return true;
    }
};

// Walks the whole list it is given, not state.range(0) keys, so the caller's list must have the
// wanted size. Creating and releasing the Dictionary are timed, just as the map's construction and
// destruction are on the other side.
void dictionary_insert_and_lookup(benchmark::State& state, std::vector<RuntimeObject*> const& keys)
{
    for (auto _ : state) {
        RuntimeObject* d = CreateInstance(DictionaryDefinition());
        // Each key is stored as its own value, so no further boxes are made inside the timed loop.
        for (RuntimeObject* key : keys)
            dictionaryValueSetter(d, key, key);
        int32_t hits = 0;
        for (RuntimeObject* key : keys)
            hits += dictionaryHasKey(d, key) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
        RuntimeUnlockObject(d);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}

void BM_DictionaryInt64(benchmark::State& state)
{
    dictionary_insert_and_lookup(state, int64_keys(size_t(state.range(0))));
}

void BM_UnorderedMapInt64(benchmark::State& state)
{
    std::vector<RuntimeObject*> const& boxes = int64_keys(size_t(state.range(0)));
    std::vector<int64_t> keys;
    // Repeats the formula of int64_keys, so that keys[i] is the number inside boxes[i]. Change
    // both together.
    for (size_t i = 0; i < size_t(state.range(0)); ++i)
        keys.push_back(int64_t(i) * 2654435761ll);
    for (auto _ : state) {
        std::unordered_map<int64_t, RuntimeObject*> map;
        for (size_t i = 0; i < keys.size(); ++i)
            map[keys[i]] = boxes[i];
        int32_t hits = 0;
        for (int64_t key : keys)
            hits += map.count(key) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}

void BM_DictionaryString(benchmark::State& state)
{
    dictionary_insert_and_lookup(state, string_keys(size_t(state.range(0))));
}

void BM_UnorderedMapString(benchmark::State& state)
{
    std::vector<std::string> const& keys = text_keys(size_t(state.range(0)));
    std::vector<RuntimeObject*> const& boxes = string_keys(size_t(state.range(0)));
    for (auto _ : state) {
        // Built inside the loop, so each iteration starts empty and pays for growth and rehashing,
        // as the Dictionary does.
        std::unordered_map<std::string, RuntimeObject*, FoldedHash, FoldedEqual> map;
        for (size_t i = 0; i < size_t(state.range(0)); ++i)
            map[keys[i]] = boxes[i];
        int32_t hits = 0;
        for (size_t i = 0; i < size_t(state.range(0)); ++i)
            hits += map.count(keys[i]) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The sizes must stay in ascending order: the key lists never shrink, and the Dictionary
// benchmarks walk them whole. With 1000000 first, the run labelled 10000 would insert a million
// keys.
BENCHMARK(BM_DictionaryInt64)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapInt64)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictionaryString)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapString)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The operands are boxed by the caller before the loop. Timed are the addition and the release of
// its result, which must happen each time or the sums would pile up.
void variant_add(benchmark::State& state, RuntimeObject* a, RuntimeObject* b)
{
    for (auto _ : state) {
        RuntimeObject* sum = VariantAdd(a, b);
        benchmark::DoNotOptimize(sum);
        RuntimeUnlockObject(sum);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_VariantAddIntegers(benchmark::State& state) { variant_add(state, Int32ToVariant(1), Int32ToVariant(2)); }

void BM_VariantAddIntegerAndDouble(benchmark::State& state)
{
    variant_add(state, Int32ToVariant(1), DoubleToVariant(2.5));
}

BENCHMARK(BM_VariantAddIntegers)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_VariantAddIntegerAndDouble)->Apply(IterationsFromEnvironment);

} // namespace

BENCHMARK_MAIN();
