"""Dynamic resolution under a load in a real window: the demo at 2x with the range 1x..2x and
the test load of PSX_DYNRES_TEST_LOAD (each present waits a time that grows with the square of
the scale, for a number of presents) makes frames late at 2x, so the frame-time controller
steps down to 1x; the trace file names the step. Once the load has gone the controller climbs
back to 2x when a 2x frame, predicted from the 1x load with the share it learned, costs at most
three quarters of the budget over three seconds of consecutive windows; where the machine cannot
give that (a loaded machine's software GL), the report's own figures must show that no such run
of 1x windows had that headroom. On a machine so busy that the step down hardly lowers the load,
the controller undoes it; the trace's loads must then show the cut was that small."""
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

    def test_steps_down_under_load_and_back_up_when_it_goes(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        port = free_port()
        trace = os.path.join(tmp, "dynres.csv")
        title = "cvx-dynload-%d" % os.getpid()
        cfg = os.path.join(tmp, "game.toml")
        with open(cfg, "w") as f:
            f.write(d.demo_game_toml(1).replace("[video]\n", "[video]\nwindow_width = 640\n"))
        p = d.start(exe, ["--no-launcher", "--game", cfg, "--renderer", "opengl", "--window-title", title,
                          "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1, PSX_INTERNAL_RESOLUTION="2x",
                    PSX_DYNRES=1, PSX_DYNRES_MIN="1x", PSX_DYNRES_TRACE=trace,
                    # 3 ms at 1x becomes 12 ms at 2x: frames late at 2x without being so late they
                    # count as gaps; the load stops after 900 presents.
                    PSX_DYNRES_TEST_LOAD="3000:900")
        try:
            self.assertIsNotNone(d.wait_window(title, p, timeout=90), "no window")
            d.wait_debug_server(ask, port)
            # A small window keeps the real cost of a frame low on a software GL.
            self.assertTrue(ask(port, {"cmd": "window_size", "id": 2, "w": 320, "h": 240})["ok"])
            r = ask(port, {"cmd": "dynres", "id": 1})
            self.assertEqual((r["enabled"], r["floor"], r["ceiling"]), (1, 1, 2), r)
            r = self.wait_level(port, 1, 90)
            self.assertEqual(r["level"], 1, r)
            self.assertGreaterEqual(r["downs"], 1, r)
            # Back up once the load has gone: every 1x window (each of half a second) is watched for
            # the headroom the up rule asks for (no late frame, the 2x prediction at most 0.75),
            # which must hold over three seconds of consecutive windows, five seconds or more after
            # the step down.
            headroom = []
            down_at = time.time()
            last_window = r["windows"]
            end = down_at + 60
            while time.time() < end and r["level"] != 2:
                time.sleep(0.2)
                r = ask(port, {"cmd": "dynres", "id": 6})
                if r["level"] == 1 and r["windows"] > 0 and r["windows"] != last_window:
                    last_window = r["windows"]
                    f = r["scaled_share"]
                    predicted = (4 * f + 1 - f) * r["load"]
                    headroom.append((time.time() - down_at, round(r["load"], 3), r["late"], round(predicted, 3)))
            if r["level"] != 2:
                best = min(headroom, key=lambda h: (h[2], h[3])) if headroom else None
                print("dynres: no step up; 1x windows (s after the step, load, late, predicted 2x load): best %s "
                      "of %d" % (best, len(headroom)), file=sys.stderr)
                self.assertTrue(headroom, "no 1x window was reported")
                # A margin under the rule's 0.75 and one window more than its three seconds: a run
                # the controller must have climbed on.
                run, longest = [], []
                for h in headroom:
                    run = run + [h] if h[2] == 0 and h[3] <= 0.7 else []
                    if len(run) >= 8 and run[-1][0] >= 6.0:
                        longest = run
                self.assertFalse(longest, "1x windows had the headroom for three seconds and the controller "
                                 "did not climb: %s" % longest)
            elif r["ups"] == 0:
                # Back at 2x without a climb: the controller undid its step down because the 1x
                # windows after it were nearly as loaded as the 2x one before (a machine so busy the
                # frame's cost is not the resolution's). Checked below from the trace's figures.
                self.assertGreaterEqual(r["undos"], 1, r)
        finally:
            d.stop(p)
        with open(trace) as f:
            text = f.read()
        self.assertTrue(text.startswith("t_s,level,load,late,vblank_hz,decision\n"), text[:200])
        self.assertIn("step 2->1", text)
        # A window's decision is the one taken at it: a down step names its reason once, on the
        # window that took it, and the windows after it name nothing until the next decision (a
        # stale "gap" or "busy" on every later window once read as every window being thrown away).
        rows = [line.split(",", 5) for line in text.splitlines()[1:]]
        decided = [w[5] for w in rows if len(w) == 6 and w[2] and w[5].startswith("busy")]
        self.assertEqual(len(decided), text.count("step 2->1"), text)
        self.assertTrue(any(len(w) == 6 and w[2] and w[5] == "" for w in rows), text)
        if r["level"] == 2 and r["ups"] == 0:
            rows = [line.split(",", 5) for line in text.splitlines()[1:]]
            windows = [(int(w[1]), float(w[2]), w[5]) for w in rows if len(w) == 6 and w[2]]
            before = [load for level, load, why in windows if level == 1 and why.startswith("busy")]
            after = [load for level, load, why in windows if why.startswith("down step did not lower the load")]
            self.assertTrue(before and after, text)
            # The undo rule (a cut under three tenths of the predicted one, itself at most three
            # quarters of the load) leaves at least 0.775 of the load before the step.
            self.assertGreaterEqual(after[0], 0.775 * before[0] - 0.001, text)
            print("dynres: the step down was undone (load %.3f at 2x, %.3f at 1x): no climb to watch" %
                  (before[0], after[0]), file=sys.stderr)
        elif r["level"] == 2:
            # The step itself is traced at once; the row naming its reason ("headroom") comes with
            # the next window, which a run stopped at the step may not reach.
            self.assertIn("step 1->2", text)


if __name__ == "__main__":
    unittest.main()
