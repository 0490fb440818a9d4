#!/usr/bin/env python3
"""The debug server of the real program on the demo disc, driven by real clients (python sockets,
nc) on a free loopback port each, so these run in parallel with everything else."""
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask, ask_json, free_port  # noqa: E402,F401
from proc_stats import cpu_seconds  # noqa: E402
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]


class Program:
    """One headless run of a copy of the program (its run report lands beside the copy)."""

    def __init__(self, port=None, env=None, frames=None, install_length=None):
        self.tmp = program_folder.private_root("cvx_dbg_")
        # The install folder (the copy's folder, "bin" under the root); with `install_length` one
        # that many characters long, in folders of 200, which is also the run's working folder.
        self.install = os.path.join(self.tmp, "bin")
        cwd = self.tmp
        if install_length:
            self.install = cwd = os.path.join(program_folder.long_parent(self.tmp, install_length), "bin")
        os.makedirs(self.install)
        self.exe = program_folder.program_copy(self.install, EXE)
        self.port = port or free_port()
        e = dict(os.environ, PSX_DEBUG_SERVER="1", SDL_AUDIODRIVER="dummy")
        if frames:
            e.update(PSX_RUNTIME_PERF_DIAG="1", PSX_BENCH_WINDOW="1:%d" % frames, PSX_BENCH_EXIT="1")
        e.update(env or {})
        self.out_path = os.path.join(self.tmp, "out.txt")
        self.err_path = os.path.join(self.tmp, "err.txt")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.p = subprocess.Popen(
                [self.exe, "--no-launcher", "--headless", "--disc", DEMO, "--debug-port", str(self.port)],
                cwd=cwd, env=e, stdout=out, stderr=err)

    def wait_listening(self):
        want = "corvantix: debug server LISTENING on 127.0.0.1:%d" % self.port
        for _ in range(400):
            if want in self.out():
                return True
            if self.p.poll() is not None:
                return False
            time.sleep(0.025)
        return False

    def out(self):
        with open(self.out_path) as f:
            return f.read()

    def err(self):
        with open(self.err_path) as f:
            return f.read()

    def report(self, key):
        r = subprocess.run(["jq", "-r", key, os.path.join(self.install, "psx_last_run_report.json")],
                           capture_output=True, text=True)
        return r.stdout.strip()

    def wait(self, timeout=60):
        return self.p.wait(timeout=timeout)

    def close(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


class ProgramCase(unittest.TestCase):
    """Tests that start programs with the server listening; every program ends with its test."""

    def setUp(self):
        self.progs = []

    def tearDown(self):
        for p in self.progs:
            p.close()

    def start(self, **kw):
        p = Program(**kw)
        self.progs.append(p)
        self.assertTrue(p.wait_listening(), p.out() + p.err())
        return p


class DebugProgram(ProgramCase):

    def test_transcripts_with_nc_and_quit_report(self):
        p = self.start()
        nc = subprocess.run("printf '{\"cmd\":\"ping\",\"id\":7}\\n' | nc -q1 127.0.0.1 %d" % p.port,
                            shell=True, capture_output=True, text=True, timeout=30)
        self.assertEqual(nc.stdout, '{"id":7,"ok":true,"pong":true,"io_thread":true}\n')
        # "ping" as another key's value is an ordinary request, run on the guest thread.
        self.assertEqual(ask(p.port, '{"cmd":"nope","note":"ping","id":9}\n'),
                         '{"id":9,"ok":false,"error":"unknown command"}\n')
        bare = ask(p.port, "ping\r\n")
        self.assertTrue(bare.startswith('{"id":0,"ok":true,"frame":'), bare)
        self.assertGreater(json.loads(bare)["frame"], 0)
        self.assertEqual(ask(p.port, '{"cmd":"nope","id":3}\n'), '{"id":3,"ok":false,"error":"unknown command"}\n')
        # Only one listening socket, on 127.0.0.1 (0100007F) and nothing else.
        with open("/proc/net/tcp") as f:
            rows = [r.split() for r in f.read().splitlines()[1:]]
        mine = [r for r in rows if r[1].endswith(":%04X" % p.port) and r[3] == "0A"]
        self.assertEqual([r[1] for r in mine], ["0100007F:%04X" % p.port])
        # A second program on the same port runs on without a server.
        q = Program(port=p.port, frames=60)
        self.progs.append(q)
        self.assertEqual(q.wait(), 0, q.out() + q.err())
        self.assertIn("corvantix: debug server bind(%d) FAILED" % p.port, q.out())
        self.assertIn("[BENCH] self_exit=normal frame=60", q.out())
        nc = subprocess.run("printf 'quit\\n' | nc -q1 127.0.0.1 %d" % p.port, shell=True, capture_output=True,
                            text=True, timeout=30)
        self.assertEqual(nc.stdout, '{"id":0,"ok":true}\n')
        self.assertEqual(p.wait(), 0)
        self.assertEqual(p.report(".exit_origin"), "tcp_quit")
        self.assertEqual(p.report(".reason"), "tcp_quit")

    def test_memory_and_registers(self):
        p = self.start()
        data = bytes(random.Random(7).randrange(256) for _ in range(1024)).hex()
        self.assertEqual(ask_json(p.port, {"cmd": "write_bulk", "id": 1, "addr": "0x80100000", "hex": data}),
                         {"id": 1, "ok": True})
        r = ask_json(p.port, {"cmd": "read_ram", "id": 2, "addr": "0x80100000", "len": 1024})
        self.assertEqual(r["hex"], data)
        self.assertEqual(ask_json(p.port, {"cmd": "read_ram", "addr": 2148532224, "len": 0})["hex"], data[:2])
        # The address as a bare number, placed after "hex".
        line = '{"cmd":"write_bulk","id":5,"hex":"ABCD","addr":2148532224}\n'
        self.assertEqual(ask(p.port, line), '{"id":5,"ok":true}\n')
        words = ask_json(p.port, {"cmd": "mem_words", "addr": "80100000", "count": 1})
        self.assertEqual(words["words"][0][-4:], "CDAB")
        ram_end = "0x%08X" % (0x80000000 + 2 * 1024 * 1024 - 2)
        refusals = [
            ({"addr": "0x", "hex": "00"}, "bad addr"),
            ({"addr": "123456789", "hex": "00"}, "bad addr"),
            ('{"cmd":"write_bulk","id":9,"addr":007,"hex":"00"}', "bad addr"),
            ({"addr": "0x80100000", "hex": "abc"}, "hex must contain 1 to 1024 complete bytes"),
            ({"addr": "0x80100000", "hex": "zz"}, "bad hex"),
            ({"addr": "0x80100000"}, "missing or invalid hex string"),
            ({"addr": "0x1F800000", "hex": "00"}, "write outside contiguous main RAM"),
            ({"addr": ram_end, "hex": "000000"}, "write outside contiguous main RAM"),
        ]
        for req, err in refusals:
            line = req if isinstance(req, str) else json.dumps(dict(req, cmd="write_bulk", id=9))
            self.assertEqual(json.loads(ask(p.port, line + "\n")), {"id": 9, "ok": False, "error": err}, line)
        self.assertEqual(ask_json(p.port, {"cmd": "read_ram", "addr": "0x80100000", "len": 1})["hex"], "ab",
                         "a refused write changed nothing")
        self.assertEqual(ask_json(p.port, {"cmd": "write_bulk", "id": 1, "addr": ram_end, "hex": "0102"}),
                         {"id": 1, "ok": True})
        regs = ask_json(p.port, {"cmd": "get_registers", "id": 4})
        self.assertTrue(regs["ok"])
        self.assertEqual(len(regs["gpr"]), 32)
        self.assertEqual(regs["gpr"][0], "0x00000000")
        # Snapshots reach the frame history of later frames.
        ask_json(p.port, {"cmd": "set_snapshot", "id": 1, "slot": 0, "addr": "0x80100000"})
        h = ask_json(p.port, {"cmd": "history"})
        time.sleep(0.2)
        h = ask_json(p.port, {"cmd": "history"})
        f = h["newest"]
        snap = ask_json(p.port, {"cmd": "read_frame_ram", "frame": f, "addr": "0x80100000", "len": 2})
        self.assertEqual(snap["hex"], "abcd")
        self.assertEqual(ask_json(p.port, {"cmd": "get_frame", "frame": f})["frame"], f)

    def test_slow_idle_and_vanishing_clients_never_stall_the_game(self):
        p = self.start(frames=20000)
        # A client that asks for 2 MiB and reads nothing, and one that sends nothing.
        slow = socket.create_connection(("127.0.0.1", p.port))
        slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        slow.sendall(b'{"cmd":"read_ram","addr":"0x80000000","len":2097152}\n')
        time.sleep(0.5)
        idle = socket.create_connection(("127.0.0.1", p.port))
        # And one that hangs up while its large reply is being sent.
        gone = socket.create_connection(("127.0.0.1", p.port))
        gone.sendall(b'{"cmd":"read_ram","addr":"0x80000000","len":2097152}\n')
        gone.close()
        self.assertEqual(p.wait(timeout=120), 0, p.out() + p.err())
        self.assertIn("[BENCH] self_exit=normal frame=20000", p.out())
        slow.close()
        idle.close()

    def test_idle_connections_delay_no_working_client(self):
        p = self.start()
        # Twenty clients that connect and say nothing (some half a line), one that asks for 2 MiB
        # and never reads it: each request of a working client is still answered within 100 ms.
        idle = [socket.create_connection(("127.0.0.1", p.port)) for _ in range(20)]
        for s in idle[::2]:
            s.sendall(b'{"cmd":')
        slow = socket.create_connection(("127.0.0.1", p.port))
        slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        slow.sendall(b'{"cmd":"read_ram","addr":"0x80000000","len":2097152}\n')
        time.sleep(0.3)
        worst = 0.0
        frames = []
        for i in range(50):
            t0 = time.monotonic()
            r = ask_json(p.port, {"cmd": "frame", "id": i})
            worst = max(worst, time.monotonic() - t0)
            self.assertEqual((r["id"], r["ok"]), (i, True))
            frames.append(r["frame"])
        print("slowest of 50 requests beside 21 idle clients: %.1f ms" % (worst * 1000), file=sys.stderr)
        self.assertLess(worst, 0.1)
        self.assertGreater(frames[-1], frames[0], "the game runs on")
        for s in idle + [slow]:
            s.close()

    def test_refused_present_shot_leaves_no_file(self):
        p = self.start()
        # Headless there is no presenter: the refusal must not leave an empty picture behind,
        # under the default name or a given one; a file that was there stays.
        dumps = os.path.join(p.tmp, "debug_dumps")
        os.makedirs(dumps, exist_ok=True)
        with open(os.path.join(dumps, "kept.png"), "wb") as f:
            f.write(b"old")
        for path in (None, "shots/p.png", "kept.png"):
            req = {"cmd": "present_shot", "id": 3}
            if path:
                req["path"] = path
            r = ask_json(p.port, req)
            self.assertEqual((r["id"], r["ok"]), (3, False), r)
        self.assertFalse(os.path.exists(os.path.join(dumps, "psx_present_shot.png")))
        self.assertFalse(os.path.exists(os.path.join(dumps, "shots", "p.png")))
        with open(os.path.join(dumps, "kept.png"), "rb") as f:
            self.assertEqual(f.read(), b"old")

    def test_large_replies_are_not_kept(self):
        p = self.start()

        def rss_kib():
            with open("/proc/%d/status" % p.p.pid) as f:
                return int(next(l for l in f if l.startswith("VmRSS:")).split()[1])

        ask(p.port, '{"cmd":"frame","id":1}\n')  # the first command arms the recorders
        time.sleep(1)
        # The recorders' rings keep filling meanwhile: what the replies leave behind is the growth
        # across them beyond the growth across as long a time without them.
        # On a loaded machine the rings' own growth is uneven; a reply kept in memory shows in
        # every attempt, so the smallest of three is the figure.
        kept_each = []
        for attempt in range(3):
            before, t0 = rss_kib(), time.monotonic()
            for i in range(8):
                r = ask(p.port, '{"cmd":"read_ram","id":%d,"addr":"0x80000000","len":2097152}\n' % i)
                self.assertEqual(len(json.loads(r)["hex"]), 4194304)
            mid = rss_kib()
            time.sleep(time.monotonic() - t0)
            kept_each.append((mid - before) - (rss_kib() - mid))
            if kept_each[-1] < 8192:
                break
        kept = min(kept_each)
        print("RSS kept after eight 4 MiB replies: %+d KiB (attempts %s)" % (kept, kept_each), file=sys.stderr)
        self.assertLess(kept, 8192)

    def test_cd_reinsert_keeps_the_drive_consistent_and_the_speed(self):
        p = self.start()

        # Guest frames per CPU second of the program: a slowdown of the machine itself shows in
        # it, while time the host gives to other work on a loaded machine does not.
        def fps():
            a = ask_json(p.port, {"cmd": "frame"})
            c0 = cpu_seconds(p.p.pid)
            time.sleep(1.5)
            b = ask_json(p.port, {"cmd": "frame"})
            return (b["frame"] - a["frame"]) / max(cpu_seconds(p.p.pid) - c0, 0.01)

        before = fps()
        r = ask_json(p.port, {"cmd": "cd_reinsert", "id": 3})
        self.assertEqual(r, {"id": 3, "ok": True, "has_disc": True, "lid_open": True})
        after = fps()
        # The lid closes two guest seconds later onto the same disc; the demo never acknowledges
        # the lid's interrupt, which must not slow the machine down.
        # Two guest seconds may be more than the wall time measured above on a loaded machine:
        # wait for them in guest frames (up to ten guest seconds) before asking.
        closed_by = ask_json(p.port, {"cmd": "frame"})["frame"] + 600
        deadline = time.monotonic() + 120
        while True:
            state = json.loads(ask(p.port, '{"cmd":"cdrom_state","id":4}\n').splitlines()[0])
            if state["has_disc"] == 1 or ask_json(p.port, {"cmd": "frame"})["frame"] >= closed_by \
                    or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertEqual(state["has_disc"], 1)
        self.assertEqual(ask_json(p.port, {"cmd": "disc_tray_log"})["events"][-1]["origin"], "debug_reinsert")
        # One sample of 1.5 s can fall on a moment the machine is busy elsewhere: up to two more
        # (the lid's interrupt stays unacknowledged, so a lasting slowdown fails all three).
        samples = [after]
        while samples[-1] <= before * 0.6 and len(samples) < 3:
            samples.append(fps())
        after = max(samples)
        print("fps before / after cd_reinsert: %.0f / %s" % (before, " ".join("%.0f" % f for f in samples)),
              file=sys.stderr)
        self.assertGreater(after, before * 0.6)

    def test_idle_client_is_closed_after_ten_seconds_then_next_served(self):
        p = self.start()
        idle = socket.create_connection(("127.0.0.1", p.port))
        idle.settimeout(30)
        t0 = time.time()
        self.assertEqual(idle.recv(10), b"")
        waited = time.time() - t0
        self.assertGreater(waited, 9)
        self.assertLess(waited, 15)
        self.assertTrue(ask(p.port, "ping\n").startswith('{"id":0,"ok":true,"frame":'))

    def test_another_users_client_gets_no_answer_and_cannot_end_the_game(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv to run a client as another user")
        p = self.start()
        # Another account's client: it asks for memory and for the end of the game, and waits for
        # any answer; the server closes it at once.
        client = ("import socket,sys\n"
                  "s = socket.create_connection(('127.0.0.1', %d), timeout=10)\n"
                  "s.sendall(sys.argv[1].encode())\n"
                  "got = b''\n"
                  "try:\n"
                  "    while True:\n"
                  "        d = s.recv(65536)\n"
                  "        if not d: break\n"
                  "        got += d\n"
                  "except OSError as e:\n"
                  "    pass\n"
                  "print(repr(got))\n" % p.port)
        for line in ('{"cmd":"read_ram","id":1,"addr":"0x80000000","len":16}\n', "quit\n"):
            r = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                sys.executable, "-c", client, line], cwd="/", capture_output=True, text=True,
                               timeout=30)
            self.assertEqual((r.returncode, r.stdout), (0, "b''\n"), r.stderr)
        time.sleep(0.3)
        self.assertIsNone(p.p.poll(), "another user's quit ended the game")
        # Said once for the account however often it connects, and counted at the end.
        self.assertEqual(p.out().count("corvantix: debug client closed: its connection belongs to another user "
                                       "(uid 65534)"), 1, p.out())
        # The player's own clients work as before.
        self.assertTrue(ask(p.port, "ping\n").startswith('{"id":0,"ok":true,"frame":'))
        self.assertEqual(ask_json(p.port, {"cmd": "quit", "id": 2}), {"id": 2, "ok": True})
        self.assertEqual(p.wait(), 0)
        self.assertEqual(p.out().count("corvantix: debug server closed 2 connections of another user (uid 65534)\n"),
                         1, p.out())

    def test_soft_signals_end_with_status_zero(self):
        for sig, origin in ((signal.SIGINT, "signal_sigint"), (signal.SIGTERM, "signal_sigterm")):
            p = self.start()
            p.p.send_signal(sig)
            self.assertEqual(p.wait(), 0)
            self.assertEqual(p.report(".exit_origin"), origin)

    def test_environment_settings_at_server_start(self):
        p = self.start(env={"PSX_WTRACE_BOOT_RANGES": "2000-1000", "PSX_DEBUG_INITIAL_PAD_TYPE": "3"})
        self.assertIn("corvantix: PSX_WTRACE_BOOT_RANGES refused (range 1: hi must exceed lo (physical)); "
                      "no extra write-ring ranges armed", p.out())
        self.assertIn("corvantix: invalid PSX_DEBUG_INITIAL_PAD_TYPE='3' (expected 0, 1, or 2)", p.err())
        pad = ask_json(p.port, {"cmd": "pad_status", "id": 1})
        self.assertEqual(pad["override"], -1)
        self.assertEqual(pad["override_pad_type"], -1)

    def test_server_stays_off_without_the_request(self):
        port = free_port()
        q = Program(port=port, frames=30, env={"PSX_DEBUG_SERVER": "01"})
        self.progs.append(q)
        self.assertEqual(q.wait(), 0, q.out() + q.err())
        self.assertNotIn("debug server", q.out())


