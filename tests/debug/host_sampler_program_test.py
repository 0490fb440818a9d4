#!/usr/bin/env python3
"""The host sampler in the real program, copied into a fresh folder and run headless with the
debug server under strace (which reports every signal any of its threads receives): while the
game runs and no client has asked for a profile, no signal reaches the process and no sample is
taken; host_profile
then answers with samples of the running program, and while the host is paused the samples show
the emulator thread where it sleeps, outside the program's own code."""
import os
import shutil
import signal
import subprocess
import time
import unittest

from debug_program_test import ask_json, free_port
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]


def signal_lines(path):
    with open(path, errors="replace") as f:
        return [line.strip() for line in f if "--- SIG" in line]


@unittest.skipUnless(shutil.which("strace"), "strace is not installed")
class HostSamplerInTheProgram(unittest.TestCase):
    def setUp(self):
        self.root = program_folder.private_root("cvx_sampler_")
        self.addCleanup(shutil.rmtree, self.root, True)
        copy = program_folder.program_copy(self.root, EXE)
        self.port = free_port()
        self.trace = os.path.join(self.root, "signals.txt")
        self.out = os.path.join(self.root, "out.txt")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="1")
        with open(self.out, "w") as out, open(os.path.join(self.root, "err.txt"), "w") as err:
            self.p = subprocess.Popen(
                ["strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=none", "-e", "signal=all", "-o", self.trace,
                 copy, "--no-launcher", "--headless", "--disc", DEMO, "--debug-port", str(self.port)],
                cwd=self.root, env=env, stdout=out, stderr=err, start_new_session=True)
        self.addCleanup(self.stop)

    def stop(self):
        # The program runs as strace's child in strace's own process group: killing strace alone
        # would leave the program running on after the test.
        try:
            os.killpg(self.p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.p.wait()

    def profile(self, **keys):
        reply = ask_json(self.port, dict({"cmd": "host_profile", "id": 1, "top": 8}, **keys))
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(reply["supported"], 1, reply)
        return reply

    def profile_when(self, ready, **keys):
        """The profile once `ready(reply)` holds; the last reply after 30 s."""
        end = time.time() + 30
        reply = self.profile(**keys)
        while not ready(reply) and time.time() < end:
            time.sleep(0.1)
            reply = self.profile(**keys)
        return reply

    def test_no_signal_until_asked_then_samples_running_and_paused(self):
        deadline = time.time() + 60
        while "LISTENING" not in open(self.out, errors="replace").read():
            self.assertIsNone(self.p.poll(), "the program ended before its server listened")
            self.assertLess(time.time(), deadline, "no LISTENING line")
            time.sleep(0.1)
        time.sleep(2.0)  # the game runs flat out headless: two seconds of frames
        self.assertEqual(signal_lines(self.trace), [], "signals reached the program while nobody asked for a profile")

        first = self.profile()
        # Two seconds of sampling before the request would have left about 2,000.
        self.assertLess(first["seq"], 50, "samples were taken before anybody asked for a profile")
        # Sampling starts with the first request and follows the program's CPU time, which a
        # loaded machine hands out slowly.
        running = self.profile_when(lambda r: r["samples"] > 100)
        self.assertGreater(running["samples"], 100, running)
        self.assertTrue(running["top"], running)
        self.assertIn("(exe)", [name for name, _ in running["modules"]], running)
        self.assertEqual(running["samples"], running["seq"], "without filters every held sample counts")

        paused = ask_json(self.port, {"cmd": "host_pause", "id": 2, "on": 1})
        self.assertTrue(paused["ok"], paused)
        time.sleep(0.3)  # the pause loop is entered at the next frame
        mark = self.profile()["seq"]
        while_paused = self.profile_when(lambda r: r["samples"] > 100, since=mark)
        self.assertGreater(while_paused["samples"], 100, while_paused)
        outside = sum(n for name, n in while_paused["modules"] if name != "(exe)")
        self.assertGreater(outside, while_paused["samples"] // 2, while_paused)
        self.assertIsNone(self.p.poll())


if __name__ == "__main__":
    unittest.main()
