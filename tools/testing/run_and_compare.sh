#!/usr/bin/env bash
# tools/testing/run_and_compare.sh
#
# Runs one program and compares what it wrote to standard output and
# standard error, byte for byte, and its exit code with what a test expects;
# shows the differences and fails on any mismatch.
#
#   run_and_compare.sh [--cwd DIR] [--stdin FILE] [--stdout FILE] [--stderr FILE]
#                      [--exit CODE] [--emulator PROGRAM] [--time-limit SECONDS]
#                      [--temporary-folder DIR] -- PROGRAM [:ARG...]
#
# The program's temporary folder (TMPDIR) is a folder of its own: the one
# given, emptied before the run and kept after it for a later look, or else
# one inside this script's scratch folder. What the runtime keeps there (the
# private temporary folder, named Mutexes' lock files, the plug-in
# installation's mutex) is then never shared with another test, nor with a
# test run beside this one on the same machine.
# A stream without an expected file must stay empty. Every argument of the
# program carries a leading ":" (so that empty arguments survive CMake),
# which is taken off here. A program that runs longer than the time limit
# (240 seconds unless given) is stopped and fails the test.
set -u

cwd="."
stdin_file="/dev/null"
expect_stdout=""
expect_stderr=""
expect_exit=0
emulator=""
time_limit=240
temporary_folder=""
while [ $# -gt 0 ]; do
    case "$1" in
        --cwd) cwd="$2"; shift 2 ;;
        --stdin) stdin_file="$2"; shift 2 ;;
        --stdout) expect_stdout="$2"; shift 2 ;;
        --stderr) expect_stderr="$2"; shift 2 ;;
        --exit) expect_exit="$2"; shift 2 ;;
        --emulator) emulator="$2"; shift 2 ;;
        --time-limit) time_limit="$2"; shift 2 ;;
        --temporary-folder) temporary_folder="$2"; shift 2 ;;
        --) shift; break ;;
        *) echo "run_and_compare.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ $# -lt 1 ]; then
    echo "run_and_compare.sh: no program given" >&2
    exit 2
fi
program="$1"
shift
arguments=()
for argument in "$@"; do
    arguments+=("${argument#:}")
done

if [ ! -d "$cwd" ]; then
    echo "run_and_compare.sh: the working directory $cwd does not exist" >&2
    exit 2
fi
for file in "$stdin_file" "$expect_stdout" "$expect_stderr"; do
    if [ -n "$file" ] && [ ! -r "$file" ]; then
        echo "run_and_compare.sh: cannot read $file" >&2
        exit 2
    fi
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
: > "$scratch/empty"
if [ -n "$temporary_folder" ]; then
    rm -rf "$temporary_folder"
else
    temporary_folder="$scratch/tmp"
fi
mkdir -p "$temporary_folder" || exit 2

command=("$program" "${arguments[@]}")
[ -n "$emulator" ] && command=("$emulator" "${command[@]}")
# A program that hangs is stopped and the test fails with a clear message.
(cd "$cwd" && TMPDIR="$temporary_folder" exec timeout --kill-after=10 "$time_limit" "${command[@]}") \
    < "$stdin_file" > "$scratch/stdout" 2> "$scratch/stderr"
exit_code=$?
if [ "$exit_code" -eq 124 ] || [ "$exit_code" -eq 137 ]; then
    echo "== the program did not end within $time_limit seconds: ${command[*]} (in $cwd)"
    exit 1
fi

failed=0
compare() {
    local stream="$1" expected="$2" actual="$3"
    [ -n "$expected" ] || expected="$scratch/empty"
    if ! cmp -s "$expected" "$actual"; then
        failed=1
        echo "== $stream differs from ${2:-(nothing)}:"
        # cat -A shows what a plain diff hides: CR (^M), line ends ($), NULs.
        diff -u -a --label expected --label actual "$expected" "$actual" | cat -A | head -n 80
    fi
}
compare "standard output" "$expect_stdout" "$scratch/stdout"
compare "standard error" "$expect_stderr" "$scratch/stderr"
if [ "$exit_code" != "$expect_exit" ]; then
    failed=1
    echo "== exit code $exit_code, expected $expect_exit"
fi
if [ $failed -ne 0 ]; then
    echo "== command: ${command[*]} (in $cwd)"
    exit 1
fi
exit 0
