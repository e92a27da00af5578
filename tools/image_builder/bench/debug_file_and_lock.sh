#!/usr/bin/env bash
# tools/image_builder/bench/debug_file_and_lock.sh
#
# Instruction counts (qemu-i386 with the counting plugin) of what the
# builder's check of the runtime's debug file and the development folder's
# lock cost, for two build trees side by side (before and after a change):
#
#   - an application appended to a runtime whose debug file of 1, 10 and
#     40 MB lies beside it (the probe's debug file with zeros after it: the
#     build id matches, so the CRC-32 of the whole file is computed), beside
#     zlib's crc32 over the same file, the peer;
#   - an application appended to the real runtime, its debug file beside it;
#   - a build of a development-mode folder, and a start of the runtime in it.
#
#   debug_file_and_lock.sh BEFORE_BUILD AFTER_BUILD WORK
#
# WORK is a folder of its own, made anew.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
count="$here/../../../bench/instructions/count_instructions.sh"
before="$(cd "$1" && pwd)"
after="$(cd "$2" && pwd)"
work="$3"
rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

instructions() {   # PROGRAM ARGUMENTS...: the count, the program's own output dropped
    "$count" "$@" 2>&1 >/dev/null | sed -n 's/^instructions: //p'
}

# The peer: zlib's crc32 over a file, read in pieces of 1 MB.
cat > "$work/zlib_crc.c" <<'C'
#include <stdio.h>
#include <zlib.h>
int main(int argc, char** argv)
{
    static unsigned char buffer[1 << 20];
    FILE* file = fopen(argv[1], "rb");
    uLong crc = crc32(0, Z_NULL, 0);
    size_t n;
    while (file && (n = fread(buffer, 1, sizeof buffer, file)) > 0)
        crc = crc32(crc, buffer, (uInt)n);
    printf("%08lx\n", crc);
    return file ? 0 : 1;
}
C
gcc -m32 -O2 "$work/zlib_crc.c" -o "$work/zlib_crc" -lz

objects() {   # BUILD: the objects of one small application
    echo "$1/tools/fixtures/round_trip_entry.S.o $1/tools/fixtures/round_trip_helper.c.o"
}

printf '%-52s %14s %14s %14s\n' "case" "before" "after" "zlib crc32"
for megabytes in 1 10 40; do
    row=()
    for side in before after; do
        tree="${!side}"
        rt="$work/$side-$megabytes/rt"
        mkdir -p "$rt" "$work/$side-$megabytes/out"
        cp "$tree/tools/talvex_locator_probe" "$rt/"
        cp "$tree/tools/talvex_locator_probe.debug" "$rt/"
        head -c $((megabytes << 20)) /dev/zero >> "$rt/talvex_locator_probe.debug"
        # shellcheck disable=SC2046
        row+=("$(instructions "$tree/tools/talvex_image_builder_i386" --output "$work/$side-$megabytes/out/app" \
                 --runtime "$rt/talvex_locator_probe" $(objects "$tree"))")
    done
    row+=("$(instructions "$work/zlib_crc" "$work/after-$megabytes/rt/talvex_locator_probe.debug")")
    printf '%-52s %14s %14s %14s\n' "append, a debug file of $megabytes MB beside the runtime" "${row[@]}"
done

row=()
for side in before after; do
    tree="${!side}"
    mkdir -p "$work/$side-runtime"
    # shellcheck disable=SC2046
    row+=("$(instructions "$tree/tools/talvex_image_builder_i386" --output "$work/$side-runtime/app" \
             --runtime "$tree/talvex" $(objects "$tree"))")
done
row+=("$(instructions "$work/zlib_crc" "$after/talvex.debug")")
printf '%-52s %14s %14s %14s\n' "append to the runtime, talvex.debug beside it" "${row[@]}"

row=()
start=()
for side in before after; do
    tree="${!side}"
    # shellcheck disable=SC2046
    instructions "$tree/tools/talvex_image_builder_i386" --dat-folder "$work/$side-dat" $(objects "$tree") >/dev/null
    # shellcheck disable=SC2046
    row+=("$(instructions "$tree/tools/talvex_image_builder_i386" --dat-folder "$work/$side-dat" \
             $(objects "$tree"))")
    start+=("$(cd "$work/$side-dat" && instructions "$tree/talvex")")
done
printf '%-52s %14s %14s %14s\n' "a development-mode folder built again" "${row[@]}" "-"
printf '%-52s %14s %14s %14s\n' "a start of the runtime in it" "${start[@]}" "-"
