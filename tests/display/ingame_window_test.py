"""The game window around its menus, as a player meets it, through real keys (xdotool) and the X
server's view of the window (import):
- the provider menu (a two-disc set, OpenGL) with rewind off shows the dimmed game around its
  panel, not black;
- F6 changes the picture on both renderers: every display line gets a darker row;
- the provider menu has a Rewind section: its row turns rewind on (kept in settings.toml) and F8
  then opens the rewind browser over the game, where before it said rewind is off;
- the provider menu's look rows read the value in force (internal resolution 4x, the renderer's
  dithering), as the debug server's menu-host reply shows them;
- the save-state menu (F7) shows what Load said in its own picture ("Slot 0 is empty"), and a
  slot whose file was damaged is marked on its row before Load, which then says so;
- the build puts the window's icon beside the program (assets/corvantix.png): a copy laid out as
  an install lays it out shows that icon on its window;
- the fallback menu draws its Rewind page's descriptions (with their ';') without a '?' glyph, as
  the debug server's count of glyphs drawn without one of their own shows;
- the keypad volume keys' volume is in settings.toml and the next start goes on from it;
- exclusive fullscreen that the display does not take is reported ("Fullscreen change failed")
  and the row and settings.toml keep the mode in force, in both menus;
- the fallback menu's two help lines have a clear gap between them, and the provider menu's action
  rows show a mark, not a value ("Quit game OPEN");
- the provider menu's Window scale 4 keeps the window on the 1920x1080 screen, is kept in
  settings.toml, and the next start opens at that size."""
import os
import signal
import subprocess
import sys
import time
import tomllib
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402
from cvx_display import wait_for  # noqa: E402
from ingame_menu_test import two_disc_set  # noqa: E402
from ingame_menu_player_test import geometry  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "state"))
from session_endings_program_test import other_disc_same_entry  # noqa: E402


def brightness(px):
    return sum(px[:3])


