// GTE throughput on the triangle set-up games do per polygon: RTPT, NCLIP and AVSZ3 through
// the same entry points translated code calls, with precision tracking off. Reports
// triangles per second over 100,000 distinct triangles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "machine/cpu_state.h"
#include "gte_bench_scene.h"
#include "gte/gte.h"
#include "gte/pgxp.h"

namespace {

using gte_bench::kTriangles;

using gte_bench::Triangle;
using gte_bench::make_triangles;
using gte_bench::setup;

void BM_GteTriangleSetup(benchmark::State& state) {
    pgxp_set_enabled(0);
    static const std::vector<Triangle> tris = make_triangles();
    CPUState cpu;
    setup(&cpu);
    uint32_t sink = 0;
    for (auto _ : state) {
        for (const Triangle& t : tris) {
            for (int v = 0; v < 3; ++v) {
                gte_write_data(&cpu, 2 * v, t.xy[v]);
                gte_write_data(&cpu, 2 * v + 1, t.z[v]);
            }
            gte_execute(&cpu, 0x00080030u);  // RTPT, sf
            gte_execute(&cpu, 0x01400006u);  // NCLIP
            if (static_cast<int32_t>(gte_read_data(&cpu, 24)) > 0) {
                gte_execute(&cpu, 0x0158002Du);  // AVSZ3
                sink += gte_read_data(&cpu, 7);
            }
        }
    }
    benchmark::DoNotOptimize(sink);
    state.counters["triangles_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kTriangles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GteTriangleSetup)->Unit(benchmark::kMillisecond);

}  // namespace
