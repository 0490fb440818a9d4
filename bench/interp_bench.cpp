// Interpreter throughput on a CPU-bound guest loop (ALU, branches, RAM loads and stores) run
// through the dispatch fallback with every per-instruction duty on: instructions per second
// and the ratio to the console's 33.8688 MHz.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/bios_dispatch.h"
#include "machine/bios_registry.h"
#include "core/interp/interp.h"
#include "core/interp/interp_fast.h"
#include "core/interp_iface.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_state.h"
#include "widescreen/widescreen.h"

// The guest programs' C built for the host, for the answers they must give.
#define HOST_BUILD 1
#ifdef CVX_GUEST_DIR
namespace host_algo {
#include "guest/interp_algo.c"
}
#endif
#ifdef CVX_BENCH_GUEST_DIR
namespace host_cpu_bench {
#include "bench/guest/cpu_bench.c"
}
#endif
#undef HOST_BUILD

// The build's training run (interp_train, CVX_TRAINING) runs each case a fixed number of times,
// about 50 ms of it, so the profile it leaves, and the interpreter compiled from it, do not
// depend on the machine's speed, and no case outweighs the others, except the CPU-bound guest
// program's rounds: a program's own code (calls, loads, stores, multiplies in decoded runs) is
// the road the real program spends its time on, so it is given a few times the others' share.
#ifdef CVX_TRAINING
#define CVX_BENCHMARK(fn, training_iterations) BENCHMARK(fn)->Iterations(training_iterations)
#else
#define CVX_BENCHMARK(fn, training_iterations) BENCHMARK(fn)->Unit(benchmark::kMillisecond)
#endif

