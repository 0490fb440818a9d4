#!/usr/bin/env python3
"""Stores to main RAM from the loops the interpreter serves with its decoded runs, seen from a copy
of the real program: a guest program built at test time stores words, halves and bytes into a
table on a page of its executed code, through the RAM's mirror, and onto an instruction of its own
that it calls after each rewrite. Run headless with the fast path on, off and in verify mode, the
sums it prints are the ones the same stores make on the console (worked out here), and the
per-vblank state log (cycles, instruction count, processor and RAM hashes) is the same in all
three: a store that skipped the code notice would call the old instruction, one that missed the
mirror's fold would leave the table as it was."""
import os
import re
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import guest_disc  # noqa: E402
import program_folder  # noqa: E402

M = 0xFFFFFFFF


def chain(words):
    s = 0
    for w in words:
        s = (s * 31 + w) & M
    return s


def expected():
    beside = bytearray(256)
    for i in range(64):
        struct.pack_into("<I", beside, 4 * i, (i * 0x01010101) & M)
    for i in range(128):
        h = struct.unpack_from("<H", beside, 2 * i)[0]
        struct.pack_into("<H", beside, 2 * i, (h + i * 3) & 0xFFFF)
    for i in range(256):
        beside[i] ^= i
    table = bytearray(1024)
    for i in range(256):
        struct.pack_into("<I", table, 4 * i, i * 7 + 3)
    for i in range(0, 512, 2):
        struct.pack_into("<H", table, 2 * (i + 1), (i * 5) & 0xFFFF)
    for i in range(0, 1024, 4):
        table[i] = (i >> 2) & 0xFF
    patched = 0
    for i in range(1, 301):
        patched = (patched * 3 + i) & M
    return {"beside": chain(struct.unpack("<64I", beside)), "mirror": chain(struct.unpack("<256I", table)),
            "patched": patched}


class RamStoresFromDecodedRuns(unittest.TestCase):
    def test_stores_leave_the_console_sums_in_every_mode(self):
        root = program_folder.private_root("cvx_ram_stores_")
        with open(os.path.join(guest_disc.GUEST_DIR, "ram_stores.c")) as f:
            disc = guest_disc.build(root, f.read())
        want = expected()
        outs, logs = guest_disc.run_in_every_mode(self, root, disc)
        for mode, out in outs.items():
            self.assertIn("stores done", out, mode)
            self.assertNotIn("differs", out, mode)
            got = {k: int(v, 16) for k, v in re.findall(r"^(beside|mirror|patched) (0x[0-9a-f]{8})$", out, re.M)}
            self.assertEqual(got, want, "%s: %s" % (mode, out[-2000:]))
        self.assertGreaterEqual(len(logs["off"]), 3)
        guest_disc.assert_logs_alike(self, logs)


if __name__ == "__main__":
    unittest.main()
