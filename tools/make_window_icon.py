#!/usr/bin/env python3
"""Draws the game window's icon, our own artwork, at build time: a 64 x 64 RGBA PNG of a disc
(a blue-violet ring with a light hub) on a dark rounded square.

    make_window_icon.py <output.png>

Plain Python (zlib, struct) so that the build needs nothing else for it."""
import math
import os
import struct
import sys
import zlib

SIZE = 64


def pixel(x, y):
    cx = cy = (SIZE - 1) / 2.0
    # Rounded square: outside the corner circles is transparent.
    r_corner = 12.0
    qx = max(abs(x - cx) - (cx - r_corner), 0.0)
    qy = max(abs(y - cy) - (cy - r_corner), 0.0)
    if math.hypot(qx, qy) > r_corner:
        return (0, 0, 0, 0)
    d = math.hypot(x - cx, y - cy)
    if 9.0 <= d <= 27.0:
        # The disc's surface: blue at the top left to violet at the bottom right, with a sheen.
        t = (x + y) / (2.0 * (SIZE - 1))
        sheen = max(0.0, math.cos(math.atan2(y - cy, x - cx) + 2.3)) ** 6 * 70
        r = int(min(255, 60 + 120 * t + sheen))
        g = int(min(255, 90 - 40 * t + sheen))
        b = int(min(255, 230 - 30 * t + sheen))
        return (r, g, b, 255)
    if d < 5.0:
        return (24, 28, 40, 255)  # the hole
    if d < 9.0:
        return (220, 226, 238, 255)  # the hub
    return (22, 26, 38, 255)


def png(width, height, rows):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(out + ".tmp", "wb") as f:
        f.write(png(SIZE, SIZE, rows))
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
