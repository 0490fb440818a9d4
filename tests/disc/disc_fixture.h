// Test discs made at run time by tests/disc/fixtures/make_disc.py (genisoimage underneath).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/machine_fixture.h"

namespace disc_test {

// Builds disc.iso, disc.bin and disc.cue in `dir`; returns the ISO's sector count.
inline uint32_t make_disc(const std::filesystem::path& dir, const std::string& options = "") {
    std::string out;
    const std::string cmd = "python3 '" CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py' '" + dir.string() + "' " +
                            options;
    if (cvx_test::run_command(cmd, &out) != 0) return 0;
    return static_cast<uint32_t>(std::stoul(out));
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A file of `size` bytes that reads as zeros without taking disc space.
inline void make_sparse(const std::filesystem::path& p, uint64_t size) {
    std::ofstream(p, std::ios::binary).flush();
    std::filesystem::resize_file(p, size);
}

}  // namespace disc_test
