#!/usr/bin/env python3
"""Which game.toml a start takes, and for which disc, through copies of the real program laid out
as the build lays out build/src/ (the program, its mods folder, the demo's game.toml), each under
a private folder of the build tree that holds nothing above it but what the test puts there.

- The demo's game.toml beside the program configures the demo disc and no other: another disc
  starts unconfigured (no game id for its mods, the booted executable's own code layout and
  entry) with one line saying why; the README's fpscam game.toml beside gte.iso names both entry
  PCs. game_config_check --disc and modplan-dump give the same verdict as the program.
- A configured entry the disc never reaches is named at the start, what waits on it is said once,
  the mod plan's RAM writes are reported rejected at the end, and the interpreter keeps its fast
  transfers (no dirty dispatches in the [BENCH] window).
- A game.toml in a folder another user owns or may write is never taken, by the program or by
  modplan-dump; the same file in the user's own folder is."""
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import guest_disc  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
BIN = os.path.dirname(EXE)
DEMO = os.environ["CVX_DEMO_ISO"]
SOURCE = os.environ.get("CVX_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ROOT = os.environ.get("CVX_TEST_ROOT") or None
WORKLOADS = os.environ.get("CVX_WORKLOADS_DIR") or os.path.normpath(os.path.join(SOURCE, "..", "shared", "workloads"))
GTE = os.path.join(WORKLOADS, "gte.iso")
FPSCAM = os.path.join(WORKLOADS, "fpscam.iso")
LOADED = "corvantix: loaded game config "

GUEST = r"""
#include "nk_kcall.h"
NK_KFN(k_printf, 0xA0, 0x3F)
NK_START
int k_printf(const char* fmt, ...);
int main(void) {
    k_printf("guest running\n");
    for (;;) {
    }
    return 0;
}
"""

README_FPSCAM = ('[game]\nname = "fpscam"\nid = "psn00b-fpscam"\nexe = "PSX.EXE"\nload_address = "80010000"\n'
                 'entry_pc = "80013274"\ntext_size = "5800"\n\n[widescreen]\ngte_game_mode = true\n')


def program_folder(parent, name="bin", game_toml=True):
    """A copy of what build/src/ holds for a player: the program, its mods folder, the demo's game.toml."""
    folder = os.path.join(parent, name)
    os.makedirs(folder)
    shutil.copy2(EXE, os.path.join(folder, "corvantix"))
    shutil.copy2(os.path.join(BIN, "modplan-dump"), os.path.join(folder, "modplan-dump"))
    shutil.copytree(os.path.join(BIN, "mods"), os.path.join(folder, "mods"))
    if game_toml:
        shutil.copy2(os.path.join(BIN, "game.toml"), os.path.join(folder, "game.toml"))
    return folder


def run(folder, disc, frames=120, env=None):
    """A headless start as the README gives it, ended by the bench window at `frames`."""
    e = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="0", PSX_RUNTIME_PERF_DIAG="1",
             PSX_BENCH_WINDOW="%d:%d" % (frames // 2, frames), PSX_BENCH_EXIT="1")
    for k, v in (env or {}).items():  # None: not set at all
        if v is None:
            e.pop(k, None)
        else:
            e[k] = v
    r = subprocess.run([os.path.join(folder, "corvantix"), "--no-launcher", "--headless", "--disc", disc],
                       cwd=folder, env=e, capture_output=True, text=True, timeout=240, stdin=subprocess.DEVNULL)
    return r.returncode, r.stdout + r.stderr


def bench_dirty_dispatches(out):
    m = re.search(r"\[BENCH\] window=.* dirty_dispatches=\+(\d+)", out)
    return int(m.group(1)) if m else None


class ConfigScope(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="cvx_cfg_scope_", dir=ROOT)
        os.makedirs(os.path.join(cls.base, "guest"))
        cls.guest = guest_disc.build(os.path.join(cls.base, "guest"), GUEST)
        info = subprocess.run([os.path.join(BIN, "discinfo"), cls.guest.cue], capture_output=True, text=True,
                              check=True).stdout
        cls.guest_entry = re.search(r"\n\s+pc ([0-9A-F]+) ", info).group(1)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, ignore_errors=True)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(dir=self.base)

    def test_the_demos_game_toml_configures_only_the_demo_disc(self):
        folder = program_folder(self.tmp)
        st, out = run(folder, DEMO)
        self.assertEqual(st, 0, out[-3000:])
        self.assertIn(LOADED + os.path.join(folder, "game.toml") + " (Corvantix Demo, corvantix-demo)", out)
        self.assertNotIn("is not this disc's configuration", out)

        st, out = run(folder, self.guest.cue)
        self.assertEqual(st, 0, out[-3000:])
        self.assertNotIn(LOADED, out)
        lines = [l for l in out.splitlines() if "is not this disc's configuration" in l]
        self.assertEqual(len([l for l in lines if "osd:" not in l]), 1, out[-3000:])
        self.assertIn("game.toml is not this disc's configuration (it boots ABCD_123.45, the file names DEMO.EXE); "
                      "starting without it", lines[0])
        # On screen too, the outcome first: a line cut at the box's edge never reads as its opposite.
        self.assertIn("osd: Started without game.toml: it is not this disc's configuration (it boots ABCD_123.45, "
                      "the file names DEMO.EXE)", out, out[-3000:])
        self.assertIn('mods resolve for game id ""', out)
        self.assertIn("code layout of the boot executable", out)
        self.assertNotIn("text image guard armed", out)
        self.assertIn("bios phase: end=game_entry", out)
        self.assertIn("guest running", out)

        # The tools give the program's verdict.
        demo_toml = os.path.join(folder, "game.toml")
        check = [os.path.join(BIN, "game_config_check"), demo_toml, "--disc"]
        r = subprocess.run(check + [DEMO], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("disc: this file's (boots DEMO.EXE at 0x80010000)", r.stdout)
        r = subprocess.run(check + [self.guest.cue], capture_output=True, text=True)
        self.assertEqual(r.returncode, 3, r.stdout + r.stderr)
        self.assertIn("disc: not this file's (it boots ABCD_123.45, the file names DEMO.EXE)", r.stdout)
        for disc, game_id in ((DEMO, "corvantix-demo"), (self.guest.cue, "")):
            r = subprocess.run([os.path.join(folder, "modplan-dump"), "--mods-root", os.path.join(folder, "mods"),
                                "--disc", disc], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertTrue(r.stdout.startswith("game_id=%s\n" % game_id), r.stdout + r.stderr)

    @unittest.skipUnless(os.path.exists(GTE), "no outside workloads folder beside the repository")
    def test_the_readme_fpscam_game_toml_beside_gte_names_both_entries(self):
        folder = program_folder(self.tmp, game_toml=False)
        with open(os.path.join(folder, "game.toml"), "w") as f:
            f.write(README_FPSCAM)
        st, out = run(folder, GTE, frames=240)
        self.assertEqual(st, 0, out[-3000:])
        self.assertNotIn(LOADED, out)
        self.assertIn("game.toml is not this disc's configuration (its PSX.EXE starts at 0x80011CC8, the file's "
                      "entry_pc is 0x80013274); starting without it", out)
        self.assertIn("bios phase: end=game_entry", out)
        self.assertEqual(bench_dirty_dispatches(out), 0, out[-3000:])

    @unittest.skipUnless(os.path.exists(FPSCAM), "no outside workloads folder beside the repository")
    def test_the_environments_start_switches_apply_with_and_without_a_game_toml(self):
        # The guest cycle scale: fpscam without a game.toml and with the README's, at scale 1 and
        # 2: the start says the scale and the guest runs twice the instructions by vblank 300.
        def insns(out):
            m = re.search(r"\[BENCH\] window=.* dirty_insns=\+(\d+)", out)
            return int(m.group(1)) if m else None
        said = "[timing] guest_cycle_scale 2 (instructions charge 1/2 of their guest cycles"
        for toml in (False, True):
            folder = program_folder(self.tmp, "toml" if toml else "plain", game_toml=False)
            if toml:
                with open(os.path.join(folder, "game.toml"), "w") as f:
                    f.write(README_FPSCAM)
            counts = {}
            for scale in ("1", "2"):
                st, out = run(folder, FPSCAM, frames=300, env={"PSX_GUEST_CYCLE_SCALE": scale, "PSX_IDLE_SKIP": "0"})
                self.assertEqual(st, 0, out[-3000:])
                self.assertEqual(LOADED in out, toml, out[-3000:])
                self.assertEqual(said in out, scale == "2", out[-3000:])
                counts[scale] = insns(out)
                self.assertIsNotNone(counts[scale], out[-3000:])
            self.assertAlmostEqual(counts["2"] / counts["1"], 2.0, delta=0.05, msg="game.toml %s: %s" % (toml, counts))
        # Idle skip and precise slicing: one line each at the start, with no game.toml too.
        folder = os.path.join(self.tmp, "plain")
        for env, lines in (({}, ("corvantix: idle_skip disabled\n", "corvantix: precise slicing off\n")),
                           ({"PSX_IDLE_SKIP": "1", "PSX_PRECISE_SLICE": "1"},
                            ("corvantix: idle_skip enabled (environment override)\n",
                             "corvantix: precise slicing on (PSX_PRECISE_SLICE)\n"))):
            e = {"PSX_IDLE_SKIP": None, "PSX_PRECISE_SLICE": None}
            e.update(env)
            st, out = run(folder, FPSCAM, frames=60, env=e)
            self.assertEqual(st, 0, out[-3000:])
            for line in lines:
                self.assertEqual(out.count(line), 1, "%s: %s\n%s" % (env, line, out[-3000:]))

    @unittest.skipUnless(os.path.exists(FPSCAM), "no outside workloads folder beside the repository")
    def test_a_game_toml_without_entry_pc_and_with_misspelt_keys_as_start_and_checker_read_it(self):
        # The README's fpscam file without entry_pc, with keys no table has: the start takes the
        # entry from the disc's executable and says so, and names each unknown key and table with
        # the keys it knows; game_config_check prints the same lines and the start's decisions.
        text = README_FPSCAM.replace('entry_pc = "80013274"\n', 'nativ_wide = true\n').replace(
            "[widescreen]\n", "[runtime]\nidle_skipp = true\n\n[widescreeen]\nfull_2d = true\n\n[widescreen]\n"
                             "auto_screen_x = true\n")
        self.assertNotIn("entry_pc", text)
        folder = program_folder(self.tmp, game_toml=False)
        toml = os.path.join(folder, "game.toml")
        with open(toml, "w") as f:
            f.write(text)
        unknown = ("[game] nativ_wide: not a key of this table; ignored (known keys: ",
                   "[runtime] idle_skipp: not a key of this table; ignored (did you mean idle_skip? known keys: ",
                   "[widescreeen]: not a table of this file; ignored (did you mean widescreen? known tables: ",
                   "[widescreen] auto_screen_x: not a key of this table; ignored (known keys: ")
        st, out = run(folder, FPSCAM, frames=60)
        self.assertEqual(st, 0, out[-3000:])
        self.assertIn(LOADED + toml, out)
        self.assertIn("corvantix: game.toml: entry_pc from the boot executable header: 0x80013274\n", out)
        self.assertNotIn("the file's entry_pc", out)
        self.assertIn("bios phase: end=game_entry", out)
        self.assertIn("(native wide off: no native_wide, no cull sites", out)
        for line in unknown:
            self.assertEqual(out.count("corvantix: game.toml " + line), 1, line + "\n" + out[-3000:])

        r = subprocess.run([os.path.join(BIN, "game_config_check"), toml, "--disc", FPSCAM], capture_output=True,
                           text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn('"entry_pc":%d,' % 0x80013274, r.stdout)
        self.assertIn('"native_wide":false,', r.stdout)  # as the start decides it
        self.assertIn("entry: entry_pc from the boot executable header: 0x80013274\n", r.stdout)
        for line in unknown:
            self.assertEqual(r.stderr.count(toml + ": " + line), 1, line + "\n" + r.stderr)

        # A file beside the program that does not read: named as found, not as a --game.
        with open(toml, "w") as f:
            f.write("[game\n")
        st, out = run(folder, FPSCAM, frames=60)
        self.assertEqual(st, 1, out[-3000:])
        self.assertIn("corvantix: failed to load " + toml + ": ", out)
        self.assertNotIn("--game", out)

    @unittest.skipUnless(os.path.exists(GTE), "no outside workloads folder beside the repository")
    def test_a_game_option_whose_store_never_runs_costs_no_speed(self):
        # gte.iso's own game.toml (its digest proves the disc), once with a saved option whose
        # initialising store the disc never runs: the run is not slower than without it.
        with open(GTE, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        info = subprocess.run([os.path.join(BIN, "discinfo"), GTE], capture_output=True, text=True, check=True).stdout
        pc, text, size = re.search(r"\n\s+pc ([0-9A-F]+) gp [0-9A-F]+ text ([0-9A-F]+)\+([0-9A-F]+)", info).groups()
        folders = []
        for name, options in (("plain", False), ("option", True)):
            folder = program_folder(self.tmp, name, game_toml=False)
            with open(os.path.join(folder, "game.toml"), "w") as f:
                f.write('[game]\nname = "gte"\nid = "psn00b-gte"\nexe = "PSX.EXE"\nload_address = "%s"\n'
                        'entry_pc = "%s"\ntext_size = "%s"\nrequired_disc_sha256 = ["%s"]\n' % (text, pc, size, digest))
            if options:
                with open(os.path.join(folder, "game_options.toml"), "w") as f:
                    f.write('[[option]]\nname = "speed"\naddr = "801F0000"\nsize = 1\ninit_store_pc = "801FF000"\n')
                with open(os.path.join(folder, "psn00b-gte.options"), "w") as f:
                    f.write("format_version=1\nspeed=3\n")
            folders.append(folder)
        work = {0: [], 1: []}
        for _ in range(2):  # alternated, so a busy machine slows both alike
            for i, folder in enumerate(folders):
                st, out = run(folder, GTE, frames=600)
                self.assertEqual(st, 0, out[-3000:])
                self.assertIn(LOADED, out)
                if i == 1:
                    self.assertIn("corvantix: game options: 1 saved value(s) wait for their initialising stores", out)
                work[i].append(float(re.search(r"\[BENCH\] window=.* guest_work_ms=([0-9.]+)", out).group(1)))
        # Before, the waiting store kept the whole interpreter on its checked path: about 12 times
        # the guest work. Now the two are alike; the bound leaves room for a loaded machine.
        self.assertLess(min(work[1]), 3 * min(work[0]), work)

    def test_an_entry_that_never_comes_is_said_and_costs_no_speed(self):
        # The demo's own game.toml (its executable proves the disc) with an entry the demo never
        # dispatches, and the guide's example package whose RAM writes wait for the entry.
        folder = program_folder(self.tmp)
        with open(os.path.join(folder, "game.toml")) as f:
            text = f.read()
        with open(os.path.join(folder, "game.toml"), "w") as f:
            f.write(re.sub(r'entry_pc = "[0-9A-Fa-f]+"', 'entry_pc = "801FF000"', text))
        shutil.copytree(os.path.join(SOURCE, "docs", "examples", "demo-green-sky"),
                        os.path.join(folder, "mods", "installed", "example.demo-green-sky", "1.0.0"))
        st, out = run(folder, DEMO, frames=1400)
        self.assertEqual(st, 0, out[-3000:])
        self.assertIn(LOADED, out)
        named = ("game.toml's entry_pc 0x801FF000 is not the boot executable's entry 0x80010000: the game counts "
                 "as started when it reaches 0x801FF000")
        self.assertIn("corvantix: " + named + "\n", out)
        # On screen the outcome first, so a cut at the box's edge loses only the detail.
        self.assertIn("corvantix: osd: Game counts as started at 0x801FF000: game.toml's entry_pc is not the boot "
                      "executable's entry 0x80010000", out)
        waits = re.findall(r"corvantix: the game's entry 0x801FF000 has not run after \d+ frames; waiting on it: "
                           r"widescreen, Automatic resolution, the mod plan's (\d+) RAM write\(s\), save states keyed "
                           r"on that entry\n", out)
        self.assertEqual(len(waits), 1, out[-3000:])
        self.assertGreater(int(waits[0]), 0)
        self.assertRegex(out, r"corvantix: mod plan [0-9a-f]+ rejected: the game's entry 0x801FF000 never ran, so its "
                              r"\d+ RAM writes? did not reach RAM\n")
        self.assertNotIn("applied mod plan", out)
        self.assertIn("bios phase: end=exit_no_game_entry", out)
        # The wait sends no transfer the long way: the boot executable's pages stay clean.
        self.assertEqual(bench_dirty_dispatches(out), 0, out[-3000:])

        # The same package with the demo's own entry: the writes are applied at it.
        with open(os.path.join(folder, "game.toml"), "w") as f:
            f.write(text)
        st, out = run(folder, DEMO)
        self.assertEqual(st, 0, out[-3000:])
        self.assertIn("applied mod plan", out)
        self.assertNotIn("has not run", out)

    def test_no_game_toml_is_taken_from_a_folder_another_user_may_write(self):
        planted = ('[game]\nname = "Planted"\nid = "planted"\nexe = "ABCD_123.45"\nload_address = "80010000"\n'
                   'entry_pc = "%s"\ntext_size = "1000"\n' % self.guest_entry)
        cases = [
            # (parent's mode, parent's owner, taken)
            (0o777, None, False),   # world-writable
            (0o1777, None, False),  # shared and sticky, as /tmp
            (0o755, "nobody", False),  # another user's
            (0o755, None, True),    # the user's own
        ]
        for mode, owner, taken in cases:
            with self.subTest(mode=oct(mode), owner=owner):
                parent = tempfile.mkdtemp(dir=self.tmp)
                toml = os.path.join(parent, "game.toml")
                with open(toml, "w") as f:
                    f.write(planted)
                folder = program_folder(parent, game_toml=False)
                os.chmod(parent, mode)
                if owner:
                    if os.geteuid() != 0:
                        continue  # only root can give a folder to another user
                    import pwd
                    os.chown(parent, pwd.getpwnam(owner).pw_uid, -1)
                st, out = run(folder, self.guest.cue, frames=60)
                self.assertEqual(st, 0, out[-3000:])
                r = subprocess.run([os.path.join(folder, "modplan-dump"), "--mods-root",
                                    os.path.join(folder, "mods"), "--disc", self.guest.cue],
                                   capture_output=True, text=True)
                # The mods folder lies in the same folder: below a folder another user may change
                # (a sticky one above it is no such folder) it is not taken either, and the dump
                # counts its packages as left out.
                mods_refused = mode == 0o777 or owner is not None
                self.assertEqual(r.returncode, 1 if mods_refused else 0, r.stdout + r.stderr)
                if mods_refused:
                    self.assertIn("\nnot loaded: the mods folder in %s: " % os.path.join(folder, "mods"),
                                  r.stdout)
                if taken:
                    self.assertIn(LOADED + toml + " (Planted, planted)", out)
                    self.assertTrue(r.stdout.startswith("game_id=planted\n"), r.stdout + r.stderr)
                else:
                    self.assertNotIn(LOADED, out)
                    self.assertIn("corvantix: configuration not taken from %s (" % toml, out)
                    self.assertTrue(r.stdout.startswith("game_id=\n"), r.stdout + r.stderr)
                    self.assertIn("modplan-dump: configuration not taken from %s (" % toml, r.stderr)
                os.chmod(parent, 0o755)
                if owner:
                    os.chown(parent, os.geteuid(), -1)


if __name__ == "__main__":
    unittest.main()
