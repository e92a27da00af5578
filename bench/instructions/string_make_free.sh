#!/usr/bin/env bash
# Instructions of one make-and-free of a string record, before and after a
# change, beside std::string, in one run: Chr (1,024 calls an iteration), a
# one-byte Left (1,000) and a 1,000-byte text (1,000).
#
#   bench/instructions/string_make_free.sh BEFORE_STRING_BENCH AFTER_STRING_BENCH
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
for program in "$1" "$2"; do
    echo "== $program"
    for filter in string_record_chr std_string_chr string_record_left_one std_string_substr/1 \
                  string_record_long_make_free std_string_long_make_free; do
        "$here/instructions/per_operation.sh" "$program" "^$filter/" 1 5
    done
done
