#pragma once
// The player's settings file, settings.toml: the record that holds it, its reader and its
// writer. Values override game.toml; the command line overrides them in turn.
//
// Almost every setting is a presence flag (`has_*`) plus a value that keeps its default while
// the flag is clear: the reader sets the flag only for an acceptable value, the writer writes
// only flagged values.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/settings_catalogue.h"

namespace CorvantixV4 {

constexpr int kPadModeAnalog = 1;
constexpr int kPadModeDigital = 2;
constexpr int kPadModeNegcon = 3;
constexpr int kSettingsPorts = 5;

struct UserSettings {
    bool has_volume = false;
    int volume = 100;
    std::map<std::string, std::string> extra_settings;  // catalogue id -> validated text
    bool legacy_builtin_settings_migrated = false;
    bool parse_failed = false;            // the file exists but is not valid TOML
    std::string parse_error;              // why, when parse_failed (a syntax error, too large, too many keys)
    // Values of the file that were not taken, one line each ("[audio] volume: -5 is outside 0-100; 0 is used").
    std::vector<std::string> refused_values;
    int settings_format = 0;
    bool legacy_boot_keys_dropped = false;  // format < 2 fast_boot / bios_hle were discarded

    bool has_renderer = false;
    int renderer = 1;  // 0 software, 1 opengl, 2 vulkan
    bool has_window_width = false;
    int window_width = 1280;
    bool has_fov_scale = false;
    double fov_scale = 1.0;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;  // read, never written
    bool turbo_loads = false;
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int fullscreen = 0;
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_render_thread = false;
    bool render_thread = false;
    bool has_present_thread = false;
    bool present_thread = false;
    bool has_frame_generation = false;
    bool frame_generation = false;
    bool has_vsync = false;
    int vsync = 1;  // -1 adaptive, 0 immediate, 1 on, 2 vrr
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    int frame_interpolation_fps = 0;
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    bool has_aspect_ratio = false;
    int aspect_ratio_num = 4;
    int aspect_ratio_den = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    bool has_rewind_pad = false;
    unsigned rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    unsigned save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;
    unsigned fast_forward_pad = 1528;
    bool has_fast_forward_speed = false;
    double fast_forward_speed = 4.0;
    bool has_fast_forward_toggle = false;
    bool fast_forward_toggle = false;  // true toggle, false hold ([hotkeys] fast_forward_mode)
    bool has_fast_forward_toggle_pad = false;
    int fast_forward_toggle_pad = 0;
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    int disc_selected = 1;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_memcard_card1 = false;
    std::filesystem::path memcard_card1;
    bool has_memcard_card2 = false;
    std::filesystem::path memcard_card2;
    bool has_memcard_enable1 = false;
    bool memcard_enable1 = true;
    bool has_memcard_enable2 = false;
    bool memcard_enable2 = true;
    bool has_pad_device[kSettingsPorts] = {};
    std::string pad_device[kSettingsPorts] = {"keyboard", "none", "none", "none", "none"};
    bool has_pad_mode[kSettingsPorts] = {};
    int pad_mode[kSettingsPorts] = {1, 1, 1, 1, 1};
    bool has_pad_deadzone[kSettingsPorts] = {};
    int pad_deadzone[kSettingsPorts] = {3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false;
    int deadzone = 3277;
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_mouse_sensitivity = false;
    double mouse_sensitivity = 1.0;
    bool has_mouse_capture = false;
    bool mouse_capture = true;
    bool has_jogcon_force_feedback = false;
    bool jogcon_force_feedback = false;
    bool has_language = false;
    std::string language = "en";
    bool has_timing_mode = false;
    std::string timing_mode = "stock";
    bool has_extra_early = false;
    int extra_early = 0;
    bool has_extra_late = false;
    int extra_late = 0;
};

// Reads settings.toml. Never fails: a missing file or empty path gives the defaults; a file
// that cannot be opened or is not valid TOML gives the defaults with parse_failed set.
UserSettings load_user_settings(const std::filesystem::path& path);

// Writes the whole file from the record (format 2) by replacing it in one move, so a failed or
// interrupted save leaves the previous file intact. True when the new file is in place.
// A file there that the start did not take (another user could have put it there, or its
// folder's game configuration was refused) is kept as it is: false, `*kept` set, and the reason
// said once (platform/kept_config.h), so callers need not say it again.
// `read_it`: `settings` was loaded from this file just before (load_user_settings), so a file
// refused earlier in the run whose mode the player has mended since may be replaced from it.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings, std::string* why = nullptr,
                        bool* kept = nullptr, bool read_it = false);

// The record a save writes when `before` (a copy of the player's settings an editor started from)
// became `after`: `base` (the record the start loaded from the file) with the members that differ
// between the two carried over, nothing else. A member the editor does not model stays as the
// file had it (the migration's mark among them, and a choice the player removed stays removed), and
// so does one the editor took from elsewhere (the command line, the title) and the player left
// alone: absent from the file, it stays absent.
UserSettings user_settings_changed_over(const std::filesystem::path& path, const UserSettings& base,
                                        const UserSettings& before, const UserSettings& after);

// Sets a settings file that was not valid TOML aside as "<name>.bad" (replacing an older one)
// and gives the warning shown to the player. True when the file was renamed.
// `reason` (load_user_settings' parse_error) decides the wording: a file refused for its size or
// its number of keys is not called a syntax error.
bool set_aside_broken_user_settings(const std::filesystem::path& path, std::string* title, std::string* text,
                                    const std::string& reason = std::string());


int pad_mode_from_settings_string(const std::string& text, int fallback);
// game.toml's reading: "hybrid" throws std::runtime_error.
int pad_mode_from_string(const std::string& text, int fallback);
const char* pad_mode_to_string(int mode);

// The folder memory-card paths may be written relative to (with a leading "..").
void set_user_settings_install_root(const std::filesystem::path& root);

// The stored form of a text as a TOML basic string, quotes included. Bytes that are not UTF-8
// become U+FFFD so the file stays readable.
std::string toml_quote(const std::string& text);

}  // namespace CorvantixV4
