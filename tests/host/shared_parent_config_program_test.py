#!/usr/bin/env python3
"""A game.toml in a folder above the program's that every user may write (a sticky, mode 1777
folder such as /tmp) configures nothing: a copy of the program in a folder below it starts the
demo disc unconfigured, and never says "loaded game config". The same file in a parent only its
owner may write is the upward search's ordinary find, and is taken: the fixture would be read if
the folder's mode allowed it."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]
PLANTED = ('[game]\nname = "Planted"\nid = "planted"\nexe = "DEMO.EXE"\nload_address = "80010000"\n'
           'text_size = "1000"\n')


def run_below(parent_mode):
    """The program in <root>/shared/player, a game.toml in <root>/shared made `parent_mode`;
    returns the run's output and the planted file's path."""
    root = program_folder.private_root("cvx_shared_parent_")
    shared = os.path.join(root, "shared")
    os.makedirs(shared)
    planted = os.path.join(shared, "game.toml")
    with open(planted, "w") as f:
        f.write(PLANTED)
    os.chmod(shared, parent_mode)
    exe = program_folder.program_copy(os.path.join(shared, "player"), EXE)
    r = subprocess.run([exe, "--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "30"],
                       cwd=os.path.dirname(exe), env=dict(os.environ, SDL_AUDIODRIVER="dummy"),
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    return r, planted


class SharedParentConfig(unittest.TestCase):
    def test_a_world_writable_parent_configures_nothing(self):
        r, planted = run_below(0o1777)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
        self.assertNotIn("loaded game config", r.stdout + r.stderr)
        self.assertNotIn("Planted", r.stdout + r.stderr)

    def test_a_parent_only_its_owner_writes_is_searched(self):
        r, planted = run_below(0o755)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
        self.assertIn("corvantix: loaded game config %s (Planted, planted)\n" % planted, r.stdout)


if __name__ == "__main__":
    unittest.main()
