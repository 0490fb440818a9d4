#!/usr/bin/env python3
"""A copy of the real program runs the demo disc headless twice from fresh folders, once
capturing every frame of a window and once with --capture-every over the same window, both
scaled to a --capture-size: the frames the second run writes are, byte for byte, the first
run's frames of the same numbers, so a run that reads back only the frames it writes still
writes each one's own picture."""
import os
import subprocess
import tempfile
import unittest
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]
FROM, EVERY, TO = 40, 13, 92  # written: 40, 53, 66, 79, 92


def run(root, name, every):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    copy = program_folder.program_copy(folder, EXE)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    shots = os.path.join(folder, "shots")
    r = subprocess.run([copy, "--no-launcher", "--headless", "--disc", DEMO, "--capture-out", shots,
                        "--capture-size", "800x600", "--capture-from", str(FROM), "--capture-to", str(TO),
                        "--capture-every", str(every)],
                       cwd=folder, env=env, capture_output=True, text=True, timeout=240)
    return r, shots


class CaptureEvery(unittest.TestCase):
    def test_every_nth_frame_is_the_picture_of_that_frame(self):
        with tempfile.TemporaryDirectory(dir=program_folder.private_root()) as root:
            (all_r, all_dir), (some_r, some_dir) = run(root, "all", 1), run(root, "some", EVERY)
            self.assertEqual(all_r.returncode, 0, all_r.stderr[-3000:])
            self.assertEqual(some_r.returncode, 0, some_r.stderr[-3000:])
            wanted = ["frame_%06d.png" % f for f in range(FROM, TO + 1, EVERY)]
            self.assertEqual(sorted(os.listdir(some_dir)), wanted)
            self.assertEqual(len(os.listdir(all_dir)), TO - FROM + 1)
            pictures = set()
            for name in wanted:
                with open(os.path.join(all_dir, name), "rb") as a, open(os.path.join(some_dir, name), "rb") as b:
                    one = a.read()
                    self.assertEqual(one, b.read(), name)
                    pictures.add(one)
            self.assertGreater(len(pictures), 1, "the demo's picture moves between the written frames")


if __name__ == "__main__":
    unittest.main()
