"""Dynamic resolution in a whole run: the demo disc at 4x in a hidden OpenGL window with dynamic
resolution on and PSX_DYNRES_FORCE=3 steps the renderer from 4x to 3x when the set-up runs (the
renderer's own timing line names the step), before the range line. The run is stopped once the
set-up has printed its range."""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402



class DynresForce(unittest.TestCase):
    def test_force_three_steps_a_4x_renderer_at_once(self):
        tmp = d.tmpdir()
        cfg = os.path.join(tmp, "game.toml")
        with open(cfg, "w") as f:
            f.write(d.demo_game_toml(4))
        p = d.start(d.program_copy(tmp), ["--no-launcher", "--hidden-window", "--renderer", "opengl", "--game", cfg], tmp,
                    PSX_DYNRES=1, PSX_DYNRES_FORCE=3, PSX_DYNRES_TIMING=1)
        lines = []
        try:
            end = time.time() + 120
            while time.time() < end:
                line = p.stdout.readline()
                if not line:
                    break
                lines.append(line)
                if line.startswith("corvantix: dynamic resolution on: ") or "refused" in line:
                    break
        finally:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
            try:
                p.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                p.kill()
                p.communicate()
        out = "".join(lines)
        self.assertIn("corvantix: GL GPU pipeline ready (internal scale 4x", out)
        step = out.find("corvantix: dynamic resolution 4x -> 3x in ")
        self.assertGreaterEqual(step, 0, out[-3000:])
        on = out.find("corvantix: dynamic resolution on: ")
        self.assertGreater(on, step, "the forced step comes with the set-up, before its range line\n" + out[-3000:])
        self.assertIn("x..4x (", out[on:])
        self.assertNotIn("refused", out)

if __name__ == "__main__":
    unittest.main()