namespace {

void boot() {
    static bool done = false;
    if (done) return;
    // One file per process: runs side by side (profiler passes) must not remove each other's image.
    const std::string path = "/tmp/cvx_interp_bench_bios_" + std::to_string(::getpid()) + ".bin";
    std::vector<unsigned char> image(PSX_BIOS_BYTES, 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    memory_init(path.c_str());
    std::remove(path.c_str());
    psx_cycles_reset_for_boot();
    // Calls the guest makes from game text go through the active backend's dispatcher.
    psx_bios_activate(&OpenBIOS_psx_bios_backend);
    const uint32_t base = 0x80100000u;
    const uint32_t code[] = {
        0x3C088012u,  // lui   t0, 0x8012
        0x24090000u,  // addiu t1, zero, 0
        0x240A03E8u,  // addiu t2, zero, 1000
        0x8D0B0000u,  // loop: lw t3, 0(t0)
        0x01696021u,  // addu  t4, t3, t1
        0x018A6026u,  // xor   t4, t4, t2
        0x000C68C0u,  // sll   t5, t4, 3
        0xAD0C0004u,  // sw    t4, 4(t0)
        0x25290001u,  // addiu t1, t1, 1
        0x152AFFF9u,  // bne   t1, t2, loop
        0x01CD7021u,  // addu  t6, t6, t5 (delay slot)
        0x08040001u,  // j     0x80100004
        0x00000000u,  // nop
    };
    for (uint32_t i = 0; i < sizeof code / 4; ++i) psx_write_word(base + 4 * i, code[i]);
    dirty_ram_mark_executable_range(0x100000u, sizeof code);
    done = true;
}

// Runs the loop through the dispatch fallback for the benchmark's iterations and reports the
// instruction rate.
void run_dirty_loop(benchmark::State& state) {
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    cpu.pc = 0x80100000u;
    const uint64_t start = g_dirty_ram_insns_run;
    for (auto _ : state) {
        dirty_ram_dispatch(&cpu, cpu.pc, 0);  // yields at the instruction guard
    }
    const double insns = static_cast<double>(g_dirty_ram_insns_run - start);
    state.SetItemsProcessed(static_cast<int64_t>(insns));
    state.counters["insn_per_s"] = benchmark::Counter(insns, benchmark::Counter::kIsRate);
    state.counters["x_33_8688MHz"] = benchmark::Counter(insns / 33868800.0, benchmark::Counter::kIsRate);
    state.counters["guest_insns"] = insns;
}

void BM_InterpDirtyLoop(benchmark::State& state) {
    boot();
    run_dirty_loop(state);
}
CVX_BENCHMARK(BM_InterpDirtyLoop, 4);

// The same loop with 256 sites in every cull-site list of the widescreen layer (none of them in
// the loop) and the picture widened: every ALU, branch and load instruction asks the layer.
void BM_InterpDirtyLoopWsSites(benchmark::State& state) {
    boot();
    std::vector<uint32_t> sites(256);
    for (uint32_t i = 0; i < 256; ++i) sites[i] = 0x80194000u + 8u * i;
    const int n = 256;
    const uint32_t* a = sites.data();
    gpu_ws_set_cull_screen_x_sites(a, n);
    gpu_ws_set_explicit_cull_sites(a, n, a, n, a, n);
    gpu_ws_set_bias_lower_cull_sites(a, n);
    gpu_ws_set_slti_lower_cull_sites(a, n);
    gpu_ws_set_negsub_cull_sites(a, n);
    gpu_ws_set_vxrange_cull_sites(a, n);
    gpu_ws_set_depth_cull_sites(a, n);
    gpu_ws_set_plane_nx_sites(a, n);
    gpu_ws_set_xclip_load_sites(a, n);
    gpu_ws_set_branch_cull_sites(a, n, a, n, a, n);
    gpu_ws_set_clip_edge_x_load_sites(a, n, 320);
    std::vector<uint32_t> words(256, 0x2842000Au);
    std::vector<int32_t> ones(256, 1);
    gpu_ws_set_cull_keep_sites(a, words.data(), ones.data(), n);
    gpu_ws_set_packed_x_sites(a, words.data(), n);
    gpu_ws_set_masked_reject_sites(a, words.data(), words.data(), n);
    gpu_ws_set_angle_sites(a, words.data(), n);
    gpu_ws_set_cull_scale_sites(a, words.data(), ones.data(), ones.data(), n);
    gpu_ws_set_signed_x_bound_sites(a, words.data(), 64);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    run_dirty_loop(state);
    gpu_ws_reset_all();
}
CVX_BENCHMARK(BM_InterpDirtyLoopWsSites, 1);

// A cross-compiled guest program placed in the game's text, whose RAM is clean: every control
// transfer passes the dispatcher, as a game's interpreted code does while no translated code is
// linked. Every case loads its program again (they share the address). Answers the function
// the first JAL of its _start calls (0: not built).
uint32_t load_guest(const char* path) {
    boot();
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::vector<unsigned char> b(1 << 20);
    const size_t n = std::fread(b.data(), 1, b.size(), f);
    std::fclose(f);
    auto le = [&](size_t o) { return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24; };
    if (n < 2048) return 0;
    const uint32_t entry = le(0x10), addr = le(0x18), size = le(0x1C);
    if (n < 2048u + size || entry < addr || entry - addr + 64u > size) return 0;
    for (uint32_t i = 0; i < size; i += 4) psx_host_write_word(addr + i, le(2048 + i));
    dirty_ram_reset_for_boot();
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t w = le(2048 + (entry - addr) + 4 * i);
        if ((w >> 26) == 3u) return (entry & 0xF0000000u) | ((w & 0x3FFFFFFu) << 2);
    }
    return 0;
}

// Writes a benchmark's guest code at `base`.
template <size_t N>
void place_code(uint32_t base, const uint32_t (&code)[N]) {
    for (uint32_t i = 0; i < N; ++i) psx_host_write_word(base + 4 * i, code[i]);
}

// Calls the guest function at fn(a0) in clean game text for the benchmark's iterations, each
// answer (v0) checked against `want`; reports guest instructions and cycles per second of wall
// time.
void run_guest_call(benchmark::State& state, uint32_t fn, uint32_t a0, uint32_t want) {
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    const uint32_t stop = 0x80000F00u;
    const uint64_t start = g_dirty_ram_insns_run;
    const uint64_t cyc0 = psx_get_cycle_count();
    const uint64_t fast0 = g_interp_fast_insns;
    const uint64_t steady0 = g_interp_steady_rounds;
    const uint64_t steps0 = g_interp_steady_steps;
    const uint64_t blocks0 = g_dirty_ram_blocks_run;
    const uint64_t fast_runs0 = g_interp_fast_runs;
    for (auto _ : state) {
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = stop;
        cpu.gpr[4] = a0;
        cpu.gpr[2] = 0;
        psx_dispatch_impl(&cpu, fn, stop);
        if (cpu.gpr[2] != want) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "wrong answer from the guest program: 0x%08X (pc 0x%08X)", cpu.gpr[2], cpu.pc);
            state.SkipWithError(msg);
            return;
        }
    }
    const double insns = static_cast<double>(g_dirty_ram_insns_run - start);
    const double cycles = static_cast<double>(psx_get_cycle_count() - cyc0);
    state.SetItemsProcessed(static_cast<int64_t>(insns));
    state.counters["insn_per_s"] = benchmark::Counter(insns, benchmark::Counter::kIsRate);
    state.counters["cycles_per_s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(cycles / 33868800.0, benchmark::Counter::kIsRate);
    state.counters["guest_insns"] = insns;
    state.counters["steady_rounds"] = static_cast<double>(g_interp_steady_rounds - steady0);
    state.counters["steady_steps"] = static_cast<double>(g_interp_steady_steps - steps0);
    // The fast path's count is a run's body and its close; the delay slot after it is the
    // delay-slot executor's, so fast_share stays under (n - 1) / n for blocks of n instructions
    // even when every instruction ran in a run. The block length tells how far under.
    const double blocks = static_cast<double>(std::max<uint64_t>(1, g_dirty_ram_blocks_run - blocks0));
    const double fast_runs = static_cast<double>(std::max<uint64_t>(1, g_interp_fast_runs - fast_runs0));
    state.counters["insns_per_block"] = insns / blocks;
    state.counters["insns_per_fast_run"] = static_cast<double>(g_interp_fast_insns - fast0) / fast_runs;
    state.counters["fast_share"] = insns > 0 ? static_cast<double>(g_interp_fast_insns - fast0) / insns : 0.0;
}

