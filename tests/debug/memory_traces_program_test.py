#!/usr/bin/env python3
"""The memory-side traces and machine readers of the debug server in the real program on the demo
disc, read by real loopback clients (python sockets and jq)."""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debug_program_test import ProgramCase, ask, ask_json  # noqa: E402

# Every command this family answers, asked with its default keys.
COMMANDS = """
wtrace_range wtrace_add wtrace_arm wtrace_del wtrace_disarm wtrace_disarm_all wtrace_clear wtrace_reset
wtrace_ranges wtrace_stats wtrace_dump wtrace_boot_dump wtrace_boot_summary wtrace_boot_stats wtrace_boot_reset
wtrace_all_dump wtrace_all_stats wtrace_all_reset wtrace_trans_dump wtrace_trans_stats wtrace_trans_reset
capture_freeze mmio_dump mmio_clear rtrace_arm rtrace_ranges rtrace_stats rtrace_dump rtrace_clear
watch unwatch dirty_break_range dirty_break_clear dirty_break_state call_focus_stats call_focus_reset call_focus_dump
parity_ctl parity_dump devtrace_ctl devtrace_dump
dma_state dma_trace_dump dma_trace_clear dma_hold_stats dma_hold_ring timers_state cycles_to_next_event vblank_rate
pace_state
fn_filter fn_disable fn_clear fn_stats fn_entry_dump fn_entry_tail fn_exit_dump fntrace_arm fntrace_arm_clear
fntrace_armed fntrace_clear fntrace_dump dispatch_tail dispatch_check dispatch_stats segment_misses
unknown_dispatch_log bioscall_dump ce_profile stack_profile
pc_probe_arm pc_probe_dump pc_probe_clear cyc_watch cyc_watch_dump cyc_watch_clear probe_trace probe_clear xprobe
xprobe_arm xprobe_watch
dirty_ram_stats dirty_ram_unsupported dirty_block_log dirty_flow_log dirty_insn_log dirty_insn_dump_file
dirty_block_dump_file
hle_dump guest_tty_dump bios_info kernel_bless a0_history c0_history static_call_stats direct_memory_stats
func_override lockstep lockstep_func
insn_freeze insn_freeze_status insn_freeze_target insn_freeze_snapshot dirty_insn_gate ra_load_watch s3_smear_watch
callret_watch d44_ring freeze_check
thread_trace thread_trace_clear restore_trace restore_trace_window restore_trace_clear sreg_trace_dump
sreg_trace_find sreg_trace_stats sreg_trace_clear thread_ctx_ring irqctx_ring irq_exc_stats irq_state imask_trace
evcb_snapshot evcb_walk_dump evcb_walk_stats overlay_native_event_granularity
""".split()


def wait_frames(port, n, timeout=60):
    t0 = time.time()
    while time.time() - t0 < timeout:
        if json.loads(ask(port, "ping\n"))["frame"] >= n:
            return True
        time.sleep(0.05)
    return False


