// bench/string_builtins_bench.cpp
//
// The string built-ins against the standard library on large texts: InStrB
// of a 20-byte pattern in 10 MB against memmem, ReplaceAll of a 3-byte
// pattern by a 5-byte text against a find-and-append loop, ReplaceAll,
// Split and CountFields of a double-byte text by the number of matches,
// Split on a one-byte delimiter and Join of the result against std::string
// (and both ignoring case, with a letter for pattern and delimiter), and a
// sort of 100,000 short texts by RuntimeStringCompare against std::sort with
// the same collator (CompareStringW on texts converted beforehand).
#include "arrays/array_object.h"
#include "platform/text/nls.h"
#include "runtime/strings/string_record.h"
#include "text/strings/byte_search.h"
#include "text/strings/string_compare.h"
#include "text/strings/string_fields.h"
#include "text/strings/string_replace.h"
#include "text/strings/string_split_join.h"

#include "bench/fixed_iterations.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Times string built-ins beside standard library loops that work on the same bytes. The large
// inputs come from fixed seeds, are built on first use and are kept in function statics; the
// replace and split texts are edited copies of one random text. String records are made before the
// timed loops, and results pass through DoNotOptimize so the work is not removed. The edits must
// keep the length at kTextSize, because the benchmarks pass that constant, not the size, when they
// make their records.
constexpr size_t kTextSize = 10 * 1024 * 1024;

// Holds only the letters a to z, so a comma, a digit or a capital in a derived text or a result
// can only come from the code that put it there.
std::string const& random_text()
{
    static std::string const text = [] {
        std::mt19937 random(1);
        std::string t(kTextSize, 'a');
        for (char& c : t)
            c = char('a' + random() % 26);
        return t;
    }();
    return text;
}

// Twenty letters in descending order. The chance of finding them in ten million random letters is
// practically nil, so the search should run through the whole text instead of stopping at an early
// match.
std::string const kNeedle = "zyxwvutsrqponmlkjihg";

void instrb_builtin(benchmark::State& state)
{
    TALVstring text = TALVstring::FromBytes(random_text().data(), uint32_t(kTextSize), kEncodingASCII);
    TALVstring find = TALVstring::FromCString(kNeedle.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(InStrBytes(0, text, find));
}
BENCHMARK(instrb_builtin)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void instrb_memmem(benchmark::State& state)
{
    std::string const& text = random_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(text.data(), text.size(), kNeedle.data(), kNeedle.size()));
}
BENCHMARK(instrb_memmem)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

// Writes "abc" over three letters at 0, 97, 194 and so on, which plants 108,101 matches that never
// overlap. Chance adds about 600 more, since one position in 26 * 26 * 26 = 17,576 reads "abc".
// Three bytes replace three, so the length does not change.
std::string const& replace_text()
{
    static std::string const text = [] {
        std::string t = random_text();
        for (size_t i = 0; i + 3 < t.size(); i += 97)
            t.replace(i, 3, "abc");
        return t;
    }();
    return text;
}

