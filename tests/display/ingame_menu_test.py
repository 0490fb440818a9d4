"""The in-game menus as a player meets them, through real keys (xdotool) and the X server's view of
the window (import):
- a single-disc run: F10 opens the fallback menu (its opaque image covers the window: corner
  pixel (7, 10, 13)), the picture stands still while it is open, Escape closes it and the picture
  moves again;
- a two-disc set on the OpenGL renderer: the provider menu attaches, F10 opens and closes it, and
  its "Quit game" row (two accepts) ends the program with status 0 through the menu-quit exit,
  its Disc section inserts disc 2, which settings.toml remembers, and "Return to launcher"
  starts the program again with "--launcher" (and the new image lives);
- the same set with PSX_OVERLAY=0 keeps the fallback menu, whose disc rows insert disc 2: the
  on-screen display says so and settings.toml remembers it;
- a three-disc set whose disc 2 is cut short and whose disc 3 is gone, on both renderers: the
  fallback menu's status for each refused disc reads whole, wrapped inside the panel's box, and
  lasts as long as it takes to read (longer than the three seconds a short status gets)."""
import os
import subprocess
import sys
import time
import tomllib
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402
from cvx_display import cpu_seconds, key, stop, two_disc_set, wait_for  # noqa: E402

MENU_CORNER = (7, 10, 13)  # the fallback menu image's corner, stretched over the window


def shot(info, tmp, name):
    path = os.path.join(tmp, name)
    d.grab(info["id"], path)
    return Image.open(path).convert("RGB")


def near(px, want, tol=2):
    return all(abs(a - b) <= tol for a, b in zip(px, want))


def moving(info, tmp, tries=10):
    """True once two shots 0.5 s apart differ (the demo's picture animates)."""
    for i in range(tries):
        a = shot(info, tmp, f"m{i}a.png")
        time.sleep(0.5)
        b = shot(info, tmp, f"m{i}b.png")
        if a.tobytes() != b.tobytes():
            return True
    return False


# The fallback menu's 640 x 480 image: the panel's box, and the text column inside its margins.
PANEL = (76, 12, 564, 468)
TEXT_LEFT, TEXT_RIGHT = 92, 548


def menu_image(info, tmp, name):
    """The window's picture mapped back onto the menu's 640 x 480 canvas."""
    return shot(info, tmp, name).resize((640, 480), Image.NEAREST)


def ink_rows(img, colour, box, tol=40):
    """Rows of `box` (x0, y0, x1, y1) holding pixels near `colour`, and the x span they cover."""
    rows, xs = [], []
    px = img.load()
    for y in range(box[1], box[3]):
        hit = [x for x in range(box[0], box[2]) if near(px[x, y], colour, tol)]
        if hit:
            rows.append(y)
            xs += [hit[0], hit[-1]]
    return rows, (min(xs), max(xs)) if xs else None


def text_lines(rows):
    """Bands of consecutive inked rows (a glyph row is 14 pixels high at the menu's scale 2)."""
    bands = []
    for y in rows:
        if bands and y - bands[-1][1] <= 4:
            bands[-1][1] = y
        else:
            bands.append([y, y])
    return bands


def cell_ink(img, colour, top, cells, tol=40):
    """Which of the 12-pixel glyph cells from TEXT_LEFT hold ink on the line starting at `top`:
    '#' for a glyph, '.' for a space."""
    px = img.load()
    out = ""
    for i in range(cells):
        x0 = TEXT_LEFT + 12 * i
        ink = any(near(px[x, y], colour, tol) for x in range(x0, x0 + 10) for y in range(top, top + 14))
        out += "#" if ink else "."
    return out.rstrip(".")


def word_shape(line):
    return "".join("." if ch == " " else "#" for ch in line)


def wrap38(text):
    """The menu's word wrap of a status at 38 glyphs a line."""
    lines, cur = [], ""
    for word in text.split(" "):
        if cur and len(cur) + 1 + len(word) > 38:
            lines.append(cur)
            cur = word
        else:
            cur = word if not cur else cur + " " + word
    return lines + [cur]


