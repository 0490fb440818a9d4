#!/usr/bin/env python3
"""A game's disc roster changed through the debug server, as the tray's change does it: a cut copy
in the roster is refused at the change with an on-screen line naming it, the disc in the drive
stays, and a whole disc of the roster still goes in."""
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import program_folder  # noqa: E402
from debug_client import ask_json, free_port  # noqa: E402

EXE = program_folder.program_exe()
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(EXE)))
DEMO = os.path.join(BUILD, "demo", "demo.iso")
DEMO_EXE = os.path.join(BUILD, "demo", "disc", "DEMO.EXE")


class RosterChange(unittest.TestCase):
    def test_a_cut_disc_is_refused_at_the_change_and_the_disc_in_the_drive_stays(self):
        tmp = program_folder.private_root("cvx_roster_")
        os.makedirs(os.path.join(tmp, "bin"))
        exe = program_folder.program_copy(os.path.join(tmp, "bin"), EXE)
        whole = os.path.join(tmp, "whole.iso")
        cut = os.path.join(tmp, "cut.iso")
        shutil.copy(DEMO, whole)
        sectors = os.path.getsize(DEMO) // 2048
        with open(DEMO, "rb") as f, open(cut, "wb") as o:
            o.write(f.read(100 * 2048))
        with open(os.path.join(tmp, "game.toml"), "w") as f:
            f.write('[game]\nname = "Set"\nid = "corvantix-demo"\nexe = "%s"\nentry_pc = "80010000"\n'
                    'discs = ["%s", "%s", "%s"]\n' % (DEMO_EXE, whole, cut, whole))
        port = free_port()
        out_path = os.path.join(tmp, "out.txt")
        env = dict(os.environ, PSX_DEBUG_SERVER="1", SDL_AUDIODRIVER="dummy")
        with open(out_path, "w") as out:
            p = subprocess.Popen([exe, "--no-launcher", "--headless", "--game", os.path.join(tmp, "game.toml"),
                                  "--disc", whole, "--debug-port", str(port)],
                                 cwd=tmp, env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            want = "corvantix: debug server LISTENING on 127.0.0.1:%d" % port
            for _ in range(400):
                if want in open(out_path).read() or p.poll() is not None:
                    break
                time.sleep(0.025)
            self.assertIn(want, open(out_path).read())
            line = ("Disc 2 was not inserted: The disc image is cut short: it holds 100 sectors, its volume "
                    "declares %d. Disc 1 stays in the drive." % sectors)
            refused = ask_json(port, {"cmd": "disc_select", "n": 2, "id": 1})
            self.assertEqual((refused["ok"], refused["selected"], refused["sectors"], refused.get("error")),
                             (False, 1, sectors, line), refused)
            log = ask_json(port, {"cmd": "disc_tray_log", "id": 2})
            self.assertEqual(log["events"][-1]["result"], "refused", log)
            # The whole copy at place 3 still goes in.
            taken = ask_json(port, {"cmd": "disc_select", "n": 3, "id": 3})
            self.assertEqual((taken["ok"], taken["selected"]), (True, 3), taken)
            ask_json(port, {"cmd": "quit", "id": 4})
            p.wait(timeout=30)
            text = open(out_path).read()
            self.assertIn("corvantix: osd: " + line + "\n", text)
            self.assertIn("corvantix: osd: Disc 3 inserted\n", text)
            self.assertNotIn("Disc 2 inserted", text)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
