"""Where the program finds the files it keeps beside itself, started as a player starts it:
- by its bare name through PATH from another working folder, it reads config.ini beside itself
  (not the working folder's) and writes its binding files beside itself, whatever argv[0] says,
  and a change made in the running game is saved in the settings.toml beside itself too;
- with a FIFO at launcher-window.ini, the launcher still opens and closes at once;
- a config.ini another account owns beside the program is not obeyed, and said once (root only)."""
import os
import shutil
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cvx_display as d  # noqa: E402
from debug_client import ask_json, free_port  # noqa: E402

UNKNOWN = "host_keymap: config.ini [KeyMap]: unknown action '%s'; the line is ignored\n"


class ProgramFiles(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-program-files-")
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.work)
        self.texts = os.path.join(self.tmp, "texts.txt")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def play(self, argv0, cwd, **extra):
        """The game in a window for a few frames, started as `argv0` (found through PATH when bare)."""
        env = d.env(PATH=self.bindir + os.pathsep + os.environ.get("PATH", ""), **extra)
        return subprocess.run([argv0, "--no-launcher", "--disc", d.DEMO, "--exit-at-frame", "10"], cwd=cwd, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)

    def test_started_by_bare_name_its_files_are_the_ones_beside_it(self):
        with open(os.path.join(self.bindir, "config.ini"), "w") as f:
            f.write("[KeyMap]\nBesideTheProgram = F2\n")
        with open(os.path.join(self.work, "config.ini"), "w") as f:
            f.write("[KeyMap]\nInTheWorkingFolder = F3\n")
        r = self.play("corvantix", self.work)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])
        self.assertIn(UNKNOWN % "BesideTheProgram", r.stderr)
        self.assertNotIn("InTheWorkingFolder", r.stderr)
        for name in ("keybinds.ini", "input.ini"):
            self.assertTrue(os.path.isfile(os.path.join(self.bindir, name)), name)
            self.assertFalse(os.path.lexists(os.path.join(self.work, name)), name)
        self.assertIn("[Keybinds] Wrote %s\n" % os.path.join(self.bindir, "keybinds.ini"), r.stdout)

    def test_started_by_bare_name_a_live_change_is_saved_beside_it(self):
        port = free_port()
        env = d.env(PATH=self.bindir + os.pathsep + os.environ.get("PATH", ""), PSX_DEBUG_SERVER="1")
        p = subprocess.Popen(["corvantix", "--no-launcher", "--disc", d.DEMO, "--debug-port", str(port)],
                             cwd=self.work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
        try:
            d.wait_debug_server(ask_json, port)
            reply = ask_json(port, {"cmd": "video_set", "id": 1, "internal_resolution": 720})
            self.assertTrue(reply["ok"], reply)
            self.assertEqual(reply["applied_internal_resolution"], 720, reply)
            ask_json(port, {"cmd": "quit", "id": 2})
            out, _ = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
                p.communicate()
        self.assertEqual(p.returncode, 0, out[-3000:])
        self.assertFalse(os.path.lexists(os.path.join(self.work, "settings.toml")), out[-3000:])
        with open(os.path.join(self.bindir, "settings.toml")) as f:
            self.assertIn('internal_resolution = "720p"', f.read())

    def test_a_fifo_at_launcher_window_ini_does_not_hold_the_launcher(self):
        ini = os.path.join(self.bindir, "launcher-window.ini")
        os.mkfifo(ini)
        p = self.launch("wait:3;quit", ["--disc", d.DEMO])
        self.assertEqual(self.finish(p, timeout=60), 0, self.logs()[-3000:])
        logs = self.logs()
        self.assertIn("[dbg] script: 2 commands\n", logs)
        self.assertIn("corvantix: launcher closed; exiting.\n", logs)
        self.assertIn("corvantix: %s: is not a regular file" % ini, logs)
        # Closing stores the size in a regular file in the FIFO's place.
        self.assertTrue(stat.S_ISREG(os.lstat(ini).st_mode))

    @unittest.skipUnless(os.geteuid() == 0, "giving a file to another account needs root")
    def test_a_config_ini_another_account_owns_is_not_obeyed(self):
        config = os.path.join(self.bindir, "config.ini")
        with open(config, "w") as f:
            f.write("[KeyMap]\nQuickSave = F1\nPlanted = F2\n")
        os.chown(config, 65534, -1)
        r = self.play(self.exe, self.work)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])
        line = ("corvantix: configuration not taken from %s (the file is owned by another user): another user could "
                "have put it there\n" % config)
        self.assertEqual(r.stderr.count(line), 1, r.stderr[-3000:])
        self.assertNotIn("Planted", r.stderr)


if __name__ == "__main__":
    unittest.main()
