#!/usr/bin/env bash
# Installs what is missing, builds the runtime and the example application
# (examples/hello_world.c appended to the runtime: build/examples/hello_world)
# and runs it with two arguments. Shows its output and exit code, and
# succeeds when both are what the example gives: "Hello, World!", one line
# per argument, and the number of arguments (2) as the exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_packages.sh

cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i386-linux-toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target hello_world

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
echo "== build/examples/hello_world$(printf ' %q' "${arguments[@]}")"
set +e
"${runner[@]}" build/examples/hello_world "${arguments[@]}" > "$output"
exit_code=$?
set -e
cat "$output"
echo "== exit code $exit_code"
if [ "$exit_code" -eq 124 ] || [ "$exit_code" -eq 137 ]; then
    echo "== the example did not end within 60 seconds" >&2
    exit 1
fi

if [ "$exit_code" -ne 2 ]; then
    echo "== the example should end with exit code 2" >&2
    exit 1
fi
if ! cmp -s "$output" examples/hello_world.stdout; then
    echo "== the output differs from examples/hello_world.stdout:" >&2
    diff -u -a examples/hello_world.stdout "$output" | cat -A >&2
    exit 1
fi
echo "== the example ran as expected"
