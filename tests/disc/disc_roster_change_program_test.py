#!/usr/bin/env python3
"""A game's disc roster changed through the debug server, as the tray's change does it: a cut copy
in the roster is refused at the change with an on-screen line naming it (a multi-track CHD cut
inside its data track as a cut ISO), the disc in the drive stays, and a whole disc of the roster
still goes in."""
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
import multitrack_chd  # noqa: E402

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
        roster = [whole, cut, whole]
        # Without chdman only the cut ISO is tried.
        if multitrack_chd.have_chdman():
            roster += multitrack_chd.make(tmp, DEMO)[::-1]
        with open(os.path.join(tmp, "game.toml"), "w") as f:
            f.write('[game]\nname = "Set"\nid = "corvantix-demo"\nexe = "%s"\nentry_pc = "80010000"\n'
                    'discs = [%s]\n' % (DEMO_EXE, ", ".join('"%s"' % d for d in roster)))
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
            cut_lines = {
                2: ("Disc 2 was not inserted: The disc image is cut short: it holds 100 sectors, its volume "
                    "declares %d. Disc 1 stays in the drive." % sectors),
                4: "Disc 4 was not inserted: %s Disc 3 stays in the drive." % multitrack_chd.cut_sentence(),
            }
            asked = 0
            # The refusals and the whole discs in turn: 2 is refused with 1 in the drive, 3 goes in,
            # 4 is refused with 3 in the drive, and the whole CHD at 5 goes in.
            steps = ((2, 1), (3, 1), (4, 3), (5, 3))[:len(roster) - 1]
            for n, before in steps:
                asked += 1
                r = ask_json(port, {"cmd": "disc_select", "n": n, "id": asked})
                if n in cut_lines:
                    self.assertEqual((r["ok"], r["selected"], r["sectors"], r.get("error")),
                                     (False, before, sectors, cut_lines[n]), r)
                    asked += 1
                    log = ask_json(port, {"cmd": "disc_tray_log", "id": asked})
                    self.assertEqual(log["events"][-1]["result"], "refused", log)
                else:
                    self.assertEqual((r["ok"], r["selected"]), (True, n), r)
            ask_json(port, {"cmd": "quit", "id": asked + 1})
            p.wait(timeout=30)
            text = open(out_path).read()
            for n, _ in steps:
                if n in cut_lines:
                    self.assertIn("corvantix: osd: " + cut_lines[n] + "\n", text)
                    self.assertNotIn("Disc %d inserted" % n, text)
                else:
                    self.assertIn("corvantix: osd: Disc %d inserted\n" % n, text)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
