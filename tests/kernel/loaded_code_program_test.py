#!/usr/bin/env python3
"""Code the kernel loads, run by a copy of the real program from discs without game.toml, built at
test time: a chain of three programs started by LoadExec (the first high in RAM, the second at
0x80010000, the third at 0x80080000, inside the RAM the original game's code would occupy but
beyond its text), and one program whose straight-line code after a GTE operation crosses into
the page at 0x80073000. Each runs to its end with status 0 and every line it prints; the code
layout the start-up prints is the boot executable's."""
import os
import shutil
import subprocess
import sys
import unittest
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
FIXTURES = os.path.join(HERE, "fixtures")
MAKE_DISC = os.path.join(SOURCE, "tests", "disc", "fixtures", "make_disc.py")
CFLAGS = ["-march=r3000", "-mabi=32", "-mfp32", "-msoft-float", "-mno-abicalls", "-fno-pic", "-G0", "-O2",
          "-nostdlib", "-static", "-ffreestanding", "-fno-builtin", "-Wl,--build-id=none",
          "-I" + os.path.join(SOURCE, "tests", "guest")]


def build(tmp, source, name, load, defines=()):
    """Compiles a fixture at the given load address into tmp/NAME (a PS-X EXE); returns its path."""
    with open(os.path.join(SOURCE, "tests", "guest", "psx.ld")) as f:
        script = f.read().replace("0x80010000", load)
    ld = os.path.join(tmp, name + ".ld")
    with open(ld, "w") as f:
        f.write(script)
    elf = os.path.join(tmp, name + ".elf")
    subprocess.run(["mipsel-linux-gnu-gcc"] + CFLAGS + ["-Wl,-T," + ld] + ["-D" + d for d in defines] +
                   ["-o", elf, os.path.join(FIXTURES, source)], check=True)
    out = os.path.join(tmp, name)
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "mkpsxexe.py"), elf, out], check=True)
    return out


def run(tmp, boot, extra=()):
    """A disc booting `boot` (extra: more (name, path) files on it) run headless by a fresh copy of
    the program with no game.toml anywhere near it. Returns (status, stdout, stderr)."""
    disc = os.path.join(tmp, "disc")
    args = [sys.executable, MAKE_DISC, disc, "--file-from", "ABCD_123.45=" + boot]
    for name, path in extra:
        args += ["--file-from", name + "=" + path]
    subprocess.run(args, check=True, capture_output=True)
    folder = os.path.join(tmp, "bin")
    os.makedirs(folder)
    copy = program_folder.program_copy(folder, EXE)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="0")
    r = subprocess.run([copy, "--no-launcher", "--headless", "--disc", os.path.join(disc, "disc.iso")], cwd=folder,
                       env=env, capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
    return r.returncode, r.stdout, r.stderr


class LoadedCode(unittest.TestCase):
    def setUp(self):
        self.tmp = program_folder.private_root("cvx_loaded_code_")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_a_loadexec_chain_runs_every_program(self):
        first = build(self.tmp, "loadexec_chain.c", "FIRST.EXE", "0x80100000", ["LINK=1", 'NEXT_EXE="SECOND.EXE"'])
        second = build(self.tmp, "loadexec_chain.c", "SECOND.EXE", "0x80010000", ["LINK=2", 'NEXT_EXE="THIRD.EXE"'])
        third = build(self.tmp, "loadexec_chain.c", "THIRD.EXE", "0x80080000", ["LINK=3"])
        status, out, err = run(self.tmp, first, [("SECOND.EXE", second), ("THIRD.EXE", third)])
        self.assertEqual(status, 0, err[-2000:])
        self.assertNotIn("FATAL", out + err)
        for link, where in ((1, "801"), (2, "8001"), (3, "8008")):
            self.assertRegex(out, r"link %d at %s[0-9a-f]+ sum %d\n" % (link, where, 120 * link))
        self.assertNotIn("LoadExec returned", out)
        self.assertIn("code layout of the boot executable: text_image_lo = 0x100000, overlay_region_floor = 0x10", out)

    def test_straight_line_code_beyond_the_original_text_runs(self):
        prog = build(self.tmp, "straight_line.c", "PSX.EXE", "0x80072000")
        status, out, err = run(self.tmp, prog)
        self.assertEqual(status, 0, err[-2000:])
        self.assertNotIn("FATAL", out + err)
        self.assertRegex(out, r"straight line at 80072[0-9a-f]{3} ran: 42\n")
        self.assertIn("text_image_lo = 0x70000, overlay_region_floor = 0x7", out)


if __name__ == "__main__":
    unittest.main()
