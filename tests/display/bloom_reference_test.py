"""Bloom as the player turns it on (settings.toml [video] bloom), checked against a reference
worked out here from the effect's own rules. The guest (tests/guest/bloom_scene.c) draws on
black an opaque grey square, touching it an additive square of the same grey, and a darker
additive one, in
a 320 x 240 window at 1x, so window pixels are the display's pixels. The picture with bloom off
(the debug server's bloom command at strength 0) is the source; from it and the mask (1 on the
additive squares) the test computes the chain: the picture scaled to a quarter with linear
filtering, the bright pass (mask over four diagonal reads, soft knee 0.15 at threshold 0.55),
three pairs of 9-tap Gaussian blurs read as five linear taps (steps 1, 2, 3), and the composite
(bloom x strength, clamped, blended as "screen" only where the mask is set). The window with
bloom on matches it within rounding; outside the mask it is the source unchanged, and the
opaque square does not glow."""
import os
import subprocess
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402

BUILD = os.path.dirname(os.path.dirname(os.path.abspath(d.EXE)))
GUEST = os.path.join(BUILD, "tests", "guest", "bloom_scene.exe")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
W, H = 320, 240
STRENGTH = 1.5
THRESHOLD = 0.55
# The scene's additive squares in window rows (top first): x, y, width, height. The opaque one
# lies at (64, 80, 64, 80), touching the first: its light must not bleed into the glow.
ADDITIVE = [(128, 80, 64, 80), (240, 80, 64, 80)]


def inside(rects, x, row):
    return any(rx <= x < rx + rw and ry <= row < ry + rh for rx, ry, rw, rh in rects)


def bilinear(img, w, h, u, v):
    """GL linear filtering with clamp to edge at texel coordinates (u, v) (texel centres at +0.5)."""
    u -= 0.5
    v -= 0.5
    x0, y0 = int(u // 1), int(v // 1)
    fx, fy = u - x0, v - y0

    def at(x, y):
        return img[min(max(y, 0), h - 1)][min(max(x, 0), w - 1)]

    a, b, c, e = at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1)
    return tuple((a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + e[k] * fx) * fy for k in range(3))


def bloom_reference(source):
    """The window with bloom on, from the window with bloom off (RGB image, rows top first).
    Works bottom-up as GL does: row gy is window row H - 1 - gy."""
    px = source.load()
    src = [[tuple(c / 255.0 for c in px[x, H - 1 - gy]) for x in range(W)] for gy in range(H)]
    mask = [[1.0 if inside(ADDITIVE, x, H - 1 - gy) else 0.0 for x in range(W)] for gy in range(H)]
    qw, qh = W // 4, H // 4
    # source_down: a linear blit to a quarter; each quarter pixel reads the middle of its block.
    down = [[tuple(round(v * 255.0) / 255.0 for v in bilinear(src, W, H, 4 * i + 2, 4 * j + 2)) for i in range(qw)]
            for j in range(qh)]
    # bright: the mask over four reads at a quarter of a pass texel on the diagonals (nearest).
    k = 0.15
    bright = []
    for j in range(qh):
        row = []
        for i in range(qw):
            cx, cy = 4 * i + 2, 4 * j + 2
            m = 0.25 * sum(mask[cy + dy][cx + dx] for dx in (-1, 1) for dy in (-1, 1))
            c = tuple(v * m for v in down[j][i])
            lum = max(c)
            s = min(max(lum - THRESHOLD + k, 0.0), 2 * k)
            s = s * s / (4 * k + 0.00001)
            wgt = max(s, lum - THRESHOLD) / max(lum, 0.0001)
            row.append(tuple(v * wgt for v in c))
        bright.append(row)
    img = bright
    for dx, dy in ((1, 0), (0, 1), (2, 0), (0, 2), (3, 0), (0, 3)):
        out = []
        for j in range(qh):
            row = []
            for i in range(qw):
                u, v = i + 0.5, j + 0.5
                acc = [c * 0.2270270 for c in img[j][i]]
                for off, wt in ((1.3846154, 0.3162162), (3.2307692, 0.0702703)):
                    for sgn in (1, -1):
                        t = bilinear(img, qw, qh, u + sgn * off * dx, v + sgn * off * dy)
                        acc = [a + b * wt for a, b in zip(acc, t)]
                row.append(tuple(acc))
            out.append(row)
        img = out
    result = source.copy()
    rp = result.load()
    for gy in range(H):
        for x in range(W):
            if mask[gy][x] < 0.5:
                continue
            b = bilinear(img, qw, qh, (x + 0.5) / 4.0, (gy + 0.5) / 4.0)
            s = [min(max(v * STRENGTH, 0.0), 1.0) for v in b]
            dst = src[gy][x]
            rp[x, H - 1 - gy] = tuple(int(round((s[c] + dst[c] * (1 - s[c])) * 255.0)) for c in range(3))
    return result


