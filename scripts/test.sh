#!/usr/bin/env bash
# Runs the whole test suite (builds first if needed). Exits non-zero when any test fails.
# Stages: the build; the fuzz targets, the ThreadSanitizer programs and the AddressSanitizer
# render-pass tests, each built in its own folder and run; CTest without display; the display
# tests (CTest label "display"), each on a private X server (Xvfb, 1920x1080, software GL, no
# sound device); each test binary once more as a whole. Independent stages run side by side:
# the three sanitizer builds (and each one's run) beside each other and the CTest stages, each
# whole-binary stage beside the CTest stage of the other binaries. Every stage writes its output
# to build/test-logs/<stage>.log; the end prints each stage's wall time, then each failed stage
# with its failing tests, then a count line. Needs no display of its own, no terminal and works
# as root (CI).
# TEST_STAGES="ctest whole ..." runs only the stages named (the rest stay as built); CTEST_ARGS
# adds arguments to both CTest stages (e.g. CTEST_ARGS="-R Gte").
# TEST_JOBS sets the CTest jobs (default: cores). There are two sanitizer builds, about equal in
# work, each on half the cores: the TSan build, and the fuzz build (clang, AddressSanitizer),
# whose folder then also builds the AddressSanitizer render-pass tests on the runtime it compiled;
# FUZZ_BUILD_JOBS (also the render-pass tests' build) and TSAN_JOBS override.
set -uo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
cores="$(nproc)"
test_jobs="${TEST_JOBS:-$cores}"
at_least_1() { echo $(( $1 > 1 ? $1 : 1 )); }
fuzz_build_jobs="${FUZZ_BUILD_JOBS:-$(at_least_1 $(( cores / 2 )))}"
tsan_jobs="${TSAN_JOBS:-$(at_least_1 $(( cores / 2 )))}"
logs="$root/build/test-logs"
t_start="$(date +%s.%N)"

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
fi
rm -rf "$logs" && mkdir -p "$logs"
# The run's temporary folder: whatever a test or a tool it starts (mktemp, xvfb-run, Python's
# tempfile, GoogleTest's TempDir) puts in "the temporary folder" lands here, not in the system's,
# where another run or another user would meet it; it is removed at the end.
tmp_root="$root/build/test-tmp"
rm -rf "$tmp_root" && mkdir -p -m 700 "$tmp_root"
export TMPDIR="$tmp_root" TEST_TMPDIR="$tmp_root"

# Headless, no sound device, software GL: every stage runs alike on any machine.
export SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1

# stage NAME COMMAND...: runs COMMAND with its output in $logs/NAME.log and its start, end and
# exit status in $logs/NAME.time; says when it starts and how it ended.
stage() {
  local name="$1" t0 t1 rc
  shift
  if [ -n "${TEST_STAGES:-}" ] && [[ " $TEST_STAGES " != *" $name "* ]]; then
    echo "- - not selected" >"$logs/$name.time"
    return 0
  fi
  t0="$(date +%s.%N)"
  echo "[test.sh] $name: started"
  "$@" >"$logs/$name.log" 2>&1 </dev/null
  rc=$?
  t1="$(date +%s.%N)"
  echo "$t0 $t1 $rc" >"$logs/$name.time"
  if [ "$rc" -eq 0 ]; then
    echo "[test.sh] $name: passed ($(elapsed "$t0" "$t1") s)"
  else
    echo "[test.sh] $name: FAILED ($(elapsed "$t0" "$t1") s, exit $rc; log build/test-logs/$name.log)"
  fi
  return "$rc"
}
descendants() {
  local p
  for p in $(ps -o pid= --ppid "$1"); do
    echo "$p"
    descendants "$p"
  done
}
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
# A stage that cannot run because the one it needs failed.
skipped() { echo "- - skipped: $2 failed" >"$logs/$1.time"; echo "[test.sh] $1: not run ($2 failed)"; }

ctest_display() {
  # No shared display: the wrapper starts a private Xvfb for each test, so many run at once.
  env -u DISPLAY ctest --test-dir build --output-on-failure -j"$test_jobs" --timeout 600 -L display ${CTEST_ARGS:-}
}
whole_display() {
  env -u DISPLAY tests/display/with_display.sh scripts/test_binaries_whole.sh --display
}

