// bench/string_bench.cpp
//
// The string record against std::string: appending one-byte strings 100,000
// times, and comparing equal strings (by the record's own comparison and by
// the compiled code's entry points). Append builds a new record of exactly
// the combined length every time (records have no spare capacity), so the
// append case is quadratic by design; std::string's is amortised linear.
#include "runtime/strings/string_record.h"
#include "text/strings/string_compare.h"

#include "bench/fixed_iterations.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kAppends = 100000;

void string_record_append(benchmark::State& state)
{
    TALVstring oneByte = TALVstring::FromCString("x");
    for (auto _ : state) {
        TALVstring s;
        for (int i = 0; i < kAppends; ++i)
            s.Append(oneByte);
        benchmark::DoNotOptimize(s.record());
    }
}
BENCHMARK(string_record_append)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void std_string_append(benchmark::State& state)
{
    std::string oneByte = "x";
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kAppends; ++i)
            s.append(oneByte);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(std_string_append)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

std::string sample(int64_t length)
{
    std::string text;
    for (int64_t i = 0; i < length; ++i)
        text.push_back(char('a' + i % 26));
    return text;
}

void string_record_compare_equal(benchmark::State& state)
{
    std::string bytes = sample(state.range(0));
    TALVstring a = TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingASCII);
    TALVstring b = TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingASCII);
    for (auto _ : state)
        benchmark::DoNotOptimize(TALVstring::CompareBinary(a, b));
}
BENCHMARK(string_record_compare_equal)->Arg(16)->Arg(1000)->Apply(IterationsFromEnvironment);

// The entry points of the compiled string operators (case ignored) and of
// StrComp by bytes, on two equal texts in separate records.
template <int32_t (*Compare)(StringRecord*, StringRecord*)>
void boundary_compare_equal(benchmark::State& state)
{
    std::string bytes = sample(state.range(0));
    TALVstring a = TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingASCII);
    TALVstring b = TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingASCII);
    for (auto _ : state)
        benchmark::DoNotOptimize(Compare(a.record(), b.record()));
}

int32_t str_comp_by_bytes(StringRecord* a, StringRecord* b) { return StringStrCompare(a, b, 0); }

BENCHMARK_TEMPLATE(boundary_compare_equal, RuntimeStringCompare)->Arg(16)->Apply(IterationsFromEnvironment);
BENCHMARK_TEMPLATE(boundary_compare_equal, str_comp_by_bytes)->Arg(16)->Apply(IterationsFromEnvironment);

void std_string_compare_equal(benchmark::State& state)
{
    std::string a = sample(state.range(0));
    std::string b = a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(a.compare(b));
    }
}
BENCHMARK(std_string_compare_equal)->Arg(16)->Arg(1000)->Apply(IterationsFromEnvironment);

} // namespace

BENCHMARK_MAIN();
