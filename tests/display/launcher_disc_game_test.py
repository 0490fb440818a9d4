"""The launcher's mod screens for a disc the player picks: a copy of the program laid out as
build/src/ holds it, with the demo's game.toml beside it, and balls.iso (an outside disc the file
does not describe) picked through the launcher's built-in browser by the UI script's clicks.

The launcher shows, checks and commits the disc as the game the start takes it for: not the
demo's title, packs checked against the id balls starts with ("game" for a pack folder's name),
PLAY starting the game with the pack the launcher verified; a package the disc cannot take is
refused in the launcher, which stays open with the reason; and a package that ships its own pack
folder of the second format, installed through the launcher, draws its replacement in the game
window (its presented picture, read back through the debug server)."""
import hashlib
import os
import shutil
import subprocess
import sys
import unittest
import zipfile

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cvx_display as d  # noqa: E402
from debug_client import ask, ask_json, free_port  # noqa: E402

BALLS = os.path.join(d.program_folder.workloads_dir(), "balls.iso")
BROWSE = "click:224,587"      # "Browse For Disc (built-in)" on the dashboard
PICKER_USE = "click:303,708"  # the built-in picker's button that takes the typed path
PLAY = "click:971,818"        # at the footer's right edge of the 1100 x 880 window
# A replacement name of the second format and an image of twice its texture's size.
PACK_IMAGE = "texupload-C16-0000000000001234-64x64-0-0-32x32.png"
# The name balls' 16 x 16 ball texture takes (a dump of it, as a run with dumping on writes it).
BALL_TEXTURE = "texupload-P4-A81303469AACCAAF-D50F6C0FBC047BBE-4x16-0-0-16x16-P0-14.png"


def pick(disc):
    return "wait:5;%s;wait:5;text:%s;wait:2;%s;wait:10" % (BROWSE, disc, PICKER_USE)


