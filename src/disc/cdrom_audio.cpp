// CD audio: XA-ADPCM sectors found while reading, and CD-DA playback of audio tracks. Both end
// in the SPU's CD input ring after the drive's volume matrix and mute.
#include "disc/cdrom_audio.h"

#include <cstring>

#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "disc/disc_reader_c.h"
#include "spu/audio_trace.h"
#include "spu/spu_cd_input.h"

namespace cdrom_detail {

namespace {

// Filter weights in 64ths, for the last sample and the one before: filter 2 predicts 115/64 of the
// last minus 52/64 of the earlier one.
constexpr int kK0[4] = {0, 60, 115, 98};
constexpr int kK1[4] = {0, 0, -52, -55};
// The most frames one sector can yield: 4032 mono frames at 18,900 Hz become 4032 * 44100 / 18900
// = 9408.
constexpr int kMaxOut = 9408;

int16_t clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// One unit of 28 samples through the filter, updating its history (h[0] last, h[1] before).
void decode_unit(const uint8_t* group, int unit, int32_t h[2], int16_t* out, int stride) {
    const uint8_t p = group[4 + unit];
    const int filter = (p >> 4) & 3;
    const int range = p & 15;
    const int shift = range > 12 ? 0 : 12 - range;
    for (int j = 0; j < 28; ++j) {
        // Each sample row is four bytes wide and two units share a byte, the even one in the low
        // nibble. Unit 5 at j = 2 reads byte 16 + 8 + 2 = 26, high nibble.
        const uint8_t byte = group[16 + j * 4 + unit / 2];
        const int nib = (unit & 1) ? (byte >> 4) : (byte & 15);
        const int32_t t = nib >= 8 ? nib - 16 : nib;
        // With range 4 and empty history, nibble 0xF is -1 and gives -1 * 256 = -256. The clamped
        // value enters the history, so clipping also shapes later predictions.
        const int32_t s = clamp16(t * (1 << shift) + ((h[0] * kK0[filter] + h[1] * kK1[filter] + 32) >> 6));
        h[1] = h[0];
        h[0] = s;
        out[j * stride] = static_cast<int16_t>(s);
    }
}

// These work buffers are overwritten by each delivered XA sector, so delivery is not reentrant.
int16_t s_decoded[4032 * 2];
int16_t s_out[kMaxOut * 2];

// Reports the longest run of all-zero frames when it is 64 frames or more (stage 0 decoded,
// 1 resampled), so silent gaps in a stream show in the audio trace.
void note_zero_runs(const int16_t* f, int n, uint32_t stage) {
    int run = 0, longest = 0;
    for (int i = 0; i < n; ++i) {
        run = (f[2 * i] == 0 && f[2 * i + 1] == 0) ? run + 1 : 0;
        if (run > longest) longest = run;
    }
    if (longest >= 64) audio_trace_event(9, longest, stage);
}

// `at`: the guest cycle at which the sector plays; the SPU renders up to it first.
void push_frames(int16_t* frames, int n, uint64_t at) {
    apply_volume(frames, n);
    // The SPU must reach the sector's time before the push, or the new frames could be heard in
    // output that belongs before it.
    spu_cd_input_catch_up_to(at);
    spu_cd_audio_push(frames, n);
}

}  // namespace

void apply_volume(int16_t* f, int n) {
    // Volumes are in 128ths, so 0x80 is unity. v[0] and v[1] send left to left and right; v[3] and
    // v[2] send right to right and left.
    const uint8_t* v = cd.decode_vol;
    if (v[0] == 0x80 && v[3] == 0x80 && v[1] == 0 && v[2] == 0) return;
    for (int i = 0; i < n; ++i) {
        const int32_t l = f[2 * i], r = f[2 * i + 1];
        f[2 * i] = clamp16(((l * v[0]) >> 7) + ((r * v[2]) >> 7));
        f[2 * i + 1] = clamp16(((r * v[3]) >> 7) + ((l * v[1]) >> 7));
    }
}

void xa_reset(bool reset_spu) {
    // Old history would colour the first samples of the next stream. The 0xFF values mark that no
    // stream is selected.
    cd.xa_hist_l[0] = cd.xa_hist_l[1] = cd.xa_hist_r[0] = cd.xa_hist_r[1] = 0;
    cd.xa_file = cd.xa_channel = cd.xa_coding = 0xFF;
    cd.xa_active = 0;
    if (reset_spu) {
        spu_cd_input_catch_up();
        spu_cd_audio_reset();
    }
}

void cdda_stop() {
    cd.cdda_playing = 0;
    cd.cdda_track = 0;
    cd.cdda_delay = 0;
    cd.cdda_data_end_pending = 0;
}

int maybe_deliver_xa_audio(const uint8_t* raw, int32_t /*lba*/, SectorHeaderInfo* info) {
    // Submode bits 0x04 and 0x40 mark audio and real-time data, and both must be set. Returning 0
    // means the sector was not played as audio.
    if (!(cd.mode_reg & 0x40) || cd.muted || info->mode_byte != 2 || (info->submode & 0x44) != 0x44) return 0;
    if ((cd.mode_reg & 0x08) && (info->file != cd.filter_file || info->channel != cd.filter_channel)) {
        trace('a', 0, (static_cast<uint32_t>(info->file) << 16) | (static_cast<uint32_t>(info->channel) << 8) | info->coding, 0);
        return 0;
    }
    const uint8_t coding = info->coding;
    const int rate_sel = (coding >> 2) & 3;
    // Only 4-bit samples at 37,800 Hz (0) or 18,900 Hz (1) are decoded.
    if (rate_sel > 1 || (coding & 0x30)) {
        trace('X', 0, (static_cast<uint32_t>(info->file) << 16) | (static_cast<uint32_t>(info->channel) << 8) | coding, 0);
        return 0;
    }
    // The filter history runs on from sector to sector within one stream, and is cleared when
    // file, channel or coding changes.
    if (!(cd.xa_active && cd.xa_file == info->file && cd.xa_channel == info->channel && cd.xa_coding == coding)) {
        cd.xa_hist_l[0] = cd.xa_hist_l[1] = cd.xa_hist_r[0] = cd.xa_hist_r[1] = 0;
        cd.xa_active = 1;
        cd.xa_file = info->file;
        cd.xa_channel = info->channel;
        cd.xa_coding = coding;
    }
    const bool stereo = coding & 1;
    const int n = cdrom_xa_decode_sector(raw, stereo ? 1 : 0, cd.xa_hist_l, cd.xa_hist_r, s_decoded);
    note_zero_runs(s_decoded, n, 0);
    const int out = cdrom_xa_resample(s_decoded, n, rate_sel == 0 ? 37800 : 18900, s_out);
    note_zero_runs(s_out, out, 1);
    push_frames(s_out, out, now());
    trace('A', 0,
          (static_cast<uint32_t>(info->file) << 24) | (static_cast<uint32_t>(info->channel) << 16) |
              (static_cast<uint32_t>(coding) << 8) | static_cast<uint32_t>(out / 32),
          0);
    return 1;
}

namespace {

void answer_cdda_end_if_free() {
    // The end-of-track response waits for the host to acknowledge the current one, which it would
    // otherwise overwrite. process_cdda_stream retries it on each call.
    if (cd.cdda_data_end_pending && cd.irq_flag == 0) {
        cd.cdda_data_end_pending = 0;
        respond1(4, cd.stat_reg);
        offer_irq();
    }
}

void cdda_report(const uint8_t* sector) {
    const uint32_t abs = cd.cdda_lba + 150;
    const uint32_t f = abs % 75;
    // Reports fall on frames 0, 10, up to 70 of each second. One that meets an unacknowledged
    // response is skipped, not queued.
    if (f % 10 != 0 || cd.irq_flag != 0) return;
    const uint32_t start = iso_cdda_track_start_lba(cd.iso, static_cast<int>(cd.cdda_track));
    int peak = 0;
    for (int i = 0; i < 588; ++i) {
        const int16_t l = static_cast<int16_t>(sector[4 * i] | (sector[4 * i + 1] << 8));
        int a = l < 0 ? -l : l;
        if (a > peak) peak = a;
    }
    // A sample of -32768 has magnitude 32768, one more than the 15-bit peak can hold.
    if (peak > 0x7FFF) peak = 0x7FFF;
    response_begin();
    response_push(cd.stat_reg);
    response_push(to_bcd(static_cast<int>(cd.cdda_track % 100)));
    response_push(cd.cdda_lba >= start ? 0x01 : 0x00);
    // Even tens report disc time: LBA 16650 is sector 16800, sent as 03 44 00. Odd tens report
    // track time, marked by 0x80 in the seconds: LBA 16660 in a track starting at 16000 is 660
    // sectors in, sent as 00 88 60.
    if (((f / 10) & 1) == 0) {
        response_push(to_bcd(static_cast<int>((abs / 4500) % 100)));
        response_push(to_bcd(static_cast<int>((abs / 75) % 60)));
        response_push(to_bcd(static_cast<int>(f)));
    } else {
        // Before the track's start, in its pregap, the time counts down to zero and the index byte
        // above is 0.
        const uint32_t rel = cd.cdda_lba >= start ? cd.cdda_lba - start : start - cd.cdda_lba;
        response_push(to_bcd(static_cast<int>((rel / 4500) % 100)));
        response_push(static_cast<uint8_t>(to_bcd(static_cast<int>((rel / 75) % 60)) | 0x80));
        response_push(to_bcd(static_cast<int>(rel % 75)));
    }
    response_push(static_cast<uint8_t>(peak & 0xFF));
    response_push(static_cast<uint8_t>(peak >> 8));
    response_irq(1);
    offer_irq();
}

}  // namespace

void cmd_play() {
    if (!disc_present()) {
        respond1(5, static_cast<uint8_t>(cd.stat_reg | 0x01));
        return;
    }
    const int count = iso_cdda_track_count(cd.iso);
    const uint8_t t = cd.param_count > 0 ? cd.param_fifo[0] : 0;
    int track = 0;
    uint32_t start = 0;
    if (t != 0) {
        track = from_bcd(t);
        if (track > count || !iso_cdda_track_is_audio(cd.iso, track)) {
            respond2(5, static_cast<uint8_t>(cd.stat_reg | 0x01), 0x10);
            return;
        }
        start = iso_cdda_track_start_lba(cd.iso, track);
    } else {
        // Without a track number, play starts at the set target or else the seek position. The
        // last track whose pregap begins at or before that point owns it.
        int32_t pos = cd.setloc_lba >= 0 ? cd.setloc_lba : msf_to_lba(cd.seek_min, cd.seek_sec, cd.seek_sect);
        if (pos < 0) pos = 0;
        for (int i = 1; i <= count; ++i)
            if (iso_cdda_track_pregap_lba(cd.iso, i) <= static_cast<uint32_t>(pos)) track = i;
        start = static_cast<uint32_t>(pos);
        if (track == 0 || track > count || !iso_cdda_track_is_audio(cd.iso, track)) {
            end_read_stream();
            cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x1D) | 0x82);
            respond1(3, cd.stat_reg);
            return;
        }
    }
    end_read_stream();
    // The SPU renders up to now before its CD input is reset, so audio already due is not cut off.
    spu_cd_input_catch_up();
    spu_cd_audio_reset();
    cd.cdda_playing = 1;
    cd.cdda_track = static_cast<uint32_t>(track);
    cd.cdda_lba = start;
    cd.cdda_delay = kCddaSector;
    // Drops the reading and seeking bits and sets motor on (0x02) and playing (0x80).
    cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x1D) | 0x82);
    respond1(3, cd.stat_reg);
}

