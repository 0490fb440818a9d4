#!/usr/bin/env python3
"""The game's own instruction sites and the GTE's projection capture, switched on the way a
modder does it: game.toml lists a draw-distance clamp site and an immediate site of a guest built
at test time, and a package's features name the built-in plugins "psx.draw-distance",
"psx.immediates" (its group_3 option picks the value; that feature is the modding guide's own
example, read from the guide) and "psx.gte-capture". Each case is a fresh headless run of a copy
of the program; the picture (the debug server's screenshot) shows a bar whose width went through
the clamp site and a colour that came from the immediate site, and the debug server's
gte_presentation reply holds the projection of the vertex the guest transforms."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask_json as ask, free_port  # noqa: E402
import guest_disc  # noqa: E402
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))

# bar_width passes its argument through an ALU instruction that reads a0 (the clamp site);
# bar_colour makes its colour with an ori (the immediate site): red, 0x0000FF. Every frame the
# GTE also projects the vertex (100, 50, 0) with an identity rotation, z translation 1000,
# H 200 and the screen centre (160, 120): the point (179, 129) at depth 1000 (the console's
# divider comes out just below 100 x 200 / 1000 = 20).
GUEST = r"""
#include "screen_320.inc"
u32 bar_width(u32 requested);
u32 bar_colour(void);
void project(void);
__asm__(".text\n.set push\n.set noreorder\n"
        ".globl bar_width\nbar_width:\n"
        ".globl clamp_site\nclamp_site: addu $v0, $a0, $zero\n  jr $ra\n  nop\n"
        ".globl bar_colour\nbar_colour:\n"
        ".globl imm_site\nimm_site: ori $v0, $zero, 0x00ff\n  jr $ra\n  nop\n"
        ".globl project\nproject:\n"
        "  mfc0 $t0, $12\n  lui $t1, 0x4000\n  or $t0, $t0, $t1\n  mtc0 $t0, $12\n  nop\n"
        "  ori $t0, $zero, 0x1000\n  ctc2 $t0, $0\n  ctc2 $zero, $1\n  ctc2 $t0, $2\n  ctc2 $zero, $3\n"
        "  ctc2 $t0, $4\n  ctc2 $zero, $5\n  ctc2 $zero, $6\n  ori $t1, $zero, 1000\n  ctc2 $t1, $7\n"
        "  lui $t1, 160\n  ctc2 $t1, $24\n  lui $t1, 120\n  ctc2 $t1, $25\n  ori $t1, $zero, 200\n"
        "  ctc2 $t1, $26\n"
        "  lui $t1, 50\n  ori $t1, $t1, 100\n  mtc2 $t1, $0\n  mtc2 $zero, $1\n  nop\n  nop\n"
        "  .word 0x4A180001\n  nop\n  nop\n  jr $ra\n  nop\n"
        ".set pop\n");
static void draw_frame(void) {
    flat_quad(0x000000u, 0, 0, SCREEN_W, SCREEN_H);
    flat_quad(0xFFFFFFu, 10, 10, 10 + (s32)bar_width(200), 50);
    flat_quad(bar_colour(), 10, 100, 110, 140);
    project();
}
int main(void) {
    run_frames();
    return 0;
}
"""

MANIFEST = """format_version = 14
id = "example.sites"
version = "1.0.0"
name = "Sites"

[[target]]
game_id = "*"

[[feature]]
id = "short-bar"
name = "Short bar"

%(immediates)s
[[feature]]
id = "capture"
name = "Projection capture"

[[plugin]]
feature = "short-bar"
id = "psx.draw-distance"

