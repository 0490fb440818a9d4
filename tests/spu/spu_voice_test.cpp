// Voices: ADPCM decoding, Gaussian interpolation, envelopes, noise and pitch modulation,
// checked against values worked out from the console's published hardware documentation.
#include "spu_fixture.h"

#include <algorithm>

#include "spu/spu_debug.h"

using namespace spu_test;

namespace {

// Stores bytes into sound RAM through the transfer FIFO.
void upload(uint32_t addr, const std::vector<uint8_t>& bytes) {
    spu_write(kBase + 0x1A6, addr / 8);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) spu_write(kBase + 0x1A8, bytes[i] | (bytes[i + 1] << 8));
}

std::vector<uint8_t> block(uint8_t shift_filter, uint8_t flags, std::initializer_list<uint8_t> data) {
    std::vector<uint8_t> b(16, 0);
    b[0] = shift_filter;
    b[1] = flags;
    size_t i = 2;
    for (uint8_t d : data) b[i++] = d;
    return b;
}

// Voices at volume 0x3000 on both sides with their pitch and start address, the quickest
// attack and release; keying them on is left to the caller.
struct VoiceAt {
    int v;
    uint16_t pitch, start;
};
void set_voices_at(std::initializer_list<VoiceAt> voices) {
    for (const VoiceAt& x : voices) {
        spu_write(kBase + x.v * 16 + 0x00, 0x3000);
        spu_write(kBase + x.v * 16 + 0x02, 0x3000);
        spu_write(kBase + x.v * 16 + 0x04, x.pitch);
        spu_write(kBase + x.v * 16 + 0x06, x.start / 8);
        spu_write(kBase + x.v * 16 + 0x08, 0x00FF);
        spu_write(kBase + x.v * 16 + 0x0A, 0x1FC0);
    }
}

std::vector<int16_t> decoded_of(const std::vector<uint8_t>& snap, int v) {
    std::vector<int16_t> out(28);
    for (int i = 0; i < 28; ++i) out[i] = static_cast<int16_t>(get16(snap, voice_off(v) + 20 + 2 * i));
    return out;
}

TEST_F(SpuTest, AdpcmBlocksDecodeLikeTheDocumentedFilters) {
    // Nibble order: low nibble first. Documented rule per nibble n (4-bit signed):
    //   x = ((n << 12) >> shift) + ((s1*f0 + s2*f1 + 32) >> 6), f0/f1 from {0,60,115,98,122}/{0,0,-52,-55,-60}.
    struct Case {
        uint8_t sf;
        std::vector<uint8_t> data;
        std::vector<int16_t> expect;  // first samples
    };
    const Case cases[] = {
        // shift 0, filter 0: 7 -> 0x7000, 8 (-8) -> -0x8000, 1 -> 0x1000, F (-1) -> -0x1000
        {0x00, {0x87, 0xF1}, {28672, -32768, 4096, -4096, 0}},
        // shift 4: 7 -> 0x700; shift 12: 7 -> 7, -1 -> -1
        {0x04, {0x07}, {1792, 0}},
        {0x0C, {0xF7}, {7, -1}},
        // shift 13..15 act as 12
        {0x0F, {0xF7}, {7, -1}},
        // filter 1, shift 8: n=1 -> 16; then 16 + (16*60+32)>>6 = 16 + 15 = 31; then 0 + (31*60+32)>>6 = 29
        {0x18, {0x11, 0x00}, {16, 31, 29, 27}},
        // filter 2 (115, -52), shift 8: 16; 16+(16*115+32)>>6=16+29=45; 0+(45*115-16*52+32)>>6 = (5175-832+32)>>6 = 68
        {0x28, {0x11, 0x00}, {16, 45, 68}},
        // filter 5..15 decode without prediction
        {0x58, {0x11, 0x00}, {16, 16, 0, 0}},
        // saturation: filter 4 (122/-60), shift 0: 7 -> 28672; 28672 + (28672*122+32)>>6 clamps to 32767
        {0x40, {0x77}, {28672, 32767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sf));
        spu_init();
        std::vector<uint8_t> b = block(c.sf, 0, {});
        for (size_t i = 0; i < c.data.size(); ++i) b[2 + i] = c.data[i];
        upload(0x2000, b);
        wr(0x1AA, 0x8000);
        wr(0x06, 0x400);
        wr(0x188, 1);
        frames(1);
        const std::vector<int16_t> d = decoded_of(save(), 0);
        for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_EQ(d[i], c.expect[i]) << "sample " << i;
    }
}

