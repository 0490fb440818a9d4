"""A texture pack of the second format (replacements/, dumps/) still draws after a save-state load:
the demo uploads its texture once, at its start, so a load that forgot every upload would show
the original texture for the rest of the run. The pack is made as the README says (one run dumps
the texture, a recoloured copy goes under replacements/), then a windowed run with the OpenGL
renderer saves and loads a state through the debug server, and its presented picture after the
load still holds the replacement, while the pack keeps matching draws."""
import json
import os
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402
from hd_pack_journey_test import MANIFEST, COLOUR, count_near  # noqa: E402

import subprocess  # noqa: E402


class HdPackAfterLoad(unittest.TestCase):
    def test_replacements_survive_a_state_load(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        bindir = os.path.dirname(exe)
        pkg = os.path.join(bindir, "mods", "installed", "hd.journey", "1.0.0")
        os.makedirs(pkg)
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write(MANIFEST)
        pack = os.path.join(bindir, "mods", "texture-packs", "game")
        os.makedirs(pack)
        with open(os.path.join(pack, "config.yaml"), "w") as f:
            f.write("DumpC16Textures: true\n")
        r = subprocess.run([exe, "--no-launcher", "--disc", d.DEMO, "--capture-out", os.path.join(tmp, "dump"),
                            "--capture-to", "10", "--capture-every", "10"], cwd=bindir, env=d.env(),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=180)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        dumps = sorted(os.listdir(os.path.join(pack, "dumps")))
        self.assertEqual(len(dumps), 1, dumps)
        with Image.open(os.path.join(pack, "dumps", dumps[0])) as dumped:
            w, h = dumped.size
        Image.new("RGB", (2 * w, 2 * h), COLOUR).save(os.path.join(pack, "replacements", dumps[0]))

        port = free_port()
        proc = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--debug-port", str(port),
                             "--window-title", "cvx-hd-load-%d" % os.getpid()], bindir, PSX_DEBUG_SERVER=1)
        try:
            d.wait_debug_server(ask, port)

            def matched():
                return ask(port, {"cmd": "hd_textures", "id": 5})

            def shot(name):
                seq = ask(port, {"cmd": "present_shot_seq", "id": 6})["seq"]
                self.assertTrue(ask(port, {"cmd": "present_shot", "id": 7, "path": name})["ok"])
                self.assertTrue(d.wait_for(lambda: ask(port, {"cmd": "present_shot_seq", "id": 8})["seq"] > seq, 60))
                return os.path.join(bindir, "debug_dumps", name)

            def state(op, slot):
                r = ask(port, {"cmd": "savestate", "id": 9, "op": op, "slot": slot})
                self.assertTrue(r["ok"], r)
                want = r["generation"]
                st = d.wait_for(lambda: (lambda s: s if s.get("generation", 0) >= want else None)(
                    ask(port, {"cmd": "savestate_status", "id": 10})), 60)
                self.assertTrue(st and st.get("last_ok") == 1, st)

            self.assertTrue(d.wait_for(lambda: matched().get("matched_draws", 0) > 0, 60), matched())
            before = count_near(shot("before.png"), COLOUR)
            self.assertGreater(before, 5000, "the replacement is drawn before any load")

            state("save", 2)
            state("load", 2)
            after_load = matched().get("matched_draws", 0)
            time.sleep(1.0)  # presents after the load
            self.assertGreater(matched().get("matched_draws", 0), after_load, "draws still match after the load")
            after = count_near(shot("after.png"), COLOUR)
            self.assertGreater(after, before // 2, "the replacement is still drawn after the load")
        finally:
            out, err = d.stop(proc)
        self.assertIn("corvantix: HD textures: %s (replacements on, dumping on)" % pack, out + err)


if __name__ == "__main__":
    unittest.main()
