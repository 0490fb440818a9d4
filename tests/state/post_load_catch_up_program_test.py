#!/usr/bin/env python3
"""The real program, copied into a fresh folder and started as a player starts it: after a state
loads (PSX_LOAD_SLOT, the road START FROM and a player's environment take), the drive's catch-up
lasts its 180 host frames and then ends, as the post-load probe's lines on stderr say; left on, it
would make every later disc read count as a load still catching up (turbo loads for ever)."""
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]
PROBE = re.compile(r"^post_load_probe #(\d+): .* boost=(-?\d+)\)", re.M)


class PostLoadCatchUp(unittest.TestCase):
    def setUp(self):
        self.tmp = program_folder.private_root("cvx_boost_")
        os.makedirs(os.path.join(self.tmp, "bin"))
        self.exe = program_folder.program_copy(os.path.join(self.tmp, "bin"), EXE)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_program(self, args, env):
        e = dict(os.environ, SDL_AUDIODRIVER="dummy")
        e.update(env)
        r = subprocess.run([self.exe, "--no-launcher", "--headless", "--disc", DEMO] + args, cwd=self.tmp,
                           env=e, capture_output=True, text=True, timeout=300)
        return r.returncode, r.stdout + r.stderr

    def test_the_catch_up_after_a_load_ends_after_its_frames(self):
        rc, out = self.run_program(["--exit-at-frame", "31"], {"CORVANTIX_TEST_SAVE_AT": "30:3"})
        self.assertEqual(rc, 0, out)
        # The probe follows the load for 300 frames: longer than the catch-up's 180.
        rc, out = self.run_program(["--exit-at-frame", "420"], {"PSX_LOAD_SLOT": "3", "PSX_POST_LOAD_PROBE": "1"})
        self.assertEqual(rc, 0, out)
        self.assertIn("cdrom: savestate boost armed for 180 vblanks", out)
        seen = [(int(n), int(b)) for n, b in PROBE.findall(out)]
        self.assertGreater(len(seen), 20, out[-3000:])
        boosts = [b for _, b in seen]
        # One fewer each frame from the load on, never more, and none left at the end.
        self.assertEqual(boosts, sorted(boosts, reverse=True), seen)
        self.assertLess(boosts[0], 180, seen)
        n, b = next((n, b) for n, b in seen if n >= 32)
        self.assertLessEqual(b, 180 - 30, seen)
        self.assertEqual(boosts[-1], 0, seen)


if __name__ == "__main__":
    unittest.main()
