#!/usr/bin/env bash
# Installs every Debian 12 package the build and the tests need, then configures and builds.
# Usage: scripts/setup.sh [--no-build]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  xdelta3
  build-essential cmake ninja-build pkg-config python3 clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libfmt-dev libtoml11-dev nlohmann-json3-dev libstb-dev libsdl2-dev libwebp-dev sox python3-pil
  libxxhash-dev libjpeg62-turbo-dev python3-xxhash python3-yaml pngcheck
  binutils-mipsel-linux-gnu gcc-mipsel-linux-gnu libc6-dev-mipsel-cross
  qemu-user
  zlib1g-dev liblzma-dev libflac-dev libzstd-dev libdeflate-dev
  genisoimage xorriso bchunk mame-tools ffmpeg
  xvfb xauth libgl1-mesa-dri libgl-dev x11-utils imagemagick pngcheck python3-pil glslang-tools xdotool
  zip unzip p7zip-full libarchive-tools advancecomp acl
  python3-cryptography-vectors
  python3-numpy python3-scipy
  netcat-openbsd jq strace
  icoutils libjpeg-turbo-progs
  tcc
  libimgui-dev fonts-lato fonts-noto-core fonts-noto-cjk fonts-symbola python3-fonttools
  libfreetype-dev libharfbuzz-dev fonts-noto-color-emoji unicode-data
  dwarves
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = "--no-build" ] && exit 0

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

# The program's main job on the demo disc the build made: boot it (no BIOS file needed), run it
# headless and keep two seconds of what it shows and plays.
rm -rf build/demo-frames
build/src/corvantix --no-launcher --headless --disc build/demo/demo.iso \
  --capture-out build/demo-frames --capture-to 120 --capture-every 30 --capture-wav build/demo-frames/demo.wav
echo "Demo frames and sound: build/demo-frames/ (frame_000000.png ... frame_000120.png, demo.wav)"
