// Records pushed through the render thread's command ring to its consumer thread.
#include "gl/gl_rt_ring.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>

namespace {

// The timed loop reserves a record, fills its payload and commits it, while execute, handed to the
// ring through RtConfig, reads the payload back and adds to this shared sum.
std::atomic<uint64_t> g_sum{0};

void execute(void*, const RtRecord* rec, const void* payload) {
    uint32_t v = 0;
    // Copies four bytes, so a payload must hold at least that many; the registered sizes are 16
    // and 256.
    std::memcpy(&v, payload, sizeof v);
    g_sum.fetch_add(v + rec->payload_bytes, std::memory_order_relaxed);
}
void context(void*, int) {}

void BM_RingRecords(benchmark::State& state) {
    const auto payload = static_cast<uint32_t>(state.range(0));
    RtConfig cfg{RT_RING_GL_BYTES, 2, execute, context, nullptr, nullptr};
    if (!rt_start(&cfg)) {
        state.SkipWithError("the ring did not start");
        return;
    }
    uint64_t n = 0;
    for (auto _ : state) {
        auto* p = static_cast<uint8_t*>(rt_cmd_begin(1, 0, payload));
        std::memset(p, static_cast<int>(n & 0xFF), payload);
        rt_cmd_commit();
        if ((++n & 1023) == 0) rt_frame_end();
    }
    rt_drain();
    rt_stop();
    state.SetItemsProcessed(static_cast<int64_t>(n));
    // Counts the payload rounded up to 16 bytes plus 16 more: 16 gives 32, 256 gives 272.
    state.SetBytesProcessed(static_cast<int64_t>(n) * ((payload + 31) & ~15u));
}
BENCHMARK(BM_RingRecords)->Arg(16)->Arg(256)->UseRealTime();

}  // namespace
