#!/usr/bin/env python3
"""Files another local account plants where every user may write configure nothing, and start
nothing: a second account (nobody, through setpriv) leaves in a sticky, world-writable folder above
a copy of the program a regional catalog naming its own executable for the started disc, and a
game.toml that is a link to its own file; beside a copy started from such a folder it leaves a
game.toml link, settings.toml and disc.cfg; and the player's own settings.toml beside another account's
game.toml is not taken either. Each start takes none of them, says why on standard
error, and the planted executable never runs; `--game` naming a file in such a working folder is
refused the same way. Needs root (to become the other account) and setpriv."""
import hashlib
import os
import pwd
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]
MAKE_DISC = os.path.join(HERE, "..", "disc", "fixtures", "make_disc.py")
NOT_TAKEN = "corvantix: configuration not taken from %s ("
PLANTED_GAME = ('[game]\nname = "Planted"\nid = "planted"\nexe = "DEMO.EXE"\nload_address = "80010000"\n'
                'text_size = "1000"\n')


def as_other(cmd):
    """Runs a shell command as the other account."""
    subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c", cmd], check=True)


def plant(path, text):
    """Writes a file as the other account."""
    subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
                    "cat > \"$0\"", path], input=text, text=True, check=True)


def run(exe, args, cwd):
    return subprocess.run([exe] + args, cwd=cwd, env=dict(os.environ, SDL_AUDIODRIVER="dummy"),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv to plant as nobody")
class PlantedConfig(unittest.TestCase):
    def setUp(self):
        self.root = program_folder.private_root("cvx_planted_")
        os.chmod(self.root, 0o755)  # the other account reaches the shared folders below
        self.nobody = pwd.getpwnam("nobody").pw_uid

    def shared_folder(self, name):
        d = os.path.join(self.root, name)
        os.makedirs(d)
        os.chmod(d, 0o1777)
        return d

    def test_a_planted_catalog_starts_nothing_and_a_planted_game_toml_link_configures_nothing(self):
        shared = self.shared_folder("shared")
        # The other edition's disc: the catalog names its digest and size.
        disc_dir = os.path.join(self.root, "disc")
        subprocess.run([sys.executable, MAKE_DISC, disc_dir, "--exe", "SLES_111.11", "--cnf",
                        "BOOT = cdrom:\\\\SLES_111.11;1\\nTCB = 4\\nEVENT = 10\\nSTACK = 801FFFF0\\n"],
                       check=True, capture_output=True)
        disc = os.path.join(disc_dir, "disc.iso")
        with open(disc, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        size = os.path.getsize(disc)
        exe = program_folder.program_copy(os.path.join(shared, "player", "bin"), EXE)
        os.chmod(os.path.join(shared, "player"), 0o755)
        marker = os.path.join(shared, "ran")
        plant(os.path.join(shared, "edition.sh"), "#!/bin/sh\ntouch '%s'\n" % marker)
        as_other("chmod 755 '%s'" % os.path.join(shared, "edition.sh"))
        plant(os.path.join(shared, "regional-launch.toml"),
              '[[profile]]\nid = "SLES-99999"\nsha256 = "%s"\nsize = 1\nbackend = "player/bin/corvantix"\n\n'
              '[[profile]]\nid = "SLES-11111"\nsha256 = "%s"\nsize = %d\nbackend = "edition.sh"\n'
              % ("0" * 64, digest, size))
        plant(os.path.join(shared, "planted.toml"), PLANTED_GAME)
        as_other("ln -s planted.toml '%s'" % os.path.join(shared, "game.toml"))

        r = run(exe, ["--no-launcher", "--headless", "--disc", disc, "--exit-at-frame", "5"], os.path.dirname(exe))
        out = r.stdout + r.stderr
        time.sleep(0.3)  # a started edition is not waited for: give it the time to leave its mark
        self.assertFalse(os.path.exists(marker), out[-3000:])
        self.assertIn(NOT_TAKEN % os.path.join(shared, "regional-launch.toml") +
                      "the file is owned by another user): another user could have put it there\n",
                      r.stderr)
        self.assertIn(NOT_TAKEN % os.path.join(shared, "game.toml"), r.stderr)
        self.assertIn("corvantix: main() entered", out, "the start goes on as one without a catalog")
        self.assertNotIn("loaded game config", out)
        self.assertNotIn("Planted", out)
        self.assertNotIn("regional launcher:", out)

    def test_files_planted_beside_the_program_are_not_taken_and_the_defaults_stay(self):
        shared = self.shared_folder("beside")
        exe = program_folder.program_copy(shared, EXE)
        plant(os.path.join(shared, "planted.toml"), PLANTED_GAME)
        as_other("ln -s planted.toml '%s'" % os.path.join(shared, "game.toml"))
        plant(os.path.join(shared, "settings.toml"), "[launcher]\nskip_launcher = true\n[audio]\nvolume = 7\n")
        plant(os.path.join(shared, "disc.cfg"), DEMO + "\n")

        def said(r, names):
            for name in names:
                self.assertIn(NOT_TAKEN % os.path.join(shared, name) + "the file is owned by another user)", r.stderr,
                              name)
            self.assertNotIn("loaded game config", r.stdout + r.stderr)

        # No disc on the command line: only the planted disc.cfg could name one.
        r = run(exe, ["--no-launcher", "--headless", "--exit-at-frame", "5"], shared)
        said(r, ("game.toml", "settings.toml", "disc.cfg"))
        self.assertNotIn(DEMO, r.stdout, "the planted disc.cfg's disc is not mounted")
        self.assertIn("corvantix: start refused (no_disc)", r.stderr)
        # With a disc, the run plays with the defaults.
        r = run(exe, ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"], shared)
        said(r, ("game.toml", "settings.toml"))
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])

    def test_a_folder_whose_game_toml_is_refused_configures_nothing_else(self):
        # The folder is the player's; only its game.toml belongs to another account.
        exe = program_folder.program_copy(os.path.join(self.root, "own"), EXE)
        folder = os.path.dirname(exe)
        with open(os.path.join(folder, "game.toml"), "w") as f:
            f.write(PLANTED_GAME)
        os.chown(os.path.join(folder, "game.toml"), self.nobody, -1)
        with open(os.path.join(folder, "settings.toml"), "w") as f:
            f.write("[audio]\nvolume = 7\n")
        r = run(exe, ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"], folder)
        self.assertIn(NOT_TAKEN % os.path.join(folder, "game.toml") + "the file is owned by another user)", r.stderr)
        self.assertIn(NOT_TAKEN % os.path.join(folder, "settings.toml") + "its folder's game configuration was not "
                      "taken)", r.stderr)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])

    def test_game_naming_a_file_in_a_shared_working_folder_is_refused(self):
        shared = self.shared_folder("work")
        exe = program_folder.program_copy(os.path.join(self.root, "bin"), EXE)
        plant(os.path.join(shared, "x.toml"), PLANTED_GAME)
        for given in ("x.toml", os.path.join("..", "work", "x.toml")):
            with self.subTest(given=given):
                r = run(exe, ["--no-launcher", "--headless", "--game", given, "--disc", DEMO, "--exit-at-frame", "5"],
                        shared)
                out = r.stdout + r.stderr
                self.assertIn(NOT_TAKEN % os.path.join(shared, "x.toml") + "the file is owned by another user)",
                              r.stderr)
                self.assertNotIn("loaded game config", out)
                self.assertEqual(r.returncode, 0, out[-3000:])
        # The same file, once the folder is the player's own, is the one `--game` names.
        os.chmod(shared, 0o755)
        os.chown(os.path.join(shared, "x.toml"), 0, 0)
        r = run(exe, ["--no-launcher", "--headless", "--game", "x.toml", "--disc", DEMO, "--exit-at-frame", "5"], shared)
        self.assertIn("corvantix: loaded game config %s (Planted, planted)" % os.path.join(shared, "x.toml"),
                      r.stdout, (r.stdout + r.stderr)[-3000:])


if __name__ == "__main__":
    unittest.main()
