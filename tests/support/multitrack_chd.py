"""Two-track CHDs made from the demo disc at test time: a data track and an audio track of 3,000
sectors, each from its own FILE of a cue sheet, as chdman makes them. The demo is grown to a
471-sector volume; the cut copy's data file holds only 314 of those sectors, so its CHD is as long
as a whole disc would be once the audio follows, but its data track ends inside the volume."""
import os
import shutil
import struct
import subprocess

VOLUME_SECTORS = 471
CUT_SECTORS = 314
AUDIO_SECTORS = 3000


def have_chdman():
    return shutil.which("chdman") is not None


def _bcd(v):
    return (v // 10) * 16 + v % 10


def _raw_mode2(lba, data):
    f = lba + 150
    head = bytes([0x00] + [0xFF] * 10 + [0x00]) + bytes([_bcd(f // 4500), _bcd((f // 75) % 60), _bcd(f % 75), 2])
    return head + bytes([0, 0, 8, 0, 0, 0, 8, 0]) + data + bytes(280)


def _data_track(demo_iso):
    with open(demo_iso, "rb") as f:
        image = bytearray(f.read())
    image += bytes(VOLUME_SECTORS * 2048 - len(image))
    pvd = 16 * 2048
    struct.pack_into("<I", image, pvd + 80, VOLUME_SECTORS)
    struct.pack_into(">I", image, pvd + 84, VOLUME_SECTORS)
    return b"".join(_raw_mode2(lba, bytes(image[lba * 2048:(lba + 1) * 2048])) for lba in range(VOLUME_SECTORS))


def make(folder, demo_iso):
    """Writes whole.chd and cut.chd (with the cue sheets and bins they came from) into `folder`;
    returns their paths (whole, cut)."""
    data = _data_track(demo_iso)
    audio = bytes((i * 37) & 0xFF for i in range(2352)) * AUDIO_SECTORS
    with open(os.path.join(folder, "audio.bin"), "wb") as f:
        f.write(audio)
    out = []
    for name, sectors in (("whole", VOLUME_SECTORS), ("cut", CUT_SECTORS)):
        with open(os.path.join(folder, name + ".bin"), "wb") as f:
            f.write(data[:sectors * 2352])
        cue = os.path.join(folder, name + ".cue")
        with open(cue, "w") as f:
            f.write('FILE "%s.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
                    'FILE "audio.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n' % name)
        chd = os.path.join(folder, name + ".chd")
        subprocess.run(["chdman", "createcd", "-f", "-i", cue, "-o", chd], check=True, capture_output=True)
        out.append(chd)
    return tuple(out)


def cut_sentence():
    return "The disc image is cut short: it holds %d sectors, its volume declares %d." % (CUT_SECTORS,
                                                                                         VOLUME_SECTORS)
