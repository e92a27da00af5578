// bench/small_block_bench.cpp
//
// The small-block pool against the C library's allocator: one batch of 256
// blocks of 8 to 252 bytes allocated, then released, per iteration. The pool
// should take at most half of malloc's time.
#include "runtime/memory/memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr size_t kBatch = 256;

std::vector<uint32_t> const& batch_sizes()
{
    static std::vector<uint32_t> const sizes = [] {
        std::vector<uint32_t> v(kBatch);
        std::mt19937 random(7);
        for (uint32_t& size : v)
            size = 8 + 4 * (random() % 62);   // 8, 12, ..., 252
        return v;
    }();
    return sizes;
}

void BM_SmallBlockPool(benchmark::State& state)
{
    auto const& sizes = batch_sizes();
    void* blocks[kBatch];
    for (auto _ : state) {
        for (size_t k = 0; k < kBatch; ++k)
            blocks[k] = RuntimeNewSmallBlock(sizes[k], MayFail::No);
        benchmark::DoNotOptimize(blocks);
        for (size_t k = 0; k < kBatch; ++k)
            RuntimeDisposeSmallBlock(blocks[k], sizes[k]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
BENCHMARK(BM_SmallBlockPool);

void BM_Malloc(benchmark::State& state)
{
    auto const& sizes = batch_sizes();
    void* blocks[kBatch];
    for (auto _ : state) {
        for (size_t k = 0; k < kBatch; ++k)
            blocks[k] = malloc(sizes[k]);
        benchmark::DoNotOptimize(blocks);
        for (size_t k = 0; k < kBatch; ++k)
            free(blocks[k]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
BENCHMARK(BM_Malloc);

} // namespace

BENCHMARK_MAIN();
