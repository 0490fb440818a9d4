"""A numeric-PNG (Hashes.ini) texture pack chosen in the launcher, as a player chooses it: the
pick is checked as that format and said "verified" only after it passed, PLAY is not refused, and
the OpenGL renderer draws the replacement in place of the demo's checker texture; the debug
server's hd_uploads, asked for no place, lists the upload hash the image is named by. A folder of
the other format with nothing in it is not called verified."""
import os
import subprocess
import sys
import unittest
import zlib

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402

MANIFEST = d.hd_pack_manifest("hd.hashes", "HD hashes")
COLOUR = (20, 40, 230)


def demo_texture_crc():
    """CRC-32 of the 64x64 15-bit texture the demo uploads (demo/demo.c), its words low byte first."""
    data = bytearray()
    for y in range(64):
        for x in range(64):
            px = (31 | (16 << 5)) if ((x >> 3) ^ (y >> 3)) & 1 else (31 | (31 << 5) | (31 << 10))
            data += px.to_bytes(2, "little")
    return zlib.crc32(bytes(data))


def count_near(path, colour, tol=12):
    with Image.open(path) as img:
        img = img.convert("RGB")
    return sum(1 for p in img.getdata() if all(abs(p[i] - colour[i]) <= tol for i in range(3)))


class HdHashesPack(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir()
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        pkg = os.path.join(self.bindir, "mods", "installed", "hd.hashes", "1.0.0")
        os.makedirs(pkg)
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write(MANIFEST)

    def pick(self, folder):
        e = d.env(LNG_SCRIPT="wait:3;view:mods;mod-select:0;resource-path:pack:%s;wait:3;quit" % folder)
        e.pop("PSX_NO_LAUNCHER", None)
        r = subprocess.run([self.exe, "--disc", d.DEMO], cwd=self.bindir, env=e, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=120)
        out = r.stdout + r.stderr
        line = next((l for l in out.splitlines() if l.startswith("[dbg] resource-path: ")), None)
        self.assertIsNotNone(line, out)
        return line[len("[dbg] resource-path: "):]

    def test_a_hashes_ini_pack_picked_in_the_launcher_is_verified_and_drawn(self):
        empty = os.path.join(self.tmp, "empty-pack")
        os.makedirs(os.path.join(empty, "replacements"))
        self.assertNotIn("verified", self.pick(empty))

        pack = os.path.join(self.tmp, "demo-pack")
        os.makedirs(pack)
        open(os.path.join(pack, "Hashes.ini"), "w").close()
        Image.new("RGB", (128, 128), COLOUR).save(os.path.join(pack, "%08x-00000000.png" % demo_texture_crc()))
        self.assertEqual(self.pick(pack), "pack verified. Changes apply on PLAY.")
        with open(os.path.join(self.bindir, "mods", "state.toml")) as f:
            self.assertIn(pack, f.read())

        frames = os.path.join(self.tmp, "frames")
        r = subprocess.run([self.exe, "--no-launcher", "--disc", d.DEMO, "--capture-out", frames, "--capture-to", "30",
                            "--capture-every", "30"], cwd=self.bindir, env=d.env(), stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=180)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out)
        self.assertNotIn("Not installed", out)
        self.assertGreater(count_near(os.path.join(frames, "frame_000030.png"), COLOUR), 500, out)

        port = free_port()
        proc = d.start(self.exe, ["--no-launcher", "--disc", d.DEMO, "--debug-port", str(port)], self.bindir,
                       PSX_DEBUG_SERVER=1)
        try:
            d.wait_debug_server(ask, port)
            want = "%08x" % demo_texture_crc()
            r = d.wait_for(lambda: (lambda a: a if a.get("count", 0) > 0 else None)(
                ask(port, {"cmd": "hd_uploads", "id": 3})), 60)
            self.assertTrue(r, "hd_uploads lists the tracked uploads")
            self.assertIn((want, 1), [(u["hash"], u["in_pack"]) for u in r["uploads"]], r)
        finally:
            d.stop(proc)


if __name__ == "__main__":
    unittest.main()
