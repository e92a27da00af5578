#!/usr/bin/env bash
# Installs what is missing, builds everything (runtime, tools, tests,
# benchmarks) and runs the tests, then builds and runs the tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer.
#
# Both ways of running i386 programs are proven on whatever machine this runs
# on: where the kernel runs them natively, the normal tree is configured once
# more with TALVEX_FORCE_EMULATOR and its tests run again through qemu-i386
# (nothing is built again: the builders are the build machine's own programs
# in both trees). The sanitizer tree is not run twice: its tests under the
# emulator take many times as long. Where the kernel cannot run them, both
# trees use the emulator anyway. TALVEX_FORCE_EMULATOR=ON in the environment
# runs everything as such a machine would, through the emulator. Each phase's
# time, and the longest test of each test phase, is shown at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_packages.sh

jobs=$(nproc)
toolchain="$PWD/cmake/i386-linux-toolchain.cmake"
# Every test has a timeout of its own (CMakeLists.txt); this one also holds
# for a tree configured before that.
ctest_options=(-j "$jobs" --output-on-failure --timeout 300)
force="${TALVEX_FORCE_EMULATOR:-OFF}"
timings=()
phase_start=$SECONDS
phase_done() {
    timings+=("$1: $((SECONDS - phase_start)) s${longest_test:+ (longest test: $longest_test)}")
    phase_start=$SECONDS
    longest_test=""
}
# Runs the tests of tree $1 and keeps the longest one for the summary.
longest_test=""
run_ctest() {
    local tree="$1" log="$1/ctest-output.log" status=0
    ctest --test-dir "$tree" "${ctest_options[@]}" 2>&1 | tee "$log" || status=$?
    longest_test="$(awk '$3 ~ /^#[0-9]+:$/ && $NF == "sec" { print $(NF-1) " s, " $4 }' "$log" \
                    | sort -g | tail -1)"
    return "$status"
}

cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTALVEX_FORCE_EMULATOR="$force"
cmake --build build -j "$jobs"
phase_done "build"

cmake -S . -B build-sanitize -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Debug \
      -DTALVEX_SANITIZE=ON -DTALVEX_BENCHMARKS=OFF -DTALVEX_FORCE_EMULATOR="$force"
cmake --build build-sanitize -j "$jobs"
phase_done "sanitizer build"

# The configure step left a small i386 program behind; where it runs, i386
# programs run natively and leaks are looked for. Under the emulator the
# leak checker hangs: the emulator's wrapper (build*/emulate-i386) turns it
# off.
native=0
[ "$force" = "OFF" ] && timeout 60 build/i386-probe/probe >/dev/null 2>&1 && native=1

echo "== tests with sanitizers (i386 programs run natively: $native)"
ASAN_OPTIONS=detect_leaks=$native run_ctest build-sanitize
phase_done "sanitizer tests"
echo "== tests"
run_ctest build
phase_done "tests"

if [ "$native" -eq 1 ]; then
    echo "== tests forced through the emulator"
    cmake -S . -B build -DTALVEX_FORCE_EMULATOR=ON
    cmake --build build -j "$jobs"
    run_ctest build
    phase_done "tests through the emulator"
fi

echo "== all tests passed"
printf '   %s\n' "${timings[@]}"
