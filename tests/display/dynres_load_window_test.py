"""Dynamic resolution under a load in a real window: the demo at 2x with the range 1x..2x and
the test load of PSX_DYNRES_TEST_LOAD (each present waits a time that grows with the square of
the scale, for a number of presents) makes frames late at 2x, so the frame-time controller
steps down to 1x; the trace file names the step. (Climbing back once the load is gone needs a
2x frame to cost under three quarters of the budget, which a loaded machine's software GL does
not give: not checked here.)"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402


class DynresLoadWindow(unittest.TestCase):
    def wait_level(self, port, want, timeout):
        end = time.time() + timeout
        r = ask(port, {"cmd": "dynres", "id": 5})
        while time.time() < end and r["level"] != want:
            time.sleep(0.25)
            r = ask(port, {"cmd": "dynres", "id": 5})
        return r

    def test_steps_down_under_load(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        port = free_port()
        trace = os.path.join(tmp, "dynres.csv")
        title = "cvx-dynload-%d" % os.getpid()
        # A small window keeps the real cost of a 2x frame well inside the budget on a software GL.
        cfg = os.path.join(tmp, "game.toml")
        with open(cfg, "w") as f:
            f.write(d.demo_game_toml(1).replace("[video]\n", "[video]\nwindow_width = 640\n"))
        p = d.start(exe, ["--no-launcher", "--game", cfg, "--renderer", "opengl", "--window-title", title,
                          "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1, PSX_INTERNAL_RESOLUTION="2x",
                    PSX_DYNRES=1, PSX_DYNRES_MIN="1x", PSX_DYNRES_TRACE=trace,
                    # 4.5 ms at 1x becomes 18 ms at 2x: every frame late, none so late it counts
                    # as a gap; the load stops after 1500 presents.
                    PSX_DYNRES_TEST_LOAD="4500:1500")
        try:
            self.assertIsNotNone(d.wait_window(title, p, timeout=90), "no window")
            d.wait_debug_server(ask, port)
            r = ask(port, {"cmd": "dynres", "id": 1})
            self.assertEqual((r["enabled"], r["floor"], r["ceiling"]), (1, 1, 2), r)
            r = self.wait_level(port, 1, 90)
            self.assertEqual(r["level"], 1, r)
            self.assertGreaterEqual(r["downs"], 1, r)
        finally:
            d.stop(p)
        with open(trace) as f:
            text = f.read()
        self.assertTrue(text.startswith("t_s,level,load,late,vblank_hz,decision\n"), text[:200])
        self.assertIn("step 2->1", text)


if __name__ == "__main__":
    unittest.main()
