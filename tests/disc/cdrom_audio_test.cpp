// CD audio: XA-ADPCM sectors found while reading (decoder checked against ffmpeg when it is
// installed) and CD-DA playback (checked against bchunk's WAV of the track).
#include "disc/cdrom_test_fixture.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include "disc/cdrom_audio.h"

using namespace cdrom_test;

namespace {

// Packs the tens into the high nibble, so 47 becomes 0x47. Valid for 0 to 99.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// A raw Mode 2 sector; XA audio sectors get random sound groups whose filter (0..3) and range
// (0..12) values every decoder accepts.
std::vector<uint8_t> make_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding,
                                 std::mt19937& rng) {
    // Everything starts at zero, so byte 11, which closes the sync pattern, and the 24 bytes after
    // the sound groups need no writes. Data sectors get the same random body; only the submode
    // tells them apart from audio.
    std::vector<uint8_t> s(2352, 0);
    s[0] = 0;
    for (int i = 1; i < 11; ++i) s[i] = 0xFF;
    // Sector headers hold absolute time, which runs 150 frames (two seconds) ahead of the LBA. LBA
    // 16 becomes 166, or 00:02:16; 4,500 is the number of frames in a minute.
    const uint32_t a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd((a / 75) % 60);
    s[14] = bcd(a % 75);
    s[15] = 2;
    const uint8_t sub[4] = {file, channel, submode, coding};
    // The subheader is stored twice in a row, in bytes 16 to 19 and 20 to 23.
    std::memcpy(&s[16], sub, 4);
    std::memcpy(&s[20], sub, 4);
    // 18 groups of 128 bytes follow the subheader, from byte 24 up to 2,328.
    for (int g = 0; g < 18; ++g) {
        uint8_t* b = &s[24 + g * 128];
        // Bytes 4 to 11 hold the parameters of the eight sound units, with the filter in the high
        // nibble and the range in the low one. The two copies below repeat them in bytes 0 to 3
        // and 12 to 15, as the group layout requires.
        for (int u = 0; u < 8; ++u) b[4 + u] = static_cast<uint8_t>(((rng() % 4) << 4) | (rng() % 13));
        std::memcpy(b, b + 4, 4);
        std::memcpy(b + 12, b + 8, 4);
        for (int j = 16; j < 128; ++j) b[j] = static_cast<uint8_t>(rng());
    }
    return s;
}

