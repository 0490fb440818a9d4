#!/usr/bin/env bash
# Builds the display tests with AddressSanitizer in build-asan/ and runs the render-pass tests,
# whose aborted passes unwind from the bus and the cycle-charging path back into the
# transaction, under a private X server. Exits non-zero on a finding or a failed test.
# Usage: scripts/render_pass_asan.sh [--build-only | --run-only]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
mode="${1:-}"
# The compiler cache is used where one is installed; a clean machine builds without it.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f build-asan/build.ninja ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${launcher[@]}" -DCORVANTIX_BUILD_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address -fno-omit-frame-pointer" \
    "-DCMAKE_C_FLAGS=-fsanitize=address -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address >/dev/null
fi
if [ "$mode" != --run-only ]; then
  cmake --build build-asan -j"$jobs" --target cvx_test_display
fi
[ "$mode" = --build-only ] && exit 0
# Mesa's software driver keeps allocations for the process: leaks are not what this looks for.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1"
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
# An X server of its own, which takes a free display number itself.
env -u DISPLAY tests/display/with_display.sh build-asan/tests/cvx_test_display --gtest_filter='RenderPass*:GlPass*'
