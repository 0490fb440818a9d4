"""An install on a read-only file system, started as a player starts it (the launcher first):
the launcher's status line says what the start cannot keep, PLAY starts the demo from the
default mod selection held in memory, and the log says it once. Started without the launcher on
a disc the install's game.toml does not describe, the window's on-screen display shows the start's
two notes one after the other, the second with its reason whole before the install's long path.
Needs root (to mount a tmpfs); skipped elsewhere."""
import os
import shutil
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

PLAY = "click:971,818"  # 210 x 46 at the footer's right edge of the 1100 x 880 window
BUILD_TREE = os.path.dirname(os.path.dirname(os.path.abspath(d.EXE)))
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
GREEN_SKY_BOX = "click:65,434"  # Green sky's checkbox on the mod screen, below the status line's notice


OUTSIDE = os.path.join(d.program_folder.workloads_dir(), "balls.iso")
OSD_BOX = (0x20, 0x20, 0x20)


def osd_reading_lines(text):
    """The on-screen display's layout of a note for reading, lines of 38 characters: three lines
    first ("Label:" alone on the first when the rest fits two); a longer note takes up to seven
    ("Label:" alone again, then plain word wrap), and one whose words waste too much of their lines
    is split at each line's end. Nothing is cut."""
    width, most = 38, 7

    def wrap(p, max_lines):
        lines, words = [], p.split()
        while words and len(lines) < max_lines:
            w = words.pop(0)
            if len(w) > width:
                lines.append(w[:width])
                words.insert(0, w[width:])
                continue
            line = w
            while words and len(line) + 1 + len(words[0]) <= width:
                line += " " + words.pop(0)
            lines.append(line)
        return lines, bool(words)
    if len(text) < width + 1:
        return [text] if text else []
    colon = text.find(": ")
    rest = text[colon + 2:].lstrip() if 0 <= colon <= width - 1 and text[colon + 2:] else None

    def labelled(detail_lines):
        if not rest:
            return [text[:colon + 1]], True
        lines, left = wrap(rest, detail_lines)
        return [text[:colon + 1]] + lines, not left
    p = text.lstrip(" ")
    if rest is not None:
        lines, ok = labelled(2)
        if ok:
            return lines
    lines, left = wrap(p, 3)
    if not left:
        return lines
    if rest is not None:
        lines, ok = labelled(most - 1)
        if ok:
            return lines
    lines, left = wrap(p, most)
    if not left:
        return lines
    at = len(text) - len(p)
    return [text[i:i + width] for i in range(at, len(text), width)][:most]