class CdromAudioTest : public CdromTest {
protected:
    // Writes xa.bin (the sectors from LBA 0) and xa.cue, and mounts it.
    void mount_sectors(const std::vector<std::vector<uint8_t>>& sectors) {
        // The position in the vector is the LBA, because the cue puts index 01 at the very start
        // of the file. Callers must therefore build sector i with make_sector(i, ...), or its
        // header will disagree with its place on the disc.
        std::vector<uint8_t> bin;
        for (const auto& s : sectors) bin.insert(bin.end(), s.begin(), s.end());
        disc_test::write_bytes(dir / "xa.bin", bin);
        disc_test::write_text(dir / "xa.cue", "FILE \"xa.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        cdrom_init((dir / "xa.cue").string().c_str());
        ASSERT_TRUE(cdrom_has_disc());
    }
    // Setmode and Setloc go before ReadN, which starts from the mode and target then in force.
    static void read_at(uint32_t lba, uint8_t mode) {
        const uint32_t a = lba + 150;
        exec(0x0E, {mode});
        exec(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
        exec(0x06);
    }
    // The queue counts stereo frames, so the vector has two samples for each. Peeking leaves the
    // queue as it is, which is why later checks compare against everything played so far.
    static std::vector<int16_t> queued() {
        std::vector<int16_t> v(2 * spu_cd_audio_queued());
        spu_cd_audio_peek(v.data(), spu_cd_audio_queued());
        return v;
    }
    // Produces the samples one sector should add to the queue. The histories belong to the caller:
    // passing the same arrays again continues a stream, and zeroed ones start afresh.
    static std::vector<int16_t> expected_xa(const std::vector<uint8_t>& raw, int stereo, int rate, int32_t hl[2],
                                            int32_t hr[2]) {
        // Sized for the largest case, a mono sector at 18,900 Hz: 18 * 8 * 28 = 4,032 frames,
        // which become 4,032 * 7 / 3 = 9,408 at 44,100 Hz. Mono is also stored as left and right
        // pairs.
        std::vector<int16_t> pcm(4032 * 2), out(9408 * 2);
        const int n = cdrom_xa_decode_sector(raw.data(), stereo, hl, hr, pcm.data());
        const int m = cdrom_xa_resample(pcm.data(), n, rate, out.data());
        out.resize(2 * m);
        return out;
    }
};

}  // namespace

TEST_F(CdromAudioTest, XaDecoderMatchesFfmpeg) {
    if (cvx_test::run_command("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    std::mt19937 rng(7);
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> sectors;
    for (uint32_t i = 0; i < 6; ++i) {
        sectors.push_back(make_sector(1000 + i, 1, 0, 0x64, 0x01, rng));
        file.insert(file.end(), sectors.back().begin(), sectors.back().end());
    }
    disc_test::write_bytes(dir / "stream.str", file);
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f psxstr -i '" + (dir / "stream.str").string() +
                            "' -f s16le -acodec pcm_s16le '" + (dir / "out.raw").string() + "' 2>/dev/null";
    ASSERT_EQ(cvx_test::run_command(cmd), 0);
    const auto raw = disc_test::read_bytes(dir / "out.raw");
    // In stereo the eight units of a group are split between the sides, so a sector gives 18 * 4 *
    // 28 = 2,016 frames of 4 bytes.
    ASSERT_EQ(raw.size(), 6u * 2016 * 4);
    // Declared outside the loop because the prediction filters carry on from one sector to the
    // next; resetting them per sector would depart from the reference at the second one.
    int32_t hl[2] = {0, 0}, hr[2] = {0, 0};
    std::vector<int16_t> pcm(2016 * 2);
    for (size_t i = 0; i < sectors.size(); ++i) {
        ASSERT_EQ(cdrom_xa_decode_sector(sectors[i].data(), 1, hl, hr, pcm.data()), 2016);
        std::vector<int16_t> ref(2016 * 2);
        std::memcpy(ref.data(), raw.data() + i * 2016 * 4, 2016 * 4);
        ASSERT_EQ(pcm, ref) << "sector " << i;
    }
}

TEST_F(CdromAudioTest, XaSectorsPlayInsteadOfReachingTheRing) {
    std::mt19937 rng(1);
    std::vector<std::vector<uint8_t>> s;
    // The first 16 sectors only bring the interesting ones to LBA 16, where the read starts.
    for (uint32_t i = 0; i < 20; ++i) s.push_back(make_sector(i, 0, 0, 0x08, 0, rng));  // data
    s[16] = make_sector(16, 1, 2, 0x64, 0x01, rng);  // stereo 37,800 Hz
    s[17] = make_sector(17, 1, 2, 0x64, 0x04, rng);  // mono 18,900 Hz
    s[18] = make_sector(18, 1, 3, 0x64, 0x01, rng);  // another channel
    s[19] = make_sector(19, 5, 9, 0x08, 0x00, rng);  // data of another file
    mount_sectors(s);
    // Selects file 1, channel 2, which matches sectors 16 and 17 but not 18.
    exec(0x0D, {0x01, 0x02});
    read_at(16, 0xC8);  // double speed, XA playback, filter
    // A sector at double speed lasts 33,868,800 / 150 = 225,792 cycles. The extra half sector puts
    // this check midway between two sectors, and each later run of one sector time keeps it there.
    run(451584 + 225792 / 2);
    EXPECT_EQ(i_stat & kCdIrq, 0u);  // the audio sector raised nothing
    int32_t hl[2] = {0, 0}, hr[2] = {0, 0};
    auto want = expected_xa(s[16], 1, 37800, hl, hr);
    // 2,016 frames at 37,800 Hz become 2,016 * 7 / 6 = 2,352 at 44,100 Hz.
    EXPECT_EQ(want.size(), 2u * 2352);
    EXPECT_EQ(queued(), want);
    run(225792);
    int32_t ml[2] = {0, 0}, mr[2] = {0, 0};  // a new coding restarts the histories
    auto mono = expected_xa(s[17], 0, 18900, ml, mr);
    EXPECT_EQ(mono.size(), 2u * 9408);
    want.insert(want.end(), mono.begin(), mono.end());
    EXPECT_EQ(queued(), want);
    run(225792);  // channel 3 under the filter: neither played nor delivered
    EXPECT_EQ(queued(), want);
    EXPECT_EQ(i_stat & kCdIrq, 0u);
    const auto r = next();  // the data sector of file 5 reaches the guest
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 19);
}

TEST_F(CdromAudioTest, VolumeMatrixMixesAndSaturates) {
    std::mt19937 rng(3);
    std::vector<std::vector<uint8_t>> s;
    for (uint32_t i = 0; i < 18; ++i) s.push_back(make_sector(i, 0, 0, 0x08, 0, rng));
    s[16] = make_sector(16, 0, 0, 0x64, 0x01, rng);
    // Loud samples so that the mix saturates: range 0, nibbles of +7 or -8 on both sides.
    for (int g = 0; g < 18; ++g) {
        // Zeroing the 16 parameter bytes selects filter 0 and range 0, so a nibble of 7 decodes to
        // 7 * 4096 = 28,672 and one of -8 to -32,768. Two equal sides then add up beyond 16 bits
        // in both directions.
        uint8_t* b = &s[16][24 + g * 128];
        std::memset(b, 0, 16);
        for (int j = 16; j < 128; ++j) b[j] = (g & 1) ? 0x88 : 0x77;
    }
    mount_sectors(s);
    // 0x80 is unity gain. These settings send left plus right to the left output and the left
    // input alone to the right output. The four volumes are spread over two register banks, hence
    // the two index writes.
    index(2);
    wr(2, 0x80);  // LL
    wr(3, 0x80);  // LR
    index(3);
    wr(1, 0x00);  // RR
    wr(2, 0x80);  // RL
    wr(3, 0x20);  // apply
    read_at(16, 0xC0);
    run(451584 + 1000);
    int32_t hl[2] = {0, 0}, hr[2] = {0, 0};
    const auto plain = expected_xa(s[16], 1, 37800, hl, hr);
    const auto got = queued();
    ASSERT_EQ(got.size(), plain.size());
    // Record that both limits were really reached; otherwise the exact comparison could pass
    // without exercising the clamp.
    bool high = false, low = false;
    for (size_t i = 0; i < plain.size(); i += 2) {
        const int32_t l = plain[i], r = plain[i + 1];
        const int32_t mix = std::max(-32768, std::min(32767, ((l * 0x80) >> 7) + ((r * 0x80) >> 7)));
        ASSERT_EQ(got[i], mix) << i;
        ASSERT_EQ(got[i + 1], l) << i;  // right output carries the left input only
        high |= mix == 32767;
        low |= mix == -32768;
    }
    EXPECT_TRUE(high);
    EXPECT_TRUE(low);
}

TEST_F(CdromAudioTest, CddaPlayPushesTheTrackAt588FramesPerSector) {
    mount("--audio 20");
    // bchunk writes track 2 as out02.wav, a 44-byte header followed by the raw 2,352-byte sectors,
    // which serves as an independent reference.
    ASSERT_EQ(cvx_test::run_command("cd '" + dir.path().string() + "' && bchunk -w disc.bin disc.cue out >/dev/null"), 0);
    const auto wav = disc_test::read_bytes(dir / "out02.wav");
    ASSERT_EQ(wav.size(), 44u + 20 * 2352);
    auto r = exec(0x03, {0x02});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.bytes, bytes({0x82}));
    // The drive steps playback at its device-service visits (at least every 16,384 cycles).
    run(451584 - 20000);
    EXPECT_EQ(spu_cd_audio_queued(), 0u);
    // Each check comes about 20,000 cycles after a sector boundary, which is longer than the
    // 16,384 between service visits, so the sector has been stepped by then. The second run
    // returns to 20,000 cycles before the next boundary. A sector holds 2,352 / 4 = 588 frames.
    for (uint32_t k = 1; k <= 3; ++k) {
        run(40000);
        EXPECT_EQ(spu_cd_audio_queued(), 588u * k);
        run(451584 - 40000);
    }
    r = next();  // the end of the last track: data end
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.bytes, bytes({0x02}));
    ASSERT_EQ(spu_cd_audio_queued(), 20u * 588);
    std::vector<int16_t> got(20 * 588 * 2);
    spu_cd_audio_peek(got.data(), 20 * 588);
    EXPECT_EQ(std::memcmp(got.data(), wav.data() + 44, 20 * 2352), 0);
}

