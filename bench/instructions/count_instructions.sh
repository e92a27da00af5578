#!/usr/bin/env bash
# Runs an i386 program under qemu-i386 with the counting plugin and prints
# "instructions: N" on standard error when it ends. The plugin is compiled
# for the build machine on first use, beside this script's output folder.
#
#   bench/instructions/count_instructions.sh PROGRAM [ARGUMENTS...]
#
# Compare two runs that differ only in how much work they do (an iteration
# count, a row count): the difference of the totals is the work of the extra
# part, and the set-up cancels.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${TALVEX_COUNT_PLUGIN_DIR:-${TMPDIR:-/tmp}/talvex-count-plugin}"
plugin="$out/count_plugin.so"
if [ ! -f "$plugin" ] || [ "$here/count_plugin.c" -nt "$plugin" ]; then
    mkdir -p "$out"
    cc -shared -fPIC -O2 "$here/count_plugin.c" -o "$plugin"
fi
exec qemu-i386 -plugin "$plugin" "$@"
