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
targets=(cue iso9660 chd game_config ps1_exe boot_state)
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/disc" "$work/cue" "$work/iso" "$work/chd" "$work/game_config" "$work/ps1_exe" "$work/boot_state"
python3 tests/disc/fixtures/make_disc.py --audio 30 "$work/disc" >/dev/null
cp "$work/disc/disc.cue" "$work/cue/seed.cue"
printf 'FILE "a.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' > "$work/cue/min.cue"
cp "$work/disc/disc.iso" "$work/iso/seed.iso"
chdman createcd -i "$work/disc/disc.cue" -o "$work/chd/seed.chd" >/dev/null 2>&1 || true
chdman createcd -c none -i "$work/disc/disc.cue" -o "$work/chd/raw.chd" >/dev/null 2>&1 || true

cat > "$work/game_config/seed.toml" <<'TOML'
[game]
name = "Seed"
exe = "SEED.EXE"
load_address = "80010000"
text_size = "1000"
entry = "80010000"

[runtime]
cycle_scale = 1

[widescreen]
enabled = false
TOML
python3 - "$work/ps1_exe/seed.exe" <<'PY'
import struct, sys
header = bytearray(2048)
header[0:8] = b"PS-X EXE"
struct.pack_into("<IIII", header, 0x10, 0x80010000, 0, 0x80010000, 2048)
struct.pack_into("<II", header, 0x30, 0x801FFFF0, 0)
open(sys.argv[1], "wb").write(bytes(header) + bytes(2048))
PY

# Machine-state blobs: patches to a real blob (first byte even) and a raw header (odd).
printf '\000\044\000\000\001' > "$work/boot_state/patch"
printf '\001BXSP\015\000\000\000' > "$work/boot_state/raw"

status=0
for target in "${targets[@]}"; do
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
