#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one briefly from a small
# seed corpus made with the same fixture tools the tests use. Exits non-zero on a finding.
# FUZZ_SECONDS sets the time per target (default 20). The targets run side by side, FUZZ_JOBS at
# a time (default: one per core, at most one per 3 GB of memory, as each may take up to its 4 GB
# limit); each still runs its full seconds. JOBS sets the build's parallel jobs (default: cores).
# The same build folder holds the AddressSanitizer build of the render-pass tests
# (scripts/render_pass_asan.sh), which reuses the runtime compiled here.
# Usage: scripts/fuzz.sh [--configure-only | --build-only | --run-only]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
jobs="${JOBS:-$(nproc)}"
mem_gb=$(( $(awk '/^MemTotal:/ { print $2 }' /proc/meminfo) / 1048576 ))
fuzz_jobs="${FUZZ_JOBS:-$(( $(nproc) < mem_gb / 3 ? $(nproc) : mem_gb / 3 ))}"
[ "$fuzz_jobs" -ge 1 ] || fuzz_jobs=1
mode="${1:-}"

# The compiler cache is used where one is installed; a clean machine builds without it.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCORVANTIX_FUZZ=ON >/dev/null
fi
[ "$mode" = --configure-only ] && exit 0
targets=(cue iso9660 chd game_config ps1_exe mod_manifest texture_image hd_blobs mod_zip mod_state boot_state fmv_index duck_texture_pack debug_request rom_patch native_text replay_file overlay_ranges mod_snapshot resident_pack data_shard settings_toml binding_files memcard_image translation_table debug_command window_icon)
if [ "$mode" != --run-only ]; then
  cmake --build build-fuzz -j"$jobs" --target "${targets[@]/#/fuzz_}"
fi
[ "$mode" = --build-only ] && exit 0

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/disc" "$work/cue" "$work/iso" "$work/chd" "$work/game_config" "$work/ps1_exe" "$work/mod_manifest" \
  "$work/mod_zip" "$work/mod_state" "$work/boot_state" "$work/fmv_index" "$work/debug_request" "$work/rom_patch" "$work/replay_file"
