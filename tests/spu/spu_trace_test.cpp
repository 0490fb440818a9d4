// The audio trace (taps, events, WAV dump) and the SPU's own event ring and debug records.
#include "spu_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "spu/spu_debug.h"
#include "support/machine_fixture.h"

using namespace spu_test;

namespace {

// A frame counts as audible only when a sample's magnitude exceeds 256, so the second frame is
// nonzero but not audible. The peak of 32,768 does not fit a signed 16-bit value, so the magnitude
// has to be taken in a wider type.
TEST_F(SpuTest, TapStatisticsCountNonzeroAudibleAndPeak) {
    const int16_t f[6] = {-32768, 0, 256, -256, 0, 0};
    audio_trace_pcm(1, f, 3);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.frames[1], 3u);
    EXPECT_EQ(st.nonzero[1], 2u);
    EXPECT_EQ(st.audible[1], 1u);
    EXPECT_EQ(st.peak[1], 32768u);
    EXPECT_EQ(st.queue_lowater, 0u);  // no pump sample yet
    // Kind 2 carries the queue depth as its last argument and feeds the high and low water marks.
    // Kind 4 counts an underrun.
    audio_trace_event(2, 0, 40);
    audio_trace_event(2, 0, 10);
    audio_trace_event(4, 0, 0);
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.pump_calls, 2u);
    EXPECT_EQ(st.queue_hiwater, 40u);
    EXPECT_EQ(st.queue_lowater, 10u);
    EXPECT_EQ(st.underruns, 1u);
    AudioTraceEvent ev[10];
    EXPECT_EQ(audio_trace_events_get(ev, 10), 3u);
    EXPECT_EQ(ev[2].kind, 4u);
    EXPECT_EQ(audio_trace_events_get(nullptr, 10), 0u);
    // Register writes are traced as kind 1.
    spu_write(kBase + 0x180, 0x1234);
    // With room for one record the call returns the newest event, not the oldest.
    EXPECT_EQ(audio_trace_events_get(ev, 1), 1u);
    EXPECT_EQ(ev[0].kind, 1u);
    EXPECT_EQ(ev[0].value, kBase + 0x180);
    EXPECT_EQ(ev[0].aux, 0x1234u);
}

int64_t soxi_number(const std::string& flag, const std::string& path) {
    std::string out;
    // A failed command gives -1, which none of the callers expect, so a missing tool or an
    // unreadable file fails the test.
    if (cvx_test::run_command("soxi " + flag + " '" + path + "'", &out) != 0) return -1;
    return std::stoll(out);
}

TEST_F(SpuTest, OneSecondOfAVoiceDumpsAsAStereo44kWav) {
    // A looping ADPCM block (filter 1, shift 4, a ramp of nibbles) keyed on voice 0.
    std::vector<uint8_t> blk(16);
    blk[0] = 0x14;
    blk[1] = 0x07;  // loop start + end + repeat: loops on itself
    for (int i = 2; i < 16; ++i) blk[i] = static_cast<uint8_t>(0x70 | (i & 7));
    spu_write(kBase + 0x1A6, 0x3000 / 8);
    for (int i = 0; i < 16; i += 2) spu_write(kBase + 0x1A8, blk[i] | (blk[i + 1] << 8));
    wr(0x1AA, 0x8000);
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    wr(0x00, 0x3FFF);
    wr(0x02, 0x3FFF);
    // Pitch 0x1000 plays one decoded sample per output frame, so the 28-sample block repeats 1,575
    // times in the second.
    wr(0x04, 0x1000);
    wr(0x06, 0x3000 / 8);
    // The fastest attack, sustain level 15 and sustain rate 0x7F hold the envelope near its top,
    // so the tone does not fade before the second is over.
    wr(0x08, 0x000F);
    wr(0x0A, 0x1FC0);
    wr(0x188, 1);
    // The trace is started just before rendering, and tap 0 then holds exactly the 44,100 frames
    // the dump must contain.
    audio_trace_init();
    frames(44100);
    cvx_test::TempDir dir;
    const std::string path = (dir / "voice.wav").string();
    ASSERT_EQ(audio_trace_dump_wav(0, path.c_str(), -1, 0), 44100);
    EXPECT_EQ(soxi_number("-c", path), 2);
    EXPECT_EQ(soxi_number("-r", path), 44100);
    EXPECT_EQ(soxi_number("-s", path), 44100);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    // The bound stays below 44,100 because some frames of the waveform may fall within the quiet
    // range.
    EXPECT_GT(st.audible[0], 40000u);
}

