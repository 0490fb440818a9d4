#!/usr/bin/env python3
"""The files the program reads from beside itself that the earlier door missed: the translation
tables (which write the running game's memory) and the derived-disc cache (an image booted as the
player's disc and its `.verified` sidecar). A second account (nobody, through setpriv) plants
each where every user may write, or owns it: each start says the file or folder was not taken,
and why, and never uses it; a table the player owns in the player's own folder is loaded, as
the control. A FIFO at each name never holds the start. Needs root (to become the other
account) and setpriv. And three copies started at once on one new derived disc decode it once
(the others wait for it and boot what it made), under umask 000 into a 0755 cache as a 0644
image."""
import hashlib
import os
import pwd
import re
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import program_folder  # noqa: E402
from debug_client import ask_json, free_port  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]
NOT_TAKEN = "corvantix: configuration not taken from %s ("
LOADED = "[xlate] loaded "
# One msg-inplace entry: applied, it rewrites guest RAM at 0x80010000 (the demo's code).
TABLE = '[[entry]]\nsrc_hex = "2222222222222222"\nen = "Planted!"\nterm = "nul"\nram_addr = 0x80010000\n'
PLANTED_GAME = ('[game]\nname = "Planted"\nid = "planted"\nexe = "DEMO.EXE"\nload_address = "80010000"\n'
                'text_size = "1000"\n')
ARGS = ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"]


def as_other(cmd):
    subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c", cmd], check=True)


def plant(path, text):
    """Writes a file as the other account, readable and writable by every user."""
    subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
                    "umask 0; cat > \"$0\"", path], input=text, text=True, check=True)


