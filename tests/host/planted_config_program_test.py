#!/usr/bin/env python3
"""Files another local account plants where every user may write configure nothing, and start
nothing: a second account (nobody, through setpriv) leaves in a sticky, world-writable folder above
a copy of the program a regional catalog naming its own executable for the started disc, and a
game.toml that is a link to its own file; beside a copy started from such a folder it leaves a
game.toml link, settings.toml and disc.cfg; and the player's own settings.toml beside another account's
game.toml is not taken either. Each start takes none of them, says why on standard
error, and the planted executable never runs; `--game` naming a file in such a working folder is
refused the same way. In a world-writable program folder, and in a world-writable mods/ of the
player's own folder, the other account's decoder, mod selection and package and a link chain through such a folder configure and run nothing, each said once; a decoder beside the
program runs only when no one else may change it (else the system's on PATH does the work), and
game_options.toml beside a taken game.toml is taken only as the door takes a file. Needs root (to
become the other account) and setpriv."""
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


def run(exe, args, cwd, **extra):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", **extra)
    env.pop("CORVANTIX_XDELTA3", None)  # the decoder is the one the program finds
    return subprocess.run([exe] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=120)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def decoder_script(marker):
    """A decoder that leaves a mark and then decodes with the system's xdelta3."""
    return "#!/bin/sh\ntouch '%s'\nexec /usr/bin/xdelta3 \"$@\"\n" % marker


def derived_disc_package(folder, package_id):
    """Files of a package whose derived disc is the demo disc itself (the delta of the demo to
    itself): a start that takes it decodes it. Returns {relative name: bytes}, with its state.toml."""
    delta = os.path.join(folder, package_id + ".vcdiff")
    subprocess.run(["xdelta3", "-e", "-f", "-s", DEMO, DEMO, delta], check=True)
    with open(delta, "rb") as f:
        delta_bytes = f.read()
    manifest = ('format_version = 1\nid = "%s"\nversion = "1.0.0"\nname = "%s"\n\n[[target]]\ngame_id = "*"\n\n'
                '[[derived_disc]]\npatch = "disc.vcdiff"\npatch_sha256 = "%s"\noutput_size = %d\n'
                'output_sha256 = "%s"\n' % (package_id, package_id, hashlib.sha256(delta_bytes).hexdigest(),
                                            os.path.getsize(DEMO), sha256_of(DEMO)))
    version = os.path.join("installed", package_id, "1.0.0")
    return {os.path.join(version, "manifest.toml"): manifest.encode(),
            os.path.join(version, "disc.vcdiff"): delta_bytes,
            "state.toml": ('format_version = 2\n\n[[package]]\nid = "%s"\nenabled = true\n' % package_id).encode()}


