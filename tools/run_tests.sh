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
# takes on a quiet machine of 8 cores and of 2 cores, with i386 programs run
# through the emulator (the slower way). The figures were measured so, each
# from a fresh clone without a compiler cache, the whole script at once: on
# 8 cores the build 219 s, the sanitizer build 217 s, the sanitizer tests
# 207 s and the tests 61 s; on 2 cores (taskset -c 0,1) 543 s, 500 s, 350 s
# and 93 s, 25 minutes in all. A loaded machine takes several times as long.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_packages.sh

jobs=$(nproc)
# A new tree is made for Ninja, which starts far fewer processes than make
# (a cmake process for every message and dependency scan); a tree made
# earlier keeps the generator it was made with.
generator_of() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }
toolchain="$PWD/cmake/i386-linux-toolchain.cmake"
# Every test has a timeout of its own (CMakeLists.txt); this one also holds
# for a tree configured before that.
ctest_options=(-j "$jobs" --output-on-failure --timeout 600)
force="${TALVEX_FORCE_EMULATOR:-OFF}"
timings=()
phase_start=$SECONDS
phase_done() {
    timings+=("$1: $((SECONDS - phase_start)) s${longest_test:+ (longest test: $longest_test)}")
    phase_start=$SECONDS
    longest_test=""
}
# Runs the tests of tree $1 and keeps the longest one for the summary. A
# unit-test program runs as a few CTest tests, each a share of its cases;
# when one fails, the cases that failed in it, and any case that a crash or
# the time limit cut short (its "[ RUN ]" line has no result), are named
# again at the end, from the output that --output-on-failure printed.
longest_test=""
run_ctest() {
    local tree="$1" log="$1/ctest-output.log" status=0
    ctest --test-dir "$tree" "${ctest_options[@]}" 2>&1 | tee "$log" || status=$?
    longest_test="$(awk '$3 ~ /^#[0-9]+:$/ && $NF == "sec" { print $(NF-1) " s, " $4 }' "$log" \
                    | sort -g | tail -1)"
    if [ "$status" -ne 0 ]; then
        echo "== cases that failed in $tree:"
        awk '/^\[ RUN      \] / { open[$4] = 1 }
             /^\[       OK \] / { delete open[$4] }
             /^\[  FAILED  \] [^ ]+(, where .*)? \([0-9]+ ms\)$/ {
                 name = $4; sub(/,$/, "", name); delete open[name]; print "   " name }
             END { for (name in open) print "   " name " (did not finish: crashed or timed out)" }' \
            "$log" | sort -u
    fi
    return "$status"
}

echo "== building the normal tree (runtime, tools, test programs, some 80 test"
echo "   applications, benchmarks): about 4 minutes on a quiet machine of 8 cores,"
echo "   9 minutes on 2 cores"
cmake $(generator_of build) -S . -B build -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTALVEX_FORCE_EMULATOR="$force" -DTALVEX_WERROR=ON
cmake --build build -j "$jobs"
phase_done "build"

echo "== building the sanitizer tree (the same with AddressSanitizer and"
echo "   UndefinedBehaviorSanitizer, without benchmarks): about 4 minutes on a"
echo "   quiet machine of 8 cores, 8 1/2 minutes on 2 cores"
cmake $(generator_of build-sanitize) -S . -B build-sanitize -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Debug \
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

echo "== tests with sanitizers (i386 programs run natively: $native), some 1,500 cases"
echo "   in some 190 CTest tests: through the emulator about 3 1/2 minutes on a quiet"
echo "   machine of 8 cores, 6 minutes on 2 cores; natively a fraction of that"
ASAN_OPTIONS=detect_leaks=$native run_ctest build-sanitize
phase_done "sanitizer tests"
echo "== tests, some 1,500 cases in some 190 CTest tests: through the emulator about"
echo "   1 minute on a quiet machine of 8 cores, 1 1/2 minutes on 2 cores; natively a"
echo "   fraction of that"
run_ctest build
phase_done "tests"

if [ "$native" -eq 1 ]; then
    echo "== tests forced through the emulator (the normal tree configured again;"
    echo "   nothing is compiled again): about 1 minute on a quiet machine of 8 cores,"
    echo "   1 1/2 minutes on 2 cores"
    cmake -S . -B build -DTALVEX_FORCE_EMULATOR=ON
    cmake --build build -j "$jobs"
    run_ctest build
    phase_done "tests through the emulator"
fi

echo "== all tests passed"
printf '   %s\n' "${timings[@]}"