def run(exe, cwd, timeout=60):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_LANG="en")
    env.pop("CORVANTIX_XDELTA3", None)
    return subprocess.run([exe] + ARGS, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=timeout)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def own_derived_package(mods, scratch):
    """The player's own package whose derived disc is the demo disc itself (the delta of the demo
    to itself), selected in mods/state.toml."""
    delta = os.path.join(scratch, "self.vcdiff")
    subprocess.run(["xdelta3", "-e", "-f", "-s", DEMO, DEMO, delta], check=True)
    version = os.path.join(mods, "installed", "mine", "1.0.0")
    os.makedirs(version, exist_ok=True)
    shutil.copy(delta, os.path.join(version, "disc.vcdiff"))
    with open(os.path.join(version, "manifest.toml"), "w") as f:
        f.write('format_version = 1\nid = "mine"\nversion = "1.0.0"\nname = "Mine"\n\n[[target]]\ngame_id = "*"\n\n'
                '[[derived_disc]]\npatch = "disc.vcdiff"\npatch_sha256 = "%s"\noutput_size = %d\n'
                'output_sha256 = "%s"\n' % (sha256_of(delta), os.path.getsize(DEMO), sha256_of(DEMO)))
    with open(os.path.join(mods, "state.toml"), "w") as f:
        f.write('format_version = 2\n\n[[package]]\nid = "mine"\nenabled = true\n')


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv to plant as nobody")
class PlantedReaders(unittest.TestCase):
    def setUp(self):
        self.root = program_folder.private_root("cvx_readers_")
        os.chmod(self.root, 0o755)  # the other account reaches the folders below
        self.nobody = pwd.getpwnam("nobody").pw_uid

    def program(self, name, mode=0o755):
        folder = os.path.join(self.root, name)
        exe = program_folder.program_copy(folder)
        os.chmod(folder, mode)
        return exe, folder

    def test_translation_tables_another_user_could_change_are_not_read(self):
        def shared_tables(folder):
            tables = os.path.join(folder, "translations")
            os.makedirs(tables)
            os.chmod(tables, 0o777)
            plant(os.path.join(tables, "en.toml"), TABLE)
            return tables, "the folder is writable by every user"

        def others_folder(folder):
            tables = os.path.join(folder, "translations")
            as_other("mkdir '%s' && chmod 755 '%s'" % (tables, tables))
            plant(os.path.join(tables, "en.toml"), TABLE)
            return tables, "the folder is owned by another user"

        def others_table(folder):
            tables = os.path.join(folder, "translations")
            os.makedirs(tables)
            table = os.path.join(tables, "en.toml")
            with open(table, "w") as f:
                f.write(TABLE)
            os.chown(table, self.nobody, -1)
            os.chmod(table, 0o666)
            return table, "the file is owned by another user"

        def refused_program_folder(folder):
            with open(os.path.join(folder, "game.toml"), "w") as f:
                f.write(PLANTED_GAME)
            os.chown(os.path.join(folder, "game.toml"), self.nobody, -1)
            tables = os.path.join(folder, "translations")
            os.makedirs(tables)
            with open(os.path.join(tables, "en.toml"), "w") as f:
                f.write(TABLE)
            return tables, "its folder's game configuration was not taken"

        # (what, how it is laid out, program folder mode)
        cases = [("a translations folder every user may write", shared_tables, 0o755),
                 ("another account's translations folder in a shared program folder", others_folder, 0o777),
                 ("another account's 0666 table in the player's folder", others_table, 0o755),
                 ("the player's table beside a refused game.toml", refused_program_folder, 0o755)]
        for i, (what, lay_out, mode) in enumerate(cases):
            with self.subTest(what):
                exe, folder = self.program("t%d" % i, mode)
                named, why = lay_out(folder)
                r = run(exe, folder)
                out = r.stdout + r.stderr
                self.assertEqual(r.returncode, 0, out[-3000:])
                self.assertEqual(r.stderr.count(NOT_TAKEN % named), 1, r.stderr[-3000:])
                self.assertIn(NOT_TAKEN % named + why + "): another user could have put it there\n", r.stderr)
                self.assertNotIn(LOADED + "1 entries", out, "a refused table is never loaded")
                self.assertNotIn("1 msg-inplace", out)
        # The control: the player's own table in the player's own folder is loaded (and applies).
        exe, folder = self.program("own")
        os.makedirs(os.path.join(folder, "translations"))
        with open(os.path.join(folder, "translations", "en.toml"), "w") as f:
            f.write(TABLE)
        r = run(exe, folder)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])
        self.assertIn(LOADED + "1 entries", r.stdout + r.stderr)
        self.assertIn("1 msg-inplace", r.stdout + r.stderr)

    def test_a_table_folder_refused_again_for_a_new_reason_is_said_again(self):
        # Started with the folder writable by every user; then, in the same run, the folder made a
        # shared (sticky) one and the tables reloaded through the debug server: the new reason is
        # said, once; the same reason met at a further reload is not said again.
        exe, folder = self.program("again")
        tables = os.path.join(folder, "translations")
        os.makedirs(tables)
        with open(os.path.join(tables, "en.toml"), "w") as f:
            f.write(TABLE)
        os.chmod(tables, 0o777)
        port = free_port()
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_LANG="en", PSX_DEBUG_SERVER="1")
        err_path = os.path.join(self.root, "again.err")
        with open(err_path, "w") as err:
            proc = subprocess.Popen([exe, "--no-launcher", "--headless", "--disc", DEMO, "--debug-port", str(port)],
                                    cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err)
            try:
                reply = None
                for _ in range(400):
                    try:
                        reply = ask_json(port, {"id": 1, "cmd": "xlate", "sub": "stats"})
                        break
                    except OSError:
                        if proc.poll() is not None:
                            break
                        time.sleep(0.05)
                self.assertIsNotNone(reply, "the debug server never answered")
                os.chmod(tables, 0o1777)
                for i in (2, 3):
                    self.assertEqual(ask_json(port, {"id": i, "cmd": "xlate", "sub": "reload"})["xlate"]["entries"], 0)
            finally:
                proc.kill()
                proc.wait()
        with open(err_path) as f:
            said = f.read()
        self.assertEqual(said.count(NOT_TAKEN % tables + "the folder is writable by every user)"), 1, said[-3000:])
        self.assertEqual(said.count(NOT_TAKEN % tables + "the folder is a shared folder (sticky, like /tmp))"), 1,
                         said[-3000:])
        self.assertNotIn(LOADED + "1 entries", said)

    def cached_disc(self, name):
        """A program copy whose own package's derived disc has been built once: (exe, folder,
        cache folder, image)."""
        exe, folder = self.program(name)
        mods = os.path.join(folder, "mods")
        own_derived_package(mods, self.root)
        r = run(exe, folder)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])
        m = re.search(r"corvantix: cached derived disc (\S+\.bin)\n", r.stdout)
        self.assertIsNotNone(m, (r.stdout + r.stderr)[-3000:])
        return exe, folder, os.path.join(mods, "cache"), m.group(1)

    def test_a_derived_disc_cache_another_user_could_change_is_not_used(self):
        exe, folder, cache, image = self.cached_disc("cache")
        sidecar = image + ".verified"
        self.assertEqual(os.stat(cache).st_mode & 0o7777, 0o755)
        with open(sidecar) as f:
            forged = f.read()
        # Another account's image with a sidecar forged from what it can know (size, time, device,
        # inode and the plan's digest): not booted; the player's disc is built anew in its place.
        planted = b"\x5a" * os.path.getsize(image)
        os.remove(image)
        with open(image, "wb") as f:
            f.write(planted)
        os.chown(image, self.nobody, -1)
        os.chmod(image, 0o666)
        st = os.stat(image)
        fields = forged.split()
        with open(sidecar, "w") as f:
            f.write("%d %d %d %d %s\n" % (st.st_size, st.st_mtime_ns, st.st_dev, st.st_ino, fields[4]))
        r = run(exe, folder)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out[-3000:])
        self.assertIn("corvantix: cached derived disc %s does not match its plan; rebuilding" % image, r.stderr)
        self.assertEqual(os.stat(image).st_uid, 0, "the player's disc replaces the planted one")
        self.assertEqual(sha256_of(image), sha256_of(DEMO))
        self.assertEqual(os.stat(image).st_mode & 0o7777, 0o644)
        # A cache folder every user may write is neither used nor filled, and said once.
        os.chmod(cache, 0o777)
        before = sha256_of(image)
        r = run(exe, folder)
        out = r.stdout + r.stderr
        self.assertEqual(r.stderr.count(NOT_TAKEN % cache), 1, r.stderr[-3000:])
        self.assertIn(NOT_TAKEN % cache + "the folder is writable by every user)", r.stderr)
        self.assertIn("mine: the derived-disc cache %s is not used" % cache, out)
        self.assertNotIn("corvantix: cached derived disc", r.stdout)
        self.assertNotIn("building derived disc", r.stdout)
        self.assertEqual(sha256_of(image), before)

    def test_a_fifo_at_each_name_read_from_beside_the_program_holds_nothing(self):
        exe, folder, cache, image = self.cached_disc("fifo")
        tables = os.path.join(folder, "translations")
        os.makedirs(tables)
        # Each FIFO alone: the start ends in time and says why the name was not read.
        cases = [(os.path.join(tables, "en.toml"), "is not a regular file"),
                 (image + ".verified", None),
                 (os.path.join(folder, "mods", "installed", "mine", "1.0.0", "manifest.toml"), "is not a regular file"),
                 (os.path.join(folder, "mods", "state.toml"), "is not a regular file")]
        for path, said in cases:
            with self.subTest(path=os.path.relpath(path, folder)):
                kept = None
                if os.path.exists(path):
                    kept = path + ".kept"
                    os.rename(path, kept)
                os.mkfifo(path)
                try:
                    r = run(exe, folder, timeout=30)
                finally:
                    os.remove(path)
                    if kept:
                        os.rename(kept, path)
                out = r.stdout + r.stderr
                self.assertEqual(r.returncode, 0, out[-3000:])
                self.assertIn("corvantix: main() entered", out)
                if said:
                    self.assertIn(said, out)
                else:
                    # The sidecar is not waited on: the cached image is hashed instead, and kept.
                    self.assertNotIn("building derived disc", out)
                    self.assertNotIn("does not match its plan", out)


    def test_fifos_at_every_configuration_name_beside_the_program_hold_no_start(self):
        exe, folder = self.program("fifos")
        names = ["settings.toml", "disc.cfg", "bios.cfg", "config.ini", "keybinds.ini", "input.ini",
                 "launcher-window.ini", os.path.join("mods", "state.toml"), os.path.join("translations", "en.toml"),
                 os.path.join("assets", "theme_game.ini")]
        for name in names:
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if os.path.lexists(path):
                os.remove(path)
            os.mkfifo(path)
        r = run(exe, folder, timeout=30)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out[-3000:])
        self.assertIn("corvantix: main() entered", out)
        # A game.toml that cannot be read refuses the start, at once.
        os.mkfifo(os.path.join(folder, "game.toml"))
        r = run(exe, folder, timeout=30)
        self.assertIn("corvantix: start refused (config_unreadable)", r.stdout + r.stderr)


