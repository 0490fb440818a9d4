// Bus fast paths and the per-block cycle charge: the costs every guest load, store and block
// pays.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/native_inline.h"
#include "machine/cycle_scale.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"

namespace {

void boot() {
    static bool done = false;
    if (done) return;
    const std::string path = "/tmp/cvx_bench_bios.bin";
    std::vector<unsigned char> image(PSX_BIOS_BYTES, 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    memory_init(path.c_str());
    std::remove(path.c_str());
    psx_cycles_reset_for_boot();
    done = true;
}

void BM_BusReadWordRam(benchmark::State& state) {
    boot();
    uint32_t a = 0x80010000u, sum = 0;
    for (auto _ : state) {
        sum += psx_read_word(a);
        a = 0x80010000u + ((a + 4) & 0xFFFFu);
    }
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

}  // namespace
