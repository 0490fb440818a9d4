#!/usr/bin/env python3
"""The watchdog diagnostics of real processes: the freeze heartbeat and freeze dumps of the demo
run and of a probe program stuck in known functions (stacks checked with addr2line), the host
sampling profiler, the cadence line, the OpenXR readiness receipt and the BIOS-phase line."""
import csv
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]
PROBE = os.environ["CVX_FREEZE_PROBE"]
PROBE_TSAN = os.environ["CVX_FREEZE_PROBE_TSAN"]

# The loopback client helpers of the debug server's program test.
from debug_program_test import ask, ask_json, free_port  # noqa: E402
import program_folder  # noqa: E402  (debug_program_test put tests/support on the path)


def addr2line_names(exe, rvas):
    out = subprocess.run(["addr2line", "-f", "-e", exe] + rvas, capture_output=True, text=True, check=True).stdout
    return out.splitlines()[0::2]


def heartbeat(run):
    """The run's heartbeat file as read now ({} while it is missing or being replaced)."""
    try:
        with open(run.path("psx_freeze_heartbeat.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def reply_when(ask_now, ready, seconds):
    """Asks until the reply satisfies `ready`; the last reply when the time is up."""
    end = time.monotonic() + seconds
    reply = ask_now()
    while not ready(reply) and time.monotonic() < end:
        time.sleep(0.1)
        reply = ask_now()
    return reply


def dumps_in(folder):
    return sorted(f for f in os.listdir(folder) if f.startswith("psx_freeze_dump_"))


class Run:
    """One run of a copy of a program: the heartbeat and the dumps land beside the copy (tmp),
    started from a separate folder (cwd), which must stay empty."""

    def __init__(self, args, env=None, exe=None):
        self.root = program_folder.private_root("cvx_freeze_")
        self.tmp = os.path.join(self.root, "bin")
        self.cwd = os.path.join(self.root, "cwd")
        os.makedirs(self.tmp)
        os.makedirs(self.cwd)
        if exe is None:
            copy = program_folder.program_copy(self.tmp, EXE)
        else:  # a probe program of the test's own, not the player's
            copy = os.path.join(self.tmp, os.path.basename(exe))
            shutil.copy2(exe, copy)
        e = dict(os.environ, SDL_AUDIODRIVER="dummy")
        e.update(env or {})
        self.out_path = os.path.join(self.tmp, "out.txt")
        self.err_path = os.path.join(self.tmp, "err.txt")
        self.t0 = time.monotonic()
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.p = subprocess.Popen([copy] + args, cwd=self.cwd, env=e, stdout=out, stderr=err)

    def out(self):
        with open(self.out_path, errors="replace") as f:
            return f.read()

    def err(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def path(self, name):
        return os.path.join(self.tmp, name)

    def wait_for(self, pred, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if pred():
                return True
            time.sleep(0.01)
        return False

    def stop(self):
        if self.p.poll() is None:
            self.p.kill()
        self.p.wait()

    def close(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)


def demo_args(frames):
    return ["--no-launcher", "--headless", "--disc", DEMO, "--capture-to", str(frames)]


class Heartbeat(unittest.TestCase):
    def test_demo_run_heartbeat_and_requested_dump(self):
        r = Run(demo_args(1000000), env={"PSX_DUMP_AT_FRAME": "120"})
        try:
            hb = r.path("psx_freeze_heartbeat.json")
            self.assertTrue(r.wait_for(lambda: os.path.exists(hb), 10.0), r.err())
            # A reader parsing the file in a loop never sees a partial file.
            parsed, invalid = 0, []
            end = time.monotonic() + 7.5
            while time.monotonic() < end:
                with open(hb) as f:
                    text = f.read()
                try:
                    doc = json.loads(text)
                    parsed += 1
                except ValueError as e:
                    invalid.append(str(e))
            self.assertEqual(invalid, [])
            self.assertGreater(parsed, 50)
            # The ring holds the last 64 ticks: on a loaded machine the ticks can come late.
            end = time.monotonic() + 20
            while len(doc["ring"]) < 64 and time.monotonic() < end:
                time.sleep(0.2)
                with open(hb) as f:
                    doc = json.load(f)
            self.assertEqual(subprocess.run(["jq", "-r", ".backend", hb], capture_output=True, text=True).stdout,
                             "psx-runtime\n")
            self.assertEqual(len(doc["ring"]), 64)
            self.assertIsNone(doc["fatal"])
            self.assertEqual(doc["requested_dump_frame"], 120)
            self.assertEqual(doc["requested_dumps"], 1)
            self.assertEqual(len(doc["cpu"]["gpr"]), 32)
            self.assertEqual(len(doc["scratchpad"]), 2048)
            dumps = dumps_in(r.tmp)
            self.assertEqual(len(dumps), 1, dumps)
            self.assertTrue(dumps[0].endswith("_0.json"))
            with open(r.path(dumps[0])) as f:
                d = json.load(f)
            self.assertEqual(d["wedge_kind_name"], "requested")
            self.assertEqual(d["wedge_kind"], 6)
            self.assertGreaterEqual(d["frame_count"], 120)
            for section in ("wtrace_all", "wtrace", "frame_history", "sio_pc_trace", "fn_entry", "dirty_block",
                            "main_stack_samples"):
                self.assertEqual(d[section], [], section)
            # A dump asked for carries the emulator thread's native stack, as a hard freeze does.
            self.assertTrue(d["main_stack"], "no main_stack")
            self.assertEqual([fr["depth"] for fr in d["main_stack"]], list(range(len(d["main_stack"]))))
            # The kernel's context saves and restores and the exception escapes reach their traces,
            # server or not.
            for section in ("thread_trace", "restore_trace"):
                self.assertTrue(all("name" in e for e in d[section]), d[section][:2])
            self.assertEqual(d["caps"]["wtrace_all"], 262144)
            self.assertEqual(os.listdir(r.cwd), [])
        finally:
            r.close()

    def test_invalid_dump_frame_is_refused_once(self):
        for value, refused in (("0x10", True), ("0", True), ("12a", True), ("-5", True), ("", False)):
            r = Run(demo_args(3000), env={"PSX_DUMP_AT_FRAME": value})
            try:
                r.p.wait(60)
                line = "[freeze] PSX_DUMP_AT_FRAME is not a frame count of 1 or more; no dump is requested"
                self.assertEqual(r.err().count(line), 1 if refused else 0, value)
                self.assertEqual(dumps_in(r.tmp), [])
            finally:
                r.close()


class FreezeDumps(unittest.TestCase):
    def probe(self, mode, wait_s):
        r = Run([mode], exe=PROBE)
        self.addCleanup(r.close)
        self.assertTrue(r.wait_for(lambda: dumps_in(r.tmp), wait_s), r.out() + r.err())
        time.sleep(1.5)  # room for a second dump, which must not come
        r.stop()
        return r, dumps_in(r.tmp)

    def test_hard_freeze_names_the_function_the_thread_is_stuck_in(self):
        r, dumps = self.probe("hard", 10)
        self.assertEqual(len(dumps), 1, dumps)
        self.assertRegex(dumps[0], r"^psx_freeze_dump_psx-runtime_\d+_0\.json$")
        with open(r.path(dumps[0])) as f:
            d = json.load(f)
        self.assertEqual(d["wedge_kind_name"], "hard_freeze")
        self.assertEqual(d["main_stack_samples"], [])
        frames = [fr for fr in d["main_stack"] if fr.get("module", "").endswith("cvx_freeze_probe")]
        self.assertTrue(frames, d["main_stack"])
        self.assertEqual([fr["depth"] for fr in d["main_stack"]], list(range(len(d["main_stack"]))))
        self.assertIn("hang_here", addr2line_names(PROBE, [fr["rva"] for fr in frames]))

    def test_spin_freeze_takes_eight_stack_samples(self):
        r, dumps = self.probe("spin", 15)
        self.assertEqual(len(dumps), 1, dumps)
        with open(r.path(dumps[0])) as f:
            d = json.load(f)
        self.assertEqual(d["wedge_kind_name"], "spin_freeze")
        self.assertEqual(d["main_stack"], [])
        self.assertEqual(len(d["main_stack_samples"]), 8)
        rvas = [fr["rva"] for s in d["main_stack_samples"] for fr in s if fr.get("module", "").endswith("cvx_freeze_probe")]
        self.assertIn("spin_here", addr2line_names(PROBE, rvas))
        with open(r.path("psx_freeze_heartbeat.json")) as f:
            hb = json.load(f)
        self.assertEqual(hb["automatic_freeze_dumps"], 1)
        self.assertGreaterEqual(hb["spin_pinned_ticks"], 40)

    def test_fatal_dump_on_the_main_thread(self):
        r = Run(["fatal"], exe=PROBE)
        self.addCleanup(r.close)
        self.assertEqual(r.p.wait(30), 1)
        dumps = dumps_in(r.tmp)
        self.assertEqual(len(dumps), 1, dumps)
        with open(r.path(dumps[0])) as f:
            d = json.load(f)
        self.assertEqual(d["wedge_kind_name"], "fatal")
        # The stopping thread's own stack, walked where it stopped: through the fatal halt.
        frames = [fr for fr in d["main_stack"] if fr.get("module", "").endswith("cvx_freeze_probe")]
        self.assertTrue(frames, d["main_stack"])
        self.assertIn("psx_fatal_halt", addr2line_names(PROBE, [fr["rva"] for fr in frames]))
        self.assertEqual(d["main_stack_samples"], [])


class ThreadSanitizer(unittest.TestCase):
    """The heartbeat, both samplers and the dump writer under ThreadSanitizer while the main
    thread writes the counters they read."""

    def test_diagnostic_threads_race_free(self):
        env = {"TSAN_OPTIONS": "halt_on_error=1 exitcode=66"}
        r = Run(["race"], exe=PROBE_TSAN, env=env)
        self.addCleanup(r.close)
        self.assertEqual(r.p.wait(60), 0, r.err()[-4000:])
        self.assertNotIn("ThreadSanitizer", r.err())
        s = Run(["spin"], exe=PROBE_TSAN, env=env)
        self.addCleanup(s.close)
        self.assertTrue(s.wait_for(lambda: dumps_in(s.tmp) or s.p.poll() is not None, 20), s.err()[-4000:])
        time.sleep(0.5)
        self.assertIsNone(s.p.poll(), s.err()[-4000:])
        self.assertNotIn("ThreadSanitizer", s.err())
        self.assertEqual(len(dumps_in(s.tmp)), 1)

    def test_real_interpreter_writers_race_free(self):
        # The interpreter runs guest loads, stores and branches (store PC, instruction, block and
        # cycle counters written by their real writers) while every diagnostic thread reads them.
        env = {"TSAN_OPTIONS": "halt_on_error=1 exitcode=66"}
        r = Run(["guest"], exe=PROBE_TSAN, env=env)
        self.addCleanup(r.close)
        self.assertEqual(r.p.wait(60), 0, r.err()[-4000:])
        self.assertNotIn("ThreadSanitizer", r.err())
        m = re.search(r"done insns=(\d+) cycles=(\d+)", r.out())
        self.assertTrue(m, r.out())
        self.assertGreater(int(m.group(1)), 100000)
        self.assertGreater(int(m.group(2)), 0)


class HostSampler(unittest.TestCase):
    def test_profile_finds_the_hot_function_and_the_sample_file_reads_back(self):
        # The kernel samples the thread only once a client asked: the half second of spinning
        # before the server starts leaves no sample.
        port = free_port()
        r = Run(["sample", str(port)], exe=PROBE)
        self.addCleanup(r.close)
        self.assertTrue(r.wait_for(lambda: "ready" in r.out(), 20), r.err())
        first = ask_json(port, {"cmd": "host_profile", "id": 1, "top": 5})
        self.assertTrue(first["ok"])
        self.assertEqual(first["supported"], 1)
        self.assertLess(first["seq"], 50)  # the half second before would have left about 500
        # The samples follow the thread's CPU time: on a loaded machine a second of wall time
        # gives it less, so wait for them rather than for a fixed time.
        deadline = time.time() + 20
        while True:
            time.sleep(0.25)
            prof = ask_json(port, {"cmd": "host_profile", "id": 1, "top": 5, "since": 0})
            if prof["samples"] > 200 or time.time() > deadline:
                break
        self.assertGreater(prof["samples"], 200)
        top = prof["top"][0][0]
        self.assertEqual(addr2line_names(PROBE, [top]), ["spin_here"])
        self.assertLessEqual(len(ask_json(port, {"cmd": "host_profile", "id": 2, "top": 0})["top"]), 1)
        self.assertLessEqual(len(ask_json(port, {"cmd": "host_profile", "id": 3, "top": 1000})["top"]), 400)
        dump = ask_json(port, {"cmd": "hr_profile_dump", "id": 4, "path": "prof.bin"})
        self.assertTrue(dump["ok"], dump)
        self.assertEqual(dump["record_bytes"], 24)
        with open(os.path.join(r.cwd, "debug_dumps/prof.bin"), "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 24 * dump["written"])
        records = [struct.unpack_from("<QIIII", data, i) for i in range(0, len(data), 24)]
        # Samples taken while the thread ran outside the program (in the C library, say) have offsets far past
        # its end; on a loaded machine they can outnumber any one address inside it.
        inside = [rec for rec in records if rec[0] < os.path.getsize(PROBE)]
        hottest = max(set(rec[0] for rec in inside), key=lambda off: sum(1 for rec in inside if rec[0] == off))
        self.assertEqual(addr2line_names(PROBE, ["0x%X" % hottest]), ["spin_here"])
        missing = ask_json(port, {"cmd": "hr_profile_dump", "id": 5, "path": "no/such/folder/prof.bin"})
        self.assertEqual(missing, {"id": 5, "ok": False, "error": "open failed"})
        self.assertEqual(ask_json(port, {"cmd": "hr_profile_dump", "id": 6})["error"], "missing path")


    def test_signal_sampling_waits_for_the_first_request(self):
        # Where the kernel does not sample the thread, sampling interrupts it with a signal: not
        # before a client asks (the half second of spinning before the server starts leaves no
        # sample), and from then on as usual.
        port = free_port()
        r = Run(["sample_signal", str(port)], exe=PROBE)
        self.addCleanup(r.close)
        self.assertTrue(r.wait_for(lambda: "ready" in r.out(), 20), r.err())
        first = ask_json(port, {"cmd": "host_profile", "id": 1, "top": 5})
        self.assertTrue(first["ok"])
        self.assertEqual(first["supported"], 1)
        self.assertEqual(first["seq"], 0)
        # The samples follow the thread's CPU time, which a loaded machine hands out slowly.
        prof = reply_when(lambda: ask_json(port, {"cmd": "host_profile", "id": 2, "top": 5, "since": 0}),
                          lambda p: p["samples"] > 200, 20)
        self.assertGreater(prof["samples"], 200)
        self.assertEqual(addr2line_names(PROBE, [prof["top"][0][0]]), ["spin_here"])


WTRACE_ALL_KEYS = ["seq", "addr", "new", "pc", "ra", "frame", "w"]


class DemoWithServer(unittest.TestCase):
    """The freeze dump and the frame commands over the rings the running game fills."""

    def test_requested_dump_sections_gp1_fingerprints_and_watchpoints(self):
        port = free_port()
        r = Run(["--no-launcher", "--headless", "--disc", DEMO, "--debug-port", str(port)],
                env={"PSX_DEBUG_SERVER": "1", "PSX_DUMP_AT_FRAME": "240"})
        self.addCleanup(r.close)
        self.assertTrue(r.wait_for(lambda: "LISTENING" in r.out(), 20), r.err())
        self.assertTrue(r.wait_for(lambda: dumps_in(r.tmp), 60), r.err())
        # The file is complete once the heartbeat counts it.
        self.assertTrue(r.wait_for(lambda: heartbeat(r).get("requested_dumps") == 1, 60), r.err())
        with open(r.path(dumps_in(r.tmp)[0])) as f:
            d = json.load(f)
        writes = d["wtrace_all"]
        self.assertGreater(len(writes), 1000)
        self.assertLessEqual(len(writes), d["caps"]["wtrace_all"])
        self.assertTrue(all(list(w.keys()) == WTRACE_ALL_KEYS for w in writes))
        seqs = [w["seq"] for w in writes]
        self.assertEqual(seqs, sorted(set(seqs)), "oldest first, each record once")
        self.assertTrue(all(w["w"] in (1, 2, 4) for w in writes))
        # The dump is taken at a heartbeat tick once the frame count reached 240 (later on a loaded
        # machine); that tick can fall between the count's step and the new frame's first write.
        self.assertGreaterEqual(d["frame_count"], 240)
        self.assertGreaterEqual(max(w["frame"] for w in writes), d["frame_count"] - 1)
        for name in ("wtrace", "thread_trace", "restore_trace", "fn_entry", "dirty_block", "sio_pc_trace"):
            self.assertIsInstance(d[name], list, name)

        last = ask_json(port, {"cmd": "gp1_dump", "id": 1, "newest": 1, "count": 1})
        self.assertEqual(last["emitted"], 1)
        self.assertGreater(last["total"], 0)
        mmio = ask_json(port, {"cmd": "mmio_dump", "id": 2, "addr": "0x1F801814", "newest": 1, "count": 1})
        self.assertEqual(mmio["entries"][0]["addr"], "0x1F801814")
        fps = ask_json(port, {"cmd": "frame_fingerprint", "id": 3, "count": 5})
        frames = [e["frame"] for e in fps["entries"]]
        self.assertEqual(len(frames), 5)
        self.assertEqual(frames, sorted(frames))
        self.assertEqual(ask_json(port, {"cmd": "frame_fingerprint", "id": 4, "reset_on_load": 1}),
                         {"id": 4, "ok": True, "armed": 1})

        # A watched byte changed by a command is reported ahead of that command's reply.
        self.assertTrue(ask_json(port, {"cmd": "write_ram", "id": 5, "addr": "0x801C0000", "val": "0x11"})["ok"])
        self.assertEqual(ask_json(port, {"cmd": "watch", "id": 6, "addr": "0x801C0000"})["slot"], 0)
        lines = [json.loads(x) for x in
                 ask(port, json.dumps({"cmd": "write_ram", "id": 7, "addr": "0x801C0000", "val": "0xA5"}) + "\n").splitlines()]
        self.assertEqual(lines[-1], {"id": 7, "ok": True})
        self.assertIn({"event": "watchpoint", "addr": "0x801C0000", "old": "0x11", "new": "0xA5"},
                      [{k: v for k, v in x.items() if k != "frame"} for x in lines[:-1]])


class DemoCommands(unittest.TestCase):
    def test_profile_commands_of_a_running_demo(self):
        port = free_port()
        r = Run(["--no-launcher", "--headless", "--disc", DEMO, "--debug-port", str(port)],
                env={"PSX_DEBUG_SERVER": "1", "PSX_DUMP_AT_FRAME": "5000"})
        self.addCleanup(r.close)
        self.assertTrue(r.wait_for(lambda: "LISTENING" in r.out(), 20), r.err())
        self.assertEqual(ask_json(port, {"cmd": "phase_profile", "id": 1, "window": 0})["window_s"], 1)
        self.assertEqual(ask_json(port, {"cmd": "phase_profile", "id": 2, "window": 100})["window_s"], 62)
        self.assertEqual(ask_json(port, {"cmd": "phase_hot", "id": 3, "set": "s"})["set"], "static")
        self.assertEqual(ask_json(port, {"cmd": "phase_hot", "id": 4})["set"], "native")
        # A second's window fills as the game runs; a loaded machine runs it slowly.
        prof = reply_when(lambda: ask_json(port, {"cmd": "phase_profile", "id": 5, "window": 1}),
                          lambda p: p["samples"] > 100, 30)
        self.assertGreater(prof["samples"], 100)
        block = ask_json(port, {"cmd": "gcp_ring", "id": 6, "key": "block"})
        self.assertEqual(block["period"], 4096)
        self.assertEqual([t["addr"] for t in block["top"]], ["0x00000000"])
        self.assertEqual(block["top"][0]["weight"], block["weight"])
        csv_reply = ask_json(port, {"cmd": "gcp_ring", "id": 7, "path": "gcp.csv", "frame_lo": 0})
        with open(os.path.join(r.cwd, "debug_dumps/gcp.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), csv_reply["rows"])
        self.assertEqual(sum(int(x["weight"]) for x in rows), csv_reply["weight"])
        self.assertEqual(list(rows[0].keys()), "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp".split(","))
        empty = ask_json(port, {"cmd": "gcp_ring", "id": 8, "path": "none.csv", "frame_lo": 10, "frame_hi": 5})
        self.assertEqual(empty["rows"], 0)
        with open(os.path.join(r.cwd, "debug_dumps/none.csv")) as f:
            self.assertEqual(f.read(), "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n")
        self.assertEqual(ask_json(port, {"cmd": "starv_ring", "id": 9}),
                         {"id": 9, "ok": True, "recorded": False, "total": 0, "returned": 0, "entries": []})
        hr = ask_json(port, {"cmd": "hr_counters", "id": 10, "n": 500, "from": 0})
        self.assertLessEqual(len(hr["history"]), 128)
        self.assertEqual(len(hr["fields"]), 120)
        stamps = ask_json(port, {"cmd": "frame_wall_ring", "id": 11, "n": 10})
        self.assertEqual(stamps["stride"], 6)
        self.assertEqual(len(stamps["f"]), 60)
        frames = stamps["f"][0::6]
        self.assertEqual(frames, sorted(frames))
        spans = ask_json(port, {"cmd": "host_span_ring", "id": 12, "n": 5})
        self.assertTrue(spans["ok"])
        # With the server's frame history, the requested dump carries its newest 3,600 frames.
        self.assertTrue(r.wait_for(lambda: dumps_in(r.tmp), 120), r.err()[-2000:])
        # The dump is tens of megabytes, written in place: on a loaded machine it takes a while.
        history = None
        t0 = time.time()
        while history is None and time.time() - t0 < 60:
            try:
                with open(r.path(dumps_in(r.tmp)[0])) as f:
                    history = json.load(f)["frame_history"]
            except ValueError:
                time.sleep(0.5)
        self.assertIsNotNone(history, "the requested dump never became whole")
        self.assertEqual(len(history), 3600)
        frames = [h["frame"] for h in history]
        self.assertEqual(frames, list(range(frames[0], frames[0] + 3600)))


class Logs(unittest.TestCase):
    def test_cadence_lines_after_the_baseline(self):
        r = Run(demo_args(1000000), env={"PSX_RUNTIME_PERF_DIAG": "1", "PSX_RUNTIME_PERF_DIAG_MS": "250"})
        self.addCleanup(r.close)
        line = re.compile(
            r"^corvantix: runtime cadence: guest=(\d+\.\d\d) Hz, spu=[\d.]+ Hz, audio_fill=[\d.]+ ms, underruns=\+\d+, "
            r"overflows=\+\d+, corr=[+-]\d\.\d{5}; GL upload=[\d.]+ calls/s [\d.]+ rect/s [\d.]+ Mpix/s, cpu=[\d.]+ "
            r"tex=[\d.]+ draw=[\d.]+ ms/s; work guest=[\d.]+ pacer=[\d.]+ canonical=[\d.]+ sim=[\d.]+ "
            r"autocapture=[\d.]+ provider_poll=[\d.]+ ms/s, dirty=\d+ insn/s \d+ dispatch/s; overlay native=\+\d+ "
            r"interp=\+\d+ hot_native_owner=0x[0-9A-F]{8}/activations>=\+\d+ shadow=\+\d+ div=\+\d+ "
            r"first_div=0x[0-9A-F]{8} loads=\+\d+ revalidations=\+\d+ load_wall=[\d.]+ ms max=[\d.]+ last=[\d.]+ ms; "
            r"capture triggers=\+\d+ overlays=\+-?\d+ last_dispatch_delta=\d+$")
        self.assertTrue(r.wait_for(lambda: r.out().count("runtime cadence") >= 3, 20), r.out()[-2000:])
        lines = [l for l in r.out().splitlines() if "runtime cadence" in l]
        for l in lines:
            m = line.match(l)
            self.assertIsNotNone(m, l)
            self.assertGreater(float(m.group(1)), 0.0)

    def test_readiness_receipt_for_an_invalid_load_slot(self):
        folder = tempfile.mkdtemp(prefix="cvx_receipt_")
        self.addCleanup(shutil.rmtree, folder, True)
        receipt = os.path.join(folder, "ready.json")
        r = Run(demo_args(600), env={"PSX_OPENXR_READY_FILE": receipt, "PSX_LOAD_SLOT": "12"})
        self.addCleanup(r.close)
        r.p.wait(60)
        q = lambda expr: subprocess.run(["jq", "-r", expr, receipt], capture_output=True, text=True).stdout.strip()
        self.assertEqual(q(".schema"), "2")
        self.assertEqual(q(".ready"), "0")
        self.assertEqual(q(".error"), "state_load_request_invalid")
        # An existing receipt path is refused and left alone.
        with open(receipt, "w") as f:
            f.write("keep")
        r2 = Run(demo_args(600), env={"PSX_OPENXR_READY_FILE": receipt, "PSX_LOAD_SLOT": "12"})
        self.addCleanup(r2.close)
        r2.p.wait(60)
        self.assertIn("corvantix: refusing existing OpenXR readiness path '%s'" % receipt, r2.err())
        with open(receipt) as f:
            self.assertEqual(f.read(), "keep")

    def test_bios_phase_line_once_at_the_game_entry(self):
        # The demo has no game.toml: its boot executable's entry is the game's start.
        r = Run(demo_args(300))
        self.addCleanup(r.close)
        self.assertEqual(r.p.wait(60), 0)
        lines = [l for l in r.out().splitlines() if l.startswith("corvantix: bios phase:")]
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^corvantix: bios phase: end=game_entry frame=\d+ disp_interp=\d+ "
                                   r"kernel=\d+ shell=\d+ shell_tail=\d+ other=\d+ shell_pcs=\d+ "
                                   r"shell_rom=(none|0x[0-9A-F]{8}-0x[0-9A-F]{8})$")


if __name__ == "__main__":
    unittest.main()
