// config.ini [Graphics], [Sound], [General], [Rewind], [Controller] and [GamepadMap] for the
// Super Nintendo profile.
#include "launcher/launcher_settings_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/bind_files.h"
#include "base/ini_kv.h"

namespace cb = cvx::bindings;

namespace {

// Moves launcher settings between a flat record and an INI file, driven by one table that ties a
// section and key to a byte offset, a value kind, a range and an optional gate. Loading walks the
// lines of the file and looks each key up in the table. Saving walks the table and writes the rows
// that differ between two records, so the caller must keep a copy from before the edits.
// Converting a word to a number and back must stay in step, or a saved value would load as
// something else.
enum Kind { kInt, kBool, kText, kOutput, kVsync, kAspect };
using Gate = int32_t TessilLauncherCGameInfo::*;

// For text rows size is the buffer capacity and the range is unused. The other rows are accessed
// as int32_t whatever size says, so their fields must have that type.
struct LauncherSettingRow {
    const char* section;
    const char* key;
    size_t offset;
    size_t size;
    Gate gate;  // null: always
    Kind kind;
    int min, max;
};

// Expands to two initialisers, offset and size, which is why a row shows fewer items than the
// struct has members.
#define FIELD(f) offsetof(TessilLauncherCSettings, f), sizeof(TessilLauncherCSettings::f)
#define FIELD_AT(f, i) offsetof(TessilLauncherCSettings, f) + (i) * sizeof(TessilLauncherCSettings::f[0]), sizeof(TessilLauncherCSettings::f[0])

// The record's field at offset 12 carries "ignore aspect ratio" for this profile; the PlayStation
// host leaves it unused.
const LauncherSettingRow kSettings[26] = {
    {"Graphics", "WindowScale", FIELD(window_scale), nullptr, kInt, 1, 8},
    {"Graphics", "Fullscreen", FIELD(fullscreen), nullptr, kInt, 0, 2},
    {"Graphics", "IgnoreAspectRatio", FIELD(reserved_12), nullptr, kBool, 0, 1},
    {"Graphics", "LinearFiltering", FIELD(linear_filter), nullptr, kBool, 0, 1},
    {"Graphics", "OutputMethod", FIELD(video_backend), nullptr, kOutput, 0, 2},
    {"Graphics", "Shader", FIELD(shader_path), &TessilLauncherCGameInfo::shader_offered, kText, 0, 0},
    {"Graphics", "DisplayAspect", FIELD(aspect), &TessilLauncherCGameInfo::aspect_mask, kAspect, 0, 2},
    {"Graphics", "FrameBlend", FIELD(frame_blend), &TessilLauncherCGameInfo::frame_blend_offered, kBool, 0, 1},
    {"Graphics", "VSync", FIELD(vsync), &TessilLauncherCGameInfo::vsync_offered, kVsync, 1, 3},
    {"Graphics", "Renderer", FIELD(renderer_id), &TessilLauncherCGameInfo::renderer_offered, kText, 0, 0},
    {"Sound", "EnableAudio", FIELD(audio_flag), nullptr, kBool, 0, 1},
    {"Sound", "AudioFreq", FIELD(audio_rate), nullptr, kInt, 8000, 96000},
    {"Sound", "Volume", FIELD(volume), nullptr, kInt, 0, 100},
    {"Sound", "Msu1Enabled", FIELD(msu1_enabled), &TessilLauncherCGameInfo::msu1_offered, kBool, 0, 1},
    {"Sound", "Msu1Dir", FIELD(msu1_dir), &TessilLauncherCGameInfo::msu1_offered, kText, 0, 0},
    {"General", "SkipLauncher", FIELD(skip_launcher), nullptr, kBool, 0, 1},
    {"General", "RunAhead", FIELD(run_ahead), &TessilLauncherCGameInfo::run_ahead_offered, kInt, 0, 4},
    {"Rewind", "Enabled", FIELD(rewind_enabled), &TessilLauncherCGameInfo::rewind_offered, kBool, 0, 1},
    {"Rewind", "Depth", FIELD(rewind_depth), &TessilLauncherCGameInfo::rewind_offered, kInt, 1, 600},
    {"Rewind", "Interval", FIELD(rewind_interval), &TessilLauncherCGameInfo::rewind_offered, kInt, 1, 60},
    {"Controller", "SourceP1", FIELD_AT(player_source, 0), nullptr, kInt, 0, 2},
    {"Controller", "SourceP2", FIELD_AT(player_source, 1), nullptr, kInt, 0, 2},
    {"GamepadMap", "Deadzone", FIELD_AT(player_deadzone, 0), nullptr, kInt, 0, 100},
    {"GamepadMap", "DeadzoneP2", FIELD_AT(player_deadzone, 1), nullptr, kInt, 0, 100},
    {"Controller", "GuidP1", FIELD_AT(pad_key, 0), nullptr, kText, 0, 0},
    {"Controller", "GuidP2", FIELD_AT(pad_key, 1), nullptr, kText, 0, 0},
};
#undef FIELD
#undef FIELD_AT

// Any nonzero value opens the gate. For DisplayAspect that value is a mask: one set bit opens the
// row, and the single bits are not compared with the chosen aspect.
bool gate_open(const LauncherSettingRow& r, const TessilLauncherCGameInfo* gi) { return !r.gate || gi->*(r.gate) != 0; }

int32_t* int_field(TessilLauncherCSettings* s, const LauncherSettingRow& r) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + r.offset);
}
const int32_t* int_field(const TessilLauncherCSettings* s, const LauncherSettingRow& r) {
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(s) + r.offset);
}
// The text may lack a terminator, so a caller has to check that before using string functions on
// it.
const char* text_field(const TessilLauncherCSettings* s, const LauncherSettingRow& r) {
    return reinterpret_cast<const char*>(s) + r.offset;
}

