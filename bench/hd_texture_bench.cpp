// Per-draw and per-upload costs of the second texture-pack format: matching a draw over a page with
// 50 tracked uploads (match-cache miss and hit), capturing and hashing a 256 x 256 upload, and
// building a two-part composition at scale 4.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hd/duck_texture_pack.h"
#include "hd/duck_texture_pack_internal.h"
#include "hd/hd_texture_composition.h"

namespace {

namespace fs = std::filesystem;

struct Bench {
    fs::path dir = fs::temp_directory_path() / ("cvx_hd_bench_" + std::to_string(getpid()));
    std::vector<uint16_t> vram = std::vector<uint16_t>(524288);
    DuckTexturePack* pack = nullptr;
    Bench() {
        std::mt19937 rng(1);
        for (auto& v : vram) v = uint16_t(rng());
        fs::create_directories(dir / "replacements");
    }
    ~Bench() {
        duck_texture_pack_destroy(pack);
        fs::remove_all(dir);
    }
    void open(const std::string& config = "") {
        std::FILE* f = std::fopen((dir / "config.yaml").c_str(), "wb");
        std::fwrite(config.data(), 1, config.size(), f);
        std::fclose(f);
        duck_texture_pack_create(dir.c_str(), &pack, nullptr, 0);
    }
    void track_50() {
        for (uint32_t i = 0; i < 50; ++i)  // 50 strips of 256 x 5 words over the page at (256, 0)
            duck_texture_pack_track_upload(pack, 256, i * 5, 256, 5, vram.data(), vram.size());
    }
    // A pack with one replacement per strip, tracking the 50 strips.
    void open_replaced_50() {
        open();
        track_50();
        std::vector<uint64_t> hashes;
        for (const auto& u : pack->uploads) hashes.push_back(u.source->hash);
        duck_texture_pack_destroy(pack);
        for (uint64_t h : hashes) {
            char name[128];
            std::snprintf(name, sizeof name, "texupload-C16-%016llX-256x5-0-0-256x5.png", static_cast<unsigned long long>(h));
            std::fclose(std::fopen((dir / "replacements" / name).c_str(), "wb"));
        }
        open();
        track_50();
    }
};

void BM_MatchMiss(benchmark::State& state) {
    Bench b;
    b.open_replaced_50();
    HdTextureDrawQuery q{256, 0, 2, 0, 255, 0, 255, 0, 0, b.vram.data(), b.vram.size()};
    DuckTextureMatch parts[64];
    int count = 0;
    for (auto _ : state) {
        b.pack->match_cache.clear();
        benchmark::DoNotOptimize(duck_texture_pack_match_parts(b.pack, &q, 0, parts, 64, &count));
    }
}
BENCHMARK(BM_MatchMiss);

void BM_MatchHit(benchmark::State& state) {
    Bench b;
    b.open_replaced_50();
    HdTextureDrawQuery q{256, 0, 2, 0, 255, 0, 255, 0, 0, b.vram.data(), b.vram.size()};
    DuckTextureMatch parts[64];
    int count = 0;
    duck_texture_pack_match_parts(b.pack, &q, 0, parts, 64, &count);
    for (auto _ : state) benchmark::DoNotOptimize(duck_texture_pack_match_parts(b.pack, &q, 0, parts, 64, &count));
}
BENCHMARK(BM_MatchHit);

void BM_CaptureUpload256(benchmark::State& state) {
    Bench b;
    b.open();
    for (auto _ : state)
        benchmark::DoNotOptimize(duck_texture_pack_track_upload(b.pack, 256, 0, 256, 256, b.vram.data(), b.vram.size()));
}
BENCHMARK(BM_CaptureUpload256);

void BM_CompositionTwoPartsScale4(benchmark::State& state) {
    Bench b;
    // Two 64 x 64 parts side by side, each replaced by a 256 x 256 image: scale 4, 128 x 64 span.
    for (const char* name : {"texupload-C16-0000000000000001-64x64-0-0-64x64", "texupload-C16-0000000000000002-64x64-0-0-64x64"}) {
        std::FILE* f = std::fopen((b.dir / "replacements" / (std::string(name) + ".png")).c_str(), "wb");
        std::fclose(f);
    }
    b.open();
    // Decoded images are put straight into the cache: the benchmark measures composing, not decoding.
    for (uint64_t id : {1, 2}) {
        auto img = std::make_shared<cvx::hd::duck::Image>();
        img->width = img->height = 256;
        img->pixels.assign(256 * 256 * 4, 200);
        std::lock_guard<std::mutex> lock(b.pack->worker.mutex);
        auto& d = b.pack->worker.items[id];
        d.state = 2;
        d.image = img;
        d.pinned = true;
        ++b.pack->worker.pinned_count;
    }
    DuckTextureMatch parts[2] = {};
    for (int i = 0; i < 2; ++i) {
        parts[i].entry_id = uint64_t(i + 1);
        parts[i].origin_u = parts[i].part_u = 64 * i;
        parts[i].width = parts[i].height = 64;
        parts[i].part_w = parts[i].part_h = 64;
    }
    HdTextureDrawQuery q{0, 0, 2, 0, 127, 0, 63, 0, 0, b.vram.data(), b.vram.size()};
    GpuHdTexturesDiag counters{};
    for (auto _ : state) {
        cvx::hd::CompositionCache cache;  // empty each time: every call builds
        benchmark::DoNotOptimize(cvx::hd::compose(cache, b.pack, q, parts, 2, counters));
    }
}
BENCHMARK(BM_CompositionTwoPartsScale4)->Unit(benchmark::kMicrosecond);

}  // namespace