TEST_F(SpuTest, DumpWindowAfterTheRingWrapped) {
    std::vector<int16_t> f(2 * 100000);
    for (int i = 0; i < 100000; ++i) f[2 * i] = static_cast<int16_t>(i);
    for (int k = 0; k < 50; ++k) audio_trace_pcm(2, f.data(), 100000);  // 5,000,000 frames
    cvx_test::TempDir dir;
    const std::string p = (dir / "a.wav").string();
    // A start of -1 means the oldest frame still held, and a count of 0 means everything from
    // there on.
    EXPECT_EQ(audio_trace_dump_wav(2, p.c_str(), -1, 0), 4194304);
    const std::vector<uint8_t> bytes = cvx_test::read_file(p);
    // The file is a 44-byte header followed by 4 bytes per frame.
    ASSERT_EQ(bytes.size(), 44u + 4u * 4194304u);
    // The first frame is frame 805,696 of the stream: sample (805,696 mod 100,000) = 5,696.
    EXPECT_EQ(static_cast<int16_t>(bytes[44] | (bytes[45] << 8)), 5696);
    // Frame 100 was overwritten long ago, so the dump starts at the oldest frame held and still
    // delivers ten.
    EXPECT_EQ(audio_trace_dump_wav(2, p.c_str(), 100, 10), 10);
    const std::vector<uint8_t> b2 = cvx_test::read_file(p);
    EXPECT_EQ(static_cast<int16_t>(b2[44] | (b2[45] << 8)), 5696);
    // Frames are numbered from 0, so 5,000,000 is one past the newest and there is nothing to
    // dump.
    EXPECT_EQ(audio_trace_dump_wav(2, p.c_str(), 5000000, 1), -1);
}

// One call whose frames straddle the ring's end: each frame lands in its own slot on either side
// (dumped in order) and every frame counts, from the left or the right sample alike.
TEST_F(SpuTest, FramesAcrossTheRingEndKeepTheirOrderAndCount) {
    std::vector<int16_t> pad(2 * 100000, 0);
    for (int k = 0; k < 41; ++k) audio_trace_pcm(1, pad.data(), 100000);
    audio_trace_pcm(1, pad.data(), 94300);  // 4,194,300 frames: 4 slots before the end
    struct Case {
        int16_t l, r;
        bool nonzero, audible;
    };
    // The first four frames fill the last slots of the ring and the other seven go to its start.
    // The values sit on both sides of the audible limit: 256 is not audible, 257 and -257 are.
    const Case cases[] = {
        {0, 0, false, false},   {0, -1, true, false},     {1, 0, true, false},      {256, -256, true, false},
        {0, 257, true, true},   {-257, 3, true, true},    {-32768, 0, true, true},  {100, -32767, true, true},
        {32767, 32767, true, true}, {0, 0, false, false}, {-1, -1, true, false},
    };
    std::vector<int16_t> f;
    uint64_t nz = 0, au = 0;
    for (const Case& c : cases) {
        f.push_back(c.l);
        f.push_back(c.r);
        nz += c.nonzero;
        au += c.audible;
    }
    AudioTraceStats before;
    audio_trace_get_stats(&before);
    const int n = static_cast<int>(std::size(cases));
    audio_trace_pcm(1, f.data(), n);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    // The counters also include the silent padding, so the test compares differences. The peak is
    // checked directly, since silence cannot raise it.
    EXPECT_EQ(st.frames[1] - before.frames[1], static_cast<uint64_t>(n));
    EXPECT_EQ(st.nonzero[1] - before.nonzero[1], nz);
    EXPECT_EQ(st.audible[1] - before.audible[1], au);
    EXPECT_EQ(st.peak[1], 32768u);
    cvx_test::TempDir dir;
    const std::string p = (dir / "end.wav").string();
    // The start is a frame number in the whole stream, not a ring slot, so one dump can run across
    // the ring's end.
    ASSERT_EQ(audio_trace_dump_wav(1, p.c_str(), 4194300, n), n);
    const std::vector<uint8_t> bytes = cvx_test::read_file(p);
    ASSERT_EQ(bytes.size(), 44u + 4u * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<int16_t>(bytes[44 + 4 * i] | (bytes[45 + 4 * i] << 8)), cases[i].l);
        EXPECT_EQ(static_cast<int16_t>(bytes[46 + 4 * i] | (bytes[47 + 4 * i] << 8)), cases[i].r);
    }
}

