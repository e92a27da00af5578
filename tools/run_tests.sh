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

echo "== tests with sanitizers"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-sanitize -j "$jobs" --output-on-failure
echo "== tests"
ctest --test-dir build -j "$jobs" --output-on-failure