// Loads the guest program at `path` and calls its function as run_guest_call does.
void run_guest_program(benchmark::State& state, const char* path, uint32_t a0, uint32_t want) {
    const uint32_t fn = load_guest(path);
    if (!fn) {
        state.SkipWithError("guest program not built");
        return;
    }
    run_guest_call(state, fn, a0, want);
}

#ifdef CVX_GUEST_DIR
// interp_algo (checksums, insertion sort, recursion); one iteration is one call of its main
// function, its answer checked.
void BM_InterpGameText(benchmark::State& state) {
    run_guest_program(state, CVX_GUEST_DIR "/interp_algo.exe", 0, host_algo::algo_run());
}
CVX_BENCHMARK(BM_InterpGameText, 100);
#endif

#ifdef CVX_BENCH_GUEST_DIR
// The CPU-bound guest benchmark: one round of CRC-32 over 8 KiB, a quicksort of 1,024 words and
// a recursive Fibonacci per iteration, its answer checked against the same C on the host.
void BM_GuestCpuBench(benchmark::State& state) {
    run_guest_program(state, CVX_BENCH_GUEST_DIR "/cpu_bench.exe", 1, host_cpu_bench::cpu_bench_run(1));
}
CVX_BENCHMARK(BM_GuestCpuBench, 20);

