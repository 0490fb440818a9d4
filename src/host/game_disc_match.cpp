#include "host/game_disc_match.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "disc/disc_boot_image.h"
#include "disc/disc_roster.h"
#include "host/launch_disc.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

// The host copy's bytes after its 2048-byte header; empty when there is no such file.
std::vector<uint8_t> host_exe_text(const fs::path& exe) {
    std::error_code ec;
    if (exe.empty() || !fs::is_regular_file(exe, ec)) return {};
    const uintmax_t size = fs::file_size(exe, ec);
    if (ec || size <= 2048 || size > 2048 + uintmax_t{kPsxDiscBootMaxBytes}) return {};
    std::ifstream in(exe, std::ios::binary);
    std::vector<uint8_t> text(static_cast<size_t>(size - 2048));
    in.seekg(2048);
    if (!in.read(reinterpret_cast<char*>(text.data()), static_cast<std::streamsize>(text.size()))) return {};
    return text;
}

// Both name one image: the same file once a data file is taken to its cue sheet, as the launch does.
bool same_disc(const fs::path& a, const fs::path& b) {
    std::error_code e1, e2;
    const fs::path ca = fs::weakly_canonical(normalize_disc_path_for_launch(a), e1);
    const fs::path cb = fs::weakly_canonical(normalize_disc_path_for_launch(b), e2);
    return !e1 && !e2 && ca == cb;
}

std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

}  // namespace

GameDiscMatch game_config_matches_disc(const GameConfig& cfg, const fs::path& disc) {
    GameDiscMatch m;
    m.config_entry = cfg.entry_pc;
    uint32_t size = 0;
    std::string boot_path;
    std::optional<PsxDiscBootHeader> header;
    std::optional<PsxDiscSystemConfig> system;  // asked for so that a disc without SYSTEM.CNF boots PSX.EXE
    std::unique_ptr<uint8_t, decltype(&std::free)> image(
        psx_read_disc_boot_image(std::string(), disc.string(), &size, &boot_path, &header, &system), &std::free);
    // A disc whose executable cannot be read is refused later, where the start reads it to boot.
    if (!image || !header) return m;
    m.read = true;
    m.boot_name = psx_disc_file_name(boot_path);
    m.boot_entry = header->initial_pc;
    if (!cfg.entry_pc_given && !cfg.entry_pc_from_exe) {
        // The file holds no entry of its own to compare: the game starts where the disc's does.
        m.config_entry = m.boot_entry;
        m.entry_from_disc = true;
    }

    // A game id in a disc serial's shape names the disc itself: the launch's serial check decides
    // (a disc without that serial is refused there, as a wrong disc).
    if (!disc_serial_of_game_id(cfg.id).empty()) {
        m.proven = true;
        return m;
    }
    // A disc the file lists in its roster is one it describes, whatever its executable is called.
    for (const fs::path& d : cfg.discs)
        if (same_disc(d, disc)) {
            m.proven = true;
            return m;
        }
    const std::string named = psx_disc_file_name(cfg.exe.filename().string());
    if (named != m.boot_name) {
        m.matches = false;
        m.why = "it boots " + m.boot_name + ", the file names " + (named.empty() ? std::string("none") : named);
        return m;
    }
    if (!cfg.required_disc_sha256.empty()) {
        std::string digest;
        if (!disc_content_sha256(disc, digest, nullptr) ||
            std::find(cfg.required_disc_sha256.begin(), cfg.required_disc_sha256.end(), digest) ==
                cfg.required_disc_sha256.end()) {
            m.matches = false;
            m.why = "its SHA-256 is none of the file's required_disc_sha256";
            return m;
        }
        m.proven = true;
    }
    const std::vector<uint8_t> local = host_exe_text(cfg.exe);
    if (!local.empty()) {
        if (local.size() != size || std::memcmp(local.data(), image.get(), size) != 0) {
            m.matches = false;
            m.why = "its " + m.boot_name + " is not the file's " + cfg.exe.string();
            return m;
        }
        m.proven = true;
    }
    // With only a name to go by (every homebrew disc boots a PSX.EXE), the entry tells programs apart.
    if (!m.proven && m.entry_differs()) {
        m.matches = false;
        m.why = "its " + m.boot_name + " starts at " + hex32(m.boot_entry) + ", the file's entry_pc is " +
                hex32(m.config_entry);
    }
    return m;
}

std::string game_config_take_disc_entry(GameConfig& cfg, const GameDiscMatch& m) {
    if (!m.read || !m.matches || !m.entry_from_disc) return std::string();
    cfg.entry_pc = m.boot_entry;
    return "entry_pc from the boot executable header: " + hex32(m.boot_entry);
}

}  // namespace CorvantixV4
