// Cost of precision tracking: the GTE triangle set-up of gte_bench with PGXP on, each projected
// screen word stored to memory as translated code does (SWC2 + gte_precision_store_word), and
// the interpreter's per-instruction hooks on a LW / ADDIU / SW sequence. Reports triangles and
// hooked instructions per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "machine/cpu_state.h"
#include "gte_bench_scene.h"
#include "gte/gte.h"
#include "gte/pgxp.h"

namespace {

using gte_bench::kTriangles;
constexpr uint32_t kStore = 0x80100000u;

using gte_bench::Triangle;
using gte_bench::make_triangles;
using gte_bench::setup;

void BM_GteTriangleSetupPgxp(benchmark::State& state) {
    pgxp_set_enabled(1);
    static const std::vector<Triangle> tris = make_triangles();
    CPUState cpu;
    setup(&cpu);
    uint32_t sink = 0, slot = 0;
    for (auto _ : state) {
        for (const Triangle& t : tris) {
            for (int v = 0; v < 3; ++v) {
                gte_write_data(&cpu, 2 * v, t.xy[v]);
                gte_write_data(&cpu, 2 * v + 1, t.z[v]);
            }
            gte_execute(&cpu, 0x00080030u);  // RTPT, sf
            gte_execute(&cpu, 0x01400006u);  // NCLIP
            if (static_cast<int32_t>(gte_read_data(&cpu, 24)) > 0) {
                for (uint32_t r = 12; r <= 14; ++r) {
                    const uint32_t addr = kStore + ((slot++ & 0xFFFFu) << 2);
                    gte_precision_store_word(addr, r);
                }
                gte_execute(&cpu, 0x0158002Du);  // AVSZ3
                sink += gte_read_data(&cpu, 7);
            }
        }
    }
    pgxp_set_enabled(0);
    benchmark::DoNotOptimize(sink);
    state.counters["triangles_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kTriangles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GteTriangleSetupPgxp)->Unit(benchmark::kMillisecond);

void BM_PgxpCpuHooks(benchmark::State& state) {
    const bool cpu_mode = state.range(0) != 0;
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(cpu_mode);
    CPUState cpu{};
    constexpr uint32_t kLw = 0x23u << 26 | 9u << 21 | 8u << 16;          // lw r8, 0(r9)
    constexpr uint32_t kAddiu = 0x09u << 26 | 8u << 21 | 10u << 16 | 4;  // addiu r10, r8, 4
    constexpr uint32_t kSw = 0x2Bu << 26 | 9u << 21 | 10u << 16 | 4;     // sw r10, 4(r9)
    constexpr int kWords = 4096;
    for (int i = 0; i < kWords; ++i) psx_pgxp_store(&cpu, kSw, kStore + 8u * i, (uint32_t)i << 16 | (uint32_t)i);
    for (auto _ : state) {
        for (int i = 0; i < kWords; ++i) {
            const uint32_t a = kStore + 8u * i, v = (uint32_t)i << 16 | (uint32_t)i;
            psx_pgxp_load(&cpu, kLw, a, v);
            psx_pgxp_alu(&cpu, kAddiu, v + 4, v, 0);
            psx_pgxp_store(&cpu, kSw, a + 4, v + 4);
        }
    }
    pgxp_set_cpu_mode(0);
    pgxp_set_enabled(0);
    state.counters["instructions_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWords * 3, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PgxpCpuHooks)->Arg(0)->Arg(1);

}  // namespace