# The build: everything else needs it.
if ! stage build cmake --build build -j"$cores"; then
  for s in fuzz-build fuzz tsan-build tsan asan-build asan ctest ctest-display whole whole-display; do
    skipped "$s" build
  done
else
  # The sanitizer builds side by side, each on its share of the cores and, while tests run, at a
  # lower priority than the tests; each build's run starts as soon as it is built. The render-pass
  # tests build in the fuzz build's folder once the fuzz targets are built there (one build at a
  # time in a folder), beside the fuzz run.
  (
    (
      if stage fuzz-build nice -n 10 env JOBS="$fuzz_build_jobs" scripts/fuzz.sh --build-only; then
        stage fuzz scripts/fuzz.sh --run-only &
        if stage asan-build nice -n 10 env JOBS="$fuzz_build_jobs" scripts/render_pass_asan.sh --build-only; then
          stage asan scripts/render_pass_asan.sh --run-only
        else
          skipped asan asan-build
        fi
        wait
      else
        skipped fuzz fuzz-build
        skipped asan-build fuzz-build
        skipped asan fuzz-build
      fi
    ) &
    (
      if stage tsan-build nice -n 10 env JOBS="$tsan_jobs" scripts/tsan.sh --build-only; then
        stage tsan scripts/tsan.sh --run-only
      else
        skipped tsan tsan-build
      fi
    ) &
    wait
  ) &
  sanitizers=$!

  # The display binary as a whole, beside CTest's run of the other binaries; then the other
  # binaries as a whole beside CTest's run of the display tests. A binary never runs in two
  # stages at once.
  stage whole-display whole_display &
  whole_display_pid=$!
  stage ctest ctest --test-dir build --output-on-failure -j"$test_jobs" --timeout 600 -LE display ${CTEST_ARGS:-}
  stage whole scripts/test_binaries_whole.sh &
  whole_pid=$!
  wait "$whole_display_pid"
  stage ctest-display ctest_display
  wait "$whole_pid"
  # The tests are done: the sanitizer builds still going get the normal priority back (only root
  # may raise it again; elsewhere they finish as they are).
  renice -n 0 -p $(descendants "$sanitizers") >/dev/null 2>&1 || true
  wait "$sanitizers"
fi
t_end="$(date +%s.%N)"
rm -rf "$tmp_root"

# The end: each failed stage's last log lines, the table of wall times, then each failed stage
# with its failing tests, and a count line.
# failures_of STAGE: one line per failing test or program of a failed stage.
failures_of() {
  local log="$logs/$1.log"
  case "$1" in
    *build) grep -E '^FAILED: ' "$log" ;;
    ctest|ctest-display)
      sed -n '/^The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' | sed 's/^[[:space:]]*//' ;;
    fuzz) grep -E 'found a fault|fails on its found input' "$log" | sed 's/;.*//' ;;
    tsan) grep -E '^tsan: FAILED ' "$log" | sed 's/^tsan: FAILED //' ;;
    whole|whole-display)
      # Each failed binary with the tests that failed in its shuffled run.
      dir=whole-binaries
      [ "$1" = whole-display ] && dir=whole-binaries-display
      grep -E '^whole binary: [^ ]+ FAILED' "$log" | while read -r _ _ bin _; do
        tests="$(grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+' "$root/build/$dir/$bin.log" 2>/dev/null |
          sed 's/^\[  FAILED  \] //; s/ (.*//; s/,.*//' | sort -u | tr '\n' ' ')"
        echo "$bin (shuffled, seed ${CVX_SHUFFLE_SEED:-20261219}): ${tests:-crashed or timed out, see build/$dir/$bin.log}"
      done ;;
    asan) grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+' "$log" | sed 's/^\[  FAILED  \] //; s/ (.*//' | sort -u ;;
  esac
}
# why_of LOG NAME: the few lines of a failed test's own output that say why it failed (CTest
# prints that output under the test's result line; a whole binary's log holds only its own): a
# Python test's FAIL/ERROR line and its exception, a GoogleTest failure's place and message.
why_of() {
  awk -v name="$2" '
    function keep(line) { if (n < 8) { print "        " substr(line, 1, 300); n++ } }
    name != "" && /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { inside = (index($0, " " name " ") > 0 && /\*\*\*/); next }
    name != "" && /^ +Start +[0-9]+: / { next }
    name == "" || inside {
      if (/^(FAIL|ERROR): / || /^[A-Za-z.]*(Error|Exception): / || /: Failure$/ || /^\[  FAILED  \] .*\(/) { keep($0); after = (/: Failure$/) ? 3 : 0; next }
      if (after > 0) { keep($0); after--; }
    }' "$1"
}
# passed_of STAGE: how many tests (CTest) or programs (fuzz targets, sanitizer programs, whole
# binaries) of a stage passed.
passed_of() {
  local log="$logs/$1.log"
  case "$1" in
    ctest|ctest-display)
      sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\2 \1/p' "$log" | tail -n 1 |
        awk '{ print $1 - $2 }' ;;
    fuzz) grep -cE '^fuzz_[a-z0-9_]+: [0-9]+s passed$' "$log" ;;
    tsan) grep -cE '^tsan: .* passed$' "$log" ;;
    whole|whole-display) grep -cE '^whole binary: .* passed$' "$log" ;;
    asan) grep -qE '^\[  PASSED  \] ' "$log" && ! grep -qE '^\[  FAILED  \] ' "$log" && echo 1 ;;
  esac
}