TEST_F(SpuTest, GaussianInterpolationWeights) {
    // Weights from the documented table: g[0x000]=-1, g[0x0FF]=0x12C7, g[0x100]=0x1307, g[0x1FF]=0x59B3;
    // g[0x07F]=0x019C, g[0x080]=0x01A8, g[0x17F]=0x3DEF, g[0x180]=0x3E4C.
    struct Case {
        uint32_t phase;
        int32_t w_m3, w_m2, w_m1, w_0;
    };
    const Case cases[] = {
        {0x000, 0x12C7, 0x59B3, 0x1307, -1},
        {0x800, 0x019C, 0x3DEF, 0x3E4C, 0x01A8},  // i = 0x80
    };
    const int16_t hist[3] = {1000, 2000, 3000};
    int16_t smp[28];
    for (int i = 0; i < 28; ++i) smp[i] = static_cast<int16_t>(4000 + 100 * i);
    for (const Case& c : cases) {
        for (uint32_t idx : {0u, 5u}) {
            SCOPED_TRACE(c.phase + idx);
            spu_init();
            wr(0x1AA, 0x8000);
            wr(0x1A4, 0xFFFF);
            place_voice(1, smp, hist, idx, c.phase, 0x7FFF);
            frames(1);
            auto p = [&](int k) { return k >= 0 ? smp[k] : hist[k + 3]; };
            const int32_t i0 = static_cast<int32_t>(idx);
            const int32_t out =
                (c.w_m3 * p(i0 - 3) + c.w_m2 * p(i0 - 2) + c.w_m1 * p(i0 - 1) + c.w_0 * p(i0)) >> 15;
            const int32_t s = (out * 0x7FFF) >> 15;
            uint8_t cap[2];
            spu_ram_peek(0x800, cap, 2);  // voice 1's capture ring, first slot
            EXPECT_EQ(static_cast<int16_t>(cap[0] | (cap[1] << 8)), s);
        }
    }
}

// ADSR level as the guest reads it (register 0xC of the voice).
uint16_t adsr_level(uint32_t v) { return spu_read(kBase + v * 16 + 0x0C); }

TEST_F(SpuTest, AttackRatesFollowTheEnvelopeRule) {
    // rate -> (frames, expected level); linear attack steps by 7-(R&3) shifted left by (47-R)>>2 for R<44,
    // or by 7-(R&3) once every 1<<((R>>2)-11) samples for R>=48.
    struct Case {
        uint16_t lo;
        uint64_t n;
        uint16_t level;
    };
    const Case cases[] = {
        {0x7F00, 1000, 0},          // rate 0x7F never increases
        {0x2800, 10, 140},          // rate 40: 14 per sample
        {0x3400, 16, 28},           // rate 52: 7 every 4 samples
        {0x2B00, 10, 80},           // rate 43: (7-3)<<1 = 8 per sample
        {0x0000, 3, 0x7FFF},        // rate 0: 7<<11 per sample saturates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        spu_init();
        wr(0x1AA, 0x8000);
        wr(0x08, c.lo | 0x0F);  // sustain level 15
        wr(0x04, 0x1000);
        wr(0x188, 1);
        frames(c.n);
        EXPECT_EQ(adsr_level(0), c.level);
    }
    // Exponential attack at rate 40 slows at 0x6000: step 14 >> 1 = 7 every 2 samples.
    spu_init();
    wr(0x1AA, 0x8000);
    wr(0x08, 0xA80F);
    wr(0x04, 0x1000);
    wr(0x188, 1);
    frames(0x6000 / 14 + 1);  // 14 * 1756 = 24584 = 0x6008
    const uint16_t l0 = adsr_level(0);
    ASSERT_EQ(l0, 0x6008);
    frames(10);
    EXPECT_EQ(adsr_level(0), l0 + 35);
}

