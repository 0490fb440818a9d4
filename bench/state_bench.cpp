// Machine-state blob costs: the raw capture rewind takes every few frames (recycled buffer, VRAM
// through the dirty-row mirror with a few dirty rows), the raw load, a compressed slot file, and
// the part digests.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "machine/cpu_state.h"
#include "gpu/gpu_vram_dirty.h"
#include "state/boot_state.h"
#include "state/boot_state_machine.h"
#include "host/replay_host.h"
#include "machine/memory.h"
#include "base/host_sha256.h"
#include "state/netplay_state_digest.h"
#include "state/replay_checkpoint.h"
#include "state/snap_ring.h"

namespace {

struct Machine {
    CPUState cpu;
    Machine() {
        boot_state_machine_bring_up();
        psx_cpu_state_init(&cpu);
        cpu.pc = 0x80010000u;
        // Every load prints its timing line; the benchmark's own report is what matters here.
        std::freopen("/dev/null", "w", stderr);
    }
};
Machine& machine() {
    static Machine m;
    return m;
}

void BM_CaptureRaw(benchmark::State& state) {
    Machine& m = machine();
    gpu_vram_dirty_set_tracking(1);
    uint8_t* data = nullptr;
    size_t cap = 0, len = 0;
    boot_state_capture_raw(&m.cpu, 1, 0x80010000u, &data, &cap, &len);  // sizes the buffer, fills the mirror
    for (auto _ : state) {
        gpu_vram_dirty_mark_rows(100, static_cast<unsigned>(state.range(0)));
        if (!boot_state_capture_raw(&m.cpu, 1, 0x80010000u, &data, &cap, &len)) state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
    std::free(data);
    gpu_vram_dirty_set_tracking(0);
}
BENCHMARK(BM_CaptureRaw)->Arg(8)->Unit(benchmark::kMillisecond);

// Rewind as a run meets it: every capture goes to the ring's next entry (depth entries, all
// cycled, so each buffer is cold), after the guest dirtied RAM (a 64 KiB stride of writes over
// all 2 MiB) and the picture (first arg: VRAM rows). Second arg 0: VRAM dirty-row tracking off,
// every capture copies the whole VRAM (the cost without it); 1: on, as rewind runs, and a
// buffer handed back by the ring takes only the rows drawn since its blob was made.
void BM_CaptureRingCycle(benchmark::State& state) {
    Machine& m = machine();
    gpu_vram_dirty_set_tracking(state.range(1) != 0 ? 1 : 0);
    constexpr unsigned kDepth = 50;
    RbeSnapRing* ring = rbe_snap_ring_create(kDepth);
    uint32_t tick = 1;
    for (unsigned i = 0; i < kDepth + 1; ++i) psx_capture_ring_save(ring, tick++, &m.cpu, 1, 0x80010000u);
    uint8_t* ram = memory_get_ram_ptr();
    const uint32_t ram_bytes = memory_get_ram_bytes();
    for (auto _ : state) {
        for (uint32_t at = tick % 4096; at < ram_bytes; at += 4096) ram[at] = static_cast<uint8_t>(at + tick);
        gpu_vram_dirty_mark_rows(0, static_cast<unsigned>(state.range(0)));
        if (!psx_capture_ring_save(ring, tick++, &m.cpu, 1, 0x80010000u)) state.SkipWithError("capture failed");
    }
    rbe_snap_ring_destroy(ring);
    gpu_vram_dirty_set_tracking(0);
}
BENCHMARK(BM_CaptureRingCycle)->Args({8, 1})->Args({240, 1})->Args({8, 0})->Unit(benchmark::kMillisecond);

void BM_LoadRaw(benchmark::State& state) {
    Machine& m = machine();
    uint8_t* data = nullptr;
    size_t len = 0;
    boot_state_save_buffer_raw(&m.cpu, 1, 0x80010000u, &data, &len);
    for (auto _ : state)
        if (!boot_state_load_buffer_quiet(data, len, 1, 0x80010000u, &m.cpu)) state.SkipWithError("load failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
    std::free(data);
}
BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMillisecond);

void BM_SaveFileCompressed(benchmark::State& state) {
    Machine& m = machine();
    const std::string path = "/tmp/cvx_state_bench_" + std::to_string(::getpid()) + ".pst";
    for (auto _ : state)
        if (!boot_state_save(&m.cpu, 1, 0x80010000u, path.c_str())) state.SkipWithError("save failed");
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveFileCompressed)->Unit(benchmark::kMillisecond);

void BM_PartDigests(benchmark::State& state) {
    Machine& m = machine();
    uint32_t parts[7];
    for (auto _ : state) {
        netplay_core_digest_parts(&m.cpu, parts);
        benchmark::DoNotOptimize(netplay_av_digest());
        benchmark::DoNotOptimize(netplay_aux_digest());
        benchmark::DoNotOptimize(netplay_baseline_ext_digest());
    }
}
BENCHMARK(BM_PartDigests)->Unit(benchmark::kMillisecond);

// One replay checkpoint over the 2 MiB of main RAM: arg 0 through libcrypto, 1 through the own
// SHA-256 (a library that cannot be bound).
void BM_ReplayCheckpoint(benchmark::State& state) {
    machine();
    CorvantixV4::HostSha256 own{};
    CorvantixV4::HostSha256::bind(own, "libcorvantix-no-such-crypto.so");
    const CorvantixV4::HostSha256& table = state.range(0) ? own : *CorvantixV4::HostSha256::api();
    ReplayCheckpoint c{};
    for (auto _ : state) {
        replay_file_checkpoint_with(table, 60, g_psx_ram, 123456789, &c);
        benchmark::DoNotOptimize(c.page_hash[511]);
    }
    CorvantixV4::HostSha256::release(own);
}
BENCHMARK(BM_ReplayCheckpoint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The work of one recording boundary that takes a digest (every 60 frames): the four part
// digests through the host and the frame's 6-byte store.
void BM_ReplayBoundaryDigest(benchmark::State& state) {
    Machine& m = machine();
    replay_host_set_cpu(&m.cpu);
    static ReplayFrameInput frames[64];
    uint32_t n = 0;
    for (auto _ : state) {
        ReplayStateDigest d{};
        benchmark::DoNotOptimize(replay_host_state_digest(&d));
        frames[n++ & 63] = ReplayFrameInput{static_cast<uint16_t>(d.core), {0x80, 0x80, 0x80, 0x80}};
        benchmark::ClobberMemory();
    }
    replay_host_set_cpu(nullptr);
}
BENCHMARK(BM_ReplayBoundaryDigest)->Unit(benchmark::kMicrosecond);

}  // namespace
