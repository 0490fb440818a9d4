// The host audio ring (resampler, rate controller, priming, ramps, overflow) and the host audio
// path around it: the pump from the SPU and a real SDL device on its dummy and disk drivers.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/audio_ring.h"
#include "host/psx_sdl_audio.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"
#include "platform/sdl_audio.h"
#include "spu/spu.h"
#include "spu/spu_mod.h"
#include "support/machine_fixture.h"

namespace {

RabConfig host_config(double rate = 44100) {
    RabConfig c;
    rab_config_defaults(&c);
    c.channels = 2;
    c.input_rate = rate;
    c.output_rate = rate;
    c.target_ms = 180;
    return c;
}

class AudioRing : public ::testing::Test {
protected:
    void TearDown() override { rab_free(&ring); }
    void init(const RabConfig& c) { ASSERT_EQ(rab_init(&ring, &c), RAB_OK); }
    void push_const(int n, int16_t l, int16_t r) {
        std::vector<int16_t> f(static_cast<size_t>(n) * 2);
        for (int i = 0; i < n; ++i) {
            f[2 * i] = l;
            f[2 * i + 1] = r;
        }
        rab_push(&ring, f.data(), n);
    }
    std::vector<int16_t> pull(int n) {
        std::vector<int16_t> out(static_cast<size_t>(n) * 2, 0x5555);
        EXPECT_EQ(rab_pull(&ring, out.data(), n), n);
        return out;
    }
    float stored(uint64_t frame, int ch) const {
        return ring.samples[(frame % static_cast<uint64_t>(ring.capacity)) * 2 + ch];
    }
    RabBuffer ring{};
};

TEST_F(AudioRing, InitRefusesBadSettingsAndSizesTheStore) {
    struct Bad {
        const char* what;
        void (*edit)(RabConfig&);
        int code;
    };
    const Bad cases[] = {
        {"3 channels", [](RabConfig& c) { c.channels = 3; }, RAB_ERR_CHANNELS},
        {"0 channels", [](RabConfig& c) { c.channels = 0; }, RAB_ERR_CHANNELS},
        {"31 taps", [](RabConfig& c) { c.taps = 31; }, RAB_ERR_TAPS},
        {"2 taps", [](RabConfig& c) { c.taps = 2; }, RAB_ERR_TAPS},
        {"8 phases", [](RabConfig& c) { c.phases = 8; }, RAB_ERR_PHASES},
        {"output rate 0", [](RabConfig& c) { c.output_rate = 0; }, RAB_ERR_RATE},
        {"input rate negative", [](RabConfig& c) { c.input_rate = -1; }, RAB_ERR_RATE},
    };
    for (const auto& b : cases) {
        RabConfig c = host_config();
        b.edit(c);
        EXPECT_EQ(rab_init(&ring, &c), b.code) << b.what;
    }
    EXPECT_EQ(rab_init(nullptr, nullptr), RAB_ERR_NULL);

    init(host_config());
    EXPECT_EQ(ring.capacity, 12382);  // 280 ms at 44,100 Hz + 32 taps + 2
    EXPECT_EQ(ring.read_pos.load(), 15.0);
    EXPECT_EQ(ring.step, 1.0);
    EXPECT_EQ(ring.gain, 0.0);
    EXPECT_EQ(ring.primed.load(), 0);
    // Every phase has unit gain.
    for (int j = 0; j < ring.config.phases; j += 37) {
        double s = 0;
        for (int k = 0; k < ring.config.taps; ++k) s += ring.filter[j * ring.config.taps + k];
        EXPECT_NEAR(s, 1.0, 1e-5);
    }
    rab_free(&ring);
    EXPECT_EQ(ring.filter, nullptr);
    EXPECT_EQ(ring.samples, nullptr);
    rab_free(nullptr);

    RabConfig big = host_config();
    big.target_ms = 300;  // 40 ms above the target outweighs the high mark
    init(big);
    EXPECT_EQ(ring.capacity, static_cast<int64_t>(340 * 44.1) + 34);
}

TEST_F(AudioRing, FreshRingPlaysSilenceWithoutUnderrun) {
    init(host_config());
    for (int16_t v : pull(1024)) EXPECT_EQ(v, 0);
    RabStats s;
    rab_get_stats(&ring, &s);
    EXPECT_EQ(s.underruns, 0u);
    EXPECT_EQ(s.frames_pulled, 1024u);
}

TEST_F(AudioRing, PrimesAtTheTargetAndRampsUpIn133Frames) {
    init(host_config());
    push_const(7952, 16384, -16384);  // 179.98 ms past the start position
    for (int16_t v : pull(140)) EXPECT_EQ(v, 0);
    EXPECT_EQ(ring.primed.load(), 0);

    rab_free(&ring);
    init(host_config());
    push_const(7953, 16384, -16384);  // exactly 180 ms
    const auto out = pull(140);
    EXPECT_EQ(ring.primed.load(), 1);
    EXPECT_GT(out[0], 0);
    EXPECT_LT(out[131 * 2], 16384);
    EXPECT_EQ(out[132 * 2], 16384);
    EXPECT_EQ(out[132 * 2 + 1], -16384);
    EXPECT_EQ(out[139 * 2], 16384);
    for (int i = 1; i < 133; ++i) EXPECT_GE(out[i * 2], out[(i - 1) * 2]);
}

TEST_F(AudioRing, RunningDryCountsOneUnderrunHoldsAndWaitsForTheTarget) {
    init(host_config());
    push_const(7953, 8000, -8000);
    // Fill at the target: no correction, so the step stays 1 and 7,922 frames play.
    auto out = pull(9000);
    RabStats s;
    rab_get_stats(&ring, &s);
    EXPECT_EQ(s.underruns, 1u);
    EXPECT_EQ(ring.primed.load(), 0);
    EXPECT_EQ(out[7921 * 2], 8000);
    EXPECT_GT(out[7922 * 2], 7900);  // held frame, gain just below 1
    EXPECT_LT(out[7922 * 2], 8000);
    EXPECT_GT(out[(7922 + 131) * 2], 0);
    EXPECT_EQ(out[(7922 + 132) * 2], 0);
    EXPECT_EQ(out[8999 * 2 + 1], 0);

    // Below the target it stays silent and counts nothing more.
    push_const(7921, 8000, -8000);
    for (int16_t v : pull(500)) EXPECT_EQ(v, 0);
    rab_get_stats(&ring, &s);
    EXPECT_EQ(s.underruns, 1u);
    // One more frame reaches 180 ms again and it plays.
    push_const(1, 8000, -8000);
    out = pull(200);
    EXPECT_EQ(ring.primed.load(), 1);
    EXPECT_EQ(out[199 * 2], 8000);
}

TEST_F(AudioRing, DeadBandIsOpenAtBothEnds) {
    // At 48 kHz a millisecond is exactly 48 frames; the start position is 15.
    struct Case {
        int frames;
        int sign;
    };
    const Case cases[] = {{8688 + 15, +1}, {8592 + 15, -1}, {8664 + 15, 0}, {8616 + 15, 0}, {8640 + 15, 0}};
    for (const auto& c : cases) {
        init(host_config(48000));
        push_const(c.frames, 1, 1);
        pull(1);
        const double corr = ring.last_correction.load();
        EXPECT_EQ((corr > 0) - (corr < 0), c.sign) << c.frames << " " << corr;
        rab_free(&ring);
    }
}

TEST_F(AudioRing, CorrectionIsSlewLimitedAndBounded) {
    init(host_config());
    const double max_step = 0.0075 * 1024 / 44100.0;
    double prev = 0;
    for (int n = 0; n < 200; ++n) {
        // Hold the fill at 280 ms (12,348 frames) before each pull.
        const double have = static_cast<double>(ring.write_pos.load()) - ring.read_pos.load();
        const int need = static_cast<int>(std::ceil(12348 - have));
        if (need > 0) push_const(need, 100, 100);
        pull(1024);
        const double c = ring.last_correction.load();
        if (n == 0) {
            EXPECT_NEAR(c, 0.000174, 0.0000005);
        }
        EXPECT_LE(c - prev, max_step + 1e-12);
        EXPECT_LE(c, 0.005 + 1e-15);
        prev = c;
    }
    EXPECT_NEAR(prev, 0.005, 1e-12);
    EXPECT_NEAR(ring.step, 1.005, 1e-12);
    RabStats s;
    rab_get_stats(&ring, &s);
    EXPECT_EQ(s.overflow_frames, 0u);
}

TEST_F(AudioRing, FullStoreDropsTheOldestFrames) {
    init(host_config());
    push_const(12381 + 15, 1, 1);  // fill at capacity - 1
    EXPECT_EQ(ring.read_pos.load(), 15.0);
    EXPECT_EQ(ring.overflow_frames.load(), 0u);
    push_const(10, 2, 2);
    EXPECT_EQ(ring.read_pos.load(), 25.0);
    EXPECT_EQ(ring.overflow_frames.load(), 10u);
    EXPECT_EQ(ring.frames_pushed.load(), 12406u);
}

TEST_F(AudioRing, ResumeAfterSinkCrossFadesOnlyAPlayingRing) {
    init(host_config());
    push_const(7953, 8192, 8192);
    pull(10);
    ASSERT_EQ(ring.primed.load(), 1);
    ring.correction = 0.003;
    rab_resume_after_sink(&ring);
    EXPECT_EQ(ring.correction, 0.0);
    EXPECT_EQ(ring.step, 1.0);
    EXPECT_EQ(ring.fade_length, 132);
    push_const(200, -8192, -8192);
    const float a = 0.25f, b = -0.25f;
    EXPECT_FLOAT_EQ(stored(7953, 0), a);
    EXPECT_FLOAT_EQ(stored(7953 + 66, 0), a + (b - a) * 66 / 132.0f);
    EXPECT_GT(stored(7953 + 131, 0), b);
    EXPECT_FLOAT_EQ(stored(7953 + 132, 0), b);
    for (int k = 1; k < 133; ++k) EXPECT_LT(stored(7953 + k, 1), stored(7953 + k - 1, 1));
    EXPECT_EQ(ring.primed.load(), 1);

    // A ring that was only filling just starts over: no cross-fade.
    rab_free(&ring);
    init(host_config());
    push_const(100, 8192, 8192);
    pull(10);
    rab_resume_after_sink(&ring);
    push_const(10, -8192, -8192);
    EXPECT_FLOAT_EQ(stored(100, 0), b);
    EXPECT_EQ(ring.primed.load(), 0);
}

double goertzel(const std::vector<double>& x, double f, double rate) {
    const double c = 2 * std::cos(2 * M_PI * f / rate);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

TEST_F(AudioRing, ResamplesA1kHzToneFrom44100To48000) {
    RabConfig c = host_config();
    c.output_rate = 48000;
    init(c);
    uint64_t n = 0;
    auto push_tone = [&](int frames) {
        std::vector<int16_t> f(static_cast<size_t>(frames) * 2);
        for (int i = 0; i < frames; ++i, ++n)
            f[2 * i] = f[2 * i + 1] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 1000.0 * n / 44100.0));
        rab_push(&ring, f.data(), frames);
    };
    push_tone(7953);
    std::vector<double> left;
    for (int block = 0; block < 40; ++block) {
        const auto out = pull(480);  // 10 ms at 48 kHz, refilled with 10 ms at 44.1 kHz
        push_tone(441);
        if (block >= 5)
            for (int i = 0; i < 480; ++i) left.push_back(out[2 * i]);
    }
    EXPECT_EQ(ring.last_correction.load(), 0.0);  // the fill never left the dead band
    const double at = goertzel(left, 1000, 48000);
    for (double f : {918.75, 980.0, 1020.0, 500.0, 2000.0}) EXPECT_GT(at, 8 * goertzel(left, f, 48000)) << f;
    // Unit gain in the pass band: the amplitude comes through within a few percent.
    EXPECT_NEAR(at / (left.size() / 2.0), 10000, 300);
}