TEST_F(SpuTest, DecayThenSustainAndRelease) {
    // Attack rate 0 reaches 0x7FFF on the third sample; the fourth hands to decay (shift 0:
    // exponential, step (level * (-8 << 11)) >> 15, about half the level per sample) until the
    // level falls below (sustain level 0 + 1) * 0x800.
    wr(0x1AA, 0x8000);
    wr(0x08, 0x0000);  // attack rate 0, decay shift 0, sustain level 0
    wr(0x0A, 0x1FC0);  // sustain rate 0x7F (never moves), release shift 0
    wr(0x04, 0x1000);
    wr(0x188, 1);
    frames(3);
    EXPECT_EQ(adsr_level(0), 0x7FFF);
    frames(1);
    EXPECT_EQ(adsr_level(0), 0x7FFF - 0x4000);  // (0x7FFF * -16384) >> 15 = -16384
    SpuVoiceState vs;
    spu_get_voice_state(0, &vs);
    EXPECT_EQ(vs.env_phase, 1);
    frames(3);  // 0x3FFF -> 0x1FFF -> 0xFFF -> 0x7FF (< 0x800: sustain)
    spu_get_voice_state(0, &vs);
    EXPECT_EQ(adsr_level(0), 0x7FF);
    EXPECT_EQ(vs.env_phase, 2);
    frames(100);
    EXPECT_EQ(adsr_level(0), 0x7FF);
    // Key off: release shift 0 linear = -8 << 11 per sample: one sample reaches 0 and ends it.
    wr(0x18C, 1);
    frames(1);
    EXPECT_EQ(adsr_level(0), 0);
    spu_get_voice_state(0, &vs);
    EXPECT_EQ(vs.active, 0u);
}

TEST_F(SpuTest, SlowReleaseRates) {
    // Linear release shift 30: increment raised to 1, -8 once every 32,768 samples.
    // Shift 31 (rate 0x7C): increment stays 0, never decreases.
    for (uint16_t shift : {30, 31}) {
        SCOPED_TRACE(shift);
        spu_init();
        wr(0x1AA, 0x8000);
        wr(0x0A, shift);
        std::vector<uint8_t> b = save();
        const uint32_t o = voice_off(0);
        put32(b, o, 1);
        put32(b, o + 82, 0);
        put16(b, o + 95, 0x4000);
        b[o + 101] = 3;
        load(b);
        frames(32767);
        EXPECT_EQ(adsr_level(0), 0x4000);
        frames(1);
        EXPECT_EQ(adsr_level(0), shift == 30 ? 0x4000 - 8 : 0x4000);
    }
}

TEST_F(SpuTest, VolumeSweeps) {
    struct Case {
        uint16_t reg;
        uint64_t n;
        uint16_t expect;
    };
    const Case cases[] = {
        {0x8000 | 0x28, 10, 140},                    // linear increase, 14 per sample
        {0x9000 | 0x28, 10, static_cast<uint16_t>(-140)},  // negative phase: stored negated
        {0x8000 | 0x7F, 100, 0},                     // rate 0x7F never moves
        {0xA000 | 0x28, 10, 0},                      // decrease from 0 stays at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        spu_init();
        wr(0x1AA, 0x8000);
        wr(0x180, c.reg);
        frames(c.n);
        EXPECT_EQ(rd(0x1B8), c.expect);
    }
    // Exponential decrease from a fixed start: step = (level * -8) >> 15 at rate 0x28 (-8 << 1 = -16).
    spu_init();
    wr(0x1AA, 0x8000);
    wr(0x182, 0x3000);  // fixed: level 0x6000
    wr(0x182, 0xE000 | 0x28);
    frames(1);
    EXPECT_EQ(rd(0x1BA), 0x6000 + ((0x6000 * -16) >> 15));
}

