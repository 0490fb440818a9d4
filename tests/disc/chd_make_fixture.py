#!/usr/bin/env python3
"""Writes a small three-track CD image (cue + bins) with deterministic content:
track 1 MODE2/2352 data, track 2 MODE1/2352 data with valid P/Q parity, track 3 audio with a
two-second pregap stored in its file. Usage: chd_make_fixture.py OUTDIR"""
import os
import struct
import sys

SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
MODE2_FRAMES = 301   # not a multiple of 4: the next track is padded inside the CHD
MODE1_FRAMES = 10
AUDIO_FRAMES = 300   # 150 of pregap (INDEX 00) and 150 after INDEX 01


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def header(lba, mode):
    a = lba + 150
    return bytes([bcd(a // 4500), bcd((a // 75) % 60), bcd(a % 75), mode])


# GF(2^8) tables for the CD-ROM Reed-Solomon parity.
F = [0] * 256
B = [0] * 256
for i in range(256):
    j = (i << 1) ^ (0x11D if i & 0x80 else 0)
    F[i] = j & 0xFF
    B[i ^ (j & 0xFF)] = i


def parity(sector, major_count, minor_count, major_mult, minor_inc, dest):
    size = major_count * minor_count
    for major in range(major_count):
        index = (major >> 1) * major_mult + (major & 1)
        a = b = 0
        for _ in range(minor_count):
            v = sector[0xC + index]
            index += minor_inc
            if index >= size:
                index -= size
            a ^= v
            b ^= v
            a = F[a]
        a = B[F[a] ^ b]
        sector[dest + major] = a
        sector[dest + major + major_count] = a ^ b


def data_sector(lba, mode, seed):
    s = bytearray(2352)
    s[0:12] = SYNC
    s[12:16] = header(lba, mode)
    for j in range(16, 2352):
        s[j] = (seed * 131 + j * 7 + (j >> 8) * 3) & 0xFF
    if mode == 1:
        s[0x814:0x81C] = bytes(8)
        parity(s, 86, 24, 2, 86, 0x81C)
        parity(s, 52, 43, 86, 88, 0x8C8)
    return bytes(s)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lba = 0
    with open(os.path.join(out, "t1.bin"), "wb") as f:
        for i in range(MODE2_FRAMES):
            f.write(data_sector(lba, 2, i))
            lba += 1
    with open(os.path.join(out, "t2.bin"), "wb") as f:
        for i in range(MODE1_FRAMES):
            f.write(data_sector(lba, 1, 1000 + i))
            lba += 1
    with open(os.path.join(out, "t3.bin"), "wb") as f:
        for n in range(AUDIO_FRAMES * 588):
            left = ((n * 37) % 20000) - 10000
            right = ((n * 53 + 7) % 30000) - 15000
            f.write(struct.pack("<hh", left, right))
    with open(os.path.join(out, "disc.cue"), "w") as f:
        f.write('FILE "t1.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
                'FILE "t2.bin" BINARY\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n'
                'FILE "t3.bin" BINARY\n  TRACK 03 AUDIO\n    INDEX 00 00:00:00\n'
                '    INDEX 01 00:02:00\n')


if __name__ == "__main__":
    main()