TEST(AudioHostVolume, ScalesTowardZero) {
    struct Case {
        int volume;
        int16_t in, out;
    };
    for (const Case c : {Case{100, -3, -3}, Case{50, -3, -1}, Case{50, 3, 1}, Case{50, 32767, 16383},
                         Case{99, -32768, -32440}, Case{0, 1234, 0}}) {
        int16_t f[2] = {c.in, c.in};
        sdl_audio_apply_volume(f, 1, c.volume);
        EXPECT_EQ(f[0], c.out) << c.volume << " " << c.in;
        EXPECT_EQ(f[1], c.out);
    }
}

// ---- the host path with a real SDL device (never a sound card) ----

constexpr uint64_t kFrameCycles = 768;

class AudioHost : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycle_count = 1'000'000;
        spu_init();
    }
    void TearDown() override {
        sdl_audio_session_close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        psx_set_midframe_audio_pump(nullptr);
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(nullptr);
        s_audio_gate = 0;
        psx_cycle_count = 0;
    }
    static void advance_frames(uint64_t n) { psx_cycle_count += n * kFrameCycles; }
};

TEST_F(AudioHost, PumpDeliversAtMost2048FramesAndSinksOrFlushesTheRest) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sdl_audio_session_open(180, false);
    ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
    ASSERT_TRUE(sdl_audio_ring_ready());
    EXPECT_EQ(audio_bridge_inits, 1u);
    EXPECT_EQ(g_audio_host_rate, 44100);
    const uint64_t pushed0 = s_drc.frames_pushed.load();

    advance_frames(5000);
    sdl_audio_pump(false);
    EXPECT_EQ(s_drc.frames_pushed.load() - pushed0, 2048u);
    EXPECT_EQ(spu_output_available(), 0u);

    advance_frames(3000);
    sdl_audio_pump(true);
    EXPECT_EQ(g_turbo_audio_sink_frames, 3000u);
    EXPECT_EQ(s_drc.frames_pushed.load() - pushed0, 2048u);

    advance_frames(1000);
    g_audio_cycle_resync = 1;
    sdl_audio_pump(false);
    EXPECT_EQ(g_audio_cycle_resync, 0);
    EXPECT_EQ(g_audio_unmute_resync, 1);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(s_drc.frames_pushed.load() - pushed0, 2048u);

    // Movie-skip mute: the SPU's output is withheld and the mid-frame pump idles.
    s_audio_gate = 1;
    EXPECT_EQ(spu_output_suppressed(), 1);
    advance_frames(500);
    sdl_audio_pump_midframe();
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    s_audio_gate = 0;

    double fill = -1, target = 0, corr = 1;
    uint64_t under = 99, over = 99;
    int legacy = -1, rate = 0;
    EXPECT_TRUE(psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate));
    EXPECT_EQ(target, 180.0);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 44100);
    EXPECT_GE(fill, 0.0);

    sdl_audio_session_close();
    EXPECT_EQ(audio_host_closes, 1u);
    EXPECT_EQ(audio_stream_clears, 1u);
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_FALSE(sdl_audio_ring_ready());
}