TEST_F(SpuTest, NoiseGeneratorFollowsTheDocumentedLfsr) {
    // Shift 15 clocks the LFSR every sample; feedback = NOT(b15 ^ b12 ^ b11 ^ b10).
    wr(0x1AA, 0x8000 | (15 << 10));
    uint32_t ref = 0;
    for (int i = 0; i < 40; ++i) {
        frames(1);
        const uint32_t fb = ~((ref >> 15) ^ (ref >> 12) ^ (ref >> 11) ^ (ref >> 10)) & 1u;
        ref = ((ref << 1) | fb) & 0xFFFFu;
        SpuGlobalState gs;
        spu_get_global_state(&gs);
        ASSERT_EQ(gs.noise_lfsr, ref) << i;
    }
    // Shift 0, step 0: the 14-bit fraction gains 1 per sample; with step 0 the sub-counter gains
    // 4 per carry, so the LFSR moves once every 2 * 0x4000 samples.
    spu_init();
    wr(0x1AA, 0x8000);
    frames(0x8000 - 1);
    SpuGlobalState gs;
    spu_get_global_state(&gs);
    EXPECT_EQ(gs.noise_lfsr, 0);
    frames(1);
    spu_get_global_state(&gs);
    EXPECT_EQ(gs.noise_lfsr, 1);
}

TEST_F(SpuTest, PitchAdvanceAndModulation) {
    struct Case {
        uint16_t pitch;
        uint32_t idx_after;  // from 0 after one sample
        uint32_t phase_after;
    };
    const Case cases[] = {{0x1000, 1, 0}, {0x4000, 4, 0}, {0xFFFF, 4, 0}, {0x0000, 0, 0}, {0x0800, 0, 0x800}};
    int16_t smp[28] = {};
    const int16_t hist[3] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        spu_init();
        wr(0x1AA, 0x8000);
        wr(0x04, c.pitch);
        place_voice(0, smp, hist, 0, 0, 0x7FFF);
        frames(1);
        SpuVoiceState vs;
        spu_get_voice_state(0, &vs);
        EXPECT_EQ(vs.sample_idx, c.idx_after);
        EXPECT_EQ(vs.phase, c.phase_after);
    }
    // Voice 1 modulated by voice 0's sample s: step = ((s + 0x8000) * pitch) >> 15.
    spu_init();
    wr(0x1AA, 0x8000);
    for (int i = 0; i < 28; ++i) smp[i] = 0x4000;
    const int16_t h2[3] = {0x4000, 0x4000, 0x4000};
    place_voice(0, smp, h2, 3, 0, 0x7FFF);
    place_voice(1, smp, h2, 3, 0, 0x7FFF);
    wr(0x190, 0x2);
    wr(0x14, 0x1000);
    frames(1);
    const int32_t out = (0x4000 * (0x12C7 + 0x59B3 + 0x1307 - 1)) >> 15;
    const int32_t s0 = (out * 0x7FFF) >> 15;
    const uint32_t step = static_cast<uint32_t>(((s0 + 0x8000) * 0x1000) >> 15) & 0xFFFF;
    SpuVoiceState vs;
    spu_get_voice_state(1, &vs);
    EXPECT_EQ(vs.sample_idx, 3 + (step >> 12));
    EXPECT_EQ(vs.phase, step & 0xFFF);
}