class Run:
    """One run of a private copy of the program, its window and its output."""

    def __init__(self, test, args, title, tmp=None, **env):
        self.tmp = tmp or d.tmpdir()
        self.exe = os.path.join(self.tmp, "bin", "corvantix")
        if not os.path.exists(self.exe):
            d.program_copy(self.tmp)
        self.title = title
        self.log_path = os.path.join(self.tmp, title + ".out")
        self.log = open(self.log_path, "w")
        self.p = subprocess.Popen([self.exe] + args + ["--window-title", title], cwd=self.tmp, env=d.env(**env),
                                  stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, text=True)
        self.info = d.wait_window(title, self.p)
        test.assertIsNotNone(self.info, "window did not open: " + self.output())
        test.addCleanup(self.stop)

    def output(self):
        with open(self.log_path) as f:
            return f.read()

    def key(self, *keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.info["id"], "key", "--clearmodifiers", "--delay",
                        "120"] + list(keys), check=True, timeout=30)

    def shot(self, name):
        path = os.path.join(self.tmp, name)
        d.grab(self.info["id"], path)
        return Image.open(path).convert("RGB")

    def settings(self):
        path = os.path.join(self.tmp, "bin", "settings.toml")
        if not os.path.exists(path):
            return {}
        with open(path, "rb") as f:
            return tomllib.load(f)

    def stop(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
            try:
                self.p.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()
        self.log.close()
        return self.p.returncode


def row_profile(img, x0, x1, y0, y1):
    """Mean brightness of each row y0..y1 over the columns x0..x1."""
    return [sum(brightness(img.getpixel((x, y))) for x in range(x0, x1)) / (x1 - x0) for y in range(y0, y1)]


def dark_rows(profile):
    """Rows clearly darker than the brightest row within two of them (a scanline's gap)."""
    return [i for i in range(len(profile))
            if profile[i] < 0.85 * max(profile[max(0, i - 2):i + 3])]


def every_line_has_a_gap(profile, rows_per_line=3):
    """Each display line (3 window rows of a 720-row window for 240 lines) has a dark and a lit row."""
    dark = set(dark_rows(profile))
    windows = [range(i, i + rows_per_line) for i in range(0, len(profile) - rows_per_line + 1)]
    return all(any(y in dark for y in w) and any(y not in dark for y in w) for w in windows)


class InGameWindow(unittest.TestCase):
    def test_provider_menu_dims_the_game_with_rewind_off(self):
        tmp = d.tmpdir()
        d.program_copy(tmp)
        toml, discs = two_disc_set(tmp)
        r = Run(self, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl"], "cvx-dim", tmp)
        self.assertTrue(wait_for(lambda: "in-game menu ready (tessil-ui)" in r.output()), r.output())
        time.sleep(1.0)
        before = r.shot("dim_before.png")
        corners = [(4, 4), (4, before.height - 5), (before.width - 5, 4), (before.width - 5, before.height - 5)]
        self.assertTrue(all(brightness(before.getpixel(c)) > 30 for c in corners), "the demo draws to the corners")
        r.key("F10")

        def dimmed():
            img = r.shot("dim_menu.png")
            seen = [img.getpixel(c) for c in corners]
            # Outside the panel: the game darkened, never black, never as bright as it was.
            ok = all(0 < brightness(px) < brightness(before.getpixel(c)) for px, c in zip(seen, corners))
            return seen if ok else None
        self.assertTrue(wait_for(dimmed, timeout=10.0),
                        "the paused game shows dimmed behind the menu, not black: %r" %
                        ([r.shot("dim_last.png").getpixel(c) for c in corners],))
        self.assertNotIn("video.rewind", str(r.settings()), "rewind stays off")

    def check_scanlines(self, renderer):
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", renderer], "cvx-scan-" + renderer)
        time.sleep(1.5)
        img = r.shot("scan_off.png")
        # The demo's background at the window's left edge is flat: no gaps without scanlines.
        band = (0, 40, img.height // 2 - 20, img.height // 2 + 20)
        self.assertEqual(dark_rows(row_profile(img, *band)), [], "no scanlines before F6")
        r.key("F6")
        self.assertTrue(wait_for(lambda: "osd: Scanlines on" in r.output()), r.output())
        self.assertTrue(wait_for(lambda: every_line_has_a_gap(row_profile(r.shot("scan_on.png"), *band)), timeout=10.0),
                        "F6 darkens rows of every display line (%s): %r" %
                        (renderer, [round(v) for v in row_profile(r.shot("scan_on.png"), *band)]))
        r.key("F6")
        self.assertTrue(wait_for(lambda: "osd: Scanlines off" in r.output()))
        self.assertTrue(wait_for(lambda: dark_rows(row_profile(r.shot("scan_off2.png"), *band)) == [], timeout=10.0),
                        "a second F6 takes them away")

    def test_f6_scanlines_software(self):
        self.check_scanlines("software")

    def test_f6_scanlines_opengl(self):
        self.check_scanlines("opengl")

    def test_provider_menu_rewind_row_and_f8(self):
        tmp = d.tmpdir()
        d.program_copy(tmp)
        toml, discs = two_disc_set(tmp)
        r = Run(self, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl"], "cvx-prw", tmp)
        self.assertTrue(wait_for(lambda: "in-game menu ready (tessil-ui)" in r.output()), r.output())
        time.sleep(1.0)
        r.key("F8")
        self.assertTrue(wait_for(lambda: "osd: Rewind is off" in r.output()), r.output())
        time.sleep(0.5)
        before = r.shot("prw_before.png")
        # Sections: Display, Audio, System, Graphics, Disc, Input, Rewind (seventh); its first row
        # is Rewind, Right turns it on.
        r.key("F10")
        time.sleep(0.7)
        r.key("Down", "Down", "Down", "Down", "Down", "Down", "Return", "Right")
        self.assertTrue(wait_for(lambda: r.settings().get("video", {}).get("rewind") is True, timeout=10.0),
                        "the row's change is kept: %r" % (r.settings(),))
        self.assertTrue(wait_for(lambda: "rewind on (" in r.output()), r.output())
        r.key("F10")
        time.sleep(1.5)  # a snapshot or two are taken
        r.key("F8")
        self.assertTrue(wait_for(lambda: "osd: Rewind\n" in r.output()), r.output())
        # The browser's strip covers the bottom of the window: dark, where the game was bright.
        y = int(before.height * 0.9)

        def strip():
            img = r.shot("prw_browser.png")
            return all(brightness(img.getpixel((x, y))) < 0.6 * brightness(before.getpixel((x, y)))
                       for x in (40, before.width // 2 + 200, before.width - 40))
        self.assertTrue(wait_for(strip, timeout=10.0), "F8 opens the rewind browser over the game")

    def test_provider_rows_read_the_value_in_force(self):
        tmp = d.tmpdir()
        d.program_copy(tmp)
        toml, discs = two_disc_set(tmp)
        with open(toml, "a") as f:
            f.write("[video]\nsupersampling = 4\n")
        port = free_port()
        r = Run(self, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl",
                       "--debug-port", str(port)], "cvx-pforce", tmp, PSX_DEBUG_SERVER=1)
        d.wait_debug_server(ask, port)
        self.assertTrue(wait_for(lambda: "internal resolution 4x" in r.output()), r.output())
        rows = ask(port, {"cmd": "menu_host", "id": 1})["session"]
        # Internal resolution 4x is the row's fourth choice; dithering as the renderer has it
        # ("Console" by default); no value rather than a first choice that is not in force.
        self.assertEqual(rows["6"], 3, rows)
        self.assertEqual(rows["14"], 1, rows)
        self.assertEqual(rows["13"], -1, rows)
        self.assertEqual((rows["15"], rows["16"]), (0, 50), rows)

    def test_savestate_menu_messages_and_damaged_slot(self):
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software"], "cvx-ssmenu")
        time.sleep(1.5)
        gold = (255, 210, 77)

        def count(img, box, colour, tol=40):
            f = img.width / 640.0
            x0, y0, x1, y1 = (int(v * f) for v in box)
            return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2)
                       if all(abs(a - b) <= tol for a, b in zip(img.getpixel((x, y)), colour)))
        message_line = (32, 450, 400, 464)  # the footer's text line, in the menu's 640 x 480 units
        r.key("F7")
        time.sleep(0.5)
        quiet = count(r.shot("ss_open.png"), message_line, gold)
        r.key("Return")  # Load on slot 00, which is empty
        self.assertTrue(wait_for(lambda: "osd: Slot 0 is empty" in r.output()), r.output())
        self.assertTrue(wait_for(lambda: count(r.shot("ss_empty.png"), message_line, gold) > quiet + 20, timeout=5.0),
                        "the empty slot's message shows in the menu")
        # Save into slot 01, then damage its file behind the program's back.
        r.key("Down", "shift+Return")
        self.assertTrue(wait_for(lambda: "osd: Saved slot 1" in r.output()), r.output())
        files = wait_for(lambda: [os.path.join(dp, n) for dp, _, ns in os.walk(os.path.join(r.tmp, "bin"))
                                  for n in ns if n.endswith("slot01.pst")])
        self.assertTrue(files, "slot 01's file")
        with open(files[0], "r+b") as f:
            data = bytearray(f.read())
            mid = len(data) // 2
            data[mid:mid + 64] = bytes(b ^ 0x5A for b in data[mid:mid + 64])
            f.seek(0)
            f.write(data)
        time.sleep(0.5)
        red = (255, 90, 90)
        thumb_row1 = (146, 175, 282, 277)
        r.key("F7")  # it opens on slot 01 again, on the view's second row
        self.assertTrue(wait_for(lambda: count(r.shot("ss_damaged.png"), thumb_row1, red) > 30, timeout=5.0),
                        "slot 01 is marked damaged before Load")
        r.key("Return")
        # The player's words first, then what the check found.
        self.assertTrue(wait_for(lambda: "osd: Slot 1 is damaged (" in r.output()), r.output())
        self.assertTrue(wait_for(lambda: count(r.shot("ss_dmsg.png"), message_line, gold) > quiet + 20, timeout=5.0),
                        "Load on the damaged slot says so in the menu, which stays open")
        self.assertNotIn("Loaded slot 1", r.output())
        # Cut to 20 bytes: the menu says what the command line says, never the checker's token.
        with open(files[0], "r+b") as f:
            f.truncate(20)
        r.key("Return")
        self.assertTrue(wait_for(lambda: "osd: Slot 1 is damaged (the file is too short to be a save state)" in
                                 r.output()), r.output())
        self.assertNotIn("missing_or_truncated", r.output())

    def test_savestate_menu_footer_says_each_refusal_in_words(self):
        # Slot 01 saved by the player; slots 02-04 made from it behind the program's back: one of
        # other enhancements (its layout word), one of another build (its code-generator word) and
        # one of random bytes. Load on each: the menu's footer, read glyph by glyph from the menu's
        # own picture, the notice and the request status all say it in words, no checker token.
        import random
        import struct
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
        from osd_pixels import _font
        port = free_port()
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--debug-port", str(port)],
                "cvx-sswords", PSX_DEBUG_SERVER=1)
        d.wait_debug_server(ask, port)
        r.key("F7", "Down", "shift+Return")
        self.assertTrue(wait_for(lambda: "osd: Saved slot 1" in r.output()), r.output())
        folder = os.path.join(r.tmp, "bin", "openbios")
        ours = [n for n in os.listdir(folder) if n.endswith("_slot01.pst")][0]
        with open(os.path.join(folder, ours), "rb") as f:
            good = f.read()

        def word_changed(offset):
            (w,) = struct.unpack_from("<I", good, offset)
            return good[:offset] + struct.pack("<I", w ^ 0x00A5F00F) + good[offset + 4:]
        made = {2: word_changed(32), 3: word_changed(16), 4: bytes(random.Random(5).randrange(256) for _ in range(4096))}
        for slot, data in made.items():
            with open(os.path.join(folder, ours.replace("_slot01.", "_slot%02d." % slot)), "wb") as f:
                f.write(data)
        glyphs = _font()
        gold = (0xFF, 0xD2, 0x4D)

        def footer():
            path = os.path.join(r.tmp, "debug_dumps", "ss_footer.png")
            if os.path.exists(path):
                os.remove(path)
            if not ask(port, {"cmd": "overlay_image", "id": 7, "panel": "save_states", "path": "ss_footer.png"})["ok"]:
                return ""
            img = Image.open(path).convert("RGB")

            def line(y):
                text = ""
                for col in range(73):
                    rows = tuple(sum(1 << b for b in range(8) if img.getpixel((32 + 8 * col + b, y + k)) == gold)
                                 for k in range(8))
                    text += glyphs.get(rows, "#")
                return text.rstrip()
            # One line stands at 454; two at 448 and 460 (a cell read across them knows no glyph).
            one = line(454)
            return one if "#" not in one else (line(448) + " " + line(460)).strip()
        cases = (
            (2, "Slot 2 was made with other enhancements or another execution profile"),
            (3, "Slot 3 was made by another version, BIOS or game (another build of the program made it)"),
            (4, "Slot 4 is not a save state (it does not begin as a save state does)"),
        )
        r.key("F7")  # opens on slot 01
        for slot, words in cases:
            with self.subTest(slot=slot):
                r.key("Down", "Return")
                self.assertTrue(wait_for(lambda: footer() == words.upper(), timeout=5.0), (footer(), words))
                self.assertTrue(wait_for(lambda: "osd: " + words + "\n" in r.output()), r.output())
                st = ask(port, {"cmd": "savestate_status", "id": 1})
                self.assertEqual((st["last_slot"], st["last_ok"], st["reason"]), (slot, 0, words), st)
        notices = "\n".join(ln for ln in r.output().splitlines() if "osd: " in ln)
        for token in ("enhancement_memory", "codegen_hash=", "magic=", "(want"):
            self.assertNotIn(token, notices)

    def test_savestate_menu_says_a_state_was_saved_on_another_disc(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        folder = os.path.join(tmp, "bin", "openbios")
        other = os.path.join(tmp, "other.iso")
        other_disc_same_entry(other)
        # A good state of the other disc (same entry PC, another executable) in its slot 02.
        made = subprocess.run([exe, "--no-launcher", "--headless", "--disc", other, "--exit-at-frame", "31"], cwd=tmp,
                              env=d.env(CORVANTIX_TEST_SAVE_AT="30:2"), capture_output=True, text=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        (theirs,) = [n for n in os.listdir(folder) if n.endswith(".pst")]
        port = free_port()
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--debug-port", str(port)],
                "cvx-ssdisc", tmp, PSX_DEBUG_SERVER=1)
        d.wait_debug_server(ask, port)
        r.key("F7")
        r.key("Down", "shift+Return")  # slot 01 of the demo gives its file name
        self.assertTrue(wait_for(lambda: "osd: Saved slot 1" in r.output()), r.output())
        ours = [n for n in os.listdir(folder) if n.endswith("_slot01.pst")][0]
        with open(os.path.join(folder, theirs), "rb") as f, \
                open(os.path.join(folder, ours.replace("_slot01.", "_slot02.")), "wb") as g:
            g.write(f.read())
        refusal = "Slot 2 was saved on another disc (it carries disc identity id%s, this disc is id%s)" % (
            theirs[17:25], ours[17:25])
        red = (255, 90, 90)

        def count(img, box, colour, tol=40):
            f = img.width / 640.0
            x0, y0, x1, y1 = (int(v * f) for v in box)
            return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2)
                       if all(abs(a - b) <= tol for a, b in zip(img.getpixel((x, y)), colour)))
        r.key("F7")  # opens on slot 01; slot 02 is the view's third row
        self.assertTrue(wait_for(lambda: count(r.shot("ss_disc.png"), (146, 289, 282, 391), red) > 30, timeout=5.0),
                        "slot 02 is marked before Load")
        r.key("Down", "Return")
        self.assertTrue(wait_for(lambda: "osd: " + refusal in r.output()), r.output())
        self.assertNotIn("is damaged", r.output())
        # Longer than the panel's line, the reason goes on in a second line below the first
        # (one line stood at 454-461) and ends inside the panel.
        gold = (255, 210, 77)
        second_line, past_edge = (32, 463, 600, 468), (616, 444, 640, 470)
        self.assertTrue(wait_for(lambda: count(r.shot("ss_disc_msg.png"), second_line, gold) > 10, timeout=5.0),
                        "the reason's second line is shown")
        self.assertEqual(count(r.shot("ss_disc_msg2.png"), past_edge, gold), 0, "nothing is cut at the panel's edge")
        st = ask(port, {"cmd": "savestate_status", "id": 1})
        self.assertEqual((st["last_op"], st["last_slot"], st["last_ok"], st["reason"]), ("load", 2, 0, refusal), st)
        # A folder under slot 03's name holds no state, but the slot is not empty or damaged.
        os.mkdir(os.path.join(folder, ours.replace("_slot01.", "_slot03.")))
        r.key("Down", "Return")  # the menu stayed open on slot 02
        self.assertTrue(wait_for(lambda: "osd: Slot 3 is not a regular file (a folder, FIFO, socket or device)"
                                 in r.output()), r.output())
        self.assertNotIn("Slot 3 is empty", r.output())

    def test_savestate_menu_names_another_discs_state_with_another_entry(self):
        # balls' state under gte's slot name: the executables start at different PCs, yet F7 says
        # the state is another disc's, on both lines of the panel, and the status says the same.
        workloads = d.program_folder.workloads_dir()
        balls, gte = (os.path.join(workloads, n + ".iso") for n in ("balls", "gte"))
        if not (os.path.isfile(balls) and os.path.isfile(gte)):
            self.skipTest("no outside workloads beside the repository")
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        folder = os.path.join(tmp, "bin", "openbios")
        names = {}
        for name, disc in (("balls", balls), ("gte", gte)):
            before = set(os.listdir(folder)) if os.path.isdir(folder) else set()
            made = subprocess.run([exe, "--no-launcher", "--headless", "--disc", disc, "--exit-at-frame", "31"], cwd=tmp,
                                  env=d.env(CORVANTIX_TEST_SAVE_AT="30:1"), capture_output=True, text=True, timeout=120)
            self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
            (names[name],) = [n for n in set(os.listdir(folder)) - before if n.endswith(".pst")]
        self.assertNotEqual(names["balls"][6:14], names["gte"][6:14], names)
        with open(os.path.join(folder, names["balls"]), "rb") as f, open(os.path.join(folder, names["gte"]), "wb") as g:
            g.write(f.read())
        refusal = "Slot 1 was saved on another disc (it carries disc identity id%s, this disc is id%s)" % (
            names["balls"][17:25], names["gte"][17:25])
        port = free_port()
        r = Run(self, ["--no-launcher", "--disc", gte, "--renderer", "software", "--debug-port", str(port)],
                "cvx-ssentry", tmp, PSX_DEBUG_SERVER=1)
        d.wait_debug_server(ask, port)
        gold = (255, 210, 77)

        def count(img, box, colour, tol=40):
            f = img.width / 640.0
            x0, y0, x1, y1 = (int(v * f) for v in box)
            return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2)
                       if all(abs(a - b) <= tol for a, b in zip(img.getpixel((x, y)), colour)))
        r.key("F7")  # opens on slot 00
        time.sleep(0.5)
        r.key("Down", "Return")
        self.assertTrue(wait_for(lambda: "osd: " + refusal in r.output()), r.output())
        self.assertNotIn("another version", r.output())
        # A screenshot through the X server takes a second or more on a loaded machine: the note is
        # up for several seconds, and is looked for as long.
        self.assertTrue(wait_for(lambda: count(r.shot("ss_entry_msg.png"), (32, 463, 600, 468), gold) > 10,
                                 timeout=12.0), "the reason's second line is shown")
        st = ask(port, {"cmd": "savestate_status", "id": 1})
        self.assertEqual((st["last_op"], st["last_slot"], st["last_ok"], st["reason"]), ("load", 1, 0, refusal), st)

    def test_window_icon_ships_beside_the_program(self):
        shipped = os.path.join(os.path.dirname(d.EXE), "assets", "corvantix.png")
        self.assertTrue(os.path.isfile(shipped), "the build makes assets/corvantix.png beside the program")
        icon = Image.open(shipped).convert("RGBA")
        with open(shipped, "rb") as f:
            tmp = d.tmpdir()
            d.program_copy(tmp, f.read())  # bin/corvantix and bin/assets/corvantix.png, as installed
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software"], "cvx-icon", tmp)
        prop = subprocess.run(["xprop", "-id", r.info["id"], "-f", "_NET_WM_ICON", "32c", " = $0+\\n",
                               "_NET_WM_ICON"], capture_output=True, text=True, timeout=30).stdout
        self.assertIn("=", prop, prop)
        nums = [int(n) for n in prop.split("=", 1)[1].replace("\n", " ").split(",")]
        self.assertEqual(nums[:2], list(icon.size))
        want = [a << 24 | red << 16 | g << 8 | b for red, g, b, a in icon.getdata()]
        self.assertEqual(nums[2:2 + len(want)], want, "the window shows the shipped icon")

    def test_fallback_menu_texts_have_their_glyphs(self):
        port = free_port()
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--debug-port", str(port)],
                "cvx-glyphs", PSX_DEBUG_SERVER=1)
        d.wait_debug_server(ask, port)
        time.sleep(0.5)
        r.key("F10")
        corner = (7, 10, 13)  # the fallback menu's picture covers the window
        self.assertTrue(wait_for(lambda: all(abs(a - b) <= 2 for a, b in zip(r.shot("glyph_open.png").getpixel((0, 0)),
                                                                                corner))), "F10 opens the menu")
        before = r.shot("glyph_sections.png")
        # Sections: Display, Audio, Rewind, Game. The Rewind page's two rows, each selected in turn.
        r.key("Down", "Down", "Return")
        time.sleep(0.4)
        r.key("Down")
        time.sleep(0.4)
        self.assertNotEqual(r.shot("glyph_rewind.png").tobytes(), before.tobytes(), "the Rewind page is shown")
        r.key("Escape", "Escape")  # the debug server answers once the game runs again
        self.assertTrue(wait_for(lambda: not ask(port, {"cmd": "runtime_menu", "id": 1})["open"]))
        self.assertEqual(ask(port, {"cmd": "runtime_menu", "id": 2})["fallback_glyphs"], 0,
                         "no character of the menu was drawn as '?'")
    def test_keypad_volume_is_kept_across_a_restart(self):
        tmp = d.tmpdir()
        d.program_copy(tmp)
        args = ["--no-launcher", "--disc", d.DEMO, "--renderer", "software"]
        r = Run(self, args, "cvx-vol1", tmp)
        time.sleep(0.5)
        r.key("KP_Subtract", "KP_Subtract")
        self.assertTrue(wait_for(lambda: r.settings().get("audio", {}).get("volume") == 90, timeout=10.0),
                        "two steps down from 100 are in settings.toml: %r" % (r.settings(),))
        self.assertEqual(r.stop(), 0)
        # The next start begins at 90: one step up gives 95 (from the default it would stay 100).
        r2 = Run(self, args, "cvx-vol2", tmp)
        time.sleep(0.5)
        r2.key("KP_Add")
        self.assertTrue(wait_for(lambda: r2.settings().get("audio", {}).get("volume") == 95, timeout=10.0),
                        "the restarted program went on from the kept volume: %r" % (r2.settings(),))

    def test_refused_exclusive_fullscreen_is_reported(self):
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software"], "cvx-excl")
        time.sleep(0.5)
        # Display > Fullscreen: Right to Borderless, Right to Exclusive (Xvfb changes no modes).
        r.key("F10")
        time.sleep(0.5)
        r.key("Return", "Right")
        self.assertTrue(wait_for(lambda: (d.window_info("cvx-excl") or {}).get("width") == 1920), "borderless")
        # Borderless covers the 1920x1080 screen exactly: no line of the picture past its edge.
        info = d.window_info("cvx-excl")
        self.assertEqual((info["width"], info["height"]), (1920, 1080), info)
        r.key("Right")
        self.assertTrue(wait_for(lambda: "exclusive fullscreen" in r.output() and "refused" in r.output()),
                        r.output())
        self.assertTrue(wait_for(lambda: r.settings().get("video", {}).get("fullscreen") == 0, timeout=5.0),
                        "settings.toml keeps the windowed mode in force: %r" % (r.settings(),))
        info = d.window_info("cvx-excl")
        self.assertEqual((info["width"], info["height"]), (960, 720), "the window is windowed again")
        img = r.shot("excl.png")
        # The menu's status line, right-aligned at the bottom of its panel, says so: text in the
        # accent colour reaching far left of where a short "Saved" would start (x 488).
        f = img.width / 640.0
        band = [img.getpixel((int(x * f), int(y * f))) for y in range(452, 466) for x in range(270, 470)]
        self.assertTrue(any(px[2] > 200 and px[0] < 120 for px in band), "the status line shows the failure")

    def test_fallback_help_lines_do_not_touch(self):
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software"], "cvx-help")
        time.sleep(0.5)
        # Game > Resume, whose description takes two lines.
        r.key("F10")
        time.sleep(0.5)
        r.key("Down", "Down", "Down", "Return")
        time.sleep(0.5)
        img = r.shot("help.png")
        f = img.width / 640.0
        line1 = [img.getpixel((int(x * f), int(422 * f))) for x in range(92, 540)]
        self.assertGreater(len(set(line1)), 1, "the first help line is drawn")
        # Between the first line's last glyph row (429) and the second line (434): nothing drawn.
        gap = {img.getpixel((x, y)) for y in range(int(430 * f) + 1, int(434 * f) - 1)
               for x in range(int(92 * f), int(540 * f))}
        self.assertEqual(len(gap), 1, "a clear gap between the two help lines: %r" % (gap,))

    def test_provider_action_rows_show_no_value(self):
        tmp = d.tmpdir()
        d.program_copy(tmp)
        toml, discs = two_disc_set(tmp)
        r = Run(self, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl"], "cvx-pact", tmp)
        self.assertTrue(wait_for(lambda: "in-game menu ready (tessil-ui)" in r.output()), r.output())
        time.sleep(1.0)
        r.key("F10")
        time.sleep(0.7)
        r.key("Down", "Down", "Return")  # System: Resume game, Pause in menu, Return to launcher, Quit game
        time.sleep(0.7)
        img = r.shot("pact.png")
        w, h = img.size

        def ink(y0, y1, x0, x1):
            return sum(1 for y in range(int(y0 * h), int(y1 * h)) for x in range(int(x0 * w), int(x1 * w))
                       if brightness(img.getpixel((x, y))) > 300)
        # The "On" of "Pause in menu" is drawn where a value goes (the right end of the row)...
        self.assertGreater(ink(0.278, 0.292, 0.80, 0.845), 10, "the toggle row's value")
        # ...while "Return to launcher" and "Quit game" show only a narrow mark at that end: no text
        # left of it where "OPEN" stood.
        for y0 in (0.361, 0.444):
            self.assertEqual(ink(y0, y0 + 0.014, 0.79, 0.825), 0, "no value text on an action row (%.3f)" % y0)
            self.assertGreater(ink(y0, y0 + 0.014, 0.825, 0.845), 3, "the action mark (%.3f)" % y0)

    def test_provider_refused_exclusive_fullscreen_is_reported(self):
        tmp = d.tmpdir()
        d.program_copy(tmp)
        toml, discs = two_disc_set(tmp)
        port = free_port()
        r = Run(self, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl",
                       "--debug-port", str(port)], "cvx-pexcl", tmp, PSX_DEBUG_SERVER=1)
        d.wait_debug_server(ask, port)
        self.assertTrue(wait_for(lambda: "in-game menu ready (tessil-ui)" in r.output()), r.output())
        r.key("F10")
        time.sleep(0.7)
        r.key("Return", "Right")  # Display > Fullscreen: Borderless
        self.assertTrue(wait_for(lambda: (d.window_info("cvx-pexcl") or {}).get("width") == 1920), "borderless")
        r.key("Right")  # Exclusive, which Xvfb does not take
        self.assertTrue(wait_for(lambda: "osd: Fullscreen change failed" in r.output()), r.output())
        self.assertTrue(wait_for(lambda: ask(port, {"cmd": "menu_host", "id": 1})["fullscreen"] == 0),
                        "the menu reads the windowed mode in force")
        self.assertEqual(r.settings().get("video", {}).get("fullscreen"), 0, r.settings())
        info = d.window_info("cvx-pexcl")
        self.assertEqual((info["width"], info["height"]), (960, 720))

    def test_provider_window_scale_stays_on_screen_and_is_kept(self):
        tmp = d.tmpdir()
        d.program_copy(tmp)
        toml, discs = two_disc_set(tmp)
        args = ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl"]
        r = Run(self, args, "cvx-pscale", tmp)
        self.assertTrue(wait_for(lambda: "in-game menu ready (tessil-ui)" in r.output()), r.output())
        self.assertEqual(geometry(r.info["id"])[2:], (960, 720))
        r.key("F10")
        time.sleep(0.7)
        r.key("Return", "Down", "Right")  # Display > Window scale: 3 -> 4
        self.assertTrue(wait_for(lambda: geometry(r.info["id"])[2] == 1280, timeout=10.0), geometry(r.info["id"]))
        # 1280 x 960 fits only placed afresh: left where it was (y 180) it would end 60 rows below.
        placed = wait_for(lambda: (lambda g: g if 0 <= g[1] and g[1] + g[3] <= 1080 else None)(geometry(r.info["id"])),
                          timeout=5.0)
        self.assertTrue(placed, "the window lies on the screen: %r" % (geometry(r.info["id"]),))
        self.assertTrue(wait_for(lambda: r.settings().get("video", {}).get("window_width") == 1280),
                        "the window size is in settings.toml: %r" % (r.settings(),))
        r.key("Escape", "Escape")
        r.stop()
        again = Run(self, args, "cvx-pscale2", tmp)
        self.assertTrue(wait_for(lambda: geometry(again.info["id"])[2] == 1280, timeout=10.0),
                        "the next start opens at the kept size: %r" % (geometry(again.info["id"]),))
        # A fullscreen change made in the menu: the paused picture behind it is drawn at the new
        # size, the dimmed game reaching the corners of the 4:3 area of the 1920 x 1080 screen.
        self.assertTrue(wait_for(lambda: "in-game menu ready (tessil-ui)" in again.output()), again.output())
        time.sleep(1.0)
        self.assert_borderless_pause_fills_4_3(again, "cvx-pscale2")

    def assert_borderless_pause_fills_4_3(self, r, title):
        """Display > Fullscreen: Borderless in the provider menu (F10): the paused picture behind it
        fills the 4:3 area of the 1920 x 1080 screen (x 240..1679; its corners hold the dimmed
        game), black beside it."""
        r.key("F10")
        time.sleep(0.7)
        r.key("Return", "Right")
        self.assertTrue(wait_for(lambda: (d.window_info(title) or {}).get("width") == 1920, timeout=10.0),
                        "borderless: %r" % (d.window_info(title),))
        corners = [(250, 10), (250, 1069), (1669, 10), (1669, 1069)]

        def filled():
            img = r.shot(title + "_fs.png")
            return all(brightness(img.getpixel(c)) > 0 for c in corners) and \
                brightness(img.getpixel((100, 540))) == 0 and brightness(img.getpixel((1820, 540))) == 0
        self.assertTrue(wait_for(filled, timeout=10.0), "the paused picture fills the new 4:3 area: %r" %
                        ([r.shot(title + "_fs_last.png").getpixel(c) for c in corners],))

    def test_paused_picture_keeps_its_shape_after_fullscreen_from_a_wide_window(self):
        # A window the player made wider than 4:3 holds the picture between black bars; after
        # Borderless in the paused menu the held picture fills the 4:3 area of the new surface,
        # the bars of the old window nowhere in it.
        tmp = d.tmpdir()
        d.program_copy(tmp)
        toml, discs = two_disc_set(tmp)
        r = Run(self, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl"], "cvx-wide-fs", tmp)
        self.assertTrue(wait_for(lambda: "in-game menu ready (tessil-ui)" in r.output()), r.output())
        subprocess.run(["xdotool", "windowsize", "--sync", r.info["id"], "1400", "700"], check=True, timeout=30)
        self.assertTrue(wait_for(lambda: geometry(r.info["id"])[2:] == (1400, 700), timeout=10.0),
                        geometry(r.info["id"]))
        time.sleep(1.0)
        wide = r.shot("wide_before.png")
        self.assertEqual(brightness(wide.getpixel((100, 350))), 0, "the wide window shows bars beside the picture")
        self.assert_borderless_pause_fills_4_3(r, "cvx-wide-fs")


if __name__ == "__main__":
    unittest.main()
