"""The full Hashes.ini key of what is drawn, learned the way a pack maker learns it: a guest
built at test time uploads a 4-bit texture drawn under two palettes and an 8-bit texture under
its own, and the debug server's hd_draw_keys, asked while a Hashes.ini pack with only a
placeholder image is open, names the three keys (upload hash and palette hash, as the test works
them out from the words it uploaded). Images saved under two of those names are drawn in the next
run by the OpenGL renderer in place of their textures; the 4-bit texture under the other palette,
which has no image, keeps its own colours."""
import os
import struct
import subprocess
import sys
import unittest
import zlib

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import guest_disc  # noqa: E402


# The words the guest uploads, worked out here the same way so the test knows the keys.
def tex4():
    out = []
    for y in range(64):
        for w in range(16):
            v = 0
            for k in range(4):
                v |= (((w * 4 + k) // 8 + y // 8) & 15) << (4 * k)
            out.append(v)
    return out


def tex8():
    return [((w * 2 + y * 4) & 255) | (((w * 2 + 1 + y * 4) & 255) << 8) for y in range(64) for w in range(32)]


CLUT_A = [(8 + i) << 10 | (4 + i) << 5 | 2 for i in range(16)]                  # blues
CLUT_B = [2 << 10 | (16 + i // 2) << 5 | (16 + i // 2) for i in range(16)]      # yellows
CLUT_8 = [(i >> 3) << 10 | (i >> 3) << 5 | (i >> 3) for i in range(256)]        # greys


def crc(words):
    return zlib.crc32(struct.pack("<%dH" % len(words), *words))


GUEST = r"""
#include "screen_320.inc"

static void upload(u32 x, u32 y, u32 w, u32 h, const unsigned short* words) {
    gpu_wait_ready();
    GP0 = 0xA0000000u;
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
    for (u32 i = 0; i < w * h; i += 2) GP0 = words[i] | ((u32)words[i + 1] << 16);
}
/* A raw 64 x 64 sprite from texel (0, 0) of the current page. */
static void sprite(u32 x, u32 y, u32 clut_x, u32 clut_y) {
    gpu_wait_ready();
    GP0 = 0x65808080u;
    GP0 = (y << 16) | x;
    GP0 = ((clut_y << 6) | (clut_x >> 4)) << 16;
    GP0 = (64u << 16) | 64u;
}
static unsigned short tex4[16 * 64], tex8[32 * 64], clut_a[16], clut_b[16], clut8[256];
static void draw_frame(void) {
    static u32 uploaded;
    if (!uploaded) {
        for (u32 y = 0; y < 64; ++y)
            for (u32 w = 0; w < 16; ++w) {
                u32 v = 0;
                for (u32 k = 0; k < 4; ++k) v |= (((w * 4 + k) / 8 + y / 8) & 15u) << (4 * k);
                tex4[y * 16 + w] = (unsigned short)v;
            }
        for (u32 y = 0; y < 64; ++y)
            for (u32 w = 0; w < 32; ++w)
                tex8[y * 32 + w] = (unsigned short)((((w * 2) + y * 4) & 255u) | ((((w * 2 + 1) + y * 4) & 255u) << 8));
        for (u32 i = 0; i < 16; ++i) {
            clut_a[i] = (unsigned short)((8 + i) << 10 | (4 + i) << 5 | 2);
            clut_b[i] = (unsigned short)(2 << 10 | (16 + i / 2) << 5 | (16 + i / 2));
        }
        for (u32 i = 0; i < 256; ++i) clut8[i] = (unsigned short)((i >> 3) << 10 | (i >> 3) << 5 | (i >> 3));
        upload(640, 0, 16, 64, tex4);
        upload(704, 0, 32, 64, tex8);
        upload(0, 480, 16, 1, clut_a);
        upload(16, 480, 16, 1, clut_b);
        upload(0, 481, 256, 1, clut8);
        uploaded = 1;
    }
    flat_quad(0x202020u, 0, 0, SCREEN_W, SCREEN_H);
    gpu_wait_ready();
    GP0 = 0xE1000000u | (1u << 10) | 10u;             /* page (640, 0), 4-bit */
    sprite(16, 16, 0, 480);
    sprite(96, 16, 16, 480);
    gpu_wait_ready();
    GP0 = 0xE1000000u | (1u << 10) | (1u << 7) | 11u; /* page (704, 0), 8-bit */
    sprite(176, 16, 0, 481);
}
int main(void) {
    run_frames();
    return 0;
}
"""

MANIFEST = d.hd_pack_manifest("hd.keys", "HD keys")
STATE = """format_version = 2

[[package]]
id = "hd.keys"

[[feature]]
package_id = "hd.keys"
id = "hd"
enabled = true

[feature.resources]
pack = "%s"
"""
MAGENTA = (230, 20, 230)
GREEN = (20, 230, 40)


def count_near(img, box, colour, tol=24):
    """Pixels near `colour` in box (fractions of the picture: left, top, right, bottom)."""
    w, h = img.size
    region = img.crop((int(box[0] * w), int(box[1] * h), int(box[2] * w), int(box[3] * h)))
    return sum(1 for p in region.getdata() if all(abs(p[i] - colour[i]) <= tol for i in range(3)))


# The three sprites' inner parts on the 320 x 240 picture, as fractions.
def inner(x):
    return ((x + 8) / 320, 24 / 240, (x + 56) / 320, 72 / 240)


class HdPaletteKeys(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir()
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        self.disc = guest_disc.build(self.tmp, GUEST).cue
        pkg = os.path.join(self.bindir, "mods", "installed", "hd.keys", "1.0.0")
        os.makedirs(pkg)
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write(MANIFEST)
        self.pack = os.path.join(self.tmp, "pack")
        os.makedirs(self.pack)
        open(os.path.join(self.pack, "Hashes.ini"), "w").close()
        with open(os.path.join(self.bindir, "mods", "state.toml"), "w") as f:
            f.write(STATE % self.pack)

    def test_the_keys_a_reply_names_are_the_names_images_are_drawn_by(self):
        # A pack opens with at least one image: a placeholder no texture has.
        Image.new("RGB", (8, 8), (0, 0, 0)).save(os.path.join(self.pack, "00000000-00000000.png"))
        want = {"%08x-%08x" % (crc(tex4()), crc(CLUT_A)): (4, [16, 64]),
                "%08x-%08x" % (crc(tex4()), crc(CLUT_B)): (4, [16, 64]),
                "%08x-%08x" % (crc(tex8()), crc(CLUT_8)): (8, [32, 64])}

        port = free_port()
        proc = d.start(self.exe, ["--no-launcher", "--disc", self.disc, "--debug-port", str(port)], self.bindir,
                       PSX_DEBUG_SERVER=1)
        try:
            d.wait_debug_server(ask, port)
            first = ask(port, {"cmd": "hd_draw_keys", "id": 1})
            self.assertTrue(first["ok"], first)
            self.assertFalse(first["recording_since_before"], first)

            def keys():
                r = ask(port, {"cmd": "hd_draw_keys", "id": 2})
                return r if r["ok"] and {k["key"] for k in r["keys"]} >= set(want) else None
            r = d.wait_for(keys, 60)
            self.assertTrue(r, "hd_draw_keys names the three drawn textures")
            self.assertTrue(r["recording_since_before"])
            got = {k["key"]: k for k in r["keys"]}
            for key, (bits, upload) in want.items():
                k = got[key]
                self.assertEqual((k["file"], k["bits"], k["upload"], k["in_pack"]),
                                 (key + ".png", bits, upload, "none"), k)
                self.assertEqual(k["index_file"], key.split("-")[0] + "-index.png")
                self.assertGreater(k["draws"], 0)
            cleared = ask(port, {"cmd": "hd_draw_keys", "id": 3, "clear": 1})
            self.assertEqual(cleared["count"], r["count"])
            self.assertTrue(d.wait_for(lambda: ask(port, {"cmd": "hd_draw_keys", "id": 4})["count"] > 0, 30))
        finally:
            out = d.stop(proc)
        names = {key: got[key]["file"] for key in want}

        # The replies' names, as a pack maker uses them: the blue 4-bit draw and the 8-bit draw
        # get images; the yellow one does not.
        a = "%08x-%08x" % (crc(tex4()), crc(CLUT_A))
        g = "%08x-%08x" % (crc(tex8()), crc(CLUT_8))
        Image.new("RGB", (128, 128), MAGENTA).save(os.path.join(self.pack, names[a]))
        Image.new("RGB", (128, 128), GREEN).save(os.path.join(self.pack, names[g]))
        frames = os.path.join(self.tmp, "frames")
        r = subprocess.run([self.exe, "--no-launcher", "--disc", self.disc, "--capture-out", frames,
                            "--capture-to", "40", "--capture-every", "40"], cwd=self.bindir, env=d.env(),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=180)
        log = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, log)
        with Image.open(os.path.join(frames, "frame_000040.png")) as img:
            img = img.convert("RGB")
            area = lambda box: (box[2] - box[0]) * img.size[0] * (box[3] - box[1]) * img.size[1]  # noqa: E731
            self.assertGreater(count_near(img, inner(16), MAGENTA), 0.9 * area(inner(16)), log)
            self.assertGreater(count_near(img, inner(176), GREEN), 0.9 * area(inner(176)), log)
            self.assertEqual(count_near(img, inner(96), MAGENTA) + count_near(img, inner(96), GREEN), 0, log)
            self.assertGreater(count_near(img, inner(96), (132, 132, 16), tol=48), 0.5 * area(inner(96)), log)


if __name__ == "__main__":
    unittest.main()
