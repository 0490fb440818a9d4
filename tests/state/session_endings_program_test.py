#!/usr/bin/env python3
"""The real program, copied into a fresh folder and started as a player starts it: a run ended by
any signal whose default would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, the user signals,
SIGALRM, SIGXFSZ, SIGXCPU, SIGPWR, SIGIO, a real-time signal, a sent SIGTRAP) or by the debug server's quit keeps what it recorded (a SIGPIPE ends nothing) (the
replay plays back in sync, the WAV is whole, the run report names the end, as it names a run's
planned end), replays record on discs without a boot serial and a damaged one is
refused as damaged, the save-state slots
of two discs whose executables start at the same PC stay apart, and one disc's slots are the same
(and load) with and without a game.toml that configures another entry PC."""
import hashlib
import json
import os
import resource
import shutil
import signal
import struct
import subprocess
import time
import unittest
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask_json as ask, free_port  # noqa: E402
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]
# The outside discs beside the repository (or the folder CVX_WORKLOADS_DIR names).
WORKLOADS = program_folder.workloads_dir()
GUEST = os.environ.get("CVX_GUEST_DIR", "")
MAKE_DISC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "disc", "fixtures", "make_disc.py")


def blob_ok(data):
    """A whole checked blob: its last section is the integrity one and the CRC-32 holds."""
    if len(data) < 56:
        return False
    sid, flag, length = struct.unpack_from("<IIQ", data, len(data) - 20)
    crc, = struct.unpack_from("<I", data, len(data) - 4)
    return sid == 30 and flag == 0 and length == 4 and crc == zlib.crc32(data[:-20])


def other_disc_same_entry(path):
    """The demo disc with one byte of its executable's zero padding changed: another executable
    that starts at the same PC (0x80010000) and runs the same."""
    with open(DEMO, "rb") as f:
        d = bytearray(f.read())
    at = d.find(b"PS-X EXE")
    text_size = struct.unpack("<I", d[at + 0x1C:at + 0x20])[0]
    assert d[at + 2048 + text_size - 1] == 0
    d[at + 2048 + text_size - 1] = 0x5A
    with open(path, "wb") as f:
        f.write(d)


class Run:
    """One headless run of the copy; stdout and stderr go to files in its folder."""

    def __init__(self, case, args, env=None, port=None, preexec=None):
        self.case = case
        self.port = port
        e = dict(os.environ, SDL_AUDIODRIVER="dummy")
        if port:
            e.update(PSX_DEBUG_SERVER="1")
            args = args + ["--debug-port", str(port)]
        e.update(env or {})
        self.out_path = os.path.join(case.tmp, "out_%d.txt" % len(case.runs))
        with open(self.out_path, "w") as out:
            self.p = subprocess.Popen([case.exe, "--no-launcher", "--headless"] + args, cwd=case.tmp, env=e,
                                      stdout=out, stderr=subprocess.STDOUT, preexec_fn=preexec)
        case.runs.append(self)

    def out(self):
        with open(self.out_path) as f:
            return f.read()

    def wait(self, timeout=120):
        return self.p.wait(timeout=timeout)

    def wait_frame(self, frame):
        """Polls the debug server until the guest has shown `frame` frames."""
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                if ask(self.port, {"cmd": "frame", "id": 1}, timeout=5).get("frame", 0) >= frame:
                    return
            except OSError:
                pass
            self.case.assertIsNone(self.p.poll(), self.out())
            time.sleep(0.05)
        self.case.fail("frame %d never came: %s" % (frame, self.out()))


class ProgramCase(unittest.TestCase):
    def setUp(self):
        self.tmp = program_folder.private_root("cvx_end_")
        os.makedirs(os.path.join(self.tmp, "bin"))
        self.exe = program_folder.program_copy(os.path.join(self.tmp, "bin"), EXE)
        self.runs = []

    def tearDown(self):
        for r in self.runs:
            if r.p.poll() is None:
                r.p.kill()
                r.p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def report(self):
        with open(os.path.join(self.tmp, "bin", "psx_last_run_report.json")) as f:
            return json.load(f)

    def play(self, disc, replay, frames=None):
        verdict = os.path.join(self.tmp, "verdict.json")
        args = ["--disc", disc, "--replay", replay, "--replay-verdict", verdict]
        if frames:
            args += ["--capture-to", str(frames)]
        r = Run(self, args, env={"PSX_REPLAY_EXIT_AT_END": "1"})
        status = r.wait()
        with open(verdict) as f:
            return status, json.load(f), r.out()