[[plugin]]
feature = "capture"
id = "psx.gte-capture"
"""


def guide_block(marker):
    """A TOML block of the modding guide, as a modder copies it."""
    with open(os.path.join(SOURCE, "docs", "modding.md"), encoding="utf-8") as f:
        m = re.search(r"<!-- %s -->\n```toml\n(.*?)```" % re.escape(marker), f.read(), re.S)
    if not m:
        raise AssertionError("the guide has no block marked %r" % marker)
    return m.group(1)


# The immediates feature is the guide's own example (its option, plugin and all).
MANIFEST = MANIFEST % {"immediates": guide_block("example: immediates feature")}


def state(enabled, group_3=None):
    text = 'format_version = 2\n\n[[package]]\nid = "example.sites"\n'
    for feature in ("short-bar", "green", "capture"):
        text += '\n[[feature]]\npackage_id = "example.sites"\nid = "%s"\nenabled = %s\n' % (
            feature, "true" if feature in enabled else "false")
        if feature == "green" and group_3 is not None:
            text += '\n[feature.values]\ngroup_3 = "%s"\n' % group_3
    return text


class ModSitesProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = program_folder.private_root("cvx_mod_sites_")
        guest = guest_disc.build(cls.tmp, GUEST)
        exe, labels = guest.exe, guest.labels
        with open(exe, "rb") as f:
            image = f.read()
        load, size = struct.unpack_from("<II", image, 0x18)
        word = lambda a: struct.unpack_from("<I", image, 0x800 + a - load)[0]  # noqa: E731
        cls.clamp_word, cls.imm_word = word(labels["clamp_site"]), word(labels["imm_site"])
        cls.cfg = os.path.join(cls.tmp, "cfg")
        os.makedirs(cls.cfg)
        with open(os.path.join(cls.cfg, "game.toml"), "w") as f:
            f.write('[game]\nname = "Sites"\nid = "ABCD-12345"\nexe = "x.exe"\nload_address = "%08x"\n'
                    'text_size = "%x"\ndisc = "%s"\n\n'
                    '[[draw_distance.clamp]]\naddress = "%08x"\nexpected = "%08x"\nreg = 4\nmax = 40\n\n'
                    '[[mod_immediate.sites]]\naddress = "%08x"\nexpected = "%08x"\ngroup = 3\nvalues = [65280, 65535]\n'
                    % (load, size, guest.cue, labels["clamp_site"], cls.clamp_word,
                       labels["imm_site"], cls.imm_word))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def run_case(self, enabled, group_3=None, extra_env=None):
        """A fresh folder with the program and the package; the screenshot, the replies and the log."""
        base = tempfile.mkdtemp(dir=self.tmp)
        bindir = os.path.join(base, "bin")
        pkg = os.path.join(bindir, "mods", "installed", "example.sites", "1.0.0")
        os.makedirs(pkg)
        program_folder.program_copy(bindir, EXE)
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write(MANIFEST)
        with open(os.path.join(bindir, "mods", "state.toml"), "w") as f:
            f.write(state(enabled, group_3))
        port = free_port()
        out_path = os.path.join(base, "out.txt")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="1")
        env.update(extra_env or {})
        with open(out_path, "w") as out:
            p = subprocess.Popen([os.path.join(bindir, "corvantix"), "--headless", "--game",
                                  os.path.join(self.cfg, "game.toml"), "--debug-port", str(port)], cwd=bindir,
                                 env=env, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            end = time.time() + 60
            while True:
                with open(out_path) as f:
                    log = f.read()
                if "LISTENING" in log or p.poll() is not None or time.time() > end:
                    break
                time.sleep(0.02)
            self.assertIn("LISTENING", log, log)
            # A few frames in, every frame looks the same.
            while ask(port, {"cmd": "frame", "id": 1}).get("frame", 0) < 10 and time.time() < end:
                time.sleep(0.02)
            shot = ask(port, {"cmd": "screenshot", "id": 2, "path": "sites.png"})
            self.assertTrue(shot["ok"], shot)
            replies = {c: ask(port, {"cmd": c, "id": 3}) for c in ("gte_presentation", "mod_sites")}
        finally:
            if p.poll() is None:
                p.terminate()
            p.wait(timeout=60)
        with open(out_path) as f:
            log = f.read()
        with Image.open(os.path.join(bindir, "debug_dumps", "sites.png")) as img:
            img = img.convert("RGB")
            bar = sum(1 for x in range(320) if img.getpixel((x, 30)) == (255, 255, 255))
            colour = img.getpixel((60, 120))
        return bar, colour, replies, log

    def test_each_plugin_changes_what_the_game_does_only_while_its_feature_is_on(self):
        red, green, yellow = (255, 0, 0), (0, 255, 0), (255, 255, 0)
        cases = [
            # features on, group_3, bar width, colour, capture
            ((), None, 200, red, 0),
            (("short-bar",), None, 40, red, 0),
            (("green",), None, 200, green, 0),
            (("green",), 2, 200, yellow, 0),
            (("green",), 0, 200, red, 0),
            (("green",), 3, 200, red, 0),  # past the site's two values: the instruction stays
            (("short-bar", "green", "capture"), None, 40, green, 1),
        ]
        for enabled, group_3, width, colour, capture in cases:
            with self.subTest(enabled=enabled, group_3=group_3):
                bar, got, replies, log = self.run_case(enabled, group_3)
                self.assertEqual((bar, got), (width, colour), log)
                sites = replies["mod_sites"]
                self.assertEqual((sites["clamp"]["sites"], sites["immediate"]["sites"]), (1, 1), sites)
                self.assertEqual(sites["clamp"]["live"], 1 if "short-bar" in enabled else 0, sites)
                self.assertEqual("corvantix: draw-distance clamp on at 1 site(s)" in log, "short-bar" in enabled, log)
                if "green" in enabled and group_3 != 0:
                    self.assertIn("corvantix: immediate selectors: group 3 = %d (1 site(s))" % (group_3 or 1), log)
                self.assertEqual("corvantix: immediate selector group_3 = 3: no [[mod_immediate.sites]] entry of group 3 "
                                 "lists 3 values; its sites keep their own immediate" in log, group_3 == 3, log)
                gte = replies["gte_presentation"]
                self.assertEqual(gte["capture"], capture, gte)
                if capture:
                    newest = gte["records"][2]
                    self.assertEqual((newest["sx"], newest["sy"], newest["sz"], newest["valid"]), (179, 129, 1000, 1),
                                     gte)
                    self.assertEqual((newest["focal"], newest["x_focal"], newest["ofx"], newest["ofy"],
                                      newest["near"]), (200.0, 200.0, 160.0, 120.0, 100.0), gte)
                else:
                    self.assertEqual(gte["records"], [], gte)

    def test_the_sites_apply_on_every_interpreter_path(self):
        for env in ({"PSX_INTERP_FAST": "0"}, {"PSX_INTERP_FAST_VERIFY": "1"}):
            with self.subTest(env=env):
                bar, colour, _, log = self.run_case(("short-bar", "green"), 2, env)
                self.assertEqual((bar, colour), (40, (255, 255, 0)), log)
                self.assertNotIn("differs from the plain path", log)


if __name__ == "__main__":
    unittest.main()