TEST_F(SpuTest, LoopFlagsRepeatAddressAndSilentRunning) {
    // Block at 0x1230 with loop start, then an end+repeat block: the loop lands back at 0x1230.
    upload(0x1230, block(0x00, 0x04, {}));
    upload(0x1240, block(0x00, 0x03, {}));
    wr(0x1AA, 0x8000);
    wr(0x06, 0x1230 / 8);
    wr(0x04, 0x4000);
    wr(0x188, 1);
    frames(1);
    EXPECT_EQ(rd(0x0E), 0x246);
    frames(14);  // 56 samples: both blocks played, looped
    SpuEvent ev[8];
    const uint32_t n = spu_event_get(ev, 8);
    bool looped = false;
    for (uint32_t i = 0; i < n; ++i) looped |= ev[i].kind == SPU_EV_END_LOOP && ev[i].addr == 0x1230;
    EXPECT_TRUE(looped);
    EXPECT_TRUE(rd(0x19C) & 1);
    // A block at 0x7FFF0 is followed by the one at 0.
    spu_init();
    upload(0x7FFF0, block(0x00, 0x00, {}));
    wr(0x1AA, 0x8000);
    wr(0x06, 0x7FFF0 / 8);
    wr(0x04, 0x4000);
    wr(0x188, 1);
    frames(1);
    SpuVoiceState vs;
    spu_get_voice_state(0, &vs);
    EXPECT_EQ(vs.cur_addr, 0u);
    // After the release ends, a voice with pitch keeps fetching and can raise the interrupt.
    spu_init();
    upload(0x3000, block(0x00, 0x01, {}));  // end without repeat: release at level 0
    wr(0x1AA, 0x8040);
    wr(0x06, 0x3000 / 8);
    wr(0x0E, 0x5000 / 8);
    wr(0x04, 0x4000);
    wr(0x1A4, 0x5000 / 8);
    wr(0x188, 1);
    i_stat = 0;
    frames(8);
    spu_get_voice_state(0, &vs);
    EXPECT_EQ(vs.active, 0u);
    EXPECT_TRUE(i_stat & (1u << 9));
}

