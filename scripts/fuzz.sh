#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one briefly from a small
# seed corpus made with the same fixture tools the tests use. Exits non-zero on a finding.
# FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"

if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANTIX_FUZZ=ON >/dev/null
fi
cmake --build build-fuzz -j"$(nproc)" --target fuzz_cue fuzz_iso9660 fuzz_chd

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/disc" "$work/cue" "$work/iso" "$work/chd"
python3 tests/disc/fixtures/make_disc.py --audio 30 "$work/disc" >/dev/null
cp "$work/disc/disc.cue" "$work/cue/seed.cue"
printf 'FILE "a.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' > "$work/cue/min.cue"
cp "$work/disc/disc.iso" "$work/iso/seed.iso"
chdman createcd -i "$work/disc/disc.cue" -o "$work/chd/seed.chd" >/dev/null 2>&1 || true
chdman createcd -c none -i "$work/disc/disc.cue" -o "$work/chd/raw.chd" >/dev/null 2>&1 || true

status=0
for target in cue iso9660 chd; do
  corpus="$work/${target%9660}"
  echo "fuzz_$target: ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=0 "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=1048576 \
       -rss_limit_mb=4096 -print_final_stats=0 -artifact_prefix="build-fuzz/crash-$target-" "$corpus" \
       > "build-fuzz/fuzz_$target.log" 2>&1; then
    echo "fuzz_$target found a fault; see build-fuzz/fuzz_$target.log"
    tail -30 "build-fuzz/fuzz_$target.log"
    status=1
  fi
done
exit $status
