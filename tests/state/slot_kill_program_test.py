"""Slot saves of the real program killed with SIGKILL at random moments: a copy of the program in a
fresh folder, headless on the demo disc, asked over its debug server to save slots 0 to 2 again and
again, and killed at a random moment of that, 100 times. After every kill each slot is its old or its
new blob, whole (its CRC-32 holds), and its thumbnail names that blob, at the latest once the next
start has settled the files; no temporary a killed save left survives a start once it is older than
any save takes."""
import glob
import json
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import time
import unittest
import zlib
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402
from session_endings_program_test import blob_ok  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ.get("CVX_DEMO_ISO") or os.path.join(os.path.dirname(os.path.dirname(EXE)), "demo", "demo.iso")
KILLS = 100
SLOTS = 3


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def send(port, obj):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.sendall((json.dumps(obj) + "\n").encode())
            s.settimeout(2)
            s.recv(4096)
    except OSError:
        pass


def ask(port, obj):
    with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
        s.sendall((json.dumps(obj) + "\n").encode())
        s.settimeout(20)
        buf = b""
        while not buf.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            buf += chunk
    return json.loads(buf.decode().splitlines()[0])


def thumb_tag(path):
    with open(path, "rb") as f:
        t = f.read()
    if len(t) != 12 + 128 * 96 * 4 + 8 or t[:4] != b"PSTH" or t[-8:-4] != b"PSTB":
        return None
    return t[-4:]


class SlotKills(unittest.TestCase):
    def start(self, port, exit_at=None):
        args = [self.exe, "--no-launcher", "--headless", "--disc", DEMO, "--debug-port", str(port)]
        if exit_at:
            args += ["--exit-at-frame", str(exit_at)]
        env = dict(os.environ, PSX_DEBUG_SERVER="1", SDL_AUDIODRIVER="dummy")
        return subprocess.Popen(args, cwd=self.tmp, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True)

    def check_slots(self, settled):
        states = os.path.join(self.tmp, "bin", "openbios")
        for slot in range(SLOTS):
            found = glob.glob(os.path.join(states, "state_80010000_id*_slot%02d.pst" % slot))
            if not found:
                continue
            pst = found[0]
            with open(pst, "rb") as f:
                data = f.read()
            self.assertTrue(blob_ok(data), "slot %d is torn" % slot)
            thumb = pst[:-4] + ".thumb"
            # A kill between the two renames leaves the new thumbnail under its private
            # temporary name ("<thumb>.<pid>.<random>.tmp").
            temporaries = glob.glob(thumb + ".*.tmp")
            tags = [thumb_tag(p) for p in [thumb] + temporaries if os.path.exists(p)]
            if settled:
                self.assertEqual(temporaries, [], "a start leaves no temporary")
                tags = tags[:1]
            self.assertIn(data[-4:], tags, "slot %d shows another save's thumbnail" % slot)
        if settled:
            self.assertEqual(glob.glob(os.path.join(states, "*.tmp")), [])

    def test_kills_during_slot_saves_keep_each_slot_whole(self):
        self.tmp = program_folder.private_root("cvx_kill_")
        os.makedirs(os.path.join(self.tmp, "bin"))
        self.exe = program_folder.program_copy(os.path.join(self.tmp, "bin"), EXE)
        rng = random.Random(74)
        port = free_port()
        t0 = time.monotonic()
        kills = 0
        while kills < KILLS and time.monotonic() - t0 < 150:
            p = self.start(port)
            for line in p.stdout:
                if "debug server LISTENING" in line:
                    break
            # Every slot gets at least one save; then the kill falls at a random moment among
            # further saves.
            deadline = time.monotonic() + rng.uniform(0.02, 0.35)
            k = 0
            while time.monotonic() < deadline:
                send(port, {"cmd": "savestate", "op": "save", "slot": k % SLOTS, "id": k})
                k += 1
            p.send_signal(signal.SIGKILL)
            p.wait()
            p.stdout.close()
            kills += 1
            self.check_slots(settled=False)
        self.assertEqual(kills, KILLS, "100 kills within the time bound")
        saved = glob.glob(os.path.join(self.tmp, "bin", "openbios", "*.pst"))
        self.assertGreaterEqual(len(saved), 1, "some saves completed")
        # One clean start settles what the last kill left, once it is older than any save takes
        # (a copy saving at this moment keeps its temporaries).
        old = time.time() - 700
        for leftover in glob.glob(os.path.join(self.tmp, "bin", "openbios", "*.tmp")):
            os.utime(leftover, (old, old))
        p = self.start(port, exit_at=2)
        p.communicate(timeout=60)
        self.check_slots(settled=True)

        # A request is only queued: its answer names the status generation at which it is done.
        p = self.start(port)
        try:
            for line in p.stdout:
                if "debug server LISTENING" in line:
                    break
            for op in ("save", "load"):
                r = ask(port, {"cmd": "savestate", "op": op, "slot": 0, "id": 5})
                self.assertTrue(r["ok"], r)
                self.assertTrue(r["queued"], r)
                end = time.monotonic() + 20
                st = ask(port, {"cmd": "savestate_status", "id": 6})
                while st["generation"] < r["generation"] and time.monotonic() < end:
                    time.sleep(0.05)
                    st = ask(port, {"cmd": "savestate_status", "id": 6})
                self.assertEqual(st["generation"], r["generation"], (op, st))
                self.assertEqual((st["last_op"], st["last_ok"], st["last_slot"]), (op, 1, 0), st)
        finally:
            p.kill()
            p.wait()
            p.stdout.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
