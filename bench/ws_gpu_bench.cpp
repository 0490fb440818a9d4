// The widescreen layer's geometry hooks in the GPU front end: a few thousand small flat
// triangles per iteration with widescreen off and in projection mode at 16:9 during gameplay.
#include <benchmark/benchmark.h>

#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "widescreen/widescreen.h"

namespace {

void BM_GpuFlatTriangles(benchmark::State& state) {
    static bool init = false;
    if (!init) {
        gpu_init();
        init = true;
    }
    gpu_ws_reset_all();
    if (state.range(0) == 1) {
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1);
    }
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_write_gp0(0xE5000000u);
    constexpr int kPrims = 4000;
    for (auto _ : state) {
        for (int i = 0; i < kPrims; ++i) {
            const uint32_t x = static_cast<uint32_t>((i * 7) % 300), y = static_cast<uint32_t>((i * 3) % 220);
            gpu_write_gp0(0x20008040u);
            gpu_write_gp0((y << 16) | x);
            gpu_write_gp0((y << 16) | (x + 4));
            gpu_write_gp0(((y + 4) << 16) | x);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPrims);
    state.counters["time_per_packet"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPrims,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    gpu_ws_reset_all();
}
BENCHMARK(BM_GpuFlatTriangles)->ArgNames({"ws_mode"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