// Four rounds of the same program per iteration: round r recurses to Fibonacci 16 + (r & 3), so
// these take each depth in turn, as a disc that runs the program for many rounds does. The
// deeper recursions make calls a larger share of the work than in the one round above.
void BM_GuestCpuBenchRounds(benchmark::State& state) {
    run_guest_program(state, CVX_BENCH_GUEST_DIR "/cpu_bench.exe", 4, host_cpu_bench::cpu_bench_run(4));
}
CVX_BENCHMARK(BM_GuestCpuBenchRounds, 20);
#endif

// A wait loop in clean game text, the shape a program's wait for vblank takes while its frame
// work is done: a load of the counter, a step of the timeout count and the branch back, so a
// dispatch comes every four instructions and the records of each transfer are most of the cost.
// The counter word reads 1 and never moves, so the loop ends on its timeout count (65,536
// rounds) with their sum in v0.
void BM_InterpWaitLoop(benchmark::State& state) {
    boot();
    const uint32_t base = 0x80060000u;
    const uint32_t code[] = {
        0x3C048018u,  // lui   a0, 0x8018 (the counter at 0x80180000)
        0x24080000u,  // addiu t0, zero, 0
        0x3C0A0001u,  // lui   t2, 1 (65,536 rounds)
        0x8C890000u,  // loop: lw t1, 0(a0)
        0x25080001u,  // addiu t0, t0, 1
        0x150AFFFDu,  // bne   t0, t2, loop
        0x00491021u,  // addu  v0, v0, t1 (delay slot)
        0x03E00008u,  // jr    ra
        0x00000000u,  // nop
    };
    place_code(base, code);
    psx_host_write_word(0x80180000u, 1);
    dirty_ram_reset_for_boot();  // the text is clean, as a loaded game's is
    run_guest_call(state, base, 0, 65536u);
}
CVX_BENCHMARK(BM_InterpWaitLoop, 15);

// The vblank wait as the outside programs' SDK compiles it: a timeout test and the counter's
// load and compare, each closed by a branch, so every round is two dispatches that alternate
// (a branch and its delay slot, then a load, a no-op, the compare and the count step). The
// counter never moves here, so the loop ends when the timeout counts down.
void BM_InterpTimedWaitLoop(benchmark::State& state) {
    boot();
    const uint32_t base = 0x80060000u;
    const uint32_t code[] = {
        0x3C1C8018u,  // lui   gp, 0x8018 (the counter at 0x80180000)
        0x3C020001u,  // lui   v0, 1 (65,536 rounds)
        0x8F840000u,  // lw    a0, 0(gp)
        0x10000003u,  // b     test
        0x00000000u,  // nop
        0x10400005u,  // wait: beqz v0, out
        0x00000000u,  // nop
        0x8F830000u,  // test: lw v1, 0(gp)
        0x00000000u,  // nop
        0x1083FFFBu,  // beq   a0, v1, wait
        0x2442FFFFu,  // addiu v0, v0, -1 (delay slot)
        0x03E00008u,  // out: jr ra
        0x00000000u,  // nop
    };
    place_code(base, code);
    psx_host_write_word(0x80180000u, 1);
    dirty_ram_reset_for_boot();
    // The 65,536th compare's delay slot leaves v0 at 0, which the next test takes out.
    run_guest_call(state, base, 0, 0u);
}
CVX_BENCHMARK(BM_InterpTimedWaitLoop, 250);

