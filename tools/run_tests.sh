#!/usr/bin/env bash
# Installs what is missing, builds everything (runtime, tools, tests,
# benchmarks) and runs the tests, then builds and runs the unit tests again
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_packages.sh

jobs=$(nproc)
toolchain="$PWD/cmake/i386-linux-toolchain.cmake"

cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Debug \
      -DTALVEX_SANITIZE=ON -DTALVEX_BENCHMARKS=OFF
cmake --build build-sanitize -j "$jobs"

# Leaks are looked for where i386 programs run natively; the leak checker
# is not used under the emulator.
leaks=0
build/i386-probe/probe 2>/dev/null && leaks=1
echo "== tests with sanitizers (leak checks: $leaks)"
ASAN_OPTIONS=detect_leaks=$leaks ctest --test-dir build-sanitize -j "$jobs" --output-on-failure
echo "== tests"
ctest --test-dir build -j "$jobs" --output-on-failure
