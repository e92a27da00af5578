// bench/objects_bench.cpp
//
// Creating and releasing an object of a 40-byte class, against malloc and
// free of a block of the same size: creation zeroes the block, links it into
// the live list and runs the (empty) initializer chain; the last release
// walks the destructor and finalizer chains, unlinks and frees.
// Goal: at most 1.5 times the malloc and free pair. The runtime's guarded
// allocation operator, which objects come from, is measured alone as well:
// the difference is the object model's own share.
#include "runtime/objects/objects.h"

#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"

#include "bench/fixed_iterations.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int64_t kRounds = 1000000;
constexpr uint32_t kObjectSize = 40;

RuntimeClass* bench_class()
{
    static RuntimeClass* const s_class = [] {
        RuntimeClass* base = RuntimeNewClass(nullptr, 2, 0, 1, 0, 0);
        base->objectSize = 32;
        RuntimeClass* c = RuntimeNewClass(base, 3, 0, 1, 0, 0);
        c->objectSize = kObjectSize;
        return c;
    }();
    return s_class;
}

void BM_ObjectNewAndRelease(benchmark::State& state)
{
    RuntimeClass* c = bench_class();
    for (auto _ : state) {
        for (int64_t i = 0; i < kRounds; ++i) {
            RuntimeObject* o = RuntimeNewObject(c);
            benchmark::DoNotOptimize(o);
            RuntimeUnlockObject(o);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_ObjectNewAndRelease)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void BM_MallocAndFree(benchmark::State& state)
{
    for (auto _ : state) {
        for (int64_t i = 0; i < kRounds; ++i) {
            void* p = std::malloc(kObjectSize);
            benchmark::DoNotOptimize(p);
            std::free(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_MallocAndFree)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void BM_AllocationOperator(benchmark::State& state)
{
    for (auto _ : state) {
        for (int64_t i = 0; i < kRounds; ++i) {
            void* p = RuntimeAllocateBlock(kObjectSize);
            benchmark::DoNotOptimize(p);
            RuntimeFreeBlock(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_AllocationOperator)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

} // namespace

BENCHMARK_MAIN();
