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
import program_folder  # noqa: E402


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

    def test_the_list_holds_only_the_dashboard_discs_states_and_hands_over_the_file(self):
        balls = os.path.join(program_folder.workloads_dir(), "balls.iso")
        if not os.path.exists(balls):
            self.skipTest("no balls.iso among the outside discs")
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        bindir = os.path.dirname(exe)
        r = self.run_program(exe, tmp, ["--no-launcher", "--headless", "--disc", d.DEMO, "--exit-at-frame", "31"],
                             CORVANTIX_TEST_SAVE_AT="30:0")
        self.assertEqual(r.returncode, 0, r.stderr)
        demo_slot = glob.glob(os.path.join(bindir, "openbios", "state_80010000_id*_slot00.pst"))
        self.assertEqual(len(demo_slot), 1, os.listdir(bindir))
        # balls on the dashboard: the demo's newer slot is not offered.
        r = self.run_program(exe, tmp, ["--disc", balls], LNG_SCRIPT="wait:3;quit")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("launcher: start-from list: 0 save state(s), 0 replay(s) from ", r.stdout)
        # The demo picked in the launcher over balls (its built-in browser, by clicks and typing):
        # the list is made again, for the demo.
        pick = "click:224,587;wait:5;text:%s;wait:2;click:303,708;wait:10;" % d.DEMO
        r = self.run_program(exe, tmp, ["--disc", balls], LNG_SCRIPT="wait:3;" + pick + "quit",
                             HOME=os.path.join(tmp, "home"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lists = [l for l in r.stdout.splitlines() if l.startswith("launcher: start-from list:")]
        self.assertGreaterEqual(len(lists), 2, r.stdout)
        self.assertTrue(lists[0].startswith("launcher: start-from list: 0 save state(s)"), lists)
        self.assertTrue(lists[-1].startswith("launcher: start-from list: 1 save state(s)"), lists)
        # The demo on the dashboard: its slot is listed, and PLAY hands that file itself to the game.
        r = self.run_program(exe, tmp, ["--launcher", "--disc", d.DEMO, "--renderer", "software", "--exit-at-frame", "60"],
                             LNG_SCRIPT="wait:3;start:0;wait:3;click:971,818;wait:600;quit")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("launcher: start-from list: 1 save state(s), 0 replay(s) from ", r.stdout)
        self.assertIn("corvantix: start from %s staged" % os.path.realpath(demo_slot[0]),
                      r.stdout.replace(bindir, os.path.realpath(bindir)), r.stdout + r.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()
