#!/usr/bin/env python3
"""Idle skip switched on (PSX_IDLE_SKIP=1) in a copy of the real program running the outside
homebrew programs in ../shared/workloads/ (or the folder CVX_WORKLOADS_DIR names) headless with
the debug server listening: the SDK's VSync wait is skipped (the debug server's idle_skip reply
counts skips and skipped cycles by guest frame 300), and the pictures at frames 300 and 600 are
the ones of a run with the switch off. Skips when the folder is absent."""
import os
import shutil
import subprocess
import unittest
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask_json, free_port  # noqa: E402
import program_folder  # noqa: E402
import progress_wait  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
SOURCE = os.environ.get("CVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
WORKLOADS = program_folder.workloads_dir()
NAMES = ("gte", "fpscam", "balls", "cdstream", "n00bdemo")
FRAMES = (300, 600)


def start(iso, root, name, idle):
    folder = os.path.join(root, name)
    os.makedirs(os.path.join(folder, "shots"))
    copy = program_folder.program_copy(folder, EXE)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_IDLE_SKIP="1" if idle else "0", PSX_DEBUG_SERVER="1")
    for k in ("PSX_INTERP_FAST", "PSX_INTERP_FAST_VERIFY", "PSX_INTERNAL_RESOLUTION"):
        env.pop(k, None)
    port = free_port()
    out_path = os.path.join(folder, "out.txt")
    args = [copy, "--no-launcher", "--headless", "--disc", iso, "--debug-port", str(port),
            "--capture-out", os.path.join(folder, "shots"), "--capture-from", str(FRAMES[0]),
            "--capture-every", str(FRAMES[1] - FRAMES[0]), "--capture-to", str(FRAMES[1])]
    out = open(out_path, "w")
    proc = subprocess.Popen(args, cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT)
    return folder, proc, out, port, out_path


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


@unittest.skipUnless(os.path.isdir(WORKLOADS), "no outside workloads folder beside the repository")
class IdleSkip(unittest.TestCase):
    def test_the_sdk_wait_is_skipped_and_the_pictures_stay(self):
        for name in NAMES:
            iso = os.path.join(WORKLOADS, name + ".iso")
            # The folder is there, so each of its discs is: a missing one is a fault, not a pass.
            self.assertTrue(os.path.isfile(iso), "%s is missing from the workloads folder" % iso)
            with self.subTest(workload=name):
                root = program_folder.private_root("cvx_idle_")
                try:
                    on = start(iso, root, "on", True)
                    off = start(iso, root, "off", False)
                    # Asked again and again while the run lasts (it ends by itself at its last
                    # capture, a fraction of a second after the wait begins on a fast machine):
                    # the first answer that counts skipped waits, else the last one.
                    reply = None
                    while on[1].poll() is None:
                        try:
                            answer = ask_json(on[3], {"id": 1, "cmd": "idle_skip"}, timeout=5)
                        except (OSError, ValueError, IndexError):
                            answer = None  # the server is not up yet, or already gone
                        if answer is not None:
                            reply = answer
                            if answer.get("skips", 0) > 0 and answer.get("cycles_skipped", 0) > 0:
                                break
                        time.sleep(0.005)
                    self.assertIsNotNone(reply, f"{name}: the debug server never answered\n{read(on[4])[-2000:]}")
                    self.assertEqual(reply["enabled"], 1, reply)
                    self.assertGreater(reply["skips"], 0, f"{name}: {reply}")
                    self.assertGreater(reply["cycles_skipped"], 0, f"{name}: {reply}")
                    pictures = {}
                    for run, label in ((on, "on"), (off, "off")):
                        status = progress_wait.wait_one(run[1], lambda run=run: progress_wait.size_of(run[4]))
                        self.assertEqual(status, 0, f"{name} {label}\n{read(run[4])[-2000:]}")
                        shots = os.path.join(run[0], "shots")
                        pictures[label] = {n: read_bytes(os.path.join(shots, n)) for n in sorted(os.listdir(shots))}
                        self.assertEqual(len(pictures[label]), len(FRAMES), f"{name} {label}")
                    self.assertEqual(pictures["on"], pictures["off"], f"{name}: pictures differ with idle skip on")
                finally:
                    for run in (locals().get("on"), locals().get("off")):
                        if run:
                            if run[1].poll() is None:
                                run[1].kill()
                                run[1].wait()
                            run[2].close()
                    shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