class ThreeCopies(unittest.TestCase):
    def test_three_copies_starting_one_new_derived_disc_decode_it_once(self):
        root = program_folder.private_root("cvx_copies_")
        exe = program_folder.program_copy(os.path.join(root, "bin"))
        folder = os.path.dirname(exe)
        own_derived_package(os.path.join(folder, "mods"), root)
        # A decoder that takes its time, so the three starts overlap while it runs.
        slow = os.path.join(root, "slow-xdelta3")
        with open(slow, "w") as f:
            f.write("#!/bin/sh\nsleep 1\nexec /usr/bin/xdelta3 \"$@\"\n")
        os.chmod(slow, 0o755)
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", CORVANTIX_XDELTA3=slow)
        # Under umask 000: the cache folder is still 0755 and the decoded image 0644.
        runs = [subprocess.Popen([exe] + ARGS, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, preexec_fn=lambda: os.umask(0))
                for _ in range(3)]
        outs = [p.communicate(timeout=120)[0] for p in runs]
        for p, out in zip(runs, outs):
            self.assertEqual(p.returncode, 0, out[-3000:])
        built = sum(out.count("corvantix: building derived disc for mine...") for out in outs)
        self.assertEqual(built, 1, "\n----\n".join(o[-1500:] for o in outs))
        waited = sum(out.count("another copy is building the derived disc for mine; waiting for it") for out in outs)
        self.assertEqual(waited, 2, "\n----\n".join(o[-1500:] for o in outs))
        cache = os.path.join(folder, "mods", "cache")
        images = [n for n in os.listdir(cache) if n.endswith(".bin")]
        self.assertEqual(len(images), 1, os.listdir(cache))
        self.assertEqual(sha256_of(os.path.join(cache, images[0])), sha256_of(DEMO))
        self.assertEqual(os.stat(cache).st_mode & 0o7777, 0o755)
        self.assertEqual(os.stat(os.path.join(cache, images[0])).st_mode & 0o7777, 0o644)
        self.assertEqual(os.stat(os.path.join(cache, images[0]) + ".verified").st_mode & 0o7777, 0o644)
        self.assertEqual([n for n in os.listdir(cache) if n.endswith(".lock") or ".tmp" in n], [])


if __name__ == "__main__":
    unittest.main()
