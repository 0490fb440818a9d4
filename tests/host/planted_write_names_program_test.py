#!/usr/bin/env python3
"""Names planted where the program writes beside itself block nothing and redirect nothing: the
program is started as the first process of a new PID namespace, so its process id (1) and with it
every name an older writer derived from it is known in advance. A FIFO, or a link to a file of the
player's, at each such name (the run report's and the heartbeat's temporaries among them, the
files they replace, the exit trace): the game answers on its debug server, ends on `quit` at once
with status 0, writes its run report, and every link's target is byte-identical afterwards (needs
root, for the PID namespace, and unshare). A lock that cannot be made (a FIFO, a link or a folder at
a capture folder's .capture.lock or a replay's .lock) refuses the capture or the recording with the
lock's own name and reason."""
import json
import os
import shutil
import stat
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from debug_client import ask_json as ask, free_port  # noqa: E402
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]

# Beside the program; process id 1 is the one in the new namespace.
PLANTED = [
    "psx_last_run_report.json.1.tmp",
    "psx_freeze_heartbeat.json.1.tmp",
    "psx_last_run_report.json",
    "psx_freeze_heartbeat.json",
    "psx_cps_exit_trace.json",
    "launcher-window.ini.1.tmp",
    "mods/state.toml.1.tmp",
]


def read(path):
    with open(path) as f:
        return f.read()


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "needs root and unshare for a PID namespace")
class PlantedWriteNames(unittest.TestCase):
    def setUp(self):
        self.root = program_folder.private_root("cvx_names_")
        self.bin = os.path.join(self.root, "bin")
        self.exe = program_folder.program_copy(self.bin, EXE)
        os.makedirs(os.path.join(self.bin, "mods"), exist_ok=True)

    def start_and_quit(self):
        port = free_port()
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="1")
        out_path = os.path.join(self.root, "out.txt")
        with open(out_path, "w") as out:
            p = subprocess.Popen(["unshare", "--pid", "--fork", "--kill-child", self.exe, "--no-launcher",
                                  "--headless", "--disc", DEMO, "--debug-port", str(port)],
                                 cwd=self.bin, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.STDOUT)
        try:
            deadline = time.time() + 30
            frame = 0
            while time.time() < deadline and frame < 60:
                self.assertIsNone(p.poll(), read(out_path))
                try:
                    frame = ask(port, {"cmd": "frame", "id": 1}, timeout=5).get("frame", 0)
                except OSError:
                    time.sleep(0.05)
            self.assertGreaterEqual(frame, 60, read(out_path))
            # Long enough for the heartbeat (ten times a second) to have written several times.
            time.sleep(0.5)
            self.assertEqual(ask(port, {"cmd": "quit", "id": 7}, timeout=10), {"id": 7, "ok": True})
            began = time.time()
            status = p.wait(timeout=10)
            took = time.time() - began
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        return status, took, read(out_path)

    def test_fifos_and_links_at_the_written_names_block_and_redirect_nothing(self):
        victim = os.path.join(self.root, "players_file.txt")
        for kind in ("fifo", "link"):
            with self.subTest(kind=kind):
                with open(victim, "w") as f:
                    f.write("the player's own words\n")
                for name in PLANTED:
                    path = os.path.join(self.bin, name)
                    if os.path.lexists(path):
                        os.remove(path)
                    if kind == "fifo":
                        os.mkfifo(path)
                    else:
                        os.symlink(victim, path)
                status, took, out = self.start_and_quit()
                self.assertEqual(status, 0, out)
                self.assertLess(took, 5, out)
                with open(victim) as f:
                    self.assertEqual(f.read(), "the player's own words\n")
                # The report of this run replaced whatever stood at its name.
                report = os.path.join(self.bin, "psx_last_run_report.json")
                self.assertTrue(stat.S_ISREG(os.lstat(report).st_mode), out)
                with open(report) as f:
                    self.assertEqual(json.load(f)["exit_origin"], "tcp_quit")


class UnmakeableLocks(unittest.TestCase):
    def setUp(self):
        self.root = program_folder.private_root("cvx_locks_")
        self.exe = program_folder.program_copy(os.path.join(self.root, "bin"), EXE)

    def plant(self, path, kind):
        if kind == "fifo":
            os.mkfifo(path)
        elif kind == "link":
            os.symlink(os.path.join(self.root, "elsewhere"), path)
        else:
            os.makedirs(path)

    def run_capture(self, case, extra_env=None):
        cap = os.path.join(self.root, case)
        os.makedirs(cap, exist_ok=True)
        return subprocess.run([self.exe, "--no-launcher", "--headless", "--disc", DEMO, "--capture-out", cap,
                               "--capture-to", "20"], cwd=self.root, stdin=subprocess.DEVNULL,
                              env=dict(os.environ, SDL_AUDIODRIVER="dummy", **(extra_env or {})),
                              capture_output=True, text=True, timeout=60)

    def test_a_lock_that_cannot_be_made_refuses_with_its_own_name_and_reason(self):
        reasons = {"fifo": "a FIFO is there, not a regular file", "link": "a link is there", "folder": "a folder is there"}
        for kind, reason in reasons.items():
            with self.subTest(lock="capture", kind=kind):
                lock = os.path.join(self.root, "cap_" + kind, ".capture.lock")
                os.makedirs(os.path.dirname(lock))
                self.plant(lock, kind)
                r = self.run_capture("cap_" + kind)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn("corvantix capture: cannot create %s: %s; not started" % (lock, reason), r.stderr)
                self.assertEqual([n for n in os.listdir(os.path.dirname(lock)) if n != ".capture.lock"], [])
            with self.subTest(lock="replay", kind=kind):
                replay = os.path.join(self.root, "r_%s.crvnpl" % kind)
                self.plant(replay + ".lock", kind)
                r = self.run_capture("cap_for_" + kind, {"PSX_REPLAY_RECORD_FILE": replay, "PSX_REPLAY_RECORD_BOOT": "1"})
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("Replay not recorded: its lock %s.lock cannot be made (%s)" % (replay, reason), r.stdout + r.stderr)
                self.assertFalse(os.path.exists(replay))
                self.assertFalse(os.path.exists(os.path.join(self.root, "elsewhere")))


if __name__ == "__main__":
    unittest.main()
