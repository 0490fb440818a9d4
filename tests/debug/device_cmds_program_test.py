#!/usr/bin/env python3
"""The device and subsystem debug commands against the real program running the demo disc, with
real loopback clients: every command answers JSON that jq reads, and a few replies are checked
against independent readers (sox for a WAV capture of the running game's sound)."""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debug_program_test import Program, ask  # noqa: E402

COMMANDS = """
ws_dome ws_dome_probe ws_far_threshold ws_aspect ws_nw ws_margin ws_hud_mode ws_tag_stats ws_aspect_cone_site
ws_backdrop_margin ws_backdrop_ring ws_ui_groups ws_census kvx2_freshfix
dithering texture_filter accurate_blending texture_lod post_aa gl_ws_ablate gl_wide_fast gl_texwin_batch bloom
scanline gl_interp batch_sites
spu_status spu_voices spu_ram spu_events audio_stats audio_wav audio_events mdec_state mdec_trace fmv_state fmv_hd
fmv_chroma
gte_state gte_ring_dump gte_intpl_dump gte_frame_stats gte_latch_dump pgxp pgxp_shadow pgxp_hook_stats
pgxp_tri_ring pgxp_store_ring pgxp_miss_ring geom_correction nclip_stats
cdrom_state cdrom_timing cdrom_bursts cd_overwrite cdrom_instant_rate disc_select disc_tray_log warm_cd_route
turbo_loads turbo_audio_sink load_transitions vsync_query_hle idle_skip cdrom_trace_dump cdrom_command_history
cdrom_sector_history dma_cdrom_history cdrom_timing_dump cd_read_log cdrom_sector_dump
sio_state mc_status sio_burst_stats sio_arm_audit card_read_summary card_data_writes card_buffer_dump sio_trace
sio_trace_window sio_irq_dump sio_irq_window card_txn_dump card_handoff sio_pc_trace sio_pc_window chain_trace
sio_ctrl_reg_trace sio_ctrl_reg_window card_mgr_trace
overlay_native_block overlay_candidates overlay_native_ring overlay_shadow_dump overlay_shadow_detail
overlay_fp_dump overlay_static_entries overlay_capture_dump autocompile_run data_shards overlay_dump card_trace_dump
mod_cmd mod_counters host_launch_timings resident_status resident_events xlate game_options overlay_status
overlay_image netplay_status
""".split()


def jq_ok(text):
    r = subprocess.run(["jq", "-e", "-c", "."], input=text, capture_output=True, text=True)
    return r.returncode == 0, r.stdout


class DeviceCommands(unittest.TestCase):
    def setUp(self):
        self.p = Program()
        self.assertTrue(self.p.wait_listening(), self.p.out() + self.p.err())

    def tearDown(self):
        self.p.close()

    def cmd(self, obj):
        reply = ask(self.p.port, json.dumps(obj) + "\n")
        ok, out = jq_ok(reply)
        self.assertTrue(ok, "%r: %r" % (obj, reply[:300]))
        return json.loads(out.splitlines()[0])

    def test_every_command_answers_json_that_jq_reads(self):
        for i, name in enumerate(COMMANDS):
            j = self.cmd({"cmd": name, "id": i + 1})
            self.assertEqual(j["id"], i + 1, name)
            self.assertIn("ok", j, name)
            self.assertNotEqual(j.get("error"), "not built yet", name)

    def test_running_game_replies(self):
        # The first host frame always records; a loaded machine may not have drawn it yet.
        end = time.time() + 60
        edges = self.cmd({"cmd": "load_transitions", "count": 512})
        while edges["total"] < 1 and time.time() < end:
            time.sleep(0.1)
            edges = self.cmd({"cmd": "load_transitions", "count": 512})
        self.assertGreaterEqual(edges["total"], 1)  # the first host frame always records
        self.assertEqual(edges["edges"][0]["seq"], max(0, edges["total"] - 512))
        self.assertEqual(self.cmd({"cmd": "cdrom_instant_rate", "n": 5000})["instant_max_per_frame"], 4096)
        self.assertEqual(self.cmd({"cmd": "gte_state"})["ok"], True)
        # Candidates at an address that folds to 0, before any overlay cache has set up the
        # loader's tables: an empty list, as at any other address.
        for pc in ("80000000", "0", "80001000"):
            self.assertEqual(self.cmd({"cmd": "overlay_candidates", "pc": pc})["candidates"], [], pc)
        self.assertEqual(self.cmd({"cmd": "audio_wav", "path": "../x.wav"})["ok"], False)
        wav = self.cmd({"cmd": "audio_wav", "path": "cap/spu.wav", "tap": 0})
        path = os.path.join(self.p.tmp, "debug_dumps", "cap", "spu.wav")
        if wav["ok"]:
            info = subprocess.run(["sox", "--i", path], capture_output=True, text=True).stdout
            self.assertRegex(info, r"Channels\s*:\s*2")
            self.assertRegex(info, r"Sample Rate\s*:\s*44100")
            self.assertRegex(info, r"Precision\s*:\s*16-bit")
        else:
            self.assertEqual(wav["error"], "empty ring: the tap has recorded nothing")
            self.assertFalse(os.path.exists(path))


if __name__ == "__main__":
    unittest.main()
