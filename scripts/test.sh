#!/usr/bin/env bash
# Runs the whole test suite (builds first if needed). Exits non-zero when any test fails.
# Tests that open windows (CTest label "display") run on one private X server (Xvfb, 1920x1080,
# software GL, no sound device); every other test runs as usual. Needs no display of its own,
# no terminal and works as root (CI).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j"$(nproc)"
scripts/fuzz.sh
scripts/tsan.sh
scripts/render_pass_asan.sh
status=0
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600 -LE display </dev/null || status=1
LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy \
  xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build --output-on-failure -j4 --timeout 600 -L display </dev/null || status=1
# Each test binary once more as a whole, its tests in one process in a shuffled order: a test
# that passes only in a fresh process, or only after another one, fails here.
SDL_AUDIODRIVER=dummy scripts/test_binaries_whole.sh || status=1
LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy \
  xvfb-run -a -s "-screen 0 1920x1080x24" scripts/test_binaries_whole.sh --display || status=1
exit $status
