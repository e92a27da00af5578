// bench/fixed_iterations.h: a fixed iteration count for instruction counts.
//
// Google Benchmark chooses its iteration count from elapsed time, so two
// runs of one benchmark seldom do the same work. A registration that ends in
// ->Apply(IterationsFromEnvironment) runs exactly TALVEX_BENCH_ITERATIONS
// iterations when that variable is set, and is timed as usual otherwise;
// bench/instructions/per_operation.sh uses it to count the instructions of
// one operation as the difference of two runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

inline void IterationsFromEnvironment(benchmark::internal::Benchmark* b)
{
    if (char const* n = std::getenv("TALVEX_BENCH_ITERATIONS")) {
        long long const count = std::atoll(n);
        if (count > 0)
            b->Iterations(benchmark::IterationCount(count));
    }
}