TEST_F(SpuTest, OutputDoesNotDependOnHowTimeIsCutIntoChunks) {
    // A register access renders up to now, so a program that polls the SPU cuts its time into
    // chunks of a frame or two, and one that does not into long ones: the sound and the voices
    // must come out the same. The scene: voices sounding with their volume swept up on either
    // side, one modulated by the voice before, one modulated by a voice that makes nothing (off,
    // pitch 0), one that ends and then runs on silently with its pitch, and the noise.
    const auto scene = [&] {
        spu_init();
        std::vector<uint8_t> wave;
        for (int b = 0; b < 4; ++b) {
            std::vector<uint8_t> k = block(0x14, b == 3 ? 0x03 : (b == 0 ? 0x04 : 0x00), {});
            for (int i = 2; i < 16; ++i) k[i] = static_cast<uint8_t>(0x17 * (i + 5 * b) + 0x31);
            wave.insert(wave.end(), k.begin(), k.end());
        }
        upload(0x2000, wave);
        upload(0x3000, block(0x00, 0x01, {0x77, 0x12}));  // ends without a repeat: released
        wr(0x1AA, 0xC000 | (9 << 10));                     // on, unmuted, the noise's clock
        wr(0x180, 0x3FFF);
        wr(0x182, 0x3FFF);
        const struct {
            int v;
            uint16_t l, r, pitch, start;
        } voices[] = {
            {0, 0x8000 | 0x24, 0x2800, 0x1000, 0x2000},   // left swept up
            {1, 0x3000, 0x8000 | 0x2C, 0x0C00, 0x2000},   // right swept up; modulated by voice 0
            {3, 0x2000, 0x2000, 0x0800, 0x2000},          // modulated by voice 2, which makes nothing
            {4, 0x1800, 0x1800, 0x1800, 0x3000},          // ends, then runs on with its pitch
            {6, 0x1000, 0x1000, 0x1000, 0x2000},          // the noise
        };
        for (const auto& x : voices) {
            wr(x.v * 16 + 0x00, x.l);
            wr(x.v * 16 + 0x02, x.r);
            wr(x.v * 16 + 0x04, x.pitch);
            wr(x.v * 16 + 0x06, x.start / 8);
            wr(x.v * 16 + 0x08, 0x00FF);  // a quick attack
            wr(x.v * 16 + 0x0A, 0x1FC8);
        }
        wr(0x190, (1u << 1) | (1u << 3));  // pitch modulation on voices 1 and 3
        wr(0x194, 1u << 6);                // the noise on voice 6
        wr(0x188, (1u << 0) | (1u << 1) | (1u << 3) | (1u << 4) | (1u << 6));
    };
    const auto run = [&](uint32_t chunk) {
        scene();
        std::vector<int16_t> out;
        std::vector<uint16_t> voices;
        for (uint32_t done = 0; done < 1200; done += chunk) {
            frames(chunk);
            int16_t buf[2 * 64];
            for (uint32_t n; (n = spu_output_pop(buf, 64)) != 0;) out.insert(out.end(), buf, buf + 2 * n);
        }
        for (int v = 0; v < 8; ++v) {
            for (uint32_t reg : {0x00u, 0x02u, 0x0Cu, 0x0Eu}) voices.push_back(rd(v * 16 + reg));
            SpuVoiceState vs;
            spu_get_voice_state(v, &vs);
            for (uint32_t x : {vs.cur_addr >> 3, uint32_t{vs.sample_idx}, uint32_t{vs.phase}, vs.active})
                voices.push_back(static_cast<uint16_t>(x));
        }
        voices.push_back(rd(0x19C));  // the voices' end flags
        return std::make_pair(out, voices);
    };
    const auto whole = run(1200);
    ASSERT_EQ(whole.first.size(), 2u * 1200u);
    SpuVoiceState ended;
    spu_get_voice_state(4, &ended);
    EXPECT_EQ(ended.active, 0u) << "voice 4 did not end";
    EXPECT_NE(std::count(whole.first.begin(), whole.first.end(), 0), static_cast<long>(whole.first.size()))
        << "the scene made no sound";
    for (uint32_t chunk : {1u, 2u, 3u, 4u, 5u, 8u, 40u}) {
        SCOPED_TRACE(chunk);
        const auto cut = run(chunk);
        EXPECT_EQ(cut.first, whole.first) << "the sound";
        EXPECT_EQ(cut.second, whole.second) << "the voices' volumes, envelopes, addresses and end flags";
    }
}

TEST_F(SpuTest, VoicesThatAreOffStepThroughTheirBlocksAsInTheFrameLoop) {
    // A voice that is off but has a pitch keeps fetching and decoding blocks, and those blocks'
    // flags move its address, its repeat address and its end flag. Rendered over one long chunk
    // or over chunks of a few frames, the whole SPU (sound RAM, every voice's decoded block and
    // filter state) must come out the same, also for a voice reading the capture buffers that
    // the frames of the same chunk write.
    const auto scene = [&] {
        spu_init();
        std::vector<uint8_t> wave;
        for (int b = 0; b < 4; ++b) {
            std::vector<uint8_t> k = block(static_cast<uint8_t>((b % 3) << 4 | 0x06), b == 3 ? 0x03 : (b == 0 ? 0x04 : 0x00), {});
            for (int i = 2; i < 16; ++i) k[i] = static_cast<uint8_t>(0x2B * (i + 3 * b) + 0x17);
            wave.insert(wave.end(), k.begin(), k.end());
        }
        upload(0x2000, wave);
        upload(0x4000, wave);
        wr(0x1AA, 0xC000);  // on, unmuted, its interrupt off
        wr(0x180, 0x3FFF);
        wr(0x182, 0x3FFF);
        // Voice 1 sounds (its samples go to the capture buffer at 0x800); voices 5 and 7 are
        // keyed on and at once off again, at 0x800 and at 0x4000, and run on with their pitch.
        set_voices_at({{1, 0x1000, 0x2000}, {5, 0x3000, 0x0800}, {7, 0x2400, 0x4000}});
        wr(0x188, (1u << 1) | (1u << 5) | (1u << 7));
        frames(1);
        wr(0x18C, (1u << 5) | (1u << 7));
    };
    const auto run = [&](uint32_t chunk) {
        scene();
        for (uint32_t done = 0; done < 1500; done += chunk) frames(chunk);
        return save();
    };
    const std::vector<uint8_t> whole = run(1500);
    for (int v : {5, 7}) {
        SpuVoiceState vs;
        spu_get_voice_state(v, &vs);
        EXPECT_EQ(vs.active, 0u) << "voice " << v << " is still on";
    }
    for (uint32_t chunk : {1u, 2u, 3u, 5u, 12u, 100u}) {
        SCOPED_TRACE(chunk);
        EXPECT_TRUE(run(chunk) == whole) << "the SPU's state";
    }
}

