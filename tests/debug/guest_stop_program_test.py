#!/usr/bin/env python3
"""Guests that stop, run by the real program from genisoimage discs: two that hang at frame 300
(interrupts off and a jump to itself; a spin on a status word with its interrupts still taken)
must leave a freeze dump within the watchdog's time, and two that fault under the native kernel
(a jump to a misaligned address, a reserved instruction) must stop through the fatal halt: the
FATAL line, the fatal dump, the run report's reason, and a server that still answers; two that
run with their interrupts masked (one polling for vblank and flipping its display, one paced by a
root counter drawing into its one picture buffer) leave no dump, and so does one that waits on a
root counter with its interrupts masked and writes no device at all, with the debug server on."""
import glob
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

from debug_program_test import ask_json, free_port
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
GUEST = os.environ["CVX_GUEST_DIR"]
MAKE_DISC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "disc", "fixtures", "make_disc.py")


class GuestRun:
    """A copy of the program in a fresh folder, booting a disc whose executable is `guest` (`extra_env`:
    settings for the program's environment)."""

    def __init__(self, guest, server=False, extra_env=None):
        self.root = program_folder.private_root("cvx_stop_")
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        exe = os.path.join(GUEST, guest + ".exe")
        subprocess.run([sys.executable, MAKE_DISC, os.path.join(self.root, "disc"),
                        "--file-from", "ABCD_123.45=" + exe], check=True, capture_output=True)
        copy = program_folder.program_copy(self.bin, EXE)
        self.port = free_port()
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="1" if server else "0", **(extra_env or {}))
        args = [copy, "--no-launcher", "--headless", "--disc", os.path.join(self.root, "disc", "disc.iso")]
        if server:
            args += ["--debug-port", str(self.port)]
        self.out_path = os.path.join(self.root, "out.txt")
        self.err_path = os.path.join(self.root, "err.txt")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.p = subprocess.Popen(args, cwd=self.root, env=env, stdout=out, stderr=err)

    def text(self, path):
        with open(path, errors="replace") as f:
            return f.read()

    def heartbeat(self):
        try:
            with open(os.path.join(self.bin, "psx_freeze_heartbeat.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def dumps(self):
        return sorted(glob.glob(os.path.join(self.bin, "psx_freeze_dump_*.json")))

    def close(self):
        if self.p.poll() is None:
            self.p.kill()
        self.p.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def same_progress(a, b):
    """Whether two watchdog samples show the guest at the same point: the function, the last store
    and the requests it made of the machine."""
    return all(a[k] == b[k] for k in ("cur_fn", "store_pc", "guest_requests", "gpu_words"))


class HungGuests(unittest.TestCase):
    # (guest, wedge kinds, most watchdog samples from the start of the hang's identical samples to
    # its dump). The window is 2 s (20 samples) for a hard freeze and 4 s of identical samples (40)
    # for a spin. It is counted in the samples of the dump's own ring, which the watchdog takes
    # every 100 ms: on a loaded machine a late sample stretches the seconds but never the count. A
    # spinning guest still takes its interrupts, and a sample that lands between its handler's two
    # stores shows another store PC: the spin's count starts again there, as the watchdog's does. A
    # window that still holds the last few frames before the hang reads as slow frames first.
    CASES = [("hang_irq_off", ("slow_frames", "hard_freeze"), 30), ("hang_status_spin", ("spin_freeze",), 45)]

    def test_a_hung_guest_leaves_its_freeze_dump(self):
        for guest, kind, most_samples in self.CASES:
            with self.subTest(guest=guest):
                r = GuestRun(guest)
                try:
                    # The hang: the guest has taken 300 vblanks and made its last request.
                    hung_at = None
                    end = time.monotonic() + 60
                    while time.monotonic() < end and not r.dumps():
                        h = r.heartbeat()
                        if hung_at is None and h and h["ring"] and h["ring"][-1]["guest_requests"] >= 300:
                            hung_at = time.monotonic()
                        time.sleep(0.05)
                    dumps = r.dumps()
                    self.assertTrue(dumps, "no freeze dump in 60 s: " + r.text(r.err_path))
                    self.assertIsNotNone(hung_at, "the guest never reached its hang")
                    took = time.monotonic() - hung_at
                    with open(dumps[0]) as f:
                        d = json.load(f)
                    self.assertIn(d["wedge_kind_name"], kind)
                    self.assertGreaterEqual(d["frame_count"], 300, "no dump before the guest hangs")
                    # The ring's newest sample is the one the dump was taken on; count back over the
                    # hang's samples that read as that one. A ring that holds none from before them
                    # means the dump came later than the whole ring.
                    ring = d["heartbeat_ring"]
                    start = len(ring)
                    while (start > 0 and ring[start - 1]["guest_requests"] >= 300
                           and same_progress(ring[start - 1], ring[-1])):
                        start -= 1
                    self.assertGreater(start, 0, "%s: the ring holds no sample from before the hang" % guest)
                    samples = len(ring) - start
                    said = "%s: %s dump %d alike samples in, %.1f s after the hang" % (
                        guest, d["wedge_kind_name"], samples, took)
                    self.assertLessEqual(samples, most_samples, said)
                    print(said, file=sys.stderr)
                finally:
                    r.close()


class LiveGuests(unittest.TestCase):
    # (guest, the heartbeat counter that shows it alive, whether the debug server listens). One
    # polls for vblank with interrupts masked, acknowledges it and flips its display every frame:
    # those are its frames. One paces itself by a root counter with one picture buffer and draws a
    # fill every frame: it has no frame the watchdog can count, only the words its GPU takes. The
    # last waits on a root counter and writes nothing at all: only its reads of the moving counter
    # show it alive.
    CASES = [("poll_vblank_flip", "guest_frames", False), ("rcnt_paced_fill", "gpu_words", False),
             ("rcnt_wait_masked", "timer_reads", True)]

    def test_a_guest_that_works_with_interrupts_masked_is_not_frozen(self):
        for guest, counter, server in self.CASES:
            with self.subTest(guest=guest):
                r = GuestRun(guest, server=server)
                try:
                    end = time.monotonic() + 60
                    first = None
                    while time.monotonic() < end:
                        h = r.heartbeat()
                        ring = h["ring"] if h else []
                        if ring and first is None and ring[-1][counter] >= 30:
                            first = ring[-1][counter]
                            watched_from = time.monotonic()
                        # A hard freeze is called on 2 s of samples: watch for twice that, and
                        # until the counter has grown by 60 more, so a slow (loaded) machine
                        # watches as much of the guest's work.
                        if (first is not None and time.monotonic() - watched_from > 4.0
                                and ring[-1][counter] > first + 60):
                            break
                        self.assertEqual(r.dumps(), [], r.text(r.err_path))
                        time.sleep(0.1)
                    self.assertIsNotNone(first, "the guest's %s never counted: %s" % (counter, r.text(r.err_path)))
                    self.assertEqual(r.dumps(), [])
                    h = r.heartbeat()
                    self.assertIsNotNone(h, "no heartbeat to read")
                    self.assertGreater(h["ring"][-1][counter], first + 60)
                    if guest in ("rcnt_paced_fill", "rcnt_wait_masked"):
                        self.assertEqual(h["ring"][-1]["guest_frames"], 0, "it takes no vblank and flips nothing")
                    if guest == "rcnt_wait_masked":
                        # Over the last 2 s (the hard freeze's window) it asked nothing of the machine.
                        ring = h["ring"]
                        self.assertGreaterEqual(len(ring), 20)
                        self.assertEqual((ring[-20]["guest_requests"], ring[-20]["gpu_words"]),
                                         (ring[-1]["guest_requests"], ring[-1]["gpu_words"]))
                finally:
                    r.close()


class FaultingGuests(unittest.TestCase):
    CASES = [
        ("fault_misaligned_jump", "guest address error on a load or an instruction fetch (cause code 4)"),
        ("fault_illegal_insn", "guest reserved instruction (cause code 10)"),
    ]

    def test_a_guest_fault_stops_through_the_fatal_halt(self):
        for guest, what in self.CASES:
            with self.subTest(guest=guest):
                r = GuestRun(guest, server=True)
                try:
                    line = "FATAL: native kernel: " + what
                    end = time.monotonic() + 30
                    while time.monotonic() < end and line not in r.text(r.err_path) and r.p.poll() is None:
                        time.sleep(0.05)
                    err = r.text(r.err_path)
                    self.assertIn(line, err)
                    self.assertIn("emulation halted; TCP debug server stays live on port %d" % r.port, err)
                    # The server outlives the stop for post-mortem queries.
                    regs = ask_json(r.port, {"cmd": "get_registers", "id": 5})
                    self.assertEqual((regs["id"], regs["ok"]), (5, True), regs)
                    self.assertIsNone(r.p.poll(), "the halted program keeps running")
                    with open(os.path.join(r.bin, "psx_last_run_report.json")) as f:
                        report = json.load(f)
                    self.assertTrue(report["reason"].startswith("native kernel: " + what), report["reason"])
                    self.assertFalse(report["reason"].endswith("\n"))
                    # The profiles the report carries when they have data.
                    for key in ("overlay_loader", "stack_profile", "ce_profile"):
                        self.assertIn(key, report)
                    dumps = r.dumps()
                    self.assertEqual(len(dumps), 1, dumps)
                    with open(dumps[0]) as f:
                        dump = json.load(f)
                    self.assertEqual(dump["wedge_kind_name"], "fatal")
                    # The emulator thread's own stack, taken where it stopped.
                    self.assertTrue(dump["main_stack"], "no main_stack")
                    ask_json(r.port, {"cmd": "quit", "id": 1})
                    # The halted run failed, whatever ends it.
                    self.assertEqual(r.p.wait(timeout=20), 1)
                finally:
                    r.close()


if __name__ == "__main__":
    unittest.main()