cp tests/mods/manifests/*.toml "$work/mod_manifest/"
mkdir -p "$work/texture_image" "$work/hd_blobs" "$work/duck_texture_pack" "$work/native_text" "$work/window_icon"
# Native-text catalogues: one valid file (ids the fuzzer also lays out) and deep nesting.
printf '{"schema":1,"language":"fr","entries":[{"id":"a","original":"x","translation":"ab cd\\nef","source_sha256":"%s"}]}' \
  "$(printf 'a%.0s' $(seq 64))" > "$work/native_text/seed.json"
python3 -c "import sys; open(sys.argv[1], 'w').write('[' * 100000)" "$work/native_text/deep.json"
/usr/bin/python3 - "$work/texture_image" <<'PY'
import sys
from PIL import Image
im = Image.new("RGBA", (7, 5), (1, 2, 3, 255))
for fmt, ext in (("PNG", "png"), ("WEBP", "webp")):
    im.save(f"{sys.argv[1]}/seed.{ext}", fmt)
im.convert("RGB").save(f"{sys.argv[1]}/seed.jpg", "JPEG")
# Found by this target: 89 bytes whose second IDAT's length field claims 1 GiB the file does
# not hold (the decoder once reserved 2 GiB for it before reading a byte of it).
import struct, zlib
def chunk(kind, data, length=None):
    body = kind + data
    return struct.pack(">I", len(data) if length is None else length) + body + struct.pack(">I", zlib.crc32(body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", b"\x78" * 36) + struct.pack(">I", 1 << 30) + b"IDAT"
assert len(png) == 89
open(f"{sys.argv[1]}/idat_claims_1gib.png", "wb").write(png)
PY
# Window icons: the texture seeds, a good 32x32 icon, a header past an icon's size and a small
# file whose data inflates far past its rows (the icon bomb).
cp "$work/texture_image/"* "$work/window_icon/"
/usr/bin/python3 - "$work/window_icon" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(w, h, raw):
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
open(f"{sys.argv[1]}/icon32.png", "wb").write(png(32, 32, bytes((32 * 4 + 1) * 32)))
open(f"{sys.argv[1]}/huge_header.png", "wb").write(png(30000, 30000, bytes(1 << 16)))
open(f"{sys.argv[1]}/inflates_past.png", "wb").write(png(16, 16, bytes(16 << 20)))
PY
python3 -c "
import struct, sys
head = b'FMVHD003' + struct.pack('<IIIIIIIIIIiiii', 2, 2, 2, 1, 15, 1, 0, 0, 0, 0, -1, -1, 10, 20)
open(sys.argv[1], 'wb').write(head + bytes(8) + struct.pack('<ii', 10, 11))" "$work/fmv_index/seed.bin"
printf 'HDT1\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\x00\x08\x00\x01\x00\x00\x00\x40\x00\x00\x00\x10\x00\x08\x00\x00\x00\x00\x00' > "$work/hd_blobs/one_upload"
# Package archives: python's zipfile writes them (the installer tests' own fixture maker).
for kind in comment_max backslash_names duplicates inflate_past crc_flip stored_mismatch dotdot non_utf8; do
  python3 tests/mods/fixtures/make_zip.py hostile "$kind" "$work/mod_zip/$kind.zip"
done
python3 tests/mods/fixtures/make_zip.py package "$work/pkg"
rm "$work/pkg/sub/big.bin"
python3 tests/mods/fixtures/make_zip.py pipe "$work/pkg" "$work/mod_zip/pipe.zip"
cat > "$work/mod_state/seed.toml" <<'TOML'
format_version = 2

[quick_mods]
"a.pkg/main" = true

[sources]
"donor" = "/media/disc.bin"

[[package]]
id = "a.pkg"
version = "1.0.0"
enabled = true
[package.values]
"speed" = "3"

[[feature]]
package_id = "a.pkg"
id = "main"
enabled = false
[feature.values]
"mode" = "fast\u0001"
[feature.resources]
"rom" = "/tmp/rom.bin"
TOML
# Names (first byte odd) and config.yaml texts (first byte even) for the second pack format.
printf '\001texupload-P4-0000000000001234-00000000000000AB-64x64-0-0-256x64-P0-15.png' > "$work/duck_texture_pack/name"
printf '\001texpage-STC16-0000000000001234-256x256-16-32-64x64.webp' > "$work/duck_texture_pack/page"
printf '\000DumpTexturePages: "ON"\nMaxHashCacheEntries: 100000 # c\n  Nested: 1\nAliases:\n  texupload-C16-0000000000005678-64x64-0-0-8x8: |\n      t.png\n  texupload-C16-000000000000ABCD-64x64-0-0-8x8: link/x.png\n  texupload-C16-000000000000ABCE-64x64-0-0-8x8: ../x.png\n' > "$work/duck_texture_pack/config"
# Debug request lines: both request forms, bare numbers, escapes and range lists.
printf '{"cmd":"read_ram","id":7,"addr":2147549184,"len":"0x10"}' > "$work/debug_request/json"
printf 'ping\r' > "$work/debug_request/bare"
printf '{"cmd":"event_ring_dump","path":"a\\"b\t","hex":"00ff"}' > "$work/debug_request/escapes"
printf '0x80001000,0x80002000 ; 1,2' > "$work/debug_request/ranges"
printf '1000-2000, 3000 - 4000' > "$work/debug_request/dash"
# Whole request lines: every command of the server's table once, bare and with typical keys.
mkdir -p "$work/debug_command"
grep -o '^    {"[a-z0-9_]*", handle_' src/debug/debug_commands.cpp | cut -d'"' -f2 | while read -r name; do
  printf '{"cmd":"%s","id":3}' "$name" > "$work/debug_command/$name"
  printf '{"cmd":"%s","id":4,"count":5,"addr":"0x80010000","len":16,"path":"x.png","frame":-1,"n":2,"pcs":"0x80010000"}' \
    "$name" > "$work/debug_command/$name.keys"
done
printf 'ping' > "$work/debug_command/bare"
python3 tests/disc/fixtures/make_disc.py --audio 30 "$work/disc" >/dev/null
cp "$work/disc/disc.cue" "$work/cue/seed.cue"
printf 'FILE "a.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' > "$work/cue/min.cue"
# Sheets saved on other systems: a UTF-8 byte-order mark, UTF-16, an open quote, doubtful values.
printf '\xef\xbb\xbfFILE "a.bin" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n' > "$work/cue/bom.cue"
printf '\xff\xfeF\0I\0L\0E\0 \0' > "$work/cue/utf16.cue"
printf 'FILE "a.bin BINARY\n  TRACK 00 MODE9/9999\n    INDEX 01 -1:00:00\n  TRACK 00 AUDIO\n' > "$work/cue/values.cue"
# Shapes that once misled the parser: times out of range or past 64 bits, FILE inside other
# commands' text, FILE names leaving the sheet's folder.
printf 'FILE "a.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:245956587649460689:00\n    PREGAP 00:99:00\n    POSTGAP 00:00:75\n' > "$work/cue/times.cue"
printf 'REM FILE "x.bin" BINARY\nFILE "a.bin" BINARY\n  TRACK 01 MODE2/2352\n    TITLE "PROFILE"\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    PERFORMER "FILE MAKER"\n    INDEX 01 00:02:00\n' > "$work/cue/words.cue"
printf 'FILE "../../etc/passwd" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\nFILE "/etc/hostname" BINARY\nFILE "C:\\x\\..\\y.bin" BINARY\n' > "$work/cue/paths.cue"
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
# Shapes the TOML library cannot take on its own: deep nesting (its parser recurses per level)
# and very long dotted key paths; the reading helper refuses them before the library sees them.
python3 - "$work/game_config" <<'PY'
import sys
d = sys.argv[1]
open(d + "/deep_array.toml", "w").write("[game]\nname = " + "[" * 20000 + "\n")
open(d + "/deep_inline.toml", "w").write("[game]\nname = " + "{a=" * 2000 + "1" + "}" * 2000 + "\n")
open(d + "/long_header.toml", "w").write("[" + "a." * 50000 + "a]\nx = 1\n")
open(d + "/long_key.toml", "w").write("[game]\n" + "k." * 5000 + "k = 1\n")
PY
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

# Patches: each seed is a 4-byte little-endian source length, the source, then the patch.
python3 tests/launcher/fixtures/make_patches.py "$work/rom_patch"
/usr/bin/python3 - "$work/rom_patch" <<'PY'
import glob, os, struct, sys
d = sys.argv[1]
for src in glob.glob(d + "/*.src"):
    base = src[:-4]
    s = open(src, "rb").read()
    p = open(base + ".patch", "rb").read()
    open(base + ".seed", "wb").write(struct.pack("<I", len(s)) + s + p)
for f in os.listdir(d):
    if not f.endswith(".seed"):
        os.remove(os.path.join(d, f))
PY
# Replay files: patches to a valid replay written in the target (first byte even), raw bytes (odd).
printf '\000\030\000\002' > "$work/replay_file/patch"
printf '\001CRVNTI3\000\003\000\000\000\014\000\000\000' > "$work/replay_file/raw"

# Shard manifests: a valid one with a provenance line, a pair id and two functions.
mkdir -p "$work/overlay_ranges"
printf '# corvantix overlay provenance hosted-v1\nP 0123456789ABCDEF\nF 80100000 1A2B3C4D\nR 80100000 10\nR 80100020 8\nF 80100010 0\r\nR 80100010 10\r\n' \
  > "$work/overlay_ranges/seed.ranges"

# Mod snapshot sections: one valid section with a provider record ("a") and a guard record ("b").
mkdir -p "$work/mod_snapshot"
python3 -c "
import struct, sys
rec = lambda tag, name, data: struct.pack('<III', tag, len(name), len(data)) + name + data
open(sys.argv[1], 'wb').write(b'MSNP' + struct.pack('<III', 1, 2, 0) + rec(0x41, b'a', bytes(4)) + rec(0x42, b'b', b'xy'))" \
  "$work/mod_snapshot/seed.bin"
# Resident pack files: a valid pack of one file of one sector, its tables digested as the writer does.
mkdir -p "$work/resident_pack"
python3 -c "
import hashlib, struct, sys
blob = bytes(range(256)) * 8
head = b'CRVNES01' + struct.pack('<IIII', 1, 1, 0, 1) + bytes(32) + struct.pack('<Q', len(blob))
tables = struct.pack('<IIIII', 16, 2000, 2048, 1, 0) + struct.pack('<QII', 0, 2048, 0) + hashlib.sha256(blob).digest()
open(sys.argv[1], 'wb').write(head + tables + hashlib.sha256(head + tables).digest() + blob)" \
  "$work/resident_pack/seed.pack"
# Data shards: a valid ".dss" with one read and one write range.
mkdir -p "$work/data_shard"
python3 - "$work/data_shard/seed.dss" <<'PY'
import struct, sys
body = struct.pack("<4sIQIIII", b"PDS1", 0x80101000, 99, 1, 1, 4, 2) + struct.pack("<4I", 1, 2, 3, 4)
body += struct.pack("<19I", *range(19)) + struct.pack("<II", 0x100, 4) + b"\x01\x02\x03\x04"
body += struct.pack("<II", 0x800000, 2) + b"\x05\x06"
open(sys.argv[1], "wb").write(body)
PY

# Player files: settings.toml, the three binding files (one text for all three readers), a
# formatted memory card (and one with a trailer after it), a translation table.
mkdir -p "$work/settings_toml" "$work/binding_files" "$work/memcard_image" "$work/translation_table"
printf '[video]\nrenderer = "opengl"\nwindow_width = 1280\n\n[audio]\nvolume = 80\n\n[paths]\ndisc = "a b.cue"\n' \
  > "$work/settings_toml/seed.toml"
printf '[KeyMap]\nFullscreen = Alt+Return\nTurbo = Tab, Keypad +\n\n[Player1]\ncross = X\ncircle = C\nup = Up\n' \
  > "$work/binding_files/seed.ini"
python3 - "$work/memcard_image" <<'PY'
import sys
card = bytearray(131072)
card[0:2] = b"MC"
for frame in range(1, 16):
    at = frame * 128
    card[at:at + 4] = bytes([0xA0, 0, 0, 0])
    card[at + 8:at + 10] = b"\xff\xff"
for frame in list(range(0, 16)):
    at = frame * 128
    x = 0
    for b in card[at:at + 127]:
        x ^= b
    card[at + 127] = x
open(sys.argv[1] + "/seed.mcd", "wb").write(card)
open(sys.argv[1] + "/trailer.mcd", "wb").write(card + b"TRAILER" * 10)
PY
printf '[[entry]]\nsrc_hex = "82a082a2"\nen = "ai"\nterm = "nul"\nram_addr = 0x80100000\n\n[[glyph_label]]\naddr = 0x80100100\nsrc_hex = "8341"\nen = "A"\nwidth = 4\n' \
  > "$work/translation_table/seed.toml"

# What the targets make for themselves (a pack folder of a few files) goes into the run's own
# temporary folder, removed with it.
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"

status=0
# The found input alone, with allocations capped far below what it once asked for: any block
# the decoder sizes from the file's numbers rather than its bytes shows here at once.
if ! ASAN_OPTIONS=detect_leaks=0 build-fuzz/fuzz/fuzz_texture_image -rss_limit_mb=4096 -malloc_limit_mb=256 \
     "$work/texture_image/idat_claims_1gib.png" > build-fuzz/fuzz_texture_image_found.log 2>&1; then
  echo "fuzz_texture_image fails on its found input; see build-fuzz/fuzz_texture_image_found.log"
  tail -30 build-fuzz/fuzz_texture_image_found.log
  status=1
fi
# The icon bomb, likewise: neither the huge header nor the data that inflates past its rows may
# take more than a small picture's memory.
for icon in huge_header inflates_past; do
  if ! ASAN_OPTIONS=detect_leaks=0 build-fuzz/fuzz/fuzz_window_icon -rss_limit_mb=4096 -malloc_limit_mb=64 \
       "$work/window_icon/$icon.png" > build-fuzz/fuzz_window_icon_found.log 2>&1; then
    echo "fuzz_window_icon fails on $icon.png; see build-fuzz/fuzz_window_icon_found.log"
    tail -30 build-fuzz/fuzz_window_icon_found.log
    status=1
  fi
done
fuzz_one() {
  local target="$1" corpus
  corpus="$work/${target%9660}"
  if ASAN_OPTIONS=detect_leaks=0 "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=1048576 \
       -rss_limit_mb=4096 -print_final_stats=0 -artifact_prefix="build-fuzz/crash-$target-" "$corpus" \
       > "build-fuzz/fuzz_$target.log" 2>&1; then
    echo "fuzz_$target: ${seconds}s passed"
  else
    echo "fuzz_$target found a fault; see build-fuzz/fuzz_$target.log"
    tail -30 "build-fuzz/fuzz_$target.log"
    return 1
  fi
}
export -f fuzz_one
export work seconds
echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $fuzz_jobs at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$fuzz_jobs" -I{} bash -c 'fuzz_one "$@"' _ {} || status=1
exit $status
