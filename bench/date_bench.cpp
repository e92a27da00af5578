// bench/date_bench.cpp
//
// Setting TotalSeconds and reading the six calendar fields of 1,000,000
// dates, against gmtime_r on the same seconds (shifted to the Unix epoch).
// The goal is at most twice gmtime_r's time.
#include "runtime/memory/memory.h"
#include "text/dates/date_imp.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <vector>

namespace {

constexpr int kDates = 1000000;
// 1904 to 1970 is 66 years with 17 leap days: 66 * 365 + 17 = 24,107 days of 86,400 seconds.
constexpr int64_t kSecondsFrom1904To1970 = 2082844800;

// The seed is fixed, so both benchmarks and every run walk the same dates in the same order.
std::vector<int64_t> const& seconds()
{
    static std::vector<int64_t> const values = [] {
        std::vector<int64_t> v(kDates);
        uint64_t state = 7;
        for (int64_t& s : v) {
            // Unsigned overflow wraps here by design. The low bits of such a generator repeat with
            // short periods, so the next line takes the high ones.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            s = int64_t(state >> 33) % (300LL * 365 * 86400);   // 1904 to 2204
        }
        return v;
    }();
    return values;
}

void DateImpFields(benchmark::State& state)
{
    // One object serves all dates, so its allocation stays out of the timing.
    DateImp* imp = NewDateImp();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t s : seconds()) {
            imp->SetTotalSeconds(double(s));
            sum += imp->GetField(kDateFieldYear) + imp->GetField(kDateFieldMonth) + imp->GetField(kDateFieldDay)
                   + imp->GetField(kDateFieldHour) + imp->GetField(kDateFieldMinute)
                   + imp->GetField(kDateFieldSecond);
        }
        benchmark::DoNotOptimize(sum);
    }
    RuntimeFreeBlock(imp);
    state.SetItemsProcessed(state.iterations() * kDates);
}
BENCHMARK(DateImpFields)->Unit(benchmark::kMillisecond);

void GmtimeFields(benchmark::State& state)
{
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t s : seconds()) {
            // Dates before 1970 become negative: 0 gives -2082844800, the start of 1904.
            time_t t = time_t(s - kSecondsFrom1904To1970);
            tm fields {};
            gmtime_r(&t, &fields);
            // tm_year counts from 1900 and tm_mon from 0. The sum only keeps the reads from being
            // optimized away and is not compared with the other benchmark's.
            sum += fields.tm_year + fields.tm_mon + fields.tm_mday + fields.tm_hour + fields.tm_min + fields.tm_sec;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDates);
}
BENCHMARK(GmtimeFields)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
