#!/usr/bin/env bash
# tools/testing/app_declarations.sh
#
# Checks tools/app/talvex_runtime_functions.h, the generated prototypes of
# the runtime functions for C applications:
#   - it is what tools/generate_app_declarations.py makes of the runtime's
#     declarations today (a changed declaration must be regenerated);
#   - tools/app/talvex_app.h, which includes it, compiles as C with the
#     application flags and -Werror;
#   - every function it declares (as the compiler sees them, gcc -aux-info)
#     is a name of tools/symbol_names.txt, and every name of the table is
#     declared or listed at the header's end with a reason.
#
#   app_declarations.sh --source-root DIR --work DIR --compiler CC --flags "FLAGS"
set -u

root="" work="" compiler="" flags=""
while [ $# -gt 0 ]; do
    case "$1" in
        --source-root) root="$2"; shift 2 ;;
        --work) work="$2"; shift 2 ;;
        --compiler) compiler="$2"; shift 2 ;;
        --flags) flags="$2"; shift 2 ;;
        *) echo "app_declarations.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ -z "$root" ] || [ -z "$work" ] || [ -z "$compiler" ]; then
    echo "app_declarations.sh: --source-root, --work and --compiler are needed" >&2
    exit 2
fi

fail() {
    echo "app_declarations.sh: $*" >&2
    exit 1
}

header="$root/tools/app/talvex_runtime_functions.h"
python3 "$root/tools/generate_app_declarations.py" --root "$root" --check \
    || fail "the header is not what the runtime's declarations give"

rm -rf "$work"
mkdir -p "$work"
printf '#include "tools/app/talvex_app.h"\n' >"$work/includes_header.c"
read -r -a flag_words <<<"$flags"
"$compiler" "${flag_words[@]}" -Werror -I"$root" -aux-info "$work/declared.txt" \
    -c "$work/includes_header.c" -o "$work/includes_header.o" \
    || fail "tools/app/talvex_app.h does not compile as C with the application flags"

# Names as the compiler declared them from the generated header.
grep -F "talvex_runtime_functions.h:" "$work/declared.txt" \
    | sed -E 's/^[^*]*\*\/ *//; s/ *\(.*$//; s/.*[ *]//' | sort -u >"$work/declared_names.txt"
grep -E '^[A-Za-z_]' "$root/tools/symbol_names.txt" | sort -u >"$work/table_names.txt"
# The listed names: " *   Name: reason".
sed -n '/names of the symbol table that this header does not declare/,/\*\//p' "$header" \
    | sed -nE 's/^ \*   ([A-Za-z_][A-Za-z0-9_]*): (.+)$/\1/p' | sort -u >"$work/listed_names.txt"

[ -s "$work/declared_names.txt" ] || fail "the compiler saw no declarations from $header"
extra="$(comm -23 "$work/declared_names.txt" "$work/table_names.txt")"
[ -z "$extra" ] || fail "declared but not in tools/symbol_names.txt: $(echo $extra)"
both="$(comm -12 "$work/declared_names.txt" "$work/listed_names.txt")"
[ -z "$both" ] || fail "declared and also listed as not declared: $(echo $both)"
lacking="$(comm -23 "$work/table_names.txt" <(sort -u "$work/declared_names.txt" "$work/listed_names.txt"))"
[ -z "$lacking" ] || fail "in tools/symbol_names.txt but neither declared nor listed with a reason: $(echo $lacking)"
echo "== $(wc -l <"$work/declared_names.txt") names declared, $(wc -l <"$work/listed_names.txt") listed with a reason"
