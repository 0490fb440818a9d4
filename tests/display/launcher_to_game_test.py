"""From the launcher to the game as a new player goes: the built program started with no arguments
in a fresh folder, driven by the launcher's UI script and by real X keys and clicks (xdotool). The
player picks the demo disc in the built-in browser, rebinds Cross to K and Fullscreen to J, plays,
holds K in the game (the debug server's pad_status shows Cross pressed), presses J (the window goes
fullscreen), and finds every choice again after a restart. Screenshots of each screen reached are
kept in this test's output folder (CVX_TEST_OUT, else a private folder removed at the end)."""
import configparser
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import tomllib
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

TITLE = "PSX - Launcher"
DEBUG_PORT = 4370  # the program's own default: the test passes no arguments
# Places in the 1100 x 880 launcher window, logical units (as the screenshots show them).
BUILTIN_BROWSE = (224, 587)
PICKER_USE = (303, 708)
PLAY = (971, 818)
HOTKEYS_TAB = (319, 132)
BIOS_BROWSE = (467, 234)
DISMISS = (1027, 132)  # the notice's button, right of its first line
SETTINGS_TABS = {"General": (66, 132), "Display": (153, 132), "PGXP": (235, 132)}
CROSS = 6        # the Cross row of the PlayStation buttons
FULLSCREEN = 0   # the Fullscreen hotkey
PAD_CROSS = 0x4000

# A private folder of the test's own (removed when the script exits) unless CVX_TEST_OUT keeps them.
OUT = os.environ.get("CVX_TEST_OUT") or d.tmpdir("cvx-launcher-to-game-shots-")


def ini(path):
    c = configparser.ConfigParser(strict=False, delimiters=("=",), comment_prefixes=("#", ";"),
                                  interpolation=None)
    c.optionxform = str.lower
    c.read(path, encoding="utf-8")
    return c


