// Throughput of the mod installer's DEFLATE decoder on a package-like payload (text, tables and
// noise), with zlib's own decoder on the same stream as the reference figure.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mods/mod_zip_inflate.h"

namespace {

// Each block is 69 bytes of text, 512 of table and 128 of noise, 709 in all. Whole blocks are
// added until 8 MiB is reached, so the result runs slightly over: 11,832 blocks, or 8,388,888
// bytes. The fixed seed keeps the payload identical for both decoders.
std::vector<uint8_t> payload() {
    std::vector<uint8_t> out;
    std::mt19937 rng(11);
    const char text[] = "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\nexpected = \"00112233\"\n";
    while (out.size() < (8u << 20)) {
        // The minus 1 leaves out the string's terminating zero.
        out.insert(out.end(), text, text + sizeof text - 1);
        // The cast keeps the low byte, so the values repeat after 256 entries and the table is two
        // equal halves, easy to match; the noise after it hardly compresses.
        for (int i = 0; i < 512; ++i) out.push_back(static_cast<uint8_t>(i * 7));
        for (int i = 0; i < 128; ++i) out.push_back(static_cast<uint8_t>(rng()));
    }
    return out;
}

// Raw DEFLATE (no zlib header), as ZIP entries hold it.
std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& in) {
    z_stream z{};
    // Negative window bits select a raw stream with a 32 KiB window. The reference decoder must
    // pass the same -15, or it would look for a zlib header.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for this configured stream, so a single deflate call
    // with Z_FINISH can complete; the vector is then cut to the bytes produced.
    std::vector<uint8_t> out(deflateBound(&z, in.size()));
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void BM_ModInflate(benchmark::State& state) {
    const std::vector<uint8_t> plain = payload();
    const std::vector<uint8_t> packed = deflate_raw(plain);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // The decoder is told the exact plain size, and out lives outside the loop, so its storage
        // can carry over between passes.
        if (!CorvantixV4::inflate_deflate(packed.data(), packed.size(), plain.size(), out)) state.SkipWithError("decode");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts decompressed bytes, as the zlib reference does, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_ModInflate)->Unit(benchmark::kMillisecond);

void BM_ZlibInflateReference(benchmark::State& state) {
    const std::vector<uint8_t> plain = payload();
    const std::vector<uint8_t> packed = deflate_raw(plain);
    std::vector<uint8_t> out(plain.size());
    for (auto _ : state) {
        // A finished stream is not reused: setup and teardown are part of each timed pass.
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<uint8_t*>(packed.data());
        z.avail_in = static_cast<uInt>(packed.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_ZlibInflateReference)->Unit(benchmark::kMillisecond);

}  // namespace
