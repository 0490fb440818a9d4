// The launcher identifies a whole cartridge image on the window's thread: the three checksums
// over 64 MiB, and a whole game-file load (read, hash, verdict) of that size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "launcher/launcher_checksums.h"
#include "launcher/launcher_model.h"

namespace {

// 64u << 20 is 67,108,864 bytes. Keep it a multiple of 8, because buffer() fills the image in
// whole 8-byte steps.
constexpr size_t kSize = 64u << 20;

// The static local is filled on the first call and shared by reference afterwards. Each caller
// fetches it before its timed loop, so the fill is not measured, and the fixed seed gives the same
// bytes in every run.
const std::vector<uint8_t>& buffer() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kSize);
    std::mt19937_64 rng(64);
    for (size_t i = 0; i < v.size(); i += 8) {
      const uint64_t x = rng();
      // The last step writes at offset 67,108,856 and ends exactly at the end of the vector.
      std::memcpy(&v[i], &x, 8);
    }
    return v;
  }();
  return data;
}

void BM_Crc32(benchmark::State& state) {
  const auto& d = buffer();
  // DoNotOptimize makes the checksum count as used; otherwise the compiler could drop a call whose
  // result nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(tessilui_crc32_compute(d.data(), d.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_Sha1(benchmark::State& state) {
  const auto& d = buffer();
  uint8_t out[20];
  for (auto _ : state) {
    tessilui_sha1_compute(d.data(), d.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_Sha256(benchmark::State& state) {
  const auto& d = buffer();
  uint8_t out[32];
  for (auto _ : state) {
    tessilui_sha256_compute(d.data(), d.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// launcher_model_set_rom of a 64 MiB cartridge image (the file stays in the page cache).
void BM_SetRom64MiB(benchmark::State& state) {
  char path[] = "/tmp/launcher_bench_XXXXXX";
  const int fd = mkstemp(path);
  // A short write counts as failure too, since a truncated image would make the load look faster
  // than it is.
  if (fd < 0 || write(fd, buffer().data(), kSize) != ssize_t(kSize)) {
    state.SkipWithError("cannot write the image");
    return;
  }
  close(fd);
  TessilLauncherCGameInfo gi{};
  gi.system_name = "SUPER NINTENDO";
  auto model = std::make_unique<LauncherModel>();
  // One model is initialised outside the timing and reused, so each pass measures
  // launcher_model_set_rom alone.
  launcher_model_init(model.get(), nullptr, &gi, nullptr);
  for (auto _ : state) {
    launcher_model_set_rom(model.get(), path);
    benchmark::DoNotOptimize(model->rom_verdict);
  }
  unlink(path);
}

}  // namespace

BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetRom64MiB)->Unit(benchmark::kMillisecond);