// Load and save both take the path from here, so they work on the same file. The fallback is
// relative to the working directory.
const char* config_path(const TessilLauncherCGameInfo* gi) {
    return gi->key_binds_path && *gi->key_binds_path ? gi->key_binds_path : "config.ini";
}

// errno is cleared first because strtoll sets it on overflow but does not reset it. A leftover
// character refuses the value, so "80%" fails, and the range is tested before narrowing to int.
bool parse_int(const std::string& v, int min, int max, int* out) {
    if (v.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    if (errno || *end || n < min || n > max) return false;
    *out = static_cast<int>(n);
    return true;
}

// Writes the result only on success, which lets loading keep the field's earlier value when a word
// is unknown.
bool convert(const LauncherSettingRow& r, const std::string& v, int* out) {
    switch (r.kind) {
    case kOutput:
        if (cb::ascii_ieq(v, "SDL")) return *out = 0, true;
        if (cb::ascii_ieq(v, "SDL-Software")) return *out = 1, true;
        if (cb::ascii_ieq(v, "OpenGL")) return *out = 2, true;
        return false;
    case kAspect:
        if (cb::ascii_ieq(v, "4:3") || cb::ascii_ieq(v, "CRT") || v == "0") return *out = 0, true;
        if (cb::ascii_ieq(v, "8:7") || cb::ascii_ieq(v, "SquarePixels") || v == "1") return *out = 1, true;
        if (cb::ascii_ieq(v, "1:1") || cb::ascii_ieq(v, "SquareFrame") || v == "2") return *out = 2, true;
        return false;
    // The record's numbers differ from the file's: 1 is on, 2 is off and 3 is adaptive. A file
    // value of "0" therefore becomes 2, while "2" or "3" in the file is refused.
    case kVsync:
        if (v == "1" || cb::ascii_ieq(v, "true")) return *out = 1, true;
        if (v == "0" || cb::ascii_ieq(v, "false")) return *out = 2, true;
        if (cb::ascii_ieq(v, "adaptive")) return *out = 3, true;
        return false;
    // Besides the two words, the row's range of 0 to 1 admits just those digits.
    case kBool:
        if (cb::ascii_ieq(v, "true")) return *out = 1, true;
        if (cb::ascii_ieq(v, "false")) return *out = 0, true;
        return parse_int(v, r.min, r.max, out);
    default:
        return parse_int(v, r.min, r.max, out);
    }
}

// The inverse of convert. The value indexes three-entry arrays, so it must already have passed the
// row's range check. Booleans come out as "0" or "1", and a VSync of 2 is written as "0", which
// loads as 2 again.
std::string word_of(const LauncherSettingRow& r, int v) {
    static const char* const kOutputs[3] = {"SDL", "SDL-Software", "OpenGL"};
    static const char* const kAspects[3] = {"4:3", "8:7", "1:1"};
    if (r.kind == kOutput) return kOutputs[v];
    if (r.kind == kAspect) return kAspects[v];
    if (r.kind == kVsync) return v == 2 ? "0" : v == 3 ? "adaptive" : "1";
    return std::to_string(v);
}

}  // namespace

