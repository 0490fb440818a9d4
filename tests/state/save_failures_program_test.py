#!/usr/bin/env python3
"""The real program, copied into a fresh folder and run on the demo disc with the debug server: a
save that cannot be written says why (a full disk, something that is not a regular file under the
slot's name) on the display, in the log and in savestate_status, and leaves the slot's earlier
state as it was."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_endings_program_test import DEMO, ProgramCase, Run, ask, free_port  # noqa: E402
from full_disk import fill_disk  # noqa: E402


class SaveFailures(ProgramCase):
    def save(self, r, slot, generation):
        self.assertTrue(ask(r.port, {"cmd": "savestate", "op": "save", "slot": slot, "id": 1})["ok"])
        deadline = time.time() + 30
        while True:
            st = ask(r.port, {"cmd": "savestate_status", "id": 2})
            if st["generation"] > generation:
                return st
            self.assertLess(time.time(), deadline, st)
            time.sleep(0.02)

    def test_a_failed_save_says_why_and_keeps_the_slot(self):
        # The states folder on a small file system of its own, which the test can fill up.
        folder = os.path.join(self.tmp, "bin", "openbios")
        os.makedirs(folder)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", folder], capture_output=True).returncode:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(subprocess.run, ["umount", "-l", folder], capture_output=True)
        r = Run(self, ["--disc", DEMO], port=free_port())
        r.wait_frame(30)
        st = self.save(r, 3, 0)
        self.assertEqual((st["last_op"], st["last_slot"], st["last_ok"], st["reason"]), ("save", 3, 1, ""), st)
        (slot3,) = [n for n in os.listdir(folder) if n.endswith("_slot03.pst")]
        slot3 = os.path.join(folder, slot3)
        with open(slot3, "rb") as f:
            kept = f.read()
        slot4 = slot3.replace("_slot03.pst", "_slot04.pst")

        filler = os.path.join(folder, "filler")

        def disk_full():
            fill_disk(filler)

        def folder_in_the_way():
            os.mkdir(slot4)

        cases = (
            ("a full disk", disk_full, 3, "the disk is full", "No space left on device"),
            ("a folder under the slot's name", folder_in_the_way, 4, "its file is not a regular file", slot4),
        )
        generation = st["generation"]
        for name, make, slot, reason, detail in cases:
            with self.subTest(name):
                make()
                st = self.save(r, slot, generation)
                generation = st["generation"]
                shown = "Save failed slot %d: %s" % (slot, reason)
                self.assertEqual((st["last_op"], st["last_slot"], st["last_ok"], st["reason"]),
                                 ("save", slot, 0, shown), st)
                deadline = time.time() + 10
                while "corvantix: osd: " + shown not in r.out() and time.time() < deadline:
                    time.sleep(0.02)
                out = r.out()
                self.assertIn("corvantix: osd: " + shown + "\n", out)
                log = [l for l in out.splitlines() if l.startswith("savestate: SAVE FAILED slot %d " % slot)]
                self.assertEqual(len(log), 1, out)
                self.assertIn(reason, log[0])
                self.assertIn(detail, log[0])
        # The earlier state of slot 3 is untouched, no temporary is left behind, and the folder
        # is still a folder.
        with open(slot3, "rb") as f:
            self.assertEqual(f.read(), kept)
        self.assertEqual([n for n in os.listdir(folder) if n.endswith(".tmp")], [])
        self.assertTrue(os.path.isdir(slot4))
        # With the obstacles gone the same saves succeed and the reason is cleared.
        os.remove(filler)
        os.rmdir(slot4)
        for slot in (3, 4):
            st = self.save(r, slot, generation)
            generation = st["generation"]
            self.assertEqual((st["last_slot"], st["last_ok"], st["reason"]), (slot, 1, ""), st)
        self.assertTrue(os.path.isfile(slot4))
        ask(r.port, {"cmd": "quit", "id": 9})
        self.assertEqual(r.wait(), 0, r.out())

    def test_a_save_on_a_full_disk_leaves_no_folder_and_one_past_the_size_limit_says_so(self):
        # The saves folder ([memcard] dir) on a small file system of its own, full before the
        # start: the first save would make the BIOS folder for its file and cannot write into it.
        saves = os.path.join(self.tmp, "saves")
        os.makedirs(saves)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", saves], capture_output=True).returncode:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(subprocess.run, ["umount", "-l", saves], capture_output=True)
        with open(os.path.join(self.tmp, "bin", "settings.toml"), "w") as f:
            f.write('[memcard]\ndir = "%s"\n' % saves)
        fill_disk(os.path.join(saves, "filler"))
        before = sorted(os.listdir(saves))
        r = Run(self, ["--disc", DEMO], port=free_port())
        r.wait_frame(30)
        st = self.save(r, 3, 0)
        self.assertEqual((st["last_slot"], st["last_ok"], st["reason"]), (3, 0, "Save failed slot 3: the disk is full"),
                         st)
        self.assertEqual(sorted(os.listdir(saves)), before, "the failed save made no folder")
        ask(r.port, {"cmd": "quit", "id": 9})
        self.assertEqual(r.wait(), 0, r.out())
        os.remove(os.path.join(saves, "filler"))

        # A file-size limit (ulimit -f) below a state's size: the reason names the limit.
        import resource

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (8 * 1024, resource.RLIM_INFINITY))
        r = Run(self, ["--disc", DEMO], port=free_port(), preexec=limit)
        r.wait_frame(30)
        st = self.save(r, 4, 0)
        self.assertEqual((st["last_slot"], st["last_ok"], st["reason"]),
                         (4, 0, "Save failed slot 4: the file is too large for the file-size limit (ulimit -f)"), st)
        self.assertEqual([n for dp, _, ns in os.walk(saves) for n in ns if "slot04" in n], [], "nothing is left")
        ask(r.port, {"cmd": "quit", "id": 9})
        self.assertEqual(r.wait(), 0, r.out())


if __name__ == "__main__":
    unittest.main()