stages=(build fuzz-build fuzz tsan-build tsan asan-build asan ctest ctest-display whole whole-display)
failed=()
for s in "${stages[@]}"; do
  [ -f "$logs/$s.time" ] || echo "- - did not finish" >"$logs/$s.time"
  read -r a _ rc _ <"$logs/$s.time"
  if { [ "$a" = - ] && [ "$rc" != not ]; } || { [ "$a" != - ] && [ "$rc" -ne 0 ]; }; then failed+=("$s"); fi
done
for s in "${failed[@]}"; do
  if [ -s "$logs/$s.log" ]; then
    echo
    echo "---- last lines of build/test-logs/$s.log ----"
    tail -n 40 "$logs/$s.log"
  fi
done

echo
echo "== scripts/test.sh: wall time of each stage ($cores cores) =="
printf '%-14s %9s  %s\n' stage seconds result
passed_n=0
for s in "${stages[@]}"; do
  read -r a b rc rest <"$logs/$s.time"
  if [ "$a" = - ]; then
    printf '%-14s %9s  %s\n' "$s" - "$rc $rest"
    continue
  fi
  if [ "$rc" -eq 0 ]; then result=passed; else result="FAILED (exit $rc)"; fi
  printf '%-14s %9s  %s\n' "$s" "$(elapsed "$a" "$b")" "$result"
  n="$(passed_of "$s" 2>/dev/null)" || true
  passed_n=$((passed_n + ${n:-0}))
done
printf '%-14s %9s\n' total "$(elapsed "$t_start" "$t_end")"

failed_n=0
if [ ${#failed[@]} -gt 0 ]; then
  echo
  for s in "${failed[@]}"; do
    mapfile -t what < <(failures_of "$s" 2>/dev/null)
    read -r a _ rc rest <"$logs/$s.time"
    if [ "$a" = - ]; then
      echo "NOT RUN: stage $s ($rc $rest)"
    else
      echo "FAILED: stage $s (log build/test-logs/$s.log)${what[0]:+:}"
    fi
    for w in "${what[@]}"; do
      echo "    $w"
      case "$s" in
        ctest|ctest-display) why_of "$logs/$s.log" "$(echo "$w" | sed 's/^[0-9]* - //; s/ (.*//')" ;;
        whole) why_of "$root/build/whole-binaries/${w%% *}.log" "" ;;
        whole-display) why_of "$root/build/whole-binaries-display/${w%% *}.log" "" ;;
      esac
    done
    failed_n=$((failed_n + (${#what[@]} > 0 ? ${#what[@]} : 1)))
  done
fi
# CTest tests count one each, the programs outside CTest (fuzz targets, sanitizer programs,
# whole binaries) one each.
echo "test.sh: $passed_n passed, $failed_n failed"
[ ${#failed[@]} -eq 0 ]
