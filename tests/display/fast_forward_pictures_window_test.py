"""Fast forward in the OpenGL window shows the game's own pictures. Under fast forward at max the
window shows one guest frame in four, and the renderer hands the unshown frames' drawing to the
driver before the shown frame runs (so a software rasteriser draws it meanwhile). The frames that
reach the window must be drawn exactly as the same frames at normal speed.

balls.iso (sprites) and n00bdemo.iso (many small batches), from ../shared/workloads/ (each skipped
when absent), run at 1x in an OpenGL window twice, as a user starts them: once at normal speed,
once with F9 pressed (fast forward, held at max). The
debug server's ring of presented pictures (each one the window's picture before the on-screen
display, shrunk to 120 rows, keyed by guest frame) gives the pictures of the frames both runs
showed; they must be equal."""
import os
import subprocess
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402
from debug_client import ask_json, free_port  # noqa: E402  (cvx_display puts tests/support on the path)

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WORKLOADS = d.program_folder.workloads_dir()
# disc, the guest frames compared (fast forward is on well before the first)
DISCS = (
    ("balls.iso", 150, 210),
    ("n00bdemo.iso", 150, 210),
)


def presented(tmp, disc, first, last, fast_forward):
    """The run's presented pictures of frames first - 8 .. last: {frame: image}."""
    exe = d.program_copy(tmp)
    port = free_port()
    title = "cvx-ff-pictures-%s" % ("ff" if fast_forward else "normal")
    p = d.start(exe, ["--no-launcher", "--disc", disc, "--renderer", "opengl", "--window-title", title,
                      "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1, PSX_INTERNAL_RESOLUTION="1x",
                PSX_FAST_FORWARD_SPEED="max")
    try:
        info = d.wait_window(title, p, timeout=60)
        assert info, "no window: %s" % (d.stop(p),)
        d.wait_debug_server(ask_json, port)  # the first request arms the ring
        if fast_forward:
            subprocess.run(["xdotool", "key", "--window", info["id"], "F9"], check=True, timeout=30)
        stats = d.wait_for(lambda: (lambda s: s if s["newest"] >= last else None)(
            ask_json(port, {"cmd": "present_image_ring_stats", "id": 1})), timeout=90, step=0.02)
        assert stats, "frame %d never presented" % last
        ask_json(port, {"cmd": "capture_mark", "id": 2, "op": "mark"})  # the rings hold still
        stats = ask_json(port, {"cmd": "present_image_ring_stats", "id": 3})
        assert stats["oldest"] <= first, "the ring no longer holds frame %d: %s" % (first, stats)
        shots = {}
        for f in range(first - 8, last + 1):
            name = "f%04d.png" % f  # below the program's debug_dumps folder
            if ask_json(port, {"cmd": "present_image_ring_get", "id": 4, "frame": f, "path": name}).get("ok"):
                with Image.open(os.path.join(tmp, "debug_dumps", name)) as im:
                    shots[f] = im.convert("RGB")
        return shots
    finally:
        out, err = d.stop(p)
        if fast_forward:
            assert "Fast forward: max" in out + err, "F9 did not reach the game:\n" + (out + err)[-2000:]


class FastForwardPictures(unittest.TestCase):
    def test_fast_forward_shows_the_frames_as_normal_speed_draws_them(self):
        found = [row for row in DISCS if os.path.exists(os.path.join(WORKLOADS, row[0]))]
        if not found:
            self.skipTest("no disc of %s in %s" % ([row[0] for row in DISCS], WORKLOADS))
        for disc, first, last in found:
            with self.subTest(disc=disc):
                self.check(os.path.join(WORKLOADS, disc), first, last)

    def check(self, disc, first, last):
        normal = presented(d.tmpdir(), disc, first, last, False)
        fast = presented(d.tmpdir(), disc, first, last, True)
        # At normal speed a frame is presented when its picture changed (a game may draw every
        # other frame); under fast forward one frame in four is, changed or not. Each frame fast
        # forward showed must show what normal speed last presented up to that frame.
        shown = [f for f in sorted(fast) if f >= first]
        self.assertGreaterEqual(len(shown), (last - first) // 4 - 2, sorted(fast))
        self.assertLessEqual(len(shown), (last - first) // 3 + 1, sorted(fast))
        self.assertGreaterEqual(len([f for f in normal if f >= first]), (last - first) // 2 - 2, sorted(normal))
        for f in shown:
            before = [k for k in normal if k <= f]
            self.assertTrue(before, (f, sorted(normal)))
            a, b = normal[max(before)], fast[f]
            self.assertEqual(a.size, b.size, f)
            box = ImageChops.difference(a, b).getbbox()
            self.assertIsNone(box, "frame %d under fast forward differs from frame %d at normal speed inside %s" %
                              (f, max(before), box))
        # The pictures move: not one held image.
        self.assertNotEqual(fast[shown[0]].tobytes(), fast[shown[-1]].tobytes())


if __name__ == "__main__":
    unittest.main()
