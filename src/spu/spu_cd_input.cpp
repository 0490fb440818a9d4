// The CD input ring (least version; see the header for what it does not do yet).
#include "spu/spu_cd_input.h"

#include <cstring>

namespace {

// A circular buffer of stereo frames between the CD-ROM drive's pushes and the sample loop's
// takes. Pushing writes at the write position and take moves the read position past what peek
// copied; positions and counts are in frames, so array indices are doubled. The separate count
// tells a full ring from an empty one, as the two positions are equal in both cases.
int16_t s_ring[SPU_CD_RING_FRAMES * 2];
uint32_t s_read_pos = 0, s_write_pos = 0, s_count = 0;
uint64_t s_pushed = 0, s_overflow = 0;

}  // namespace

extern "C" {

void spu_cd_audio_push(const int16_t* frames, int n) {
    if (!frames || n <= 0) return;
    uint32_t count = static_cast<uint32_t>(n);
    // A push longer than the ring keeps its newest frames: of 352,810 frames the first 10 are
    // skipped.
    if (count > SPU_CD_RING_FRAMES) {
        const uint32_t skip = count - SPU_CD_RING_FRAMES;
        frames += 2u * skip;
        s_overflow += skip;
        count = SPU_CD_RING_FRAMES;
    }
    // Room is made at the read end: 352,000 queued plus 1,000 new gives an excess of 200, so the
    // 200 oldest go.
    if (s_count + count > SPU_CD_RING_FRAMES) {
        const uint32_t excess = s_count + count - SPU_CD_RING_FRAMES;
        s_read_pos = (s_read_pos + excess) % SPU_CD_RING_FRAMES;
        s_overflow += excess;
        s_count -= excess;
    }
    for (uint32_t i = 0; i < count; ++i) {
        s_ring[2u * s_write_pos] = frames[2u * i];
        s_ring[2u * s_write_pos + 1] = frames[2u * i + 1];
        s_write_pos = (s_write_pos + 1) % SPU_CD_RING_FRAMES;
    }
    s_pushed += count;
    s_count += count;
}

void spu_cd_audio_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    s_read_pos = s_write_pos = s_count = 0;
    s_pushed = s_overflow = 0;
}

uint32_t spu_cd_audio_queued(void) { return s_count; }
uint64_t spu_cd_audio_pushed(void) { return s_pushed; }
uint64_t spu_cd_audio_overflow(void) { return s_overflow; }

uint32_t spu_cd_audio_take(int16_t* out, uint32_t max) {
    if (!out) return 0;
    // Peek limits n to the queued count, so the subtraction below cannot wrap.
    const uint32_t n = spu_cd_audio_peek(out, max);
    s_read_pos = (s_read_pos + n) % SPU_CD_RING_FRAMES;
    s_count -= n;
    return n;
}

uint32_t spu_cd_audio_peek(int16_t* out, uint32_t max) {
    if (!out) return 0;
    const uint32_t n = max < s_count ? max : s_count;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t p = (s_read_pos + i) % SPU_CD_RING_FRAMES;
        out[2u * i] = s_ring[2u * p];
        out[2u * i + 1] = s_ring[2u * p + 1];
    }
    return n;
}

}  // extern "C"