TEST_F(SpuTest, OffVoicesRaiseTheInterruptAsInTheFrameLoop) {
    // With the SPU's interrupt on, an off voice still steps apart from the frame loop, but only up
    // to a block of the interrupt address's unit: the interrupt, its record and everything else
    // come out as frame by frame. Voices 5 and 7 run off through four looping blocks each (at
    // 0x4000 and 0x5000; voice 5 slowly, so it reaches its third block after voice 1, which
    // sounds, has recorded the end of its first loop); the interrupt address is in one of their
    // blocks, in a block both pass, or where nothing reaches it.
    const auto scene = [&](uint32_t irq_addr) {
        spu_init();
        std::vector<uint8_t> wave;
        for (int b = 0; b < 4; ++b) {
            std::vector<uint8_t> k = block(0x06, b == 3 ? 0x03 : (b == 0 ? 0x04 : 0x00), {});
            for (int i = 2; i < 16; ++i) k[i] = static_cast<uint8_t>(0x2B * (i + 3 * b) + 0x17);
            wave.insert(wave.end(), k.begin(), k.end());
        }
        upload(0x4000, wave);
        upload(0x5000, wave);
        wr(0x1A4, irq_addr / 8);
        wr(0x1AA, 0xC040);
        set_voices_at({{1, 0x1000, 0x5000}, {5, 0x0400, 0x4000}, {7, 0x2400, 0x5000}});
        wr(0x188, (1u << 1) | (1u << 5) | (1u << 7));
        frames(1);
        wr(0x18C, (1u << 5) | (1u << 7));
        spu_event_reset();
        i_stat = 0;
    };
    struct Result {
        std::vector<uint8_t> state;
        std::vector<uint64_t> events;
        uint32_t raised;
    };
    const auto run = [&](uint32_t irq_addr, uint32_t chunk) {
        scene(irq_addr);
        for (uint32_t done = 0; done < 1500; done += chunk) frames(chunk);
        Result r{save(), {}, i_stat & (1u << 9)};
        std::vector<SpuEvent> ev(256);
        ev.resize(spu_event_get(ev.data(), 256));
        for (const SpuEvent& e : ev)
            r.events.push_back((uint64_t{e.kind} << 56) | (uint64_t{e.v} << 48) | (uint64_t{e.frame} << 20) | e.addr);
        return r;
    };
    const struct {
        const char* what;
        uint32_t irq_addr;
        bool raised;
    } cases[] = {
        {"voice 5's third block", 0x4020, true},
        {"a block voices 1 and 7 read", 0x5010, true},
        {"no block", 0x6000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result whole = run(c.irq_addr, 1);
        EXPECT_EQ(whole.raised != 0, c.raised);
        for (uint32_t chunk : {1500u, 12u, 100u}) {
            const Result cut = run(c.irq_addr, chunk);
            EXPECT_TRUE(cut.state == whole.state) << chunk << ": the SPU's state";
            EXPECT_EQ(cut.events, whole.events) << chunk << ": the SPU's records";
            EXPECT_EQ(cut.raised, whole.raised) << chunk;
        }
    }
}

}  // namespace
