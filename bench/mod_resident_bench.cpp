// Resident packs of 64 MiB (32 files of 2 MiB): building the blobs (SHA-256 of every file
// through libcrypto, no copies), writing the cache file (fsync and publish included) and loading
// it back with every digest verified. Also the GPU's per-packet texture-bank lookup.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine/mod_memory.h"
#include "mods/mod_resident_internal.h"
#include "gpu/mod_texture_banks.h"

namespace {

using namespace CorvantixV4::resident;
// 32 files of 2,097,152 bytes make the 64 MiB that the byte counters report.
constexpr uint32_t kFiles = 32, kFileBytes = 2u << 20;

// Fills the files from a linear congruential generator in wrapping 32-bit arithmetic, taking the
// top byte of each state because the low bits of such a generator repeat quickly. Starting from 1,
// the first state is 0x41C67EA6 and the first byte 0x41. The state carries over from file to file.
std::vector<std::vector<uint8_t>> inputs() {
    std::vector<std::vector<uint8_t>> files(kFiles, std::vector<uint8_t>(kFileBytes));
    uint32_t x = 1;
    for (auto& f : files)
        for (auto& b : f) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return files;
}

// Takes the files by value, so the caller chooses between moving them in and paying for a copy.
std::unique_ptr<PSXResidentPack> build_pack(std::vector<std::vector<uint8_t>> files) {
    auto pack = std::make_unique<PSXResidentPack>();
    pack->built = true;
    PSXResidentSink sink{pack.get(), {}, kFiles, {}};
    for (uint32_t i = 0; i < kFiles; ++i) {
        const uint32_t blob = add_blob(sink, files[i].data(), kFileBytes, nullptr, &files[i]);
        // 2 MiB is 1024 sectors of 2048 bytes, so the files lie back to back: the first at 16, the
        // second at 1040, the last at 31,760.
        pack->files.push_back({16 + i * 1024, kFileBytes, kFileBytes, 1, blob});
    }
    // Indexing comes after the loop, when the file list is complete.
    index_lba(*pack);
    return pack;
}

// An unset or empty TMPDIR falls back to /tmp, and the process id keeps parallel runs apart.
std::string scratch() {
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp") + "/cvx_resident_bench_" + std::to_string(::getpid()) + ".pack";
}

void BM_Build64MiB(benchmark::State& state) {
    const auto files = inputs();
    for (auto _ : state) {
        state.PauseTiming();
        // build_pack consumes its input, so every pass needs a fresh copy, made with the clock
        // stopped.
        auto copy = files;
        state.ResumeTiming();
        // The returned pack is a temporary that dies at the end of this statement, so freeing it
        // is part of the measured time.
        benchmark::DoNotOptimize(build_pack(std::move(copy)));
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kFiles} * kFileBytes);
}

void BM_Write64MiB(benchmark::State& state) {
    const auto pack = build_pack(inputs());
    const Key key{};
    const std::string path = scratch();
    // Every pass publishes to the same path, so from the second one on a file is already there.
    for (auto _ : state) publish(path, *pack, key);
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * int64_t{kFiles} * kFileBytes);
}

void BM_LoadAndVerify64MiB(benchmark::State& state) {
    const Key key{};
    const std::string path = scratch();
    publish(path, *build_pack(inputs()), key);
    for (auto _ : state) {
        // The load must use the key the file was published with. The loaded pack goes out of scope
        // at the end of each pass, so its release is timed too.
        auto loaded = load(path, key, kFiles);
        if (!loaded) state.SkipWithError("pack not loaded");
        benchmark::DoNotOptimize(loaded);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * int64_t{kFiles} * kFileBytes);
}

// The worst case the GPU meets: all 16 arenas, the packet in the last one.
void BM_TextureBankLookup(benchmark::State& state) {
    psx_mod_memory_reset_session();
    mod_texture_banks_reset_session();
    uint32_t last = 0;
    // Only the address from the sixteenth allocation is kept, which puts the packet in the last
    // arena; last + 64 stays inside its 4096 bytes.
    for (int i = 0; i < 16; ++i) last = psx_mod_alloc_texture_packet_memory(4096, 4);
    const uint32_t words[9] = {0x34808080u, 0, 0, 0x05808080u, 0, 0, 0x01808080u, 0, 0};
    for (auto _ : state) benchmark::DoNotOptimize(mod_texture_packet_bank(last + 64, words, 9));
    // Clears the bank state again so that it does not carry over to whatever runs next in this
    // process.
    mod_texture_banks_reset_session();
}

BENCHMARK(BM_Build64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Write64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadAndVerify64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TextureBankLookup);

}  // namespace
