// The disc under the mod plan: the cost per sector of the drive's patch call with a plan of 100
// disc writes against no plan, and one derived-disc build of a 100 MiB image with the system's
// xdelta3 (delta made once before timing).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "disc/disc_roster.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_disc_view.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace CorvantixV4;

namespace {

// Puts the process id into the directory name so that two runs at once do not share files. Only
// the parent directory is created; the returned path itself may not exist yet.
fs::path scratch(const char* name) {
    const fs::path p = fs::temp_directory_path() / ("cvx_mod_disc_bench_" + std::to_string(::getpid())) / name;
    fs::create_directories(p.parent_path());
    return p;
}

// Adapts disc_content_sha256 to a pointer result, so a digest can be written straight into a field
// of the plan.
bool bench_sha(const fs::path& p, std::string* hex) { return disc_content_sha256(p, *hex, nullptr); }

// Builds a plan with the given number of two-byte disc writes and makes it the active one. The
// order is initialise, install, then enable patches; with 0 writes the same steps run on an empty
// list.
void install(int writes) {
    std::string error;
    mod_runtime_initialize(scratch("mods"), "GAME", 0x80010000, {}, &error);
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, 'b');
    for (int i = 0; i < writes; ++i) {
        ModResolution::Write w;
        w.target = ModPatchTarget::disc_user;
        // 37 and 1000 share no factor, so the 100 writes land in 100 different sectors, and not in
        // ascending order: i = 27 gives sector 999, i = 28 gives sector 36. Byte 100 leaves room
        // for both bytes inside the 2048-byte sector.
        w.address = static_cast<uint64_t>(i * 37 % 1000) * 2048 + 100;  // 100 writes over 1000 sectors
        // The expected bytes match the zero-filled sector of the benchmark, and the replacement is
        // zero as well, so one buffer can stand for every sector on every pass without being
        // reset.
        w.expected = {0, 0};
        w.bytes = {0, 0};
        plan.writes.push_back(w);
    }
    mod_runtime_install_plan(std::move(plan), false, &error);
    mod_runtime_enable_disc_patches();
}

void BM_PatchDiscSector(benchmark::State& state) {
    install(static_cast<int>(state.range(0)));
    std::vector<uint8_t> sector(2048, 0);
    uint32_t lba = 0;
    for (auto _ : state) {
        mod_runtime_patch_disc_sector(lba, 0, sector.data(), 2048);
        // Walks sectors 0 to 999 and wraps, which is the span the writes are spread over, so with
        // the full plan one call in ten meets a write.
        lba = (lba + 1) % 1000;
        benchmark::DoNotOptimize(sector.data());
    }
    state.SetLabel(state.range(0) ? "plan of 100 disc writes" : "no plan writes");
}
BENCHMARK(BM_PatchDiscSector)->Arg(0)->Arg(100);

void BM_DerivedDiscBuild100MiB(benchmark::State& state) {
    const fs::path stock = scratch("stock.bin"), modded = scratch("mod.bin"), delta = scratch("d.vcdiff");
    std::vector<uint8_t> bytes(100u << 20);
    std::mt19937 rng(7);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything reads it. The stock image has to be written first, because the next
    // step changes the same buffer.
    std::ofstream(stock, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // XOR with 0xFF is certain to change a byte, so one byte in every 4096 differs: 25,600 changes
    // over the 100 MiB, with the size unchanged.
    for (size_t i = 0; i < bytes.size(); i += 4096) bytes[i] ^= 0xFF;
    std::ofstream(modded, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    cvx::platform::run_process({"/usr/bin/xdelta3", "-e", "-f", "-s", stock.string(), modded.string(), delta.string()}, {});
    std::string out_sha, patch_sha, error;
    RuntimeMods& s = mod_runtime_state();
    s.manager.root = scratch("mods");
    s.disc_path = stock;
    ModResolution plan;
    plan.fingerprint = std::string(64, 'e');
    ModResolution::DerivedDisc d;
    d.patch = delta;
    d.output_size = bytes.size();
    d.package = "bench";
    // The digests of the delta and of the expected result are computed from the files just
    // written, before the timed loop starts.
    bench_sha(delta, &d.patch_sha256);
    bench_sha(modded, &d.output_sha256);
    plan.derived_discs.push_back(d);
    setenv("CORVANTIX_XDELTA3", "/usr/bin/xdelta3", 1);
    for (auto _ : state) {
        state.PauseTiming();
        // Clears the cache under the manager's root, untimed, so that a disc left there by an
        // earlier pass cannot stand in for a build.
        fs::remove_all(scratch("mods") / "cache");
        state.ResumeTiming();
        fs::path out;
        if (!materialize_derived_disc(s, plan, &out, &error)) state.SkipWithError(error.c_str());
    }
    // The parent is the whole per-process directory, so this removes the images, the delta and the
    // mods folder together.
    fs::remove_all(stock.parent_path());
}
BENCHMARK(BM_DerivedDiscBuild100MiB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
