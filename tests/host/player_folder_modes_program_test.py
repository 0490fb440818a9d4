#!/usr/bin/env python3
"""What a start makes in the player's folders and what it says when it cannot keep a file, through
the real program copied into a fresh folder: under a umask of 000 the saves folders it makes
(--memcard-dir's, nested, and the save-state folder in it) are 0755, never writable by
every account; and when the run report cannot be written (a file-size limit, as ulimit -f sets) the
line gives the system's reason in words, not a number; the report's and heartbeat's temporaries a
killed run left beside the program are swept once old, a young one is left."""
import os
import resource
import shutil
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]


class PlayerFolders(unittest.TestCase):
    def setUp(self):
        self.root = program_folder.private_root("cvx_modes_")
        self.bin = os.path.join(self.root, "bin")
        self.exe = program_folder.program_copy(self.bin, EXE)

    def run_demo(self, args=(), preexec=None):
        return subprocess.run([self.exe, "--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "30"]
                              + list(args), cwd=self.root, env=dict(os.environ, SDL_AUDIODRIVER="dummy"),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                              preexec_fn=preexec)

    def test_saves_folders_are_made_0755_under_a_umask_of_000(self):
        cards = os.path.join(self.root, "saves", "deep", "cards")
        r = self.run_demo(["--memcard-dir", cards], preexec=lambda: os.umask(0))
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
        # The card folders and the save-state folder made inside them.
        made = [top for top, _, _ in os.walk(os.path.join(self.root, "saves"))]
        self.assertGreaterEqual(len(made), 4, made)
        for d in made:
            with self.subTest(folder=os.path.relpath(d, self.root)):
                self.assertEqual(stat.S_IMODE(os.stat(d).st_mode), 0o755)
        self.assertTrue(os.path.isfile(os.path.join(cards, "card1.mcd")))

    def test_a_run_report_that_cannot_be_written_says_why_in_words(self):
        # The report is some 17 KB; the limit lets the small files through.
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (12000, 12000))
        r = self.run_demo(preexec=limit)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out[-3000:])
        report = os.path.join(self.bin, "psx_last_run_report.json")
        self.assertIn("corvantix: run report %s not written (file too large); the previous report, if any, is left "
                      "as it was" % report, out)
        self.assertNotIn("errno", out)
        self.assertFalse(os.path.exists(report))
        self.assertEqual([n for n in os.listdir(self.bin) if n.endswith(".tmp")], [])

    def test_a_killed_runs_report_and_heartbeat_temporaries_are_swept_when_old(self):
        dead = 999999999  # no process has this id
        old = ["psx_last_run_report.json.%d.0123456789ab.tmp" % dead, "psx_freeze_heartbeat.json.%d.tmp" % dead]
        young = "psx_freeze_heartbeat.json.%d.ba9876543210.tmp" % dead
        for name in old + [young]:
            with open(os.path.join(self.bin, name), "w") as f:
                f.write("{")
        hour_ago = time.time() - 3600
        for name in old:
            os.utime(os.path.join(self.bin, name), (hour_ago, hour_ago))
        r = self.run_demo()
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
        left = sorted(n for n in os.listdir(self.bin) if n.endswith(".tmp"))
        self.assertEqual(left, [young])


if __name__ == "__main__":
    unittest.main()