class BloomReference(unittest.TestCase):
    def test_bloom_matches_its_rules(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        with open(os.path.join(tmp, "bin", "settings.toml"), "w") as f:
            f.write("[video]\nbloom = %s\n" % STRENGTH)
        disc = os.path.join(tmp, "disc")
        subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "disc", "fixtures", "make_disc.py"), disc,
                        "--file-from", "ABCD_123.45=" + GUEST], check=True, capture_output=True)
        port = free_port()
        title = "cvx-bloom-%d" % os.getpid()
        p = d.start(exe, ["--no-launcher", "--renderer", "opengl", "--disc", os.path.join(disc, "disc.cue"),
                          "--window-title", title, "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1,
                    PSX_INTERNAL_RESOLUTION="1x")
        try:
            win = d.wait_window(title, p, timeout=90)
            self.assertIsNotNone(win, "no window")
            d.wait_debug_server(ask, port)
            self.assertEqual(ask(port, {"cmd": "window_size", "id": 1, "w": W, "h": H})["ok"], True)
            d.wait_for(lambda: (d.window_info(title)["width"], d.window_info(title)["height"]) == (W, H), 30)
            self.assertTrue(d.wait_frames(ask, port, 20), "the game runs on at the new size")
            on_path, off_path = os.path.join(tmp, "on.png"), os.path.join(tmp, "off.png")
            d.grab(win["id"], on_path)
            r = ask(port, {"cmd": "bloom", "id": 2})
            self.assertAlmostEqual(r["strength"], STRENGTH, places=3)  # the player's setting is in force
            self.assertGreater(r["passes"], 0, r)
            self.assertEqual(ask(port, {"cmd": "bloom", "id": 3, "strength": 0})["strength"], 0.0)
            self.assertTrue(d.wait_frames(ask, port, 10), "frames drawn without bloom")
            d.grab(win["id"], off_path)
        finally:
            d.stop(p)
        on = Image.open(on_path).convert("RGB")
        off = Image.open(off_path).convert("RGB")
        self.assertEqual(on.size, (W, H))
        op = off.load()
        self.assertEqual(op[128 + 32, 120], op[64 + 32, 120], "both squares have one colour without bloom")
        self.assertGreater(op[160, 120][0], 150)
        ref = bloom_reference(off)
        onp, rp = on.load(), ref.load()
        worst = 0
        for row in range(H):
            for x in range(W):
                a, b = onp[x, row], rp[x, row]
                diff = max(abs(a[c] - b[c]) for c in range(3))
                if not inside(ADDITIVE, x, row):
                    self.assertEqual(a, op[x, row], "only bloom sources change (%d, %d)" % (x, row))
                worst = max(worst, diff)
        print("bloom: worst difference %d, glow at the centre %s -> %s" % (worst, op[160, 120], onp[160, 120]), file=sys.stderr)
        self.assertLessEqual(worst, 3, "the window with bloom against the reference")
        # The reference is not trivially the source: the additive square glows, most in its middle;
        # the dark one does not reach the threshold (its far side stays as it was).
        self.assertGreater(rp[160, 120][0] - op[160, 120][0], 8)
        self.assertGreater(rp[160, 120][0], rp[129, 81][0])
        self.assertEqual(onp[300, 120], op[300, 120], "the dark square is below the threshold")


if __name__ == "__main__":
    unittest.main()
