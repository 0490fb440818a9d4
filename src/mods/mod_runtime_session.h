// What start-up asks of the mod runtime for a session. Initialisation reads the mods root into
// the live package manager; resolving and committing a plan are not built yet, so a commit has
// nothing to apply and always succeeds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/mod_package_manager.h"

namespace CorvantixV4 {

// The one live package manager of the running program.
ModPackageManager& mod_runtime_manager();

// Points the live manager at `mods_root`, scans it and loads state.toml; stops at the first
// failure with its message. After a successful load each scan warning goes to the error stream.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const std::filesystem::path& program_file, std::string* error);
// Commits the player's mod selection for `disc`. Plans are not resolved yet: nothing to apply.
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error, bool boot);

}  // namespace CorvantixV4
