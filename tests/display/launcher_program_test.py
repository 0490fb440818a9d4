"""The program's normal start under Xvfb: the real launcher window opens before the game, driven
by its UI script; closing it saves the player's settings (read back with tomllib) and ends the
program without touching the BIOS and disc sidecars. PLAY with a derived-disc mod decodes its disc
while the launcher is up: SIGTERM then ends the decode and the program at once through the
shutdown, leaving no decoder and no temporary image."""
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import tomllib
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402


class LauncherProgram(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-program-")
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_program(self, args, **extra):
        env = d.env(**extra)
        env.pop("PSX_NO_LAUNCHER", None)
        return subprocess.run([self.exe] + args, cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=240)

    def test_closing_the_launcher_saves_settings_and_exits(self):
        with open(os.path.join(self.bindir, "settings.toml"), "w") as f:
            f.write("[video]\nvsync = \"adaptive\"\n\n[audio]\nvolume = 40\n")
        # A script of more commands than a fixed table once held (64): its last ones run too.
        shot = os.path.join(self.tmp, "last.png")
        r = self.run_program(["--disc", d.DEMO], LNG_SCRIPT="wait:0;" * 70 + "wait:3;shot:%s;quit" % shot,
                             PSX_LAUNCHER_BOOT_TIMING="1")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("corvantix: launcher closed; exiting.\n", r.stdout)
        self.assertIn("[dbg] script: 73 commands\n", r.stderr)
        self.assertTrue(os.path.isfile(shot), r.stderr[-2000:])
        marks = [line.split()[-1] for line in r.stderr.splitlines() if line.startswith("[boot-timing]")]
        for mark in ("host:before_sdl_init", "host:after_sdl_init", "host:setup_checks_done",
                     "host:before_run_window", "host:after_run_window"):
            self.assertIn(mark, marks)
        self.assertLess(marks.index("host:before_run_window"), marks.index("host:after_run_window"))
        # The game never started: no game window, no session lines.
        self.assertNotIn("corvantix runtime: executing from PC", r.stdout)
        with open(os.path.join(self.bindir, "settings.toml"), "rb") as f:
            saved = tomllib.load(f)
        self.assertEqual(saved["video"]["vsync"], "adaptive")
        self.assertEqual(saved["audio"]["volume"], 40)
        # What the player never chose there is not written for them.
        self.assertNotIn("launcher", saved)
        self.assertFalse(os.path.exists(os.path.join(self.bindir, "bios.cfg")))
        self.assertFalse(os.path.exists(os.path.join(self.bindir, "disc.cfg")))

    def test_a_signal_closes_the_launcher_like_its_close_button_and_is_named(self):
        report = os.path.join(self.bindir, "psx_last_run_report.json")
        for sig in (signal.SIGTERM, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                if os.path.exists(report):
                    os.remove(report)
                env = d.env()
                env.pop("PSX_NO_LAUNCHER", None)
                p = subprocess.Popen([self.exe, "--disc", d.DEMO], cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                try:
                    end = time.time() + 60
                    shown = False
                    while time.time() < end and p.poll() is None and not shown:
                        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", " - Launcher$"],
                                           capture_output=True, text=True)
                        shown = r.returncode == 0 and r.stdout.strip() != ""
                        time.sleep(0.1)
                    self.assertTrue(shown, "the launcher window opened")
                    time.sleep(0.5)  # the launcher is drawing its frames
                    p.send_signal(sig)
                    out, err = p.communicate(timeout=60)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.communicate()
                # The launcher's own close path ran (not an exit from the signal thread under its
                # drawing), and the ending is named for the signal, not for a closed launcher.
                origin = "signal_" + sig.name.lower()
                self.assertEqual(p.returncode, 0, out + err)
                self.assertIn("corvantix: %s; shutting down (exit origin %s)\n" % (sig.name, origin), out)
                self.assertNotIn("launcher closed", out)
                self.assertNotIn("corvantix runtime: executing from PC", out)
                with open(report) as f:
                    self.assertIn('"exit_origin": "%s"' % origin, f.read())

    def test_a_signal_while_the_program_starts_up_ends_it_cleanly(self):
        # Before the launcher's window runs, nothing has taken the ending: the run ends with exit
        # status 0, its run report and whole output. Ending it by exit() under the main thread's
        # feet printed freed texts into the output, or died of a bad_alloc.
        report = os.path.join(self.bindir, "psx_last_run_report.json")
        for mark in ("host:main_enter", "host:game_config_done", "host:before_sdl_init"):
            with self.subTest(mark=mark):
                if os.path.exists(report):
                    os.remove(report)
                env = d.env(PSX_LAUNCHER_BOOT_TIMING="1")
                env.pop("PSX_NO_LAUNCHER", None)
                p = subprocess.Popen([self.exe, "--disc", d.DEMO], cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    seen = b""
                    for line in p.stderr:
                        seen += line
                        if line.startswith(b"[boot-timing]") and line.split()[-1] == mark.encode():
                            p.send_signal(signal.SIGTERM)
                            break
                    out, err = p.communicate(timeout=60)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.communicate()
                out, err = out.decode("utf-8"), (seen + err).decode("utf-8")
                self.assertEqual(p.returncode, 0, out + err)
                self.assertNotIn("terminate called", err)
                with open(report) as f:
                    self.assertIn('"exit_origin": "signal_sigterm"', f.read())

    def test_a_match_record_in_a_long_folder_gets_its_status_beside_it(self):
        # The lobby hands the launcher a record path of over a thousand characters: this edition
        # refuses the match and says so in the status file beside the record, named whole (a path
        # cut to 1,023 bytes put it in another folder or nowhere), and nothing else is written.
        deep = self.tmp
        for i in range(5):
            deep = os.path.join(deep, chr(ord("p") + i) * 220)
        os.makedirs(deep)
        record = os.path.join(deep, "match.rec")
        with open(record, "w") as f:
            f.write("record\n")
        r = self.run_program(["--disc", d.DEMO], TESSIL_NETPLAY_LAUNCH=record)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("netplay handoff: this build of the game cannot start a match it did not negotiate itself; "
                      "update the game\n", r.stderr)
        with open(record + ".status") as f:
            self.assertIn('"ok":false', f.read())
        self.assertEqual(sorted(os.listdir(deep)), ["match.rec", "match.rec.status"])
        self.assertNotIn("corvantix runtime: executing from PC", r.stdout)

    def test_no_launcher_settings_skip_the_window(self):
        with open(os.path.join(self.bindir, "settings.toml"), "w") as f:
            f.write("[launcher]\nskip_launcher = true\n")
        r = self.run_program(["--disc", d.DEMO, "--headless", "--capture-to", "2",
                              "--capture-out", os.path.join(self.tmp, "frames")],
                             LNG_SCRIPT="wait:3;quit")
        self.assertNotIn("[dbg] script:", r.stderr)
        self.assertNotIn("launcher closed", r.stdout)


MAKE_DISC = os.path.join(os.path.dirname(os.path.dirname(__file__)), "disc", "fixtures", "make_disc.py")
MAKE_TREE = os.path.join(os.path.dirname(os.path.dirname(__file__)), "launcher", "fixtures", "make_start_tree.py")
# PLAY at the footer's right edge of the 1100 x 880 launcher window (as launcher_play_test finds it).
PLAY_CENTRE = (1100 - 24 - 105, int(772 + 23.75 + 23))


class LauncherPlayProgram(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-play-")
        self.prepare(self.tmp, os.path.join(self.tmp, "disc"))

    def prepare(self, install_parent, disc_folder):
        self.exe = d.program_copy(install_parent)
        self.bindir = os.path.dirname(self.exe)
        out = disc_folder
        subprocess.run([sys.executable, MAKE_DISC, out, "--exe", "ABCD_123.45"], check=True, capture_output=True)
        self.disc = os.path.join(out, "disc.iso")
        with open(os.path.join(self.bindir, "game.toml"), "w") as f:
            f.write('[game]\nname = "Test"\nid = "ABCD-12345"\nexe = "x.exe"\nload_address = "80010000"\n'
                    'text_size = "1000"\n[reriduiler]\nseeds = "s.txt"\n')
        with open(os.path.join(self.bindir, "settings.toml"), "w") as f:
            f.write("[video]\nvsync = \"adaptive\"\n\n[audio]\nvolume = 40\n")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def files_now(self):
        found = set()
        for root, _dirs, names in os.walk(self.tmp):
            for n in names:
                found.add(os.path.relpath(os.path.join(root, n), self.bindir))
        return found

    def check_written(self, before):
        """What the run wrote beside the program; the long install checks it is only named files."""

    def test_play_starts_the_game_with_the_launcher_settings(self):
        before = self.files_now()
        env = d.env(LNG_SCRIPT="wait:100000;quit")
        env.pop("PSX_NO_LAUNCHER", None)
        proc = subprocess.Popen([self.exe, "--disc", self.disc], cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Test - Launcher"],
                               capture_output=True, text=True, timeout=90)
            self.assertEqual(r.returncode, 0, r.stderr)
            wid = r.stdout.split()[0]
            time.sleep(3)
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True, timeout=60)
            time.sleep(0.5)
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(PLAY_CENTRE[0]), str(PLAY_CENTRE[1])],
                           check=True, timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            # The game window comes up on the same SDL; then the run is ended from outside.
            end = time.time() + 120
            settings = os.path.join(self.bindir, "settings.toml")
            while time.time() < end and proc.poll() is None and not os.path.exists(
                    os.path.join(self.bindir, "disc.cfg")):
                time.sleep(0.2)
            time.sleep(5)
            proc.terminate()
            out, err = proc.communicate(timeout=120)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.out, self.err = out, err
        self.assertNotIn("launcher closed", out, err)
        self.assertIn("corvantix runtime: executing from PC", out, out + err)
        with open(settings, "rb") as f:
            saved = tomllib.load(f)
        self.assertEqual(saved["video"]["vsync"], "adaptive")
        self.assertEqual(saved["audio"]["volume"], 40)
        self.assertTrue(saved["disc"]["path"].endswith("disc.iso"), saved["disc"])
        with open(os.path.join(self.bindir, "disc.cfg")) as f:
            kept = f.read().strip()
        # A disc inside the program's folder is kept relative to it; either form names it whole.
        self.assertEqual(os.path.normpath(os.path.join(self.bindir, kept)), self.disc)
        self.check_written(before)


class LauncherPlayInALongInstall(LauncherPlayProgram):
    """The same PLAY from an install folder of 1,015 characters with the disc inside it (a path
    of over 1,024): the launcher takes the disc whole, verifies it and hands it to the game; the
    run writes only the files it names, and a slot and a replay beside the program, whose paths
    the start-from list cannot hold, are named and left out."""

    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-long-")
        long_tmp = d.program_folder.long_parent(self.tmp)
        self.prepare(long_tmp, os.path.join(long_tmp, "bin", "disc"))
        self.assertEqual(len(self.bindir), 1015)
        self.assertGreater(len(self.disc), 1024)
        # The session keeps its states and replays beside the program.
        tree = os.path.join(self.tmp, "tree")
        subprocess.run([sys.executable, MAKE_TREE, tree], check=True, capture_output=True)
        shutil.copytree(os.path.join(tree, "e2e", "saves"), self.bindir, dirs_exist_ok=True)
        shutil.rmtree(tree)

    def check_written(self, before):
        # Only the files the run names, each whole and inside the install: a gamepad file cut to
        # a buffer ("input.i") or a folder above the install would be another file.
        made = sorted(self.files_now() - before)
        named = {".pst_bios_isolated", "bios.cfg", "card1.mcd", "card2.mcd", "disc.cfg", "input.ini", "keybinds.ini",
                 "mods/state.toml", "psx_freeze_heartbeat.json", "psx_last_run_report.json"}
        unnamed = [n for n in made if n not in named and not (n.startswith("psx_freeze_dump_") and n.endswith(".json"))]
        self.assertEqual(unnamed, [], made)
        for n in ("input.ini", "keybinds.ini"):
            self.assertIn(n, made)
        # The slot and the replay beside the program have paths too long for the start-from list's
        # entries: each is left out and named whole, never listed cut (a cut slot would load
        # another file).
        said = self.out + self.err
        for what, rel in (("save state", "openbios/state_80010000_slot04.pst"),
                          ("replay", "replays/e2e-boot-20240131-235959Z.psxrpl")):
            self.assertIn("corvantix: launcher: the %s path %s is too long (511 bytes at most); it is not taken\n"
                          % (what, os.path.join(self.bindir, rel)), said)
        self.assertIn("launcher: start-from list: 0 save state(s), 0 replay(s) from %s\n" % self.bindir, said)


class LauncherScriptInALongInstall(unittest.TestCase):
    """From an install folder of 1,015 characters, a UI script of over 2,048 bytes whose two
    screenshots name files there: each picture lands at its whole name and the log names it
    whole; no other picture is written (a script cut to a buffer ended in a cut path, where its
    last shot then wrote)."""

    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-script-")
        long_tmp = d.program_folder.long_parent(self.tmp)
        self.exe = d.program_copy(long_tmp)
        self.bindir = os.path.dirname(self.exe)
        self.assertEqual(len(self.bindir), 1015)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def made(self):
        """The pictures written anywhere, and every file outside the install folder."""
        pictures, outside = [], []
        for root, _dirs, files in os.walk(self.tmp):
            for f in files:
                path = os.path.join(root, f)
                if not path.startswith(self.bindir + os.sep):
                    outside.append(path)
                if f.endswith(".png") and not root.startswith(os.path.join(self.bindir, "assets")):
                    pictures.append(path)
        return sorted(pictures), outside

    def test_a_long_script_writes_its_shots_at_their_whole_names(self):
        shots = [os.path.join(self.bindir, "shot-%d-%s.png" % (i, "s" * 60)) for i in (1, 2)]
        script = "wait:3;shot:%s;wait:1;shot:%s;quit" % tuple(shots)
        self.assertGreater(len(script), 2048)
        env = d.env_for_launcher(LNG_SCRIPT=script)
        r = subprocess.run([self.exe, "--disc", d.DEMO], cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=240)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr[-2000:])
        self.assertIn("[dbg] script: 5 commands\n", r.stderr, r.stderr[-2000:])
        self.assertEqual(self.made(), (shots, []))
        for shot in shots:
            self.assertIn("[dbg] shot -> %s (" % shot, r.stderr, r.stderr[-2000:])
            with open(shot, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


class LauncherPickInALongInstall(d.LauncherRun, unittest.TestCase):
    """The desktop picker (a stand-in zenity first on PATH) answers a disc of over 1,024
    characters inside a 1,015-character install: the launcher takes it whole, and PLAY starts the
    game on that very disc (a pick cut to a buffer would name another path)."""

    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-pick-")
        long_tmp = d.program_folder.long_parent(self.tmp)
        self.exe = d.program_copy(long_tmp)
        self.bindir = os.path.dirname(self.exe)
        self.assertEqual(len(self.bindir), 1015)
        self.texts = os.path.join(self.tmp, "texts.txt")
        self.disc = os.path.join(self.bindir, "discs", "d" * 40 + ".iso")
        os.makedirs(os.path.dirname(self.disc))
        shutil.copyfile(d.DEMO, self.disc)
        self.assertGreater(len(self.disc), 1024)
        tools = os.path.join(self.tmp, "tools")
        os.makedirs(tools)
        self.asked = os.path.join(tools, "asked")
        with open(os.path.join(tools, "zenity"), "w") as f:
            f.write("#!/bin/sh\necho \"$@\" >> '%s'\nprintf '%%s\\n' '%s'\n" % (self.asked, self.disc))
        os.chmod(os.path.join(tools, "zenity"), 0o755)
        self.path = tools + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def rect_of(self, text, timeout=60):
        found = d.wait_for(lambda: next((r for t, r in d.drawn_rows(self.texts) if t == text), None), timeout, 0.3)
        self.assertIsNotNone(found, "%r never drawn: %s" % (text, self.logs()[-2000:]))
        return found

    def test_a_picked_long_disc_is_taken_whole_and_plays(self):
        with open(self.disc, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        p = self.launch("wait:1000000", PATH=self.path)
        try:
            r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", " - Launcher$"],
                               capture_output=True, text=True, timeout=90)
            self.assertEqual(r.returncode, 0, self.logs())
            wid = r.stdout.split()[0]
            # The button's label is recorded with the item above it: the button, 34 high, starts
            # one item spacing below that item's bottom, across the game panel (centre x 224).
            bottom = self.rect_of("Browse For")[3]
            time.sleep(1)
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True, timeout=60)
            subprocess.run(["xdotool", "mousemove", "--window", wid, "224", str(bottom + 23)], check=True, timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            self.assertTrue(d.wait_for(lambda: os.path.exists(self.asked), 60), "the picker never ran")
            # The launcher checked the very disc it was handed: a cut path would be no disc at all.
            self.rect_of("Disc verified")
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(PLAY_CENTRE[0]), str(PLAY_CENTRE[1])],
                           check=True, timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            self.assertTrue(d.wait_for(lambda: "disc sha256 " + digest in self.logs(), 120), self.logs()[-3000:])
        finally:
            p.kill()
            self.finish(p, 60)
        self.assertNotIn("is too long", self.logs())


class LauncherPlayDerivedDisc(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-derived-")
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_a_signal_during_the_plays_decode_ends_it_at_once(self):
        # The demo with one byte changed, as a package's VCDIFF delta.
        with open(d.DEMO, "rb") as f:
            image = bytearray(f.read())
        image[-100] ^= 0x5A
        made = os.path.join(self.tmp, "good.iso")
        with open(made, "wb") as f:
            f.write(image)
        pkg = os.path.join(self.bindir, "mods", "installed", "good", "1.0.0")
        os.makedirs(pkg)
        delta = os.path.join(pkg, "disc.vcdiff")
        subprocess.run(["xdelta3", "-e", "-s", d.DEMO, made, delta], check=True)

        def sha(path):
            with open(path, "rb") as f:
                return hashlib.sha256(f.read()).hexdigest()
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write('format_version = 1\nid = "good"\nversion = "1.0.0"\nname = "Good"\n\n[[target]]\n'
                    'game_id = "*"\n\n[[derived_disc]]\npatch = "disc.vcdiff"\npatch_sha256 = "%s"\n'
                    'output_size = %d\noutput_sha256 = "%s"\n' % (sha(delta), len(image), sha(made)))
        with open(os.path.join(self.bindir, "mods", "state.toml"), "w") as f:
            f.write('format_version = 2\n\n[[package]]\nid = "good"\nenabled = true\n')
        # The decoder slowed by a wrapper that notes its own id and its sleeper's.
        ids = os.path.join(self.tmp, "decoders")
        slow = os.path.join(self.tmp, "slow-xdelta3")
        with open(slow, "w") as f:
            f.write('#!/bin/sh\necho $$ >> %s\nsleep 120 &\necho $! >> %s\nwait\nexec /usr/bin/xdelta3 "$@"\n'
                    % (ids, ids))
        os.chmod(slow, 0o755)
        env = d.env_for_launcher(CORVANTIX_XDELTA3=slow)

        def decoding():
            try:
                with open(ids) as f:
                    return len(f.read().split()) == 2
            except OSError:
                return False
        out_path = os.path.join(self.tmp, "out.txt")
        with open(out_path, "w") as out:
            proc = subprocess.Popen([self.exe, "--disc", d.DEMO], cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT)
        try:
            r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Launcher"],
                               capture_output=True, text=True, timeout=90)
            self.assertEqual(r.returncode, 0, r.stderr)
            wid = r.stdout.split()[0]
            # PLAY pressed until the decode has begun (the first click may come before the view is up).
            for _ in range(20):
                if decoding():
                    break
                subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True, timeout=60)
                subprocess.run(["xdotool", "mousemove", "--window", wid, str(PLAY_CENTRE[0]), str(PLAY_CENTRE[1])],
                               check=True, timeout=60)
                subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
                d.wait_for(decoding, timeout=3)
            with open(ids) as f:
                decoders = [int(x) for x in f.read().split()]
            self.assertEqual(len(decoders), 2)
            t0 = time.monotonic()
            proc.terminate()
            proc.wait(timeout=60)
            took = time.monotonic() - t0
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        with open(out_path) as f:
            out = f.read()
        self.assertLess(took, 3, out[-2000:])
        self.assertEqual(proc.returncode, 0, out[-2000:])
        self.assertIn("corvantix: the decode of the derived disc for good was stopped by SIGTERM; its temporary "
                      "image was removed", out)
        self.assertIn("corvantix: SIGTERM; shutting down (exit origin signal_sigterm)", out)

        def gone(pid):
            try:
                with open("/proc/%d/stat" % pid) as f:
                    return f.read().rsplit(")", 1)[1].split()[0] == "Z"
            except OSError:
                return True
        for pid in decoders:
            self.assertTrue(d.wait_for(lambda: gone(pid), timeout=3), "decoder process %d runs on" % pid)
        cache = os.path.join(self.bindir, "mods", "cache")
        self.assertEqual([n for n in os.listdir(cache) if ".tmp." in n], [])
        with open(os.path.join(self.bindir, "psx_last_run_report.json")) as f:
            r = json.load(f)
        self.assertEqual((r["exit_origin"], r["exit_status"]), ("signal_sigterm", 0))


if __name__ == "__main__":
    unittest.main()
