#!/usr/bin/env bash
# tools/testing/map_in_gdb.sh --builder BUILDER --gdb GDB --work DIR -- OBJECT...
#
# Builds development files and the map of the round-trip objects, then has
# gdb source the map with made-up code and data bases (no process needed):
# an initialised global, a zeroed one and a function must each lie at its
# part's base plus the offset that the map's tables give.
set -euo pipefail

builder="" gdb="" work=""
while [ $# -gt 0 ]; do
    case "$1" in
        --builder) builder="$2"; shift 2 ;;
        --gdb) gdb="$2"; shift 2 ;;
        --work) work="$2"; shift 2 ;;
        --) shift; break ;;
        *) echo "map_in_gdb.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
rm -rf "$work"
mkdir -p "$work"
"$builder" --dat-folder "$work/app.dat" --map "$work/app.map" "$@"

code_base=0x10000000 data_base=0x20000000
# The start of a section of the helper object in the data part's table, and
# the offset of a function in the function table.
section_start() { awk -v s="$1" '$1 == "#" && $4 ~ /round_trip_helper/ && $5 == s { print $2; exit }' "$work/app.map"; }
function_start() { awk -v f="$1" '$1 == "#" && $3 == f { print $2; exit }' "$work/app.map"; }
expect() { printf '%s is at 0x%x' "$1" $(( $2 + $3 )); }

out=$("$gdb" -batch -nx -ex "set \$talvex_code = $code_base" -ex "set \$talvex_data = $data_base" \
             -ex "source $work/app.map" -ex 'info address helper_counter' -ex 'info address helper_zeroed' \
             -ex 'info address helper_function' 2>&1)
status=0
for want in "$(expect '"helper_counter"' "$data_base" "$(section_start .data)")" \
            "$(expect '"helper_zeroed"' "$data_base" "$(section_start .bss)")" \
            "$(expect '"helper_function"' "$code_base" "$(function_start helper_function)")"; do
    if ! grep -qF "Symbol $want" <<<"$out"; then
        echo "map_in_gdb.sh: gdb does not say: Symbol $want" >&2
        status=1
    fi
done
[ $status -eq 0 ] || { echo "gdb said:"; echo "$out"; } >&2
exit $status