void process_cdda_stream(uint32_t elapsed) {
    if (cd.cdda_playing) {
        cd.cdda_delay -= static_cast<int32_t>(elapsed > 0x7FFFFFFFu ? 0x7FFFFFFFu : elapsed);
        static uint8_t sector[2352];
        static int16_t frames[588 * 2];
        // A long step can leave several sectors due, so up to 16 are played per call.
        for (int k = 0; k < 16 && cd.cdda_playing && cd.cdda_delay <= 0; ++k) {
            if (!iso_read_cdda_sector(cd.iso, cd.cdda_lba, sector, 2352)) std::memset(sector, 0, sizeof sector);
            if (cd.mode_reg & 0x04) cdda_report(sector);
            for (int i = 0; i < 588 * 2; ++i)
                frames[i] = cd.muted ? 0 : static_cast<int16_t>(sector[2 * i] | (sector[2 * i + 1] << 8));
            // The sector's time: now less the part of its period already overdue.
            const uint64_t at = now();
            const uint64_t late = static_cast<uint64_t>(-static_cast<int64_t>(cd.cdda_delay));
            // With cdda_delay at -1000 the sector was due 1000 cycles ago and is pushed for that
            // time. Adding kCddaSector afterwards puts the next sector one period later.
            push_frames(frames, 588, late < at ? at - late : 0);
            trace('d', 0, cd.cdda_lba, static_cast<uint8_t>(cd.cdda_track));
            ++cd.cdda_sectors_played;
            cd.cdda_delay += kCddaSector;
            ++cd.cdda_lba;
            const int t = static_cast<int>(cd.cdda_track);
            const int count = iso_cdda_track_count(cd.iso);
            const uint32_t end = t < count ? iso_cdda_track_pregap_lba(cd.iso, t + 1) : iso_cdda_sector_count(cd.iso);
            if (cd.cdda_lba >= end) {
                // Play stops at the track's end if mode bit 0x02 (auto-pause) is set or no audio
                // track follows; otherwise it runs on into the next pregap.
                if ((cd.mode_reg & 0x02) || t + 1 > count || !iso_cdda_track_is_audio(cd.iso, t + 1)) {
                    cd.cdda_playing = 0;
                    cd.cdda_track = 0;
                    cd.cdda_delay = 0;
                    cd.stat_reg &= 0x7F;
                    cd.cdda_data_end_pending = 1;
                } else {
                    cd.cdda_track = static_cast<uint32_t>(t + 1);
                }
            }
            answer_cdda_end_if_free();
        }
        // Any backlog left after 16 sectors is dropped, and the next sector is due one full period
        // from now.
        if (cd.cdda_playing && cd.cdda_delay <= 0) cd.cdda_delay = kCddaSector;
    }
    answer_cdda_end_if_free();
}

}  // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

