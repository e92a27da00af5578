// bench/query_parameter_bench.cpp
//
// A DatabaseQuery's text with its "%1" replaced by the parameter, at 1,000,
// 10,000 and 40,000 parameters in one text, against the same replacement
// written into one std::string (the literal appended at each "%1").
#include "database/classes/database_classes.h"
#include "runtime/strings/string_record.h"

#include "bench/fixed_iterations.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Both benchmarks take the same text from query_text, an IN list with the asked number of "%1"
// marks, built before the timed loop so that only the replacement is measured. One passes the text
// and the raw parameter to SubstituteQueryParameter as string records. The other walks the bytes
// itself and appends to a std::string that starts empty in each iteration.
std::string query_text(int64_t parameters)
{
    std::string sql = "SELECT * FROM t WHERE n IN (";
    for (int64_t i = 0; i < parameters; ++i)
        sql += i ? ", %1" : "%1";
    return sql + ")";
}

void query_parameter_substitution(benchmark::State& state)
{
    std::string const sql = query_text(state.range(0));
    TALVstring const text = TALVstring::FromBytes(sql.data(), uint32_t(sql.size()), kEncodingASCII);
    TALVstring const parameter = TALVstring::FromCString("O'Hara");
    for (auto _ : state) {
        TALVstring result = SubstituteQueryParameter(text.record(), parameter.record());
        benchmark::DoNotOptimize(result.Length());
    }
}
BENCHMARK(query_parameter_substitution)->Arg(1000)->Arg(10000)->Arg(40000)->Apply(IterationsFromEnvironment);

void std_string_parameter_substitution(benchmark::State& state)
{
    std::string const sql = query_text(state.range(0));
    // O'Hara already in its SQL form, quoted and with the inner quote doubled, so the loop below
    // only copies.
    std::string const literal = "'O''Hara'";
    for (auto _ : state) {
        std::string result;
        for (size_t i = 0; i < sql.size(); ++i) {
            // The length test comes before sql[i + 1] is read, so a '%' in last place is copied
            // like other text.
            if (sql[i] == '%' && i + 1 < sql.size() && sql[i + 1] == '1') {
                result += literal;
                ++i;
            } else {
                result += sql[i];
            }
        }
        benchmark::DoNotOptimize(result.size());
    }
}
BENCHMARK(std_string_parameter_substitution)->Arg(1000)->Arg(10000)->Arg(40000)->Apply(IterationsFromEnvironment);

} // namespace
BENCHMARK_MAIN();