class MemoryTracesProgram(ProgramCase):
    def test_every_command_answers_json_that_jq_reads(self):
        p = self.start()
        for i, name in enumerate(COMMANDS):
            reply = ask(p.port, json.dumps({"cmd": name, "id": i}) + "\n")
            jq = subprocess.run(["jq", "-c", "."], input=reply, capture_output=True, text=True)
            self.assertEqual(jq.returncode, 0, name + ": " + reply[:400])
            first = json.loads(jq.stdout.splitlines()[0])
            self.assertEqual(first["id"], i, name)
            self.assertIn("ok", first, name)
            self.assertNotEqual(first.get("error"), "not built yet", name)

    def test_the_running_game_fills_the_traces(self):
        p = self.start(env={"PSX_WTRACE_BOOT_RANGES": "1000-2000, 3000-4000", "PSX_READ_WATCH": "0x10000,0x10100",
                            "PSX_PARITY_TRACE": "1"})
        # Nothing fills the all-writes ring before a client reads it: the first read starts it.
        first = ask_json(p.port, {"cmd": "wtrace_all_stats", "id": 2})
        self.assertEqual((first.get("armed_now"), first["total"]), (True, 0), first)
        start = json.loads(ask(p.port, "ping\n"))["frame"]
        self.assertTrue(wait_frames(p.port, max(120, start + 30)))
        self.assertIn("corvantix: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)", p.out())
        boot = ask_json(p.port, {"cmd": "wtrace_boot_stats", "id": 1})
        self.assertEqual((boot["ranges"], boot["env_ranges"], boot["env_error"]), (3, 2, ""))
        trans = ask_json(p.port, {"cmd": "wtrace_trans_stats", "id": 1})
        self.assertEqual((trans["ranges"], trans["env_ranges"]), (3, 2))
        all1 = ask_json(p.port, {"cmd": "wtrace_all_stats", "id": 2})["total"]
        self.assertGreater(all1, 0)
        newest = ask_json(p.port, {"cmd": "wtrace_all_dump", "id": 3, "count": 4, "newest": 1})
        self.assertEqual(newest["emitted"], 4)
        self.assertTrue(all(e["w"] in (1, 2, 4) for e in newest["entries"]))
        self.assertEqual(ask_json(p.port, {"cmd": "parity_ctl", "id": 4})["armed"], 1)
        vblanks = ask_json(p.port, {"cmd": "devtrace_dump", "id": 5, "src": 0, "count": 16})
        self.assertGreater(vblanks["emitted"], 0)
        self.assertTrue(all(e["src"] == "vblank" for e in vblanks["events"]))
        writes = ask_json(p.port, {"cmd": "mmio_dump", "id": 6, "count": 8, "newest": 1})
        self.assertGreater(writes["total"], 0)
        self.assertEqual(writes["emitted"], 8)
        # The capture freeze at a past frame stops the main and MMIO traces, not the all-writes ring.
        frozen = ask_json(p.port, {"cmd": "capture_freeze", "id": 7, "frame": 2})
        self.assertEqual(frozen["frozen"], 1)
        m1 = ask_json(p.port, {"cmd": "mmio_dump", "id": 8, "count": 1})["total"]
        # Frames have run since the freeze once the all-writes ring has grown past its count
        # then; only then does the MMIO trace's standing still say anything.
        a1 = ask_json(p.port, {"cmd": "wtrace_all_stats", "id": 9})["total"]
        end = time.monotonic() + 30
        while ask_json(p.port, {"cmd": "wtrace_all_stats", "id": 9})["total"] <= a1 and time.monotonic() < end:
            time.sleep(0.1)
        self.assertGreater(ask_json(p.port, {"cmd": "wtrace_all_stats", "id": 9})["total"], max(a1, all1))
        self.assertEqual(ask_json(p.port, {"cmd": "mmio_dump", "id": 8, "count": 1})["total"], m1)
        ask_json(p.port, {"cmd": "capture_freeze", "id": 10, "frame": 0})
        self.assertEqual(ask(p.port, "quit\n"), '{"id":0,"ok":true}\n')
        self.assertEqual(p.wait(), 0)

    def test_a_refused_boot_range_value_is_reported(self):
        p = self.start(env={"PSX_WTRACE_BOOT_RANGES": "zz-10"})
        boot = ask_json(p.port, {"cmd": "wtrace_boot_stats", "id": 1})
        self.assertEqual((boot["ranges"], boot["env_ranges"]), (1, 0))
        self.assertNotEqual(boot["env_error"], "")


