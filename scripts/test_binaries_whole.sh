#!/usr/bin/env bash
# Runs each test binary once as a whole, its tests in one process in a shuffled order (a fixed
# seed, so a failure can be repeated): a test that passes only in a fresh process, or only after
# some other test, fails here, while CTest's one process per test would hide it.
# Usage: scripts/test_binaries_whole.sh [--display]   (--display: the binaries that open windows,
# on the X display of the caller; otherwise all the others). Exits non-zero when any binary fails.
# WHOLE_JOBS sets how many binaries run at once (default: cores); CVX_WHOLE_ONLY, a regular
# expression, keeps only the binaries whose names match it.
# tests/order_dependent.txt names the tests ("binary Suite.Name") still known to depend on running
# in a process of their own: they are left out of the whole run (CTest still runs each of them
# alone) until they set up what they need. Any other order dependence fails here.
set -euo pipefail
cd "$(dirname "$0")/.."
seed="${CVX_SHUFFLE_SEED:-20261219}"
build="${CVX_BUILD_DIR:-build}"
tests_dir="$PWD/$build/tests"
export CORVANTIX_EXE="$PWD/$build/src/corvantix"
# The display binary's run has its own folder: the two runs go side by side, and each empties
# its folder at the start.
logs="$PWD/$build/whole-binaries"
[ "${1:-}" = "--display" ] && logs="$PWD/$build/whole-binaries-display"
rm -rf "$logs" && mkdir -p "$logs"

binaries=()
for b in "$tests_dir"/cvx_test_*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  name="$(basename "$b")"
  case "$name" in
    # The sanitizer builds repeat binaries that run here already.
    *_tsan|*_sanitized|*_asan) continue ;;
  esac
  if [ -n "${CVX_WHOLE_ONLY:-}" ] && ! [[ "$name" =~ $CVX_WHOLE_ONLY ]]; then
    continue
  fi
  if [ "${1:-}" = "--display" ]; then
    [ "$name" = cvx_test_display ] && binaries+=("$b")
  else
    [ "$name" = cvx_test_display ] || binaries+=("$b")
  fi
done

known="$PWD/tests/order_dependent.txt"

run_one() {
  local b="$1" name filter=""
  name="$(basename "$b")"
  if [ -f "$known" ]; then
    filter="$(awk -v n="$name" '$1 == n { printf "%s%s", sep, $2; sep = ":" }' "$known")"
  fi
  # A test that hangs when it does not run alone fails the binary instead of holding the run.
  if (cd "$tests_dir" && timeout -k 10 "${CVX_WHOLE_TIMEOUT:-900}" "$b" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 \
        ${filter:+--gtest_filter=-"$filter"} \
        </dev/null >"$logs/$name.log" 2>&1); then
    echo "whole binary: $name passed"
  else
    echo "whole binary: $name FAILED (seed $seed):"
    tail -n 60 "$logs/$name.log"
    return 1
  fi
}
export -f run_one
export seed tests_dir logs known
jobs="${WHOLE_JOBS:-$(nproc)}"
[ "${1:-}" = "--display" ] && jobs=1
printf '%s\n' "${binaries[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
