// One second of SPU output (44,100 frames) with all 24 voices sounding: looping ADPCM blocks,
// volume sweeps, pitch modulation, noise and reverb on.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "machine/psx_cycles.h"
#include "spu/spu.h"

namespace {

// Register writes build a scene once, then each iteration moves the shared cycle counter forward,
// lets the SPU catch up to it and flushes the output.
constexpr uint32_t kBase = 0x1F801C00u;

void setup_scene() {
    psx_cycle_count = 0;
    spu_init();
    uint8_t blk[64];
    for (int i = 0; i < 64; ++i) blk[i] = static_cast<uint8_t>(i * 29 + 7);
    // Block headers replace the pattern at 0, 16, 32 and 48. Flag 4 marks the loop start and flag
    // 3 in the last block jumps back to it, so voices keep sounding however many iterations run.
    blk[0] = 0x23;
    blk[1] = 0x04;
    blk[16] = 0x14;
    blk[17] = 0x00;
    blk[32] = 0x32;
    blk[33] = 0x00;
    blk[48] = 0x41;
    blk[49] = 0x03;
    spu_write(kBase + 0x1A6, 0x1000 / 8);
    for (int i = 0; i < 64; i += 2) spu_write(kBase + 0x1A8, blk[i] | (blk[i + 1] << 8));
    spu_write(kBase + 0x1A2, 0xE000);
    for (uint32_t off = 0x1C0; off < 0x200; off += 2) spu_write(kBase + off, (off * 0x51) & 0x1FFF);
    spu_write(kBase + 0x184, 0x3000);
    spu_write(kBase + 0x186, 0x3000);
    spu_write(kBase + 0x1AA, 0x8000 | 0x80 | (10 << 10));
    spu_write(kBase + 0x180, 0x3FFF);
    spu_write(kBase + 0x182, 0x8000 | 0x30);
    for (int v = 0; v < 24; ++v) {
        spu_write(kBase + v * 16 + 0, v & 1 ? 0x8000 | 0x28 : 0x1000);
        spu_write(kBase + v * 16 + 2, 0x1000);
        // Pitch rises from 0x600 to 0x24A3 at voice 23, about 0.38 to 2.3 times the 0x1000 base
        // rate.
        spu_write(kBase + v * 16 + 4, static_cast<uint32_t>(0x600 + v * 0x155));
        spu_write(kBase + v * 16 + 6, 0x1000 / 8);
        spu_write(kBase + v * 16 + 8, 0x1F8F);
        spu_write(kBase + v * 16 + 10, 0x1FC4);
    }
    spu_write(kBase + 0x190, 0x0F00);
    spu_write(kBase + 0x194, 0x0001);
    spu_write(kBase + 0x198, 0xFFFF);
    spu_write(kBase + 0x19A, 0x00FF);
    // Key-on comes last, once samples and voice settings are in place: 16 voices here, the other 8
    // below.
    spu_write(kBase + 0x188, 0xFFFF);
    spu_write(kBase + 0x18A, 0x00FF);
}

void BM_SpuOneSecond24Voices(benchmark::State& state) {
    setup_scene();
    for (auto _ : state) {
        // At 768 CPU cycles per frame, this is 33,868,800 cycles, one second.
        psx_cycle_count += 44100ull * 768;
        spu_catch_up();
        spu_output_flush();
    }
    state.SetItemsProcessed(state.iterations() * 44100);
}
BENCHMARK(BM_SpuOneSecond24Voices)->Unit(benchmark::kMillisecond);

}  // namespace
