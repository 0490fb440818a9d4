#!/usr/bin/env bash
# Builds the display tests with AddressSanitizer and runs the render-pass tests, whose aborted
# passes unwind from the bus and the cycle-charging path back into the transaction, under a
# private X server. Exits non-zero on a finding or a failed test.
# The test binary is built in the fuzz build's folder (build-fuzz/, clang, everything compiled
# with AddressSanitizer): the runtime the fuzz targets compiled there is the one it links, so
# only the display tests themselves are compiled for it. It must not build while scripts/fuzz.sh
# builds in the same folder (scripts/test.sh runs the two builds one after the other).
# Usage: scripts/render_pass_asan.sh [--build-only | --run-only]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
mode="${1:-}"
if [ "$mode" != --run-only ]; then
  scripts/fuzz.sh --configure-only
  cmake --build build-fuzz -j"$jobs" --target cvx_test_display
fi
[ "$mode" = --build-only ] && exit 0
# Mesa's software driver keeps allocations for the process: leaks are not what this looks for.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1"
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
# An X server of its own, which takes a free display number itself.
env -u DISPLAY tests/display/with_display.sh build-fuzz/tests/cvx_test_display --gtest_filter='RenderPass*:GlPass*'
