#!/usr/bin/env python3
"""Checks a memory-card image against the published card layout.

Usage: check_memcard.py CARD.mcd   (exit 0 when the card is well formed)
"""
import sys

FRAME = 128
SIZE = 128 * 1024


def xor(frame):
    x = 0
    for b in frame[:127]:
        x ^= b
    return x


def main(path):
    data = open(path, "rb").read()
    problems = []
    if len(data) < SIZE:
        print(f"{path}: {len(data)} bytes, a card holds {SIZE}")
        return 1
    frames = [data[i * FRAME:(i + 1) * FRAME] for i in range(SIZE // FRAME)]
    header = frames[0]
    if header[0:2] != b"MC":
        problems.append("frame 0 does not start with 'MC'")
    if header[127] != xor(header):
        problems.append("frame 0 checksum")
    for n in range(1, 16):
        f = frames[n]
        state = f[0]
        if state not in (0xA0, 0xA1, 0xA2, 0xA3, 0x51, 0x52, 0x53, 0xFF):
            problems.append(f"directory frame {n}: block state 0x{state:02X}")
        if f[127] != xor(f):
            problems.append(f"directory frame {n}: checksum 0x{f[127]:02X}, expected 0x{xor(f):02X}")
        nxt = f[8] | (f[9] << 8)
        if nxt != 0xFFFF and nxt > 14:
            problems.append(f"directory frame {n}: next block {nxt}")
    for n in range(16, 36):
        if frames[n][127] != xor(frames[n]):
            problems.append(f"broken-frame entry {n}: checksum")
    if frames[63] != header:
        problems.append("frame 63 is not a copy of frame 0")
    for p in problems:
        print(f"{path}: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
