"""Two installed packages whose features both open an HD texture pack (one plugin, claimed twice):
a player who finds them both on (as they are by default) or ticks them both in the launcher's Mods
view sees the clash on their rows at once, in the words PLAY refuses with, before pressing PLAY;
PLAY then refuses with that same reason and the launcher stays open."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

AAA_BOX = "click:65,376"  # the first HD feature's checkbox in the Mods view's list
PLAY = "click:971,818"    # at the footer's right edge of the 1100 x 880 window
CLASH = "bbb.hd/hd collides at plugin:psx.hd-textures with aaa.hd/hd"


class LauncherModClash(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-mod-clash-")
        self.exe = d.program_copy(self.tmp)
        self.texts = os.path.join(self.tmp, "texts.txt")
        for package_id in ("aaa.hd", "bbb.hd"):
            folder = os.path.join(os.path.dirname(self.exe), "mods", "installed", package_id, "1.0.0")
            os.makedirs(folder)
            with open(os.path.join(folder, "manifest.toml"), "w") as f:
                f.write(d.hd_pack_manifest(package_id, package_id))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def drawn_after(self, steps):
        p = self.launch("wait:5;view:mods;wait:5;%s;wait:5;quit" % steps, args=["--disc", d.DEMO])
        self.assertEqual(self.finish(p, 120), 0, self.logs()[-3000:])
        return d.drawn_rows(self.texts)

    def test_ticking_both_marks_the_clash_play_refuses(self):
        # Both on by default, and both on after one is unticked and ticked again: PLAY not pressed.
        for steps in ("wait:1", "%s;wait:5;%s" % (AAA_BOX, AAA_BOX)):
            rows = self.drawn_after(steps)
            texts = [t for t, _ in rows]
            self.assertIn(CLASH, texts, (steps, texts))
            self.assertNotIn("executing from PC", self.logs())
            # Both rows carry the mark, which sets their names right of an unmarked row's.
            x = {t: box[0] for t, box in rows}
            self.assertGreater(x["HD textures aaa.hd"], x["Fast Loading (host pacing) Fast Loading"], steps)
            self.assertGreater(x["HD textures bbb.hd"], x["Fast Loading (host pacing) Fast Loading"], steps)
        # PLAY refuses with the same words and the launcher stays until asked to close.
        texts = [t for t, _ in self.drawn_after("%s;wait:5;%s;wait:5;%s;wait:10" % (AAA_BOX, AAA_BOX, PLAY))]
        self.assertIn(CLASH, texts, texts)
        out = self.logs()
        self.assertIn("corvantix: launcher closed; exiting.", out)
        self.assertNotIn("executing from PC", out)


if __name__ == "__main__":
    unittest.main()
