"""Fast forward in the OpenGL window, as the screen shows it. While fast forward skips frames, a
present's swap waits for the end of the skipped frames after it, so a software OpenGL draws the
window picture while they are emulated; at normal speed every present is swapped at once.

The demo disc runs at 1x in an OpenGL window with the debug server on, as a user starts it. The
display_timing reply counts the swaps that waited. At normal speed none waits; with F9 (fast
forward, held at max) they do, and the window the X server shows keeps getting new pictures (a
picture whose swap never came would leave it still); after F9 again none waits any more, and the
window still follows the game."""
import os
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402
from debug_client import ask_json, free_port  # noqa: E402  (cvx_display puts tests/support on the path)

TITLE = "cvx-ff-swap"


def swaps(port):
    r = ask_json(port, {"cmd": "display_timing", "id": 1})
    assert r.get("ok"), r
    return r


def screen_changes(tmp, window_id, tries=40):
    """Whether two grabs of the window, taken a little apart, differ (within `tries` grabs)."""
    first = os.path.join(tmp, "grab0.png")
    d.grab(window_id, first)
    with Image.open(first) as im:
        a = im.convert("RGB")
    for n in range(tries):
        path = os.path.join(tmp, "grab%d.png" % (n + 1))
        d.grab(window_id, path)
        with Image.open(path) as im:
            if ImageChops.difference(a, im.convert("RGB")).getbbox():
                return True
    return False


class FastForwardSwap(unittest.TestCase):
    def test_swaps_wait_only_while_fast_forward_skips_frames(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        port = free_port()
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "opengl", "--window-title", TITLE,
                          "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1, PSX_INTERNAL_RESOLUTION="1x",
                    PSX_FAST_FORWARD_SPEED="max")
        try:
            info = d.wait_window(TITLE, p, timeout=60)
            if not info:
                self.fail("no window: %s" % (d.stop(p),))
            d.wait_debug_server(ask_json, port)
            # Normal speed: every frame is shown and swapped at its present.
            t0 = swaps(port)["swaps"]["total"]
            r = d.wait_for(lambda: (lambda s: s if s["swaps"]["total"] >= t0 + 20 else None)(swaps(port)), 60, 0.05)
            self.assertTrue(r, "the window stopped presenting")
            self.assertEqual(r["fast_forward"], 0, r)
            self.assertEqual(r["swaps"]["deferred"], 0, r)
            self.assertTrue(screen_changes(tmp, info["id"]), "the window shows no new picture at normal speed")

            d.key(info, "F9")
            r = d.wait_for(lambda: (lambda s: s if s["swaps"]["deferred"] >= 20 else None)(swaps(port)), 60, 0.05)
            self.assertTrue(r, "no swap waited under fast forward: %s" % (swaps(port),))
            self.assertEqual(r["fast_forward"], 1, r)
            self.assertTrue(screen_changes(tmp, info["id"]), "the window froze under fast forward")

            d.key(info, "F9")
            d.wait_for(lambda: swaps(port)["fast_forward"] == 0, 30, 0.05)
            # The first present after fast forward may still wait, for the frame after it.
            off = swaps(port)
            self.assertEqual(off["fast_forward"], 0, off)
            after = d.wait_for(lambda: (lambda s: s if s["swaps"]["total"] >= off["swaps"]["total"] + 3 else None)(
                swaps(port)), 60, 0.05)
            self.assertTrue(after, "the window stopped presenting after fast forward")
            r = d.wait_for(lambda: (lambda s: s if s["swaps"]["total"] >= after["swaps"]["total"] + 20 else None)(
                swaps(port)), 60, 0.05)
            self.assertTrue(r, "the window stopped presenting after fast forward")
            self.assertEqual(r["swaps"]["deferred"], after["swaps"]["deferred"], (after, r))
            self.assertTrue(screen_changes(tmp, info["id"]), "the window froze after fast forward")
        finally:
            out, err = d.stop(p)
        self.assertIn("Fast forward: max", out + err, (out + err)[-2000:])


if __name__ == "__main__":
    unittest.main()
