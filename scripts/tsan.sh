#!/usr/bin/env bash
# Builds the tests of the threaded code with clang's ThreadSanitizer in build-tsan/ and runs them:
# the HD texture decode cache (its worker and the parallel preload) and the session around it, and
# the debug server's hand-off between its I/O thread and the guest thread, and the freeze
# heartbeat, phase sampler and host sampler reading the main thread's counters while it writes
# them, both with the probe as writer and with the real interpreter running guest code (the
# whole runtime instrumented); and the render thread's command ring and the present thread's slot
# queue under their producer/consumer stress.
# Every program runs even when one before it fails; exits non-zero on a data race or a failed test,
# naming each program that failed. JOBS sets the build's parallel jobs (default: cores).
# Usage: scripts/tsan.sh [--build-only | --run-only]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
mode="${1:-}"
# The compiler cache is used where one is installed; a clean machine builds without it.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f build-tsan/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCORVANTIX_BUILD_BENCH=OFF >/dev/null
fi
if [ "$mode" != --run-only ]; then
  cmake --build build-tsan -j"$jobs" --target cvx_test_hd cvx_test_debug cvx_test_gl cvx_freeze_probe
fi
[ "$mode" = --build-only ] && exit 0

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
failed=()
run() {
  local name="$1"
  shift
  echo "tsan: $name"
  if "$@"; then
    echo "tsan: $name passed"
  else
    echo "tsan: $name FAILED"
    failed+=("$name")
  fi
}
run "cvx_test_hd HdSession*:HdDecodeCache*" build-tsan/tests/cvx_test_hd --gtest_filter='HdSession*:HdDecodeCache*'
run "cvx_test_debug DebugServer.*:EventRing.*:DebugInput.Press*" build-tsan/tests/cvx_test_debug \
  --gtest_filter='DebugServer.*:EventRing.*:DebugInput.Press*'
run "cvx_test_gl *RtRing*:PresentSlots.*" build-tsan/tests/cvx_test_gl --gtest_filter='*RtRing*:PresentSlots.*'
for probe_mode in race guest; do
  run "cvx_freeze_probe $probe_mode" bash -c 'cd build-tsan/tests && exec ./cvx_freeze_probe "$1"' _ "$probe_mode"
done
if [ ${#failed[@]} -gt 0 ]; then
  printf 'tsan: FAILED %s\n' "${failed[@]}"
  exit 1
fi
