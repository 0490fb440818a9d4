#!/usr/bin/env python3
"""The interpreter's records as a debugger and the run report read them, from copies of the real
program run with the interpreter's fast path off, on, and on in verify mode: the same guest must
leave the same records in all three.

- A guest that waits for every vblank in the kernel's WaitEvent: its per-vblank log is the same
  in all three and in the program's default mode.

- The demo disc for 1,200 frames: the per-vblank log of cycles, instruction count and the hashes
  of the CPU record and RAM is byte-identical, and so is the run report written at the end, but
  for what belongs to the host (its clock, its stack).
- A guest whose interpreted work (recursion, a sort, a table CRC, with vblank events and kernel
  calls behind it) ends in a reserved instruction, so the program stops through the fatal halt
  and the debug server stays up: the PC table, the function-entry trace, the logs of the last
  interpreted block, flow and instruction, the registers and the run report answer the same, with
  the function-entry trace off as a user runs and armed for every entry."""
import json
import os
import shutil
import subprocess
import time
import unittest

from debug_program_test import ask
from guest_stop_program_test import GUEST, MAKE_DISC, GuestRun
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]

# Each named in full, so that a suite-wide verify setting turns neither "off" nor "on" into verify.
MODES = {
    "off": {"PSX_INTERP_FAST": "0", "PSX_INTERP_FAST_VERIFY": "0"},
    "on": {"PSX_INTERP_FAST": "1", "PSX_INTERP_FAST_VERIFY": "0"},
    "verify": {"PSX_INTERP_FAST": "1", "PSX_INTERP_FAST_VERIFY": "1"},
}

# The run report's parts that belong to the host, not to the guest's run.
HOST_FIELDS = ("timestamp", "native_stack", "stack_profile")

# The debug server's interpreter records, asked once the guest has stopped.
QUERIES = [
    {"cmd": "dirty_ram_stats"},
    {"cmd": "dirty_ram_unsupported"},
    {"cmd": "fntrace_dump", "count": 4096},
    {"cmd": "dirty_block_log"},
    {"cmd": "dirty_flow_log"},
    {"cmd": "dirty_insn_log"},
    {"cmd": "dispatch_stats"},
    {"cmd": "get_registers"},
]


def guest_part(report):
    return {k: v for k, v in report.items() if k not in HOST_FIELDS}


def first_difference(a, b, path=""):
    """The path of the first value that differs between two JSON documents, with both values, or
    None."""
    if type(a) is not type(b):
        return path or "/", a, b
    if isinstance(a, dict):
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b:
                return path + "/" + k, a.get(k), b.get(k)
            d = first_difference(a[k], b[k], path + "/" + k)
            if d:
                return d
        return None
    if isinstance(a, list):
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, "%s[%d]" % (path, i))
            if d:
                return d
        return None if len(a) == len(b) else (path + " (length)", len(a), len(b))
    return None if a == b else (path or "/", a, b)


class DemoDisc(unittest.TestCase):
    FRAMES = 1200

    def run_demo(self, mode, root):
        folder = os.path.join(root, mode)
        os.makedirs(folder)
        exe = program_folder.program_copy(folder, EXE)
        log = os.path.join(folder, "vblank.log")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_VBLANK_STATE_LOG=log, PSX_RUNTIME_PERF_DIAG="1",
                   PSX_BENCH_WINDOW="1:%d" % self.FRAMES, PSX_BENCH_EXIT="1", **MODES[mode])
        p = subprocess.run([exe, "--no-launcher", "--headless", "--disc", DEMO], cwd=folder, env=env,
                           capture_output=True, text=True, timeout=240)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn("[BENCH] self_exit=normal frame=%d" % self.FRAMES, p.stdout + p.stderr)
        with open(log, "rb") as f:
            vblanks = f.read()
        with open(os.path.join(folder, "psx_last_run_report.json")) as f:
            report = json.load(f)
        return vblanks, report

    def test_the_demo_leaves_the_same_vblank_log_and_run_report(self):
        root = program_folder.private_root("cvx_records_")
        try:
            runs = {mode: self.run_demo(mode, root) for mode in MODES}
            log, report = runs["off"]
            self.assertGreaterEqual(log.count(b"\n"), self.FRAMES - 1, "one line per vblank")
            self.assertGreater(report["interp_detail"]["interpreter"]["insns_run"], 0)
            for mode in ("on", "verify"):
                with self.subTest(mode=mode):
                    self.assertEqual(runs[mode][0], log, "vblank log")
                    self.assertIsNone(first_difference(guest_part(report), guest_part(runs[mode][1])),
                                      "run report: (where, off, %s)" % mode)
        finally:
            shutil.rmtree(root, ignore_errors=True)


