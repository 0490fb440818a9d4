/*
 * Holds the table of extra player settings and decides whether a typed value is acceptable for one
 * of them. A caller finds a row by its "section.key" id, then passes that row with the text to
 * player_setting_valid, which picks a check by the row's kind. The checks answer yes or no and
 * neither convert nor store the value. The table is constant and the functions keep no state
 * between calls, though the numeric check does overwrite errno.
 */
#include "config/settings_catalogue.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "config/game_config_values.h"

namespace CorvantixV4 {

namespace {
// Entries are separated by bare commas, because matching is exact and a space would become part of
// the entry. Each piece that continues on the next line must end in a comma, or "26x" and "27x"
// would fuse into "26x27x".
constexpr const char* kResolutionChoices =
    "default,1x,2x,3x,4x,5x,6x,7x,8x,9x,10x,11x,12x,13x,14x,15x,16x,17x,18x,19x,20x,21x,22x,23x,24x,25x,26x,"
    "27x,28x,29x,30x,31x,32x,native,720p,1080p,1440p,4k,5k,8k,display,auto";
}

// Keep kExtraPlayerSettingCount equal to the number of rows: too many fail to compile, and too few
// leave blank rows at the end that the lookup still reads. The two numbers are inclusive bounds
// used by the numeric kinds alone, and the comma list is read just for choices, so other rows fill
// them with 0 and "".
const std::array<PlayerSettingSpec, kExtraPlayerSettingCount> kExtraPlayerSettings = {{
    {"video", "internal_resolution", "Internal resolution", "Display", kSettingChoice, 0, 0, kResolutionChoices, nullptr},
    {"video", "antialiasing_mode", "Post-process antialiasing", "Display", kSettingChoice, 0, 0, "off,fxaa,fxaa_hq", nullptr},
    {"video", "bloom", "Bloom strength (0-2)", "Display", kSettingNumber, 0, 2, "", nullptr},
    {"video", "post_shader", "Post-effect chain (.pfx)", "Display", kSettingFreeText, 0, 0, "", nullptr},
    {"video", "pgxp_tolerance", "PGXP tolerance (-1 disables clamp)", "Display", kSettingNumber, -1, 1e12, "", nullptr},
    {"video", "pgxp_position_fallback", "PGXP position fallback", "Display", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "pgxp_preserve_projection", "Preserve PGXP projection", "Display", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "pgxp_depth_buffer", "PGXP depth buffer", "Display", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "fmv_chroma_smoothing", "FMV chroma smoothing", "Display", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "texture_lod", "Texture mipmaps", "Display", kSettingChoice, 0, 0, "off,mipmap", nullptr},
    {"video", "anisotropic_filtering", "Anisotropic filtering (1-16)", "Display", kSettingWholeNumber, 1, 16, "", nullptr},
    {"video", "accurate_blending", "Accurate blending", "Display", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "dithering", "Dithering", "Display", kSettingChoice, 0, 0, "off,on,fine", nullptr},
    {"video", "pgxp_color_correction", "PGXP color correction", "Display", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "pgxp_seam", "PGXP seam correction", "Display", kSettingChoice, 0, 0, "off,fine,wide", nullptr},
    {"video", "pgxp_depth_threshold", "PGXP depth threshold", "Display", kSettingNumber, 0, 1e12, "", nullptr},
    {"video", "texture_window_batching", "Texture-window batching", "Display", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "frame_generation_method", "Smooth-motion method", "Display", kSettingChoice, 0, 0, "redraw,reprojection", nullptr},
    {"video", "crt_filter", "Screen model", "Display", kSettingChoice, 0, 0, "raw,crt,composite,trinitron", "CRT filter"},
    {"video", "scanlines", "Scanlines", "Display", kSettingSwitch, 0, 0, "", "CRT filter"},
    {"video", "scanline_strength", "Scanline strength (0-1)", "Display", kSettingNumber, 0, 1, "", "CRT filter"},
    {"video", "antialiasing", "Smooth scaling", "Display", kSettingSwitch, 0, 0, "", "Image filtering"},
    {"video", "texture_filtering", "Texture filtering", "Display", kSettingChoice, 0, 0, "nearest,bilinear,stable,xbr", "Image filtering"},
    {"video", "fmv_filter", "Movie filtering", "Display", kSettingChoice, 0, 0, "nearest,bilinear,sharp,bicubic", "Image filtering"},
    {"video", "dynamic_resolution", "Automatic resolution", "Display", kSettingSwitch, 0, 0, "", "Automatic resolution"},
    {"video", "dynamic_resolution_min", "Lowest resolution (floor)", "Display", kSettingResolutionFloor, 0, 0, "", "Automatic resolution"},
    {"video", "match_display_max_lines", "Highest display lines (ceiling, 0=none)", "Display", kSettingWholeNumber, 0, 8640, "", "Automatic resolution"},
    {"video", "supersample", "Supersample multiplier (1-4)", "Display", kSettingNumber, 1, 4, "", "Automatic resolution"},
    {"video", "supersample_disable_at_lines", "Disable supersampling at display lines (0=never)", "Display", kSettingWholeNumber, 0, 8640, "", "Automatic resolution"},
    {"video", "geometry_correction", "PGXP vertex correction", "PGXP", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "perspective_texturing", "Perspective-correct textures", "PGXP", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "pgxp_cpu_mode", "PGXP CPU propagation", "PGXP", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "pgxp_culling", "PGXP precise culling", "PGXP", kSettingSwitch, 0, 0, "", nullptr},
    {"runtime", "bios_hle_keep_intro", "Keep BIOS intro with kernel HLE", "General", kSettingSwitch, 0, 0, "", nullptr},
    {"audio", "buffer_ms", "Audio buffer (milliseconds)", "General", kSettingWholeNumber, 30, 500, "", nullptr},
    {"controller", "anti_deadzone", "Analog anti-deadzone (0-32767)", "General", kSettingWholeNumber, 0, 32767, "", nullptr},
    {"controller", "experimental_jogcon_force_feedback_invert", "Invert JogCon force feedback", "General", kSettingSwitch, 0, 0, "", nullptr},
    {"controller", "select_shortcuts", "Enable fallback Select shortcuts", "General", kSettingSwitch, 0, 0, "", nullptr},
    {"audio", "spu_hq", "Enhanced audio (high-quality mix)", "General", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "rewind", "Rewind", "General", kSettingSwitch, 0, 0, "", "Rewind"},
    {"video", "rewind_depth", "Rewind buffer (50, 100, 150 or 200)", "General", kSettingWholeNumber, 50, 200, "", "Rewind"},
    {"video", "rewind_interval", "Rewind capture interval (1, 4, 8, 12 or 15 frames)", "General", kSettingWholeNumber, 1, 15, "", "Rewind"},
}};

// Joins the two parts with a dot, so the bloom row gives "video.bloom".
std::string player_setting_id(const PlayerSettingSpec& row) {
    return std::string(row.section) + "." + row.key;
}

// Scans in table order and compares the full id, case included. The first match wins, so a second
// row with the same id would never be found. The result points into the constant table and must
// not be freed; it is null for an unknown id.
const PlayerSettingSpec* find_player_setting(const std::string& id) {
    for (const auto& row : kExtraPlayerSettings)
        if (player_setting_id(row) == id) return &row;
    return nullptr;
}

namespace {

bool in_choice_list(const char* list, const std::string& text) {
    // Without this, empty text would match an empty entry, such as one left by two commas in a
    // row.
    if (text.empty()) return false;
    const char* p = list;
    while (*p) {
        const char* comma = std::strchr(p, ',');
        const size_t len = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        // Comparing lengths first keeps a partial match out: in "off,fxaa,fxaa_hq" the text "fxaa"
        // matches the second entry, while "fxaa_h" matches none.
        if (len == text.size() && text.compare(0, len, p, len) == 0) return true;
        if (!comma) break;
        p = comma + 1;
    }
    return false;
}

// Folds just A to Z, so the result does not depend on the locale. The equal-length test up front
// keeps both indexes in bounds.
bool ascii_iequals(const char* a, const std::string& b) {
    const size_t n = std::strlen(a);
    if (n != b.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Takes a preset id in any letter case or a bare line count. The "auto" preset is skipped, and
// since its letters also fail the line count test, "auto" is refused as a floor.
bool valid_resolution_floor(const std::string& text) {
    if (text.empty()) return false;
    for (const auto& preset : k_psx_ir_presets)
        if (std::strcmp(preset.id, "auto") != 0 && ascii_iequals(preset.id, text)) return true;
    return resolution_line_count_text(text);
}

}  // namespace

// Accepts digits alone, for a value from 2 to 8640. "720" builds up as 7, 72, 720 and passes; "1",
// "-5" and "720p" fail.
bool resolution_line_count_text(const std::string& text) {
    if (text.empty()) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Stopping inside the loop also prevents overflow: the value is at most 8640 before each
        // step, so it can't exceed 86409 however long the text is.
        if (value > 8640) return false;
    }
    return value >= 2;
}

// Marks the one choice setting that also takes a bare number, so "900" is valid there although the
// list has no such entry.
bool setting_takes_line_count(const PlayerSettingSpec& row) {
    return std::strcmp(row.section, "video") == 0 && std::strcmp(row.key, "internal_resolution") == 0;
}

bool player_setting_valid(const PlayerSettingSpec& row, const std::string& text) {
    // Applies to all kinds and is the sole limit on free text. The length is counted in bytes, not
    // characters.
    if (text.size() > 255 || text.find_first_of("\r\n") != std::string::npos) return false;
    switch (row.kind) {
    case kSettingSwitch: return text == "true" || text == "false";
    case kSettingFreeText: return true;
    case kSettingChoice:
        return in_choice_list(row.choices, text) || (setting_takes_line_count(row) && resolution_line_count_text(text));
    case kSettingResolutionFloor: return valid_resolution_floor(text);
    case kSettingWholeNumber:
    case kSettingNumber: {
        // strtod consumes nothing from empty text and returns 0, which would pass the end test
        // below and be accepted as a zero.
        if (text.empty() || text.find('\0') != std::string::npos) return false;
        // strtod leaves errno alone on success, so an old ERANGE would otherwise reject a good
        // number.
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The end test refuses trailing characters, as in "30ms". The finite test has to come
        // before the bounds, because NaN compares false with both and would slip through.
        if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
        if (v < row.min || v > row.max) return false;
        // Judges the value, not the spelling: "30.0" and "3e1" pass, "30.5" does not.
        if (row.kind == kSettingWholeNumber && v != std::trunc(v)) return false;
        // Copied into a string so that == compares the characters; on raw pointers it would
        // compare addresses.
        const std::string key = row.key;
        // The row's bounds can't express a gap: 0 turns the limit off, 1 to 239 is refused, and
        // 240 up to the row's 8640 is accepted.
        if (key == "match_display_max_lines" || key == "supersample_disable_at_lines") return v == 0 || v >= 240;
        // The bounds of 50 and 200 let 75 through, so the permitted steps are checked one by one.
        if (key == "rewind_depth") return v == 50 || v == 100 || v == 150 || v == 200;
        if (key == "rewind_interval") return v == 1 || v == 4 || v == 8 || v == 12 || v == 15;
        return true;
    }
    // A kind without a case here rejects all text, so a new kind needs its own check before its
    // rows accept anything.
    default: return false;
    }
}

}  // namespace CorvantixV4