// A fill loop as compilers make one for a generated table: a multiply, its lo read and the step,
// with the byte store in the branch's delay slot (8,192 rounds), so each round is a multiply's
// busy period and stall and a store made as a run's delay slot.
void BM_InterpFillLoop(benchmark::State& state) {
    boot();
    const uint32_t base = 0x80060000u;
    const uint32_t code[] = {
        0x3C048018u,  // lui   a0, 0x8018 (the buffer at 0x80180000)
        0x3C0B8018u,  // lui   t3, 0x8018
        0x356B2000u,  // ori   t3, t3, 0x2000 (its end, 8 KiB on)
        0x3C160019u,  // lui   s6, 0x19
        0x26D6660Du,  // addiu s6, s6, 0x660D (1664525)
        0x3C1E3C6Eu,  // lui   s8, 0x3C6E
        0x37DEF35Fu,  // ori   s8, s8, 0xF35F (1013904223)
        0x00760018u,  // loop: mult v1, s6
        0x24840001u,  // addiu a0, a0, 1
        0x00001812u,  // mflo  v1
        0x007E1821u,  // addu  v1, v1, s8
        0x00032E02u,  // srl   a1, v1, 24
        0x1564FFFAu,  // bne   t3, a0, loop
        0xA085FFFFu,  // sb    a1, -1(a0) (delay slot)
        0x03E00008u,  // jr    ra
        0x00001025u,  // move  v0, zero (delay slot)
    };
    place_code(base, code);
    dirty_ram_reset_for_boot();
    run_guest_call(state, base, 0, 0u);
}
CVX_BENCHMARK(BM_InterpFillLoop, 60);

// A vertex loop as a 3D program's transform makes one: two GTE loads of a vertex, its perspective
// transform, and the store of its screen position, which waits for the transform (4,096
// vertices), so each round is a GTE command and the moves around it.
void BM_InterpGteLoop(benchmark::State& state) {
    boot();
    const uint32_t base = 0x80060000u;
    const uint32_t code[] = {
        0x3C048018u,  // lui   a0, 0x8018 (the vertices at 0x80180000, 8 bytes each)
        0x3C058019u,  // lui   a1, 0x8019 (the screen positions at 0x80190000)
        0x3C0B8018u,  // lui   t3, 0x8018
        0x356B8000u,  // ori   t3, t3, 0x8000 (their end, 32 KiB on)
        0xC8800000u,  // loop: lwc2 VXY0, 0(a0)
        0xC8810004u,  // lwc2  VZ0, 4(a0)
        0x4A180001u,  // rtps
        0xE8AE0000u,  // swc2  SXY2, 0(a1)
        0x24840008u,  // addiu a0, a0, 8
        0x148BFFFAu,  // bne   a0, t3, loop
        0x24A50004u,  // addiu a1, a1, 4 (delay slot)
        0x03E00008u,  // jr    ra
        0x00001025u,  // move  v0, zero (delay slot)
    };
    place_code(base, code);
    dirty_ram_reset_for_boot();
    run_guest_call(state, base, 0, 0u);
}
CVX_BENCHMARK(BM_InterpGteLoop, 40);

// A table-driven checksum's inner loop as compilers make it: a byte load, the index worked out,
// a word load from the table and the step, with the checksum's shift folded in by the branch's
// delay slot (8,192 rounds over 8 KiB). Its runs are pure, so the chain knows every transfer:
// what it measures is a run with two loads and their timing steps, and the transfer's records.
void BM_InterpChecksumLoop(benchmark::State& state) {
    boot();
    const uint32_t base = 0x80060000u, buf = 0x80180000u, table = 0x80190000u, bytes = 0x2000u;
    const uint32_t code[] = {
        0x3C0B8018u,  // lui   t3, 0x8018 (the buffer)
        0x3C178018u,  // lui   s7, 0x8018
        0x36F72000u,  // ori   s7, s7, 0x2000 (its end)
        0x3C128019u,  // lui   s2, 0x8019 (the table)
        0x240AFFFFu,  // li    t2, -1
        0x91620000u,  // loop: lbu v0, 0(t3)
        0x000A2202u,  // srl   a0, t2, 8
        0x004A1026u,  // xor   v0, v0, t2
        0x304200FFu,  // andi  v0, v0, 0xFF
        0x00021080u,  // sll   v0, v0, 2
        0x02421021u,  // addu  v0, s2, v0
        0x8C4A0000u,  // lw    t2, 0(v0)
        0x256B0001u,  // addiu t3, t3, 1
        0x16EBFFF7u,  // bne   s7, t3, loop
        0x01445026u,  // xor   t2, t2, a0 (delay slot)
        0x03E00008u,  // jr    ra
        0x01401025u,  // move  v0, t2 (delay slot)
    };
    place_code(base, code);
    std::vector<uint8_t> data(bytes);
    for (uint32_t i = 0; i < bytes; i += 4) {
        const uint32_t w = i * 0x9E3779B1u;
        psx_host_write_word(buf + i, w);
        for (uint32_t b = 0; b < 4; ++b) data[i + b] = static_cast<uint8_t>(w >> (8 * b));
    }
    uint32_t words[256];
    for (uint32_t i = 0; i < 256; ++i) {
        words[i] = 4u * i * 0x85EBCA6Bu;
        psx_host_write_word(table + 4u * i, words[i]);
    }
    uint32_t want = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < bytes; ++i) want = words[(want ^ data[i]) & 0xFFu] ^ (want >> 8);
    dirty_ram_reset_for_boot();
    run_guest_call(state, base, 0, want);
}
CVX_BENCHMARK(BM_InterpChecksumLoop, 75);

