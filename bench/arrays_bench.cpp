// bench/arrays_bench.cpp
//
// Array operations against the standard library doing the same work:
// - Sort of 1,000,000 Int32 elements (random, sorted, reversed, all equal,
//   organ pipe) against std::sort, and of Double and Single elements of the
//   same inputs at 1,000, 10,000, 100,000 and 1,000,000; goal: at most 1.2
//   times std::sort;
// - SortWith of 1,000,000 Int32 keys with one Int32 companion against
//   sorting (key, index) pairs and gathering the companion;
// - 10,000,000 Inserts at the end against std::vector::push_back (and
//   100,000, below the point where the growth increment stops doubling);
// - IndexOf over 1,000,000 Int32 and String elements (the value last)
//   against std::find.
#include "arrays/array_object.h"

#include "runtime/strings/string_record.h"

#include "bench/fixed_iterations.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kSortCount = 1000000;

// The values travel as benchmark arguments and are cast back from state.range(0).
enum Input { kRandom, kSorted, kReversed, kEqual, kOrganPipe };

// The seed is fixed, so the array sort and the std::sort it is measured against get identical
// elements.
template <typename T>
std::vector<T> input(Input kind, int32_t n)
{
    std::mt19937 generator(12345);
    std::vector<T> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        switch (kind) {
        // The remainder keeps each value below 1,000,000,000, which fits Int32. As Single, many of
        // them round, so neighbouring values can become equal.
        case kRandom: v[size_t(i)] = T(generator() % 1000000000u); break;
        case kSorted: v[size_t(i)] = T(i); break;
        case kReversed: v[size_t(i)] = T(n - i); break;
        case kEqual: v[size_t(i)] = T(7); break;
        // Rises to the middle and falls again: n = 6 gives 0, 1, 2, 3, 2, 1.
        case kOrganPipe: v[size_t(i)] = T(i < n / 2 ? i : n - i); break;
        }
    }
    return v;
}

// The code must name an element type laid out as T, because the input is copied into the buffer as
// raw bytes. Bounds are last indexes, hence count - 1.
template <typename T>
void array_sort(benchmark::State& state, int32_t code, int32_t count)
{
    std::vector<T> const values = input<T>(Input(state.range(0)), count);
    ArrayObject* a = CreateArray(1, code, count - 1);
    // Fetched once before the loop, so the timed part holds the call but not the table lookup.
    auto sort = reinterpret_cast<void (*)(ArrayObject*)>(ArraySlotOf(a, kArraySlotSort));
    for (auto _ : state) {
        // Each iteration must start from the unsorted input again; without this copy, every
        // iteration after the first would time an array already in order. The pause keeps the copy
        // out of the result.
        state.PauseTiming();
        std::memcpy(a->buffer, values.data(), values.size() * sizeof(T));
        state.ResumeTiming();
        sort(a);
        benchmark::ClobberMemory();
    }
    // Gives up the reference that CreateArray returned.
    RuntimeUnlockArray(a);
}

// The counterpart of array_sort, with the same restore step outside the timing.
template <typename T>
void std_sort(benchmark::State& state, int32_t count)
{
    std::vector<T> const values = input<T>(Input(state.range(0)), count);
    std::vector<T> work(values.size());
    for (auto _ : state) {
        state.PauseTiming();
        work = values;
        state.ResumeTiming();
        std::sort(work.begin(), work.end());
        benchmark::ClobberMemory();
    }
}

// The floating sorts take the element count as their second argument.
int32_t count_of(benchmark::State const& state) { return int32_t(state.range(1)); }

// The Int32 sorts are registered with the input kind alone, so their count is fixed here; reading
// state.range(1) is possible only for the floating sorts.
void BM_ArraySortInt32(benchmark::State& state) { array_sort<int32_t>(state, kArrayInt32, kSortCount); }
void BM_StdSortInt32(benchmark::State& state) { std_sort<int32_t>(state, kSortCount); }
void BM_ArraySortDouble(benchmark::State& state) { array_sort<double>(state, kArrayDouble, count_of(state)); }
void BM_StdSortDouble(benchmark::State& state) { std_sort<double>(state, count_of(state)); }
void BM_ArraySortSingle(benchmark::State& state) { array_sort<float>(state, kArraySingle, count_of(state)); }
void BM_StdSortSingle(benchmark::State& state) { std_sort<float>(state, count_of(state)); }

