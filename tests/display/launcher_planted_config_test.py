"""A player who starts from the launcher learns why files beside the program were not used: the
program copy lies in a folder every user may write (sticky, as /tmp), a second account (nobody,
through setpriv) has left a game.toml, settings.toml, disc.cfg, bios.cfg, input.ini and keybinds.ini
there, a config.ini whose key map the Hotkeys page would show and a mods folder with a selection,
and the launcher's notice above its views names each file and the reason, as standard error
does. Needs root and setpriv."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402


def plant(path, text):
    """Writes a file as the other account."""
    subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c", "cat > \"$0\"", path],
                   input=text, text=True, check=True)


def texts_of(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv to plant as nobody")
class LauncherPlantedConfig(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-planted-")
        os.chmod(self.tmp, 0o755)  # the other account reaches the shared folder below
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        os.chmod(self.bindir, 0o1777)
        self.texts = os.path.join(self.tmp, "texts.txt")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_the_notice_names_each_file_not_taken_and_why(self):
        planted = {
            "game.toml": '[game]\nname = "Planted"\nid = "planted"\n',
            "settings.toml": "[audio]\nvolume = 7\n",
            "disc.cfg": d.DEMO + "\n",
            "bios.cfg": os.path.join(self.bindir, "planted-bios.bin") + "\n",
            "input.ini": "[pad1]\ncross = k\n",
            "keybinds.ini": "[Keybinds]\nCross = K\n",
            "config.ini": "[KeyMap]\nQuickSave = F1\n",
        }
        for name, text in planted.items():
            plant(os.path.join(self.bindir, name), text)
        # The other account's own mods folder, with a selection in it, in place of the build's.
        shutil.rmtree(os.path.join(self.bindir, "mods"))
        subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "mkdir",
                        os.path.join(self.bindir, "mods")], check=True)
        plant(os.path.join(self.bindir, "mods", "state.toml"), 'format_version = 2\n\n[[package]]\nid = "planted"\n')
        # bios.cfg is read only where a BIOS other than the built-in one may be chosen.
        read = [name for name in planted if name != "bios.cfg"] + ["mods"]
        p = self.launch("wait:20;quit")
        try:
            notice = "Not used from %s, as another user could have put them there: " % self.bindir

            def shown():
                line = next((t for t in texts_of(self.texts).splitlines() if t.startswith(notice)), "")
                return line if all(n in line for n in read) else ""
            self.assertTrue(d.wait_for(shown, 90), texts_of(self.texts)[-3000:] + self.logs()[-3000:])
            self.assertIn("(the file is owned by another user)", shown())
        finally:
            self.finish(p)
        logs = self.logs()
        for name in read:
            self.assertIn("corvantix: configuration not taken from %s (the %s is owned by another user): another "
                          "user could have put it there\n" % (os.path.join(self.bindir, name),
                                                              "folder" if name == "mods" else "file"), logs)
        self.assertNotIn("Planted", logs)
        self.assertNotIn("Planted", texts_of(self.texts))


if __name__ == "__main__":
    unittest.main()
