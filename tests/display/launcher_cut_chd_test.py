"""A multi-track CHD cut inside its data track, named on the program's command line with the
launcher first: the launcher's check refuses it with the cut-short sentence and PLAY stays grey (a
real click on it starts nothing; the script then closes the window), while the whole disc's CHD
is verified and PLAY starts it."""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cvx_display as d  # noqa: E402
import multitrack_chd  # noqa: E402

PLAY = "click:971,818"  # at the footer's right edge of the 1100 x 880 window


class LauncherCutChd(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        if not multitrack_chd.have_chdman():
            self.skipTest("chdman not installed")
        self.tmp = d.tmpdir("cvx-launcher-cut-chd-")
        self.exe = d.program_copy(self.tmp)
        self.texts = os.path.join(self.tmp, "texts.txt")
        self.whole, self.cut = multitrack_chd.make(self.tmp, d.DEMO)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def drawn(self):
        return " ".join(t for t, _ in d.drawn_rows(self.texts))

    def test_cut_chd_keeps_play_grey_and_the_whole_one_plays(self):
        p = self.launch("wait:15;%s;wait:30;quit" % PLAY, ["--disc", self.cut])
        self.assertEqual(self.finish(p), 0, self.logs()[-3000:])
        logs = self.logs()
        # The click did nothing: the script ran out and closed the window without a game.
        self.assertIn("corvantix: launcher closed; exiting.\n", logs)
        self.assertNotIn("executing from PC", logs)
        shown = self.drawn()
        self.assertIn(multitrack_chd.cut_sentence(), shown)
        self.assertNotIn("Disc verified", shown)

        p = self.launch("wait:15;%s;wait:1000000" % PLAY, ["--disc", self.whole])
        try:
            self.assertTrue(d.wait_for(lambda: "executing from PC" in self.logs() or p.poll() is not None, 90),
                            self.logs()[-3000:])
            self.assertIn("Disc verified", self.drawn())
            self.assertIn("executing from PC", self.logs())
            p.terminate()
        finally:
            self.finish(p)
        self.assertNotIn("cut short", self.logs())


if __name__ == "__main__":
    unittest.main()
