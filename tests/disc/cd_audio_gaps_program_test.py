#!/usr/bin/env python3
"""CD audio reaches the mixer without holes, as the console plays it: in copies of the real program
run headless with --capture-wav, once the music has started no run of silent frames lasts longer
than 1 ms. Three discs: the streaming outside program (cdstream.iso in ../shared/workloads/,
skipped when absent); a disc made here whose second track is audio, played by a guest that
switches the SPU's CD input on and sends Play for track 2 through the drive's registers; and one
with a real-time XA stream (one audio sector in eight), read at double speed with XA playback on
by the same guest."""
import array
import os
import shutil
import subprocess
import sys
import unittest
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import guest_disc  # noqa: E402
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
SOURCE = os.environ.get("CVX_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WORKLOADS = os.environ.get("CVX_WORKLOADS_DIR") or os.path.normpath(os.path.join(SOURCE, "..", "shared", "workloads"))
CDSTREAM = os.path.join(WORKLOADS, "cdstream.iso")

GUEST = r'''
#include "nk_kcall.h"
NK_KFN(k_printf, 0xA0, 0x3F)
NK_START
int k_printf(const char* fmt, ...);
typedef unsigned char u8;
typedef unsigned short u16;
#define CD_STATUS (*(volatile u8*)0x1F801800u)
#define CD_REG1 (*(volatile u8*)0x1F801801u)
#define CD_REG2 (*(volatile u8*)0x1F801802u)
#define CD_REG3 (*(volatile u8*)0x1F801803u)
#define I_STAT (*(volatile u32*)0x1F801070u)
#define SPU(o) (*(volatile u16*)(0x1F801C00u + (o)))

static u32 frames;

static void vblank(void) {
    while (!(I_STAT & 1u)) {
    }
    I_STAT = ~1u;
    ++frames;
}

/* The drive's answer to a command: its INT code, the response acknowledged. */
static int answer(void) {
    while (!(I_STAT & 4u))
        if (I_STAT & 1u) vblank();
    I_STAT = ~4u;
    CD_STATUS = 1;
    const int code = CD_REG3 & 7;
    while (CD_STATUS & 0x20u) (void)CD_REG1;
    CD_REG3 = 0x1F;
    return code;
}

int main(void) {
    SPU(0x180) = 0x3FFF; /* main volume */
    SPU(0x182) = 0x3FFF;
    SPU(0x1B0) = 0x7FFF; /* CD input volume */
    SPU(0x1B2) = 0x7FFF;
    SPU(0x1AA) = 0xC001; /* on, unmuted, CD input on */
#ifdef XA_AT
    CD_STATUS = 0;
    CD_REG2 = 0xC0;      /* double speed, XA-ADPCM playback */
    CD_REG1 = 0x0E;      /* Setmode */
    k_printf("setmode: INT%d\n", answer());
    CD_STATUS = 0;
    CD_REG2 = 0x00;
    CD_REG2 = (u8)(((XA_AT + 150) / 75 / 10) << 4 | ((XA_AT + 150) / 75 % 10));
    CD_REG2 = (u8)(((XA_AT + 150) % 75 / 10) << 4 | ((XA_AT + 150) % 75 % 10));
    CD_REG1 = 0x02;      /* Setloc */
    k_printf("setloc: INT%d\n", answer());
    CD_STATUS = 0;
    CD_REG1 = 0x06;      /* ReadN */
    k_printf("read: INT%d\n", answer());
#else
    CD_STATUS = 0;
    CD_REG2 = 0x02;      /* track 2 */
    CD_REG1 = 0x03;      /* Play */
    k_printf("play: INT%d\n", answer());
#endif
    for (;;) {
        /* Data sectors between the audio ones: each INT1 is acknowledged, its data left. */
        if (I_STAT & 4u) (void)answer();
        if (I_STAT & 1u) {
            vblank();
            if (frames % 100u == 0) k_printf("CDDA_FRAME %d\n", frames);
        }
    }
}
'''


def holes(path):
    """Runs of silent frames longer than 1 ms after the first sound: (second, frames) pairs."""
    with wave.open(path) as w:
        rate, ch = w.getframerate(), w.getnchannels()
        a = array.array("h")
        a.frombytes(w.readframes(w.getnframes()))
    n = len(a) // ch
    silent = [all(a[i * ch + c] == 0 for c in range(ch)) for i in range(n)]
    start = next((i for i, s in enumerate(silent) if not s), None)
    assert start is not None, "no sound at all"
    out, run = [], 0
    for i in range(start, n):
        if silent[i]:
            run += 1
            continue
        if run > rate // 1000:
            out.append((round((i - run) / rate, 3), run))
        run = 0
    return out, (n - start) / rate


class CdAudioGaps(unittest.TestCase):
    def setUp(self):
        self.tmp = program_folder.private_root("cvx_cdgaps_")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def capture(self, disc, frames):
        folder = os.path.join(self.tmp, "run_" + os.path.basename(disc))
        os.makedirs(folder)
        copy = os.path.join(folder, "corvantix")
        shutil.copy2(EXE, copy)
        wav = os.path.join(folder, "audio.wav")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="0")
        r = subprocess.run([copy, "--no-launcher", "--headless", "--disc", disc, "--capture-to", str(frames),
                            "--capture-wav", wav], cwd=folder, env=env, capture_output=True, text=True, timeout=240,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])
        return wav, r.stdout + r.stderr

    @unittest.skipUnless(os.path.isfile(CDSTREAM), "no cdstream.iso in the outside workloads folder")
    def test_streamed_music_has_no_holes(self):
        wav, out = self.capture(CDSTREAM, 900)
        found, seconds = holes(wav)
        self.assertGreater(seconds, 10, out[-2000:])
        self.assertEqual(found, [])

    def test_cd_da_track_has_no_holes(self):
        guest = guest_disc.build(self.tmp, GUEST)
        folder = os.path.join(self.tmp, "cdda")
        subprocess.run([sys.executable, guest_disc.MAKE_DISC, folder, "--file-from",
                        guest_disc.BOOT_NAME + "=" + guest.exe, "--audio", "900"], check=True, capture_output=True)
        wav, out = self.capture(os.path.join(folder, "disc.cue"), 600)
        self.assertIn("play: INT3", out)
        self.assertIn("CDDA_FRAME 500", out)
        found, seconds = holes(wav)
        self.assertGreater(seconds, 8, out[-2000:])
        self.assertEqual(found, [])

    def test_xa_stream_has_no_holes(self):
        guest = guest_disc.build(self.tmp, "#define XA_AT 200\n" + GUEST)
        folder = os.path.join(self.tmp, "xa")
        subprocess.run([sys.executable, guest_disc.MAKE_DISC, folder, "--file-from",
                        guest_disc.BOOT_NAME + "=" + guest.exe, "--xa", "1600", "--xa-at", "200"], check=True,
                       capture_output=True)
        wav, out = self.capture(os.path.join(folder, "disc.cue"), 600)
        self.assertIn("read: INT3", out)
        self.assertIn("CDDA_FRAME 500", out)
        found, seconds = holes(wav)
        self.assertGreater(seconds, 8, out[-2000:])
        self.assertEqual(found, [])


if __name__ == "__main__":
    unittest.main()
