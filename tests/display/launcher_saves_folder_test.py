"""The launcher's start-from list and the save-state writer agree on one folder: a copy of the program
in a fresh folder saves slot 3 in a headless run, then its launcher (opened as a player opens it, with
the disc and no other argument) lists that state from the same saves folder: the executable's folder
by default, the settings' [memcard] dir when the player set one."""
import glob
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402


class LauncherSavesFolder(unittest.TestCase):
    def run_program(self, exe, tmp, args, **extra):
        env = d.env(**extra)
        env.pop("PSX_NO_LAUNCHER", None)
        return subprocess.run([exe] + args, cwd=tmp, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=240)

    def test_list_reads_the_folder_states_are_written_to(self):
        for name, settings, folder in (("beside the executable", None, ""), ("settings dir", "cards", "cards")):
            with self.subTest(name):
                tmp = d.tmpdir()
                exe = d.program_copy(tmp)
                bindir = os.path.dirname(exe)
                if settings:
                    with open(os.path.join(bindir, "settings.toml"), "w") as f:
                        f.write('[memcard]\ndir = "%s"\n' % settings)
                saves = os.path.realpath(os.path.join(bindir, folder))
                r = self.run_program(exe, tmp, ["--no-launcher", "--headless", "--disc", d.DEMO, "--exit-at-frame", "31"],
                                     CORVANTIX_TEST_SAVE_AT="30:3")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(glob.glob(os.path.join(saves, "openbios", "state_80010000_id*_slot03.pst")),
                                os.listdir(bindir))
                r = self.run_program(exe, tmp, ["--disc", d.DEMO], LNG_SCRIPT="wait:3;quit")
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                lines = [l for l in r.stdout.splitlines() if l.startswith("launcher: start-from list:")]
                self.assertEqual(len(lines), 1, r.stdout)
                self.assertTrue(lines[0].startswith("launcher: start-from list: 1 save state(s), 0 replay(s) from "),
                                lines[0])
                self.assertEqual(os.path.realpath(lines[0].split(" from ", 1)[1]), saves)


if __name__ == "__main__":
    unittest.main()