TEST_F(AudioHost, WithoutADeviceThePumpStillDrainsTheSpu) {
    sdl_audio_session_open(180, true);  // a headless capture opens no device
    EXPECT_EQ(sdl_audio_device, 0u);
    advance_frames(3000);
    sdl_audio_pump_midframe();
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_FALSE(psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(AudioHost, LegacyQueueTakesNothingAboveItsHighMark) {
    setenv("CORVANTIX_AUDIO_LEGACY", "1", 1);
    audio_legacy_mode_reset_for_test();  // earlier tests in this process read it as off
    ASSERT_TRUE(audio_legacy_mode());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sdl_audio_session_open(180, false);
    ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
    EXPECT_FALSE(sdl_audio_ring_ready());
    psx_sdl_audio_set_paused(sdl_audio_device, 1);  // nothing drains the queue while we look
    psx_sdl_audio_clear();
    std::vector<uint8_t> zeros(36000, 0);
    ASSERT_EQ(psx_sdl_audio_queue(sdl_audio_device, zeros.data(), 36000), 0);
    advance_frames(1000);
    sdl_audio_pump(false);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 36000u);
    EXPECT_EQ(spu_output_available(), 0u);

    psx_sdl_audio_clear();
    ASSERT_EQ(psx_sdl_audio_queue(sdl_audio_device, zeros.data(), 35280), 0);
    advance_frames(1000);
    sdl_audio_pump(false);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 35280u + 4000u);
    unsetenv("CORVANTIX_AUDIO_LEGACY");
    audio_legacy_mode_reset_for_test();
}