TEST_F(CdromAudioTest, PlayRefusesDataTrackAndMissingTrack) {
    mount("--audio 20");
    // Track 1 holds data and track 5 does not exist; both get the same error code, 0x10, with the
    // error bit set in stat.
    auto r = exec(0x03, {0x01});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.bytes, bytes({0x03, 0x10}));
    r = exec(0x03, {0x05});
    EXPECT_EQ(r.bytes, bytes({0x03, 0x10}));
}

TEST_F(CdromAudioTest, ReportModeAlternatesAbsoluteAndRelativeTime) {
    mount();
    // A second cue declares the data image as one audio track, so playback starts at 00:02:00
    // absolute with no pregap to cross.
    disc_test::write_text(dir / "audio.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    cdrom_init((dir / "audio.cue").string().c_str());
    // 0x04 enables the reports and 0x01 CD-DA playback.
    exec(0x0E, {0x05});
    EXPECT_EQ(exec(0x03, {0x01}).code, 3);
    auto r = next();
    ASSERT_EQ(r.code, 1);
    ASSERT_EQ(r.bytes.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + 6), bytes({0x82, 0x01, 0x01, 0x00, 0x02, 0x00}));
    r = next();
    ASSERT_EQ(r.code, 1);
    // Bit 7 of the seconds marks a relative time, so 0x80, 0x10 reads as 00:00:10 into the track.
    // The reports come ten frames apart: absolute frame 0, relative frame 10, absolute frame 20.
    EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + 6), bytes({0x82, 0x01, 0x01, 0x00, 0x80, 0x10}));
    r = next();
    EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + 6), bytes({0x82, 0x01, 0x01, 0x00, 0x02, 0x20}));
    // The peak: the largest left sample of the sector, little-endian.
    EXPECT_GT(r.bytes[6] | (r.bytes[7] << 8), 0);
}

TEST_F(CdromAudioTest, EndOfFileUnderAutoPauseStopsTheStreamWithDataEnd) {
    std::mt19937 rng(9);
    std::vector<std::vector<uint8_t>> s;
    for (uint32_t i = 0; i < 20; ++i) s.push_back(make_sector(i, 0, 0, 0x08, 0, rng));
    s[17] = make_sector(17, 1, 2, 0x64 | 0x80, 0x01, rng);  // the last audio sector of its file
    mount_sectors(s);
    exec(0x0D, {0x01, 0x02});
    read_at(16, 0xCA);  // XA playback, filter, auto-pause
    // Sector 16 is plain data and reaches the guest first, although its file and channel do not
    // match the filter.
    EXPECT_EQ(next().code, 1);
    const auto r = next();
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(spu_cd_audio_queued(), 2352u);
    // A million cycles is more than four sector times at double speed, enough for sectors 18 and
    // 19 to have arrived had the stream gone on.
    EXPECT_EQ(wait_irq(1'000'000), ~0ull);  // the stream has stopped
    EXPECT_EQ(cdrom_get_delivered_lba(), 17);
}
