// The player settings the launcher shows as three pages of one pseudo mod package: the mod
// runtime's launcher table wrapped so that its feature slots also list "General", "Display" and
// "PGXP". A change is checked, written to settings.toml at once and remembered; after the
// launcher the stored values are merged into the host's settings.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "config/settings_catalogue.h"
#include "config/user_settings.h"
#include "mods/launcher_mod_provider.h"

namespace CorvantixV4 {

extern const char kPlayerSettingsPackage[];  // "psx.runtime.settings"
constexpr size_t kExistingPlayerSettingCount = 7;
// The settings the host keeps as typed members of its settings record.
extern const PlayerSettingSpec kExistingPlayerSettings[kExistingPlayerSettingCount];

// The setting with identifier "section.key" in either table (typed members first), or null.
const PlayerSettingSpec* player_setting_named(const std::string& id);
// Whether `text` is a value the setting accepts (the catalogue's rules, for both tables).
bool player_setting_value_ok(const PlayerSettingSpec& spec, const std::string& text);

bool player_setting_typed_get(const UserSettings& settings, const std::string& id, std::string& text);
void player_setting_typed_set(UserSettings& settings, const std::string& id, const std::string& text);

// The wrapped table (a copy with the feature slots replaced), or `mods` itself when it lacks one
// of the five feature slots; null for null.
TessilLauncherCModProvider* player_settings_provider(const TessilLauncherCModProvider* mods);
// The runtime's current value of the player settings (as value texts), with the session's own
// values given (the projection scale and the high-quality mix are start-up's, not a
// subsystem's); the launcher's rows show these for what settings.toml does not hold.
std::map<std::string, std::string> player_settings_baseline(bool fast_boot, bool bios_hle, bool keep_intro,
                                                            int audio_buffer_ms,
                                                            const std::filesystem::path& memcard_dir,
                                                            double fov_scale, bool spu_hq);
void player_settings_configure(const std::filesystem::path& settings_toml, std::map<std::string, std::string> baseline);
const std::map<std::string, std::string>& player_settings_values();
void player_settings_merge(UserSettings& settings);
// Hands the stored extra settings to the host enhancement request; returns the two session
// values through the references.
void apply_extra_player_settings(const UserSettings& settings, bool& keep_intro, int& audio_buffer_ms);

}  // namespace CorvantixV4
