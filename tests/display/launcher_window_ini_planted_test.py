"""The launcher's own file beside the program, launcher-window.ini, planted as a link to a file of
the player's (by a second account with the folder's write access): the launcher opens, closes on
its script's quit with status 0, the linked file is byte-identical afterwards and launcher-window.ini
is the launcher's own regular file holding its size; nothing is left under a temporary name."""
import os
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402


class LauncherWindowIniPlanted(unittest.TestCase):
    def test_a_link_at_launcher_window_ini_is_replaced_never_written_through(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        bindir = os.path.dirname(exe)
        victim = os.path.join(tmp, "players_file.txt")
        with open(victim, "w") as f:
            f.write("the player's own words\n")
        ini = os.path.join(bindir, "launcher-window.ini")
        os.symlink(victim, ini)
        r = subprocess.run([exe], cwd=tmp, env=d.env_for_launcher(LNG_SCRIPT="wait:2;quit"), stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, errors="replace", timeout=90)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
        with open(victim) as f:
            self.assertEqual(f.read(), "the player's own words\n")
        self.assertTrue(stat.S_ISREG(os.lstat(ini).st_mode))
        with open(ini) as f:
            self.assertIn("logical_width=", f.read())
        self.assertEqual([n for n in os.listdir(bindir) if n.endswith(".tmp")], [])


if __name__ == "__main__":
    unittest.main()
