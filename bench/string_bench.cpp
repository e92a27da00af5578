// bench/string_bench.cpp
//
// The string record against std::string: appending one-byte strings 100,000
// times, comparing equal strings (by the record's own comparison and by
// the compiled code's entry points), and cutting short texts out of a
// 1,000-byte text at every position (Mid and MidB through the compiled
// code's entry points, each result released as compiled code releases it),
// Left of one character and Chr of every byte value, against std::string::substr and
// std::string of one character. Append builds a new record of exactly the
// combined length every time (records have no spare capacity), so the
// append case is quadratic by design; std::string's is amortised linear.
// Last, a styled text's whole text from many runs, which the runtime joins
// once rather than one run at a time, against std::string.
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"
#include "runtime/strings/string_record.h"
#include "text/strings/left_right_mid.h"
#include "text/strings/len_asc_chr.h"
#include "text/strings/string_compare.h"
#include "text/styled/style_run_storage.h"
#include "text/styled/styled_text_objects.h"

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

// Every cut of `state.range(0)` bytes (1 or 2) of a 1,000-byte ASCII text,
// one iteration: the character form (Mid) and the byte form (MidB).
constexpr int32_t kCutText = 1000;

template <StringRecord* (*Cut)(StringRecord*, int32_t, int32_t)>
void string_record_cut(benchmark::State& state)
{
    std::string bytes = sample(kCutText);
    TALVstring text = TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingASCII);
    int32_t const length = int32_t(state.range(0));
    for (auto _ : state)
        for (int32_t start = 1; start <= kCutText; ++start) {
            StringRecord* cut = Cut(text.record(), start, length);
            benchmark::DoNotOptimize(cut);
            RuntimeUnlockString(cut);
        }
}
BENCHMARK_TEMPLATE(string_record_cut, StringDBCSMid3)->Arg(1)->Arg(2)->Apply(IterationsFromEnvironment);
BENCHMARK_TEMPLATE(string_record_cut, StringMid3)->Arg(1)->Apply(IterationsFromEnvironment);

void std_string_substr(benchmark::State& state)
{
    std::string text = sample(kCutText);
    size_t const length = size_t(state.range(0));
    for (auto _ : state)
        for (size_t start = 0; start < size_t(kCutText); ++start) {
            std::string cut = text.substr(start, length);
            benchmark::DoNotOptimize(cut);
        }
}
BENCHMARK(std_string_substr)->Arg(1)->Arg(2)->Apply(IterationsFromEnvironment);

// Left(s, 1) of the same text, 1,000 times an iteration.
void string_record_left_one(benchmark::State& state)
{
    std::string bytes = sample(kCutText);
    TALVstring text = TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingASCII);
    for (auto _ : state)
        for (int32_t round = 0; round < kCutText; ++round) {
            StringRecord* cut = StringDBCSLeft(text.record(), 1);
            benchmark::DoNotOptimize(cut);
            RuntimeUnlockString(cut);
        }
}
BENCHMARK(string_record_left_one)->Apply(IterationsFromEnvironment);

// Chr of the 256 byte values, four times over: 1,024 results an iteration.
void string_record_chr(benchmark::State& state)
{
    for (auto _ : state)
        for (int32_t value = 0; value < 1024; ++value) {
            StringRecord* character = StringDBCSChr(value & 0xFF);
            benchmark::DoNotOptimize(character);
            RuntimeUnlockString(character);
        }
}
BENCHMARK(string_record_chr)->Apply(IterationsFromEnvironment);

void std_string_chr(benchmark::State& state)
{
    for (auto _ : state)
        for (int32_t value = 0; value < 1024; ++value) {
            std::string character(1, char(value & 0xFF));
            benchmark::DoNotOptimize(character);
        }
}
BENCHMARK(std_string_chr)->Apply(IterationsFromEnvironment);

// A 1,000-byte text made and freed, 1,000 times an iteration: the general
// builder and a block from the general heap, against std::string.
void string_record_long_make_free(benchmark::State& state)
{
    std::string const bytes = sample(kCutText);
    for (auto _ : state)
        for (int32_t round = 0; round < kCutText; ++round) {
            StringRecord* made = TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingASCII).leak();
            benchmark::DoNotOptimize(made);
            RuntimeUnlockString(made);
        }
}
BENCHMARK(string_record_long_make_free)->Apply(IterationsFromEnvironment);

void std_string_long_make_free(benchmark::State& state)
{
    std::string const bytes = sample(kCutText);
    for (auto _ : state)
        for (int32_t round = 0; round < kCutText; ++round) {
            std::string made(bytes.data(), bytes.size());
            benchmark::DoNotOptimize(made.data());
        }
}
BENCHMARK(std_string_long_make_free)->Apply(IterationsFromEnvironment);

// A styled text's whole text from N runs of 8 bytes, N = 1,000, 10,000 and
// 40,000: runs of two sizes in turn, which stay apart (Text), and runs all
// of one size, which normalising merges into one before the text is read
// (the runs are appended again each iteration). Against appending the same
// pieces to a std::string.
constexpr char kRunText[] = "abcdefgh";

void append_runs(StyledTextBaseImp& storage, int64_t count, bool alternate)
{
    storage.RemoveAllRuns();
    TALVstring const text = TALVstring::FromCString(kRunText);
    for (int64_t i = 0; i < count; ++i) {
        RuntimeObject* run = CreateInstance(StyleRunDefinition());
        StyleRunTLConstructor(run, text.record());
        AsStyleRun(run)->size = alternate ? int32_t(1 + i % 2) : 1;
        storage.AppendRun(run);
        RuntimeUnlockObject(run);
    }
}

void styled_text_of_runs(benchmark::State& state)
{
    StyledTextBaseImp storage;
    append_runs(storage, state.range(0), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(storage.Text().record());
}
BENCHMARK(styled_text_of_runs)->Arg(1000)->Arg(10000)->Arg(40000)->Apply(IterationsFromEnvironment);

void styled_text_of_merged_runs(benchmark::State& state)
{
    StyledTextBaseImp storage;
    for (auto _ : state) {
        append_runs(storage, state.range(0), false);
        benchmark::DoNotOptimize(storage.Text().record());
    }
}
BENCHMARK(styled_text_of_merged_runs)->Arg(1000)->Arg(10000)->Arg(40000)->Apply(IterationsFromEnvironment);

void std_string_of_runs(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text;
        for (int64_t i = 0; i < state.range(0); ++i)
            text.append(kRunText);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(std_string_of_runs)->Arg(1000)->Arg(10000)->Arg(40000)->Apply(IterationsFromEnvironment);

} // namespace

BENCHMARK_MAIN();
