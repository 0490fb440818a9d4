// The sample loop's consumer side of the CD input ring and its snapshot section.
#include "spu/spu_cd_mix.h"

#include <cstring>
#include <vector>

#include "spu/spu_cd_input.h"
#include "spu/spu_internal.h"

namespace {
uint64_t s_underflow = 0;
}

namespace cvx_spu {

bool cd_take(int16_t* l, int16_t* r) {
    int16_t f[2];
    if (spu_cd_audio_take(f, 1) != 1) return false;
    *l = f[0];
    *r = f[1];
    return true;
}

uint64_t cd_pushed() { return spu_cd_audio_pushed(); }
uint32_t cd_queued() { return spu_cd_audio_queued(); }
void cd_note_underflow() { ++s_underflow; }
uint64_t cd_underflows() { return s_underflow; }

void cd_reset_all() {
    spu_cd_audio_reset();
    s_underflow = 0;
}

}  // namespace cvx_spu

extern "C" {

int32_t g_spu_cd_restored = 0;

uint64_t spu_cd_audio_underflow(void) { return s_underflow; }

uint32_t spu_cd_snapshot_bytes(void) { return 4u + 4u * spu_cd_audio_queued(); }

void spu_cd_snapshot_write(uint8_t* buf) {
    if (!buf) return;
    const uint32_t n = spu_cd_audio_queued();
    buf[0] = static_cast<uint8_t>(n);
    buf[1] = static_cast<uint8_t>(n >> 8);
    buf[2] = static_cast<uint8_t>(n >> 16);
    buf[3] = static_cast<uint8_t>(n >> 24);
    // Frames are 16-bit little-endian left then right, which is the in-memory layout here.
    std::vector<int16_t> tmp(2u * n);
    const uint32_t got = spu_cd_audio_peek(tmp.data(), n);
    for (uint32_t i = 0; i < 2u * got; ++i) {
        const uint16_t w = static_cast<uint16_t>(tmp[i]);
        buf[4 + 2 * i] = static_cast<uint8_t>(w);
        buf[5 + 2 * i] = static_cast<uint8_t>(w >> 8);
    }
}

int spu_cd_snapshot_read(const uint8_t* buf, uint32_t len) {
    if (!buf || len < 4) return 0;
    const uint32_t n = buf[0] | (buf[1] << 8) | (buf[2] << 16) | (static_cast<uint32_t>(buf[3]) << 24);
    if (n > SPU_CD_RING_FRAMES || len != 4u * n + 4u) return 0;
    std::vector<int16_t> tmp(2u * n);
    for (uint32_t i = 0; i < 2u * n; ++i)
        tmp[i] = static_cast<int16_t>(static_cast<uint16_t>(buf[4 + 2 * i] | (buf[5 + 2 * i] << 8)));
    // The ring's owner offers reset and push only: the restored frames start at position 0, but
    // the push counter restarts from the restored count.
    spu_cd_audio_reset();
    if (n) spu_cd_audio_push(tmp.data(), static_cast<int>(n));
    g_spu_cd_restored = 1;
    return 1;
}

}  // extern "C"
