#!/usr/bin/env bash
# Runs the whole test suite (builds first if needed). Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j"$(nproc)"
scripts/fuzz.sh
scripts/tsan.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
