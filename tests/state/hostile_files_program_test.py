#!/usr/bin/env python3
"""The real program, copied into a fresh folder and run headless on the demo disc as a player or a
tool runs it: a FIFO named as a save state, a slot file, a slot's thumbnail or a replay is refused
as not a regular file at once while the game runs on; a recording that could never be saved is
refused at the start; a changed version word or checksum tag reads as damage; and what a killed
earlier run left (unfinished capture pictures, half-unpacked mod installs) is swept away."""
import os
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_endings_program_test import DEMO, ProgramCase, Run, ask, free_port  # noqa: E402
from full_disk import fill_disk  # noqa: E402

NOT_REGULAR = "not a regular file (a folder, FIFO, socket or device)"


class HostileFiles(ProgramCase):
    def save(self, r, slot):
        before = ask(r.port, {"cmd": "savestate_status", "id": 2})["generation"]
        self.assertTrue(ask(r.port, {"cmd": "savestate", "op": "save", "slot": slot, "id": 1})["ok"])
        return self.status_after(r, before)

    def status_after(self, r, generation, timeout=30):
        deadline = time.time() + timeout
        while True:
            st = ask(r.port, {"cmd": "savestate_status", "id": 2})
            if st["generation"] > generation:
                return st
            self.assertLess(time.time(), deadline, st)
            time.sleep(0.02)

    def wait_out(self, r, text, timeout):
        deadline = time.time() + timeout
        while text not in r.out():
            self.assertLess(time.time(), deadline, "%r not said within %s s:\n%s" % (text, timeout, r.out()[-3000:]))
            time.sleep(0.02)

    def frame(self, r):
        return ask(r.port, {"cmd": "frame", "id": 3}).get("frame", 0)

    def slot_file(self, slot):
        folder = os.path.join(self.tmp, "bin", "openbios")
        (name,) = [n for n in os.listdir(folder) if n.endswith("_slot%02d.pst" % slot)]
        return os.path.join(folder, name)

    def test_special_files_are_refused_at_once_and_the_game_runs_on(self):
        # A slot saved once gives the names; then FIFOs take the slot file's and the thumbnail's places.
        r = Run(self, ["--disc", DEMO], port=free_port())
        r.wait_frame(30)
        self.assertEqual(self.save(r, 2)["last_ok"], 1)
        pst = self.slot_file(2)
        thumb = pst[:-4] + ".thumb"
        self.assertTrue(os.path.isfile(thumb))
        with open(pst, "rb") as f:
            good = f.read()
        for path in (pst, thumb):
            os.remove(path)
            os.mkfifo(path)

        # A client's load of the slot, while the game runs.
        generation = ask(r.port, {"cmd": "savestate_status", "id": 2})["generation"]
        start = time.time()
        self.assertTrue(ask(r.port, {"cmd": "savestate", "op": "load", "slot": 2, "id": 4})["ok"])
        st = self.status_after(r, generation, timeout=2)
        self.assertLess(time.time() - start, 2)
        self.assertEqual((st["last_op"], st["last_ok"]), ("load", 0), st)
        self.assertIn("not a regular file", st["reason"])
        now = self.frame(r)
        r.wait_frame(now + 30)
        ask(r.port, {"cmd": "quit", "id": 9})
        self.assertEqual(r.wait(), 0, r.out())

        fifo = os.path.join(self.tmp, "fifo")
        os.mkfifo(fifo)
        # The roads that name a file at the start: each refuses within two seconds.
        starts = (
            ("--load-state", ["--load-state", fifo, "--capture-to", "600"], {}, 2,
             "savestate: cannot load '%s': is %s" % (fifo, NOT_REGULAR)),
            ("--replay", ["--replay", fifo, "--capture-to", "600"], {"PSX_REPLAY_EXIT_AT_END": "1"}, 4,
             "Replay not played: the file is " + NOT_REGULAR),
            ("PSX_REPLAY_FILE", ["--capture-to", "600"], {"PSX_REPLAY_FILE": fifo, "PSX_REPLAY_EXIT_AT_END": "1"}, 4,
             "Replay not played: the file is " + NOT_REGULAR),
        )
        for name, args, env, status, said in starts:
            with self.subTest(name):
                t0 = time.time()
                run = Run(self, ["--disc", DEMO] + args, env=env)
                self.assertEqual(run.wait(timeout=30), status, run.out())
                self.assertLess(time.time() - t0, 10)
                self.assertIn(said, run.out())

        # PSX_LOAD_SLOT over the FIFO: refused by name while the run goes on from power-on.
        with self.subTest("PSX_LOAD_SLOT"):
            run = Run(self, ["--disc", DEMO], env={"PSX_LOAD_SLOT": "2"}, port=free_port())
            self.wait_out(run, NOT_REGULAR, 10)
            run.wait_frame(60)
            ask(run.port, {"cmd": "quit", "id": 9})
            self.assertEqual(run.wait(), 0, run.out())

        # The slot file back in place of the FIFO loads again (the thumbnail FIFO is left: the
        # load does not need it).
        os.remove(pst)
        with open(pst, "wb") as f:
            f.write(good)
        run = Run(self, ["--disc", DEMO, "--load-state", pst, "--capture-to", "30"])
        self.assertEqual(run.wait(), 0, run.out())

    def test_a_recording_that_cannot_be_saved_is_refused_at_the_start(self):
        plain = os.path.join(self.tmp, "plain")
        with open(plain, "w") as f:
            f.write("x")
        cases = (
            ("missing folder", {"PSX_REPLAY_RECORD_FILE": "/nonexistent/dir/r.crvnpl", "PSX_REPLAY_RECORD_BOOT": "1"},
             "Replay not recorded: the file cannot be created (No such file or directory)"),
            ("a file as its folder", {"PSX_REPLAY_RECORD_FILE": plain + "/r.crvnpl", "PSX_REPLAY_RECORD_BOOT": "1"},
             "Replay not recorded: the file cannot be created (Not a directory)"),
            ("anchored, missing folder", {"PSX_REPLAY_RECORD_FILE": "/nonexistent/dir/r.crvnpl",
                                          "PSX_REPLAY_RECORD_AT": "300"},
             "Replay not recorded: the file cannot be created (No such file or directory)"),
            ("a start frame past reach", {"PSX_REPLAY_RECORD_FILE": os.path.join(self.tmp, "r.crvnpl"),
                                          "PSX_REPLAY_RECORD_AT": "99999999"},
             "Replay not recorded: PSX_REPLAY_RECORD_AT=99999999 is past frame"),
            ("a start frame that is no number", {"PSX_REPLAY_RECORD_FILE": os.path.join(self.tmp, "r.crvnpl"),
                                                 "PSX_REPLAY_RECORD_AT": "soon"},
             "Replay not recorded: PSX_REPLAY_RECORD_AT=soon is not a frame number"),
        )
        for name, env, said in cases:
            with self.subTest(name):
                r = Run(self, ["--disc", DEMO, "--capture-to", "100000"], env=dict(env, PSX_REPLAY_EXIT_AT_END="1"))
                # Status 5 (nothing recorded) at the first frame, not at frame 100000.
                self.assertEqual(r.wait(timeout=60), 5, r.out())
                self.assertIn(said, r.out())
                self.assertLess(self.report()["frame"], 10)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "r.crvnpl")))
        # A start frame the run ends before is said at the end instead of nothing.
        r = Run(self, ["--disc", DEMO, "--capture-to", "30"],
                env={"PSX_REPLAY_RECORD_FILE": os.path.join(self.tmp, "r.crvnpl"), "PSX_REPLAY_RECORD_AT": "500"})
        self.assertEqual(r.wait(), 0, r.out())
        self.assertIn("Replay not recorded: the run ended at frame", r.out())

    def test_a_changed_header_word_reads_as_damage(self):
        r = Run(self, ["--disc", DEMO], port=free_port())
        r.wait_frame(30)
        self.assertEqual(self.save(r, 1)["last_ok"], 1)
        ask(r.port, {"cmd": "quit", "id": 9})
        r.wait()
        with open(self.slot_file(1), "rb") as f:
            good = f.read()
        self.assertEqual(struct.unpack_from("<I", good, 4)[0], 15)
        # The version word set to the unchecked 13, the BIOS word and the layout word changed.
        for name, at, value in (("version", 4, 13), ("bios", 8, struct.unpack_from("<I", good, 8)[0] ^ 1),
                                ("layout", 32, struct.unpack_from("<I", good, 32)[0] ^ 1)):
            with self.subTest(name):
                bad = bytearray(good)
                struct.pack_into("<I", bad, at, value)
                path = os.path.join(self.tmp, "%s.pst" % name)
                with open(path, "wb") as f:
                    f.write(bad)
                run = Run(self, ["--disc", DEMO, "--load-state", path, "--capture-to", "30"])
                self.assertEqual(run.wait(), 2, run.out())
                self.assertIn("savestate: cannot load '%s': checksum mismatch: the file is damaged" % path, run.out())
        # Random bytes (another file's header): said in words, no field of a header that is none.
        path = os.path.join(self.tmp, "random.pst")
        with open(path, "wb") as f:
            f.write(bytes((i * 7919 + 13) % 251 for i in range(5000)))
        run = Run(self, ["--disc", DEMO, "--load-state", path, "--capture-to", "30"])
        self.assertEqual(run.wait(), 2, run.out())
        self.assertIn("corvantix: --load-state could not be applied: the file is not a save state\n", run.out())
        self.assertNotIn("magic=", run.out())

        # A replay whose checksum entry's tag was changed (to an optional tag a reader skips, or by
        # one bit) is refused as damaged, not played.
        replay = os.path.join(self.tmp, "r.crvnpl")
        rec = Run(self, ["--disc", DEMO, "--capture-to", "120"],
                  env={"PSX_REPLAY_RECORD_FILE": replay, "PSX_REPLAY_RECORD_BOOT": "1",
                       "PSX_REPLAY_RECORD_FRAMES": "120", "PSX_REPLAY_EXIT_AT_END": "1"})
        self.assertEqual(rec.wait(), 0, rec.out())
        with open(replay, "rb") as f:
            data = f.read()
        for tag in (0xFFFFFFFF, struct.unpack_from("<I", data, 0x1C)[0] ^ 0x10):
            with self.subTest(tag=hex(tag)):
                bad = bytearray(data)
                struct.pack_into("<I", bad, 0x1C, tag)
                path = os.path.join(self.tmp, "bad.crvnpl")
                with open(path, "wb") as f:
                    f.write(bad)
                status, verdict, out = self.play(DEMO, path)
                self.assertEqual(status, 4, out)
                self.assertNotEqual(verdict["result"], "in_sync")
                self.assertIn("the file is damaged", out)

    def test_what_a_killed_run_left_is_swept(self):
        frames = os.path.join(self.tmp, "frames")
        staging = os.path.join(self.tmp, "bin", "mods", ".staging")
        os.makedirs(frames)
        os.makedirs(os.path.join(staging, "install-123", "data"))
        with open(os.path.join(staging, "install-123", "data", "big.bin"), "wb") as f:
            f.write(bytes(1 << 20))
        old = time.time() - 3600
        left = [os.path.join(frames, "frame_000007.png.tmp"), os.path.join(staging, "install-123")]
        with open(left[0], "wb") as f:
            f.write(b"\x89PNG cut")
        for p in left:
            os.utime(p, (old, old))
        # A fresh one, as another copy capturing into the folder right now would have: kept.
        fresh = os.path.join(frames, "frame_000009.png.tmp")
        with open(fresh, "wb") as f:
            f.write(b"\x89PNG")
        r = Run(self, ["--disc", DEMO, "--capture-out", frames, "--capture-to", "3"])
        self.assertEqual(r.wait(), 0, r.out())
        for p in left:
            self.assertFalse(os.path.exists(p), r.out())
        self.assertTrue(os.path.exists(fresh))
        self.assertIn("removed 1 unfinished picture left in %s by an earlier run" % frames, r.out())
        self.assertIn("removed 1 unfinished mod install left in", r.out())

    def test_a_dump_on_a_full_disk_is_answered_as_failed(self):
        disk = os.path.join(self.tmp, "debug_dumps")
        os.makedirs(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk], capture_output=True).returncode:
            self.skipTest("no tmpfs can be mounted here")
        try:
            fill_disk(os.path.join(disk, "fill"))
            r = Run(self, ["--disc", DEMO], port=free_port())
            r.wait_frame(30)
            # The sampler runs from the first profile request on: wait for samples to dump.
            deadline = time.time() + 30
            while ask(r.port, {"cmd": "host_profile", "id": 1, "top": 1, "since": 0}).get("samples", 0) < 100:
                self.assertLess(time.time(), deadline)
                time.sleep(0.05)
            reply = ask(r.port, {"cmd": "hr_profile_dump", "id": 2, "path": "prof.bin"})
            self.assertFalse(reply.get("ok"), reply)
            self.assertEqual(reply.get("error"), "hr_profile file not written: No space left on device")
            self.assertEqual(sorted(os.listdir(disk)), ["fill"])
            ask(r.port, {"cmd": "quit", "id": 9})
            r.wait()
        finally:
            subprocess.run(["umount", "-l", disk], capture_output=True)


if __name__ == "__main__":
    unittest.main()