def hd_package(folder, package_id, default=""):
    """A package whose one feature (on by default) opens an HD texture pack."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "manifest.toml"), "w") as f:
        f.write(d.hd_pack_manifest(package_id, package_id, default))


def pack_folder(path, name=PACK_IMAGE, size=(64, 64), colour=(0, 0, 0)):
    os.makedirs(os.path.join(path, "replacements"), exist_ok=True)
    Image.new("RGBA", size, colour + (255,)).save(os.path.join(path, "replacements", name))
    return path


class LauncherDiscGame(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        if not os.path.isfile(BALLS):
            self.skipTest("no outside workloads beside the repository")
        self.tmp = d.tmpdir("cvx-launcher-disc-game-")
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        shutil.copy2(os.path.join(os.path.dirname(d.EXE), "game.toml"), os.path.join(self.bindir, "game.toml"))
        self.texts = os.path.join(self.tmp, "texts.txt")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def drawn(self):
        return [t for t, _ in d.drawn_rows(self.texts)]

    def title_line(self, script):
        """The dashboard's title line (right of the brand mark, above the system's name) in the
        launcher's picture once `script` ran, as grey bytes."""
        shot = os.path.join(self.tmp, "dashboard.png")
        if os.path.exists(shot):
            os.remove(shot)
        p = self.launch(script + ";shot:%s;quit" % shot)
        self.assertEqual(self.finish(p, 120), 0, self.logs()[-3000:])
        self.assertIn("Disc verified", self.drawn())
        with Image.open(shot) as img:
            return bytes(img.convert("L").crop((130, 24, 700, 56)).getdata())

    def test_the_dashboard_names_the_game_the_picked_disc_starts_as(self):
        # The demo disc is the demo's game; balls is none the file describes, so it reads as an
        # unknown game, never with the demo's title and never with an empty title line.
        demo = self.title_line(pick(d.DEMO))
        balls = self.title_line(pick(BALLS))
        self.assertGreater(sum(1 for v in demo if v > 180), 100)
        self.assertGreater(sum(1 for v in balls if v > 180), 100)
        self.assertNotEqual(balls, demo)
        # Once balls was played, disc.cfg names it: the next start shows it as balls, not as the demo.
        with open(os.path.join(self.bindir, "disc.cfg"), "w") as f:
            f.write(BALLS + "\n")
        self.assertEqual(self.title_line("wait:10"), balls)

    def test_packs_are_checked_against_the_id_the_start_uses_and_play_starts_it(self):
        hd_package(os.path.join(self.bindir, "mods", "installed", "aaa.hd", "1.0.0"), "aaa.hd")
        named_demo = pack_folder(os.path.join(self.tmp, "packs", "corvantix-demo"))
        named_game = pack_folder(os.path.join(self.tmp, "packs", "game"))
        script = (pick(BALLS) + ";view:mods;wait:5;mod-select:0;resource-path:pack:%s;wait:3;"
                  "resource-path:pack:%s;wait:5;%s;wait:1000000" % (named_demo, named_game, PLAY))
        p = self.launch(script, PSX_RUNTIME_PERF_DIAG="1", PSX_BENCH_WINDOW="20:40", PSX_BENCH_EXIT="1",
                        PSX_DEBUG_SERVER="0")
        self.assertEqual(self.finish(p, 240), 0, self.logs()[-4000:])
        out = self.logs()
        checks = [l for l in out.splitlines() if l.startswith("[dbg] resource-path: ")]
        self.assertEqual(len(checks), 2, out[-4000:])
        # balls starts without the demo's configuration: its packs are named "game", not the demo's id.
        self.assertIn("Incompatible or unidentified pack: no target for game.", checks[0])
        self.assertIn("verified", checks[1])
        target = [t for t in self.drawn() if t.startswith("Packages for this game target")]
        self.assertEqual(len(target), 1, self.drawn())
        self.assertIn('game_id = "*"', target[0])
        self.assertNotIn("corvantix-demo", target[0])
        self.assertIn('mods resolve for game id ""', out)
        self.assertIn("corvantix: HD textures: %s (replacements on" % named_game, out)
        self.assertNotIn("start refused", out)

    def test_a_package_the_disc_cannot_take_is_refused_in_the_launcher(self):
        pkg = os.path.join(self.bindir, "mods", "installed", "demo.only", "1.0.0")
        os.makedirs(pkg)
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write('format_version = 5\nid = "demo.only"\nversion = "1.0.0"\nname = "Demo only"\n\n'
                    '[[target]]\ngame_id = "corvantix-demo"\n\n'
                    '[[feature]]\nid = "main"\nname = "Main"\ndefault_enabled = true\n')
        p = self.launch(pick(BALLS) + ";%s;wait:40;quit" % PLAY)
        self.assertEqual(self.finish(p, 120), 0, self.logs()[-4000:])
        out = self.logs()
        # The launcher stayed open with the reason on its screen, and closed only when asked.
        self.assertIn("corvantix: launcher closed; exiting.", out)
        self.assertNotIn("start refused", out)
        self.assertNotIn("executing from PC", out)
        reason = [t for t in self.drawn() if "package does not target this game/image: demo.only" in t]
        self.assertTrue(reason, self.drawn())

    def test_the_mods_view_marks_a_package_the_picked_disc_cannot_take_before_play(self):
        pkg = os.path.join(self.bindir, "mods", "installed", "demo.only", "1.0.0")
        os.makedirs(pkg)
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write('format_version = 5\nid = "demo.only"\nversion = "1.0.0"\nname = "Demo only"\n\n'
                    '[[target]]\ngame_id = "corvantix-demo"\n\n'
                    '[[feature]]\nid = "main"\nname = "Main"\ndefault_enabled = true\n')
        mark = "package does not target this game/image: demo.only"
        # The same resolve PLAY makes, for the disc picked: the demo's disc takes the package,
        # balls (the start drops the demo's game.toml for it) does not; no PLAY is pressed.
        for disc, marked in ((d.DEMO, False), (BALLS, True)):
            with self.subTest(disc=os.path.basename(disc)):
                p = self.launch(pick(disc) + ";view:mods;wait:10;quit")
                self.assertEqual(self.finish(p, 120), 0, self.logs()[-4000:])
                self.assertNotIn("mods resolve for game id", self.logs())  # nothing was committed
                self.assertEqual(any(mark in t for t in self.drawn()), marked, self.drawn())

    def test_an_edit_over_a_refused_state_toml_applies_and_survives_a_disc_change(self):
        pkg = os.path.join(self.bindir, "mods", "installed", "demo.only", "1.0.0")
        os.makedirs(pkg)
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write('format_version = 5\nid = "demo.only"\nversion = "1.0.0"\nname = "Demo only"\n\n'
                    '[[target]]\ngame_id = "corvantix-demo"\n\n'
                    '[[feature]]\nid = "main"\nname = "A demo feature"\ndefault_enabled = false\n')
        state = os.path.join(self.bindir, "mods", "state.toml")
        with open(state, "w") as f:
            f.write("format_version = 2\n# the player's own file\n")
        os.chmod(state, 0o666)  # every user may write it: the start does not take it
        with open(state, "rb") as f:
            before = f.read()
        box = "click:65,376"  # the first feature's checkbox (its name sorts first)
        # The feature ticked for the demo's disc (the command line's), then balls picked: the
        # start takes balls as another game and initialises the mods for it; the tick is still
        # the player's, so the package balls cannot take is marked there.
        p = self.launch("wait:5;view:mods;wait:5;%s;wait:5;view:dashboard;wait:3;%s;view:mods;wait:10;quit"
                        % (box, pick(BALLS)), ["--disc", d.DEMO])
        self.assertEqual(self.finish(p, 120), 0, self.logs()[-4000:])
        texts = self.drawn()
        self.assertTrue(any("package does not target this game/image: demo.only" in t for t in texts), texts)
        note = [t for t in texts if t.startswith("Applied for this run only, not saved: ")]
        self.assertEqual(len(note), 1, texts)
        self.assertIn("state.toml was not taken (", note[0])
        self.assertIn("to have it taken, make it writable only by you (chmod 644 ", note[0])
        self.assertFalse([t for t in texts if "the mod selection is not saved" in t], texts)
        with open(state, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(os.stat(state).st_mode & 0o777, 0o666)

    def test_a_pack_shipped_in_a_package_draws_in_the_game_window(self):
        # The name balls' ball texture takes, as a run with dumping on writes it.
        dump_exe = d.program_copy(os.path.join(self.tmp, "dumper"))
        dumper = os.path.dirname(dump_exe)
        hd_package(os.path.join(dumper, "mods", "installed", "dump", "1.0.0"), "dump",
                   '\n[[option]]\nfeature = "hd"\nid = "dump"\nlabel = "Dump"\ntype = "boolean"\ndefault = true\n')
        r = subprocess.run([dump_exe, "--no-launcher", "--disc", BALLS, "--capture-out",
                            os.path.join(dumper, "f"), "--capture-to", "5"], cwd=dumper, env=d.env(),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        dumps = os.listdir(os.path.join(dumper, "mods", "texture-packs", "game", "dumps"))
        self.assertEqual(len(dumps), 1, dumps)
        with Image.open(os.path.join(dumper, "mods", "texture-packs", "game", "dumps", dumps[0])) as img:
            w, h = img.size

        # The package ships the pack as its resource's default folder "pack", zipped as a modder does.
        src = os.path.join(self.tmp, "src")
        hd_package(src, "balls.black", 'default = "pack"\n')
        pack_folder(os.path.join(src, "pack"), dumps[0], (2 * w, 2 * h))
        archive = os.path.join(self.tmp, "balls-black.dazovo")
        with zipfile.ZipFile(archive, "w") as z:
            for folder, _, files in os.walk(src):
                for name in files:
                    full = os.path.join(folder, name)
                    z.write(full, os.path.relpath(full, src))

        port = free_port()
        p = self.launch("wait:3;mod-install:%s;" % archive + pick(BALLS) + ";%s;wait:1000000" % PLAY,
                        args=["--debug-port", str(port)], PSX_DEBUG_SERVER="1")
        try:
            self.assertTrue(d.wait_for(lambda: "debug server LISTENING" in self.logs() or p.poll() is not None, 180),
                            self.logs()[-4000:])
            self.assertIsNone(p.poll(), self.logs()[-4000:])
            d.wait_frames(ask_json, port, 20)
            seq = ask_json(port, {"cmd": "present_shot_seq", "id": 1})["seq"]
            self.assertTrue(ask_json(port, {"cmd": "present_shot", "id": 2, "path": "window.png"})["ok"])
            self.assertTrue(d.wait_for(lambda: ask_json(port, {"cmd": "present_shot_seq", "id": 3})["seq"] > seq, 60))
            with Image.open(os.path.join(self.tmp, "debug_dumps", "window.png")) as img:  # the working folder
                pixels = list(img.convert("RGB").getdata())
            ask(port, "quit\n")
            self.finish(p, 120)
        finally:
            if p.poll() is None:
                p.kill()
                self.finish(p, 30)
        out = self.logs()
        self.assertIn("[dbg] mod-install: Package installed.", out)
        self.assertIn("corvantix: applied mod plan ", out)
        # The balls are drawn from the black replacement: a third of the window or more, where the
        # stock balls are coloured and the background purple.
        black = sum(1 for px in pixels if max(px) <= 12)
        self.assertGreater(black, len(pixels) // 3, out[-3000:])

    def test_a_capture_says_whether_its_renderer_draws_the_replacements(self):
        # The package's own pack of the second format, made from a texture name balls uploads.
        pkg = os.path.join(self.bindir, "mods", "installed", "balls.black", "1.0.0")
        hd_package(pkg, "balls.black", 'default = "pack"\n')
        pack_folder(os.path.join(pkg, "pack"), BALL_TEXTURE, (32, 32))
        pack = os.path.join(pkg, "pack")
        for mode, says, drawn in (("--headless", "replacements not drawn: the software renderer draws no "
                                   "replacements", False),
                                  ("--headless-opengl", "replacements on", True)):
            with self.subTest(mode=mode):
                frames = os.path.join(self.tmp, mode.strip("-"))
                r = subprocess.run([self.exe, "--no-launcher", mode, "--disc", BALLS, "--capture-out", frames,
                                    "--capture-to", "10", "--capture-every", "10"], cwd=self.bindir, env=d.env(),
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
                out = r.stdout + r.stderr
                self.assertEqual(r.returncode, 0, out)
                self.assertIn("corvantix: HD textures: %s (%s" % (pack, says), out)
                with Image.open(os.path.join(frames, "frame_000010.png")) as img:
                    pixels = list(img.convert("RGB").getdata())
                black = sum(1 for px in pixels if max(px) <= 12)
                # What the line says is what the picture shows.
                if drawn:
                    self.assertGreater(black, len(pixels) // 4, out[-2000:])
                else:
                    self.assertLess(black, len(pixels) // 20, out[-2000:])

    def test_a_required_pack_without_a_replacement_stops_the_start(self):
        hd_package(os.path.join(self.bindir, "mods", "installed", "req.hd", "1.0.0"), "req.hd", "required = true\n")
        pack = os.path.join(self.bindir, "mods", "texture-packs", "game")
        for filled in (False, True):
            with self.subTest(filled=filled):
                if filled:
                    pack_folder(pack, BALL_TEXTURE, (32, 32))
                r = subprocess.run([self.exe, "--no-launcher", "--headless", "--disc", BALLS, "--exit-at-frame", "5"],
                                   cwd=self.bindir, env=d.env(), stdin=subprocess.DEVNULL, capture_output=True,
                                   text=True, timeout=120)
                out = r.stdout + r.stderr
                if filled:
                    self.assertEqual(r.returncode, 0, out)
                    self.assertIn("corvantix: applied mod plan ", out)
                    # The start names the executable the guest boots by its own digest.
                    exe = subprocess.run(["isoinfo", "-i", BALLS, "-x", "/PSX.EXE;1"], capture_output=True,
                                         check=True, timeout=60).stdout
                    self.assertIn("corvantix: the guest boots PSX.EXE, exe sha256 %s (from the disc;"
                                  % hashlib.sha256(exe).hexdigest(), out)
                else:
                    self.assertEqual(r.returncode, 1, out)
                    self.assertIn("cannot launch with selected mods: req.hd/hd: required resource pack: No texture "
                                  "pack installed", out)


if __name__ == "__main__":
    unittest.main()
