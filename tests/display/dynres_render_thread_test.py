"""Dynamic resolution with the render thread in a whole run: the demo disc at 4x in a hidden
OpenGL window with the render thread and the present thread on. A level forced through the debug
server reaches the renderer as the render thread's scale command: the renderer reports the step
(its timing line comes from the render thread), and the render thread was not held for it."""
import os
import re
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json, free_port  # noqa: E402

ON = "corvantix: render thread on (OpenGL, 2 frame(s) in flight)"






def wait_text(path, proc, text, timeout=90.0):
    end = time.time() + timeout
    while time.time() < end:
        with open(path) as f:
            if text in f.read():
                return True
        if proc.poll() is not None:
            return False
        time.sleep(0.2)
    return False


class DynresRenderThread(unittest.TestCase):
    def test_forced_level_goes_through_the_render_thread(self):
        tmp = d.tmpdir()
        cfg = os.path.join(tmp, "game.toml")
        with open(cfg, "w") as f:
            f.write(d.demo_game_toml(4))
        port = free_port()
        path = os.path.join(tmp, "out.txt")
        out = open(path, "w")
        p = d.subprocess.Popen([d.program_copy(tmp), "--no-launcher", "--hidden-window", "--renderer", "opengl", "--game", cfg,
                                "--debug-port", str(port)], cwd=tmp,
                               env=d.env(PSX_DYNRES=1, PSX_DYNRES_TIMING=1, PSX_RENDER_THREAD=1,
                                         PSX_PRESENT_THREAD=1, PSX_DEBUG_SERVER=1, PSX_DYNRES_MIN="1x"),
                               stdin=d.subprocess.DEVNULL, stdout=out, stderr=d.subprocess.DEVNULL)
        try:
            self.assertTrue(wait_text(path, p, ON), open(path).read()[-3000:])
            self.assertTrue(wait_text(path, p, "corvantix: dynamic resolution on: 1x..4x ("), open(path).read()[-3000:])
            # Some frames with the render-thread controller driving, however slowly they come.
            self.assertTrue(d.wait_frames(ask_json, port, 60), "frames with the controller driving")
            before = ask_json(port, {"cmd": "render_thread", "id": 1})
            self.assertEqual(before["active"], 1)
            self.assertEqual(before["held"], 0)
            # The controller may have stepped by itself on a slow machine: force another level.
            level = ask_json(port, {"cmd": "dynres", "id": 2})["level"]
            target = 3 if level == 2 else 2
            seen = len(open(path).read())
            forced = ask_json(port, {"cmd": "dynres_force", "id": 3, "scale": target})
            self.assertTrue(forced["ok"], forced)
            self.assertEqual(forced["level"], target)
            step = re.compile(r"corvantix: dynamic resolution (\d+)x -> %dx in " % target)
            end = time.time() + 60
            while time.time() < end and not step.search(open(path).read()[seen:]):
                time.sleep(0.2)
            self.assertRegex(open(path).read()[seen:], step)
            report = ask_json(port, {"cmd": "dynres", "id": 4})
            self.assertEqual(report["level"], target)
            self.assertEqual(report["last_to"], target)
            self.assertEqual(report["refused"], 0)
            after = ask_json(port, {"cmd": "render_thread", "id": 5})
            # Holds taken since the first report (newest first): none of them for the scale.
            new = after["recent_acquires"][:min(16, after["acquires"] - before["acquires"])]
            for hold in new:
                self.assertNotIn(hold["reason"], ("dyn_step", "depth24", "set_internal_scale_live",
                                                  "set_dynamic_resolution"), after)
            self.assertGreater(after["frames_consumed"], before["frames_consumed"])
        finally:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=60)
                except d.subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            out.close()
        self.assertNotIn("refused", open(path).read())


if __name__ == "__main__":
    unittest.main()
