#!/usr/bin/env bash
# Installs what is missing, builds the runtime and the example application
# (examples/hello_world.c appended to the runtime: build/examples/hello_world)
# and runs it with two arguments. Shows its output and exit code, and
# succeeds when both are what the example gives: "Hello, World!", one line
# per argument, and the number of arguments (2) as the exit code.
#
# The build is the long part. The time it announces comes from a build of an
# empty tree on a loaded machine of 8 cores (a load of about 8 from other
# builds), with 4 jobs and no compiler cache: 58 s of wall time and 3 1/2
# minutes of CPU time, which spread over 8 quiet cores, with the runtime's
# link on one, is about 35 s. A loaded machine takes several times as long.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_packages.sh

echo "== configuring the build folder and building the runtime, the image builder"
echo "   and the example (some 300 sources): about 35 seconds on a quiet machine of"
echo "   8 cores, a few minutes on a loaded one"
# A new build folder is made for Ninja; one made earlier keeps its generator.
generator=()
[ -f build/CMakeCache.txt ] || generator=(-G Ninja)
cmake "${generator[@]}" -S . -B build -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i386-linux-toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target hello_world.image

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
