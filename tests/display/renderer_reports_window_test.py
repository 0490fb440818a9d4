"""Figures the debug server reports about a running OpenGL window are measured, not fixed: the
post anti-aliasing pass's GPU time comes from a GL timer query once FXAA runs, and the dynamic
resolution report of the frame-time controller carries its load, late count and vblank rate."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402


class RendererReports(unittest.TestCase):
    def test_post_aa_time_and_frame_time_dynres_members(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        port = free_port()
        title = "cvx-reports-%d" % os.getpid()
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "opengl", "--window-title", title,
                          "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1, PSX_INTERNAL_RESOLUTION="2x",
                    PSX_DYNRES=1, PSX_DYNRES_MIN="1x")
        try:
            self.assertIsNotNone(d.wait_window(title, p, timeout=90), "no window")
            d.wait_debug_server(ask, port)
            r = ask(port, {"cmd": "post_aa", "id": 1})
            self.assertEqual(r["gpu_us"], 0.0, "no pass has run yet")
            r = ask(port, {"cmd": "post_aa", "id": 2, "mode": 1})
            self.assertEqual(r["mode"], 1)
            end = time.time() + 60
            while time.time() < end and (r["passes"] < 10 or r["gpu_us"] <= 0.0):
                time.sleep(0.3)
                r = ask(port, {"cmd": "post_aa", "id": 3})
            self.assertGreaterEqual(r["passes"], 10, r)
            self.assertGreater(r["gpu_us"], 0.0, r)
            dyn = ask(port, {"cmd": "dynres", "id": 4})
            self.assertEqual(dyn["enabled"], 1, dyn)
            self.assertNotIn("mode", dyn, "the main thread renders: the frame-time controller reports")
            for key in ("load", "late", "vblank_hz", "hold", "last_reason", "windows", "step_cost_ms"):
                self.assertIn(key, dyn)
            self.assertEqual(dyn["internal_lines"], dyn["level"] * 240)
        finally:
            d.stop(p)


if __name__ == "__main__":
    unittest.main()
