"""The OpenGL renderer draws each batch with a program that leaves out what the batch never takes
(texture depths, modulation, the window, the exact walk's span step, ...). Through the real
program at 1x with the player's defaults (dithering on):

- on the demo disc and on each outside disc from ../shared/workloads/ (skipped when absent),
  --headless-opengl records the same frames with the variants (the default) as with the general
  programs only (PSX_GL_PROGRAM_VARIANTS=0), pixel for pixel, and no program fails to build;
- in a window on the demo disc, the debug server's `gl_programs` reply names the variants built,
  each built, and the batches drew with them rather than with the general programs."""
import os
import subprocess
import sys
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402  (it puts tests/support on the path)
from debug_client import ask_json as ask, free_port  # noqa: E402

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WORKLOADS = d.program_folder.workloads_dir()
FIRST, LAST, EVERY = 120, 300, 60
FRAMES = tuple(range(FIRST, LAST + 1, EVERY))
# What each disc's batches lean on: the demo's 15-bit raw and modulated sprites and shaded walked
# triangles, gte.iso's dithered walked triangles from an 8-bit page, fpscam.iso's and
# n00bdemo.iso's flat walked triangles, balls.iso's 4-bit sprites, cdstream.iso's raw
# semi-transparent text over a blended rectangle.
OUTSIDE = ("gte.iso", "fpscam.iso", "balls.iso", "cdstream.iso", "n00bdemo.iso")


def record(disc, variants):
    tmp = d.tmpdir()
    exe = d.program_copy(tmp)
    out = os.path.join(tmp, "cap")
    r = subprocess.run([exe, "--no-launcher", "--headless-opengl", "--disc", disc, "--capture-out", out,
                        "--capture-from", str(FIRST), "--capture-to", str(LAST), "--capture-every", str(EVERY)],
                       cwd=tmp, env=d.env(PSX_INTERNAL_RESOLUTION="1x", PSX_GL_PROGRAM_VARIANTS=variants),
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
    text = r.stdout + r.stderr
    assert r.returncode == 0, "%s: status %d\n%s" % (disc, r.returncode, text[-2000:])
    assert "renderer = opengl" in text, text[-2000:]
    failed = [ln for ln in text.splitlines() if "compile failed" in ln or "link failed" in ln]
    assert not failed, "%s (variants %s): %s" % (disc, variants, failed[:3])
    return {f: Image.open(os.path.join(out, "frame_%06d.png" % f)).convert("RGB") for f in FRAMES}


class ProgramVariantsOnDiscs(unittest.TestCase):
    def test_variants_draw_the_general_programs_frames(self):
        discs = [d.DEMO] + [os.path.join(WORKLOADS, n) for n in OUTSIDE if os.path.isfile(os.path.join(WORKLOADS, n))]
        runs = [(disc, v) for disc in discs for v in ("0", "1")]
        with ThreadPoolExecutor(max_workers=3) as pool:
            got = dict(zip(runs, pool.map(lambda run: record(*run), runs)))
        for disc in discs:
            name = os.path.basename(disc)
            with self.subTest(disc=name):
                general, variants = got[(disc, "0")], got[(disc, "1")]
                for f in FRAMES:
                    # A frame of one colour would agree however the batches drew.
                    self.assertGreater(len(general[f].getcolors(1 << 16) or []), 2, "%s frame %d is blank" % (name, f))
                    box = ImageChops.difference(general[f], variants[f]).getbbox()
                    self.assertIsNone(box, "%s frame %d differs in %s" % (name, f, box))

    def test_debug_server_names_the_variants_the_batches_drew_with(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        port = free_port()
        title = "cvx-variants-%d" % os.getpid()
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "opengl", "--window-title", title,
                          "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1, PSX_INTERNAL_RESOLUTION="1x")
        try:
            self.assertIsNotNone(d.wait_window(title, p, timeout=90), "no window")
            d.wait_debug_server(ask, port)

            def drawn():
                r = ask(port, {"cmd": "gl_programs", "id": 1})
                return r if sum(v["draws"] for v in r["tex"]) > 50 else None

            r = d.wait_for(drawn, timeout=60)
            self.assertIsNotNone(r, "no textured variant drew")
            self.assertTrue(r["ok"])
            for v in r["geo"] + r["tex"]:
                self.assertTrue(v["built"], v)
            tex = {v["parts"]: v["draws"] for v in r["tex"]}
            # The demo's sprites sample 15-bit pages only: their variant fetches no CLUT.
            self.assertTrue(any("depth15" in k and "depth4" not in k and "depth8" not in k for k in tex), tex)
            self.assertGreater(sum(v["draws"] for v in r["geo"]), 0, r)
            self.assertEqual(r["tex_general"], 0, r)
            self.assertEqual(r["geo_general"], 0, r)
        finally:
            d.stop(p)


if __name__ == "__main__":
    unittest.main()