int cdrom_xa_decode_sector(const uint8_t* raw, int stereo, int32_t hist_l[2], int32_t hist_r[2], int16_t* out) {
    int frames = 0;
    for (int g = 0; g < 18; ++g) {
        // Skips the 24 bytes of sync, header and subheader.
        const uint8_t* group = raw + 24 + g * 128;
        if (stereo) {
            for (int pair = 0; pair < 4; ++pair) {
                decode_unit(group, 2 * pair, hist_l, out + 2 * frames, 2);
                decode_unit(group, 2 * pair + 1, hist_r, out + 2 * frames + 1, 2);
                frames += 28;
            }
        } else {
            for (int u = 0; u < 8; ++u) {
                int16_t mono[28];
                decode_unit(group, u, hist_l, mono, 1);
                for (int j = 0; j < 28; ++j) out[2 * (frames + j)] = out[2 * (frames + j) + 1] = mono[j];
                frames += 28;
            }
        }
    }
    if (!stereo) {
        // Mono uses only the left history; copying it keeps both channels in the same state.
        hist_r[0] = hist_l[0];
        hist_r[1] = hist_l[1];
    }
    return frames;
}

int cdrom_xa_resample(const int16_t* in, int n, int rate, int16_t* out) {
    int produced = 0;
    int m = 0;
    int phase = 0;
    while (m < n && produced < kMaxOut) {
        // The last frame has no successor, so it is paired with itself.
        const int m2 = m + 1 < n ? m + 1 : m;
        for (int c = 0; c < 2; ++c) {
            const int32_t a = in[2 * m + c], b = in[2 * m2 + c];
            out[2 * produced + c] = static_cast<int16_t>(a + (b - a) * phase / 44100);
        }
        ++produced;
        // phase counts 44100ths of an input frame. At 37,800 Hz it goes 0, 37800, then 75600 -
        // 44100 = 31500 on the next frame. A sector's 2016 frames become exactly 2352, so starting
        // each sector at phase 0 loses no fraction.
        phase += rate;
        while (phase >= 44100) {
            phase -= 44100;
            ++m;
        }
    }
    return produced;
}

}  // extern "C"

extern "C" int cdrom_cdda_playing(void) { return cdrom_detail::cd.cdda_playing != 0; }