// Both arrays are rebuilt before each timed call, because SortWith reorders the companion along
// with the keys.
void BM_ArraySortWith(benchmark::State& state)
{
    std::vector<int32_t> const keys = input<int32_t>(kRandom, kSortCount);
    ArrayObject* a = CreateArray(1, kArrayInt32, kSortCount - 1);
    ArrayObject* companion = CreateArray(1, kArrayInt32, kSortCount - 1);
    auto sort_with = reinterpret_cast<void (*)(ArrayObject*, ...)>(ArraySlotOf(a, kArraySlotSortWith));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(a->buffer, keys.data(), keys.size() * sizeof(int32_t));
        // The companion starts as 0, 1, 2 and so on, so after the sort each entry tells where its
        // key stood before.
        for (int32_t i = 0; i < kSortCount; ++i)
            static_cast<int32_t*>(companion->buffer)[i] = i;
        state.ResumeTiming();
        // The companions are variable arguments, and the null pointer ends their list.
        sort_with(a, companion, nullptr);
        benchmark::ClobberMemory();
    }
    RuntimeUnlockArray(a);
    RuntimeUnlockArray(companion);
}

// Building the pairs, sorting them and gathering are all timed, since together they do the work of
// one SortWith call. Pairs compare by key and then by index, so equal keys stay in their original
// order.
void BM_StdSortPairsAndGather(benchmark::State& state)
{
    std::vector<int32_t> const keys = input<int32_t>(kRandom, kSortCount);
    std::vector<int32_t> work(keys.size()), companion(keys.size()), gathered(keys.size());
    std::vector<std::pair<int32_t, int32_t>> pairs(keys.size());
    for (auto _ : state) {
        state.PauseTiming();
        work = keys;
        for (int32_t i = 0; i < kSortCount; ++i)
            companion[size_t(i)] = i;
        state.ResumeTiming();
        for (size_t i = 0; i < work.size(); ++i)
            pairs[i] = { work[i], int32_t(i) };
        std::sort(pairs.begin(), pairs.end());
        // The second half of a pair is the key's old position. Keys 30, 10, 20 sort to (10,1),
        // (20,2), (30,0), so the companion 0, 1, 2 is gathered as 1, 2, 0.
        for (size_t i = 0; i < pairs.size(); ++i) {
            work[i] = pairs[i].first;
            gathered[i] = companion[size_t(pairs[i].second)];
        }
        benchmark::ClobberMemory();
    }
}

constexpr int32_t kAppendCount = 10000000;

// Creating and releasing the array fall inside the timing, as the vector's construction and
// destruction do in BM_StdPushBack.
void BM_ArrayAppend(benchmark::State& state)
{
    for (auto _ : state) {
        // An upper bound of -1 makes an empty array, so the first insert goes to index 0.
        ArrayObject* a = CreateArray(1, kArrayInt32, -1);
        auto insert = reinterpret_cast<void (*)(ArrayObject*, int32_t, int32_t)>(ArraySlotOf(a, kArraySlotInsert));
        // The bound is read afresh for each insert, because the insert before it has moved the end
        // by one.
        for (int32_t i = 0, n = int32_t(state.range(0)); i < n; ++i)
            insert(a, a->upperBounds[0] + 1, i);
        benchmark::DoNotOptimize(a->buffer);
        RuntimeUnlockArray(a);
    }
}

// Nothing is reserved beforehand, so the vector's regrowth is counted just as the array's is.
void BM_StdPushBack(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<int32_t> v;
        for (int32_t i = 0, n = int32_t(state.range(0)); i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
}

// The elements are distinct and the wanted one is last, so a search from the front passes over all
// 1,000,000 of them.
void BM_ArrayIndexOfInt32(benchmark::State& state)
{
    ArrayObject* a = CreateArray(1, kArrayInt32, kSortCount - 1);
    for (int32_t i = 0; i < kSortCount; ++i)
        static_cast<int32_t*>(a->buffer)[i] = i;
    auto index_of = reinterpret_cast<int32_t (*)(ArrayObject*, int32_t, int32_t)>(ArraySlotOf(a, kArraySlotIndexOf));
    for (auto _ : state)
        benchmark::DoNotOptimize(index_of(a, kSortCount - 1, -1));
    RuntimeUnlockArray(a);
}

void BM_StdFindInt32(benchmark::State& state)
{
    std::vector<int32_t> v(kSortCount);
    for (int32_t i = 0; i < kSortCount; ++i)
        v[size_t(i)] = i;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::find(v.begin(), v.end(), kSortCount - 1));
}

