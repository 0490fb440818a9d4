#pragma once
// Once-only carry-over of the enhancement choices that earlier builds kept as built-in mod
// package selections (internal resolution, screen filter, image filtering, enhanced audio,
// PGXP, rewind, post processing) into settings.toml's catalogue settings. Choices the player
// already has in settings.toml win; the file is then marked with
// `legacy_builtin_settings_migrated = true` and replaced in one move.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace CorvantixV4 {

// What the migration reads of the mod store's saved selections.
struct LegacyFeatureSelection {
    std::optional<bool> enabled;
    std::map<std::string, std::string> options;
    std::map<std::string, std::string> resources;
};

struct LegacyPackageSelection {
    bool enabled = false;
    std::map<std::string, std::string> options;
    std::map<std::string, LegacyFeatureSelection> features;
};

using LegacySelections = std::map<std::string, LegacyPackageSelection>;

// Reads the saved selections of the mods root into `out`; false with a message when the state
// cannot be read. A missing state is no selections and true.
using LegacySelectionReader =
    std::function<bool(const std::filesystem::path& mods_root, LegacySelections* out, std::string* error)>;

// Installs the reader the migration uses. The mod package store's (mods/mod_legacy_selections.h)
// is installed by the start before it runs the migration; until one is installed there is no
// saved state to carry over, so the migration finds nothing to do.
void set_legacy_selection_reader(LegacySelectionReader reader);

// True when there was nothing to do, the mark was already present, or the file was written;
// false with the reason in *error when reading the mod state or reading, writing or replacing
// settings.toml failed (the file is then untouched). Never throws.
bool preserve_legacy_player_settings(const std::filesystem::path& settings_path, std::string* error);

}  // namespace CorvantixV4
