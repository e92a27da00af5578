// bench/number_text_bench.cpp
//
// Number texts against the C library on 1,000,000 random Doubles: Str
// against snprintf("%.*g"), Val of the same texts against strtod, Format with
// "#,##0.00" against snprintf("%.2f") with a hand-written grouping (goals:
// Val at most 1.5 times strtod, Format at most twice the grouping); and the
// 64-bit and Currency multiply and divide against the plain C operators.
#include "runtime/strings/string_record.h"
#include "text/numbers/format_engine.h"
#include "text/numbers/int64_arithmetic.h"
#include "text/numbers/number_to_text.h"
#include "text/numbers/text_to_number.h"

#include "bench/fixed_iterations.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kCount = 1000000;

// Magnitudes from 1e-8 to 1e8, both signs: both forms of Str come up.
std::vector<double> const& random_doubles()
{
    // Built on the first call and then shared by the benchmarks of this process. The fixed seed
    // gives each run of one build the same numbers. Drawing the exponent evenly, not the value,
    // makes small magnitudes as frequent as large ones: an exponent of -3 gives 0.001, one of 3
    // gives 1000.
    static std::vector<double> const values = [] {
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> exponent(-8.0, 8.0);
        std::vector<double> v(kCount);
        for (double& d : v)
            d = std::pow(10.0, exponent(random)) * (random() & 1 ? -1.0 : 1.0);
        return v;
    }();
    return values;
}

std::vector<TALVstring> const& random_texts()
{
    // Text k belongs to value k of random_doubles, which is built first if no benchmark has asked
    // for it yet.
    static std::vector<TALVstring> const texts = [] {
        std::vector<TALVstring> t;
        t.reserve(kCount);
        for (double d : random_doubles())
            t.push_back(StringFromDouble(d, kDoubleFormAutomatic, 7));
        return t;
    }();
    return texts;
}

void BM_Str(benchmark::State& state)
{
    // Fetched before the loop, so that generating the values on first use is not timed.
    auto const& values = random_doubles();
    for (auto _ : state)
        for (double d : values)
            StringRecordRelease(StringStrDouble(d));
    state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}
BENCHMARK(BM_Str)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void BM_SnprintfG(benchmark::State& state)
{
    auto const& values = random_doubles();
    // Seven significant digits fit easily: the longest results, such as "-1.234567e-08", take 13
    // characters and the terminating zero.
    char buffer[32];
    for (auto _ : state)
        for (double d : values) {
            snprintf(buffer, sizeof buffer, "%.*g", 7, d);
            benchmark::DoNotOptimize(buffer);
        }
    state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}
BENCHMARK(BM_SnprintfG)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void BM_Val(benchmark::State& state)
{
    auto const& texts = random_texts();
    for (auto _ : state)
        for (TALVstring const& t : texts)
            benchmark::DoNotOptimize(StringVal(t.record()));
    state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}
BENCHMARK(BM_Val)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void BM_Strtod(benchmark::State& state)
{
    // The same texts as in BM_Val, so both parsers see identical input.
    auto const& texts = random_texts();
    for (auto _ : state)
        for (TALVstring const& t : texts)
            benchmark::DoNotOptimize(strtod(t.CString(), nullptr));
    state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}
BENCHMARK(BM_Strtod)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void BM_Format(benchmark::State& state)
{
    auto const& values = random_doubles();
    // Made once outside the loop; only the formatting and the release of each result are timed.
    TALVstring const pattern = TALVstring::FromCString("#,##0.00");
    for (auto _ : state)
        for (double d : values)
            StringRecordRelease(StringFormat(d, pattern.record()));
    state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}
BENCHMARK(BM_Format)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

// snprintf("%.2f") of the magnitude, then the integer digits copied with a
// "," before every group of three.
void BM_SnprintfGrouping(benchmark::State& state)
{
    auto const& values = random_doubles();
    char buffer[64];
    char grouped[96];
    for (auto _ : state)
        for (double d : values) {
            // The sign is dropped because the grouping below counts characters as digits:
            // "-123456.78" would otherwise come out as "-,123,456.78".
            int const n = snprintf(buffer, sizeof buffer, "%.2f", std::fabs(d));
            // The point and two decimals are the last three characters: 1234567.89 prints with n =
            // 10, which leaves 7 integer digits.
            int const integerDigits = n - 3;
            int out = 0;
            for (int k = 0; k < n; ++k) {
                // A comma goes where a multiple of three integer digits remains: with 7 digits, at
                // k = 1 and k = 4, giving 1,234,567.89. k > 0 prevents a leading comma on 123456,
                // and k < integerDigits prevents one before the point.
                if (k > 0 && k < integerDigits && (integerDigits - k) % 3 == 0)
                    grouped[out++] = ',';
                grouped[out++] = buffer[k];
            }
            grouped[out] = 0;
            benchmark::DoNotOptimize(grouped);
        }
    state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}
BENCHMARK(BM_SnprintfGrouping)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

std::vector<int64_t> const& random_int64s()
{
    static std::vector<int64_t> const values = [] {
        std::mt19937_64 random(3);
        std::vector<int64_t> v(1024);
        // Shifts of 0 to 39 bits mix operands of 25 bits with ones of the full 64, and only an
        // unshifted value can be negative. An odd value is also never the smallest int64_t, so the
        // division that overflows, that value by -1, cannot come up.
        for (int64_t& x : v)
            x = int64_t(random() >> (random() % 40)) | 1;   // odd: never zero
        return v;
    }();
    return values;
}

// Multiplied as unsigned, where overflow wraps modulo 2^64; the signed product would be undefined
// for the large operands used here.
int64_t plain_multiply(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
// The caller must keep b from zero; the odd values of random_int64s do.
int64_t plain_divide(int64_t a, int64_t b) { return a / b; }

// One operation on neighbouring values, per call.
template <int64_t (*Operation)(int64_t, int64_t)>
void BM_Int64(benchmark::State& state)
{
    auto const& v = random_int64s();
    // 1024 values make 1023 pairs, the count used for the items below. In a division v[k - 1] is
    // the dividend and v[k] the divisor.
    for (auto _ : state)
        for (size_t k = 1; k < v.size(); ++k)
            benchmark::DoNotOptimize(Operation(v[k - 1], v[k]));
    state.SetItemsProcessed(int64_t(state.iterations() * (v.size() - 1)));
}
// With no unit set, these report in nanoseconds, and one iteration covers all 1023 operations.
BENCHMARK_TEMPLATE(BM_Int64, RuntimeMulSInt64)->Apply(IterationsFromEnvironment);
BENCHMARK_TEMPLATE(BM_Int64, plain_multiply)->Apply(IterationsFromEnvironment);
BENCHMARK_TEMPLATE(BM_Int64, RuntimeDivSInt64)->Apply(IterationsFromEnvironment);
BENCHMARK_TEMPLATE(BM_Int64, plain_divide)->Apply(IterationsFromEnvironment);
BENCHMARK_TEMPLATE(BM_Int64, RuntimeMulCurrency)->Apply(IterationsFromEnvironment);
BENCHMARK_TEMPLATE(BM_Int64, RuntimeDivCurrency)->Apply(IterationsFromEnvironment);

} // namespace

BENCHMARK_MAIN();