// A loop of calls to a leaf function in clean game text, as a program calls its small helpers:
// every round is a call and its return, so the cost of the round trip through the call's
// routing is most of what this measures (65,536 calls, each adding one to v0).
void BM_InterpCallLoop(benchmark::State& state) {
    boot();
    const uint32_t base = 0x80060000u, leaf = base + 0x40u;
    const uint32_t code[] = {
        0x03E08021u,                               // addu  s0, ra, zero
        0x3C110001u,                               // lui   s1, 1 (65,536 rounds)
        0x0C000000u | ((leaf >> 2) & 0x3FFFFFFu),  // loop: jal leaf
        0x2631FFFFu,                               // addiu s1, s1, -1 (delay slot)
        0x1620FFFDu,                               // bnez  s1, loop
        0x00000000u,                               // nop
        0x02000008u,                               // jr    s0
        0x00000000u,                               // nop
    };
    place_code(base, code);
    psx_host_write_word(leaf, 0x03E00008u);       // leaf: jr ra
    psx_host_write_word(leaf + 4u, 0x24420001u);  //       addiu v0, v0, 1 (delay slot)
    dirty_ram_reset_for_boot();
    run_guest_call(state, base, 0, 65536u);
}
CVX_BENCHMARK(BM_InterpCallLoop, 4);

void bench_entry(CPUState*, uint32_t) {}

// The same loop with 64 instruction hooks and 64 function-entry hooks armed away from the code
// it runs: every instruction pays the armed path's lookups but no hook fires.
void BM_InterpDirtyLoopHooksArmed(benchmark::State& state) {
    boot();
    using namespace CorvantixV4;
    mod_clear_plugins_for_tests();
    for (uint32_t i = 0; i < 64; ++i) {
        psx_mod_register_instruction_plugin("bench.hooks", 0x80200000u + 8 * i, 0x00000000u, bench_entry);
        psx_mod_register_function_entry_plugin("bench.hooks", 0x80300000u + 16 * i, bench_entry);
    }
    RuntimeMods& s = mod_runtime_state();
    s.committed.ok = true;
    s.committed.plugins = {{"bench.hooks", "bench", "hooks"}};
    clear_function_entry_hooks();
    build_function_entry_hooks(s);
    run_dirty_loop(state);
    state.counters["hooks_armed"] = static_cast<double>(g_psx_mod_instruction_hooks + g_psx_mod_function_entry_hooks);
    clear_function_entry_hooks();
    s.committed = ModResolution();
    mod_clear_plugins_for_tests();
}
CVX_BENCHMARK(BM_InterpDirtyLoopHooksArmed, 1);

}  // namespace
