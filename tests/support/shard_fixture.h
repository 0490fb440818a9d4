// Test shards: no translated game code exists, so every shard here is hand-written C that obeys
// the shard contract, compiled at test time into a shared library by gcc or tcc, with a
// ".ranges" manifest whose CRC-32 python's zlib computes over the guest bytes in RAM.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/cpu_state.h"
#include "support/machine_fixture.h"

namespace cvx_test {

constexpr uint32_t kConfigHash = 0x12345678u;
constexpr const char* kGame = "SLUS00000";

struct ShardFunction {
    uint32_t entry;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // start, length
    std::string body;                                   // C statements; `c` is the CPU record
    bool exported = true;
    bool in_manifest = true;
};

struct ShardSpec {
    std::string compiler = "gcc";  // "gcc" or "tcc"
    uint32_t abi = 0x40028u;
    std::string extra;       // more C at file scope (constructors, ...)
    std::string init_extra;  // statements in overlay_init
    std::vector<ShardFunction> functions;
};

// Shard cache fixture: a temporary root with the folder of each tier.
class ShardCache {
public:
    ShardCache();
    std::filesystem::path root() const { return dir_.path() / "cache"; }
    std::filesystem::path folder(const std::string& tier) const;
    // Builds name (e.g. "80100000_1a2b3c4d.so") in dir from spec and writes its manifest with
    // the CRC of each function's ranges as they are in RAM now (or `crc_override`).
    std::filesystem::path build(const std::filesystem::path& dir, const std::string& name, const ShardSpec& spec,
                                const uint32_t* crc_override = nullptr);
    std::filesystem::path scratch() const { return dir_.path(); }

private:
    TempDir dir_;
};

// The CRC-32 python's zlib computes over guest RAM bytes.
uint32_t python_crc32(const std::vector<std::pair<uint32_t, uint32_t>>& ranges);
// Assembles MIPS source and stores it at addr through guest stores.
void place_mips(uint32_t addr, const std::string& source);

}  // namespace cvx_test