def osd_shape(path):
    """The ink of the OSD box's glyph cells in the window's top-left corner, one string per line
    ('#' a drawn character, '.' a space), or None while no box is shown."""
    # The software window draws on a 640 x 480 canvas that SDL scales to the window.
    img = Image.open(path).convert("RGB").resize((640, 480), Image.NEAREST)
    px = img.load()
    w, h = img.size
    c = 1
    x0 = y0 = 8 * c
    if px[x0, y0] != OSD_BOX:
        return None
    right = x0
    while right < w and px[right, y0] == OSD_BOX:
        right += 1
    bottom = y0
    while bottom < h and px[x0, bottom] == OSD_BOX:
        bottom += 1
    lines = ((bottom - y0) // c - 4) // 20
    cells = ((right - x0) // c - 8) // 16
    shape = []
    for line in range(lines):
        row = ""
        for col in range(cells):
            cx, cy = x0 + (4 + 16 * col) * c, y0 + (4 + 20 * line) * c
            # The scaled glyphs' thin strokes are blended with the box: ink is anything bright.
            ink = any(min(px[cx + i, cy + j]) > 128 for i in range(16 * c) for j in range(16 * c))
            row += "#" if ink else "."
        shape.append(row.rstrip("."))
    return shape


def shape_of(lines):
    return ["".join("." if ch == " " else "#" for ch in line).rstrip(".") for line in lines]


class ReadOnlyLauncher(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        self.tmp = d.tmpdir("cvx-ro-launcher-")
        # A long install path: the note's reason must not depend on a short one.
        self.prefix = os.path.join(self.tmp, "games", "an-install-folder-on-a-read-only-disk")
        os.makedirs(self.prefix)
        m = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256m", "tmpfs", self.prefix], capture_output=True,
                           text=True)
        if m.returncode != 0:
            self.skipTest("mount not allowed here: " + m.stderr.strip())
        self.addCleanup(self.unmount)
        r = subprocess.run(["cmake", "--install", BUILD_TREE, "--prefix", self.prefix], capture_output=True, text=True,
                           timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # The guide's green-sky package installed and ticked by default.
        pkg = os.path.join(self.prefix, "bin", "mods", "installed", "example.demo-green-sky", "1.0.0")
        os.makedirs(pkg)
        shutil.copy2(os.path.join(SOURCE, "docs", "examples", "demo-green-sky", "manifest.toml"), pkg)
        # The demo's game.toml in the install: another disc starts without it, and says so.
        shutil.copy2(os.path.join(os.path.dirname(d.EXE), "game.toml"), os.path.join(self.prefix, "bin", "game.toml"))
        m = subprocess.run(["mount", "-o", "remount,ro", self.prefix], capture_output=True, text=True)
        self.assertEqual(m.returncode, 0, m.stderr)
        self.exe = os.path.join(self.prefix, "bin", "corvantix")
        self.texts = os.path.join(self.tmp, "texts.txt")

    def unmount(self):
        # A helper the program started may still hold the folder for a moment after it ends.
        for _ in range(50):
            if subprocess.run(["umount", self.prefix], capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        else:
            subprocess.run(["umount", "-l", self.prefix], capture_output=True)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_play_starts_the_demo_and_the_status_line_says_what_is_not_kept(self):
        bindir = os.path.dirname(self.exe)
        p = self.launch("wait:10;%s;wait:1000000" % PLAY, args=["--disc", d.DEMO], PSX_RUNTIME_PERF_DIAG="1",
                        PSX_BENCH_WINDOW="20:40", PSX_BENCH_EXIT="1", PSX_DEBUG_SERVER="0")
        self.assertEqual(self.finish(p, 120), 0, self.logs()[-4000:])
        out = self.logs()
        line = "corvantix: %s is on a read-only file system: settings, saves and the mod selection are not kept\n" % bindir
        self.assertEqual(out.count(line), 1, out[-4000:])
        with open(self.texts, encoding="utf-8", errors="replace") as f:
            texts = f.read()
        self.assertIn("Settings, saves and the mod selection are not kept: the folder is on a read-only file system: %s"
                      % bindir, texts)
        self.assertNotIn("start refused", out)
        self.assertNotIn("cannot launch with selected mods", out)
        self.assertNotIn("settings could not be saved", out)  # said once already, as not kept
        self.assertIn("bios phase: end=game_entry", out)

    def test_a_hotkeys_change_is_said_where_it_is_made_and_the_game_obeys_it(self):
        from launcher_to_game_test import DISMISS, FULLSCREEN, HOTKEYS_TAB, texts_of, wait_for
        config = os.path.join(os.path.dirname(self.exe), "config.ini")
        # The start's notice is dismissed first: the views then lie where they do without one.
        p = self.launch("wait:5;click:%d,%d;wait:5;view:settings;wait:5;click:%d,%d;wait:5;caphk:%d;wait-capture;"
                        "wait:10;wait:1000000" % (DISMISS + HOTKEYS_TAB + (FULLSCREEN,)),
                        args=["--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-ro-hotkey"],
                        PSX_DEBUG_SERVER="0")
        try:
            r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", " - Launcher$"],
                               capture_output=True, text=True, timeout=90)
            self.assertEqual(r.returncode, 0, self.logs())
            wid = r.stdout.split()[0]
            self.assertTrue(wait_for(lambda: "[ press... ]" in texts_of(self.texts), 90), self.logs()[-3000:])
            subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", "--clearmodifiers", "j"], check=True,
                           timeout=60)
            said = "%s could not be written (" % config
            self.assertTrue(wait_for(lambda: any(said in t and "lasts for this run only" in t
                                                 for t in texts_of(self.texts)), 30), texts_of(self.texts))
            time.sleep(1)
            subprocess.run(["xdotool", "windowfocus", "--sync", wid, "mousemove", "--window", wid, "971", "818"],
                           check=True, timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            game = d.wait_window("cvx-ro-hotkey", p, timeout=90)
            self.assertIsNotNone(game, self.logs()[-3000:])
            time.sleep(1.5)
            d.key(game, "j")
            full = wait_for(lambda: (lambda i: i if i and i["width"] == 1920 else None)(
                d.window_info_by_id(game["id"])), 20, 0.2)
            self.assertIsNotNone(full, "J did not make the game window fullscreen\n" + "\n".join(
                l for l in self.logs().splitlines() if "config.ini" in l or "eymap" in l or "otkey" in l))
            p.terminate()
            self.finish(p, 60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()

    def test_a_mod_edit_on_the_read_only_install_is_kept_in_memory_without_an_error(self):
        # The launcher's texts and picture right after unticking Green sky; PLAY after the same
        # edit in a second run, and without it in a third (the package's RAM write applied).
        shot = os.path.join(self.tmp, "mods.png")
        runs = {}
        for name, edit, tail in (("edit", GREEN_SKY_BOX, "shot:%s;wait:5;quit" % shot),
                                 ("play", GREEN_SKY_BOX, PLAY + ";wait:1000000"), ("untouched", "wait:1", PLAY + ";wait:1000000")):
            p = self.launch("wait:10;view:mods;wait:5;%s;wait:5;%s" % (edit, tail), args=["--disc", d.DEMO],
                            PSX_RUNTIME_PERF_DIAG="1", PSX_BENCH_WINDOW="20:40", PSX_BENCH_EXIT="1",
                            PSX_DEBUG_SERVER="0")
            self.assertEqual(self.finish(p, 120), 0, self.logs()[-4000:])
            with open(self.texts, encoding="utf-8", errors="replace") as f:
                runs[name] = (f.read(), self.logs())
        texts, out = runs["edit"]
        self.assertNotIn("cannot write", texts + out)
        self.assertIn("Settings, saves and the mod selection are not kept", texts)
        box = Image.open(shot).convert("RGB").crop((50, 420, 80, 450))
        self.assertFalse(any(b > 200 and b > r + 60 for r, g, b in box.getdata()), "Green sky is unticked")

        def ram_writes(out):
            return [l for l in out.splitlines() if l.startswith("corvantix: applied mod plan") and "RAM write" in l]
        for name, applied in (("play", False), ("untouched", True)):
            out = runs[name][1]
            self.assertIn("bios phase: end=game_entry", out)
            self.assertEqual(bool(ram_writes(out)), applied, (name, out[-3000:]))

    @unittest.skipUnless(os.path.exists(OUTSIDE), "needs the outside workloads folder")
    def test_the_start_notes_show_one_after_the_other_with_the_reason_whole(self):
        bindir = os.path.dirname(self.exe)
        p = d.start(self.exe, ["--no-launcher", "--disc", OUTSIDE, "--renderer", "software", "--window-title",
                               "cvx-ro-notes"], self.tmp, PSX_DEBUG_SERVER="0")
        try:
            info = d.wait_window("cvx-ro-notes", p)
            self.assertIsNotNone(info, "window did not open")
            seen = []
            deadline = time.time() + 20
            while time.time() < deadline and len(seen) < 2:
                shot = os.path.join(self.tmp, "notes.png")
                d.grab(info["id"], shot)
                shape = osd_shape(shot)
                if shape and (not seen or seen[-1] != shape):
                    seen.append(shape)
                time.sleep(0.2)
            out, err = d.stop(p)
        finally:
            if p.poll() is None:
                p.kill()
        notes = [l.split("corvantix: osd: ", 1)[1] for l in out.splitlines() if l.startswith("corvantix: osd: ")]
        started = [n for n in notes if n.startswith("Started without game.toml: ")]
        self.assertEqual(len(started), 1, out[-3000:])
        unkept = "Settings, saves and the mod selection are not kept: the folder is on a read-only file system: " + bindir
        self.assertIn(unkept, notes)
        self.assertGreater(len(bindir), 40, "a long install path")
        # The reason reads whole on screen; only the path may be cut.
        layout = osd_reading_lines(unkept)
        self.assertIn("read-only file system", " ".join(layout))
        self.assertEqual(seen[:2], [shape_of(osd_reading_lines(started[0])), shape_of(layout)],
                         "both notes in turn: %r" % (seen,))


if __name__ == "__main__":
    unittest.main()