class TraceArguments(ProgramCase):
    def test_range_edits_before_the_first_trace_command_stick(self):
        # Each edit is the first trace command of a fresh run: the built-in ranges it changes are
        # in place already, and arming the traces after it keeps what it did.
        cases = [
            ([{"cmd": "wtrace_disarm_all"}], []),
            ([{"cmd": "wtrace_disarm_all"}, {"cmd": "wtrace_arm", "lo": "0x80010000", "hi": "0x80010010"}],
             [("0x00010000", "0x00010010")]),
        ]
        for edits, want in cases:
            p = self.start()
            for i, e in enumerate(edits):
                self.assertTrue(ask_json(p.port, dict(e, id=i))["ok"], e)
            r = ask_json(p.port, {"cmd": "wtrace_ranges", "id": 9})
            self.assertEqual([(x["lo"], x["hi"]) for x in r["ranges"]], want, edits)
            p.close()
        # Deleting a built-in range first leaves the other 21.
        p = self.start()
        self.assertTrue(ask_json(p.port, {"cmd": "wtrace_del", "id": 1, "slot": 0})["ok"])
        self.assertEqual(ask_json(p.port, {"cmd": "wtrace_ranges", "id": 2})["count"], 21)

    def test_numbers_that_cannot_be_read_are_refused_by_name(self):
        p = self.start()
        cases = [
            ({"cmd": "read_ram", "addr": "zz"}, "addr is not a number: zz"),
            ({"cmd": "read_ram", "addr": "0x80000000", "len": -1}, "len is negative"),
            ({"cmd": "read_ram", "addr": "0x80000000", "len": "4x"}, "len is not a number: 4x"),
            ({"cmd": "wtrace_arm", "lo": "0x80010000", "hi": "zz"}, "hi is not a number: zz"),
            ({"cmd": "write_ram", "addr": "0x8000zz00", "val": 1}, "addr is not a number: 0x8000zz00"),
        ]
        for i, (req, error) in enumerate(cases):
            self.assertEqual(ask_json(p.port, dict(req, id=i)), {"id": i, "ok": False, "error": error}, req)
        # Nothing was armed by the refused range.
        self.assertEqual(ask_json(p.port, {"cmd": "wtrace_ranges", "id": 9})["count"], 22)
        good = ask_json(p.port, {"cmd": "read_ram", "id": 10, "addr": "0x80000000", "len": 4})
        self.assertEqual(len(good["hex"]), 8)


class RingMemory(ProgramCase):
    def test_an_emptied_ring_gives_its_memory_back(self):
        p = self.start()

        def rss_mib():
            with open("/proc/%d/status" % p.p.pid) as f:
                return int(next(l for l in f if l.startswith("VmRSS:")).split()[1]) / 1024.0

        def mmio_total():
            return ask_json(p.port, {"cmd": "mmio_dump", "id": 1, "count": 1})["total"]

        resets = ("mmio_clear", "rtrace_clear", "wtrace_clear", "wtrace_boot_reset", "wtrace_trans_reset",
                  "wtrace_all_reset")
        # Emptying the rings must give the full MMIO ring's 20 MiB (262,144 entries of 80 bytes)
        # back, and must not make the rings nobody filled yet take memory (writing zeros over
        # their 230 MiB would). The all-writes ring refills meanwhile: the best of three tries.
        drops = []
        deadline = time.time() + 90
        for attempt in range(3):
            ask_json(p.port, {"cmd": "capture_freeze", "id": 2, "frame": 0})
            while mmio_total() < 262144:
                self.assertLess(time.time(), deadline, "the MMIO ring never filled")
                time.sleep(0.05)
            # Frozen at a past frame, the main write, MMIO and read traces stop filling.
            self.assertEqual(ask_json(p.port, {"cmd": "capture_freeze", "id": 3, "frame": 1})["frozen"], 1)
            before = rss_mib()
            for i, name in enumerate(resets):
                self.assertEqual(ask_json(p.port, {"cmd": name, "id": 10 + i}), {"id": 10 + i, "ok": True}, name)
            drops.append(before - rss_mib())
            if drops[-1] >= 16:
                break
        print("RSS given back by emptying the rings: %s MiB" % ", ".join("%.1f" % d for d in drops), file=sys.stderr)
        self.assertGreaterEqual(max(drops), 16)
        # Emptied means empty, and the frozen rings stay so.
        time.sleep(0.2)
        for name in ("rtrace_stats", "wtrace_stats"):
            self.assertEqual(ask_json(p.port, {"cmd": name, "id": 30})["total"], 0, name)
        mmio = ask_json(p.port, {"cmd": "mmio_dump", "id": 31, "count": 8})
        self.assertEqual((mmio["total"], mmio["entries"]), (0, []))
        self.assertEqual(ask(p.port, "quit\n"), '{"id":0,"ok":true}\n')
        self.assertEqual(p.wait(), 0)

if __name__ == "__main__":
    unittest.main()
