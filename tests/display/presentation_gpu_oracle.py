#!/usr/bin/python3
"""Rasterises axis-aligned presentation-GPU rectangles with numpy and compares them with the
renderer's output.

usage: presentation_gpu_oracle.py DIR
DIR holds cases.txt (one rectangle a line, drawn in order), vram.bin (the snapshot the textured
rectangles sample: 1024 x 512 little-endian 16-bit words) and out.bin (the output read back as
RGBA8, W x H given on the first line of cases.txt as "size W H").

Lines:
  flat X0 Y0 X1 Y1 FLAGS BLEND R G B      untextured, colour bytes
  raw15 X0 Y0 X1 Y1 FLAGS BLEND U0 V0 PX PY  textured 15-bit raw, page at (PX, PY)
Rectangles cover [X0, X1) x [Y0, Y1). FLAGS bit 2 sets the mask bit, bit 3 checks it.
"""
import sys

import numpy as np


def main():
    d = sys.argv[1]
    lines = [l.split() for l in open(f"{d}/cases.txt") if l.strip()]
    W, H = int(lines[0][1]), int(lines[0][2])
    vram = np.fromfile(f"{d}/vram.bin", dtype="<u2").reshape(512, 1024)
    got = np.fromfile(f"{d}/out.bin", dtype=np.uint8).reshape(H, W, 4).astype(np.int32)
    img = np.zeros((H, W, 4), dtype=np.int32)  # transparent black, no mask bits
    for f in lines[1:]:
        kind = f[0]
        x0, y0, x1, y1, flags, blend = (int(v) for v in f[1:7])
        h, w = y1 - y0, x1 - x0
        if kind == "flat":
            src = np.zeros((h, w, 4), dtype=np.int32)
            src[..., 0:3] = [int(f[7]), int(f[8]), int(f[9])]
            src[..., 3] = 255 if flags & 4 else 0
            draw = np.ones((h, w), dtype=bool)
            stp = np.zeros((h, w), dtype=bool)
        else:
            u0, v0, px, py = (int(v) for v in f[7:11])
            t = vram[py + v0:py + v0 + h, px + u0:px + u0 + w].astype(np.int32)
            src = np.zeros((h, w, 4), dtype=np.int32)
            src[..., 0] = (t & 31) * 8
            src[..., 1] = ((t >> 5) & 31) * 8
            src[..., 2] = ((t >> 10) & 31) * 8
            stp = (t & 0x8000) != 0
            src[..., 3] = np.where(stp | bool(flags & 4), 255, 0)
            draw = t != 0  # texel 0 is transparent
        dst = img[y0:y1, x0:x1]
        if flags & 8:
            draw &= dst[..., 3] < 128  # masked pixels are kept
        out = src.copy()
        # Semi-transparency: untextured always, textured only where STP is set.
        semi = draw & (np.ones_like(stp) if kind == "flat" else stp)
        if blend == 1:
            out[..., 0:3] = np.where(semi[..., None], np.minimum(dst[..., 0:3] + src[..., 0:3], 255), src[..., 0:3])
        elif blend == 2:
            out[..., 0:3] = np.where(semi[..., None], np.maximum(dst[..., 0:3] - src[..., 0:3], 0), src[..., 0:3])
        elif blend >= 0:
            sys.exit(f"blend {blend} not modelled")
        dst[draw] = out[draw]
    bad = np.argwhere(np.any(img != got, axis=2))
    if len(bad):
        y, x = bad[0]
        print(f"{len(bad)} pixels differ; first at ({x}, {y}): want {img[y, x].tolist()} got {got[y, x].tolist()}")
        return 1
    print(f"{W}x{H} equal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
