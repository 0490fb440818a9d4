// The on-screen display's text composition: a three-line text laid out for reading and drawn into
// the ARGB image, as after every new message. Setting the status line marks the image for
// composing again without the log line a push prints.
#include <benchmark/benchmark.h>

#include "osd/host_osd.h"

namespace {

uint32_t fixed_now() { return 1000; }

void BM_OsdComposeThreeLines(benchmark::State& state) {
    host_osd_reset();
    host_osd_set_clock(fixed_now);
    const char* text =
        "Disc unavailable. The image files of disc 2 could not be opened; check the folder and choose again.";
    for (auto _ : state) {
        host_osd_set_status(text);
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        benchmark::DoNotOptimize(host_osd_image(&px, &w, &h));
        benchmark::DoNotOptimize(px);
    }
    host_osd_reset();
    host_osd_set_clock(nullptr);
}
BENCHMARK(BM_OsdComposeThreeLines)->Unit(benchmark::kMicrosecond);

}  // namespace
