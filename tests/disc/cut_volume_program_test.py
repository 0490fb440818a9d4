#!/usr/bin/env python3
"""Discs the program refuses, refused the same by discinfo and by the program's start, with a line
that says why and a non-zero status; discs it takes, taken by both.

- A one-FILE data+audio image (and the CHD made from it) whose data track was cut to 371 of its
  471-sector volume while a file still reaches sector 470: the 150-sector allowance of a raw track
  is the postgap, which holds no file, so this copy is cut short on every road. The same volume
  with its files ending before the cut (only the postgap missing) is taken.
- Random bytes, and an image whose root directory record points past its end: no boot
  executable can be read, so discinfo says the program refuses it instead of listing defaults."""
import os
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DISCINFO = os.path.join(os.path.dirname(EXE), "discinfo")
SOURCE = os.environ["CVX_SOURCE_DIR"]
MAKE_DISC = os.path.join(SOURCE, "tests", "disc", "fixtures", "make_disc.py")
GUEST_EXE = os.path.join(os.environ["CVX_GUEST_DIR"], "interp_records.exe")

VOLUME = 471
CUT = 371
AUDIO = 300


def bcd(v):
    return (v // 10) * 16 + v % 10


def raw_mode2(lba, data):
    f = lba + 150
    head = bytes([0x00] + [0xFF] * 10 + [0x00]) + bytes([bcd(f // 4500), bcd((f // 75) % 60), bcd(f % 75), 2])
    return head + bytes([0, 0, 8, 0, 0, 0, 8, 0]) + data + bytes(280)


def msf(lba):
    return "%02d:%02d:%02d" % (lba // 4500, (lba // 75) % 60, lba % 75)


def volume_image(folder, files_end):
    """A genisoimage volume of VOLUME sectors (its descriptor says so) whose last file ends at
    sector `files_end`."""
    work = os.path.join(folder, "iso_%d" % files_end)
    # ABCD_123.45 (2 sectors at 24), SYSTEM.CNF at 26, then ZZ.DAT from 27 to the end.
    big = (files_end - 27) * 2048
    subprocess.run([sys.executable, MAKE_DISC, work, "--file-from", "ABCD_123.45=" + GUEST_EXE,
                    "--file", "ZZ.DAT=%d" % big], check=True, capture_output=True)
    with open(os.path.join(work, "disc.iso"), "rb") as f:
        image = bytearray(f.read())
    image = image[:VOLUME * 2048] + bytes(max(0, VOLUME * 2048 - len(image)))
    struct.pack_into("<I", image, 16 * 2048 + 80, VOLUME)
    struct.pack_into(">I", image, 16 * 2048 + 84, VOLUME)
    return image


def one_file_image(folder, name, image, data_sectors):
    """`name`.cue/.bin: the first `data_sectors` of the volume as raw Mode 2, then an audio track,
    in one FILE."""
    data = b"".join(raw_mode2(lba, bytes(image[lba * 2048:(lba + 1) * 2048])) for lba in range(data_sectors))
    audio = bytes((i * 37) & 0xFF for i in range(2352)) * AUDIO
    with open(os.path.join(folder, name + ".bin"), "wb") as f:
        f.write(data + audio)
    cue = os.path.join(folder, name + ".cue")
    with open(cue, "w") as f:
        f.write('FILE "%s.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
                '  TRACK 02 AUDIO\n    INDEX 01 %s\n' % (name, msf(data_sectors)))
    return cue


def chd_of(cue):
    chd = cue[:-4] + ".chd"
    subprocess.run(["chdman", "createcd", "-f", "-i", cue, "-o", chd], check=True, capture_output=True)
    return chd


class CutVolumes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = program_folder.private_root("cvx_cutvol_")
        cls.bin = os.path.join(cls.root, "bin")
        os.makedirs(cls.bin)
        cls.exe = program_folder.program_copy(cls.bin, EXE)
        full = volume_image(cls.root, VOLUME - 1)  # a file reaches the volume's last sector
        early = volume_image(cls.root, CUT - 20)  # every file ends before the cut
        cls.cut = one_file_image(cls.root, "cut", full, CUT)
        cls.whole = one_file_image(cls.root, "whole", full, VOLUME)
        cls.postgap = one_file_image(cls.root, "postgap", early, CUT)
        cls.have_chd = shutil.which("chdman") is not None
        with open(os.path.join(cls.root, "random.iso"), "wb") as f:
            f.write(bytes((i * 7919 + (i >> 9) * 31) & 0xFF for i in range(2 << 20)))
        past = bytearray(early)
        for off, fmt in ((2, "<I"), (6, ">I")):
            struct.pack_into(fmt, past, 16 * 2048 + 156 + off, 900000)
        with open(os.path.join(cls.root, "root_past.iso"), "wb") as f:
            f.write(past)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def discinfo(self, disc):
        return subprocess.run([DISCINFO, disc], capture_output=True, text=True, timeout=60)

    def start(self, disc):
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="0", PSX_RUNTIME_PERF_DIAG="1",
                   PSX_BENCH_WINDOW="1:30", PSX_BENCH_EXIT="1")
        return subprocess.run([self.exe, "--no-launcher", "--headless", "--disc", disc], cwd=self.bin, env=env,
                              capture_output=True, text=True, timeout=120)

    def test_every_road_refuses_what_the_program_refuses(self):
        cut_line = "The disc image is cut short: it holds %d sectors, its volume declares %d." % (CUT, VOLUME)
        no_boot = "the program refuses this disc: cannot read a valid disc boot executable and SYSTEM.CNF ("
        cases = [  # (disc, discinfo's line or None when taken, the start's line or None when it plays)
            (self.cut, cut_line, cut_line),
            (os.path.join(self.root, "random.iso"), no_boot + "no boot executable could be read",
             "cannot read a valid disc boot executable and SYSTEM.CNF"),
            (os.path.join(self.root, "root_past.iso"), no_boot + "its volume's root directory lies past the end",
             "cannot read a valid disc boot executable and SYSTEM.CNF"),
            (self.whole, None, None),
            (self.postgap, None, None),
        ]
        if self.have_chd:
            cases += [(chd_of(self.cut), cut_line, cut_line), (chd_of(self.postgap), None, None)]
        for disc, info_line, start_line in cases:
            with self.subTest(disc=os.path.basename(disc)):
                info = self.discinfo(disc)
                if info_line:
                    self.assertEqual(info.returncode, 1, info.stdout)
                    self.assertIn(info_line, info.stdout)
                    if info_line.startswith(no_boot):
                        self.assertNotIn("system.cnf: TCB", info.stdout, "defaults listed as if read")
                else:
                    self.assertEqual(info.returncode, 0, info.stdout)
                run = self.start(disc)
                if start_line:
                    self.assertNotEqual(run.returncode, 0, run.stdout[-1500:] + run.stderr[-1500:])
                    self.assertIn(start_line, run.stdout + run.stderr)
                    self.assertNotIn("[BENCH] self_exit=normal", run.stdout + run.stderr)
                else:
                    self.assertEqual(run.returncode, 0, run.stdout[-1500:] + run.stderr[-1500:])
                    self.assertIn("[BENCH] self_exit=normal frame=30", run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
