#pragma once
// BIOS profile: a small TOML file that describes one BIOS image for the static reriduiler
// (image and load address, translation seeds, call vectors, ROM ranges copied to RAM, run-time
// install slots and the two addresses that enable the HLE shortcuts). It describes an image,
// not a preference, so a [runtime] block is refused.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvantixV4 {

struct BiosVector {
    uint32_t ram_addr = 0;
    uint32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    uint32_t table_count = 0;
    uint32_t table_ram_addr = 0;  // 0 when absent
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

struct AddressCopyRange {
    std::string name;
    uint32_t rom_lo = 0;
    uint32_t rom_hi = 0;
    uint32_t ram_lo = 0;
    uint32_t runtime_base = 0;
    bool dispatch_by_ram = false;  // dispatch_key "ram" (true) or "rom"
    bool kernel_bless = false;
};

struct InstallSlot {
    uint32_t ram_addr = 0;
    uint32_t len = 16;
    uint32_t resume = 0;  // 0 jalr, 1 fallthrough, 2 none
};

struct BiosProfile {
    std::filesystem::path profile_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path image;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string sha256;
    bool redistributable = false;
    std::filesystem::path seeds;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVector> vectors;
    std::vector<BiosAlias> aliases;
    std::vector<AddressCopyRange> copies;
    std::vector<InstallSlot> install_slots;
    uint32_t shell_entry_phys = 0;   // 0 = none
    uint32_t deliver_event_ret = 0;  // 0 = none
};

// Reads and checks a profile. Throws std::runtime_error with a message that begins with the
// profile's absolute path; the TOML library's own errors (missing key, wrong type) pass through.
BiosProfile load_bios_config(const std::filesystem::path& file);

}  // namespace CorvantixV4