def texts_of(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [line.split("\t")[0] for line in f.read().splitlines()]
    except FileNotFoundError:
        return []


rows_of = d.drawn_rows


def control_of(rows, label):
    """The rectangle of the control on a settings row: a text is recorded with the item drawn
    before it, so the row's control is the rectangle the next row's first text carries."""
    for i, (text, _) in enumerate(rows):
        if text == label:
            for other, rect in rows[i + 1:]:
                if other != label:
                    return rect
    return None


def lit_pixels(png, rect):
    """Pixels clearly lighter than a field's background inside rect (its frame left out): a
    value's glyphs or a check mark; 0 for an empty field or box."""
    from PIL import Image
    img = Image.open(png).convert("RGB")
    x0, y0, x1, y1 = rect
    return sum(1 for y in range(y0 + 3, y1 - 3) for x in range(x0 + 3, x1 - 3) if sum(img.getpixel((x, y))) >= 250)


def wait_for(pred, timeout=60.0, step=0.1):
    return d.wait_for(pred, timeout, step)


def ask(line, timeout=10):
    return d.debug_line(DEBUG_PORT, line, timeout)


def port_free():
    # Free for the program, which listens with SO_REUSEADDR: the connections an earlier run's
    # server closed wait out TIME_WAIT for a minute and do not keep it from the port.
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", DEBUG_PORT))
        return True
    except OSError:
        return False
    finally:
        s.close()


class LauncherToGame(d.LauncherRun, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(OUT, exist_ok=True)

    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-to-game-")
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        self.texts = os.path.join(self.tmp, "texts.txt")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def shot(self, name):
        return os.path.join(OUT, name + ".png")

    def fresh_shot(self, name):
        """The path of a shot a run is about to take: the test waits for these files, and one an
        earlier run left would let it read the settings too early."""
        return d.fresh_path(self.shot(name))

    def start(self, script, **extra):
        return self.launch(script, PSX_DEBUG_SERVER="1", **extra)

    def launcher_window(self, p):
        r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE], capture_output=True,
                           text=True, timeout=90)
        self.assertEqual(r.returncode, 0, self.logs())
        return r.stdout.split()[0]

    def real_key_during_capture(self, wid, key):
        self.assertTrue(wait_for(lambda: "[ press... ]" in texts_of(self.texts), 60), texts_of(self.texts))
        subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", "--clearmodifiers", key], check=True,
                       timeout=60)

    def test_choices_reach_the_game_and_survive_a_restart(self):
        self.assertTrue(wait_for(port_free, 60), "port %d stays taken" % DEBUG_PORT)
        keybinds = os.path.join(self.bindir, "keybinds.ini")
        config = os.path.join(self.bindir, "config.ini")
        settings = os.path.join(self.bindir, "settings.toml")

        # 1. The disc through the built-in browser; Cross captured from a real K and the Fullscreen
        # hotkey from a real J; then PLAY by a real click.
        dashboard = self.fresh_shot("5_dashboard_before_play")
        script = ("wait:5;click:%d,%d;wait:5;shot:%s;text:%s;wait:2;click:%d,%d;wait:10;shot:%s;"
                  "view:controller;wait:3;capbtn:%d;wait-capture;wait:10;shot:%s;view:settings;wait:5;click:%d,%d;"
                  "wait:5;caphk:%d;wait-capture;wait:10;shot:%s;view:dashboard;wait:10;shot:%s;wait:1000000") % (
            BUILTIN_BROWSE + (self.fresh_shot("1_builtin_browser"), d.DEMO) + PICKER_USE +
            (self.fresh_shot("2_disc_chosen"), CROSS, self.fresh_shot("3_cross_on_k")) + HOTKEYS_TAB +
            (FULLSCREEN, self.fresh_shot("4_fullscreen_on_j"), dashboard))
        p = self.start(script)
        try:
            wid = self.launcher_window(p)
            self.real_key_during_capture(wid, "k")
            self.assertTrue(wait_for(lambda: "[ press... ]" not in texts_of(self.texts), 60))
            self.real_key_during_capture(wid, "j")
            self.assertTrue(wait_for(lambda: os.path.exists(dashboard), 120), self.logs())
            self.assertEqual(ini(keybinds).get("player1", "cross", fallback="<missing>"), "K")
            # The players' keys live in keybinds.ini only; config.ini carries the hotkeys.
            self.assertFalse(ini(config).has_section("player1"))
            self.assertEqual(ini(config).get("KeyMap", "fullscreen", fallback="<missing>").upper(), "J")
            time.sleep(1)
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True, timeout=60)
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(PLAY[0]), str(PLAY[1])], check=True,
                           timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            self.assertTrue(wait_for(lambda: "debug server LISTENING" in self.logs(), 120), self.logs())
            game = wait_for(lambda: d.window_info("Corvantix") or d.window_info("Demo") or self.game_window(), 60)
            self.assertIsNotNone(game, self.logs())
            time.sleep(3)
            idle = json.loads(ask('{"cmd":"pad_status","id":1}\n'))
            self.assertEqual(int(idle["pad"], 16) & PAD_CROSS, PAD_CROSS, idle)
            subprocess.run(["xdotool", "windowfocus", "--sync", game["id"], "keydown", "k"], check=True, timeout=60)

            def cross_pressed():
                st = json.loads(ask('{"cmd":"pad_status","id":2}\n'))
                return st if int(st["pad"], 16) & PAD_CROSS == 0 else None
            held = wait_for(cross_pressed, 20, 0.2)
            d.grab(game["id"], self.shot("6_game_k_held"))
            subprocess.run(["xdotool", "keyup", "k"], check=True, timeout=60)
            self.assertIsNotNone(held, "Cross never pressed while K was held")
            subprocess.run(["xdotool", "windowfocus", "--sync", game["id"], "key", "j"], check=True, timeout=60)
            full = wait_for(lambda: (lambda i: i if i and i["width"] == 1920 else None)(
                d.window_info_by_id(game["id"])), 20, 0.2)
            d.grab(game["id"], self.shot("7_game_fullscreen"))
            self.assertIsNotNone(full, "J did not make the game window fullscreen")
            ask("quit\n")
            self.finish(p, 60)
            with open(settings, "rb") as f:
                saved = tomllib.load(f)
            # Fast forward keeps its 4.0x: the player left it alone, so nothing is written for it.
            self.assertNotIn("fast_forward_speed", saved.get("hotkeys", {}), saved)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()

        # 4. A restart shows every choice again.
        p = self.start("wait:10;shot:%s;view:controller;wait:5;shot:%s;quit" % (
            self.fresh_shot("8_restart_dashboard"), self.fresh_shot("9_restart_controller")))
        self.assertEqual(self.finish(p), 0, self.logs())
        last = texts_of(self.texts)
        self.assertTrue(any(last[i] == "Cross" and last[i + 1] == "K" for i in range(len(last) - 1)), last)
        with open(settings, "rb") as f:
            saved = tomllib.load(f)
        self.assertTrue(saved["disc"]["path"].endswith("demo.iso"), saved.get("disc"))
        self.assertNotIn("fast_forward_speed", saved.get("hotkeys", {}), saved)
        self.assertEqual(ini(config).get("KeyMap", "fullscreen", fallback="<missing>").upper(), "J")

    def test_dashboard_column_keeps_its_height(self):
        # The right column measured over 300 frames: the same pixels at frame 33 and at 333 (its
        # scroll thumb shrank every frame while the player card filled whatever height was left),
        # and the memory-card slots below the player are within reach.
        first, later = self.fresh_shot("dashboard_frame_33"), self.fresh_shot("dashboard_frame_333")
        p = self.start("wait:33;shot:%s;wait:300;shot:%s;quit" % (first, later))
        self.assertEqual(self.finish(p), 0, self.logs())
        # The pictures and fonts the build makes are found beside the program.
        self.assertIn("flags: bundled sheet", self.logs())
        for name in ("boxart.tga", "pad.tga", "verdict_ok.tga", "memcard.tga", "brand_psx.tga"):
            self.assertTrue(os.path.getsize(os.path.join(self.bindir, "assets", "img", name)) > 0, name)
        for name in ("NotoSansJP-Subset.ttf", "NotoSansSymbols2-Regular.ttf", "OpenMoji-black-glyf.ttf"):
            self.assertTrue(os.path.exists(os.path.join(self.bindir, "assets", "fonts", name)), name)
        crops = []
        for name in (first, later):
            crop = name[:-4] + "_column.png"
            subprocess.run(["convert", name, "-crop", "640x670+436+100", "+repage", crop], check=True)
            crops.append(crop)
        diff = subprocess.run(["compare", "-metric", "AE"] + crops + ["null:"], capture_output=True, text=True)
        self.assertEqual(diff.stderr.strip(), "0", "the column changed between frames 33 and 333")
        with open(self.texts, encoding="utf-8") as f:
            rows = [line.split("\t") for line in f.read().splitlines()]
        card = [float(r[2]) for r in rows if r[0] == "Card"]
        self.assertTrue(card, rows)
        self.assertLess(min(card), 880 * 2, "the card slots lie beyond any reasonable scroll")

    def test_every_settings_tab_draws_its_own_page(self):
        # Each tab in turn, by the UI script's clicks and then by real X clicks: the page under the
        # tabs carries that tab's heading and none of the others'.
        tabs = [("Display", (153, 132), "DISPLAY"), ("PGXP", (235, 132), "PGXP vertex correction"),
                ("Hotkeys", (319, 132), "HOTKEYS"), ("General", (66, 132), "SYSTEM"),
                ("Hotkeys", (319, 132), "HOTKEYS"), ("Display", (153, 132), "DISPLAY")]
        headings = {h for _, _, h in tabs}

        def check(name, heading, seen):
            self.assertIn(heading, seen, "%s: %s" % (name, seen))
            for other in headings - {heading}:
                self.assertNotIn(other, seen, "%s shows %s" % (name, other))

        # The script's clicks, each page left up for a while so it can be read.
        script = ["view:settings", "wait:5"]
        for i, (name, (x, y), _) in enumerate(tabs):
            script += ["click:%d,%d" % (x, y), "wait:5", "shot:%s" % self.fresh_shot("tab_%d_%s" % (i, name)),
                       "wait:90"]
        p = self.start(";".join(script + ["wait:100000"]))
        try:
            wid = self.launcher_window(p)
            for i, (name, _, heading) in enumerate(tabs):
                self.assertTrue(wait_for(lambda: heading in texts_of(self.texts), 30), name)
                check(name, heading, texts_of(self.texts))
                if i + 1 < len(tabs):
                    self.assertTrue(wait_for(lambda: heading not in texts_of(self.texts), 30), name)
            # The same tabs under a real mouse.
            for name, (x, y), heading in tabs:
                subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y)], check=True, timeout=60)
                time.sleep(0.3)
                subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
                self.assertTrue(wait_for(lambda: heading in texts_of(self.texts), 10), name)
                check(name, heading, texts_of(self.texts))
        finally:
            p.kill()
            self.finish(p, 60)

    def test_a_bios_this_build_cannot_use_is_refused_in_words(self):
        # A 512 KiB file of noise chosen in the BIOS picker: the refusal is shown under the BIOS
        # row, the choice is not taken (OpenBIOS stays), and nothing names the file afterwards.
        bios = os.path.join(self.tmp, "noise.bin")
        with open(bios, "wb") as f:
            f.write(os.urandom(524288))
        p = self.start("view:settings;wait:5;click:%d,%d;wait:8;shot:%s;text:%s;wait:2;click:%d,%d;wait:10;"
                       "shot:%s;quit" % (BIOS_BROWSE + (self.fresh_shot("bios_picker"), bios) + PICKER_USE +
                                         (self.fresh_shot("bios_refused"),)))
        self.assertEqual(self.finish(p), 0, self.logs())
        shown = texts_of(self.texts)
        self.assertIn("This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS "
                      "field to play.", shown)
        self.assertIn("OpenBIOS", shown)
        self.assertFalse(os.path.exists(os.path.join(self.bindir, "bios.cfg")))
        with open(os.path.join(self.bindir, "settings.toml"), encoding="utf-8") as f:
            self.assertNotIn("noise.bin", f.read())

    def test_an_idle_launcher_stops_redrawing(self):
        # Left alone (no script, no input), the dashboard redraws a few times a second: well under
        # half a core over five seconds (it took most of one when it drew every 16 ms).
        env = d.env()
        env.pop("PSX_NO_LAUNCHER", None)
        p = subprocess.Popen([self.exe], cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE],
                               capture_output=True, text=True, timeout=90)
            self.assertEqual(r.returncode, 0)
            time.sleep(3)

            def cpu():
                with open("/proc/%d/stat" % p.pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            before, start = cpu(), time.time()
            time.sleep(5)
            share = (cpu() - before) / (time.time() - start)
            self.assertLess(share, 0.4, "an idle launcher used %.0f%% of a core" % (share * 100))
        finally:
            p.terminate()
            p.wait(timeout=60)

    def test_damaged_player_files_are_named_and_the_rows_show_the_runtimes_values(self):
        # A settings.toml that is not TOML and a keybinds.ini with no binding in it: the launcher
        # says so above its views (until dismissed), both files are kept beside as .bad, and the
        # option rows the player never set show the runtime's values, not empty fields.
        settings = os.path.join(self.bindir, "settings.toml")
        keybinds = os.path.join(self.bindir, "keybinds.ini")
        broken_settings = b'[video\nrenderer = "opengl\n'
        broken_binds = b"\x00\x01\xfe not a binding\n[[[\n"
        for path, data in ((settings, broken_settings), (keybinds, broken_binds)):
            with open(path, "wb") as f:
                f.write(data)
        pages = [("Display", "IMAGE QUALITY"), ("PGXP", "PGXP vertex correction"), ("General", "SYSTEM")]
        # A window as tall as the screen allows: the rows measured below (the Display page's last
        # ones among them) lie on screen without scrolling.
        script = ["wait:10", "shot:%s" % self.fresh_shot("notice_dashboard"), "wait:60", "click:%d,%d" % DISMISS,
                  "wait:60", "size:1100x1040", "wait:10", "view:settings", "wait:5"]
        for name, _ in pages:
            script += ["click:%d,%d" % SETTINGS_TABS[name], "wait:10", "shot:%s" % self.fresh_shot("values_" + name),
                       "wait:120"]
        p = self.start(";".join(script + ["quit"]))
        seen = {}
        try:
            self.assertTrue(wait_for(lambda: any(t.startswith("Settings file ignored:") for t in texts_of(self.texts)),
                                     90), self.logs())
            notice = next(t for t in texts_of(self.texts) if t.startswith("Settings file ignored:"))
            self.assertIn("settings.toml has a TOML syntax error", notice)
            self.assertIn(settings + ".bad", notice)
            self.assertIn("Your key bindings file %s could not be read, so the default keys are in use. The old file "
                          "was kept as %s.bad." % (keybinds, keybinds), notice)
            self.assertIn("Dismiss", texts_of(self.texts))
            # Dismissed, it is gone from every view.
            self.assertTrue(wait_for(lambda: "General" in texts_of(self.texts), 90), self.logs())
            self.assertFalse(any("Settings file ignored" in t for t in texts_of(self.texts)))
            for name, heading in pages:
                shot = self.shot("values_" + name)
                self.assertTrue(wait_for(lambda: heading in texts_of(self.texts) and os.path.exists(shot), 90), name)
                time.sleep(0.5)
                seen[name] = rows_of(self.texts)
        finally:
            self.finish(p)
        self.assertEqual(p.returncode, 0, self.logs())
        for path, data in ((settings, broken_settings), (keybinds, broken_binds)):
            with open(path + ".bad", "rb") as f:
                self.assertEqual(f.read(), data, path)
        # The store wrote its defaults in place of the damaged bindings, and the launcher a
        # settings.toml that reads.
        with open(keybinds, encoding="utf-8", errors="replace") as f:
            written = f.read()
        self.assertRegex(written, r"\[player1\]\n(?:[^\[].*\n)*cross\s*=\s*X\n", written)
        with open(settings, "rb") as f:
            tomllib.load(f)

        def text_after(page, label):
            rows = [t for t, _ in seen[page]]
            return [rows[i + 1] for i in range(len(rows) - 1) if rows[i] == label and rows[i + 1] != label]

        # Combo rows name their value; number fields and switches that are on show it drawn.
        self.assertIn("redraw", text_after("Display", "Smooth-motion method"), seen["Display"])
        for page, label in (("Display", "Projection scale (0-8)"), ("Display", "Bloom strength (0-2)"),
                            ("PGXP", "PGXP tolerance (-1 disables clamp)"), ("PGXP", "PGXP position fallback"),
                            ("General", "PS1 Mouse sensitivity (0.05-10)"), ("General", "Capture PS1 Mouse pointer")):
            rect = control_of(seen[page], label)
            self.assertIsNotNone(rect, "%s: no %s row" % (page, label))
            self.assertGreater(lit_pixels(self.shot("values_" + page), rect), 10, "%s shows no value" % label)
        # An empty text value stays empty (the chain path is unset): the measure sees no glyphs there.
        self.assertEqual(lit_pixels(self.shot("values_Display"), control_of(seen["Display"],
                                                                             "Post-effect chain (.pfx)")), 0)

    def test_stored_picture_settings_reach_the_renderer(self):
        # Rows of the launcher's pages with no enhancement request of their own (mipmaps, their
        # anisotropy, blending, texture-window batching), as an earlier launcher run stored them:
        # the game's OpenGL renderer runs with them (it ran with its own defaults before).
        self.assertTrue(wait_for(port_free, 60), "port %d stays taken" % DEBUG_PORT)
        with open(os.path.join(self.bindir, "settings.toml"), "w", encoding="utf-8") as f:
            f.write('[video]\ntexture_lod = "mipmap"\nanisotropic_filtering = 8\naccurate_blending = false\n'
                    'texture_window_batching = true\n')
        env = d.env(PSX_DEBUG_SERVER="1")
        self.out = open(os.path.join(self.tmp, "out.txt"), "w")
        self.err = open(os.path.join(self.tmp, "err.txt"), "w")
        p = subprocess.Popen([self.exe, "--no-launcher", "--disc", d.DEMO], cwd=self.tmp, env=env,
                             stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err)
        try:
            self.assertTrue(wait_for(lambda: "debug server LISTENING" in self.logs(), 120), self.logs())
            lod = json.loads(ask('{"cmd":"texture_lod","id":1}\n'))
            self.assertEqual((lod["mode"], lod["aniso"]), (1, 8), lod)
            self.assertEqual(json.loads(ask('{"cmd":"accurate_blending","id":2}\n'))["on"], 0)
            self.assertEqual(json.loads(ask('{"cmd":"gl_texwin_batch","id":3}\n'))["on"], 1)
            ask("quit\n")
            self.finish(p, 60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()

    def game_window(self):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True)
        for wid in r.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout.strip()
            if name and not name.endswith(" - Launcher"):
                info = d.window_info_by_id(hex(int(wid)))
                if info and info["map_state"] == "IsViewable":
                    return info
        return None


if __name__ == "__main__":
    unittest.main()
