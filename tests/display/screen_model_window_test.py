"""The player's screen model ([video] crt_filter, "Screen model" on the Display page) shows in the
window as it shows in captures: the demo started with crt_filter = "crt" on both renderers; at 1x
the window's background colour is the capture's filtered colour, and at 4x (where the gradient is
shaded finer than in the 1x capture) the model moves the window's colours as it moves the
capture's; at 1x the window's filtered upscale keeps its blend with the model on (about as
many distinct colours as without it); and at 4x the OpenGL window keeps its shading finer than
5 bits with the model on."""
import os
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402
from cvx_display import wait_for  # noqa: E402

# Rows of the demo's flat background (a vertical gradient, the same across each row).
ROWS = (20, 100, 200)


def settings(bindir, model, scale):
    with open(os.path.join(bindir, "settings.toml"), "w") as f:
        f.write('[video]\ncrt_filter = "%s"\ninternal_resolution = "%s"\n' % (model, scale))


def captured(tmp, model):
    """The background's colour at ROWS in a headless capture with the given model."""
    bindir = os.path.join(tmp, "bin")
    settings(bindir, model, "1x")
    out = os.path.join(tmp, "frames_" + model)
    r = subprocess.run([os.path.join(bindir, "corvantix"), "--headless", "--disc", d.DEMO, "--capture-out", out,
                        "--capture-from", "60", "--capture-to", "60"], cwd=bindir, env=d.env(),
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    img = Image.open(os.path.join(out, "frame_000060.png")).convert("RGB")
    return [img.getpixel((5, y)) for y in ROWS], img.height


def close(a, b, tol=3):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


class ScreenModelWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = d.tmpdir()
        d.program_copy(cls.tmp)
        cls.raw, cls.lines = captured(cls.tmp, "raw")
        cls.crt, _ = captured(cls.tmp, "crt")
        assert any(not close(a, b, 6) for a, b in zip(cls.raw, cls.crt)), (cls.raw, cls.crt)

    def window_colours(self, renderer, model, scale, **env):
        """The background's colour at ROWS (the middle of each display line) in a window."""
        img = self.window_image(renderer, model, scale, **env)
        step = img.height / self.lines
        return [img.getpixel((8, int((y + 0.5) * step))) for y in ROWS]

    def window_image(self, renderer, model, scale, **env):
        """The X server's view of the window (default size, 960x720 here) after 1.5 s."""
        bindir = os.path.join(self.tmp, "bin")
        settings(bindir, model, scale)
        title = "cvx-screen-%s-%s-%s%s" % (renderer, model, scale, "-rt" if env else "")
        log = open(os.path.join(self.tmp, title + ".out"), "w")
        p = subprocess.Popen([os.path.join(bindir, "corvantix"), "--no-launcher", "--disc", d.DEMO, "--renderer",
                              renderer, "--window-title", title], cwd=bindir, env=d.env(**env), stdin=subprocess.DEVNULL,
                             stdout=log, stderr=subprocess.STDOUT)
        try:
            info = d.wait_window(title, p)
            self.assertIsNotNone(info, "window did not open")
            shot = os.path.join(self.tmp, title + ".png")
            time.sleep(1.5)
            d.grab(info["id"], shot)
            return Image.open(shot).convert("RGB")
        finally:
            p.terminate()
            p.wait(timeout=60)
            log.close()

    def test_both_renderers_at_1x_and_4x(self):
        for renderer in ("opengl", "software"):
            with self.subTest(renderer=renderer, scale="1x"):
                # The same 15-bit colours as the capture: the same shown colours.
                got = self.window_colours(renderer, "crt", "1x")
                self.assertTrue(all(close(g, c) for g, c in zip(got, self.crt)),
                                "%s at 1x: window %r, capture %r (raw %r)" % (renderer, got, self.crt, self.raw))
            if renderer == "opengl":
                with self.subTest(renderer=renderer, scale="1x", render_thread=True):
                    # The render thread presents too: the same picture.
                    got = self.window_colours(renderer, "crt", "1x", PSX_RENDER_THREAD=1)
                    self.assertTrue(all(close(g, c) for g, c in zip(got, self.crt)),
                                    "render thread at 1x: window %r, capture %r" % (got, self.crt))
            with self.subTest(renderer=renderer, scale="4x"):
                # At 4x the gradient is shaded finer than at 1x, so its colours are not the 1x
                # capture's; the model moves each as it moves the capture's (this background:
                # blue down by 10 or so, green up by 2 to 4).
                raw = self.window_colours(renderer, "raw", "4x")
                crt = self.window_colours(renderer, "crt", "4x")
                moved = all(c[2] <= r[2] - 5 and c[1] >= r[1] + 1 for c, r in zip(crt, raw))
                self.assertTrue(moved, "%s at 4x: crt %r, raw %r" % (renderer, crt, raw))

    def test_filtered_scaling_keeps_its_blend(self):
        # At 1x the window's upscale is filtered: mapping each pixel's colour before the blend
        # keeps about as many distinct colours as the plain picture; mapping a blended sample
        # falls back onto the 5-bit steps (a few thousand colours against well over ten thousand).
        for renderer in ("opengl", "software"):
            with self.subTest(renderer=renderer):
                count = {}
                for model in ("raw", "crt"):
                    img = self.window_image(renderer, model, "1x")
                    self.assertGreater(img.width, 640, "not an upscale")
                    count[model] = len(img.getcolors(img.width * img.height))
                self.assertGreater(count["crt"], count["raw"] * 0.6, "%s: %r" % (renderer, count))

    def test_4x_keeps_the_shading_finer_than_5_bits(self):
        # Above 1x the OpenGL surface keeps smooth shading finer than the 5-bit steps (the software
        # rasteriser keeps 5 bits at every scale, so its window has fewer colours either way). The
        # model looks each value up between its table's entries: the window keeps most of the
        # colours it has without the model, and never fewer than the software window with the
        # model. A lookup that drops the finer values to their 5-bit index shows the gradient in
        # steps: a fifth of the colours, below the software window's.
        count = {}
        for renderer, model in (("software", "crt"), ("opengl", "crt"), ("opengl", "raw")):
            img = self.window_image(renderer, model, "4x")
            count[renderer, model] = len(img.getcolors(img.width * img.height))
        self.assertGreater(count["opengl", "crt"], count["opengl", "raw"] * 0.6, count)
        self.assertGreater(count["opengl", "crt"], count["software", "crt"], count)


if __name__ == "__main__":
    unittest.main()
