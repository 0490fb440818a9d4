"""An HD movie made as the modding guide says: a guest program plays a 10-frame "movie" from its
disc (for each frame it reads the frame's first sector of MOVIE.STR through the CD-ROM drive and
shows the frame's 24-bit picture), the HD frames are the same pictures at twice the size, each
with a coloured mark in its corner, and fmv-index writes the folder's index.bin from them and the
disc (the whole picture, centred). Run in a hidden window with the OpenGL renderer, every frame
of the movie is shown from its HD image."""
import os
import subprocess
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import guest_disc  # noqa: E402

FRAMES, VIDEO_SECTORS = 10, 4
FMV_INDEX = os.path.join(os.path.dirname(d.EXE), "fmv-index")


def grey(i, cx, cy):
    return ((cx * 37 + cy * 11 + i * 53) % 200) + 20


def mark(k):
    return (20 * k + 10, 250, 0)


GUEST = r"""
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

typedef unsigned char u8;

#define CD_STATUS (*(volatile u8*)0x1F801800u)
#define CD_REG1 (*(volatile u8*)0x1F801801u)
#define CD_REG2 (*(volatile u8*)0x1F801802u)
#define CD_REG3 (*(volatile u8*)0x1F801803u)
#define I_STAT (*(volatile u32*)0x1F801070u)
#define GP0 (*(volatile u32*)0x1F801810u)
#define GP1 (*(volatile u32*)0x1F801814u)
#define FRAMES %(frames)d
#define SECTORS_PER_FRAME %(spf)d

static u32 frames;
static u8 resp[16];
static int resp_len, irq_code;
static u8 dir[2048];

static u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }
static u8 bcd(u32 v) { return (u8)((v / 10u) * 16u + v %% 10u); }

static int wait_irq(void) {
    const u32 start = frames;
    while (!(I_STAT & 4u)) {
        if (I_STAT & 1u) {
            I_STAT = ~1u;
            if (++frames - start > 120) {
                k_printf("cd timeout\n");
                return 0;
            }
        }
    }
    I_STAT = ~4u;
    CD_STATUS = 1;
    irq_code = CD_REG3 & 7;
    resp_len = 0;
    while ((CD_STATUS & 0x20u) && resp_len < 16) resp[resp_len++] = CD_REG1;
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
    return 1;
}

static int await(int want) {
    for (;;) {
        if (!wait_irq()) return 0;
        if (irq_code == want) return 1;
        if (irq_code != 1) {
            k_printf("cd INT%%d\n", irq_code);
            return 0;
        }
    }
}

static int command(u32 cmd, const u8* params, int n, int want) {
    CD_STATUS = 0;
    for (int i = 0; i < n; ++i) CD_REG2 = params[i];
    CD_REG1 = (u8)cmd;
    return await(want);
}

/* Setloc + ReadN, the first sector into dir, Pause. */
static int read_sector(u32 lba) {
    const u32 pos = lba + 150u;
    const u8 loc[3] = {bcd(pos / 4500u), bcd((pos / 75u) %% 60u), bcd(pos %% 75u)};
    if (!command(0x02, loc, 3, 3) || !command(0x06, 0, 0, 3)) return 0;
    if (!wait_irq() || irq_code != 1) return 0;
    CD_STATUS = 0;
    CD_REG3 = 0x00;
    CD_REG3 = 0x80;
    for (int i = 0; i < 2048; ++i) dir[i] = CD_REG2;
    CD_STATUS = 0;
    CD_REG3 = 0x00;
    return command(0x09, 0, 0, 3) && await(2);
}

static int find_file(const char* want, u32* lba) {
    if (!read_sector(16)) return 0;
    const u32 root = le32(dir + 156 + 2);
    if (!read_sector(root)) return 0;
    for (u32 off = 0; off < 2048 && dir[off] != 0; off += dir[off]) {
        const u8* r = dir + off;
        int i = 0;
        while (want[i] && i < r[32] && r[33 + i] == (u8)want[i]) ++i;
        if (want[i] == 0 && (i == r[32] || r[33 + i] == ';')) {
            *lba = le32(r + 2);
            return 1;
        }
    }
    return 0;
}

static int grey(int i, int cx, int cy) { return ((cx * 37 + cy * 11 + i * 53) %% 200) + 20; }

static u8 row[960];

/* Frame k's picture: 16 x 16 grey cells of 20 x 15 pixels, 24 bits a pixel at VRAM (0, 0). */
static void show(int k) {
    GP0 = 0x01000000u;
    GP0 = 0xA0000000u;
    GP0 = 0;
    GP0 = (240u << 16) | 480u;
    for (int y = 0; y < 240; ++y) {
        if (y %% 15 == 0)
            for (int x = 0; x < 320; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = (u8)grey(k, x / 20, y / 15);
        for (int w = 0; w < 240; ++w)
            GP0 = row[4 * w] | (row[4 * w + 1] << 8) | (row[4 * w + 2] << 16) | ((u32)row[4 * w + 3] << 24);
    }
}

static void vblank(void) {
    while (!(I_STAT & 1u)) {
    }
    I_STAT = ~1u;
    ++frames;
}

int main(void) {
    I_STAT = ~5u;
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
    CD_REG2 = 0x1F;
    if (!command(0x01, 0, 0, 3)) return 1;
    const u8 mode = 0x80;
    if (!command(0x0E, &mode, 1, 3)) return 1;
    u32 movie;
    if (!find_file("MOVIE.STR", &movie)) {
        k_printf("no MOVIE.STR\n");
        return 1;
    }
    GP1 = 0x00000000u;
    GP1 = 0x06000000u | ((0x260u + 320u * 8u) << 12) | 0x260u;
    GP1 = 0x07000000u | (256u << 10) | 16u;
    GP1 = 0x08000011u; /* 320x240, NTSC, 24-bit */
    GP1 = 0x05000000u;
    GP1 = 0x03000000u;
    for (int k = 0; k < FRAMES; ++k) {
        if (!read_sector(movie + (u32)k * SECTORS_PER_FRAME)) {
            k_printf("cannot read frame %%d\n", k);
            return 1;
        }
        show(k);
        k_printf("movie frame %%d\n", k);
        for (int v = 0; v < 6; ++v) vblank();
    }
    k_printf("movie done\n");
    for (;;) vblank();
}
""" % {"frames": FRAMES, "spf": VIDEO_SECTORS + 1}


