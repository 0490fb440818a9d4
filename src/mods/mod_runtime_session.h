// What start-up asks of the mod runtime for a session. Mod packages are not built yet: the
// runtime starts with no packages, so a commit has nothing to apply and always succeeds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace CorvantixV4 {

// Starts the mod runtime on `mods_root` for this game. No packages are read yet: true.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const std::filesystem::path& program_file, std::string* error);
// Commits the player's mod selection for `disc`; with no packages there is nothing to apply.
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error, bool boot);

}  // namespace CorvantixV4
