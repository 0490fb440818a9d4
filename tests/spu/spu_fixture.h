// A fresh SPU at guest cycle 0, with helpers to advance guest time and to edit the saved
// section (the cleanest way to place a voice in an exact state).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/interrupts.h"
#include "machine/psx_cycles.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"
#include "spu/spu_mod.h"
#include "spu/spu_snapshot.h"

namespace spu_test {

constexpr uint32_t kBase = 0x1F801C00u;
constexpr uint32_t kVoiceRec = 114;

inline uint32_t voice_off(int v) { return 512 + kVoiceRec * static_cast<uint32_t>(v); }

inline void put16(std::vector<uint8_t>& b, uint32_t off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, uint32_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t get16(const std::vector<uint8_t>& b, uint32_t off) {
    return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}
inline uint32_t get32(const std::vector<uint8_t>& b, uint32_t off) {
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

class SpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycle_count = 0;
        i_stat = 0;
        audio_trace_init();
        spu_init();
    }
    void TearDown() override {
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(nullptr);
        psx_cycle_count = 0;
    }

    void frames(uint64_t n) {
        psx_cycle_count += n * 768;
        spu_catch_up();
    }
    void wr(uint32_t off, uint32_t v) { spu_write(kBase + off, v); }
    uint16_t rd(uint32_t off) { return spu_read(kBase + off); }

    std::vector<uint8_t> save() {
        std::vector<uint8_t> b(spu_snapshot_bytes());
        spu_snapshot_write(b.data());
        return b;
    }
    void load(const std::vector<uint8_t>& b) { ASSERT_EQ(spu_snapshot_read(b.data(), static_cast<uint32_t>(b.size())), 1); }

    // Places voice v sounding at a fixed level: block samples `smp` (28) and history `hist` (3),
    // sustain phase with a rate that never moves, envelope `env`.
    void place_voice(int v, const int16_t* smp, const int16_t* hist, uint32_t idx, uint32_t phase, int16_t env) {
        wr(v * 16 + 0x0A, 0x1FC0);  // sustain rate 0x7F: the level stays put
        std::vector<uint8_t> b = save();
        const uint32_t o = voice_off(v);
        put32(b, o + 0, 1);
        for (int i = 0; i < 28; ++i) put16(b, o + 20 + 2 * i, static_cast<uint16_t>(smp[i]));
        for (int i = 0; i < 3; ++i) put16(b, o + 76 + 2 * i, static_cast<uint16_t>(hist[i]));
        put32(b, o + 82, idx);
        put32(b, o + 86, phase);
        put16(b, o + 95, static_cast<uint16_t>(env));
        b[o + 101] = 2;
        load(b);
    }
};

}  // namespace spu_test