class InGameMenu(unittest.TestCase):
    def status_reads_whole(self, info, tmp, name, text):
        """The status `text` in the menu image: every line whole at the text column's start, the
        lines in the panel's box above its bottom frame, nothing in its margins."""
        img = menu_image(info, tmp, name)
        accent = img.getpixel((PANEL[0], 200))  # the panel's frame is drawn in the status colour
        want = wrap38(text)
        self.assertGreater(len(want), 1, "a status longer than one line")
        # The status sits in the panel's lower part, below the list; its frame row is excluded.
        rows, span = ink_rows(img, accent, (PANEL[0] + 2, 300, PANEL[2] - 2, PANEL[3] - 2))
        bands = text_lines(rows)
        self.assertEqual(len(bands), len(want), "status lines in %s: %r" % (name, bands))
        self.assertGreaterEqual(span[0], TEXT_LEFT, "no status glyph left of the text column")
        self.assertLess(span[1], TEXT_RIGHT, "no status glyph right of the text column")
        self.assertLess(bands[-1][1], PANEL[3] - 4, "the last line ends above the bottom frame")
        for (top, _), line in zip(bands, want):
            self.assertEqual(cell_ink(img, accent, top, 38), word_shape(line), "line %r in %s" % (line, name))
        return img

    def test_refused_disc_statuses_read_whole_inside_the_panel(self):
        for renderer, extra in (("software", {}), ("opengl", {"PSX_OVERLAY": "0"})):
            with self.subTest(renderer=renderer):
                self.refused_disc_statuses(renderer, extra)

    def refused_disc_statuses(self, renderer, extra):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        toml, discs = d.three_disc_set_with_a_cut_second(tmp)
        title = "cvx-status-" + renderer
        p = d.start(exe, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", renderer,
                          "--window-title", title], tmp, **extra)
        try:
            info = d.wait_window(title, p)
            self.assertIsNotNone(info, "window did not open")
            os.remove(discs[2])  # the third disc's image is gone by the time the player asks for it
            time.sleep(1.0)
            key(info, "F10")
            self.assertTrue(wait_for(lambda: near(shot(info, tmp, "open.png").getpixel((0, 0)), MENU_CORNER)),
                            "F10 opens the fallback menu")
            # Disc page (first), "Selected disc" 1 -> 2, then "Insert disc and resume".
            for k in ("Return", "Right", "Down", "Return"):
                key(info, k)
                time.sleep(0.2)
            pressed = time.time()
            cut = ("Disc 2 was not inserted: The disc image is cut short: it holds %d sectors, its volume declares "
                   "%d. Disc 1 stays in the drive." % (
                      os.path.getsize(discs[1]) // 2048, os.path.getsize(discs[0]) // 2048))
            self.status_reads_whole(info, tmp, "cut.png", cut)
            # As long as it takes to read (a second and 40 ms a character; 3 s for a short one), in
            # real time: still there well past three seconds, gone a second after its time.
            reading = 1.0 + 0.04 * len(cut)
            self.assertGreater(reading, 5.0, cut)
            time.sleep(max(0.0, pressed + reading - 1.2 - time.time()))
            self.status_reads_whole(info, tmp, "cut_later.png", cut)
            time.sleep(max(0.0, pressed + reading + 1.0 - time.time()))
            img = menu_image(info, tmp, "cut_gone.png")
            rows, _ = ink_rows(img, img.getpixel((PANEL[0], 200)), (PANEL[0] + 2, 300, PANEL[2] - 2, PANEL[3] - 2))
            self.assertEqual(rows, [], "the status is gone after its time")
            for k in ("Up", "Right", "Down", "Return"):
                key(info, k)
                time.sleep(0.2)
            # A disc whose image is gone is not inserted either: the drive keeps disc 1, and the
            # menu says so with the tray's words.
            self.status_reads_whole(info, tmp, "missing.png",
                                    "Disc 3 was not inserted: its image could not be opened. Disc 1 stays in the "
                                    "drive.")
            self.assertIsNone(p.poll(), "the menu stays open for another choice")
            out, err = stop(p)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 0, err)
        self.assertNotIn("in-game menu ready", out)

    def test_fallback_menu_pauses_a_single_disc_run(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-rtmenu"],
                    tmp)
        try:
            info = d.wait_window("cvx-rtmenu", p)
            self.assertIsNotNone(info, "window did not open")
            self.assertTrue(moving(info, tmp), "the demo's picture moves before the menu opens")
            key(info, "F10")
            opened = wait_for(lambda: near(shot(info, tmp, "open.png").getpixel((0, 0)), MENU_CORNER))
            self.assertTrue(opened, "F10 opens the fallback menu: corner pixel %r" %
                            (Image.open(os.path.join(tmp, "open.png")).convert("RGB").getpixel((0, 0)),))
            time.sleep(0.3)
            cpu0, wall0 = cpu_seconds(p.pid), time.time()
            a = shot(info, tmp, "paused_a.png")
            time.sleep(2.0)
            b = shot(info, tmp, "paused_b.png")
            share = (cpu_seconds(p.pid) - cpu0) / (time.time() - wall0)
            # Figure for the record: the paused loop re-presents the held frame every 8 ms, and
            # with Mesa's software rasterizer that presenting is what costs.
            print(f"paused CPU share (menu open, software renderer): {share:.2f}", file=sys.stderr)
            self.assertEqual(a.tobytes(), b.tobytes(), "the game stands still while the menu is open")
            self.assertIsNone(p.poll(), "still running while paused")
            key(info, "Escape")
            self.assertTrue(wait_for(lambda: not near(shot(info, tmp, "closed.png").getpixel((0, 0)), MENU_CORNER)),
                            "Escape closes the menu")
            self.assertTrue(moving(info, tmp), "the game goes on after the menu closes")
            out, err = stop(p)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 0, err)
        self.assertNotIn("in-game menu ready", out, "a single-disc run keeps the fallback menu")

    def test_two_disc_set_provider_menu_and_quit_row(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        toml, discs = two_disc_set(tmp)
        p = d.start(exe, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl",
                          "--window-title", "cvx-provider"], tmp)
        try:
            info = d.wait_window("cvx-provider", p)
            self.assertIsNotNone(info, "window did not open")
            self.assertTrue(moving(info, tmp), "the demo's picture moves before the menu opens")
            before = shot(info, tmp, "before.png")
            key(info, "F10")
            # The provider dims the game behind its own window: the middle of the picture changes
            # and stays put while the menu holds the game.
            time.sleep(1.0)
            a = shot(info, tmp, "menu_a.png")
            time.sleep(1.0)
            b = shot(info, tmp, "menu_b.png")
            self.assertNotEqual(a.tobytes(), before.tobytes(), "F10 opens the provider menu")
            self.assertFalse(near(a.getpixel((0, 0)), MENU_CORNER, 0) and near(a.getpixel((2, 2)), MENU_CORNER, 0),
                             "the provider menu, not the fallback image")
            self.assertEqual(a.tobytes(), b.tobytes(), "the game stands still under the menu")
            key(info, "F10")
            self.assertTrue(moving(info, tmp), "a second F10 closes the menu and the game goes on")
            # System section (third), then its fourth row "Quit game", accepted twice.
            key(info, "F10")
            time.sleep(0.7)
            for k in ("Down", "Down", "Return", "Down", "Down", "Down", "Return"):
                key(info, k)
                time.sleep(0.3)
            self.assertIsNone(p.poll(), "one accept only arms the quit")
            key(info, "Return")
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertIn("corvantix: in-game menu ready (tessil-ui)", out)
        self.assertEqual(p.returncode, 0, err)
        self.assertNotIn("sdl_window_close", out + err, "the quit row, not a window close, ended the run")

    def test_two_disc_set_provider_menu_changes_disc(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        toml, discs = two_disc_set(tmp)
        p = d.start(exe, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl",
                          "--window-title", "cvx-provdisc"], tmp)
        try:
            info = d.wait_window("cvx-provdisc", p)
            self.assertIsNotNone(info, "window did not open")
            time.sleep(1.0)
            key(info, "F10")
            time.sleep(0.7)
            # Disc section (fifth): "Selected disc" 1 -> 2, then "Insert disc and resume".
            for k in ("Down", "Down", "Down", "Down", "Return", "Right", "Down", "Return"):
                key(info, k)
                time.sleep(0.3)
            self.assertTrue(moving(info, tmp), "the menu closed and the game goes on with disc 2")
            out, err = stop(p)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("corvantix: in-game menu ready (tessil-ui)", out)
        self.assertIn("corvantix: osd: Disc 2 inserted", out)
        with open(os.path.join(tmp, "bin", "settings.toml"), "rb") as f:
            disc = tomllib.load(f)["disc"]
        self.assertEqual((disc["selected"], disc["path"]), (2, discs[1]))

    def test_two_disc_set_provider_menu_says_why_a_cut_disc_is_refused(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        toml, discs = two_disc_set(tmp)
        with open(discs[1], "r+b") as f:
            f.truncate(os.path.getsize(discs[1]) // 2)  # disc 2 cut short
        p = d.start(exe, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl",
                          "--window-title", "cvx-provcut"], tmp)
        try:
            info = d.wait_window("cvx-provcut", p)
            self.assertIsNotNone(info, "window did not open")
            time.sleep(1.0)
            key(info, "F10")
            time.sleep(0.7)
            # Disc section (fifth): "Selected disc" 1 -> 2, then onto "Insert disc and resume".
            for k in ("Down", "Down", "Down", "Down", "Return", "Right", "Down"):
                key(info, k)
                time.sleep(0.3)
            asked = shot(info, tmp, "asked.png")
            key(info, "Return")
            time.sleep(1.0)
            told = shot(info, tmp, "told.png")
            time.sleep(1.0)
            later = shot(info, tmp, "told_later.png")
            # The menu stayed open where the player asked (the game held under it) and now
            # shows the refusal under the rows.
            self.assertEqual(told.tobytes(), later.tobytes(), "the menu stays open over the held game")
            self.assertNotEqual(told.tobytes(), asked.tobytes(), "the refusal is shown")
            self.assertIsNone(p.poll())
            out, err = stop(p)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("corvantix: in-game menu ready (tessil-ui)", out)
        self.assertIn("corvantix: in-game menu disc 2 refused: Disc 2 was not inserted: The disc image is cut short",
                      out)
        self.assertIn("Disc 1 stays in the drive.", out)
        self.assertNotIn("Disc 2 inserted", out)
        self.assertNotIn("in-game menu disc 2 ->", out)

    def test_two_disc_set_provider_return_to_launcher_relaunches(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        toml, discs = two_disc_set(tmp)
        p = d.start(exe, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl",
                          "--window-title", "cvx-relaunch"], tmp)
        try:
            info = d.wait_window("cvx-relaunch", p)
            self.assertIsNotNone(info, "window did not open")
            time.sleep(1.0)
            d.return_to_launcher(info)
            # The program replaces its own image (same process) with "--launcher" added, which wins
            # over the test's PSX_NO_LAUNCHER: the new image opens the launcher window.
            self.assertTrue(wait_for(lambda: d.relaunched_with_launcher(p.pid)),
                            "the program started again with --launcher")

            def launcher_shown():
                r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", " - Launcher$"],
                                   capture_output=True, text=True)
                return r.returncode == 0 and r.stdout.strip() != ""
            self.assertTrue(wait_for(lambda: launcher_shown() or p.poll() is not None, timeout=30),
                            "the launcher window opened")
            time.sleep(1.0)
            self.assertIsNone(p.poll(), "the relaunched program keeps running")
            out, err = stop(p)
        finally:
            if p.poll() is None:
                p.kill()
        # SIGTERM closes the relaunched launcher through its own close path.
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("corvantix: in-game menu -> relaunch to the launcher", out)
        self.assertEqual(out.count("corvantix: native kernel boot entry"), 1, out)

    def test_two_disc_set_without_overlay_fallback_menu_changes_disc(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        toml, discs = two_disc_set(tmp)
        p = d.start(exe, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl",
                          "--window-title", "cvx-nooverlay"], tmp, PSX_OVERLAY="0")
        try:
            info = d.wait_window("cvx-nooverlay", p)
            self.assertIsNotNone(info, "window did not open")
            time.sleep(1.0)
            key(info, "F10")
            self.assertTrue(wait_for(lambda: near(shot(info, tmp, "open.png").getpixel((0, 0)), MENU_CORNER)),
                            "F10 opens the fallback menu")
            # Disc page (first), "Selected disc" 1 -> 2, then "Insert disc and resume".
            for k in ("Return", "Right", "Down", "Return"):
                key(info, k)
                time.sleep(0.3)
            self.assertTrue(wait_for(lambda: not near(shot(info, tmp, "closed.png").getpixel((0, 0)), MENU_CORNER)),
                            "inserting the disc closes the menu")
            time.sleep(0.5)
            out, err = stop(p)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 0, err)
        self.assertNotIn("in-game menu ready", out)
        self.assertIn("corvantix: osd: Disc 2 inserted", out)
        with open(os.path.join(tmp, "bin", "settings.toml"), "rb") as f:
            disc = tomllib.load(f)["disc"]
        self.assertEqual(disc["selected"], 2)
        self.assertEqual(disc["path"], discs[1])


if __name__ == "__main__":
    unittest.main()
