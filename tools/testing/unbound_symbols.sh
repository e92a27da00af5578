#!/usr/bin/env bash
# tools/testing/unbound_symbols.sh
#
# The checked-in list of unbound symbol-table names against what the build's
# lister prints.
#
#   unbound_symbols.sh check LIST -- LISTER [ARG...]
#       Fails, naming the names that differ, when LISTER's output is not the
#       set of lines in LIST.
#   unbound_symbols.sh update LIST -- LISTER [ARG...]
#       Writes LISTER's output to LIST.
#
# LISTER is the command that runs talvex_unbound_symbols (through the
# emulator where the build uses one).
set -euo pipefail

if [ $# -lt 4 ] || [ "$3" != "--" ]; then
    echo "usage: unbound_symbols.sh check|update LIST -- LISTER [ARG...]" >&2
    exit 2
fi
mode="$1"
list="$2"
shift 3

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
if ! timeout --kill-after=10 120 "$@" > "$scratch/actual" 2> "$scratch/count"; then
    echo "== the lister failed: $*" >&2
    cat "$scratch/count" >&2
    exit 1
fi

case "$mode" in
    update)
        cp "$scratch/actual" "$list"
        echo "wrote $(wc -l < "$list") unbound names to $list"
        exit 0
        ;;
    check) ;;
    *) echo "unbound_symbols.sh: the mode is check or update, not $mode" >&2; exit 2 ;;
esac

if [ ! -r "$list" ]; then
    echo "== cannot read $list" >&2
    exit 1
fi
LC_ALL=C sort "$list" > "$scratch/listed"
LC_ALL=C sort "$scratch/actual" > "$scratch/unbound"
LC_ALL=C comm -23 "$scratch/listed" "$scratch/unbound" > "$scratch/now_bound"
LC_ALL=C comm -13 "$scratch/listed" "$scratch/unbound" > "$scratch/now_unbound"
if [ ! -s "$scratch/now_bound" ] && [ ! -s "$scratch/now_unbound" ]; then
    echo "$(wc -l < "$scratch/unbound") unbound names, as listed in $list"
    exit 0
fi

if [ -s "$scratch/now_bound" ]; then
    echo "== the build binds these names, which $list still lists:"
    sed 's/^/   /' "$scratch/now_bound"
fi
if [ -s "$scratch/now_unbound" ]; then
    echo "== the build leaves these names unbound, which $list does not list"
    echo "   (an entry point lost, misspelled, or defined static, inline or without"
    echo "   extern \"C\"? images that import it get \"was not exported\"):"
    sed 's/^/   /' "$scratch/now_unbound"
fi
echo "== when the change is meant, regenerate the list and commit it:"
echo "   cmake --build <build folder> --target update_unbound_symbols"
exit 1