def movie_file(path):
    """Per frame four video sectors (60 01, the sector's number in the frame at 4, the frame's
    number from 1 at 8) and one sector of something else, as interleaved audio would be."""
    with open(path, "wb") as f:
        for k in range(FRAMES):
            for s in range(VIDEO_SECTORS):
                head = bytes([0x60, 0x01, 0x01, 0x80, s, 0, VIDEO_SECTORS, 0]) + (k + 1).to_bytes(4, "little")
                f.write(head + bytes(2048 - len(head)))
            f.write(b"\x11" * 2048)


class FmvHdMovie(unittest.TestCase):
    def test_every_frame_of_the_movie_is_shown_from_its_hd_image(self):
        tmp = d.tmpdir()
        movie = os.path.join(tmp, "MOVIE.STR")
        movie_file(movie)
        disc = guest_disc.build(tmp, GUEST, files=[("MOVIE.STR", movie)])

        exe = d.program_copy(tmp)
        bindir = os.path.dirname(exe)
        folder = os.path.join(bindir, "fmv_hd", "intro")
        os.makedirs(os.path.join(folder, "frames"))
        for k in range(FRAMES):
            img = Image.new("RGB", (640, 480))
            px = img.load()
            for y in range(480):
                for x in range(640):
                    g = grey(k, x // 40, y // 30)
                    px[x, y] = (g, g, g)
            for y in range(16):
                for x in range(16):
                    px[x, y] = mark(k)
            img.save(os.path.join(folder, "frames", "%06d.png" % k))
        r = subprocess.run([FMV_INDEX, folder, "--disc", os.path.join(disc.folder, "disc.iso"), "--file", "MOVIE.STR"],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("%d frames" % FRAMES, r.stdout)

        frames = os.path.join(tmp, "frames")
        r = subprocess.run([exe, "--no-launcher", "--disc", disc.cue, "--capture-out", frames, "--capture-size",
                            "320x240", "--capture-to", "400", "--capture-every", "2"], cwd=bindir, env=d.env(),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out)
        self.assertIn("movie done", out, "the guest played the whole movie within the capture")
        self.assertIn("corvantix: HD FMV: 1 movie from ", out)
        shown = set()
        for name in sorted(os.listdir(frames)):
            with Image.open(os.path.join(frames, name)) as img:
                p = img.convert("RGB").getpixel((3, 3))
            for k in range(FRAMES):
                if all(abs(p[i] - mark(k)[i]) <= 6 for i in range(3)):
                    shown.add(k)
        self.assertEqual(sorted(shown), list(range(FRAMES)), out[-3000:])


if __name__ == "__main__":
    unittest.main()
