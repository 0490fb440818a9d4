#!/usr/bin/env python3
"""The debug server's pictures from a running headless demo, read with real loopback clients:
the display ring's PNG of a frame equals that frame's VRAM copy seen through its display origin,
screenshots decode with Pillow and pass pngcheck, and every reply parses with jq."""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debug_program_test import Program, ask  # noqa: E402

from PIL import Image  # noqa: E402


def ask_line(port, obj):
    return ask(port, json.dumps(obj) + "\n").splitlines()[0]


def expand(c5):
    return (c5 << 3) | (c5 >> 2)


class VideoCaptureProgram(unittest.TestCase):
    def setUp(self):
        self.p = Program()
        self.assertTrue(self.p.wait_listening(), self.p.out() + self.p.err())
        # Some frames into the demo, however long a loaded machine takes to draw them.
        end = time.time() + 60
        while json.loads(ask_line(self.p.port, {"cmd": "frame", "id": 1}))["frame"] < 30 and time.time() < end:
            time.sleep(0.1)

    def tearDown(self):
        self.p.close()

    def dumps(self, name):
        return os.path.join(self.p.tmp, "debug_dumps", name)

    def test_display_ring_frame_matches_its_vram_copy(self):
        port = self.p.port
        # The ring records from a client's first command on; then 64 frames pass at once.
        json.loads(ask_line(port, {"cmd": "frame", "id": 9}))
        # Wait until the ring is full: the demo's speed depends on the machine's load.
        end = time.time() + 30
        while time.time() < end:
            if json.loads(ask_line(port, {"cmd": "display_ring_stats", "id": 8}))["valid"] >= 64:
                break
            time.sleep(0.1)
        # The demo runs far faster than 64 frames per request: the capture mark holds the display
        # ring and the GPU timeline still while they are read.
        mark = json.loads(ask_line(port, {"cmd": "capture_mark", "id": 0, "op": "mark"}))
        self.assertEqual(mark["frozen"], 1, mark)
        stats = json.loads(ask_line(port, {"cmd": "display_ring_stats", "id": 1}))
        self.assertEqual(stats["valid"], 64, stats)
        self.assertEqual(stats["newest_frame"] - stats["oldest_frame"], 63, stats)
        frame = stats["newest_frame"] - 2
        png = json.loads(ask_line(port, {"cmd": "display_ring_get", "id": 2, "frame": frame, "path": "ring/f.png"}))
        aux = json.loads(ask_line(port, {"cmd": "display_ring_aux", "id": 3, "frame": frame, "path": "ring/f.vram"}))
        tl = json.loads(ask_line(port, {"cmd": "gpu_timeline", "id": 4, "from": frame, "to": frame}))
        self.assertTrue(png["ok"] and aux["ok"], (png, aux))
        self.assertEqual(aux["vram_words"], 524288)
        caps = [e for e in tl["events"] if e[3] == "disp_capture"]
        self.assertEqual(len(caps), 1, tl)
        ox, oy = caps[0][5] & 0xFFFF, caps[0][5] >> 16
        with open(self.dumps("ring/f.vram"), "rb") as f:
            vram = f.read()
        self.assertEqual(len(vram), 1 << 20)
        with Image.open(self.dumps("ring/f.png")) as im:
            img = im.convert("RGB")
        self.assertEqual(img.size, (png["width"], png["height"]))
        self.assertEqual(png["depth24"], 0)
        px = img.load()
        distinct = set()
        for y in range(0, img.size[1], 7):
            for x in range(0, img.size[0], 5):
                i = ((oy + y) * 1024 + (ox + x)) * 2
                v = vram[i] | vram[i + 1] << 8
                want = (expand(v & 31), expand((v >> 5) & 31), expand((v >> 10) & 31))
                self.assertEqual(px[x, y], want, (x, y))
                distinct.add(want)
        self.assertGreater(len(distinct), 1, "the demo's picture is not a flat colour")

        shot = json.loads(ask_line(port, {"cmd": "screenshot_file", "id": 5}))
        with Image.open(self.dumps("psx_screenshot.png")) as im:
            self.assertEqual((shot["width"], shot["height"]), im.size)
        check = subprocess.run(["pngcheck", "-v", self.dumps("ring/f.png"), self.dumps("psx_screenshot.png")],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn("No errors were detected in 2 of the 2 files", check.stdout)
        refused = json.loads(ask_line(port, {"cmd": "display_ring_get", "id": 6, "frame": frame, "path": "../f.png"}))
        self.assertEqual(refused["error"], "path outside the dump folder")
        self.assertFalse(os.path.exists(os.path.join(self.p.tmp, "f.png")))
        self.assertEqual(json.loads(ask_line(port, {"cmd": "capture_mark", "id": 7, "op": "release"}))["frozen"], 0)
        later = json.loads(ask_line(port, {"cmd": "display_ring_stats", "id": 8}))
        for _ in range(100):
            if later["newest_frame"] > stats["newest_frame"]:
                break
            time.sleep(0.01)
            later = json.loads(ask_line(port, {"cmd": "display_ring_stats", "id": 8}))
        self.assertGreater(later["newest_frame"], stats["newest_frame"], "recording resumes after the release")

    def test_replies_parse_with_jq(self):
        port = self.p.port
        requests = [
            {"cmd": "gpu_timeline", "id": 1}, {"cmd": "latency", "id": 2, "raw": 1, "count": 50},
            {"cmd": "perf", "id": 3}, {"cmd": "frame_trace", "id": 4, "format": "chrome"},
            {"cmd": "present_ring", "id": 5, "n": 4}, {"cmd": "present_image_ring_stats", "id": 6},
            {"cmd": "capture_mark", "id": 7}, {"cmd": "openxr_stats", "id": 8}, {"cmd": "dynres", "id": 9},
            {"cmd": "vram_peek", "id": 10, "x": 0, "y": 0, "w": 4, "h": 2}, {"cmd": "screenshot", "id": 11},
            {"cmd": "screenshot_hires", "id": 12}, {"cmd": "dump_buffer", "id": 13, "y": 0},
        ]
        for r in requests:
            text = ask(port, json.dumps(r) + "\n")
            jq = subprocess.run(["jq", "-e", ".id == %d" % r["id"]], input=text.splitlines()[0], capture_output=True,
                                text=True)
            self.assertEqual(jq.returncode, 0, "%s -> %s" % (r, text[:300]))
        lat = json.loads(ask_line(port, {"cmd": "latency", "id": 14, "raw": 1, "count": 10}))
        self.assertGreater(lat["summary"]["frames"], 0)
        self.assertGreater(lat["summary"]["frame_period"]["n"], 0)
        self.assertEqual(len(lat["frames"]), 10)
        self.assertEqual(lat["frames"][0]["input"], 0.0)
        with Image.open(self.dumps("psx_buffer.png")) as im:
            self.assertEqual(im.size, (512, 240))


if __name__ == "__main__":
    unittest.main()
