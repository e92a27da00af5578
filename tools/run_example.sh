#!/usr/bin/env bash
# Installs what is missing, builds the runtime and the example application
# (examples/greeting.c appended to the runtime: build/examples/greeting) and
# runs it with two arguments. Shows its output and exit code, and succeeds
# when both are what the example gives: its greeting, its program name and
# arguments, and exit code 3.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_packages.sh

cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i386-linux-toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target greeting

# The configure step left a small i386 program behind: where it does not run,
# the kernel cannot execute i386 programs and the example runs through the
# emulator. Every run is bounded in time: a hang fails the script.
runner=(timeout --kill-after=10 60)
if ! timeout 60 build/i386-probe/probe >/dev/null 2>&1; then
    runner+=(qemu-i386)
fi

arguments=(world "Talvex user")
output="$(mktemp)"
trap 'rm -f "$output"' EXIT
echo "== build/examples/greeting$(printf ' %q' "${arguments[@]}")"
set +e
"${runner[@]}" build/examples/greeting "${arguments[@]}" > "$output"
exit_code=$?
set -e
cat "$output"
echo "== exit code $exit_code"
if [ "$exit_code" -eq 124 ] || [ "$exit_code" -eq 137 ]; then
    echo "== the example did not end within 60 seconds" >&2
    exit 1
fi

if [ "$exit_code" -ne 3 ]; then
    echo "== the example should end with exit code 3" >&2
    exit 1
fi
if ! cmp -s "$output" examples/greeting.stdout; then
    echo "== the output differs from examples/greeting.stdout:" >&2
    diff -u -a examples/greeting.stdout "$output" | cat -A >&2
    exit 1
fi
echo "== the example ran as expected"