// Gives "word0" to "word999999", all different, for both string searches.
std::vector<TALVstring> words()
{
    std::vector<TALVstring> w;
    w.reserve(kSortCount);
    for (int32_t i = 0; i < kSortCount; ++i)
        w.push_back(TALVstring::FromCString(("word" + std::to_string(i)).c_str()));
    return w;
}

void BM_ArrayIndexOfString(benchmark::State& state)
{
    std::vector<TALVstring> const w = words();
    ArrayObject* a = CreateArray(1, kArrayString, kSortCount - 1);
    auto set = reinterpret_cast<void (*)(ArrayObject*, StringRecord*, int32_t)>(ArraySlotOf(a, kArraySlotSet));
    // String elements are references, so they are stored through the array's own Set and not
    // written into the buffer as the integers are.
    for (int32_t i = 0; i < kSortCount; ++i)
        set(a, w[size_t(i)].record(), i);
    // The letters are upper case while the elements are lower case, so a comparison byte by byte
    // would match nothing; the match has to come from a text comparison.
    TALVstring const wanted = TALVstring::FromCString(("WORD" + std::to_string(kSortCount - 1)).c_str());
    auto index_of =
        reinterpret_cast<int32_t (*)(ArrayObject*, StringRecord*, int32_t)>(ArraySlotOf(a, kArraySlotIndexOf));
    for (auto _ : state)
        benchmark::DoNotOptimize(index_of(a, wanted.record(), -1));
    RuntimeUnlockArray(a);
}

void BM_StdFindString(benchmark::State& state)
{
    std::vector<TALVstring> const w = words();
    TALVstring const wanted = TALVstring::FromCString(("WORD" + std::to_string(kSortCount - 1)).c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(std::find_if(w.begin(), w.end(), [&](TALVstring const& s) {
            // Uses CompareText because the wanted word differs in bytes from the stored one.
            return TALVstring::CompareText(s, wanted) == 0;
        }));
}

} // namespace

// Begins with an arrow because it continues the expression that BENCHMARK opens, so it must
// directly follow the registration. Each Arg is one run.
#define TALVEX_SORT_INPUTS ->Arg(kRandom)->Arg(kSorted)->Arg(kReversed)->Arg(kEqual)->Arg(kOrganPipe)
BENCHMARK(BM_ArraySortInt32) TALVEX_SORT_INPUTS->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_StdSortInt32) TALVEX_SORT_INPUTS->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
// The first list becomes state.range(0), the input kind, and the second state.range(1), the count
// that count_of reads; swapping them would mix the two up. Five kinds by four counts make 20 runs.
#define TALVEX_FLOATING_SORT_INPUTS                                                                 \
    ->ArgsProduct({ { kRandom, kSorted, kReversed, kEqual, kOrganPipe }, { 1000, 10000, 100000, 1000000 } })
BENCHMARK(BM_ArraySortDouble) TALVEX_FLOATING_SORT_INPUTS->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_StdSortDouble) TALVEX_FLOATING_SORT_INPUTS->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_ArraySortSingle) TALVEX_FLOATING_SORT_INPUTS->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_StdSortSingle) TALVEX_FLOATING_SORT_INPUTS->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_ArraySortWith)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_StdSortPairsAndGather)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
// The arguments are 100,000 and 10,000,000 appends, the same pair as for BM_StdPushBack below, so
// the rows can be compared.
BENCHMARK(BM_ArrayAppend)->Arg(kAppendCount / 100)->Arg(kAppendCount)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_StdPushBack)->Arg(kAppendCount / 100)->Arg(kAppendCount)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
// The integer searches report in microseconds and the string searches in milliseconds, so the
// units need converting before the two are compared.
BENCHMARK(BM_ArrayIndexOfInt32)->Unit(benchmark::kMicrosecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_StdFindInt32)->Unit(benchmark::kMicrosecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_ArrayIndexOfString)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_StdFindString)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

BENCHMARK_MAIN();
