#!/usr/bin/env python3
"""The real program, copied into a fresh folder and run headless on the demo disc, writing where
someone else can put files or where a second copy writes too: a FIFO and a link planted at the names
the slot, thumbnail, BIOS-isolation marker and capture-frame writers once used neither stall the game
nor write through the link; two copies started from one folder saving one slot at the same moments
always leave a slot that loads; and a second copy recording to the replay name or capturing into the
folder a running copy holds is refused at its start with the reason, and what a recording killed during
its final write left is swept by age."""
import os
import struct
import subprocess
import sys
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_endings_program_test import DEMO, ProgramCase, Run, ask, blob_ok, free_port  # noqa: E402

SAVES = 40


class SharedFolderWrites(ProgramCase):
    def states(self):
        return os.path.join(self.tmp, "bin", "openbios")

    def slot_file(self, slot):
        (name,) = [n for n in os.listdir(self.states()) if n.endswith("_slot%02d.pst" % slot)]
        return os.path.join(self.states(), name)

    def request(self, r, op, slot, timeout=10):
        """Asks for a save or a load and waits for its outcome; the status reply."""
        before = ask(r.port, {"cmd": "savestate_status", "id": 2})["generation"]
        reply = ask(r.port, {"cmd": "savestate", "op": op, "slot": slot, "id": 1})
        self.assertTrue(reply["ok"], reply)
        deadline = time.time() + timeout
        while True:
            st = ask(r.port, {"cmd": "savestate_status", "id": 2})
            if st["generation"] >= reply["generation"] and st["generation"] > before:
                return st
            self.assertLess(time.time(), deadline, "no answer within %s s: %s" % (timeout, st))
            time.sleep(0.01)

    def quit(self, r):
        ask(r.port, {"cmd": "quit", "id": 9})
        self.assertEqual(r.wait(), 0, r.out())

    def test_planted_fifos_and_links_are_neither_waited_on_nor_followed(self):
        victim = os.path.join(self.tmp, "victim.txt")
        with open(victim, "w") as f:
            f.write("precious\n")
        # Before the first start: a link where the BIOS-isolation marker's temporary was written.
        os.symlink(victim, os.path.join(self.tmp, "bin", ".pst_bios_isolated.tmp"))
        r = Run(self, ["--disc", DEMO], port=free_port())
        r.wait_frame(30)
        self.assertEqual(self.request(r, "save", 2)["last_ok"], 1)
        self.assertTrue(os.path.isfile(os.path.join(self.tmp, "bin", ".pst_bios_isolated")))
        pst = self.slot_file(2)
        thumb = pst[:-4] + ".thumb"
        for planted, kind in ((pst + ".tmp", "fifo"), (thumb + ".tmp", "link")):
            os.mkfifo(planted) if kind == "fifo" else os.symlink(victim, planted)
        r2_pst = pst.replace("_slot02.", "_slot03.")
        os.symlink(victim, r2_pst + ".tmp")
        os.mkfifo(r2_pst[:-4] + ".thumb.tmp")
        for slot in (2, 3, 2):
            t0 = time.time()
            st = self.request(r, "save", slot, timeout=5)
            self.assertEqual(st["last_ok"], 1, st)
            self.assertLess(time.time() - t0, 5)
        # The game runs on and answers.
        now = ask(r.port, {"cmd": "frame", "id": 3})["frame"]
        r.wait_frame(now + 20)
        self.assertEqual(self.request(r, "load", 3)["last_ok"], 1)
        self.quit(r)
        with open(victim) as f:
            self.assertEqual(f.read(), "precious\n")
        for path in (pst, r2_pst, thumb):
            self.assertFalse(os.path.islink(path), path)
        self.assertTrue(os.path.exists(pst + ".tmp") and os.path.islink(thumb + ".tmp"))

        # Capture frames: a FIFO and a link at the first two pictures' old temporary names.
        frames = os.path.join(self.tmp, "frames")
        os.makedirs(frames)
        os.mkfifo(os.path.join(frames, "frame_000001.png.tmp"))
        os.symlink(victim, os.path.join(frames, "frame_000002.png.tmp"))
        c = Run(self, ["--disc", DEMO, "--capture-out", frames, "--capture-to", "4"])
        self.assertEqual(c.wait(timeout=60), 0, c.out())
        for n in range(5):
            self.assertTrue(os.path.isfile(os.path.join(frames, "frame_%06d.png" % n)), n)
        with open(victim) as f:
            self.assertEqual(f.read(), "precious\n")

    def test_two_copies_saving_one_slot_at_the_same_moments_leave_a_slot_that_loads(self):
        a = Run(self, ["--disc", DEMO], port=free_port())
        b = Run(self, ["--disc", DEMO], port=free_port())
        a.wait_frame(30)
        b.wait_frame(30)
        outcomes = []

        def save(r):
            outcomes.append(self.request(r, "save", 1, timeout=20)["last_ok"])

        starts = []
        for n in range(SAVES):
            if n % 10 == 5:
                # A copy starting while the two save sweeps nothing they are writing.
                starts.append(Run(self, ["--disc", DEMO, "--capture-to", "2"]))
            both = [threading.Thread(target=save, args=(r,)) for r in (a, b)]
            for t in both:
                t.start()
            for t in both:
                t.join()
            with open(self.slot_file(1), "rb") as f:
                self.assertTrue(blob_ok(f.read()), "save %d left a damaged slot" % n)
            if n % 10 == 9:
                self.assertEqual(self.request(a if n % 20 == 9 else b, "load", 1)["last_ok"], 1, n)
        self.assertEqual(outcomes, [1] * (2 * SAVES))
        for c in starts:
            self.assertEqual(c.wait(timeout=60), 0, c.out())
            self.assertNotIn("left by a save that did not complete", c.out())
        self.quit(a)
        self.quit(b)
        self.assertEqual([n for n in os.listdir(self.states()) if n.endswith(".tmp")], [])

    def test_a_second_copy_cannot_take_a_running_copys_replay_name_or_capture_folder(self):
        replay = os.path.join(self.tmp, "r.crvnpl")
        frames = os.path.join(self.tmp, "frames")
        # What recordings killed during their final write left beside their files: taken at the
        # next recording's start once older than any final write, unless their writer still runs.
        gone = subprocess.Popen(["true"])
        gone.wait()
        old = time.time() - 3600
        leftovers = {"old.crvnpl.tmpQx81Za": (old, False), "new.crvnpl.tmpQx81Zb": (time.time(), True),
                     "x.crvnpl.%d.ab12.tmp" % gone.pid: (old, False),
                     "x.crvnpl.%d.ab13.tmp" % os.getpid(): (old, True)}
        for name, (when, _) in leftovers.items():
            with open(os.path.join(self.tmp, name), "wb") as f:
                f.write(b"CRVN cut")
            os.utime(os.path.join(self.tmp, name), (when, when))
        first = Run(self, ["--disc", DEMO, "--capture-out", frames, "--capture-every", "50"], port=free_port(),
                    env={"PSX_REPLAY_RECORD_FILE": replay, "PSX_REPLAY_RECORD_BOOT": "1"})
        first.wait_frame(30)
        for name, (_, kept) in leftovers.items():
            self.assertEqual(os.path.exists(os.path.join(self.tmp, name)), kept, name)
        cases = (
            ("same replay name", [], {"PSX_REPLAY_RECORD_FILE": replay, "PSX_REPLAY_RECORD_BOOT": "1",
                                      "PSX_REPLAY_EXIT_AT_END": "1"},
             5, "Replay not recorded: another running copy is recording to this file"),
            ("same replay name, anchored later", [], {"PSX_REPLAY_RECORD_FILE": replay, "PSX_REPLAY_RECORD_AT": "300",
                                                      "PSX_REPLAY_EXIT_AT_END": "1"},
             5, "Replay not recorded: another running copy is recording to this file"),
            ("same capture folder", ["--capture-out", frames], {},
             2, "corvantix capture: %s is in use by another running capture; not started" % frames),
        )
        for name, args, env, status, said in cases:
            with self.subTest(name):
                t0 = time.time()
                second = Run(self, ["--disc", DEMO, "--capture-to", "100000"] + args, env=env)
                self.assertEqual(second.wait(timeout=60), status, second.out())
                self.assertLess(time.time() - t0, 20)
                self.assertIn(said, second.out())
        # The first copy's recording and capture were not disturbed.
        self.quit(first)
        self.assertIn("replay_recorded: path=%s" % replay, first.out())
        self.assertTrue(os.path.isfile(replay))
        self.assertTrue(os.path.isfile(os.path.join(frames, "frame_000000.png")))
        self.assertFalse(os.path.exists(replay + ".lock"), "the lock goes with its holder")
        # Once the first copy has ended, the folder is free again.
        again = Run(self, ["--disc", DEMO, "--capture-out", frames, "--capture-to", "2"])
        self.assertEqual(again.wait(timeout=60), 0, again.out())


if __name__ == "__main__":
    unittest.main()