class WaitingGuest(unittest.TestCase):
    """The guest waits for each vblank in the kernel's WaitEvent: the wait jumps guest time to the
    next event, and must end at the same cycle whatever the interpreter mode batched before it,
    so every vblank's record (cycle, instruction count, CPU record and RAM) is the same in the
    program's default mode, the fast path, its verify mode and the plain path."""
    VBLANK_MODES = dict(MODES, default={})

    def vblank_log(self, mode):
        root = program_folder.private_root("cvx_waits_")
        try:
            subprocess.run([sys.executable, MAKE_DISC, os.path.join(root, "disc"), "--file-from",
                            "ABCD_123.45=" + os.path.join(GUEST, "interp_records.exe")], check=True, capture_output=True)
            exe = program_folder.program_copy(root, EXE)
            log = os.path.join(root, "vblank.log")
            # The default mode is what a user starts with: neither switch named.
            base = {k: v for k, v in os.environ.items() if k not in ("PSX_INTERP_FAST", "PSX_INTERP_FAST_VERIFY")}
            env = dict(base, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="0", PSX_VBLANK_STATE_LOG=log,
                       **self.VBLANK_MODES[mode])
            p = subprocess.run([exe, "--no-launcher", "--headless", "--disc", os.path.join(root, "disc", "disc.iso")],
                               cwd=root, env=env, capture_output=True, text=True, timeout=120)
            self.assertIn(StoppedGuest.FATAL, p.stderr, p.stdout[-2000:])
            printed = [l for l in p.stdout.splitlines() if l.startswith("records ")]
            with open(log) as f:
                return f.read().splitlines(), printed
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_every_vblank_record_is_the_same_in_every_mode(self):
        runs = {mode: self.vblank_log(mode) for mode in self.VBLANK_MODES}
        log, printed = runs["off"]
        self.assertEqual(len(printed), 6, printed)
        self.assertGreaterEqual(len(log), 50, "a line per vblank of the guest's 40 rounds")
        for mode in ("default", "on", "verify"):
            with self.subTest(mode=mode):
                self.assertEqual(runs[mode][1], printed)
                first = next((i for i, (a, b) in enumerate(zip(log, runs[mode][0])) if a != b), None)
                self.assertIsNone(first, "first differing vblank record (plain, %s): %s" % (
                    mode, first is not None and (log[first], runs[mode][0][first])))
                self.assertEqual(len(runs[mode][0]), len(log))


class StoppedGuest(unittest.TestCase):
    FATAL = "FATAL: native kernel: guest reserved instruction (cause code 10)"

    def records(self, mode, extra):
        r = GuestRun("interp_records", server=True, extra_env=dict(MODES[mode], **extra))
        try:
            end = time.monotonic() + 120
            while time.monotonic() < end and self.FATAL not in r.text(r.err_path) and r.p.poll() is None:
                time.sleep(0.05)
            self.assertIn(self.FATAL, r.text(r.err_path), r.text(r.out_path))
            got = {q["cmd"]: json.loads(ask(r.port, json.dumps(dict(q, id=7)) + "\n").splitlines()[0])
                   for q in QUERIES}
            for cmd, reply in got.items():
                self.assertTrue(reply.get("ok"), "%s: %s" % (cmd, reply))
            got["printed"] = [l for l in r.text(r.out_path).splitlines() if l.startswith("records ")]
            with open(os.path.join(r.bin, "psx_last_run_report.json")) as f:
                got["run report"] = guest_part(json.load(f))
            return got
        finally:
            r.close()

    def test_a_stopped_guest_leaves_the_same_records(self):
        # (the function-entry trace as a user runs: off; armed for every entry)
        for extra in ({}, {"PSX_FNTRACE_ALL": "1"}):
            runs = {mode: self.records(mode, extra) for mode in MODES}
            base = runs["off"]
            self.assertEqual(len(base["printed"]), 6, base["printed"])
            self.assertTrue(base["printed"][-1].startswith("records done "))
            self.assertGreater(base["dirty_ram_stats"]["blocks_run"], 100000)
            self.assertGreater(len(base["dirty_ram_stats"]["per_pc"]), 10)
            traced = base["fntrace_dump"]["total"]
            self.assertEqual(traced > 100000, bool(extra), "function-entry trace total %d" % traced)
            for mode in ("on", "verify"):
                for what in base:
                    with self.subTest(trace=bool(extra), mode=mode, records=what):
                        self.assertIsNone(first_difference(base[what], runs[mode][what]),
                                          "%s: (where, off, %s)" % (what, mode))


if __name__ == "__main__":
    unittest.main()
