#!/usr/bin/env bash
# Builds the tests of the threaded code with clang's ThreadSanitizer in build-tsan/ and runs them:
# the HD texture decode cache (its worker and the parallel preload) and the session around it, and
# the debug server's hand-off between its I/O thread and the guest thread, and the freeze
# heartbeat, phase sampler and host sampler reading the main thread's counters while it writes
# them, both with the probe as writer and with the real interpreter running guest code (the
# whole runtime instrumented); and the render thread's command ring and the present thread's slot
# queue under their producer/consumer stress.
# Exits non-zero on a data race.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build-tsan/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCORVANTIX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build-tsan -j"$(nproc)" --target cvx_test_hd cvx_test_debug cvx_test_gl cvx_freeze_probe
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/cvx_test_hd \
  --gtest_filter='HdSession*:HdDecodeCache*'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/cvx_test_debug \
  --gtest_filter='DebugServer.*:EventRing.*:DebugInput.Press*'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/cvx_test_gl \
  --gtest_filter='*RtRing*:PresentSlots.*'
for mode in race guest; do
  (cd build-tsan/tests && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./cvx_freeze_probe "$mode")
done
