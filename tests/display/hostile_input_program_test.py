"""Hostile and unlucky input through the real program, one table: a FIFO where the program writes or
reads a file, pictures that inflate to gigabytes, a second run on the same folder, kills in the middle
of a capture, cue sheets from other systems, boot executables with bad header fields and files far
larger than they may be. Each case starts a fresh copy of the program as a player does and checks
the line that refuses the input, how long the run took (nothing waits on a FIFO or reads a huge
file whole) and the files it left. Cases that need a window run on the test's X display."""
import os
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask_json as ask, free_port  # noqa: E402


class Run:
    """One finished run: exit status, everything it printed, wall seconds and peak memory (MB)."""

    def __init__(self, status, out, seconds, peak_mb):
        self.status, self.out, self.seconds, self.peak_mb = status, out, seconds, peak_mb


def run(exe, args, cwd, timeout=60, log_dir=None, **extra):
    env = d.env(**extra)
    log = os.path.join(log_dir or cwd, "run.log")
    start = time.time()
    with open(log, "w") as f:
        p = subprocess.Popen([exe] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.STDOUT)
    status, peak = None, 0
    while time.time() - start < timeout:
        pid, st, usage = os.wait4(p.pid, os.WNOHANG)
        if pid:
            status, peak = os.waitstatus_to_exitcode(st), usage.ru_maxrss // 1024
            p.returncode = status
            break
        time.sleep(0.05)
    if status is None:
        p.kill()
        p.wait()
        status = "timeout"
    with open(log, errors="replace") as f:
        return Run(status, f.read(), time.time() - start, peak)