class SignalEndings(ProgramCase):

    def test_a_signal_keeps_the_replay_the_wav_and_the_report(self):
        # Each signal a terminal or a desktop sends: the ones that end a run end it in order (a
        # hang-up is the terminal being closed); SIGPIPE (the pager the output went to has quit)
        # ends nothing, so the run goes on until it is terminated.
        report_path = os.path.join(self.tmp, "bin", "psx_last_run_report.json")
        # A quit from the terminal (Ctrl+\\), the other user signal, an alarm and a file-size
        # limit's signal end it in order too, where their default would kill it without a word;
        # so do the kinds nobody sends by hand: a CPU-time limit (the shell's ulimit -t, its soft
        # limit: at the hard one the kernel kills), a power-failure notice, SIGIO, a real-time
        # signal, and a SIGTRAP another process sends (a breakpoint's stays a fault).
        def cpu_limit():
            resource.setrlimit(resource.RLIMIT_CPU, (2, 60))
        cases = [(s.name, s, s.name) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1,
                                                 signal.SIGQUIT, signal.SIGUSR2, signal.SIGALRM, signal.SIGXFSZ,
                                                 signal.SIGPWR, signal.SIGIO, signal.SIGTRAP)]
        cases += [("SIGRTMIN+5", signal.SIGRTMIN + 5, "SIGRTMIN+5"), ("SIGXCPU", None, "SIGXCPU"),
                  ("SIGPIPE", signal.SIGPIPE, None)]
        for label, sig, ends_as in cases:
            name = label.lower().replace("+", "_")
            with self.subTest(signal=label):
                replay = os.path.join(self.tmp, "%s.crvnpl" % name)
                wav = os.path.join(self.tmp, "%s.wav" % name)
                if os.path.exists(report_path):
                    os.remove(report_path)
                r = Run(self, ["--disc", DEMO, "--capture-wav", wav], port=free_port(),
                        env={"PSX_REPLAY_RECORD_FILE": replay, "PSX_REPLAY_RECORD_BOOT": "1"},
                        preexec=cpu_limit if sig is None else None)
                if sig is not None:
                    r.wait_frame(120)
                    r.p.send_signal(sig)
                if ends_as is None:
                    now = ask(r.port, {"cmd": "frame", "id": 1}, timeout=5).get("frame", 0)
                    r.wait_frame(now + 60)
                    r.p.send_signal(signal.SIGTERM)
                    ends_as = "SIGTERM"
                self.assertEqual(r.wait(), 0, r.out())
                out = r.out()
                origin = "signal_" + ends_as.lower()
                self.assertIn("corvantix: %s; shutting down (exit origin %s)" % (ends_as, origin), out)
                # Written by this run's end, naming it.
                report = self.report()
                self.assertEqual((report["reason"], report["exit_origin"]), (origin, origin))
                recorded = [l for l in out.splitlines() if l.startswith("replay_recorded: ")]
                self.assertEqual(len(recorded), 1, out)
                frames = int(recorded[0].split("frames=")[1])
                self.assertGreaterEqual(frames, 120)

                # The WAV's header sizes match the file, and it holds every sample the run wrote.
                done = [l for l in out.splitlines() if l.startswith("corvantix capture: done")]
                self.assertEqual(len(done), 1, out)
                samples = int(done[0].split("audio_samples=")[1].split()[0])
                self.assertGreater(samples, 0)
                with open(wav, "rb") as f:
                    data = f.read()
                self.assertEqual(data[:4] + data[8:16], b"RIFFWAVEfmt ")
                self.assertEqual(struct.unpack("<I", data[4:8])[0], len(data) - 8)
                self.assertEqual(data[36:40], b"data")
                self.assertEqual(struct.unpack("<I", data[40:44])[0], len(data) - 44)
                self.assertEqual((len(data) - 44) // 4, samples)

                status, verdict, play_out = self.play(DEMO, replay)
                self.assertEqual(status, 0, play_out)
                self.assertEqual((verdict["result"], verdict["frames_played"], verdict["frames_total"]),
                                 ("in_sync", frames, frames))


class PlannedEndings(ProgramCase):

    def test_a_quit_from_the_debug_server_keeps_the_replay_in_sync(self):
        # The quit ends the run at the next frame boundary, as a signal does: a recording ended
        # mid-frame kept a checkpoint the playback never reaches ("diverged"). The 3D workload
        # keeps the guest busy between frames, where most requests used to run.
        disc = os.path.join(WORKLOADS, "gte.iso")
        if not os.path.exists(disc):
            disc = DEMO
        replay = os.path.join(self.tmp, "quit.crvnpl")
        r = Run(self, ["--disc", disc], port=free_port(),
                env={"PSX_REPLAY_RECORD_FILE": replay, "PSX_REPLAY_RECORD_BOOT": "1"})
        r.wait_frame(120)
        self.assertEqual(ask(r.port, {"cmd": "quit", "id": 5}, timeout=10), {"id": 5, "ok": True})
        self.assertEqual(r.wait(), 0, r.out())
        report = self.report()
        self.assertEqual((report["reason"], report["exit_origin"]), ("tcp_quit", "tcp_quit"))
        recorded = [l for l in r.out().splitlines() if l.startswith("replay_recorded: ")]
        self.assertEqual(len(recorded), 1, r.out())
        frames = int(recorded[0].split("frames=")[1])
        status, verdict, out = self.play(disc, replay)
        self.assertEqual((status, verdict["result"], verdict["frames_played"], verdict["frames_total"]),
                         (0, "in_sync", frames, frames), out)
        self.assertIn("corvantix: debug server quit; shutting down (exit origin tcp_quit)", r.out())

    def test_a_run_that_ends_where_it_was_told_names_that_end(self):
        for args, origin in ((["--capture-to", "20"], "capture_done"), (["--exit-at-frame", "20"], "exit_at_frame"),
                             (["--capture-to", "40", "--exit-at-frame", "20"], "exit_at_frame"),
                             (["--capture-to", "20", "--exit-at-frame", "40"], "capture_done")):
            with self.subTest(args=args):
                r = Run(self, ["--disc", DEMO] + args)
                self.assertEqual(r.wait(), 0, r.out())
                report = self.report()
                self.assertEqual((report["reason"], report["exit_origin"]), (origin, origin))


class CopiesInOneFolder(ProgramCase):

    def test_runs_started_together_each_write_their_report_and_exit_trace(self):
        # Each run writes its report and exit trace beside the program at its end; runs ending at
        # once must not rename each other's temporaries away (that lost a report, errno 2).
        runs = [Run(self, ["--disc", DEMO, "--capture-to", "40"]) for _ in range(6)]
        for r in runs:
            self.assertEqual(r.wait(), 0, r.out())
        for r in runs:
            self.assertNotIn("not written", r.out())
        self.assertIn("exit_origin", self.report())
        left = [n for n in os.listdir(os.path.join(self.tmp, "bin")) if n.endswith(".tmp")]
        self.assertEqual(left, [])


class ReplaysOnAnyDisc(ProgramCase):

    def record_and_play(self, disc, frames=300):
        replay = os.path.join(self.tmp, "r.crvnpl")
        r = Run(self, ["--disc", disc, "--capture-to", str(frames)],
                env={"PSX_REPLAY_RECORD_FILE": replay, "PSX_REPLAY_RECORD_BOOT": "1",
                     "PSX_REPLAY_RECORD_FRAMES": str(frames), "PSX_REPLAY_EXIT_AT_END": "1"})
        self.assertEqual(r.wait(), 0, r.out())
        self.assertNotIn("Replay not recorded", r.out())
        status, verdict, out = self.play(disc, replay, frames)
        self.assertEqual(status, 0, out)
        self.assertEqual((verdict["result"], verdict["frames_played"], verdict["frames_total"]),
                         ("in_sync", frames, frames))
        return replay

    def test_the_demo_records_and_plays_back_and_another_disc_refuses_its_replay(self):
        replay = self.record_and_play(DEMO)
        other = os.path.join(self.tmp, "other.iso")
        other_disc_same_entry(other)
        status, verdict, out = self.play(other, replay)
        self.assertEqual(status, 4, out)
        self.assertIn("it was recorded on a different game or disc image", out)

    def test_a_changed_byte_anywhere_is_reported_as_damage(self):
        replay = self.record_and_play(DEMO, frames=120)
        with open(replay, "rb") as f:
            good = f.read()
        # The header's frame count, an identity text, the end checkpoint's RAM digest, a pad record
        # near the end (which used to play on "diverged" or even "in_sync") and the last byte.
        size = len(good)
        for at in (16, 40 + 8, size - 120 * 12 - 4000, size - 12 * 2 + 4, size - 1):
            with self.subTest(at=at):
                damaged = bytearray(good)
                damaged[at] ^= 0x08
                path = os.path.join(self.tmp, "damaged.crvnpl")
                with open(path, "wb") as f:
                    f.write(damaged)
                status, verdict, out = self.play(DEMO, path, 120)
                self.assertEqual(status, 4, out)
                self.assertEqual(verdict["result"], "failed")
                self.assertEqual(verdict["reason"],
                                 "Replay not played: the file is damaged (its CRC-32 does not match its contents)")

    def test_in_a_long_install_folder_a_recording_from_power_on_lands_in_its_save_folder(self):
        # An install folder of 1,015 characters: the recording's own name in the game's save
        # folder is over 1,024 bytes. It is recorded there whole (it was once refused as "no file
        # name", and its name cut to a buffer), plays back in sync, and nothing is written outside
        # the install but the run's own output. The capture's pictures and WAV, named inside the
        # install (once refused past 1,023 bytes), are written there too.
        folder = self.tmp
        while len(folder) < 1015 - len("/bin") - 200:
            folder = os.path.join(folder, "f" * 200)
        folder = os.path.join(folder, "g" * (1015 - len("/bin") - len(folder) - 1))
        self.exe = program_folder.program_copy(os.path.join(folder, "bin"), EXE)
        install = os.path.dirname(self.exe)
        self.assertEqual(len(install), 1015)
        before = set(os.listdir(self.tmp))
        frames = 60
        shots, wav = os.path.join(install, "shots"), os.path.join(install, "run.wav")
        r = Run(self, ["--disc", DEMO, "--capture-to", str(frames), "--capture-out", shots, "--capture-every", "30",
                       "--capture-wav", wav],
                env={"PSX_REPLAY_RECORD_BOOT": "1", "PSX_REPLAY_RECORD_FRAMES": str(frames),
                     "PSX_REPLAY_EXIT_AT_END": "1"})
        self.assertEqual(r.wait(), 0, r.out()[-3000:])
        pictures = sorted(os.listdir(shots))
        self.assertEqual(pictures[:2], ["frame_000000.png", "frame_000030.png"])
        self.assertTrue(set(pictures) <= {"frame_000000.png", "frame_000030.png", "frame_000060.png"}, pictures)
        with open(wav, "rb") as f:
            self.assertEqual(f.read(4), b"RIFF")
        self.assertNotIn("Replay not recorded", r.out())
        recorded = [l for l in r.out().splitlines() if l.startswith("replay_recorded: ")]
        self.assertEqual(len(recorded), 1, r.out()[-3000:])
        path = recorded[0][len("replay_recorded: path="):].split(" frames=")[0]
        self.assertTrue(path.startswith(install + "/"), path)
        self.assertGreater(len(path), 1024)
        self.assertTrue(os.path.isfile(path), path)
        replays = os.listdir(os.path.dirname(path))
        self.assertEqual(replays, [os.path.basename(path)])
        self.assertEqual(set(os.listdir(self.tmp)) - before, {os.path.basename(r.out_path)})
        status, verdict, out = self.play(DEMO, path, frames)
        self.assertEqual(status, 0, out[-3000:])
        self.assertEqual((verdict["result"], verdict["frames_played"]), ("in_sync", frames))

    def test_an_outside_disc_records_and_plays_back(self):
        disc = os.path.join(WORKLOADS, "fpscam.iso")
        if not os.path.exists(disc):
            self.skipTest("no ../shared/workloads/fpscam.iso")
        self.record_and_play(disc)


class SlotsBelongToTheirDisc(ProgramCase):

    def slot_files(self):
        folder = os.path.join(self.tmp, "bin", "openbios")
        return sorted(n for n in os.listdir(folder) if n.endswith("_slot03.pst"))

    def load_slot(self, run, slot):
        """Asks the running program to load `slot`; its status once the request was taken, and the
        deadline the wait used."""
        self.assertTrue(ask(run.port, {"cmd": "savestate", "op": "load", "slot": slot, "id": 2})["ok"])
        deadline = time.time() + 30
        while True:
            st = ask(run.port, {"cmd": "savestate_status", "id": 3})
            if st["generation"] >= 1 or time.time() > deadline:
                return st, deadline
            time.sleep(0.05)

    def test_a_state_of_one_disc_never_loads_on_another_with_the_same_entry(self):
        r = Run(self, ["--disc", DEMO, "--exit-at-frame", "31"], env={"CORVANTIX_TEST_SAVE_AT": "30:3"})
        self.assertEqual(r.wait(), 0, r.out())
        demo_slot = self.slot_files()
        self.assertEqual(len(demo_slot), 1)
        self.assertTrue(demo_slot[0].startswith("state_80010000_id"), demo_slot)
        with open(os.path.join(self.tmp, "bin", "openbios", demo_slot[0]), "rb") as f:
            demo_state = f.read()

        other = os.path.join(self.tmp, "other.iso")
        other_disc_same_entry(other)
        r = Run(self, ["--disc", other], port=free_port())
        r.wait_frame(30)
        st, deadline = self.load_slot(r, 3)
        self.assertEqual((st["last_op"], st["last_slot"], st["last_ok"]), ("load", 3, 0), st)
        self.assertEqual(st["reason"], "Load failed slot 3: its file is missing")
        # A save there takes a slot file of its own and leaves the demo's alone.
        ask(r.port, {"cmd": "savestate", "op": "save", "slot": 3, "id": 4})
        while ask(r.port, {"cmd": "savestate_status", "id": 5})["generation"] < 2 and time.time() < deadline:
            time.sleep(0.05)
        ask(r.port, {"cmd": "quit", "id": 6})
        self.assertEqual(r.wait(), 0, r.out())
        both = self.slot_files()
        self.assertEqual(len(both), 2, both)
        with open(os.path.join(self.tmp, "bin", "openbios", demo_slot[0]), "rb") as f:
            self.assertEqual(f.read(), demo_state)

        # Named by path, the demo's state is refused on the other disc (status 2, the reason said).
        r = Run(self, ["--disc", other, "--exit-at-frame", "5", "--load-state",
                       os.path.join(self.tmp, "bin", "openbios", demo_slot[0])])
        self.assertEqual(r.wait(), 2, r.out())
        self.assertIn("corvantix: --load-state could not be applied: the state was saved on another disc", r.out())

        # The demo still loads its own slot.
        r = Run(self, ["--disc", DEMO, "--exit-at-frame", "5"], env={"PSX_LOAD_SLOT": "3"})
        self.assertEqual(r.wait(), 0, r.out())
        self.assertIn("savestate: LOADED slot 3", r.out())

    def test_a_renamed_or_copied_state_is_known_by_what_it_carries(self):
        # A save on each disc, so each has its slot file.
        folder = os.path.join(self.tmp, "bin", "openbios")
        other = os.path.join(self.tmp, "other.iso")
        other_disc_same_entry(other)
        names = {}
        for name, disc in (("demo", DEMO), ("other", other)):
            before = set(self.slot_files()) if os.path.isdir(folder) else set()
            r = Run(self, ["--disc", disc, "--exit-at-frame", "31"], env={"CORVANTIX_TEST_SAVE_AT": "30:3"})
            self.assertEqual(r.wait(), 0, r.out())
            (names[name],) = set(self.slot_files()) - before
        with open(os.path.join(folder, names["demo"]), "rb") as f:
            demo_state = f.read()
        # The demo's state copied over the other disc's slot 3: its name is right, its contents not.
        with open(os.path.join(folder, names["other"]), "wb") as f:
            f.write(demo_state)
        demo_id = names["demo"][17:25]
        other_id = names["other"][17:25]
        refusal = "the state was saved on another disc (it carries disc identity id%s, this disc is id%s)" % (
            demo_id, other_id)

        r = Run(self, ["--disc", other], port=free_port())
        r.wait_frame(30)
        st, deadline = self.load_slot(r, 3)
        self.assertEqual((st["last_op"], st["last_slot"], st["last_ok"]), ("load", 3, 0), st)
        self.assertEqual(st["reason"], "Load failed slot 3: " + refusal)
        ask(r.port, {"cmd": "quit", "id": 4})
        self.assertEqual(r.wait(), 0, r.out())
        self.assertIn("corvantix: osd: Load failed slot 3: " + refusal, r.out())

        # Renamed to a name that says nothing of its disc, and named by path: refused, status 2.
        plain = os.path.join(self.tmp, "mystate.pst")
        shutil.copy(os.path.join(folder, names["demo"]), plain)
        r = Run(self, ["--disc", other, "--exit-at-frame", "5", "--load-state", plain])
        self.assertEqual(r.wait(), 2, r.out())
        self.assertIn(refusal, r.out())
        self.assertNotIn("savestate: LOADED", r.out())

        # On its own disc the renamed file loads; so does an old file that carries no identity,
        # on either disc.
        untagged = os.path.join(self.tmp, "old.pst")
        with open(untagged, "wb") as f:
            f.write(without_disc_identity(demo_state))
        for disc, path in ((DEMO, plain), (DEMO, untagged), (other, untagged)):
            with self.subTest(disc=os.path.basename(disc), state=os.path.basename(path)):
                r = Run(self, ["--disc", disc, "--exit-at-frame", "5", "--load-state", path])
                self.assertEqual(r.wait(), 0, r.out())
                self.assertIn("savestate: LOADED", r.out())


    def test_a_file_that_is_no_state_is_named_in_words_on_every_road(self):
        # A slot's thumbnail and a state file cut to 20 bytes, by path (--load-state) and as the
        # slot (PSX_LOAD_SLOT, the status the menu's line comes from): the player reads what the
        # file is, and no line of the run names one of the checker's tokens.
        tokens = ("missing_or_truncated", "enhancement_memory_layout", "_or_", "header_parse", "too_large")
        r = Run(self, ["--disc", DEMO, "--exit-at-frame", "31"], env={"CORVANTIX_TEST_SAVE_AT": "30:3"})
        self.assertEqual(r.wait(), 0, r.out())
        (pst,) = self.slot_files()
        folder = os.path.join(self.tmp, "bin", "openbios")
        thumb = os.path.join(folder, pst[:-4] + ".thumb")
        short = os.path.join(self.tmp, "short.pst")
        with open(os.path.join(folder, pst), "rb") as f:
            whole = f.read()
        with open(short, "wb") as f:
            f.write(whole[:20])
        too_short = "the file is too short to be a save state"
        for path, words in ((thumb, "the file is a slot's thumbnail picture, not a save state"), (short, too_short)):
            with self.subTest(state=os.path.basename(path)):
                r = Run(self, ["--disc", DEMO, "--exit-at-frame", "5", "--load-state", path])
                self.assertEqual(r.wait(), 2, r.out())
                self.assertIn("corvantix: --load-state could not be applied: " + words, r.out())
                for t in tokens:
                    self.assertNotIn(t, r.out())
        with open(os.path.join(folder, pst), "wb") as f:
            f.write(whole[:20])
        r = Run(self, ["--disc", DEMO], env={"PSX_LOAD_SLOT": "3"}, port=free_port())
        r.wait_frame(5)
        st = ask(r.port, {"cmd": "savestate_status", "id": 3})
        self.assertEqual((st["last_op"], st["last_slot"], st["last_ok"]), ("load", 3, 0), st)
        self.assertIn(too_short, st["reason"])
        ask(r.port, {"cmd": "quit", "id": 4})
        self.assertEqual(r.wait(), 0, r.out())
        for t in tokens:
            self.assertNotIn(t, r.out() + st["reason"])

    def test_another_discs_state_under_this_discs_slot_name_is_named_on_every_road(self):
        # balls and gte start at different PCs: the entry word differs too, yet the words are the
        # other disc's, on the slot load (PSX_LOAD_SLOT, the debug server's status) and on
        # --load-state, where a damaged file is said plainly with the checker's detail in the log.
        balls, gte = (os.path.join(WORKLOADS, n + ".iso") for n in ("balls", "gte"))
        if not (os.path.exists(balls) and os.path.exists(gte)):
            self.skipTest("no ../shared/workloads/balls.iso and gte.iso")
        folder = os.path.join(self.tmp, "bin", "openbios")
        names = {}
        for name, disc in (("balls", balls), ("gte", gte)):
            before = set(self.slot_files()) if os.path.isdir(folder) else set()
            r = Run(self, ["--disc", disc, "--exit-at-frame", "31"], env={"CORVANTIX_TEST_SAVE_AT": "30:3"})
            self.assertEqual(r.wait(), 0, r.out())
            (names[name],) = set(self.slot_files()) - before
        self.assertNotEqual(names["balls"][6:14], names["gte"][6:14], names)  # the entry PCs differ
        with open(os.path.join(folder, names["balls"]), "rb") as f:
            balls_state = f.read()
        with open(os.path.join(folder, names["gte"]), "rb") as f:
            gte_state = f.read()
        with open(os.path.join(folder, names["gte"]), "wb") as f:
            f.write(balls_state)
        refusal = "the state was saved on another disc (it carries disc identity id%s, this disc is id%s)" % (
            names["balls"][17:25], names["gte"][17:25])

        r = Run(self, ["--disc", gte], env={"PSX_LOAD_SLOT": "3"}, port=free_port())
        r.wait_frame(5)
        st = ask(r.port, {"cmd": "savestate_status", "id": 3})
        self.assertEqual((st["last_op"], st["last_slot"], st["last_ok"]), ("load", 3, 0), st)
        self.assertEqual(st["reason"], "Load failed slot 3: " + refusal)
        ask(r.port, {"cmd": "quit", "id": 4})
        self.assertEqual(r.wait(), 0, r.out())
        self.assertIn("corvantix: osd: Load failed slot 3: " + refusal, r.out())
        self.assertNotIn("another version", r.out())

        # By path under a name that says nothing of its disc: the same words, status 2.
        plain = os.path.join(self.tmp, "balls.pst")
        with open(plain, "wb") as f:
            f.write(balls_state)
        r = Run(self, ["--disc", gte, "--exit-at-frame", "5", "--load-state", plain])
        self.assertEqual(r.wait(), 2, r.out())
        self.assertIn("corvantix: --load-state could not be applied: the state was saved on another disc\n", r.out())
        self.assertIn(refusal, r.out())  # the detail, in the log
        self.assertNotIn("another version", r.out())

        # This disc's own state cut short: the player reads that it is damaged, the log says where.
        with open(plain, "wb") as f:
            f.write(gte_state[:len(gte_state) * 2 // 3])
        r = Run(self, ["--disc", gte, "--exit-at-frame", "5", "--load-state", plain])
        self.assertEqual(r.wait(), 2, r.out())
        self.assertIn("corvantix: --load-state could not be applied: the file is damaged\n", r.out())
        self.assertIn("savestate: cannot load '%s': " % plain, r.out())

        # A folder under the slot's name is not a regular file, not a damaged state.
        os.remove(os.path.join(folder, names["gte"]))
        os.mkdir(os.path.join(folder, names["gte"]))
        r = Run(self, ["--disc", gte], env={"PSX_LOAD_SLOT": "3"}, port=free_port())
        r.wait_frame(5)
        st = ask(r.port, {"cmd": "savestate_status", "id": 3})
        ask(r.port, {"cmd": "quit", "id": 4})
        self.assertEqual(r.wait(), 0, r.out())
        self.assertIn("not a regular file", st.get("reason", ""), st)
        self.assertNotIn("damaged", st.get("reason", ""), st)


class SlotsWithAndWithoutGameToml(ProgramCase):
    # A game.toml for the demo disc whose entry_pc (where the game counts as started) is not the
    # executable's own entry (0x80010000); the image's digest proves it is the demo's, so the
    # file is taken despite the other entry.
    GAME_TOML = ('[game]\nname = "Demo"\nid = "demo-entry"\nexe = "DEMO.EXE"\nload_address = "80010000"\n'
                 'entry_pc = "80010010"\ntext_size = "1000"\nrequired_disc_sha256 = ["%s"]\n'
                 '[reriduiler]\nseeds = "seeds.txt"\n')

    def states(self):
        return sorted(n for n in os.listdir(os.path.join(self.tmp, "bin", "openbios")) if n.endswith(".pst"))

    def loads(self, slot):
        r = Run(self, ["--disc", DEMO, "--exit-at-frame", "5"], env={"PSX_LOAD_SLOT": str(slot)})
        self.assertEqual(r.wait(), 0, r.out())
        self.assertIn("savestate: LOADED slot %d" % slot, r.out())
        return r.out()

    def test_a_discs_slots_are_the_same_with_and_without_its_game_toml(self):
        toml = os.path.join(self.tmp, "bin", "game.toml")
        for slot, with_toml in ((2, False), (3, True)):
            if with_toml:
                with open(DEMO, "rb") as disc, open(toml, "w") as f:
                    f.write(self.GAME_TOML % hashlib.sha256(disc.read()).hexdigest())
            r = Run(self, ["--disc", DEMO, "--exit-at-frame", "31"], env={"CORVANTIX_TEST_SAVE_AT": "30:%d" % slot})
            self.assertEqual(r.wait(), 0, r.out())
            if with_toml:
                # On screen the outcome comes first, so a cut at the box's edge loses only detail.
                self.assertIn("osd: Game counts as started at 0x80010010: game.toml's entry_pc is not the boot "
                              "executable's entry 0x80010000", r.out())
        two, three = self.states()
        self.assertTrue(two.startswith("state_80010000_id") and two.endswith("_slot02.pst"), two)
        self.assertEqual(three, two.replace("_slot02.", "_slot03."))
        # A slot an earlier build saved under the game.toml's entry keeps loading: it takes the
        # disc's name, and the log says so.
        disc_id = two[17:25]
        folder = os.path.join(self.tmp, "bin", "openbios")
        shutil.copy(os.path.join(folder, three), os.path.join(folder, "state_80010010_id%s_slot05.pst" % disc_id))
        out = self.loads(5)
        self.assertIn("corvantix: 1 save state(s) of this disc named for the configured entry PC 80010010 now go by "
                      "the disc's own entry 80010000 (state_80010000_id%s_...)" % disc_id, out)
        self.assertEqual(self.states(), [two, three, two.replace("_slot02.", "_slot05.")])
        # Either way round, a state of this disc loads.
        self.loads(2)
        os.remove(toml)
        self.loads(3)


class ReplayCards(ProgramCase):
    def test_a_replays_cards_and_the_players_given_back_read_as_newly_inserted(self):
        # A guest that writes card 1 at boot and again later: each write clears the card's new
        # flag, and prints the flag it found.
        subprocess.run([sys.executable, MAKE_DISC, os.path.join(self.tmp, "disc"), "--file-from",
                        "ABCD_123.45=" + os.path.join(GUEST, "card_raw_write.exe")], check=True, capture_output=True)
        disc = os.path.join(self.tmp, "disc", "disc.iso")
        replay = os.path.join(self.tmp, "cards.crvnpl")
        r = Run(self, ["--disc", disc, "--capture-to", "150"],
                env={"PSX_REPLAY_RECORD_FILE": replay, "PSX_REPLAY_RECORD_BOOT": "1",
                     "PSX_REPLAY_RECORD_FRAMES": "150", "PSX_REPLAY_EXIT_AT_END": "1"})
        self.assertEqual(r.wait(), 0, r.out())
        # The recording's cards start as newly inserted, as its playback's will.
        self.assertIn("card write 0 flag 8 end 47", r.out())
        self.assertIn("card write 1 flag 8 end 47", r.out())
        # Played back, the replay's cards go in as newly inserted (in sync with the recording);
        # when it ends, the player's come back so too, though the game's write cleared the flag.
        verdict = os.path.join(self.tmp, "verdict.json")
        r = Run(self, ["--disc", disc, "--replay", replay, "--replay-verdict", verdict], port=free_port())
        deadline = time.time() + 60
        while not os.path.exists(verdict) and time.time() < deadline and r.p.poll() is None:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(verdict), r.out())
        self.assertIn("card write 1 flag 8 end 47", r.out())
        self.assertIn("replay_end: frames=150 result=in_sync", r.out())
        cards = ask(r.port, {"cmd": "mc_status", "id": 1})
        self.assertEqual((cards["slot0"]["new_card"], cards["slot1"]["new_card"]), (True, True), cards)


def without_disc_identity(blob):
    """The state as a build before the disc identity wrote it: section 27 taken out, the section
    count and the closing CRC-32 mended."""
    count = struct.unpack_from("<I", blob, 28)[0]
    pos, kept, dropped = 36, [blob[:36]], 0
    for _ in range(count):
        sid, _flag, length = struct.unpack_from("<IIQ", blob, pos)
        if sid == 27:
            dropped += 1
        elif sid != 30:
            kept.append(blob[pos:pos + 16 + length])
        pos += 16 + length
    assert dropped == 1
    out = bytearray(b"".join(kept))
    struct.pack_into("<I", out, 28, count - 1)
    out += struct.pack("<IIQ", 30, 0, 4)
    out += struct.pack("<I", zlib.crc32(bytes(out[:-16])) & 0xFFFFFFFF)
    return bytes(out)


if __name__ == "__main__":
    unittest.main()
