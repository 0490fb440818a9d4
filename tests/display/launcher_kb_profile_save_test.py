"""A keyboard profile saved from the launcher's controller page as a player saves it (the "Save
as..." button, a name typed, "Save"; then the same again, which replaces it): the profile is
replaced like every other player file, by a whole new file renamed over it, never written into
the old one or through a link planted at a temporary's name beside it."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

# The controller page at the launcher's first size, laid out with the fonts the program ships:
# "Save as..." in the profile row, then the dialog's Save (or Replace) button.
SAVE_AS = (795, 660)
SAVE = (576, 504)


class LauncherKbProfileSave(unittest.TestCase):
    def save(self, tmp, exe, xdg=None):
        script = "view:controller;wait:10;click:%d,%d;wait:10;text:mine;wait:5;click:%d,%d;wait:10;quit" % (
            SAVE_AS + SAVE)
        texts = os.path.join(tmp, "texts.txt")
        e = d.env_for_launcher(LNG_SCRIPT=script, LNG_TEXTS_OUT=texts, XDG_CONFIG_HOME=xdg or os.path.join(tmp, "xdg"))
        out = subprocess.run([exe], cwd=tmp, env=e, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             errors="replace", timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr[-3000:])
        with open(texts, encoding="utf-8") as f:
            self.assertIn("Profile saved: mine", [l.split("\t")[0] for l in f.read().splitlines()])

    def test_a_saved_profile_is_replaced_whole(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        folder = os.path.join(tmp, "xdg", "corvantix", "keyboard-profiles")
        profile = os.path.join(folder, "mine.ini")
        self.save(tmp, exe)
        with open(profile) as f:
            first = f.read()
        self.assertIn("[player1]", first)
        kept = os.path.join(tmp, "kept.ini")
        os.link(profile, kept)
        victim = os.path.join(tmp, "victim.txt")
        with open(victim, "w") as f:
            f.write("someone else's file\n")
        os.symlink(victim, profile + ".tmp")
        self.save(tmp, exe)
        with open(victim) as f:
            self.assertEqual(f.read(), "someone else's file\n")
        self.assertTrue(os.path.isfile(profile) and not os.path.islink(profile))
        self.assertNotEqual(os.stat(profile).st_ino, os.stat(kept).st_ino, "the profile was written in place")
        with open(profile) as f, open(kept) as g:
            self.assertEqual(f.read(), g.read())
        os.remove(profile + ".tmp")
        self.assertEqual(sorted(os.listdir(folder)), ["mine.ini"])

    def test_a_profile_of_a_long_folder_is_saved_there_whole(self):
        # An install and a configuration folder of over 1,015 characters: the profile lands in its
        # folder, named whole, and nothing is written anywhere else.
        tmp = d.tmpdir()
        long_parent = d.program_folder.long_parent(tmp)
        exe = d.program_copy(long_parent)
        self.assertEqual(len(os.path.dirname(exe)), 1015)
        before = set(os.path.join(r, n) for r, _, names in os.walk(tmp) for n in names)
        xdg = os.path.join(long_parent, "xdg")
        self.save(tmp, exe, xdg)
        profile = os.path.join(xdg, "corvantix", "keyboard-profiles", "mine.ini")
        self.assertGreater(len(profile), 1024)
        with open(profile) as f:
            self.assertIn("[player1]", f.read())
        made = set(os.path.join(r, n) for r, _, names in os.walk(tmp) for n in names) - before
        outside = [p for p in made if not p.startswith(os.path.dirname(exe) + os.sep) and p != profile
                   and p != os.path.join(tmp, "texts.txt")]
        self.assertEqual(outside, [])


if __name__ == "__main__":
    unittest.main()
