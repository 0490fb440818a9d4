// Bus fast paths and the per-block cycle charge: the costs every guest load, store and block
// pays.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/native_inline.h"
#include "machine/cycle_scale.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "debug/debug_history.h"
#include "machine/debug_hooks.h"
#include "debug/mmio_trace.h"
#include "debug/write_trace.h"

namespace {

// Each benchmark calls this before its timed loop. The library may enter a benchmark function
// several times while it settles on an iteration count, so the static flag keeps memory set-up to
// once per process. Guest RAM and the cycle count therefore carry over from one case to the next
// unless a case resets them.
void boot() {
    static bool done = false;
    if (done) return;
    // The process id keeps two runs side by side from writing or removing each other's image.
    const std::string path = "/tmp/cvx_bench_bios_" + std::to_string(::getpid()) + ".bin";
    std::vector<unsigned char> image(PSX_BIOS_BYTES, 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    memory_init(path.c_str());
    // Removed only after memory_init has returned, since that call is given the path.
    std::remove(path.c_str());
    psx_cycles_reset_for_boot();
    done = true;
}

void BM_BusReadWordRam(benchmark::State& state) {
    boot();
    uint32_t a = 0x80010000u, sum = 0;
    for (auto _ : state) {
        sum += psx_read_word(a);
        // The mask wraps the walk within 64 KiB: after 0x8001FFFC, the sum 0x80020000 masks to 0
        // and the next address is 0x80010000 again. This works because the base's low 16 bits are
        // zero.
        a = 0x80010000u + ((a + 4) & 0xFFFFu);
    }
    // Without a use of the sum, the compiler could drop reads whose results are never needed.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusReadWordRam);

void BM_BusWriteWordRam(benchmark::State& state) {
    boot();
    uint32_t a = 0x80100000u, v = 0;
    for (auto _ : state) {
        psx_write_word(a, v++);
        a = 0x80100000u + ((a + 4) & 0xFFFFu);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusWriteWordRam);

void BM_BusReadByteScratchpad(benchmark::State& state) {
    boot();
    uint32_t a = 0x1F800000u, sum = 0;
    for (auto _ : state) {
        sum += psx_read_byte(a);
        // Wraps after 1 KiB: 0x1F8003FF + 1 masks to 0, which leads back to 0x1F800000.
        a = 0x1F800000u + ((a + 1) & 0x3FFu);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusReadByteScratchpad);

void BM_NativeSpanWordDirect(benchmark::State& state) {
    boot();
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    uint32_t a = 0x80010000u, sum = 0;
    for (auto _ : state) {
        // Walks the same addresses as BM_BusReadWordRam, so the two results compare the accessors
        // alone.
        sum += psx_native_span_word(&cpu, a);
        a = 0x80010000u + ((a + 4) & 0xFFFFu);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NativeSpanWordDirect);

// One block charge with the device service running at its natural deadlines (no devices are
// scheduled, so every 16,384 cycles).
void BM_CpuChargeBlock(benchmark::State& state) {
    boot();
    // boot() resets the count only on its first call, so this reset gives every run the same
    // starting point.
    psx_cycles_reset_for_boot();
    psx_guest_cycle_scale_reset();
    for (auto _ : state) psx_cpu_charge(7);
    benchmark::DoNotOptimize(psx_cycle_count);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CpuChargeBlock);

void BM_BatchedCharge(benchmark::State& state) {
    boot();
    psx_cycles_reset_for_boot();
    psx_guest_cycle_scale_reset();
    for (auto _ : state) psx_charge_batched(1);
    benchmark::DoNotOptimize(psx_cycle_count);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BatchedCharge);

// The store paths with the debug server's write gate clear (a session without the server) and
// set with its default traces (fingerprints, all-writes ring, the 22 default ranges, the
// interest table); `traced` stores land in a default range, so they also fill the main trace.
template <uint32_t Width>
void store_loop(benchmark::State& state, uint32_t base, bool gate) {
    boot();
    // A static in a template belongs to one instantiation, so the start-up below runs once per
    // Width, and for gate-clear runs too.
    static bool traces = false;
    if (!traces) {
        debug_server_history_init();
        write_trace_server_started();
        traces = true;
    }
    // Set after the start-up calls, so this run's choice is the value the loop sees.
    g_debug_write_trace_armed = gate ? 1 : 0;
    uint32_t a = base, v = 0;
    for (auto _ : state) {
        if (Width == 4) psx_write_word(a, v++);
        if (Width == 2) psx_write_half(a, static_cast<uint16_t>(v++));
        if (Width == 1) psx_write_byte(a, static_cast<uint8_t>(v++));
        // The traced base is not 64 KiB aligned, so it needs the small mask: 0x8009742C + 4 masks
        // to 0 and returns to 0x80097420, keeping stores within 16 bytes. With 0xFFFF, the first
        // step would land on 0x8009E844.
        a = base + ((a + Width) & (base == 0x80097420u ? 0xFu : 0xFFFFu));
    }
    // The flag is global, so it is cleared for the benchmarks that run next.
    g_debug_write_trace_armed = 0;
    state.SetItemsProcessed(state.iterations());
}
void BM_StoreWordGateClear(benchmark::State& s) { store_loop<4>(s, 0x80100000u, false); }
void BM_StoreHalfGateClear(benchmark::State& s) { store_loop<2>(s, 0x80100000u, false); }
void BM_StoreByteGateClear(benchmark::State& s) { store_loop<1>(s, 0x80100000u, false); }
// Same base and width as the gate-clear case, so the difference between them is the cost of the
// armed gate.
void BM_StoreWordServerTraces(benchmark::State& s) { store_loop<4>(s, 0x80100000u, true); }
void BM_StoreHalfServerTraces(benchmark::State& s) { store_loop<2>(s, 0x80100000u, true); }
void BM_StoreByteServerTraces(benchmark::State& s) { store_loop<1>(s, 0x80100000u, true); }
void BM_StoreWordServerTracesTraced(benchmark::State& s) { store_loop<4>(s, 0x80097420u, true); }
BENCHMARK(BM_StoreWordGateClear);
BENCHMARK(BM_StoreHalfGateClear);
BENCHMARK(BM_StoreByteGateClear);
BENCHMARK(BM_StoreWordServerTraces);
BENCHMARK(BM_StoreHalfServerTraces);
BENCHMARK(BM_StoreByteServerTraces);
BENCHMARK(BM_StoreWordServerTracesTraced);

// The device-register read path (I_MASK, inside a default read range) with the MMIO traces off
// and armed.
void mmio_read_loop(benchmark::State& state, bool armed) {
    boot();
    // Repeated on every entry, but outside the timed loop.
    debug_server_history_init();
    mmio_trace_server_started();
    g_debug_mmio_trace_armed = armed ? 1 : 0;
    uint32_t sum = 0;
    for (auto _ : state) sum += psx_read_word(0x1F801074u);
    g_debug_mmio_trace_armed = 0;
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
void BM_MmioReadTraceOff(benchmark::State& s) { mmio_read_loop(s, false); }
void BM_MmioReadTraceArmed(benchmark::State& s) { mmio_read_loop(s, true); }
BENCHMARK(BM_MmioReadTraceOff);
BENCHMARK(BM_MmioReadTraceArmed);

}  // namespace