def plant_tree(root, files):
    """Writes {relative name: bytes} under `root` as the other account."""
    for name, data in files.items():
        path = os.path.join(root, name)
        as_other("mkdir -p '%s'" % os.path.dirname(path))
        subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
                        "cat > \"$0\"", path], input=data, check=True)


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

    def said_once(self, r, path, why):
        """The start says once that `path` was not taken, and why."""
        self.assertEqual(r.stderr.count(NOT_TAKEN % path), 1, r.stderr[-3000:])
        self.assertIn(NOT_TAKEN % path + why + "): another user could have put it there\n", r.stderr)

    def test_a_shared_program_folder_gives_no_decoder_or_mods(self):
        shared = os.path.join(self.root, "open")
        os.makedirs(shared)
        os.chmod(shared, 0o777)
        exe = program_folder.program_copy(shared, EXE)
        shutil.rmtree(os.path.join(shared, "mods"))  # the other account makes its own
        marker = os.path.join(self.root, "decoder-ran")
        plant(os.path.join(shared, "xdelta3"), decoder_script(marker))
        as_other("chmod 755 '%s'" % os.path.join(shared, "xdelta3"))
        plant_tree(os.path.join(shared, "mods"), derived_disc_package(self.root, "evil"))
        r = run(exe, ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"], shared)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out[-3000:])
        self.assertFalse(os.path.exists(marker), "the planted decoder never runs")
        self.said_once(r, os.path.join(shared, "mods"), "the folder is owned by another user")
        self.assertNotIn("building derived disc", out)
        self.assertNotIn("evil", r.stdout)
        # The game's first message says it too, since no launcher opened: the file and why first,
        # the folder last (the note box cuts a long path, not the reason).
        self.assertIn("corvantix: osd: mods (the folder is owned by another user) not used: another user could have "
                      "put it there (in %s)\n" % shared, r.stdout)

    def test_a_shared_mods_folder_in_the_players_folder_selects_nothing_and_is_kept(self):
        exe = program_folder.program_copy(os.path.join(self.root, "own"), EXE)
        folder = os.path.dirname(exe)
        mods = os.path.join(folder, "mods")
        os.chmod(mods, 0o777)
        plant_tree(mods, derived_disc_package(self.root, "evil"))
        with open(os.path.join(mods, "state.toml"), "rb") as f:
            state = f.read()
        r = run(exe, ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"], folder)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out[-3000:])
        self.said_once(r, mods, "the folder is writable by every user")
        self.assertNotIn("building derived disc", out)
        self.assertNotIn("evil", r.stdout)
        with open(os.path.join(mods, "state.toml"), "rb") as f:
            self.assertEqual(f.read(), state, "the selection the start did not take is left as it is")
        self.assertFalse(os.path.exists(os.path.join(mods, "cache")))

    def test_a_decoder_beside_the_program_runs_only_when_no_one_else_may_change_it(self):
        exe = program_folder.program_copy(os.path.join(self.root, "own"), EXE)
        folder = os.path.dirname(exe)
        mods = os.path.join(folder, "mods")
        for name, data in derived_disc_package(self.root, "mine").items():
            os.makedirs(os.path.dirname(os.path.join(mods, name)), exist_ok=True)
            with open(os.path.join(mods, name), "wb") as f:
                f.write(data)
        decoder = os.path.join(folder, "xdelta3")
        marker = os.path.join(self.root, "decoder-ran")
        # (mode, owner, whether it runs): a refused one leaves the work to the system's xdelta3.
        cases = [(0o755, 0, True), (0o777, 0, False), (0o755, self.nobody, False)]
        for mode, owner, runs in cases:
            with self.subTest(mode=oct(mode), owner=owner):
                shutil.rmtree(os.path.join(mods, "cache"), ignore_errors=True)
                if os.path.exists(marker):
                    os.remove(marker)
                with open(decoder, "w") as f:
                    f.write(decoder_script(marker))
                os.chmod(decoder, mode)
                os.chown(decoder, owner, -1)
                r = run(exe, ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"], folder)
                out = r.stdout + r.stderr
                self.assertEqual(r.returncode, 0, out[-3000:])
                self.assertIn("corvantix: cached derived disc %s" % os.path.join(mods, "cache"), r.stdout, out[-3000:])
                self.assertEqual(os.path.exists(marker), runs)
                if runs:
                    self.assertNotIn(NOT_TAKEN % decoder, r.stderr)
                else:
                    self.said_once(r, decoder, "the file is " + ("writable by every user" if mode == 0o777
                                                                 else "owned by another user"))

    def test_a_link_chain_through_a_shared_folder_is_not_taken(self):
        shared = self.shared_folder("w")
        os.chmod(shared, 0o777)  # not sticky: the other account may replace what lies in it
        safe = os.path.join(self.root, "safe")
        os.makedirs(safe)
        with open(os.path.join(safe, "p.toml"), "w") as f:
            f.write(PLANTED_GAME)
        exe = program_folder.program_copy(os.path.join(self.root, "own"), EXE)
        folder = os.path.dirname(exe)
        # The player's game.toml -> w/l, which the other account points at one of the player's files.
        as_other("ln -s '%s' '%s'" % (os.path.join(safe, "p.toml"), os.path.join(shared, "l")))
        os.symlink(os.path.join(shared, "l"), os.path.join(folder, "game.toml"))
        as_other("ln -s '%s' '%s'" % (safe, os.path.join(shared, "cfg")))
        why = "it is reached through a link in %s, which is writable by every user" % shared
        for args, named in (([], os.path.join(folder, "game.toml")),
                            (["--game", os.path.join("w", "cfg", "p.toml")], os.path.join(self.root, "w", "cfg", "p.toml"))):
            with self.subTest(args=args):
                r = run(exe, ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"] + args, self.root)
                out = r.stdout + r.stderr
                self.assertEqual(r.returncode, 0, out[-3000:])
                self.said_once(r, named, why)
                self.assertNotIn("loaded game config", out)

    def test_game_options_beside_a_taken_game_toml_are_taken_through_the_door(self):
        exe = program_folder.program_copy(os.path.join(self.root, "own"), EXE)
        folder = os.path.dirname(exe)
        with open(os.path.join(folder, "game.toml"), "w") as f:
            f.write(PLANTED_GAME)
        options = os.path.join(folder, "game_options.toml")
        with open(options, "w") as f:
            f.write('[[option]]\nname = "volume"\naddr = "80100000"\nsize = 1\n')
        args = ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"]
        armed = "corvantix: game options persistence armed (1 field(s))"
        r = run(exe, args, folder)
        self.assertIn(armed, r.stdout, (r.stdout + r.stderr)[-3000:])
        os.chown(options, self.nobody, -1)
        r = run(exe, args, folder)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])
        self.assertIn("loaded game config", r.stdout)
        self.assertNotIn(armed, r.stdout)
        self.said_once(r, options, "the file is owned by another user")
        # Said as every refused configuration file is: kept as it is, with what makes it taken.
        kept = ("corvantix: %s kept as it is (the file is owned by another user): the start did not take it, so "
                "changes are not written there and last for this run only; to have it taken, replace it with a copy "
                "of your own\n" % options)
        self.assertEqual(r.stderr.count(kept), 1, r.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()
