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
