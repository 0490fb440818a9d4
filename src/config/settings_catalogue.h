#pragma once
// The catalogue of extra player settings: settings.toml keys that the launcher lists and the
// writer emits in catalogue order, each stored as validated text keyed by "section.key".

#include <array>
#include <string>

namespace CorvantixV4 {

struct PlayerSettingSpec {
    const char* section;
    const char* key;
    const char* label;   // shown by the launcher
    const char* page;    // "Display", "PGXP" or "General"
    unsigned kind;       // PlayerSettingKind
    double min;          // kinds whole number and number
    double max;
    const char* choices; // comma-separated words, choice kind only ("" otherwise)
    const char* group;   // launcher grouping; null for none
};

enum PlayerSettingKind : unsigned {
    kSettingSwitch = 0,
    kSettingWholeNumber = 1,
    kSettingNumber = 2,
    kSettingFreeText = 3,
    kSettingChoice = 4,
    kSettingResolutionFloor = 5,
};

constexpr size_t kExtraPlayerSettingCount = 42;
extern const std::array<PlayerSettingSpec, kExtraPlayerSettingCount> kExtraPlayerSettings;

// "section.key" of a row.
std::string player_setting_id(const PlayerSettingSpec& row);

// The row whose id is `id`, or null.
const PlayerSettingSpec* find_player_setting(const std::string& id);

// Whether `text` is an acceptable stored value for the row: at most 255 bytes without line
// breaks, then by kind (see the catalogue) with the narrower rules of the display-line ceilings
// and the rewind depth and interval. Belongs with the host's settings services; it lives here
// beside the catalogue it checks.
bool player_setting_valid(const PlayerSettingSpec& row, const std::string& text);

// The internal resolution takes, beside its choice words, a number of lines (what a live change
// to a line count that is no preset leaves, and what game.toml takes): plain decimal digits
// giving 2 to 8640. Written to the file as a bare number.
bool setting_takes_line_count(const PlayerSettingSpec& row);
bool resolution_line_count_text(const std::string& text);

}  // namespace CorvantixV4