// A 1 kHz tone laid over the SPU's output goes SPU -> pump -> ring -> SDL's disk driver; the
// file it writes must have its spectral peak at 1000 Hz.
uint64_t s_tone_frame = 0;
void tone_overlay(int16_t* frames, int32_t count) {
    for (int32_t i = 0; i < count; ++i, ++s_tone_frame) {
        const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000.0 * s_tone_frame / 44100.0));
        frames[2 * i] = v;
        frames[2 * i + 1] = v;
    }
}

TEST_F(AudioHost, ToneThroughTheRingReachesTheDiskDriverAt1kHz) {
    cvx_test::TempDir tmp;
    const std::string script = R"PY(
import struct, math, sys
data = open(sys.argv[1], 'rb').read()
n = len(data) // 4
left = [struct.unpack_from('<h', data, 4 * i)[0] for i in range(n)]
first = next((i for i, v in enumerate(left) if v != 0), n)
seg = left[first:]
seg = seg[len(seg) // 4:][:22050]          # skip the ramp; up to half a second
if len(seg) < 4410:
    print('short', len(seg)); sys.exit(0)
def mag(f):  # Goertzel: one DFT bin at any frequency
    c = 2 * math.cos(2 * math.pi * f / 44100.0)
    s1 = s2 = 0.0
    for v in seg:
        s1, s2 = v + c * s1 - s2, s1
    return math.sqrt(max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2))
freqs = [300, 500, 700, 800, 1500, 2000, 3000] + list(range(900, 1101, 2))
m = {f: mag(f) for f in freqs}
peak = max(m, key=m.get)
print('peak', peak, 'samples', len(seg))
)PY";
    const auto py = tmp / "spectrum.py";
    std::ofstream(py) << script;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    // A run counts only when the frame loop kept the wall clock's pace: a machine busy enough to
    // hold the loop back a few frames makes it catch up in a burst the ring cannot take, which
    // says nothing about the path. Up to three runs; the last one is judged whatever its pace.
    std::string out;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto raw = tmp / ("out" + std::to_string(attempt) + ".raw");
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        s_tone_frame = 0;
        spu_set_pcm_overlay(tone_overlay);
        sdl_audio_session_open(180, false);
        ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
        ASSERT_TRUE(sdl_audio_ring_ready());
        // 1.5 s of guest frames at 60 Hz, paced by the wall clock like the host frame.
        const uint64_t start = SDL_GetTicks64();
        uint64_t most_late = 0;
        for (int f = 1; f <= 90; ++f) {
            advance_frames(735);
            sdl_audio_pump(false);
            const uint64_t due = start + static_cast<uint64_t>(f) * 1000 / 60;
            const uint64_t now = SDL_GetTicks64();
            if (due > now) SDL_Delay(static_cast<uint32_t>(due - now));
            else most_late = std::max(most_late, now - due);
        }
        sdl_audio_session_close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        out.clear();
        ASSERT_EQ(cvx_test::run_command("python3 " + py.string() + " " + raw.string(), &out), 0);
        if (most_late <= 50) break;
        std::printf("tone run %d fell %llu ms behind the wall clock\n", attempt + 1,
                    static_cast<unsigned long long>(most_late));
    }
    // The rate controller may play up to 0.5 % fast or slow to hold its fill: 1000 +- 5 Hz.
    int peak = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "peak %d", &peak), 1) << out;
    EXPECT_NEAR(peak, 1000, 6) << out;
    unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace
