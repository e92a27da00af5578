#!/usr/bin/env bash
# Instructions of one iteration of one benchmark: the benchmark runs alone
# (FILTER is a --benchmark_filter expression that should match exactly one
# registration ending in ->Apply(IterationsFromEnvironment)) at LOW and HIGH
# iterations, and the difference of the two counts, divided by HIGH - LOW,
# is printed, so that start-up and set-up cancel.
#
#   bench/instructions/per_operation.sh PROGRAM FILTER [LOW HIGH]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
filter="$2"
low="${3:-1}"
high="${4:-3}"
count() {
    TALVEX_BENCH_ITERATIONS="$1" "$here/count_instructions.sh" "$program" \
        --benchmark_filter="$filter" 2>&1 >/dev/null | sed -n 's/^instructions: //p'
}
a="$(count "$low")"
b="$(count "$high")"
if [ -z "$a" ] || [ -z "$b" ]; then
    echo "no count for $filter" >&2
    exit 1
fi
echo "$filter: $(( (b - a) / (high - low) )) instructions per iteration"
