"""The launcher's fast-forward controls, its two editors of the host shortcuts and its controller
sources, as a new player meets them: the built program started in a fresh folder under Xvfb,
driven by the launcher's UI script, real X keys and the real mouse wheel (xdotool). The FAST
FORWARD section shows and its speed and Hold/Toggle mode reach settings.toml and the game's
fast-forward rate (the debug server's display_timing); a key set on the controller page shows on
the Hotkeys page in the same run and the other way round; "PS1 Mouse" is offered, shown when
settings.toml names it, and reaches the game's port; the PGXP page has no empty card. Screenshots
are kept in this test's output folder (CVX_TEST_OUT, else a private folder removed at the end)."""
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import tomllib
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

TITLE = "PSX - Launcher"
# Places in the 1100 x 880 launcher window, logical units (as the screenshots show them).
PLAY = (971, 818)
SOURCE_COMBO = (247, 182)
HOTKEYS_TAB = (319, 132)
PGXP_TAB = (235, 132)
TURBO_HOTKEY = 4          # "Fast-forward" on the Hotkeys page ([KeyMap] Turbo)
TURBO_TOGGLE_HOTKEY = 17  # "Fast-forward toggle" ([KeyMap] TurboToggle)
TOGGLE_BELOW_COMBO = 76   # the centre of the mode list's second entry below the closed list's centre
FAST_FORWARD_SHORTCUT = 2  # its row among the controller page's host shortcuts
# The Hotkeys page's "Fast-forward" and "Fast-forward toggle" key buttons.
HOTKEY_TURBO_CELL = (533, 218, 661, 250)
HOTKEY_TOGGLE_CELL = (533, 294, 661, 326)

# A private folder of the test's own (removed when the script exits) unless CVX_TEST_OUT keeps them.
OUT = os.environ.get("CVX_TEST_OUT") or d.tmpdir("cvx-launcher-shortcuts-shots-")


rows_of = d.drawn_rows


def texts_of(path):
    return [t for t, _ in rows_of(path)]


def item_of(rows, label):
    """The rectangle of the item whose label is `label`: a text is recorded with the rectangle of
    the item drawn before it, so an item's own rectangle comes with the next text."""
    for i, (text, _) in enumerate(rows):
        if text == label:
            for other, rect in rows[i + 1:]:
                if other != label:
                    return rect
    return None


def centre(rect):
    return ((rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2)


def crop(png, rect, out):
    x0, y0, x1, y1 = rect
    subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (x1 - x0, y1 - y0, x0, y0), "+repage", out],
                   check=True)
    return out


def same_pixels(a, b):
    diff = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return diff.stderr.strip() == "0"


def free_port():
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
    finally:
        s.close()


def ask(port, line, timeout=10):
    return d.debug_line(port, line, timeout)


