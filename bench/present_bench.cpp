// The software present step's CPU composition of one frame: a 320x240 display at scale 1 (the
// GPU's per-pixel conversion), the same at scale 2 and 4 through the software rasteriser's
// high-resolution read-out, and a 640x480 24-bit movie frame staged for the window. Reported as
// time per frame (the share of a 60 Hz frame is that time over 16.7 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gl/sw_present.h"

namespace {

void fill_scene() {
    for (int i = 0; i < 64; ++i)
        gr_fill_rect((i * 37) % 300, (i * 53) % 220, 20, 20, static_cast<uint16_t>(0x0421u * (i % 31) + i));
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 1024; ++x) vram[y * GPU_VRAM_WIDTH + x] ^= static_cast<uint16_t>(x * 7 + y * 13);
}

void BM_ComposeDisplay(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    gr_set_backend(0);
    gpu_init();
    gr_set_scale(scale);
    fill_scene();
    GpuDisplayInfo info{};
    info.width = 320;
    info.height = 240;
    info.frame_height = 240;
    std::vector<uint32_t> out(static_cast<size_t>(640 * 576) * scale * scale);
    int w = 0, h = 0;
    for (auto _ : state) {
        present_compose_software(&info, out.data(), out.size(), scale, &w, &h);
        benchmark::DoNotOptimize(out.data());
    }
    if (w != 320 * scale) state.SkipWithError("the high-resolution read-out was not used");
    gr_set_scale(1);
}
BENCHMARK(BM_ComposeDisplay)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_Stage24BitMovieFrame(benchmark::State& state) {
    gr_set_backend(0);
    gpu_init();
    gr_set_scale(1);
    fill_scene();
    GpuDisplayInfo info{};
    info.width = 640;
    info.height = 480;
    info.frame_height = 480;
    info.depth24 = 1;
    std::vector<uint32_t> out(640u * 576u);
    int w = 0, h = 0;
    for (auto _ : state) {
        present_compose_software(&info, out.data(), out.size(), 1, &w, &h);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Stage24BitMovieFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
