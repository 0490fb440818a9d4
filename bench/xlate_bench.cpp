// Costs paid while the game runs with translations and HD movies installed: the text translation's
// check at every guest function entry (module idle; 1,000 table entries with argument registers
// pointing at non-text; a hit that writes the translation), and one HD movie lookup of a 320 x 240
// picture against the 40-frame test movie (the local pass near the last match, and the global pass
// after a new epoch), with the first lookup's one-time folder load.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/cpu_state.h"
#include "hd/gpu_fmv_hd.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "present/text_xlate.h"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("cvx_xlate_bench_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        fs::remove_all(scratch(), ec);
    }
} g_cleanup;

uint8_t* boot_ram() {
    static bool booted = false;
    if (!booted) {
        const std::vector<uint8_t> image(512 * 1024);
        memory_init_image(image.data(), image.size());
        psx_cycles_reset_for_boot();
        booted = true;
    }
    return memory_get_ram_ptr();
}

constexpr uint32_t kSource = 0x80100000u;  // "あいう" in Shift-JIS, the table's hit
constexpr uint32_t kZeros = 0x80110000u;

// A table of 1,000 entries; the last one translates the string at kSource.
void load_table() {
    cvx::xlate::testing_reset();
    const fs::path dir = scratch() / "xlate";
    fs::create_directories(dir / "translations");
    std::ofstream toml(dir / "translations" / "bench.toml");
    for (int i = 0; i < 999; ++i) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "82%02x82%02x83%02x", 0x9F + i % 80, 0x9F + (i / 80) % 80, 0x40 + i % 50);
        toml << "[[entry]]\nsrc_hex = \"" << hex << "\"\nen = \"Text " << i << "\"\n";
    }
    toml << "[[entry]]\nsrc_hex = \"82a082a282a4\"\nen = \"Hi\"\n";
    toml.close();
    ::unsetenv("PSX_LANG");
    ::unsetenv("PSX_XLATE_CAPTURE");
    std::fflush(stderr);
    text_xlate_init(dir.c_str(), "en");
}

CPUState cpu_with(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    CPUState cpu{};
    cpu.gpr[4] = a0, cpu.gpr[5] = a1, cpu.gpr[6] = a2, cpu.gpr[7] = a3;
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = 0x80012345u;
    return cpu;
}

void BM_XlateDispatchIdle(benchmark::State& state) {
    boot_ram();
    cvx::xlate::testing_reset();
    CPUState cpu = cpu_with(kSource, kZeros, 5, 0x1F801000u);
    for (auto _ : state) {
        text_xlate_on_dispatch(&cpu, 0x80010000u);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_XlateDispatchIdle);

void BM_XlateDispatchNonText(benchmark::State& state) {
    boot_ram();
    load_table();
    CPUState cpu = cpu_with(kZeros, 5, kZeros + 16, 0x1F801000u);
    for (auto _ : state) {
        text_xlate_on_dispatch(&cpu, 0x80010000u);
        benchmark::ClobberMemory();
    }
    cvx::xlate::testing_reset();
}
BENCHMARK(BM_XlateDispatchNonText);

void BM_XlateDispatchHit(benchmark::State& state) {
    uint8_t* ram = boot_ram();
    load_table();
    const uint8_t source[] = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x00};
    std::memcpy(ram + (kSource & 0x1FFFFF), source, sizeof source);
    CPUState cpu = cpu_with(kSource, 5, 0, 0);
    for (auto _ : state) {
        cpu.gpr[4] = kSource;
        text_xlate_on_dispatch(&cpu, 0x80010000u);
        benchmark::ClobberMemory();
    }
    if (cpu.gpr[4] == kSource) state.SkipWithError("the table's string was not replaced");
    cvx::xlate::testing_reset();
}
BENCHMARK(BM_XlateDispatchHit);

// The 320 x 240 picture of source frame `frame` of the test movie (16 x 16 cells of grey).
std::vector<uint32_t> movie_picture(int frame) {
    std::vector<uint32_t> px(320u * 240u);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t g = uint32_t(((x / 20) * 37 + (y / 15) * 11 + frame * 53) % 200 + 20);
            px[size_t(y) * 320 + size_t(x)] = 0xFF000000u | g << 16 | g << 8 | g;
        }
    return px;
}

void make_movie() {
    static bool made = false;
    if (made) return;
    const std::string cmd = "python3 '" CVX_SOURCE_DIR "/tests/hd/fixtures/make_fmv_movie.py' '" +
                            (scratch() / "fmv_hd").string() + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "xlate_bench: the movie maker failed\n");
    ::setenv("PSX_FMV_HD_DIR", (scratch() / "fmv_hd").c_str(), 1);
    made = true;
}

FmvHdTimeline timeline(uint64_t epoch) {
    FmvHdTimeline t{};
    t.guest_cycle = 1000000;
    t.frame_count = 1000;
    t.epoch = epoch;
    t.stream_start_lba = 100;
    t.delivered_lba = 200;  // frame 10's sectors
    t.decode_serial = 7;
    return t;
}

// Local: the same content again, searched near the last match. Global: a new epoch each time (a
// state load), so the match is forgotten and every movie frame the LBAs allow is compared.
void BM_FmvHdLookup(benchmark::State& state, bool global) {
    make_movie();
    gpu_fmv_hd_shutdown();
    const std::vector<uint32_t> px = movie_picture(10);
    FmvHdTimeline t = timeline(0);
    FmvHdFrame out{};
    gpu_fmv_hd_lookup(px.data(), 320, 240, 0, &t, &out);  // loads the folder and finds frame 10
    for (auto _ : state) {
        if (global) ++t.epoch;
        benchmark::DoNotOptimize(gpu_fmv_hd_lookup(px.data(), 320, 240, 0, &t, &out));
    }
    uint64_t misses = 0;
    gpu_fmv_hd_stats(nullptr, nullptr, &misses);
    state.counters["misses"] = double(misses);
    gpu_fmv_hd_shutdown();
}
BENCHMARK_CAPTURE(BM_FmvHdLookup, local, false);
BENCHMARK_CAPTURE(BM_FmvHdLookup, global, true);

// The first lookup reads liste.txt and index.bin and starts the decode workers on the presenting
// thread: a one-time hitch.
void BM_FmvHdFirstLookupLoad(benchmark::State& state) {
    make_movie();
    const std::vector<uint32_t> px = movie_picture(10);
    const FmvHdTimeline t = timeline(0);
    FmvHdFrame out{};
    for (auto _ : state) {
        state.PauseTiming();
        gpu_fmv_hd_shutdown();
        state.ResumeTiming();
        benchmark::DoNotOptimize(gpu_fmv_hd_lookup(px.data(), 320, 240, 0, &t, &out));
    }
    gpu_fmv_hd_shutdown();
}
BENCHMARK(BM_FmvHdFirstLookupLoad)->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace
