"""A guest program written in C, built at test time into a PS-X EXE and a disc that boots it.

The program tests that run a small guest in a copy of the real program share this: the cross
compiler's flags for the console's CPU, the EXE packer, the symbol table (for tests that name an
instruction of the guest by its label) and the disc fixture."""
import os
import subprocess
import sys

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
GUEST_DIR = os.path.join(SOURCE, "tests", "guest")
MAKE_DISC = os.path.join(SOURCE, "tests", "disc", "fixtures", "make_disc.py")
CFLAGS = ["-march=r3000", "-mabi=32", "-mfp32", "-msoft-float", "-mno-abicalls", "-fno-pic", "-G0", "-O2",
          "-nostdlib", "-static", "-ffreestanding", "-fno-builtin", "-Wl,--build-id=none", "-I" + GUEST_DIR,
          "-Wl,-T," + os.path.join(GUEST_DIR, "psx.ld")]
BOOT_NAME = "ABCD_123.45"


class GuestDisc:
    """What build() made: the EXE, the disc folder (disc.cue, disc.iso) and the guest's labels."""

    def __init__(self, exe, folder, labels):
        self.exe = exe
        self.folder = folder
        self.cue = os.path.join(folder, "disc.cue")
        self.labels = labels


def build(tmp, source, files=(), cflags=()):
    """Compiles `source` in `tmp` (with `cflags` added) and puts it on a disc as its boot file,
    with `files`, (name on the disc, host path) pairs, beside it."""
    src = os.path.join(tmp, "guest.c")
    with open(src, "w") as f:
        f.write(source)
    elf = os.path.join(tmp, "guest.elf")
    subprocess.run(["mipsel-linux-gnu-gcc"] + CFLAGS + list(cflags) + ["-o", elf, src], check=True)
    exe = os.path.join(tmp, BOOT_NAME)
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "mkpsxexe.py"), elf, exe], check=True,
                   capture_output=True)
    nm = subprocess.run(["mipsel-linux-gnu-nm", elf], check=True, capture_output=True, text=True).stdout
    labels = {}
    for line in nm.splitlines():
        parts = line.split()
        if len(parts) == 3:
            labels[parts[2]] = int(parts[0][-8:], 16)  # nm may print the address sign-extended
    folder = os.path.join(tmp, "disc")
    extra = [arg for name, path in files for arg in ("--file-from", name + "=" + path)]
    subprocess.run([sys.executable, MAKE_DISC, folder, "--file-from", BOOT_NAME + "=" + exe] + extra, check=True,
                   capture_output=True)
    return GuestDisc(exe, folder, labels)


# The interpreter's three modes a guest's records must agree in: (name, PSX_INTERP_FAST,
# PSX_INTERP_FAST_VERIFY).
MODES = (("on", "1", "0"), ("off", "0", "0"), ("verify", "1", "1"))


def run_in_every_mode(test, root, disc, **env):
    """Runs `disc` headless in a fresh copy of the program under `root` for each of MODES, with the
    per-vblank state log (cycles, instruction count, processor and RAM hashes) on and `env` added.
    Each run must end with status 0 and no fault report of the fast path. Answers the outputs and
    the logs' lines by mode."""
    import program_folder  # beside this file
    outs, logs = {}, {}
    for mode, fast, verify in MODES:
        folder = os.path.join(root, mode)
        copy = program_folder.program_copy(folder)
        run_env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_INTERP_FAST=fast, PSX_INTERP_FAST_VERIFY=verify,
                       PSX_VBLANK_STATE_LOG=os.path.join(folder, "vblank.txt"), **env)
        p = subprocess.run([copy, "--no-launcher", "--headless", "--disc", disc.cue], cwd=folder, env=run_env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
        outs[mode] = p.stdout.decode(errors="replace")
        test.assertEqual(p.returncode, 0, "%s: %s" % (mode, outs[mode][-3000:]))
        test.assertNotIn("fast interpreter", outs[mode], mode)
        with open(os.path.join(folder, "vblank.txt")) as f:
            logs[mode] = f.read().splitlines()
    return outs, logs


def assert_logs_alike(test, logs):
    """The fast path's logs (on and in verify mode) equal the plain path's, naming the first line
    that differs."""
    for mode in ("on", "verify"):
        first = next((a for a, b in zip(logs[mode], logs["off"]) if a != b), None)
        test.assertEqual(logs[mode], logs["off"], "vblank state log differs, fast path %s/off: %s" % (mode, first))