void replace_all_builtin(benchmark::State& state)
{
    TALVstring text = TALVstring::FromBytes(replace_text().data(), uint32_t(kTextSize), kEncodingASCII);
    TALVstring from = TALVstring::FromCString("abc");
    TALVstring to = TALVstring::FromCString("12345");
    for (auto _ : state)
        benchmark::DoNotOptimize(replaceAllB(text, from, to).record());
}
BENCHMARK(replace_all_builtin)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void replace_all_std(benchmark::State& state)
{
    // Copies the stretch before each match, then the replacement, and goes on after the match. For
    // "xabcy" it appends "x" and "12345", sets from to 4, and the append after the loop adds the
    // tail "y". Without that last append, everything after the final match would be lost.
    std::string const& text = replace_text();
    for (auto _ : state) {
        std::string out;
        size_t from = 0;
        for (size_t at; (at = text.find("abc", from)) != std::string::npos; from = at + 3) {
            out.append(text, from, at - from);
            out.append("12345");
        }
        out.append(text, from, std::string::npos);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(replace_all_std)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

// ReplaceAll ignores case: the same matches in upper case.
void replace_all_caseless_builtin(benchmark::State& state)
{
    TALVstring text = TALVstring::FromBytes(replace_text().data(), uint32_t(kTextSize), kEncodingASCII);
    // The text has no capitals, so this pattern matches only when case is ignored, and then at the
    // same places as "abc" in the exact search.
    TALVstring from = TALVstring::FromCString("ABC");
    TALVstring to = TALVstring::FromCString("12345");
    for (auto _ : state)
        benchmark::DoNotOptimize(replaceAll(text, from, to).record());
}
BENCHMARK(replace_all_caseless_builtin)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

// ReplaceAll in a double-byte page: a Shift_JIS text of N pieces of two
// double-byte characters and a letter, each letter replaced by a third
// double-byte character, N = 1,000, 10,000 and 40,000; the search ignores
// case and steps by characters. Against the find-and-append loop above on
// the same bytes.
constexpr uint32_t kShiftJIS = 0x0A01;

std::string double_byte_text(int64_t pieces)
{
    std::string t;
    for (int64_t i = 0; i < pieces; ++i)
        t += "\x82\xA0\x82\xA2" "a";
    return t;
}

// Each piece goes from 5 bytes to 6, as a two-byte character takes the place of the letter. The
// three sizes show how the cost grows: linear work takes about 10 times as long at 10,000 pieces
// as at 1,000, and 4 times as long again at 40,000.
void replace_all_double_byte_builtin(benchmark::State& state)
{
    std::string const bytes = double_byte_text(state.range(0));
    TALVstring text = TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kShiftJIS);
    TALVstring from = TALVstring::FromCString("a");
    TALVstring to = TALVstring::FromBytes("\x82\xA4", 2, kShiftJIS);
    for (auto _ : state) {
        TALVstring out = TALVstring::adopt(StringReplaceAll(text.record(), from.record(), to.record()));
        benchmark::DoNotOptimize(out.record());
    }
}
BENCHMARK(replace_all_double_byte_builtin)->Arg(1000)->Arg(10000)->Arg(40000)->Apply(IterationsFromEnvironment);

void replace_all_double_byte_std(benchmark::State& state)
{
    std::string const text = double_byte_text(state.range(0));
    for (auto _ : state) {
        std::string out;
        size_t from = 0;
        // A plain byte search is right for this text because no byte of its double-byte characters
        // equals 'a'. In Shift_JIS the second byte of a character can have that value, so other
        // characters in the text could give false matches here.
        for (size_t at; (at = text.find('a', from)) != std::string::npos; from = at + 1) {
            out.append(text, from, at - from);
            out.append("\x82\xA4");
        }
        out.append(text, from, std::string::npos);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(replace_all_double_byte_std)->Arg(1000)->Arg(10000)->Arg(40000)->Apply(IterationsFromEnvironment);

// Split of the same Shift_JIS text at its letters (N + 1 fields) and into
// its characters (3N fields), against splitting the bytes at 'a' into a
// vector of std::string.
void split_double_byte_builtin(benchmark::State& state)
{
    std::string const bytes = double_byte_text(state.range(0));
    TALVstring text = TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kShiftJIS);
    TALVstring at = TALVstring::FromCString("a");
    for (auto _ : state) {
        ArrayObject* fields = StringSplit(text.record(), at.record());
        benchmark::DoNotOptimize(fields);
        // The array is released in every iteration; otherwise up to 40,001 fields would pile up
        // with each pass.
        RuntimeUnlockArray(fields);
    }
}
BENCHMARK(split_double_byte_builtin)->Arg(1000)->Arg(10000)->Arg(40000)->Apply(IterationsFromEnvironment);

void split_double_byte_characters_builtin(benchmark::State& state)
{
    std::string const bytes = double_byte_text(state.range(0));
    TALVstring text = TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kShiftJIS);
    for (auto _ : state) {
        // A null delimiter asks for one field per character, so a piece gives three fields: two of
        // two bytes and one of one byte.
        ArrayObject* fields = StringSplit(text.record(), nullptr);
        benchmark::DoNotOptimize(fields);
        RuntimeUnlockArray(fields);
    }
}
BENCHMARK(split_double_byte_characters_builtin)->Arg(1000)->Arg(10000)->Arg(40000)->Apply(IterationsFromEnvironment);

void count_fields_double_byte_builtin(benchmark::State& state)
{
    std::string const bytes = double_byte_text(state.range(0));
    TALVstring text = TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kShiftJIS);
    TALVstring at = TALVstring::FromCString("a");
    for (auto _ : state)
        benchmark::DoNotOptimize(StringCountFields(text.record(), at.record()));
}
BENCHMARK(count_fields_double_byte_builtin)->Arg(1000)->Arg(10000)->Arg(40000)->Apply(IterationsFromEnvironment);

void count_fields_double_byte_std(benchmark::State& state)
{
    std::string const text = double_byte_text(state.range(0));
    // The number of fields is the number of delimiters plus one. The text ends with a delimiter,
    // so the last field counted is empty.
    for (auto _ : state)
        benchmark::DoNotOptimize(std::count(text.begin(), text.end(), 'a') + 1);
}
BENCHMARK(count_fields_double_byte_std)->Arg(1000)->Arg(10000)->Arg(40000)->Apply(IterationsFromEnvironment);

void split_double_byte_std(benchmark::State& state)
{
    std::string const text = double_byte_text(state.range(0));
    for (auto _ : state) {
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t at; (at = text.find('a', from)) != std::string::npos; from = at + 1)
            fields.emplace_back(text, from, at - from);
        // Adds the field after the last delimiter. It is empty here because the text ends in 'a',
        // but it is needed to reach the N + 1 fields of the built-in.
        fields.emplace_back(text, from, std::string::npos);
        benchmark::DoNotOptimize(fields.data());
    }
}
BENCHMARK(split_double_byte_std)->Arg(1000)->Arg(10000)->Arg(40000)->Apply(IterationsFromEnvironment);

