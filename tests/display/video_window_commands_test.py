"""The debug server's window-dependent video commands on a visible run (software and OpenGL
renderers): window_size resizes the real window, perf reports the swap cadence of the presents,
present_shot writes the next presented frame inside the dump folder, and video_info,
display_timing and gpu_state describe the running renderer, window and GPU."""
import os
import shutil
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402


class VideoWindowCommands(unittest.TestCase):
    def run_renderer(self, renderer, title):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        port = free_port()
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", renderer, "--window-title", title,
                          "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1)
        try:
            self.assertIsNotNone(d.wait_window(title, p, timeout=90), "no window")
            d.wait_debug_server(ask, port)
            # Software GL under a loaded machine may present slowly: wait for a few intervals.
            end = time.time() + 30
            perf = ask(port, {"cmd": "perf", "id": 1})
            while time.time() < end and perf["swaps"] < 3:
                time.sleep(0.2)
                perf = ask(port, {"cmd": "perf", "id": 1})
            self.assertTrue(perf["valid"], perf)
            self.assertGreaterEqual(perf["swaps"], 3, perf)
            self.assertGreater(perf["fps"], 0.0, perf)
            self.assertGreater(perf["mean_us"], 0, perf)
            self.assertEqual(ask(port, {"cmd": "window_size", "id": 2, "w": 63, "h": 480})["error"],
                             "need a window and 64<=w,h<=16384")
            r = ask(port, {"cmd": "window_size", "id": 3, "w": 800, "h": 600})
            self.assertEqual(r, {"id": 3, "ok": True, "w": 800, "h": 600})
            end = time.time() + 30
            info = d.window_info(title)
            while time.time() < end and (info["width"], info["height"]) != (800, 600):
                time.sleep(0.1)
                info = d.window_info(title)
            self.assertEqual((info["width"], info["height"]), (800, 600))
            self.check_video_status(port, renderer)
            shot = ask(port, {"cmd": "present_shot", "id": 4, "path": "shots/next.png"})
            self.assertTrue(shot["ok"], shot)
            # The reply names the file as it is written: inside the dump folder.
            self.assertEqual(shot["path"], "debug_dumps/shots/next.png")
            end = time.time() + 30
            seq = ask(port, {"cmd": "present_shot_seq", "id": 5})
            while time.time() < end and seq["seq"] <= shot["seq"]:
                time.sleep(0.05)
                seq = ask(port, {"cmd": "present_shot_seq", "id": 5})
            self.assertEqual(seq["wrote"], 1, seq)
            with Image.open(os.path.join(tmp, "debug_dumps", "shots", "next.png")) as im:
                self.assertGreater(im.size[0], 0)
            self.assertEqual(ask(port, {"cmd": "present_shot", "id": 6, "path": "../out.png"})["error"],
                             "path outside the dump folder")
        finally:
            p.terminate()
            p.wait(timeout=30)
            shutil.rmtree(tmp, ignore_errors=True)

    def check_video_status(self, port, renderer):
        info = ask(port, {"cmd": "video_info", "id": 7})
        self.assertTrue(info["ok"], info)
        self.assertEqual(info["backend"], renderer)
        self.assertEqual((info["window_w"], info["window_h"]), (800, 600), info)
        self.assertGreaterEqual(info["drawable_w"], 800, info)
        state = ask(port, {"cmd": "gpu_state", "id": 8})
        self.assertTrue(state["ok"], state)
        self.assertGreater(state["width"], 0, state)
        self.assertEqual((info["display_w"], info["display_h"]), (state["width"], state["height"]))
        # (The demo flips between two buffers: the display's position may differ between requests.)
        self.assertEqual(info["internal_lines"], max(1, info["effective_scale"]) * state["height"])
        timing = ask(port, {"cmd": "display_timing", "id": 9})
        self.assertTrue(timing["ok"], timing)
        self.assertIn(timing["pal"], (0, 1))
        self.assertAlmostEqual(timing["guest_hz"], 50.0 if timing["pal"] else 59.94, places=6)
        self.assertGreater(timing["pacer_hz"], 0.0, timing)
        if renderer == "opengl":
            # The GL renderer's own record of its surfaces and swaps.
            self.assertEqual(info["gl"], 1, info)
            self.assertGreaterEqual(info["alloc_scale"], 1, info)
            self.assertEqual((info["fbo_w"], info["fbo_h"]), (1024 * info["alloc_scale"], 512 * info["alloc_scale"]))
            self.assertGreater(info["gl_max_dim"], 0, info)
            self.assertGreaterEqual(timing["swaps"]["total"], 3, timing)
        else:
            self.assertEqual(info["gl"], 0, info)
            self.assertEqual(info["alloc_scale"], 0, info)
            self.assertEqual(timing["swaps"]["total"], 0, timing)

    def test_software_window(self):
        self.run_renderer("software", "cvx-video-sw")

    def test_opengl_window(self):
        self.run_renderer("opengl", "cvx-video-gl")


if __name__ == "__main__":
    unittest.main()