// A single call longer than the ring keeps its last 4,194,304 frames, in order, and counts all.
TEST_F(SpuTest, OneCallLongerThanTheRingKeepsItsNewestFrames) {
    const uint32_t n = AUDIO_TRACE_TAP_FRAMES + 1000;
    std::vector<int16_t> f(2 * static_cast<size_t>(n));
    // Only the right sample is set, and it runs from 1 to 30,000. It is never zero, so every frame
    // counts as nonzero, and it fits in 16 bits.
    for (uint32_t i = 0; i < n; ++i) f[2 * i + 1] = static_cast<int16_t>(1 + i % 30000);
    AudioTraceStats before;
    audio_trace_get_stats(&before);
    audio_trace_pcm(1, f.data(), static_cast<int32_t>(n));
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.frames[1] - before.frames[1], n);
    EXPECT_EQ(st.nonzero[1] - before.nonzero[1], n);
    cvx_test::TempDir dir;
    const std::string p = (dir / "long.wav").string();
    ASSERT_EQ(audio_trace_dump_wav(1, p.c_str(), -1, 0), static_cast<int64_t>(AUDIO_TRACE_TAP_FRAMES));
    const std::vector<uint8_t> bytes = cvx_test::read_file(p);
    ASSERT_EQ(bytes.size(), 44u + 4u * AUDIO_TRACE_TAP_FRAMES);
    for (const uint32_t k : {0u, 1u, 999u, 1000u, AUDIO_TRACE_TAP_FRAMES - 1}) {
        // The first 1,000 frames of the call are lost. The last slot, k = 4,194,303, holds frame
        // 4,195,303, whose sample is 1 + 25,303 = 25,304.
        const uint32_t i = 1000 + k;  // the frame of the call this slot of the dump holds
        EXPECT_EQ(static_cast<int16_t>(bytes[46 + 4 * k] | (bytes[47 + 4 * k] << 8)), static_cast<int16_t>(1 + i % 30000)) << k;
    }
}

TEST_F(SpuTest, DumpRefusesBadPaths) {
    const int16_t f[2] = {1, 2};
    // Tap 0 gets one frame so that the refusals below come from the path and not from an empty
    // tap.
    audio_trace_pcm(0, f, 1);
    cvx_test::TempDir dir;
    const std::string target = (dir / "victim.txt").string();
    cvx_test::write_file(target, {'k', 'e', 'e', 'p'});
    const std::string link = (dir / "link.wav").string();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string cases[] = {
        "",                                   // empty
        (dir / "missing" / "x.wav").string(),  // no such directory
        dir.path().string(),                  // a directory
        link,                                 // a symbolic link is not followed
    };
    for (const std::string& p : cases) EXPECT_EQ(audio_trace_dump_wav(0, p.c_str(), -1, 0), -1) << p;
    EXPECT_EQ(audio_trace_dump_wav(0, nullptr, -1, 0), -1);
    // The path is usable here, so the refusal comes from the tap number.
    EXPECT_EQ(audio_trace_dump_wav(4, (dir / "t.wav").string().c_str(), -1, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(1, (dir / "t.wav").string().c_str(), -1, 0), -1);  // nothing written
    // The link's target must keep its bytes: a dump that opened the link before refusing it could
    // already have truncated the file.
    EXPECT_EQ(cvx_test::read_file(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(SpuTest, SpuEventRingKeepsTheNewestMillion) {
    // This is four events more than the ring's 1,048,576. The total still counts them all, while
    // the oldest record kept has sequence number 4.
    for (uint32_t i = 0; i < 1048580u; ++i) wr(0x188, 1);
    EXPECT_EQ(spu_event_total(), 1048580u);
    std::vector<SpuEvent> ev(1048576);
    ASSERT_EQ(spu_event_get(ev.data(), 10), 10u);
    EXPECT_EQ(ev[0].seq, 1048570u);
    EXPECT_EQ(ev[9].seq, 1048579u);
    // The request exceeds the vector's size and relies on the call returning no more than the ring
    // holds.
    ASSERT_EQ(spu_event_get(ev.data(), 2000000), 1048576u);
    EXPECT_EQ(ev[0].seq, 4u);
    EXPECT_STREQ(spu_event_kind_name(ev[0].kind), "KEYON");
    EXPECT_STREQ(spu_event_kind_name(9), "?");
    spu_event_reset();
    EXPECT_EQ(spu_event_get(ev.data(), 10), 0u);
}

TEST_F(SpuTest, VoiceStateRecords) {
    SpuVoiceState vs;
    // The 0xAA fill proves that a voice number past 23 makes the call clear the whole record
    // instead of leaving it untouched.
    std::memset(&vs, 0xAA, sizeof vs);
    spu_get_voice_state(24, &vs);
    const std::vector<uint8_t> zero(sizeof vs, 0);
    EXPECT_EQ(std::memcmp(&vs, zero.data(), sizeof vs), 0);
    std::vector<uint8_t> bank(32, 0);
    ASSERT_EQ(spu_register_sample_bank(2, bank.data(), 32), 1);
    const uint16_t regs[8] = {0x1000, 0x2000, 0x1000, 0x10, 0x000F, 0x1FC0, 0, 0};
    ASSERT_EQ(spu_private_voice_play(0, 2, regs, 3), 1);
    ASSERT_EQ(spu_get_private_voice_state(0, &vs), 1);
    EXPECT_EQ(vs.active, 1u);
    EXPECT_EQ(vs.bank, 2u);
    EXPECT_EQ(vs.mode, 3);
    // The right volume is the second register word, and the current level is twice what was
    // written: 0x2000 becomes 0x4000.
    EXPECT_EQ(vs.cur_vol_r, 0x4000);
    EXPECT_EQ(spu_get_private_voice_state(24, &vs), 0);
    EXPECT_EQ(spu_get_private_voice_state(0, nullptr), 0);
}

}  // namespace
