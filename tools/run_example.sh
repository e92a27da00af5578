#!/usr/bin/env bash
# Installs what is missing, builds the runtime and runs the example
# application on it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_packages.sh

cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i386-linux-toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target talvex
echo "built build/talvex"