class LauncherShortcutsAndSources(d.LauncherRun, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(OUT, exist_ok=True)

    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-shortcuts-")
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        self.texts = os.path.join(self.tmp, "texts.txt")
        self.settings = os.path.join(self.bindir, "settings.toml")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def shot(self, name):
        # Each shot is named before its run takes it: one an earlier run left must not stand in.
        return d.fresh_path(os.path.join(OUT, name + ".png"))

    def start(self, script, args=(), **extra):
        return self.launch(script, args, **extra)

    def launcher_window(self):
        r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE], capture_output=True,
                           text=True, timeout=90)
        self.assertEqual(r.returncode, 0, self.logs())
        return r.stdout.split()[0]

    def wait_text(self, text, timeout=60):
        self.assertTrue(d.wait_for(lambda: text in texts_of(self.texts), timeout), "%s never shown: %s" % (
            text, texts_of(self.texts)))

    def key_during_capture(self, wid, prompt, key):
        self.wait_text(prompt)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", "--clearmodifiers", key], check=True,
                       timeout=60)
        self.assertTrue(d.wait_for(lambda: prompt not in texts_of(self.texts), 30), "the capture never ended")

    def wheel_down(self, wid, times=15):
        subprocess.run(["xdotool", "mousemove", "--window", wid, "550", "500"], check=True, timeout=60)
        for _ in range(times):
            subprocess.run(["xdotool", "click", "5"], check=True, timeout=60)
            time.sleep(0.03)

    def test_fast_forward_section_and_its_speed_reach_the_game(self):
        port = free_port()
        # 1. The controller page scrolled to its host shortcuts by the real wheel; the script waits
        # on the page until the test has seen the section.
        p = self.start("wait:5;view:controller;wait:1000000", ["--disc", d.DEMO, "--debug-port", str(port)],
                       PSX_DEBUG_SERVER="1")
        try:
            wid = self.launcher_window()
            self.wait_text("HOST SHORTCUTS")
            self.wheel_down(wid)
            self.wait_text("FAST FORWARD")
            rows = rows_of(self.texts)
            for label in ("Speed", "2x", "3x", "4x", "5x", "Hold", "Shortcut mode"):
                self.assertIn(label, texts_of(self.texts))
            # 2. 3x by a real click, Toggle from the mode's list, then PLAY. On a loaded machine the
            # wheel's last steps can still be scrolling the page when its texts are first read, so
            # the click is taken as done only once the speed row (slider and value) is drawn
            # otherwise, and is made again at the button's place as now drawn when it is not.
            def speed_row():
                plus = next(rect for text, rect in rows_of(self.texts) if text == "Speed")
                before = self.shot("ff_speed_row")
                d.grab(wid, before)
                return crop(before, (30, plus[1], plus[0], plus[3]), os.path.join(self.tmp, "speed_row.png"))

            def speed_row_changed(old):
                now = os.path.join(self.tmp, "now.png")
                d.grab(wid, now)
                plus = next(rect for text, rect in rows_of(self.texts) if text == "Speed")
                return not same_pixels(old, crop(now, (30, plus[1], plus[0], plus[3]),
                                                 os.path.join(self.tmp, "speed_row_now.png")))

            for _ in range(3):
                old = speed_row()
                three = item_of(rows_of(self.texts), "3x")
                self.assertIsNotNone(three)
                x, y = centre(three)
                subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y)], check=True, timeout=60)
                time.sleep(0.3)
                subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
                if d.wait_for(lambda: speed_row_changed(old), 10):
                    break
            rows = rows_of(self.texts)
            # The mode's list opens right of the 5x button; Toggle is its second entry.
            five = item_of(rows, "5x")
            combo = (five[2] + 16 + 70, (five[1] + five[3]) // 2)
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(combo[0]), str(combo[1])], check=True,
                           timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            time.sleep(0.5)
            d.grab(wid, self.shot("ff_mode_list"))
            x, y = combo[0], combo[1] + TOGGLE_BELOW_COMBO
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y)], check=True, timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            time.sleep(0.5)
            d.grab(wid, self.shot("ff_3x_toggle"))
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(PLAY[0]), str(PLAY[1])], check=True,
                           timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            self.assertTrue(d.wait_for(lambda: "debug server LISTENING" in self.logs(), 120), self.logs())
            timing = json.loads(ask(port, '{"cmd":"display_timing","id":1}\n'))
            ask(port, "quit\n")
            self.finish(p, 60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        # The game runs fast forward at 3.0x, latched by its key.
        self.assertEqual(timing["fast_forward_target"], 3.0, timing)
        self.assertEqual(timing["fast_forward_toggle_mode"], 1, timing)
        with open(self.settings, "rb") as f:
            saved = tomllib.load(f)
        self.assertEqual(saved["hotkeys"]["fast_forward_speed"], 3, saved["hotkeys"])
        self.assertEqual(saved["hotkeys"]["fast_forward_mode"], "toggle", saved["hotkeys"])

    def test_a_shortcut_key_set_on_one_page_shows_on_the_other(self):
        # Run 1: the Hotkeys page as it starts (Fast-forward on Tab), then Fast-forward captured on
        # the controller page from a real G, the Hotkeys page again, then Fast-forward toggle
        # captured on the Hotkeys page from a real H and the controller page scrolled to it.
        before, after = self.shot("hotkeys_before"), self.shot("hotkeys_after_controller_g")
        controller = self.shot("controller_after_hotkeys_h")
        script = ("wait:5;view:settings;wait:5;click:%d,%d;wait:10;shot:%s;view:controller;wait:5;capassist:%d,0;"
                  "wait-capture;view:settings;wait:5;click:%d,%d;wait:10;shot:%s;caphk:%d;wait-capture;view:controller;"
                  "wait:1000000") % (HOTKEYS_TAB + (before, FAST_FORWARD_SHORTCUT) + HOTKEYS_TAB +
                                     (after, TURBO_TOGGLE_HOTKEY))
        p = self.start(script)
        try:
            wid = self.launcher_window()
            self.key_during_capture(wid, "[ key... ]", "g")
            self.key_during_capture(wid, "[ press... ]", "h")
            self.wait_text("HOST SHORTCUTS")
            self.wheel_down(wid)
            self.wait_text("FAST FORWARD")
            time.sleep(0.5)
            d.grab(wid, controller)
            rows = rows_of(self.texts)
        finally:
            p.kill()
            self.finish(p, 60)
        with open(os.path.join(self.bindir, "config.ini"), encoding="utf-8") as f:
            config = f.read()
        self.assertIn("Turbo = G", config)
        self.assertIn("TurboToggle = H", config)
        # Run 2: the same keys read from config.ini at start; the pages must look as run 1 left them.
        again_hotkeys, again_controller = self.shot("hotkeys_from_file"), self.shot("controller_from_file")
        p = self.start("wait:5;view:settings;wait:5;click:%d,%d;wait:10;shot:%s;view:controller;wait:1000000" % (
            HOTKEYS_TAB + (again_hotkeys,)))
        try:
            wid = self.launcher_window()
            self.wait_text("HOST SHORTCUTS")
            self.assertTrue(d.wait_for(lambda: os.path.exists(again_hotkeys), 30))
            self.wheel_down(wid)
            self.wait_text("FAST FORWARD")
            time.sleep(0.5)
            d.grab(wid, again_controller)
            rows_again = rows_of(self.texts)
        finally:
            p.kill()
            self.finish(p, 60)
        c = lambda png, rect, name: crop(png, rect, os.path.join(self.tmp, name + ".png"))  # noqa: E731
        # The Hotkeys page shows the controller page's G at once (it kept Tab before).
        self.assertFalse(same_pixels(c(before, HOTKEY_TURBO_CELL, "b"), c(after, HOTKEY_TURBO_CELL, "a")),
                         "the Hotkeys page's Fast-forward never changed")
        self.assertTrue(same_pixels(c(after, HOTKEY_TURBO_CELL, "a2"),
                                    c(again_hotkeys, HOTKEY_TURBO_CELL, "f")),
                        "the Hotkeys page's Fast-forward is not the G of config.ini")
        # The controller page shows the Hotkeys page's H for Fast-forward toggle.
        cell = item_of(rows, "Fast-forward toggle")
        cell_again = item_of(rows_again, "Fast-forward toggle")
        self.assertIsNotNone(cell, rows)
        self.assertEqual(cell, cell_again)
        self.assertTrue(same_pixels(c(controller, cell, "ct"), c(again_controller, cell_again, "cf")),
                        "the controller page's Fast-forward toggle is not the H of config.ini")

    def test_ps1_mouse_is_offered_shown_and_reaches_the_port(self):
        port = free_port()
        # A mouse set by hand in settings.toml shows as such.
        with open(self.settings, "w", encoding="utf-8") as f:
            f.write('[controller]\np1_device = "mouse"\n')
        # The dashboard's player card names it (with the mouse taking a port, the seats are tabs).
        p = self.start("wait:20;shot:%s;quit" % self.shot("mouse_from_settings_dashboard"), ["--disc", d.DEMO])
        self.assertEqual(self.finish(p), 0, self.logs())
        shown = texts_of(self.texts)
        self.assertIn("PLAYER 1", shown)
        card = shown[shown.index("PLAYER 1"):shown.index("Configure")]
        self.assertIn("PS1 Mouse", card)
        self.assertNotIn("None", card)
        # So does the controller page's Input source.
        p = self.start("wait:5;view:controller;wait:10;shot:%s;quit" % self.shot("mouse_from_settings"))
        self.assertEqual(self.finish(p), 0, self.logs())
        rows = rows_of(self.texts)
        shown = [t for t, _ in rows]
        self.assertEqual(shown[shown.index("Input source") + 1], "PS1 Mouse", shown)
        # A fresh start: the source list offers the PS1 Mouse and the GunCon; the mouse is chosen by
        # a click and PLAY starts the game with it on port 1.
        os.remove(self.settings)
        p = self.start("wait:5;view:controller;wait:5;click:%d,%d;wait:1000000" % SOURCE_COMBO,
                       ["--disc", d.DEMO, "--debug-port", str(port)],
                       PSX_DEBUG_SERVER="1")
        try:
            wid = self.launcher_window()
            self.wait_text("PS1 Mouse")
            self.assertIn("GunCon", texts_of(self.texts))
            d.grab(wid, self.shot("sources_offered"))
            x, y = centre(item_of(rows_of(self.texts), "PS1 Mouse"))
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y)], check=True, timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            self.assertTrue(d.wait_for(lambda: (lambda t: "Input source" in t and
                                                t[t.index("Input source") + 1] == "PS1 Mouse")(
                texts_of(self.texts)), 20), texts_of(self.texts))
            d.grab(wid, self.shot("mouse_chosen"))
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(PLAY[0]), str(PLAY[1])], check=True,
                           timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            self.assertTrue(d.wait_for(lambda: "debug server LISTENING" in self.logs(), 120), self.logs())
            ask(port, "quit\n")
            self.finish(p, 60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.assertIn("corvantix: port 1 device mouse,", self.logs())
        with open(self.settings, "rb") as f:
            saved = tomllib.load(f)
        self.assertEqual(saved["controller"]["p1_device"], "mouse", saved.get("controller"))

    def test_the_fullscreen_key_shows_both_keys_that_act_unclipped(self):
        # Alt+Return and Ctrl+F both toggle fullscreen by default: the button holds both, and is
        # wide enough that the text ends before its frame (a 130-pixel button cut "Ctrl+F").
        shot = self.shot("fullscreen_key")
        p = self.start("wait:5;view:settings;wait:5;click:%d,%d;wait:10;shot:%s;quit" % (HOTKEYS_TAB + (shot,)))
        self.assertEqual(self.finish(p), 0, self.logs())
        img = Image.open(shot).convert("RGB")
        # The first key button of the page (Fullscreen's) starts at x 206; its face, lighter than
        # the card around it, runs unbroken along y 222, above the text.
        face = img.getpixel((212, 222))
        right = 212
        while right < 600 and img.getpixel((right + 1, 222)) == face:
            right += 1
        self.assertGreater(right, 340, "the button is wider than the 130 pixels that cut the text")
        ink = [x for x in range(206, right) for y in range(224, 246) if min(img.getpixel((x, y))) > 200]
        self.assertTrue(ink, "the key text is drawn")
        self.assertLess(max(ink), right - 4, "the text ends before the button's right edge")
        self.assertGreater(max(ink) - min(ink), 100, "both keys' text, not one")

    def test_the_pgxp_page_has_no_empty_card(self):
        # This build ships no PGXP CPU package group: the page shows its PGXP card and nothing
        # beside it (an empty frame with only its heading before).
        shot = self.shot("pgxp_page")
        p = self.start("wait:5;view:settings;wait:5;click:%d,%d;wait:10;shot:%s;quit" % (PGXP_TAB + (shot,)))
        self.assertEqual(self.finish(p), 0, self.logs())
        shown = texts_of(self.texts)
        self.assertIn("PGXP", shown)
        self.assertNotIn("PGXP CPU AND CULLING", shown)
        # The right half of the page, under the tabs, is bare background: no card frame drawn.
        right = crop(shot, (560, 160, 1076, 700), os.path.join(self.tmp, "right.png"))
        colours = subprocess.run(["convert", right, "-format", "%k", "info:"], capture_output=True, text=True,
                                 check=True).stdout.strip()
        self.assertLess(int(colours), 40, "something is drawn right of the PGXP card")


if __name__ == "__main__":
    unittest.main()
