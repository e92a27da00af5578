#!/usr/bin/env bash
# tools/testing/compare_builders.sh
#
# Runs the build machine's own builder and the i386 one with the same
# arguments and fails unless they write the same bytes.
#
#   compare_builders.sh [--emulator PROGRAM] (--file|--folder) OPTION
#                       -- HOST_TOOL I386_TOOL -- ARG...
#
# Each builder gets ARG... and then OPTION naming an output of its own in a
# scratch folder: a file (--file, e.g. --output) or a folder of files
# (--folder, e.g. --dat-folder). The i386 builder runs through PROGRAM when
# one is given. Both must succeed; then the outputs are compared byte for
# byte, and the first difference is shown.
set -u

emulator=""
kind=""
output_option=""
while [ $# -gt 0 ]; do
    case "$1" in
        --emulator) emulator="$2"; shift 2 ;;
        --file|--folder) kind="${1#--}"; output_option="$2"; shift 2 ;;
        --) shift; break ;;
        *) echo "compare_builders.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ -z "$kind" ] || [ $# -lt 3 ] || [ "$3" != "--" ]; then
    echo "compare_builders.sh: usage: [--emulator PROGRAM] (--file|--folder) OPTION" \
         "-- HOST_TOOL I386_TOOL -- ARG..." >&2
    exit 2
fi
host_tool="$1"
i386_tool="$2"
shift 3

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

run() {
    local name="$1"
    shift
    if ! timeout --kill-after=10 240 "$@" "$output_option" "$scratch/$name" \
            > "$scratch/$name.log" 2>&1; then
        echo "== the $name builder failed: $* $output_option $scratch/$name"
        cat "$scratch/$name.log"
        exit 1
    fi
}
run host "$host_tool" "$@"
if [ -n "$emulator" ]; then
    run i386 "$emulator" "$i386_tool" "$@"
else
    run i386 "$i386_tool" "$@"
fi

files=("$output_option")
if [ "$kind" = "folder" ]; then
    if ! diff -q <(cd "$scratch/host" && ls -A) <(cd "$scratch/i386" && ls -A) > /dev/null; then
        echo "== the builders wrote different files:"
        diff <(cd "$scratch/host" && ls -A) <(cd "$scratch/i386" && ls -A)
        exit 1
    fi
    files=($(cd "$scratch/host" && ls -A))
fi
failed=0
for file in "${files[@]}"; do
    host="$scratch/host"
    i386="$scratch/i386"
    if [ "$kind" = "folder" ]; then
        host="$host/$file"
        i386="$i386/$file"
    fi
    if ! cmp "$host" "$i386"; then
        echo "== $file: $(stat -c %s "$host") bytes from the host builder," \
             "$(stat -c %s "$i386") from the i386 one"
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "== the builders wrote the same ${#files[@]} file(s)"
exit "$failed"
