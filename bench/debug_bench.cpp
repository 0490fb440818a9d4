// The debug server's costs on hot paths: the poll sits on the interrupt check, the serial port
// and the interpreter loop, and the unknown-dispatch record on the dispatch miss path.
#include <benchmark/benchmark.h>


#include "debug/debug_client.h"  // the tests' loopback helpers
#include "debug/debug_server.h"
#include "machine/dispatch_trace.h"
#include "machine/host_profiler.h"

namespace {

void BM_PollServerNeverStarted(benchmark::State& state) {
    for (auto _ : state) debug_server_poll();
}
BENCHMARK(BM_PollServerNeverStarted);


void BM_PollServerIdle(benchmark::State& state) {
    static const bool started = [] {
        debug_server_init(cvx_test::free_loopback_port());
        return true;
    }();
    (void)started;
    for (auto _ : state) debug_server_poll();
}
BENCHMARK(BM_PollServerIdle);

void BM_UnknownDispatchRecord(benchmark::State& state) {
    uint32_t i = 0;
    for (auto _ : state) {
        psx_unknown_dispatch_record(0x80100000u + (i & 0xFF) * 4, (i & 0xFF) * 4, 0x80010000u, i, i + 1);
        ++i;
    }
}
BENCHMARK(BM_UnknownDispatchRecord);

// A host span short enough to be skipped (two clock reads) and one that is recorded.
void BM_HostSpanShort(benchmark::State& state) {
    for (auto _ : state) host_span_end(HOST_SPAN_DISC_READ, host_span_begin(), 0);
}
BENCHMARK(BM_HostSpanShort);

void BM_HostSpanRecorded(benchmark::State& state) {
    uint32_t i = 0;
    for (auto _ : state) host_span_record(HOST_SPAN_DISC_READ, 1000, 60, i++);
}
BENCHMARK(BM_HostSpanRecorded);

// One frame stamp: the ring slot, the page-fault count (getrusage) and the bytes read
// (/proc/self/io).
void BM_FrameStamp(benchmark::State& state) {
    uint64_t frame = 0;
    for (auto _ : state) host_frame_stamp(frame++, 1234, 0);
}
BENCHMARK(BM_FrameStamp);

// Making a 2 MiB read_ram reply (4 MiB of hex) from main RAM.
void BM_ReadRamReply2MiB(benchmark::State& state) {
    const char* line = "{\"cmd\":\"read_ram\",\"id\":1,\"addr\":\"0x80000000\",\"len\":2097152}";
    for (auto _ : state) {
        const char* reply = nullptr;
        benchmark::DoNotOptimize(debug_server_run_line_for_test(line, &reply));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2097152);
}
BENCHMARK(BM_ReadRamReply2MiB)->Unit(benchmark::kMillisecond);

}  // namespace