class DebugProgramStatus(ProgramCase):
    """The status and ring commands of the running demo: every reply parses with jq, and the
    dispatcher's and GPU's answers follow the running guest."""

    def test_status_commands_of_a_running_game(self):
        p = self.start()
        names = ["gpu_state", "display_timing", "video_info", "disp_ring", "sp_ring", "gl_present_ring",
                 "overlay_loader_status", "overlay_cps_probe", "ws_backdrop_stretch", "ws_dbg_stretch"]
        for name in names:
            line = ask(p.port, json.dumps({"cmd": name, "id": 5}) + "\n").splitlines()[0]
            jq = subprocess.run(["jq", "-e", ".ok == true and .id == 5"], input=line, capture_output=True, text=True)
            self.assertEqual(jq.returncode, 0, name + ": " + line)
        a = ask_json(p.port, {"cmd": "disp_ring", "count": 8})
        self.assertEqual(len(a["entries"]), 8)
        seqs = [e["seq"] for e in a["entries"]]
        self.assertEqual(seqs, list(range(a["total"] - 8, a["total"])))
        cycles = [e["cycle"] for e in a["entries"]]
        self.assertEqual(cycles, sorted(cycles), "oldest first")
        # The guest runs on: the ring grows, as soon as a loaded machine runs the next frames.
        end = time.monotonic() + 30
        while ask_json(p.port, {"cmd": "disp_ring", "count": 1})["total"] <= a["total"] and time.monotonic() < end:
            time.sleep(0.1)
        self.assertGreater(ask_json(p.port, {"cmd": "disp_ring", "count": 1})["total"], a["total"], "the guest runs on")
        state = ask_json(p.port, {"cmd": "gpu_state"})
        info = ask_json(p.port, {"cmd": "video_info"})
        self.assertEqual(info["backend"], "software")
        self.assertGreater(state["width"], 0)
        self.assertGreater(state["gp0_writes"], 0, "the demo draws through the GPU")
        self.assertEqual((info["display_w"], info["display_h"]), (state["width"], state["height"]))
        status = ask_json(p.port, {"cmd": "overlay_loader_status"})
        self.assertEqual(status["registered"], 0, "the demo ships no compiled overlays")
        self.assertEqual(status["dispatch_native"], 0)
        self.assertTrue(p.out())


class DebugProgramGameStart(ProgramCase):
    """The demo ships no game.toml: its game starts at the boot executable's own entry."""

    def test_game_started_without_game_config(self):
        p = self.start()
        self.assertEqual(ask_json(p.port, {"cmd": "turbo_loads", "id": 2})["game_started"], 1)

if __name__ == "__main__":
    unittest.main()
