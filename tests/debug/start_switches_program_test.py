#!/usr/bin/env python3
"""The real program, copied into a fresh folder and started as a player starts it: switches read
once at the start reach the run. PSX_EVENT_STEP_CONSERVATIVE=1 steps device events one cycle at a
time (the debug server's hr_counters then count no batched device service, where a run without it
counts many); the player's JogCon force-feedback choice in settings.toml is taken through the
switch's own setter, which says it on standard output."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask_json, free_port  # noqa: E402
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]


class StartSwitches(unittest.TestCase):
    def setUp(self):
        self.tmp = program_folder.private_root("cvx_switch_")
        self.bin = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin)
        self.exe = program_folder.program_copy(self.bin, EXE)
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.out.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, env, args=()):
        e = dict(os.environ, SDL_AUDIODRIVER="dummy")
        e.pop("PSX_EVENT_STEP_CONSERVATIVE", None)
        e.update(env)
        out = open(os.path.join(self.tmp, "out_%d.txt" % len(self.procs)), "w+")
        p = subprocess.Popen([self.exe, "--no-launcher", "--headless", "--disc", DEMO] + list(args), cwd=self.tmp,
                             env=e, stdout=out, stderr=subprocess.STDOUT)
        p.out = out
        self.procs.append(p)
        return p

    def output(self, p):
        p.out.flush()
        with open(p.out.name) as f:
            return f.read()

    def counters_at_frame(self, env, frame):
        """hr_counters of a run once it has shown `frame` frames, then the run is ended."""
        port = free_port()
        p = self.start(dict(env, PSX_DEBUG_SERVER="1"), ["--debug-port", str(port)])
        # Bounded by the run's own progress: it must keep showing frames, at whatever speed.
        last, still = -1, 0
        while True:
            self.assertIsNone(p.poll(), self.output(p))
            try:
                shown = ask_json(port, {"cmd": "frame", "id": 1}, timeout=5).get("frame", 0)
            except OSError:
                shown = last
            if shown >= frame:
                break
            still = still + 1 if shown == last else 0
            self.assertLess(still, 400, "no frame for a long while: " + self.output(p))
            last = shown
            time.sleep(0.05)
        counters = ask_json(port, {"cmd": "hr_counters", "id": 2})
        ask_json(port, {"cmd": "quit", "id": 3})
        self.assertEqual(p.wait(timeout=60), 0, self.output(p))
        return counters

    def test_conservative_event_stepping_is_taken_at_the_start(self):
        plain = self.counters_at_frame({}, 30)
        stepped = self.counters_at_frame({"PSX_EVENT_STEP_CONSERVATIVE": "1"}, 30)
        self.assertTrue(plain["ok"] and stepped["ok"], (plain, stepped))
        self.assertGreater(plain["dev_svc"], 0, plain)
        self.assertEqual(stepped["dev_svc"], 0, stepped)

    def test_the_players_jogcon_force_feedback_choice_is_said(self):
        with open(os.path.join(self.bin, "settings.toml"), "w") as f:
            f.write("[controller]\njogcon_force_feedback = true\n")
        p = self.start({}, ["--exit-at-frame", "5"])
        self.assertEqual(p.wait(timeout=120), 0, self.output(p))
        self.assertIn("corvantix: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n", self.output(p))


if __name__ == "__main__":
    unittest.main()