std::string const& split_text()
{
    static std::string const text = [] {
        std::string t = random_text();
        // Overwrites single letters, so the length stays the same. Commas stand at 7, 18, 29 and
        // so on: the first field has 7 bytes, those between commas have 10 and the last has 2.
        // That makes 953,251 commas and 953,252 fields.
        for (size_t i = 7; i < t.size(); i += 11)
            t[i] = ',';
        return t;
    }();
    return text;
}

void split_join_builtin(benchmark::State& state)
{
    TALVstring text = TALVstring::FromBytes(split_text().data(), uint32_t(kTextSize), kEncodingASCII);
    TALVstring comma = TALVstring::FromCString(",");
    for (auto _ : state) {
        ArrayObject* fields = StringSplitB(text.record(), comma.record());
        // Joining with the delimiter used for the split rebuilds the original text, so each
        // iteration covers a full round trip.
        TALVstring joined = TALVstring::adopt(StringJoin(fields, comma.record()));
        benchmark::DoNotOptimize(joined.record());
        RuntimeUnlockArray(fields);
    }
}
BENCHMARK(split_join_builtin)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

// Split ignores case: a delimiter with a letter, "A", in the random letters
// (about one field in 26 bytes), in ASCII and in UTF-8.
void split_join_caseless_builtin(benchmark::State& state, uint32_t encoding)
{
    TALVstring text = TALVstring::FromBytes(random_text().data(), uint32_t(kTextSize), encoding);
    TALVstring letter = TALVstring::FromBytes("A", 1, encoding);
    for (auto _ : state) {
        ArrayObject* fields = StringSplit(text.record(), letter.record());
        TALVstring joined = TALVstring::adopt(StringJoin(fields, letter.record()));
        benchmark::DoNotOptimize(joined.record());
        RuntimeUnlockArray(fields);
    }
}
BENCHMARK_CAPTURE(split_join_caseless_builtin, ascii, kEncodingASCII)
    ->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);
BENCHMARK_CAPTURE(split_join_caseless_builtin, utf8, kEncodingUTF8)
    ->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void split_join_std(benchmark::State& state)
{
    std::string const& text = split_text();
    for (auto _ : state) {
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t at; (at = text.find(',', from)) != std::string::npos; from = at + 1)
            fields.emplace_back(text, from, at - from);
        fields.emplace_back(text, from, std::string::npos);
        std::string joined;
        // The joined text is exactly as long as the source, so one reservation is enough and the
        // appends never reallocate.
        joined.reserve(text.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                joined.push_back(',');
            joined.append(fields[i]);
        }
        benchmark::DoNotOptimize(joined.data());
    }
}
BENCHMARK(split_join_std)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

// Gives 100,000 texts of 4 to 15 letters, each letter upper or lower case at random, so that
// ignoring case affects the order.
std::vector<std::string> const& short_texts()
{
    static std::vector<std::string> const texts = [] {
        std::mt19937 random(3);
        std::vector<std::string> out(100000);
        for (std::string& s : out) {
            s.resize(4 + random() % 12);
            for (char& c : s)
                c = char((random() % 2 ? 'a' : 'A') + random() % 26);
        }
        return out;
    }();
    return texts;
}

void sort_runtime_compare(benchmark::State& state)
{
    std::vector<TALVstring> base;
    for (std::string const& s : short_texts())
        base.push_back(TALVstring::FromBytes(s.data(), uint32_t(s.size()), kEncodingWindowsLatin1));
    for (auto _ : state) {
        // The sort works in place, so each iteration starts from a fresh copy; without it, every
        // pass after the first would sort an already sorted list. The copy is part of the measured
        // time, here and in the collator version.
        std::vector<TALVstring> texts = base;
        std::sort(texts.begin(), texts.end(), [](TALVstring const& a, TALVstring const& b) {
            // std::sort needs a strict order, so equal texts must answer false both ways round.
            // Testing for less than or equal would break that rule.
            return RuntimeStringCompare(a.record(), b.record()) < 0;
        });
        benchmark::DoNotOptimize(texts.data());
    }
}
BENCHMARK(sort_runtime_compare)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void sort_collator(benchmark::State& state)
{
    // The texts converted to UTF-16 once, outside the timing.
    std::vector<std::u16string> base;
    for (std::string const& s : short_texts())
        base.emplace_back(s.begin(), s.end());
    for (auto _ : state) {
        std::vector<std::u16string> texts = base;
        std::sort(texts.begin(), texts.end(), [](std::u16string const& a, std::u16string const& b) {
            // The result is a code, not a signed difference, so it is compared with
            // CSTR_LESS_THAN. "abc" and "ABC" give the code for equal, which makes neither less
            // than the other. The lengths are passed explicitly, so the call does not look for a
            // terminator.
            return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), int(a.size()), b.data(),
                                  int(b.size())) == CSTR_LESS_THAN;
        });
        benchmark::DoNotOptimize(texts.data());
    }
}
BENCHMARK(sort_collator)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

} // namespace

BENCHMARK_MAIN();
