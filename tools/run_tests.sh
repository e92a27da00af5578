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
#
# Both trees are built with TALVEX_WERROR: a compiler warning in the
# project's own code fails the run.
#
# Before each long phase the script says what it does and about how long it
# takes on a quiet machine of 8 cores. The figures come from runs on a loaded
# machine of 8 cores (a load of 8 to 10 from other builds) with 4 jobs, the
# builds from an empty tree without a compiler cache: a phase's CPU time
# spread over 8 cores, plus the part that did not spread at 4 jobs (the last
# links, the longest tests). Measured there: the build 4 min 46 s of wall
# time and 18 minutes of CPU time, the sanitizer build 4 min 57 s and 15
# minutes, the sanitizer tests 51 s and 2 1/2 minutes (longest test 14 s),
# the tests 14 s and 24 s, the tests through the emulator 58 s and 3
# minutes. A loaded machine takes several times the quiet figures.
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

echo "== building the normal tree (runtime, tools, test programs, some 80 test"
echo "   applications, benchmarks): about 2 1/2 minutes on a quiet machine of 8 cores"
cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTALVEX_FORCE_EMULATOR="$force" -DTALVEX_WERROR=ON
cmake --build build -j "$jobs"
phase_done "build"

echo "== building the sanitizer tree (the same with AddressSanitizer and"
echo "   UndefinedBehaviorSanitizer, without benchmarks): about 3 minutes on a quiet"
echo "   machine of 8 cores"
cmake -S . -B build-sanitize -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Debug \
      -DTALVEX_SANITIZE=ON -DTALVEX_BENCHMARKS=OFF -DTALVEX_FORCE_EMULATOR="$force" \
      -DTALVEX_WERROR=ON
cmake --build build-sanitize -j "$jobs"
phase_done "sanitizer build"

# The configure step left a small i386 program behind; where it runs, i386
# programs run natively and leaks are looked for. Under the emulator the
# leak checker hangs: the emulator's wrapper (build*/emulate-i386) turns it
# off.
native=0
[ "$force" = "OFF" ] && timeout 60 build/i386-probe/probe >/dev/null 2>&1 && native=1

echo "== tests with sanitizers (i386 programs run natively: $native), some 1,300:"
echo "   about 30 seconds on a quiet machine of 8 cores where they run natively,"
echo "   several times that through the emulator"
ASAN_OPTIONS=detect_leaks=$native run_ctest build-sanitize
phase_done "sanitizer tests"
echo "== tests, some 1,300: about 10 seconds on a quiet machine of 8 cores where"
echo "   i386 programs run natively, about 30 seconds through the emulator"
run_ctest build
phase_done "tests"

if [ "$native" -eq 1 ]; then
    echo "== tests forced through the emulator (the normal tree configured again;"
    echo "   nothing is compiled again): about 30 seconds on a quiet machine of 8 cores"
    cmake -S . -B build -DTALVEX_FORCE_EMULATOR=ON
    cmake --build build -j "$jobs"
    run_ctest build
    phase_done "tests through the emulator"
fi

echo "== all tests passed"
printf '   %s\n' "${timings[@]}"
