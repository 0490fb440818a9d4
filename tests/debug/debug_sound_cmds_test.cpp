// The sound and movie debug commands through a loopback client: one JSON line each, sound RAM
// windows cut at the end of RAM, WAV captures that python's wave module reads back, refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "debug_json_client.h"
#include "gl/gl_renderer.h"
#include "spu/audio_trace.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using cvx_test::InTempDir;
using cvx_test::request;

// Sends debug commands as JSON text through the shared request helper and compares the parsed
// replies with fixed values. The first two tests need only the commands' defaults and clamping;
// the last one feeds samples into an audio tap, has a command write them as a WAV file and lets
// Python decode it. Tests that may touch the disk run inside a temporary folder, where the dumps
// appear under debug_dumps. Tap contents and the chroma switch are process-wide state, so the
// order of requests matters.
TEST(DebugSoundCmds, EveryCommandAnswersOneJsonLineWithDefaults) {
    InTempDir tmp;
    for (const char* name : {"spu_status", "spu_voices", "spu_ram", "spu_events", "spu_events_reset", "audio_stats",
                             "audio_wav", "audio_events", "mdec_state", "mdec_trace", "mdec_trace_clear", "fmv_state",
                             "fmv_hd", "fmv_chroma"}) {
        const json j = request(std::string("{\"cmd\":\"") + name + "\",\"id\":5}");
        ASSERT_FALSE(j.is_discarded()) << name;
        EXPECT_EQ(j["id"], 5) << name;
        EXPECT_TRUE(j.contains("ok")) << name;
    }
    // The voice list has a fixed length, one entry for each of the 24 hardware voices, whether or
    // not any is sounding.
    EXPECT_EQ(request("{\"cmd\":\"spu_voices\"}")["voices"].size(), 24u);
}

TEST(DebugSoundCmds, RepliesAndRefusals) {
    struct Case {
        const char* request;
        const char* member;
        json expect;
    };
    // Rows run in order and share state. Sound RAM is 524288 bytes, so a 16-byte read at 524287 is
    // cut to 1; a length of 100000 is cut to 4096 and 0 is raised to 1.
    const Case cases[] = {
        {"{\"cmd\":\"spu_ram\",\"addr\":524287,\"len\":16}", "len", 1},
        {"{\"cmd\":\"spu_ram\",\"addr\":524288,\"len\":16}", "ok", false},
        {"{\"cmd\":\"spu_ram\",\"addr\":524288,\"len\":16}", "error", "addr is past sound RAM (512 KiB: 0x00000 to 0x7FFFF)"},
        {"{\"cmd\":\"spu_ram\",\"addr\":-1}", "ok", false},
        {"{\"cmd\":\"spu_ram\",\"addr\":0,\"len\":100000}", "len", 4096},
        {"{\"cmd\":\"spu_ram\",\"addr\":16,\"len\":0}", "len", 1},
        {"{\"cmd\":\"audio_wav\"}", "error", "missing path"},
        {"{\"cmd\":\"audio_wav\",\"path\":\"t.wav\",\"tap\":4}", "error", "bad tap 4 (0 to 3)"},
        {"{\"cmd\":\"audio_wav\",\"path\":\"../t.wav\"}", "error", "path outside the dump folder"},
        {"{\"cmd\":\"mdec_trace_clear\"}", "ok", true},
        {"{\"cmd\":\"mdec_trace\",\"seq_lo\":\"0\"}", "emitted", 0},
        {"{\"cmd\":\"mdec_state\"}", "trace_total", 0},
        {"{\"cmd\":\"fmv_chroma\",\"on\":2}", "on", 1},
        {"{\"cmd\":\"fmv_chroma\",\"on\":-1}", "on", 1},
        {"{\"cmd\":\"fmv_chroma\",\"on\":0}", "on", 0},
        {"{\"cmd\":\"fmv_state\"}", "config_path", "(null)"},
        {"{\"cmd\":\"spu_events_reset\"}", "ok", true},
        {"{\"cmd\":\"spu_events\"}", "count", 0},
    };
    InTempDir tmp;
    for (const Case& c : cases) {
        const json j = request(c.request);
        ASSERT_FALSE(j.is_discarded()) << c.request;
        EXPECT_EQ(j[c.member], c.expect) << c.request;
    }
    // The table's last chroma request sent 0, and the renderer's own value must agree with the
    // reply.
    EXPECT_EQ(gl_renderer_fmv_chroma_smoothing(), 0);
    EXPECT_FALSE(fs::exists(tmp.dir / "debug_dumps" / "t.wav"));
    EXPECT_FALSE(fs::exists(tmp.dir / "t.wav"));
}

TEST(DebugSoundCmds, WavCaptureOfATapReadsBackWithPython) {
    InTempDir tmp;
    audio_trace_init();
    std::vector<int16_t> frames;
    for (int i = 0; i < 1000; ++i) {
        frames.push_back(static_cast<int16_t>(i * 7));
        frames.push_back(static_cast<int16_t>(-i * 3));
    }
    audio_trace_pcm(0, frames.data(), 1000);
    // Both number forms are exercised: start 0x64 is frame 100 and count 500 is decimal, so frames
    // 100 to 599 are written.
    const json j = request("{\"cmd\":\"audio_wav\",\"path\":\"sub/spu.wav\",\"tap\":0,\"start\":\"0x64\",\"count\":\"500\"}");
    ASSERT_EQ(j["ok"], true) << j.dump();
    EXPECT_EQ(j["frames"], 500);
    EXPECT_EQ(j["tap_total"], 1000);
    const fs::path wav = tmp.dir / "debug_dumps" / "sub" / "spu.wav";
    // Nothing in this test creates the sub folder, so the command has to make it.
    ASSERT_TRUE(fs::exists(wav));
    const std::string got = cvx_test::command_output(
        "python3 -c \"import wave,struct,sys; w=wave.open(sys.argv[1]); f=w.readframes(w.getnframes()); "
        "s=struct.unpack('<%dh' % (len(f)//2), f); "
        "print(w.getnchannels(), w.getframerate(), w.getsampwidth()*8, w.getnframes(), s[0], s[1], s[-2])\" " +
        wav.string());
    // The first pair is 100*7 = 700 and -100*3 = -300; s[-2] is the left sample of the last frame,
    // 599*7 = 4193.
    EXPECT_EQ(got, "2 44100 16 500 700 -300 4193\n");
    audio_trace_init();
}

}  // namespace