def png(width, height, raw_bytes):
    """A PNG of the given header size whose image data inflates to `raw_bytes` zero bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    z = zlib.compressobj(9)
    block = bytes(1 << 20)
    data = b"".join(z.compress(block) for _ in range(raw_bytes >> 20)) + z.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def psx_exe(pc=0x80010000, text_addr=0x80010000, text_size=4096):
    header = bytearray(2048)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, pc, 0, text_addr, text_size)
    struct.pack_into("<II", header, 0x30, 0x801FFFF0, 0)
    return bytes(header) + bytes(4096)


def make_disc(folder, exe_bytes):
    src = os.path.join(folder, "disc_files")
    os.makedirs(src, exist_ok=True)
    with open(os.path.join(src, "SYSTEM.CNF"), "w") as f:
        f.write("BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n")
    with open(os.path.join(src, "PSX.EXE"), "wb") as f:
        f.write(exe_bytes)
    iso = os.path.join(folder, "disc.iso")
    subprocess.run(["genisoimage", "-quiet", "-o", iso, src], check=True, timeout=60)
    return iso


class HostileInputProgram(unittest.TestCase):
    def fresh(self):
        tmp = d.tmpdir()
        return tmp, d.program_copy(tmp), os.path.join(tmp, "bin")

    # --- a FIFO where a debug command writes or reads (a window, so the presenter really writes)
    def case_fifo_in_debug_dumps(self):
        tmp, exe, _ = self.fresh()
        dumps = os.path.join(tmp, "debug_dumps")
        os.makedirs(dumps)
        for name in ("shot.png", "fx.pfx", "ring.json"):
            os.mkfifo(os.path.join(dumps, name))
        port = free_port()
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--window-title", "cvx-hostile-fifo", "--debug-port",
                          str(port)], tmp, PSX_DEBUG_SERVER=1)
        try:
            d.wait_debug_server(lambda port, obj: ask(port, obj), port)
            for cmd in ({"cmd": "present_shot", "path": "shot.png"}, {"cmd": "post_shader", "path": "fx.pfx"},
                        {"cmd": "event_ring_dump", "path": "ring.json"}):
                start = time.time()
                reply = ask(port, dict(cmd, id=1))
                self.assertLess(time.time() - start, 5, cmd)
                self.assertFalse(reply.get("ok"), (cmd, reply))
                self.assertIn("not a regular file", reply.get("error", reply.get("err", "")), (cmd, reply))
            # The emulator thread still answers at once: nothing waits on the FIFOs.
            for _ in range(3):
                start = time.time()
                self.assertTrue(ask(port, {"cmd": "ping", "id": 2}).get("ok"))
                self.assertLess(time.time() - start, 5)
            self.assertEqual(sorted(os.listdir(dumps)), ["fx.pfx", "ring.json", "shot.png"])
        finally:
            d.stop(p)

    # --- a FIFO or a folder picked as a mod archive in the launcher
    def case_fifo_as_mod_zip(self):
        tmp, exe, bindir = self.fresh()
        os.mkfifo(os.path.join(tmp, "mod.zip"))
        os.makedirs(os.path.join(tmp, "folder.zip"))
        for name in ("mod.zip", "folder.zip"):
            env = {"LNG_SCRIPT": "mod-install:%s;quit" % os.path.join(tmp, name)}
            e = d.env(**env)
            e.pop("PSX_NO_LAUNCHER", None)
            start = time.time()
            out = subprocess.run([exe], cwd=tmp, env=e, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 errors="replace", timeout=90)
            self.assertLess(time.time() - start, 30, name)
            line = [l for l in (out.stdout + out.stderr).splitlines() if l.startswith("[dbg] mod-install:")]
            self.assertEqual(len(line), 1, out.stdout + out.stderr)
            self.assertIn("is not a regular file", line[0])
            self.assertIn(name, line[0])
            self.assertFalse(os.path.exists(os.path.join(bindir, "mods", "installed")))

    # --- a window icon whose data inflates to far more than an icon holds
    def case_window_icon_bomb(self):
        for name, icon, said in (("huge header", png(8192, 8192, 256 << 20), "8192x8192 pixels, more than"),
                                 ("inflates past its rows", png(64, 64, 256 << 20), "cannot be decoded")):
            tmp = d.tmpdir()
            exe = d.program_copy(tmp, icon=icon)
            r = run(exe, ["--no-launcher", "--disc", d.DEMO, "--window-title", "cvx-hostile-icon", "--exit-at-frame",
                          "20"], tmp, timeout=120)
            self.assertEqual(r.status, 0, (name, r.out))
            self.assertIn("corvantix: window icon " + os.path.join(os.path.dirname(exe), "assets", "corvantix.png"),
                          r.out, name)
            self.assertIn(said, r.out, name)
            # A run with no icon at all peaks near 300 MB; decoding the bomb took it past 1 GB.
            self.assertLess(r.peak_mb, 380, name)

    # --- two runs from one folder, both saving: the run that saves later reads the card the other
    # saved to again (it has nothing unsaved) and writes its own save onto it as it now is
    def case_second_run_on_the_same_folder(self):
        tmp, exe, bindir = self.fresh()
        guest = os.path.join(os.environ.get("CVX_GUEST_DIR", os.path.join(os.path.dirname(os.path.dirname(d.EXE)),
                                                                           "tests", "guest")), "pad_save.exe")
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "..", "disc", "fixtures", "make_disc.py"),
                        os.path.join(tmp, "disc"), "--file-from", "ABCD_123.45=" + guest], check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        cue = os.path.join(tmp, "disc", "disc.cue")
        card = os.path.join(bindir, "card1.mcd")

        def script(name, text):
            path = os.path.join(tmp, name)
            with open(path, "w") as f:
                f.write(text)
            return path
        # The first run, paced at the console's rate, holds Cross until frame 360 (six seconds) and saves
        # then; the second, started while the first runs and unpaced by its capture, saves after a
        # 10-frame press and ends.
        first = subprocess.Popen([exe, "--no-launcher", "--headless", "--disc", cue, "--input-script",
                                  script("a.txt", "40 cross\n360 -\n"), "--exit-at-frame", "420"], cwd=tmp,
                                 env=d.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, errors="replace")
        try:
            self.assertTrue(d.wait_for(lambda: os.path.exists(card), 60))
            # The first run writes the new card once more as it boots: wait until the file holds still.
            def settled(seen=[]):
                st = os.stat(card)
                seen.append((st.st_ino, st.st_mtime_ns, time.time()))
                same = [t for i, m, t in seen if (i, m) == seen[-1][:2]]
                return time.time() - min(same) > 0.5
            self.assertTrue(d.wait_for(settled, 30))
            r = run(exe, ["--no-launcher", "--headless", "--disc", cue, "--input-script",
                          script("b.txt", "40 cross\n50 -\n"), "--capture-out", os.path.join(tmp, "fb"), "--capture-from", "200",
                          "--capture-to", "200"], tmp, timeout=60)
            self.assertEqual(r.status, 0, r.out)
            self.assertIn("pad_save write 128", r.out)
            self.assertIsNone(first.poll(), "the first run was still running when the second saved")
            out, _ = first.communicate(timeout=120)
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()
        self.assertIn("card1.mcd: the card file was changed by another program (another run from the same folder?) "
                      "while this run had nothing unsaved; read it again", out)
        self.assertNotIn("save failed", out)
        # The first run found the second's file on the card (its create is refused: the file is there)
        # and wrote its own record into it: one PADSAVE, a record of the first run's 320-frame press.
        self.assertIn("pad_save create -1", out)
        self.assertIn("pad_save write 128", out)
        with open(card, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 131072)
        blocks = [b for b in range(1, 16) if data[b * 128] == 0x51 and data[b * 128 + 10:b * 128 + 17] == b"PADSAVE"]
        self.assertEqual(len(blocks), 1, blocks)
        magic, held = struct.unpack_from("<II", data, blocks[0] * 8192)
        self.assertEqual((magic, held), (0x44415350, 320))

    # --- two runs sharing a card, saving through the card's own protocol: the run that saves
    # after the other read the card it kept the directory of is shown a newly inserted card, its
    # write is not laid over the other run's save, and it saves again in the next free block
    def case_second_run_saving_through_the_card_protocol(self):
        import guest_disc  # noqa: E402  (beside debug_client)
        tmp, exe, bindir = self.fresh()
        with open(os.path.join(guest_disc.GUEST_DIR, "card_dir_save.c")) as f:
            os.makedirs(os.path.join(tmp, "guest"))
            guest = guest_disc.build(os.path.join(tmp, "guest"), f.read())
        card = os.path.join(bindir, "card1.mcd")
        runs = {}

        def start(name):
            port = free_port()
            log = open(os.path.join(tmp, name + ".log"), "w")
            p = subprocess.Popen([exe, "--no-launcher", "--headless", "--disc", guest.cue, "--debug-port", str(port)],
                                 cwd=tmp, env=d.env(PSX_DEBUG_SERVER=1), stdin=subprocess.DEVNULL, stdout=log,
                                 stderr=subprocess.STDOUT)
            runs[name] = (p, port, log)
            self.assertTrue(d.wait_for(lambda: "card directory read" in out(name) or p.poll() is not None, 60),
                            out(name))
            self.assertIsNone(p.poll(), out(name))
            ask(port, {"cmd": "write_ram", "id": 1, "addr": hex(guest.labels["tag"]), "val": hex(ord(name))})

        def out(name):
            with open(os.path.join(tmp, name + ".log"), errors="replace") as f:
                return f.read()

        def save(name, n):
            p, port, _ = runs[name]
            ask(port, {"cmd": "write_ram", "id": 2, "addr": hex(guest.labels["request"]), "val": hex(n)})
            said = "card save %sSAVE%d" % (name, n)
            self.assertTrue(d.wait_for(lambda: said in out(name) or p.poll() is not None, 60), out(name))
            return next(line for line in out(name).splitlines() if line.startswith(said))

        def quit(name):
            p, port, log = runs[name]
            ask(port, {"cmd": "quit", "id": 3})
            p.wait(timeout=60)
            log.close()
            self.assertEqual(p.returncode, 0, out(name))
        try:
            start("A")
            self.assertEqual(save("A", 1), "card save ASAVE1 block 1 tries 1 flags 0")
            start("B")
            self.assertEqual(save("B", 1), "card save BSAVE1 block 2 tries 1 flags 0")
            quit("B")
            # A still holds the directory it read before B saved: block 2 looks free to it. Its
            # write is refused as on a new card; the directory read again answers FLAG 08.
            self.assertEqual(save("A", 2), "card save ASAVE2 block 3 tries 2 flags 8")
            quit("A")
        finally:
            for p, _, log in runs.values():
                if p.poll() is None:
                    p.kill()
                    p.wait()
                log.close()
        self.assertIn("card1.mcd: the card file was changed by another program (another run from the same folder?) "
                      "while this run had nothing unsaved; read it again and showed it to the game as a newly "
                      "inserted card: the write of frame 2 that found the change was not made, so the game reads the "
                      "card's directory again before it saves", out("A"))
        self.assertNotIn("save failed", out("A"))
        with open(card, "rb") as f:
            data = f.read()
        names = [data[b * 128 + 10:b * 128 + 16].decode() for b in range(1, 4) if data[b * 128] == 0x51]
        self.assertEqual(names, ["ASAVE1", "BSAVE1", "ASAVE2"])

    # --- killed mid-capture: every picture under a frame's name is whole
    def case_kill_mid_capture(self):
        tmp, exe, _ = self.fresh()
        frames = os.path.join(tmp, "frames")
        rng = random.Random(113)
        for i in range(6):
            p = subprocess.Popen([exe, "--no-launcher", "--headless", "--disc", d.DEMO, "--capture-out", frames,
                                  "--capture-to", "3000", "--capture-size", "640x480"], cwd=tmp, env=d.env(),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            d.wait_for(lambda: os.path.isdir(frames) and len(os.listdir(frames)) > 3 * i + 3, 30, 0.01)
            time.sleep(rng.uniform(0.05, 0.5))
            p.send_signal(signal.SIGKILL)
            p.wait()
        names = [n for n in os.listdir(frames) if n.endswith(".png")]
        self.assertGreater(len(names), 10)
        for n in names:
            with open(os.path.join(frames, n), "rb") as f:
                data = f.read()
            self.assertTrue(data.startswith(b"\x89PNG") and data[-8:-4] == b"IEND", "%s is cut (%d bytes)" % (n, len(data)))

    # --- cue sheets from other systems, and values a sheet should not hold
    def case_cue_sheets(self):
        tmp, exe, _ = self.fresh()
        shutil.copy(d.DEMO, os.path.join(tmp, "game.bin"))
        body = 'FILE "game.bin" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n'
        sheets = {
            # A sheet saved on Windows: the byte-order mark is no part of its first command.
            "bom.cue": (b"\xef\xbb\xbf" + body.encode(), 0, [], ["Disc Image Warning", "names no FILE"]),
            "quote.cue": (b'FILE "game.bin BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n', 1,
                          ['"quote.cue" is refused: line 1: FILE name has no closing quote'], []),
            "utf16.cue": (b"\xff\xfe" + body.encode("utf-16-le"), 1,
                          ['"utf16.cue" is refused: line 1: the sheet is UTF-16 text'], []),
            "nul.cue": (b'FILE "game\x00.bin" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n', 1,
                        ['"nul.cue" is refused: line 1: FILE name holds a NUL byte'], []),
            "values.cue": ((body + "  TRACK 00 MODE9/9999\r\n    INDEX 01 -1:00:00\r\n  TRACK 05 AUDIO\r\n"
                                   "  TRACK 05 AUDIO\r\n").encode(),
                           0, ["values.cue: line 4: TRACK 0 is outside 1-99",
                               "values.cue: line 4: TRACK 0 mode MODE9/9999 is not a CD track mode",
                               'values.cue: line 5: INDEX time "-1:00:00" is not mm:ss:ff; line skipped',
                               "values.cue: line 7: TRACK 5 does not follow TRACK 5"], []),
        }
        for name, (text, status, said, unsaid) in sheets.items():
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(text)
            r = run(exe, ["--no-launcher", "--headless", "--disc", os.path.join(tmp, name), "--exit-at-frame", "3"],
                    tmp, timeout=60)
            self.assertEqual(r.status, status, (name, r.out))
            self.assertLess(r.seconds, 20, name)
            for s in said:
                self.assertIn(s, r.out, name)
            for s in unsaid:
                self.assertNotIn(s, r.out, name)

    # --- boot executables whose header fields do not fit: the refusal names the field and value
    def case_bad_exe_header_fields(self):
        cases = (
            (dict(text_addr=0x80000000, pc=0x80000000), "text address 0x80000000 (at 0x18) with size 0x1000 lies "
                                                        "outside the game's RAM"),
            (dict(pc=0), "initial PC 0x00000000 (at 0x10) lies outside the text"),
            (dict(pc=0x80010002), "initial PC 0x80010002 (at 0x10) is not word-aligned"),
            (dict(text_size=0x7FFFFFF0), "text size 0x7FFFFFF0 (at 0x1C) is more than the"),
            (dict(text_addr=0x9F000000, pc=0x9F000000), "text address 0x9F000000 (at 0x18) with size 0x1000 does not "
                                                        "lie in the console's RAM"),
        )
        for fields, said in cases:
            tmp, exe, _ = self.fresh()
            iso = make_disc(tmp, psx_exe(**fields))
            r = run(exe, ["--no-launcher", "--headless", "--disc", iso, "--exit-at-frame", "3"], tmp, timeout=60)
            self.assertNotEqual(r.status, 0, (fields, r.out))
            self.assertIn("boot executable PSX.EXE", r.out, fields)
            self.assertIn(said, r.out, fields)
            self.assertNotIn("has no PS-X EXE header", r.out, fields)
            self.assertLess(r.seconds, 20, fields)

    # --- a derived disc that declares a gigabyte is refused before the decoder writes a byte
    def case_vcdiff_declares_a_gigabyte(self):
        tmp, exe, bindir = self.fresh()
        pkg = os.path.join(bindir, "mods", "installed", "big", "1.0.0")
        os.makedirs(pkg)
        with open(d.DEMO, "rb") as src, open(os.path.join(tmp, "out.iso"), "wb") as f:
            f.write(src.read(65536))
        subprocess.run(["xdelta3", "-e", "-s", d.DEMO, os.path.join(tmp, "out.iso"), os.path.join(pkg, "disc.vcdiff")],
                       check=True, timeout=60)
        sha = subprocess.run(["sha256sum", os.path.join(pkg, "disc.vcdiff")], capture_output=True, text=True).stdout[:64]
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write('format_version = 1\nid = "big"\nversion = "1.0.0"\nname = "Big"\n\n[[target]]\ngame_id = "*"\n\n'
                    '[[derived_disc]]\npatch = "disc.vcdiff"\npatch_sha256 = "%s"\noutput_size = 1000000000\n'
                    'output_sha256 = "%s"\n' % (sha, "a" * 64))
        with open(os.path.join(bindir, "mods", "state.toml"), "w") as f:
            f.write('format_version = 2\n\n[[package]]\nid = "big"\nenabled = true\n')
        r = run(exe, ["--no-launcher", "--headless", "--disc", d.DEMO, "--exit-at-frame", "3"], tmp, timeout=60,
                CORVANTIX_XDELTA3="/usr/bin/xdelta3")
        self.assertIn("derived_disc output_size 1000000000 is larger than any CD image", r.out)
        self.assertLess(r.seconds, 20)
        cache = os.path.join(bindir, "mods", "cache")
        cached = sum(os.path.getsize(os.path.join(cache, n)) for n in os.listdir(cache)) if os.path.isdir(cache) else 0
        self.assertLess(cached, 4096)

    # --- an 8 GiB "disc" is refused by its size, not hashed whole first
    def case_huge_disc_image(self):
        tmp, exe, _ = self.fresh()
        big = os.path.join(tmp, "big.iso")
        with open(big, "wb") as f:
            f.truncate(8 << 30)
        r = run(exe, ["--no-launcher", "--headless", "--disc", big, "--exit-at-frame", "3"], tmp, timeout=60)
        self.assertNotEqual(r.status, 0, r.out)
        self.assertIn("Disc Image Too Large", r.out)
        self.assertIn("is 8589934592 bytes, more than the", r.out)
        self.assertLess(r.seconds, 5)

    # --- three broken key binding files in a row: each is kept under a name of its own
    def case_broken_keybinds_rotation(self):
        tmp, exe, bindir = self.fresh()
        path = os.path.join(bindir, "keybinds.ini")
        e = d.env(LNG_SCRIPT="wait:2;quit")
        e.pop("PSX_NO_LAUNCHER", None)
        for i, kept in enumerate(("keybinds.ini.bad", "keybinds.ini.bad.1", "keybinds.ini.bad.2")):
            with open(path, "wb") as f:
                f.write(b"\x7fELF broken file %d\n" % i)
            out = subprocess.run([exe], cwd=tmp, env=e, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 errors="replace", timeout=90)
            self.assertIn("it was kept as %s and the default keys were written" % os.path.join(bindir, kept),
                          out.stderr, i)
        for i, kept in enumerate(("keybinds.ini.bad", "keybinds.ini.bad.1", "keybinds.ini.bad.2")):
            with open(os.path.join(bindir, kept), "rb") as f:
                self.assertEqual(f.read(), b"\x7fELF broken file %d\n" % i, kept)

    # --- settings and translation files that cost the start dearly, and values dropped without a word
    def case_settings_and_translations(self):
        tmp, exe, bindir = self.fresh()
        keys = "".join("k%06d=1\n" % i for i in range(700000))
        with open(os.path.join(bindir, "settings.toml"), "w") as f:
            f.write(keys)
        with open(os.path.join(tmp, "huge.toml"), "w") as f:
            f.write(keys)
        os.makedirs(os.path.join(bindir, "translations"))
        os.symlink(os.path.join(tmp, "huge.toml"), os.path.join(bindir, "translations", "linked.toml"))
        with open(os.path.join(bindir, "translations", "table.toml"), "w") as f:
            f.write('[[entry]]\nsrc_hex = "zz"\ntext = "x"\n')
        r = run(exe, ["--no-launcher", "--headless", "--disc", d.DEMO, "--exit-at-frame", "3"], tmp, timeout=60)
        self.assertEqual(r.status, 0, r.out)
        self.assertLess(r.seconds, 5)
        self.assertLess(r.peak_mb, 250)
        self.assertIn("settings.toml could not be used (settings.toml holds more than 16384 keys", r.out)
        self.assertNotIn("TOML syntax error", r.out)
        self.assertTrue(os.path.exists(os.path.join(bindir, "settings.toml.bad")))
        self.assertIn("[xlate] skipped %s: a link to %s, outside the translations folder; not read" % (
            os.path.join(bindir, "translations", "linked.toml"), os.path.join(tmp, "huge.toml")), r.out)
        self.assertIn("table.toml: entry 1: src_hex is not hexadecimal bytes; entry skipped", r.out)
        # Values of the wrong type or out of range: one line each, naming the key.
        with open(os.path.join(bindir, "settings.toml"), "w") as f:
            f.write('[audio]\nvolume = -5\n[controller]\ndeadzone = "abc"\n[hotkeys]\nfast_forward_speed = -2\n'
                    '[video]\nfov_scale = "x"\nrewind_depth = 7\n')
        r = run(exe, ["--no-launcher", "--headless", "--disc", d.DEMO, "--exit-at-frame", "3"], tmp, timeout=60)
        for line in ("[audio] volume: -5 is outside 0-100; 0 is used",
                     "[controller] deadzone: text where a whole number is expected",
                     "[hotkeys] fast_forward_speed: -2 is outside 1-5",
                     "[video] fov_scale: text where a number is expected",
                     "[video] rewind_depth: 7 is not a value this setting takes"):
            self.assertIn("corvantix: settings.toml " + line, r.out)

    # --- the launcher's built-in disc browser over a folder holding a file name that is not UTF-8
    def case_browser_name_not_utf8(self):
        tmp, exe, bindir = self.fresh()
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        shutil.copy(d.DEMO, os.path.join(home.encode(), b"caf\xe9.iso"))
        shutil.copy(d.DEMO, os.path.join(home, "good.iso"))
        texts = os.path.join(tmp, "texts.txt")
        # Browse (built-in) -> the name's row -> the File field, typing -> the row again -> Use selected file.
        e = d.env(HOME=home, LNG_TEXTS_OUT=texts,
                  LNG_SCRIPT="wait:5;click:224,588;wait:5;click:276,360;wait:3;click:500,652;wait:2;text:x;wait:3;"
                             "click:276,360;wait:3;click:303,708;wait:10;quit")
        e.pop("PSX_NO_LAUNCHER", None)
        out = subprocess.run([exe], cwd=tmp, env=e, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             errors="replace", timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr[-3000:])
        self.assertNotIn("Assertion", out.stderr)
        with open(texts, encoding="utf-8") as f:
            shown = [line.split("\t")[0] for line in f.read().splitlines()]
        # The file was chosen by its real name: the launcher opened and verified it.
        self.assertIn("Disc verified", shown)

    # --- messages that pointed the wrong way, and archive entries that were changed without a word
    def case_messages_name_the_real_fault(self):
        tmp, exe, bindir = self.fresh()
        os.mkfifo(os.path.join(bindir, "card1.mcd"))
        os.makedirs(os.path.join(bindir, "mods"), exist_ok=True)
        with open(os.path.join(bindir, "mods", "state.toml"), "w") as f:
            f.write("garbage = [\n")
        r = run(exe, ["--no-launcher", "--headless", "--disc", d.DEMO, "--exit-at-frame", "3"], tmp, timeout=60)
        self.assertLess(r.seconds, 20)
        self.assertIn("card1.mcd: is not a regular file (a folder, FIFO, socket or device)", r.out)
        self.assertNotIn("(a folder?)", r.out)
        self.assertNotIn("save states unavailable", r.out)
        self.assertIn("save states are not scoped to the mod selection", r.out)
        # Mod archives of too many entries, and one holding a link, installed from the launcher (which
        # lists card1.mcd, the FIFO, without waiting on it).
        import zipfile
        many, linked = os.path.join(tmp, "many.zip"), os.path.join(tmp, "linked.zip")
        with zipfile.ZipFile(many, "w") as z:
            z.writestr("manifest.toml", 'format_version = 1\nid = "m"\nversion = "1.0.0"\nname = "M"\n')
            for i in range(5000):
                z.writestr("f/%d.txt" % i, "")
        with zipfile.ZipFile(linked, "w") as z:
            z.writestr("manifest.toml", 'format_version = 1\nid = "l"\nversion = "1.0.0"\nname = "L"\n')
            info = zipfile.ZipInfo("data/passwd")
            info.create_system = 3
            info.external_attr = 0o120777 << 16
            z.writestr(info, "/etc/passwd")
        for archive, said in ((many, "ZIP archive has 5001 entries, more than the 4096 a mod package may have"),
                              (linked, "ZIP entry data/passwd is a symbolic link, which a mod package may not hold")):
            e = d.env(LNG_SCRIPT="mod-install:%s;quit" % archive)
            e.pop("PSX_NO_LAUNCHER", None)
            start = time.time()
            out = subprocess.run([exe], cwd=tmp, env=e, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 errors="replace", timeout=90)
            self.assertLess(time.time() - start, 30)
            line = [l for l in (out.stdout + out.stderr).splitlines() if l.startswith("[dbg] mod-install:")]
            self.assertEqual(len(line), 1, out.stderr[-2000:])
            self.assertIn(said, line[0])
            self.assertFalse(os.path.exists(os.path.join(bindir, "mods", "installed")))

    # --- a full disk: what could not be written is said, the old files stay, no cut temporary is left
    def case_full_disk(self):
        tmp = d.tmpdir()
        disk = os.path.join(tmp, "disk")
        os.makedirs(disk)
        size = os.path.getsize(d.EXE) + (16 << 20)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", disk],
                          capture_output=True).returncode != 0:
            print("full disk: no tmpfs can be mounted here (not root); case left out", file=sys.stderr)
            return
        try:
            exe = os.path.join(disk, "corvantix")
            shutil.copy2(d.EXE, exe)
            for name in ("psx_last_run_report.json", "psx_cps_exit_trace.json"):
                with open(os.path.join(disk, name), "w") as f:
                    f.write('{"old": true}\n')
            with open(os.path.join(disk, "fill"), "wb") as f:
                try:
                    while True:
                        f.write(bytes(1 << 20))
                        f.flush()
                except OSError:
                    pass
            port = free_port()
            p = subprocess.Popen([exe, "--no-launcher", "--headless", "--disc", d.DEMO, "--debug-port", str(port)],
                                 cwd=disk, env=d.env(PSX_DEBUG_SERVER=1), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
            try:
                d.wait_debug_server(lambda port, obj: ask(port, obj), port)
                reply = ask(port, {"cmd": "event_ring_dump", "id": 1, "path": "ring.json"})
                self.assertFalse(reply.get("ok"), reply)
                self.assertEqual(reply.get("error"), "event_ring file not written: No space left on device")
            finally:
                d.stop(p)
            # A run to its end writes the exit trace too.
            out = run(exe, ["--no-launcher", "--headless", "--disc", d.DEMO, "--exit-at-frame", "3"], disk,
                      timeout=60, log_dir=tmp).out
            for name in ("psx_last_run_report.json", "psx_cps_exit_trace.json"):
                with open(os.path.join(disk, name)) as f:
                    self.assertEqual(f.read(), '{"old": true}\n', name)
            self.assertIn("run report %s not written (no space left on device)" %
                          os.path.join(disk, "psx_last_run_report.json"), out)
            self.assertIn("exit trace %s not written" % os.path.join(disk, "psx_cps_exit_trace.json"), out)
            # The game's note says what is not kept and why before the folder, as the read-only one does.
            self.assertIn("corvantix: osd: Settings, saves and the mod selection are not kept: the folder is on a full "
                          "disk (No space left on device): %s\n" % disk, out)
            left = [n for _, _, names in os.walk(disk) for n in names if ".tmp" in n or n.endswith(".partial")]
            self.assertEqual(left, [])
        finally:
            subprocess.run(["umount", "-l", disk], capture_output=True)

    CASES = (
        # fault: which one of the list it covers
        ("FIFOs in debug_dumps", case_fifo_in_debug_dumps),
        ("FIFO and folder as mod ZIP", case_fifo_as_mod_zip),
        ("window icon bomb", case_window_icon_bomb),
        ("second run on the same folder", case_second_run_on_the_same_folder),
        ("second run saving through the card protocol", case_second_run_saving_through_the_card_protocol),
        ("kills mid-capture", case_kill_mid_capture),
        ("cue sheets", case_cue_sheets),
        ("bad PS-X EXE fields", case_bad_exe_header_fields),
        ("VCDIFF output size", case_vcdiff_declares_a_gigabyte),
        ("8 GiB disc", case_huge_disc_image),
        (".bad rotation", case_broken_keybinds_rotation),
        ("settings and translations", case_settings_and_translations),
        ("browser name not UTF-8", case_browser_name_not_utf8),
        ("messages name the real fault", case_messages_name_the_real_fault),
        ("full disk", case_full_disk),
    )

    def test_each_hostile_input_is_refused_promptly_by_name(self):
        only = os.environ.get("CVX_HOSTILE_CASE")
        for name, case in self.CASES:
            if only and only not in name:
                continue
            with self.subTest(name):
                start = time.time()
                case(self)
                print("%-32s %5.1f s" % (name, time.time() - start), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
