#!/usr/bin/env python3
"""The real program copied into a folder on its own small file system, once mounted read-only and
once full: a slot save, the dump commands and a capture each fail with the system's own reason
(a read-only file system, no space left), not with a missing folder or a bad argument."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask_json, free_port  # noqa: E402
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]


def mount(args, where):
    return subprocess.run(["mount"] + args + [where], capture_output=True).returncode == 0


class WriteReasons(unittest.TestCase):
    def setUp(self):
        self.tmp = program_folder.private_root("cvx_reasons_")
        self.disk = os.path.join(self.tmp, "disk")
        os.makedirs(self.disk)
        # Room for the program and a little more; the program's folder is the whole file system.
        if not mount(["-t", "tmpfs", "-o", "size=%d" % (os.path.getsize(EXE) + (8 << 20)), "tmpfs"], self.disk):
            self.skipTest("no tmpfs can be mounted here (not root)")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.addCleanup(subprocess.run, ["umount", "-l", self.disk])
        self.exe = os.path.join(self.disk, "corvantix")
        shutil.copy2(EXE, self.exe)
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait()

    def make_read_only(self):
        self.assertTrue(mount(["-o", "remount,ro"], self.disk))

    def fill(self):
        with open(os.path.join(self.disk, "fill"), "wb") as f:
            try:
                while True:
                    f.write(bytes(1 << 16))
                    f.flush()
            except OSError:
                pass

    def start(self, args, port=None):
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        if port:
            env["PSX_DEBUG_SERVER"] = "1"
            args = args + ["--debug-port", str(port)]
        out = open(os.path.join(self.tmp, "out_%d.txt" % len(self.procs)), "w+")
        p = subprocess.Popen([self.exe, "--no-launcher", "--headless", "--disc", DEMO] + args, cwd=self.disk, env=env,
                             stdout=out, stderr=subprocess.STDOUT)
        p.log = out
        self.procs.append(p)
        return p

    def text(self, p):
        p.log.flush()
        p.log.seek(0)
        return p.log.read()

    def wait_server(self, p, port):
        want = "debug server LISTENING on 127.0.0.1:%d" % port
        for _ in range(800):
            if want in self.text(p):
                return
            self.assertIsNone(p.poll(), self.text(p))
            time.sleep(0.025)
        self.fail("no debug server\n" + self.text(p))

    def check(self, system_error, wav_error, slot_reason):
        port = free_port()
        p = self.start([], port)
        self.wait_server(p, port)
        r = ask_json(port, {"cmd": "event_ring_dump", "id": 2, "path": "ring.json"})
        self.assertEqual((r["ok"], r["error"]), (False, "event_ring file not written: " + system_error), r)
        # Audio reaches the tap only once the game has run a little: asked until it has.
        deadline = time.time() + 30
        while True:
            r = ask_json(port, {"cmd": "audio_wav", "id": 3, "path": "a.wav", "tap": 0})
            if r.get("error") != "empty ring: the tap has recorded nothing" or time.time() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual((r["ok"], r["error"]), (False, wav_error + system_error), r)
        q = ask_json(port, {"cmd": "savestate", "id": 4, "op": "save", "slot": 1})
        self.assertTrue(q["ok"], q)
        for _ in range(1200):
            s = ask_json(port, {"cmd": "savestate_status", "id": 5})
            if s["generation"] >= q["generation"]:
                break
            time.sleep(0.025)
        self.assertEqual((s["last_ok"], s["reason"]), (0, "Save failed slot 1: " + slot_reason), s)
        self.assertEqual(ask_json(port, {"cmd": "quit", "id": 6})["ok"], True)
        p.wait(timeout=60)
        # A capture names the file and the reason.
        c = self.start(["--capture-out", "frames", "--capture-to", "3"])
        self.assertEqual(c.wait(timeout=120), 2, self.text(c))
        self.assertRegex(self.text(c), r"corvantix capture: cannot write '[^']*frame_000000\.png': " + system_error)

    def test_read_only_folder(self):
        self.make_read_only()
        self.check("Read-only file system", "cannot create the file: ", "the saves folder is on a read-only file system")

    def test_full_disk(self):
        self.fill()
        self.check("No space left on device", "dump failed: ", "the disk is full")


if __name__ == "__main__":
    unittest.main()