extern "C" {

int launcher_settings_supported(const TessilLauncherCGameInfo* gi) {
    return gi && gi->system_name && cb::ascii_ieq(gi->system_name, "SUPER NINTENDO");
}

// The record should hold its defaults beforehand: a missing file, an absent key or a refused value
// leaves the field as it was. When a key occurs twice, the later valid line wins.
void launcher_settings_load(TessilLauncherCSettings* settings, const TessilLauncherCGameInfo* gi) {
    if (!settings || !launcher_settings_supported(gi)) return;
    std::string text;
    if (cb::read_whole_file(config_path(gi), &text) != cb::ReadResult::ok) return;
    std::string section;
    for (const std::string& raw : cb::split_lines(text)) {
        if (raw.size() > 2047) continue;
        const std::string line = cb::trim_blanks(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header without a closing bracket empties the section, so the keys below it are
            // ignored until the next header instead of landing in the previous section.
            section = close == std::string::npos ? "" : cb::trim_blanks(line.substr(1, close - 1)).substr(0, 63);
            continue;
        }
        // Splits at the first equals sign, so a text value may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || section.empty()) continue;
        const std::string key = cb::trim_blanks(line.substr(0, eq));
        const std::string value = cb::trim_blanks(line.substr(eq + 1));
        for (const auto& r : kSettings) {
            if (!cb::ascii_ieq(section, r.section) || !cb::ascii_ieq(key, r.key) || !gate_open(r, gi)) continue;
            // Text is taken whole, without cutting at "#" or ";", since a path may contain either.
            // A value that would not fit with its terminator is ignored, not shortened.
            if (r.kind == kText) {
                if (value.size() < r.size) std::memcpy(reinterpret_cast<char*>(settings) + r.offset, value.c_str(), value.size() + 1);
            } else {
                int n;
                // Cuts a trailing comment before converting: "2 ; large" becomes "2". Without a
                // comment mark the search yields npos and the full value is used.
                if (convert(r, cb::trim_blanks(value.substr(0, value.find_first_of("#;"))), &n)) *int_field(settings, r) = n;
            }
            break;
        }
    }
}

// Compares old with new row by row, so keys whose settings did not change are not rewritten.
void launcher_settings_save(const TessilLauncherCSettings* now, const TessilLauncherCSettings* old,
                            const TessilLauncherCGameInfo* gi) {
    if (!now || !old || !launcher_settings_supported(gi)) return;
    const char* path = config_path(gi);
    for (const auto& r : kSettings) {
        if (!gate_open(r, gi)) continue;
        if (r.kind == kText) {
            const char* a = text_field(now, r);
            const char* b = text_field(old, r);
            // Both buffers must be terminated before strcmp may run. A text with a line break is
            // not written, because it would spill into further lines of the INI file.
            if (!std::memchr(a, '\0', r.size) || !std::memchr(b, '\0', r.size) || std::strcmp(a, b) == 0 ||
                std::strpbrk(a, "\r\n"))
                continue;
            launcher_ini_kv_write(path, r.section, r.key, a);
        } else {
            const int v = *int_field(now, r);
            // The range test also protects the array lookups in word_of. An out-of-range value
            // leaves the key in the file untouched.
            if (v == *int_field(old, r) || v < r.min || v > r.max) continue;
            launcher_ini_kv_write(path, r.section, r.key, word_of(r, v).c_str());
        }
    }
    // These two keys are derived from the player source and have no table row, so loading does not
    // read them. Only source 2 gives "true"; a change from 0 to 1 writes "false".
    for (int p = 0; p < 2; ++p)
        if (now->player_source[p] != old->player_source[p])
            launcher_ini_kv_write(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                                  now->player_source[p] == 2 ? "true" : "false");
}

}  // extern "C"
