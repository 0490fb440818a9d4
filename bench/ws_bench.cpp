// The widescreen layer's drawing side: the UI prepass over an ordering table of 8,192 nodes
// holding 2,048 drawing packets (microseconds per frame), and the per-primitive cost of the HUD
// squash and the native-wide transforms through the GPU front end.
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "machine/memory.h"
#include "dma/gpu_ws_hooks.h"
#include "widescreen/widescreen.h"

namespace {

void boot() {
    static bool done = false;
    if (done) return;
    static std::vector<uint8_t> bios(512 * 1024, 0);
    memory_init_image(bios.data(), bios.size());
    gpu_init();
    done = true;
}

void environment() {
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_write_gp0(0xE5000000u);
}

// 8,192 nodes from 0x10000, 16 bytes apart: every fourth holds one small rectangle (2,048),
// the others are empty ranks.
constexpr uint32_t kHead = 0x10000;
void build_ot() {
    for (uint32_t i = 0; i < 8192; ++i) {
        const uint32_t a = kHead + 16 * i;
        const uint32_t next = i == 8191 ? 0xFFFFFFu : a + 16;
        if (i % 4 == 3) {
            const uint32_t x = (i * 7) % 300, y = (i * 3) % 220;
            psx_write_word(a, (3u << 24) | next);
            psx_write_word(a + 4, 0x60808080u);
            psx_write_word(a + 8, (y << 16) | x);
            psx_write_word(a + 12, (8u << 16) | 8u);
        } else {
            psx_write_word(a, next);
        }
    }
}

void BM_UiPrepass(benchmark::State& state) {
    boot();
    gpu_ws_reset_all();
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_ui_squash(1);
    environment();
    build_ot();
    for (auto _ : state) gpu_ws_prepass_linked_list(kHead);
    gpu_ws_reset_all();
}
BENCHMARK(BM_UiPrepass)->Unit(benchmark::kMicrosecond);

// Rectangles from guest memory: mode 0 (off), 1 (squash with the prepass item found for every
// packet) and 2 (native wide, HUD corners on).
void BM_HudTransforms(benchmark::State& state) {
    boot();
    gpu_ws_reset_all();
    const int mode = static_cast<int>(state.range(0));
    if (mode == 1) {
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_auto_ui_squash(1);
    } else if (mode == 2) {
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_nw_hud_corners(1);
    }
    gpu_ws_set_full_2d(1);
    environment();
    // 64 rectangles in one top-rank node.
    constexpr uint32_t kNode = 0x20000;
    psx_write_word(kNode, kNode + 0x400);
    const uint32_t node = kNode + 0x400;
    psx_write_word(node, (192u << 24) | 0xFFFFFFu);
    for (uint32_t i = 0; i < 64; ++i) {
        psx_write_word(node + 4 + 12 * i, 0x60808080u);
        psx_write_word(node + 8 + 12 * i, (((i * 3) % 220) << 16) | ((i * 37) % 300));
        psx_write_word(node + 12 + 12 * i, (8u << 16) | 8u);
    }
    gpu_ws_prepass_linked_list(kNode);
    std::vector<uint32_t> words(192);
    for (uint32_t i = 0; i < 192; ++i) words[i] = psx_read_word(node + 4 + 4 * i);
    for (auto _ : state) gpu_gp0_submit_node(node, 192, words.data());
    state.counters["ns_per_prim"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    gpu_ws_reset_all();
}
BENCHMARK(BM_HudTransforms)->ArgNames({"ws_mode"})->Arg(0)->Arg(1)->Arg(2);

}  // namespace
