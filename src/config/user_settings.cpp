/*
 * Reads settings.toml into a UserSettings record and writes such a record back as a whole file.
 * Loading parses the text and lets read_document fill the record section by section; a value that
 * is missing or refused leaves its has_ flag unset, and the writer leaves out lines whose flag is
 * unset. Saving renders the record to text, merges in the comments and number forms found in the
 * file now on disk, and hands the result to the write door. Merging an editor's changes runs both
 * directions, rendering three records and reading the merged document back. Two pieces of state
 * are shared: the install root, to be set before memory card paths are rendered, and a per-thread
 * list of refusals that is live while read_document runs.
 */
#include "config/user_settings.h"
#include "config/toml_read.h"
#include "platform/config_door.h"
#include "platform/kept_config.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <toml.hpp>

#include "config/game_config_values.h"
#include "config/runtime_config.h"
#include "base/atomic_write.h"
#include "platform/atomic_file.h"
#include "platform/printable_text.h"
#include "platform/regular_file.h"
#include "platform/writable_folder.h"

namespace CorvantixV4 {

namespace {

// Handed to path_text as the parent limit for the memory card paths; BIOS and disc paths are
// rendered with an empty limit instead. It stays empty until set_user_settings_install_root is
// called.
std::filesystem::path g_user_settings_install_root;

// These tables are indexed by the port counted from 0, so index 0 is p1. The reader and the writer
// take device, mode and deadzone names from the same tables, which keeps a saved line readable.
constexpr const char* kDevKeys[kSettingsPorts] = {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
constexpr const char* kModeKeys[kSettingsPorts] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
constexpr const char* kDzKeys[kSettingsPorts] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone",
                                                 "p5_deadzone"};
// A true/false form of the mode that is read but not written back: p1_analog = true sets the
// analog mode, and the next save writes it as p1_mode = "analog".
constexpr const char* kAnalogKeys[kSettingsPorts] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog", "p5_analog"};

// Inclusive upper bound of the pad codes in [hotkeys]. It fits both int and unsigned, so the casts
// after the range tests lose nothing.
constexpr int64_t kMaxPadCode = 2098151;

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, and a plain char may be negative for bytes
    // above 0x7F, hence the cast to unsigned char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Where read_document says what it refused (one line per value, naming the key and why).
thread_local std::vector<std::string>* t_refused = nullptr;

// Names the type found in a refusal, so a quoted volume is reported as "[audio] volume: text where
// a whole number is expected; the default is used". What is left after the six tests is one of
// TOML's date and time types.
const char* type_name(const toml::value& v) {
    if (v.is_boolean()) return "a true/false value";
    if (v.is_integer()) return "a whole number";
    if (v.is_floating()) return "a number";
    if (v.is_string()) return "text";
    if (v.is_table()) return "a table";
    if (v.is_array()) return "a list";
    return "a date or time";
}

// Adds one line to the record being read. Outside read_document there is no list and the call does
// nothing; the list stops at 64 lines, so a file full of bad values cannot grow it without end. An
// empty section name gives a message without brackets, as top-level keys need.
void refuse_value(const std::string& section, const char* key, const std::string& why) {
    if (!t_refused || t_refused->size() >= 64) return;
    t_refused->push_back((section.empty() ? std::string() : "[" + section + "] ") + key + ": " + why);
}

// One section's keys, read one at a time: a missing key gives nothing, one of the wrong type
// gives nothing and is said.
class Section {
public:
    // Keeps a pointer into the parsed document, which must outlive the Section. A null table
    // stands for a section the file lacks: every read on it then gives nothing and says nothing.
    explicit Section(const toml::value* t, const char* name = "") : t_(t), name_(name) {}
    const std::string& name() const { return name_; }
    void wrong_type(const char* key, const toml::value& v, const char* want) const {
        refuse_value(name_, key, std::string(type_name(v)) + " where " + want + " is expected; the default is used");
    }
    const toml::value* get(const char* key) const {
        if (!t_) return nullptr;
        const auto& table = t_->as_table();
        const auto it = table.find(key);
        return it == table.end() ? nullptr : &it->second;
    }
    // Like the other typed readers, leaves *out alone when it returns false, so a caller may pass
    // a field that already holds its default.
    bool boolean(const char* key, bool* out) const {
        const auto* v = get(key);
        if (v && !v->is_boolean()) wrong_type(key, *v, "true or false");
        if (!v || !v->is_boolean()) return false;
        *out = v->as_boolean();
        return true;
    }
    // Strict about the type: 80 is taken, while 80.0 is a floating value in TOML and is refused as
    // the wrong type.
    bool integer(const char* key, int64_t* out) const {
        const auto* v = get(key);
        if (v && !v->is_integer()) wrong_type(key, *v, "a whole number");
        if (!v || !v->is_integer()) return false;
        *out = v->as_integer();
        return true;
    }
    bool number(const char* key, double* out) const {
        const auto* v = get(key);
        if (!v) return false;
        // A player may write 2 or 2.0 for the same setting, so whole numbers are widened here
        // instead of being refused.
        if (v->is_integer()) *out = static_cast<double>(v->as_integer());
        else if (v->is_floating()) *out = v->as_floating();
        else return wrong_type(key, *v, "a number"), false;
        return true;
    }
    bool text(const char* key, std::string* out) const {
        const auto* v = get(key);
        if (v && !v->is_string()) wrong_type(key, *v, "text");
        if (!v || !v->is_string()) return false;
        *out = v->as_string().str;
        return true;
    }

private:
    const toml::value* t_;
    std::string name_;
};

// A section is visited only when the document has it as a table; a top-level key of that name
// holding something else is ignored like any other key of the wrong type.
Section section(const toml::value& root, const char* name) {
    const auto& table = root.as_table();
    const auto it = table.find(name);
    // A missing section still gets its name, so a Section can be used without testing first
    // whether the file had it.
    if (it == table.end() || !it->second.is_table()) return Section(nullptr, name);
    return Section(&it->second, name);
}

// The flag and the value are set together or not at all. A missing or mistyped key therefore keeps
// the record's default, and the flag tells the two cases apart from a player's choice that happens
// to equal the default.
void read_bool(const Section& s, const char* key, bool* has, bool* value) {
    bool b;
    if (s.boolean(key, &b)) {
        *value = b;
        *has = true;
    }
}

void read_int_range(const Section& s, const char* key, int64_t lo, int64_t hi, bool* has, int* value) {
    int64_t v;
    if (!s.integer(key, &v)) return;
    // Both ends are allowed, and the test runs on the 64-bit value before the cast, so a huge
    // number cannot wrap into the range. The bounds given must themselves fit in int. A value
    // outside is not clamped: window_width = 100 leaves the flag unset.
    if (v >= lo && v <= hi) {
        *value = static_cast<int>(v);
        *has = true;
    } else {
        refuse_value(s.name(), key, std::to_string(v) + " is outside " + std::to_string(lo) + "-" + std::to_string(hi) +
                                        "; the default is used");
    }
}

void read_pad_code(const Section& s, const char* key, bool* has, unsigned* value) {
    int64_t v;
    if (!s.integer(key, &v)) return;
    // The lower bound of 0 matters as much as the upper one, since a negative number cast to
    // unsigned would turn into a very large code.
    if (v >= 0 && v <= kMaxPadCode) {
        *value = static_cast<unsigned>(v);
        *has = true;
    } else {
        refuse_value(s.name(), key, std::to_string(v) + " is outside 0-" + std::to_string(kMaxPadCode) + "; the default is used");
    }
}

// A text that is none of the words a key takes: said, and the default kept.
void refuse_word(const Section& s, const char* key, const std::string& text, const char* words) {
    refuse_value(s.name(), key, "\"" + text + "\" is not one of " + words + "; the default is used");
}

// A port's device: a known word, the 32 hexadecimal digits of one controller's GUID, or a
// controller key of the "kind:which" form the launcher may store ("gamepad:0").
bool device_text_valid(const std::string& text) {
    // The known words match in any letter case. The caller trims blanks beforehand; text with
    // blanks around it would match neither a word nor the 32-digit form.
    const std::string l = lower(text);
    if (l == "none" || l == "keyboard" || l == "mouse" || l == "guncon" || l == "auto" || l == "gamepad" ||
        l == "controller")
        return true;
    // Something must stand on both sides of the colon: "gamepad:0" passes, ":0" and "gamepad:" do
    // not. The kind itself is not checked against a list.
    const size_t colon = text.find(':');
    if (colon != std::string::npos && colon > 0 && colon + 1 < text.size()) return true;
    if (text.size() != 32) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// An empty string counts as no choice at all: the flag stays unset and nothing is reported.
void read_nonempty(const Section& s, const char* key, bool* has, std::string* value) {
    std::string t;
    if (s.text(key, &t) && !t.empty()) {
        *value = t;
        *has = true;
    }
}

// A path is the file system's bytes, and TOML text must be UTF-8: a path that is not (an old
// archive's Latin-1 name) is kept as "<key>_bytes", its bytes in hexadecimal, so none is lost.
bool hex_bytes(const std::string& hex, std::string* out) {
    // Two digits make one byte, so an odd count cannot be a complete text. On failure *out may
    // hold the bytes decoded so far and must not be used.
    if (hex.size() % 2) return false;
    auto nibble = [](char c) {
        // Digits of either letter case give 0 to 15 and anything else gives -1, which the loop
        // below tests before combining the pair.
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    out->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The high digit comes first: "e9" gives 14 * 16 + 9 = 233, the byte 0xE9.
        out->push_back(static_cast<char>(hi * 16 + lo));
    }
    // A zero byte would end the path early in system calls that take C strings, so such text is
    // refused. Empty input passes with an empty result, which is why read_path tests for that
    // itself.
    return out->find('\0') == std::string::npos;
}

// Tries the readable key first and the hexadecimal one after it, so when a file holds both, a
// non-empty plain text wins.
void read_path(const Section& s, const char* key, bool* has, std::filesystem::path* value) {
    std::string t;
    if (s.text(key, &t) && !t.empty()) {
        *value = std::filesystem::path(std::u8string(t.begin(), t.end()));
        *has = true;
        return;
    }
    std::string bytes;
    // These bytes go into the path as a narrow string, without the UTF-8 reading used for the
    // plain key, since they were stored in hexadecimal exactly because they are not UTF-8.
    if (s.text((std::string(key) + "_bytes").c_str(), &t) && hex_bytes(t, &bytes) && !bytes.empty()) {
        *value = std::filesystem::path(bytes);
        *has = true;
    }
}

// "<key> = <text>" for a path's text, or "<key>_bytes = <hex>" when the text is not UTF-8.
std::string path_entry(const char* key, const std::string& text) {
    // The writing half of read_path. The bytes 63 61 66 E9 are not valid UTF-8, so the line
    // becomes path_bytes = "636166e9"; text that is valid UTF-8 is quoted as it is.
    if (utf8_well_formed(text)) return std::string(key) + " = " + toml_quote(text);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : text) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    // Callers may pad the key to align the equals signs ("dir    "). The blanks are cut before the
    // suffix is added, which gives dir_bytes; a blank in the middle would not be a valid bare key.
    std::string name = key;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name + "_bytes = " + toml_quote(hex);
}

// The format must take exactly one double. With "%g" six significant digits are kept, so
// 1.23456789 prints as 1.23457, while shortest_g is there for values that must read back exactly.
std::string print_g(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// The shortest general-format text that reads back as exactly `v`: 0.35 stays "0.35", where 17
// significant digits would print 0.34999999999999998 for the same double.
std::string shortest_g(double v) {
    char buf[64];
    // For 0.35 one digit reads back as a different double and two digits read back equal, so the
    // loop stops at "0.35". Seventeen digits are enough for any finite double, which bounds the
    // search.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) return buf;
    }
    // Reached by a value that never compares equal to what is read back, such as a NaN.
    return print_g("%.17g", v);
}

// Walks the table of extra settings, turns each value found into text whatever its TOML type, and
// stores it under the setting's id if player_setting_valid accepts it. Keeping text gives one map
// for switches, numbers, choices and free text; write_rows restores the TOML type from the row's
// kind.
void read_catalogue(const toml::value& root, UserSettings& s) {
    for (const auto& row : kExtraPlayerSettings) {
        const Section sec = section(root, row.section);
        const toml::value* v = sec.get(row.key);
        if (!v) continue;
        std::string text;
        switch (row.kind) {
        case kSettingSwitch:
            if (!v->is_boolean()) {
                sec.wrong_type(row.key, *v, "true or false");
                // Inside the switch this continues the loop over rows, so a value of the wrong
                // type is reported once and does not reach the validity test below.
                continue;
            }
            text = v->as_boolean() ? "true" : "false";
            break;
        case kSettingFreeText:
        case kSettingChoice:
            // A choice that takes a line count may be written as a bare number, so 480 and "480"
            // both become the text 480 here.
            if (row.kind == kSettingChoice && setting_takes_line_count(row) && v->is_integer()) {
                text = std::to_string(v->as_integer());
                break;
            }
            if (!v->is_string()) {
                sec.wrong_type(row.key, *v, "text");
                continue;
            }
            text = v->as_string().str;
            break;
        default:
            // A resolution floor may be text or a number. The writer's default case quotes it, so
            // after a save it comes back through this text branch.
            if (row.kind == kSettingResolutionFloor && v->is_string()) text = v->as_string().str;
            else if (v->is_integer()) text = std::to_string(v->as_integer());
            else if (v->is_floating()) text = shortest_g(v->as_floating());
            else {
                sec.wrong_type(row.key, *v, row.kind == kSettingResolutionFloor ? "a number or text" : "a number");
                continue;
            }
            break;
        }
        if (player_setting_valid(row, text)) s.extra_settings[player_setting_id(row)] = text;
        else refuse_value(row.section, row.key, text + " is not a value this setting takes; the default is used");
    }
}

// The sections this file has: the ones read below and the catalogue's.
bool known_section(const std::string& name) {
    // This list has to keep step with the sections read_document reads by name. One that is read
    // there but missing both here and from the catalogue would be reported as ignored although its
    // keys took effect.
    static const char* const kSections[] = {"video",  "audio",        "hotkeys",        "launcher",  "netplay", "bios",
                                            "disc",   "memcard",      "localization",   "flimbor_timing",
                                            "controller"};
    for (const char* k : kSections)
        if (name == k) return true;
    for (const auto& row : kExtraPlayerSettings)
        if (name == row.section) return true;
    return false;
}

// Fills the record from a parsed document, one section after another. Nothing in it stops at a bad
// value: each is reported through refuse_value and the rest is still read. Calls must not nest on
// one thread, because the inner one would clear the list the outer one still reports to.
void read_document(const toml::value& root, UserSettings& s) {
    t_refused = &s.refused_values;
    // Clears the pointer on every way out, exceptions included. It points into the caller's
    // record, which may be gone by the time something else on this thread calls refuse_value.
    struct Done {
        ~Done() { t_refused = nullptr; }
    } done;
    // A section no reader knows (a misspelt [vidoe]) would otherwise vanish without a word, its
    // keys with it, at the next save.
    for (const auto& [name, value] : root.as_table())
        if (value.is_table() && !known_section(name))
            refuse_value("", ("[" + name + "]").c_str(), "not a section of settings.toml; its keys are ignored");
    // The document root is read as a section without a name, which gives top-level keys the same
    // type checks and messages without brackets.
    const Section top(&root);
    int64_t format;
    // Read before [video], because the boot keys there are judged by it. A number outside 1-999 is
    // passed over and the record keeps its default format.
    if (top.integer("settings_format", &format) && format >= 1 && format <= 999)
        s.settings_format = static_cast<int>(format);
    bool b;
    if (top.boolean("legacy_builtin_settings_migrated", &b)) s.legacy_builtin_settings_migrated = b;

    const Section video = section(root, "video");
    std::string t;
    if (video.text("renderer", &t)) {
        // The numbers 0, 1 and 2 are what render_lines maps back to the same three words, so both
        // places must change together. Words are matched exactly here, with no change of letter
        // case.
        if (t == "software") s.renderer = 0, s.has_renderer = true;
        else if (t == "opengl") s.renderer = 1, s.has_renderer = true;
        else if (t == "vulkan") s.renderer = 2, s.has_renderer = true;
        else refuse_word(video, "renderer", t, "software, opengl, vulkan");
    }
    read_int_range(video, "window_width", 320, 7680, &s.has_window_width, &s.window_width);
    double d;
    if (video.number("fov_scale", &d)) s.fov_scale = d, s.has_fov_scale = true;
    read_bool(video, "auto_skip_fmv", &s.has_auto_skip_fmv, &s.auto_skip_fmv);
    read_bool(video, "turbo_loads", &s.has_turbo_loads, &s.turbo_loads);
    read_bool(video, "fast_boot", &s.has_fast_boot, &s.fast_boot);
    read_bool(video, "bios_hle", &s.has_bios_hle, &s.bios_hle);
    // Files before format 2 carry these two lines from an old launcher that wrote them itself;
    // they are not the player's choice.
    if (s.settings_format <= 1 && (s.has_fast_boot || s.has_bios_hle)) {
        // Clearing the flags as well as the values keeps both lines out of the next save. That
        // save writes settings_format = 2, so boot keys the player sets afterwards pass this test
        // and are kept. The last flag records that lines were dropped.
        s.has_fast_boot = s.has_bios_hle = false;
        s.fast_boot = s.bios_hle = false;
        s.legacy_boot_keys_dropped = true;
    }
    int64_t i;
    if (video.integer("fullscreen", &i)) {
        // A number outside 0-2 becomes 0 and still counts as set. The true/false form below maps
        // to 1 and 0, and a save writes the number.
        s.fullscreen = (i >= 0 && i <= 2) ? static_cast<int>(i) : 0;
        s.has_fullscreen = true;
    } else if (video.boolean("fullscreen", &b)) {
        s.fullscreen = b ? 1 : 0;
        s.has_fullscreen = true;
    }
    read_bool(video, "low_latency_input", &s.has_low_latency_input, &s.low_latency_input);
    read_bool(video, "render_thread", &s.has_render_thread, &s.render_thread);
    read_bool(video, "present_thread", &s.has_present_thread, &s.present_thread);
    read_bool(video, "frame_generation", &s.has_frame_generation, &s.frame_generation);
    if (video.text("vsync", &t)) {
        // -1 is a real mode (adaptive), so 99 marks a word that was not recognised. Several words
        // share a mode: "vsync" and "on" both give 1, which the writer renders as "on".
        int v = 99;
        if (t == "vsync" || t == "on") v = 1;
        else if (t == "off" || t == "immediate") v = 0;
        else if (t == "adaptive") v = -1;
        else if (t == "vrr") v = 2;
        if (v != 99) s.vsync = v, s.has_vsync = true;
        else refuse_word(video, "vsync", t, "on, vsync, off, immediate, adaptive, vrr");
    }
    read_bool(video, "frame_interpolation", &s.has_frame_interpolation, &s.frame_interpolation);
    if (video.integer("frame_interpolation_fps", &i)) {
        // 0 and everything from 90 up are taken, so 60 is refused. The upper limit keeps the cast
        // to int exact.
        if (i == 0 || (i >= 90 && i <= INT32_MAX))
            s.frame_interpolation_fps = static_cast<int>(i), s.has_frame_interpolation_fps = true;
        else
            refuse_value("video", "frame_interpolation_fps",
                         std::to_string(i) + " is neither 0 (the display's rate) nor 90 or more; the default is used");
    }
    if (video.text("aspect_ratio", &t)) {
        int w = 0, h = 0;
        // Width and height are stored apart, "16:9" as 16 and 9, and the writer joins them again
        // with a colon.
        if (parse_aspect_ratio(t, &w, &h)) s.aspect_ratio_num = w, s.aspect_ratio_den = h, s.has_aspect_ratio = true;
        else refuse_value("video", "aspect_ratio", "\"" + t + "\" is not a ratio such as \"4:3\" or \"16:9\"; the default is used");
    }
    read_bool(video, "adaptive_view", &s.has_adaptive_view, &s.adaptive_view);

    const Section audio = section(root, "audio");
    if (audio.integer("volume", &i)) {
        if (i < 0 || i > 100)
            refuse_value("audio", "volume", std::to_string(i) + " is outside 0-100; " + (i < 0 ? "0" : "100") + " is used");
        // Unlike the ranged keys, an out-of-range volume is clamped and marked as set: 150 is
        // reported, stored as 100 and written as 100 by the next save. The comparison comes before
        // the cast, so very large numbers clamp correctly too.
        s.volume = static_cast<int>(i < 0 ? 0 : i > 100 ? 100 : i), s.has_volume = true;
    }

    const Section hk = section(root, "hotkeys");
    read_pad_code(hk, "rewind_pad", &s.has_rewind_pad, &s.rewind_pad);
    read_pad_code(hk, "save_state_menu_pad", &s.has_save_state_menu_pad, &s.save_state_menu_pad);
    // TOML has inf and nan as floating values, hence the finite test; the range then keeps the
    // integer cast below within bounds.
    if (hk.number("fast_forward_speed", &d) && std::isfinite(d) && d >= 1.0 && d <= 5.0) {
        // Rounds to one decimal, with halves going up: 2.25 * 10 + 0.5 = 23, giving 2.3. The
        // writer rounds to tenths in the same way, so saving and loading again does not move the
        // value.
        s.fast_forward_speed = static_cast<double>(static_cast<int>(d * 10.0 + 0.5)) / 10.0;
        s.has_fast_forward_speed = true;
    } else if (hk.get("fast_forward_speed") && (hk.get("fast_forward_speed")->is_integer() ||
                                                 hk.get("fast_forward_speed")->is_floating())) {
        // d can be printed here because the test above has just established that the value is
        // numeric, and number() stores such a value before the range is looked at.
        refuse_value("hotkeys", "fast_forward_speed", print_g("%g", d) + " is outside 1-5; the default is used");
    }
    if (hk.text("fast_forward_mode", &t)) {
        if (t == "hold") s.fast_forward_toggle = false, s.has_fast_forward_toggle = true;
        else if (t == "toggle") s.fast_forward_toggle = true, s.has_fast_forward_toggle = true;
        else refuse_word(hk, "fast_forward_mode", t, "hold, toggle");
    }
    read_pad_code(hk, "fast_forward_pad", &s.has_fast_forward_pad, &s.fast_forward_pad);
    read_int_range(hk, "fast_forward_toggle_pad", 0, kMaxPadCode, &s.has_fast_forward_toggle_pad,
                   &s.fast_forward_toggle_pad);

    read_bool(section(root, "launcher"), "skip_launcher", &s.has_skip_launcher, &s.skip_launcher);
    const Section net = section(root, "netplay");
    read_nonempty(net, "player_name", &s.has_player_name, &s.player_name);
    read_nonempty(net, "lobby_url", &s.has_lobby_url, &s.lobby_url);
    read_path(section(root, "bios"), "path", &s.has_bios_path, &s.bios_path);
    const Section disc = section(root, "disc");
    read_path(disc, "path", &s.has_disc_path, &s.disc_path);
    // Discs are counted from 1, so 0 and negative numbers become 1 and numbers past the int range
    // are cut to its maximum. The result is marked as set without a message.
    if (disc.integer("selected", &i)) s.disc_selected = static_cast<int>(i < 1 ? 1 : i > INT32_MAX ? INT32_MAX : i), s.has_disc_selected = true;
    const Section mc = section(root, "memcard");
    read_path(mc, "dir", &s.has_memcard_dir, &s.memcard_dir);
    read_path(mc, "card1", &s.has_memcard_card1, &s.memcard_card1);
    read_path(mc, "card2", &s.has_memcard_card2, &s.memcard_card2);
    read_bool(mc, "enable1", &s.has_memcard_enable1, &s.memcard_enable1);
    read_bool(mc, "enable2", &s.has_memcard_enable2, &s.memcard_enable2);
    read_nonempty(section(root, "localization"), "language", &s.has_language, &s.language);
    const Section ft = section(root, "flimbor_timing");
    if (ft.text("mode", &t)) {
        // Lowered before the comparison and stored that way, so "Easy" is accepted and saved as
        // "easy".
        t = lower(t);
        if (t == "stock" || t == "off" || t == "medium" || t == "permissive" || t == "easy" || t == "custom")
            s.timing_mode = t, s.has_timing_mode = true;
        else
            refuse_word(ft, "mode", t, "stock, off, medium, permissive, easy, custom");
    }
    read_int_range(ft, "extra_early", 0, 60, &s.has_extra_early, &s.extra_early);
    read_int_range(ft, "extra_late", 0, 60, &s.has_extra_late, &s.extra_late);

    const Section ctl = section(root, "controller");
    for (int p = 0; p < kSettingsPorts; ++p) {
        if (ctl.text(kDevKeys[p], &t) && !t.empty()) {
            // Trimmed as the device is assigned: "toaster" is no device and no controller's GUID.
            const size_t a = t.find_first_not_of(" \t"), z = t.find_last_not_of(" \t");
            // The trimmed copy is used for the check alone, while the text as the player wrote it
            // is stored. Text of blanks gives an empty copy, which is no valid device and is
            // refused.
            const std::string core = a == std::string::npos ? std::string() : t.substr(a, z - a + 1);
            if (device_text_valid(core)) s.pad_device[p] = t, s.has_pad_device[p] = true;
            else refuse_word(ctl, kDevKeys[p], t, "keyboard, mouse, guncon, gamepad, none or a controller's key");
        }
        // Read before the mode key so that the mode key wins when a file holds both for one port.
        if (ctl.boolean(kAnalogKeys[p], &b)) s.pad_mode[p] = b ? kPadModeAnalog : kPadModeDigital, s.has_pad_mode[p] = true;
        if (ctl.text(kModeKeys[p], &t)) {
            // Any text sets the mode (analog when it is no mode word), but a word it is not is said.
            if (pad_mode_from_settings_string(t, -1) < 0)
                refuse_value(ctl.name(), kModeKeys[p],
                             "\"" + t + "\" is not one of analog, digital, negcon, hybrid; analog is used");
            // "hybrid" gives the analog mode without a message, and so does an unknown word after
            // the message above. The -1 passed in that first call works as a marker as long as no
            // real mode is negative.
            s.pad_mode[p] = pad_mode_from_settings_string(t, kPadModeAnalog), s.has_pad_mode[p] = true;
        }
        read_int_range(ctl, kDzKeys[p], 0, 32767, &s.has_pad_deadzone[p], &s.pad_deadzone[p]);
    }
    read_bool(ctl, "multitap", &s.has_multitap, &s.multitap);
    read_bool(ctl, "multitap_analog", &s.has_multitap_analog, &s.multitap_analog);
    if (ctl.number("mouse_sensitivity", &d)) {
        if (d >= 0.05 && d <= 10.0) s.mouse_sensitivity = d, s.has_mouse_sensitivity = true;
        else refuse_value("controller", "mouse_sensitivity", print_g("%g", d) + " is outside 0.05-10; the default is used");
    }
    read_bool(ctl, "mouse_capture", &s.has_mouse_capture, &s.mouse_capture);
    read_bool(ctl, "jogcon_force_feedback", &s.has_jogcon_force_feedback, &s.jogcon_force_feedback);
    read_int_range(ctl, "deadzone", 0, 32767, &s.has_deadzone, &s.deadzone);
    // The shared deadzone is every port's without its own line; those ports are not marked, so a
    // save writes the one line back and no per-port line the player never wrote.
    if (s.has_deadzone) {
        // With deadzone = 8000 and p2_deadzone = 4000 the ports get 8000, 4000, 8000, 8000, 8000,
        // and port 2 alone is marked. This must run after the loop that reads the per-port lines.
        for (int p = 0; p < kSettingsPorts; ++p)
            if (!s.has_pad_deadzone[p]) s.pad_deadzone[p] = s.deadzone;
    }

    read_catalogue(root, s);
}

// ---- writing ----

std::string path_text(const std::filesystem::path& p, const std::filesystem::path& folder,
                      const std::filesystem::path& parent_limit) {
    // The folder is the one settings.toml lies in, so what is stored is expressed relative to that
    // file as far as relative_to_folder and the limit allow.
    const std::filesystem::path stored = relative_to_folder(p, folder, parent_limit);
    // Where paths are plain bytes, u8string hands them over without checking them. The result may
    // therefore not be UTF-8, and path_entry tests it before choosing the plain or the hexadecimal
    // key.
    const std::u8string u8 = stored.u8string();
    std::string out(u8.begin(), u8.end());
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

const char* tf(bool b) { return b ? "true" : "false"; }

// Lets render_lines decide whether a section needs a header for catalogue settings alone. The
// section is wrapped in a std::string so that text is compared and not two pointers.
bool holds_row_of(const UserSettings& s, const char* section_name) {
    for (const auto& row : kExtraPlayerSettings)
        if (std::string(row.section) == section_name && s.extra_settings.count(player_setting_id(row))) return true;
    return false;
}

// Follows the order of the catalogue and not that of the map, so the lines keep their places from
// one save to the next. The caller must have written the section's header already.
void write_rows(std::string& out, const UserSettings& s, const char* section_name) {
    for (const auto& row : kExtraPlayerSettings) {
        if (std::string(row.section) != section_name) continue;
        const auto it = s.extra_settings.find(player_setting_id(row));
        // The record may have been changed since it was loaded, so each value is checked again;
        // writing an invalid one would only have it refused at the next start.
        if (it == s.extra_settings.end() || !player_setting_valid(row, it->second)) continue;
        out += row.key;
        out += " = ";
        switch (row.kind) {
        case kSettingSwitch: out += it->second; break;
        case kSettingWholeNumber: {
            // Going through a double and a cast gives a bare TOML integer even when the stored
            // text has a decimal part: "3.0" is written as 3.
            const double v = std::strtod(it->second.c_str(), nullptr);
            out += std::to_string(static_cast<long long>(v));
            break;
        }
        case kSettingNumber: out += shortest_g(std::strtod(it->second.c_str(), nullptr)); break;
        case kSettingChoice:
            // A number of lines is written as game.toml takes it: a bare number.
            out += setting_takes_line_count(row) && resolution_line_count_text(it->second) ? it->second
                                                                                           : toml_quote(it->second);
            break;
        // Free text and resolution floors end up here and are written as quoted strings.
        default: out += toml_quote(it->second); break;
        }
        out += '\n';
    }
}

// ---- the player's comments across a rewrite ----
// The file is written whole from the record; the comments the player wrote into it are carried
// over: each block of comment lines goes back above the line it stood above (the same table
// header, or the same key in the same table), a comment after a key's value stays after it, and
// the comments of lines the new file no longer has go to its end. A file without comments of
// the player's is written exactly as rendered.

// The writer's own two lines; the first as earlier builds wrote it is the writer's too, not the
// player's (the launcher is one of several writers: the in-game menu, a disc change, video_set).
constexpr const char* kHeaderComments[] = {
    "# corvantix user settings. Safe to hand-edit.",
    "# Overrides the bundled game.toml; the command line overrides this file.",
    "# corvantix user settings - written by the launcher. Safe to hand-edit.",
};

std::string trim_blanks(const std::string& t) {
    const size_t a = t.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    // The carriage return is cut at the end, so a file with CRLF line ends gives the same keys and
    // values as the rendered text, whose lines end in a bare newline.
    const size_t b = t.find_last_not_of(" \t\r");
    return t.substr(a, b - a + 1);
}

// The line's place: "[table]" for a table header, "table.key" for a key line, "" for others.
std::string line_anchor(const std::string& line, std::string* table) {
    // The lines must be passed in file order with the same table string, because a header updates
    // it for the keys that follow. "[video]" gives the anchor "[video]", a later "renderer = ..."
    // gives "video.renderer", and a key above the first header starts with the dot, as in
    // ".settings_format".
    const std::string t = trim_blanks(line);
    if (t.empty() || t[0] == '#') return "";
    if (t[0] == '[') {
        const size_t close = t.find(']');
        std::string name = trim_blanks(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        // For an array-of-tables header the first closing bracket leaves "[name" after the cut
        // above, so the second opening bracket is removed here.
        if (!name.empty() && name[0] == '[') name = trim_blanks(name.substr(1));
        *table = name;
        return "[" + name + "]";
    }
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return "";
    return *table + "." + trim_blanks(t.substr(0, eq));
}

// Where a comment starts after a key's value (npos when the line has none): a '#' outside the
// value's strings.
size_t value_comment_at(const std::string& line) {
    // Scanning starts after the first equals sign and tracks quotes: in path = "a#b" # mine the
    // first hash is inside the string and the second is returned.
    size_t i = line.find('=');
    if (i == std::string::npos) return std::string::npos;
    char quote = 0;
    for (++i; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            // Backslash escapes exist in double-quoted strings only. In a single-quoted one a
            // backslash is an ordinary character and must not hide the closing quote.
            if (quote == '"' && c == '\\') ++i;
            else if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            return i;
        }
    }
    return std::string::npos;
}

// One place in the old file that had comments. keep_player_comments sets the used mark when it
// puts them back; entries still unmarked at the end are appended to the file.
struct KeptComments {
    std::string anchor;              // "" for the comments at the file's end
    std::vector<std::string> lines;  // comment lines above it (blank lines between them kept)
    std::string after;               // the comment after the key's value, or ""
    bool used = false;
};

// Gathers comment lines until a header or key line follows, then ties them to that line's anchor.
// Comments with no such line after them get the empty anchor.
std::vector<KeptComments> comments_of(const std::string& text) {
    std::vector<KeptComments> out;
    std::vector<std::string> pending;
    std::string table;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::string t = trim_blanks(line);
        if (t.empty()) {
            // Blank lines before the first comment of a block are dropped, those inside it are
            // kept, and those after its last comment are removed before the block is stored.
            if (!pending.empty()) pending.push_back("");
            continue;
        }
        if (t[0] == '#') {
            // The writer puts its own header lines into each file it renders. Collected here, they
            // would be added once more with every save.
            if (std::find(std::begin(kHeaderComments), std::end(kHeaderComments), t) == std::end(kHeaderComments))
                pending.push_back(t);
            continue;
        }
        const std::string anchor = line_anchor(line, &table);
        if (anchor.empty()) continue;
        std::string after;
        // After a header the search begins at its closing bracket, so a hash inside the brackets
        // is not taken for a comment. Key lines need the quote-aware search instead.
        const size_t at = t[0] == '[' ? t.find('#', t.find(']')) : value_comment_at(t);
        if (at != std::string::npos) after = t.substr(at);
        while (!pending.empty() && pending.back().empty()) pending.pop_back();
        if (!pending.empty() || !after.empty()) out.push_back(KeptComments{anchor, pending, after});
        pending.clear();
    }
    while (!pending.empty() && pending.back().empty()) pending.pop_back();
    if (!pending.empty()) out.push_back(KeptComments{"", pending, ""});
    return out;
}

// Declared ahead because same_meaning compares values by rendering them.
std::string render_lines(const std::filesystem::path& path, const UserSettings& s);

// The value text of each key line of the file ("table.key" -> text), comments left out.
std::map<std::string, std::string> values_of(const std::string& text) {
    std::map<std::string, std::string> out;
    std::string table;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::string t = trim_blanks(line);
        if (t.empty() || t[0] == '#') continue;
        const std::string anchor = line_anchor(line, &table);
        if (anchor.empty() || t[0] == '[') continue;
        const size_t eq = t.find('=');
        const size_t at = value_comment_at(t);
        // A line volume = 80 # loud under [audio] gives "audio.volume" with the text "80". Quotes
        // are kept, since the text is later put back into a line unchanged.
        out[anchor] = trim_blanks(t.substr(eq + 1, at == std::string::npos ? std::string::npos : at - eq - 1));
    }
    return out;
}

// True when the file's text for one key means to the program what the writer's text means: each
// alone in a file reads and writes back the same.
bool same_meaning(const std::filesystem::path& path, const std::string& anchor, const std::string& a,
                  const std::string& b) {
    // Splits the anchor at its first dot: "hotkeys.fast_forward_speed" gives the table and the
    // key, and ".settings_format" gives an empty table, for which no header is written below.
    const size_t dot = anchor.find('.');
    const std::string table = anchor.substr(0, dot), key = anchor.substr(dot + 1);
    const auto normal = [&](const std::string& value, std::string* out) {
        try {
            // Each text becomes a tiny file that is read and rendered alone: 2.25 and 2.3 both
            // render as fast_forward_speed = 2.3 and so mean the same. render_lines is called and
            // not render, which would read the file on disk and come back to this function.
            UserSettings one;
            read_document(toml_parse_text((table.empty() ? "" : "[" + table + "]\n") + key + " = " + value + "\n",
                                          "value"),
                          one);
            // A refused value renders as if it were absent, and two refused values would then look
            // equal, so a refusal counts as different.
            if (!one.refused_values.empty()) return false;
            *out = render_lines(path, one);
            return true;
        } catch (const std::exception&) {
            // Text that does not parse on its own line, such as the opening of a list spread over
            // several lines, counts as different, and the writer's text is used.
            return false;
        }
    };
    // Of one TOML type only: a count of lines the player wrote as text is still written as the
    // number game.toml takes.
    try {
        const toml::value va = toml_parse_text("v = " + a + "\n", "value"), vb = toml_parse_text("v = " + b + "\n", "value");
        if (va.as_table().at("v").type() != vb.as_table().at("v").type()) return false;
    } catch (const std::exception&) {
        return false;
    }
    std::string na, nb;
    return normal(a, &na) && normal(b, &nb) && na == nb;
}

// Goes through the rendered text line by line and takes back from the file on disk what the player
// wrote there: comments by anchor, and values whose form differs but whose meaning does not.
std::string keep_player_comments(const std::filesystem::path& path, const std::string& rendered) {
    const cvx::platform::ConfigFile old = cvx::platform::read_config_file(
        path.string(), cvx::platform::text_file_limit(cvx::platform::TextFileKind::kToml));
    // With no file yet, or one the door does not give, there is nothing to carry over and the
    // rendered text is used unchanged.
    if (old.status != cvx::platform::ConfigOpen::kOk) return rendered;
    std::vector<KeptComments> kept = comments_of(old.text);
    // A value the player wrote in a form the writer would only normalise (2.25 for the speed the
    // program takes as 2.3, 0.35 for a double) keeps the player's form.
    const std::map<std::string, std::string> written = values_of(old.text);
    std::string out, table;
    size_t pos = 0;
    while (pos < rendered.size()) {
        size_t end = rendered.find('\n', pos);
        if (end == std::string::npos) end = rendered.size();
        std::string line = rendered.substr(pos, end - pos);
        pos = end + 1;
        const std::string anchor = line_anchor(line, &table);
        if (const auto w = written.find(anchor); w != written.end() && !anchor.empty() && anchor[0] != '[') {
            const size_t eq = line.find('=');
            const std::string now = trim_blanks(line.substr(eq + 1));
            // The cheap text comparison comes first, so values that did not change cost no
            // parsing. Only the part after the equals sign is replaced; the key and its padding
            // stay as rendered.
            if (now != w->second && same_meaning(path, anchor, w->second, now)) line = line.substr(0, eq + 1) + " " + w->second;
        }
        for (KeptComments& k : kept) {
            // Each entry is placed once and each rendered line takes one entry. An empty anchor is
            // never matched, so the comments from the end of the old file fall through to the loop
            // below.
            if (anchor.empty() || k.used || k.anchor != anchor) continue;
            k.used = true;
            for (const std::string& c : k.lines) out += c + "\n";
            if (!k.after.empty()) line += "  " + k.after;
            break;
        }
        out += line + "\n";
    }
    bool first = true;
    for (const KeptComments& k : kept) {
        if (k.used) continue;
        // One blank line separates the leftovers from the settings. At the next save they are read
        // as the block at the file's end and land here again, so their place is stable.
        if (first) out += "\n";
        first = false;
        for (const std::string& c : k.lines) out += c + "\n";
        if (!k.after.empty()) out += k.after + "\n";
    }
    return out;
}

// Produces the file from the record alone, without looking at the disk. A line is written when its
// has_ flag is set, so defaults are not frozen into the file and a later change of a default still
// reaches the player. Numbers are put back into range where the record may have been edited since
// loading.
std::string render_lines(const std::filesystem::path& path, const UserSettings& s) {
    const std::filesystem::path folder = path.parent_path();
    std::string o;
    // Path lines arrive complete from path_entry, which may change the key's name, so they are
    // passed as the prefix with an empty value.
    auto line = [&o](const std::string& prefix, const std::string& value) { o += prefix + value + "\n"; };
    o += std::string(kHeaderComments[0]) + "\n" + kHeaderComments[1] + "\n";
    // Written without condition, because read_document discards fast_boot and bios_hle from files
    // with a lower format number.
    o += "settings_format = 2\n";
    if (s.legacy_builtin_settings_migrated) o += "legacy_builtin_settings_migrated = true\n";

    // [video] when it holds a line: a file of one disc choice has no empty section.
    const size_t video_at = o.size();
    o += "\n[video]\n";
    // Two sizes are noted, one before the header and one after it. If nothing was added past the
    // second, the text is cut back to the first, which removes the blank line and the header
    // together.
    const size_t video_lines = o.size();
    if (s.has_renderer)
        line("renderer          = ", toml_quote(s.renderer == 0 ? "software" : s.renderer == 2 ? "vulkan" : "opengl"));
    if (s.has_window_width) line("window_width      = ", std::to_string(s.window_width));
    if (s.has_fov_scale) line("fov_scale         = ", print_g("%g", s.fov_scale));
    if (s.has_auto_skip_fmv) line("auto_skip_fmv     = ", tf(s.auto_skip_fmv));
    if (s.has_fast_boot) line("fast_boot         = ", tf(s.fast_boot));
    if (s.has_bios_hle) line("bios_hle          = ", tf(s.bios_hle));
    if (s.has_fullscreen) line("fullscreen        = ", std::to_string(s.fullscreen));
    if (s.has_low_latency_input) line("low_latency_input = ", tf(s.low_latency_input));
    if (s.has_render_thread) line("render_thread = ", tf(s.render_thread));
    if (s.has_present_thread) line("present_thread = ", tf(s.present_thread));
    if (s.has_frame_generation) line("frame_generation = ", tf(s.frame_generation));
    // Maps the numbers back to one word each: 0 is "immediate", any negative number "adaptive", 2
    // "vrr", and the rest "on".
    if (s.has_vsync)
        line("vsync             = ",
             toml_quote(s.vsync == 0 ? "immediate" : s.vsync < 0 ? "adaptive" : s.vsync == 2 ? "vrr" : "on"));
    if (s.has_frame_interpolation) line("frame_interpolation = ", tf(s.frame_interpolation));
    if (s.has_frame_interpolation_fps) line("frame_interpolation_fps = ", std::to_string(s.frame_interpolation_fps));
    if (s.has_aspect_ratio)
        line("aspect_ratio      = ",
             toml_quote(std::to_string(s.aspect_ratio_num) + ":" + std::to_string(s.aspect_ratio_den)));
    if (s.has_adaptive_view) line("adaptive_view     = ", tf(s.adaptive_view));
    write_rows(o, s, "video");
    if (o.size() == video_lines && !holds_row_of(s, "video")) o.resize(video_at);

    if (holds_row_of(s, "runtime")) {
        o += "\n[runtime]\n";
        write_rows(o, s, "runtime");
    }
    if (s.has_volume || holds_row_of(s, "audio")) {
        o += "\n[audio]\n";
        if (s.has_volume) line("volume = ", std::to_string(s.volume < 0 ? 0 : s.volume > 100 ? 100 : s.volume));
        write_rows(o, s, "audio");
    }
    if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_speed || s.has_fast_forward_toggle ||
        s.has_fast_forward_pad || s.has_fast_forward_toggle_pad) {
        o += "\n[hotkeys]\n";
        if (s.has_rewind_pad) line("rewind_pad = ", std::to_string(s.rewind_pad));
        if (s.has_save_state_menu_pad) line("save_state_menu_pad = ", std::to_string(s.save_state_menu_pad));
        if (s.has_fast_forward_speed) {
            double v = s.fast_forward_speed;
            // Infinity and NaN are replaced before the comparisons, since every comparison with a
            // NaN is false and it would reach the rounding. After that 0.5 becomes 1, 7 becomes 5
            // and 2.25 becomes 2.3.
            if (!std::isfinite(v)) v = 4.0;
            else if (v < 1.0) v = 1.0;
            else v = std::floor((v > 5.0 ? 5.0 : v) * 10.0 + 0.5) / 10.0;
            line("fast_forward_speed = ", print_g("%g", v));
        }
        if (s.has_fast_forward_toggle) line("fast_forward_mode = ", toml_quote(s.fast_forward_toggle ? "toggle" : "hold"));
        if (s.has_fast_forward_pad) line("fast_forward_pad = ", std::to_string(s.fast_forward_pad));
        if (s.has_fast_forward_toggle_pad) line("fast_forward_toggle_pad = ", std::to_string(s.fast_forward_toggle_pad));
    }
    if (s.has_skip_launcher) {
        o += "\n[launcher]\n";
        line("skip_launcher = ", tf(s.skip_launcher));
    }
    // A set flag with an empty text is treated as no choice, matching read_nonempty, and a section
    // whose two texts are both empty is left out.
    const bool name = s.has_player_name && !s.player_name.empty();
    const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
    if (name || lobby) {
        o += "\n[netplay]\n";
        if (name) line("player_name = ", toml_quote(s.player_name));
        if (lobby) line("lobby_url = ", toml_quote(s.lobby_url));
    }
    if (s.has_bios_path) {
        o += "\n[bios]\n";
        line(path_entry("path", path_text(s.bios_path, folder, {})), "");
    }
    if (s.has_disc_path || s.has_disc_selected) {
        o += "\n[disc]\n";
        if (s.has_disc_path) line(path_entry("path", path_text(s.disc_path, folder, {})), "");
        if (s.has_disc_selected) line("selected = ", std::to_string(s.disc_selected));
    }
    if (s.has_memcard_dir || s.has_memcard_card1 || s.has_memcard_card2 || s.has_memcard_enable1 ||
        s.has_memcard_enable2) {
        const auto& root = g_user_settings_install_root;
        o += "\n[memcard]\n";
        // The padding in these names aligns the equals signs; path_entry removes it when it has to
        // build the hexadecimal key.
        if (s.has_memcard_dir) line(path_entry("dir    ", path_text(s.memcard_dir, folder, root)), "");
        if (s.has_memcard_card1) line(path_entry("card1  ", path_text(s.memcard_card1, folder, root)), "");
        if (s.has_memcard_card2) line(path_entry("card2  ", path_text(s.memcard_card2, folder, root)), "");
        if (s.has_memcard_enable1) line("enable1 = ", tf(s.memcard_enable1));
        if (s.has_memcard_enable2) line("enable2 = ", tf(s.memcard_enable2));
    }
    bool any_port = false;
    for (int p = 0; p < kSettingsPorts; ++p)
        any_port = any_port || s.has_pad_device[p] || s.has_pad_mode[p] || s.has_pad_deadzone[p];
    if (any_port || s.has_multitap || s.has_multitap_analog || s.has_mouse_sensitivity || s.has_mouse_capture ||
        s.has_deadzone || s.has_jogcon_force_feedback || holds_row_of(s, "controller")) {
        o += "\n[controller]\n";
        write_rows(o, s, "controller");
        for (int p = 0; p < kSettingsPorts; ++p) {
            if (s.has_pad_device[p]) line(std::string(kDevKeys[p]) + " = ", toml_quote(s.pad_device[p]));
            if (s.has_pad_mode[p]) line(std::string(kModeKeys[p]) + "   = ", toml_quote(pad_mode_to_string(s.pad_mode[p])));
            if (s.has_pad_deadzone[p]) line(std::string(kDzKeys[p]) + " = ", std::to_string(s.pad_deadzone[p]));
        }
        if (s.has_multitap) line("multitap  = ", tf(s.multitap));
        if (s.has_multitap_analog) line("multitap_analog = ", tf(s.multitap_analog));
        if (s.has_mouse_sensitivity) line("mouse_sensitivity = ", print_g("%g", s.mouse_sensitivity));
        if (s.has_mouse_capture) line("mouse_capture = ", tf(s.mouse_capture));
        if (s.has_jogcon_force_feedback) line("jogcon_force_feedback = ", tf(s.jogcon_force_feedback));
        if (s.has_deadzone || s.has_pad_deadzone[0])
            line("deadzone  = ", std::to_string(s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone));
    }
    if (s.has_language) {
        o += "\n[localization]\n";
        line("language = ", toml_quote(s.language));
    }
    if (s.has_timing_mode || s.has_extra_early || s.has_extra_late) {
        o += "\n[flimbor_timing]\n";
        if (s.has_timing_mode) line("mode = ", toml_quote(s.timing_mode));
        if (s.has_extra_early) line("extra_early = ", std::to_string(s.extra_early));
        if (s.has_extra_late) line("extra_late = ", std::to_string(s.extra_late));
    }
    return o;
}

// The result depends on the file now at the path as well as on the record, so it has to be called
// before that file is replaced.
std::string render(const std::filesystem::path& path, const UserSettings& s) {
    return keep_player_comments(path, render_lines(path, s));
}


}  // namespace

// Builds a double-quoted TOML string that parses back to the same text when the input is valid
// UTF-8. The loop advances by whole characters, so a multi-byte sequence is never split.
std::string toml_quote(const std::string& text) {
    std::string o = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            switch (c) {
            case '\b': o += "\\b"; break;
            case '\t': o += "\\t"; break;
            case '\n': o += "\\n"; break;
            case '\f': o += "\\f"; break;
            case '\r': o += "\\r"; break;
            default: {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                o += buf;
            }
            }
            ++i;
        } else {
            const size_t n = cvx::platform::utf8_sequence_length(text, i);
            if (n == 0) {
                // Each byte that starts no valid sequence becomes U+FFFD. Without this one bad
                // byte would make the whole file fail the UTF-8 check when it is read again. The
                // original byte is lost, which is why path_entry does not send such paths here.
                o += "\xEF\xBF\xBD";
                ++i;
            } else {
                o.append(text, i, n);
                i += n;
            }
        }
    }
    return o + "\"";
}

// Does not pass parse errors on to the caller: they come back as a record of defaults with
// parse_failed and parse_error set. An empty path or a missing file gives plain defaults without
// that mark.
UserSettings load_user_settings(const std::filesystem::path& path) {
    UserSettings s;
    if (path.empty()) return s;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || ec) return s;
    try {
        std::vector<std::string> dropped;
        const toml::value root = toml_parse_settings_file(path, &dropped);
        read_document(root, s);
        // Lines removed before parsing are listed ahead of the values refused afterwards.
        s.refused_values.insert(s.refused_values.begin(), dropped.begin(), dropped.end());
    } catch (const TomlUntrusted& e) {
        // Not the player's file to set aside: it is left where it is and the defaults stay.
        cvx::platform::say_config_refused(path.string(), e.what());
        // The refusal is thrown before read_document runs, so the record still holds nothing but
        // defaults, and parse_failed stays unset.
        return s;
    } catch (const TomlRefused& e) {
        // This handler and the one above must stand before the general one, since both types
        // derive from std::runtime_error. A fresh record is returned so that nothing read before
        // the failure can leak out.
        UserSettings broken;
        broken.parse_failed = true;
        broken.parse_error = path.filename().string() + " " + e.what();
        return broken;
    } catch (const std::exception& e) {
        UserSettings broken;
        broken.parse_failed = true;
        // set_aside_broken_user_settings looks for this opening in the reason it is given to
        // choose between its two texts, so the wording must match there.
        broken.parse_error = std::string("TOML syntax error: ") + e.what();
        return broken;
    }
    return s;
}

bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings, std::string* why,
                        bool* kept, bool read_it) {
    // Cleared first, so it is true on return in one case only: the door kept the existing file. An
    // empty path returns false and leaves the reason untouched.
    if (kept) *kept = false;
    if (path.empty()) return false;
    std::error_code ec;
    if (path.has_parent_path()) cvx::platform::make_player_folders(path.parent_path().string(), ec);
    // Cleared so that a value found after a failed write comes from this save and not from an
    // earlier, unrelated call.
    errno = 0;
    // The write door keeps a file the start did not take (the record of a refused file holds the
    // defaults, not the player's values): what is written here then lasts for the run, said once.
    std::string door_why;
    if (cvx::platform::replace_config_file(path.string(), render(path, settings), &door_why, read_it)) return true;
    // Has to be asked directly after the failed replacement, because it reports on the last write.
    if (cvx::platform::last_write_kept()) {
        if (kept) *kept = true;
        if (why) *why = door_why;
        return false;
    }
    // The system's reason (a read-only file system, no space left) tells the player what to fix.
    if (why) *why = errno ? std::strerror(errno) : (ec ? ec.message() : std::string());
    return false;
}

// A three-way merge. If before says volume 50 and after says 80, base gets 80; a field_of_view
// line that is equal in both is not added to a base that lacks it.
UserSettings user_settings_changed_over(const std::filesystem::path& path, const UserSettings& base,
                                        const UserSettings& before, const UserSettings& after) {
    // Compared as the file would hold them: every member the file keeps is one line of it, so a
    // key whose line differs between `before` and `after` is what was changed, and those lines are
    // carried onto `base` (a key `after` no longer writes is removed from it). Every other key
    // stays as `base` has it, and one `base` lacks stays out: a value the editor only showed (the
    // session's, the title's) is not the player's choice.
    try {
        // All three are rendered against the same path, so the file on disk influences them alike,
        // and differences come from the records.
        const toml::value b = toml_parse_text(render(path, before), "before");
        const toml::value a = toml_parse_text(render(path, after), "after");
        toml::value out = toml_parse_text(render(path, base), "base");
        const auto member = [](const toml::value& doc, const std::string& section, const std::string& key,
                               const toml::value** v) {
            *v = nullptr;
            if (!doc.is_table()) return;
            const auto& top = doc.as_table();
            // An empty section name means a top-level key. Tables at that level are sections and
            // not values, so they are reported as absent.
            if (section.empty()) {
                const auto it = top.find(key);
                if (it != top.end() && !it->second.is_table()) *v = &it->second;
                return;
            }
            const auto sec = top.find(section);
            if (sec == top.end() || !sec->second.is_table()) return;
            const auto it = sec->second.as_table().find(key);
            if (it != sec->second.as_table().end()) *v = &it->second;
        };
        std::vector<std::pair<std::string, std::string>> keys;
        // Keys of both documents are gathered, since a removed key appears in the first alone and
        // an added one in the second alone. A key listed twice does no harm: the second pass makes
        // the same assignment or removal again.
        for (const toml::value* doc : {&b, &a})
            for (const auto& [name, value] : doc->as_table()) {
                if (!value.is_table()) {
                    keys.emplace_back(std::string(), name);
                    continue;
                }
                for (const auto& [key, v] : value.as_table()) keys.emplace_back(name, key);
            }
        for (const auto& [section, key] : keys) {
            const toml::value *was = nullptr, *now = nullptr;
            member(b, section, key, &was);
            member(a, section, key, &now);
            // Changed means present on one side only, or present on both with different values.
            const bool changed = (was == nullptr) != (now == nullptr) || (was != nullptr && !(*was == *now));
            if (!changed) continue;
            auto& top = out.as_table();
            // Base may have no such section yet, so it is created before the key goes in.
            if (!section.empty() && (top.find(section) == top.end() || !top[section].is_table()))
                top[section] = toml::table{};
            auto& table = section.empty() ? top : top[section].as_table();
            if (now) table[key] = *now;
            else table.erase(key);
        }
        UserSettings merged;
        read_document(out, merged);
        // The record is rebuilt from text, so members the file does not hold, such as
        // parse_failed, are back at their defaults. Refusals belong to loading the player's file
        // and are emptied as well.
        merged.refused_values.clear();
        return merged;
    } catch (const std::exception&) {
        // Not reached for records this file's own writer rendered; the player's record stands.
        return after;
    }
}

bool set_aside_broken_user_settings(const std::filesystem::path& path, std::string* title, std::string* text,
                                    const std::string& reason) {
    // Each broken file is kept: the first as "<name>.bad", later ones as "<name>.bad.1", ".bad.2"...
    // The move never replaces a file already there, so an earlier copy is never lost.
    const std::string kept = cvx::platform::set_aside_by_move(path.string());
    // An empty result means the file could not be moved. The message then names the place where it
    // still lies, and the caller sees false.
    const bool moved = !kept.empty();
    const std::filesystem::path bad(kept);
    if (title) *title = "Settings file ignored";
    if (text) {
        const auto u8 = (moved ? bad : path).u8string();
        // A file refused before parsing (too large, too many keys) has no syntax error to fix.
        const bool refused = !reason.empty() && reason.rfind("TOML syntax error", 0) != 0;
        *text = refused ? "settings.toml could not be used (" + reason +
                              "), so ALL settings in it were ignored this run (renderer, BIOS/disc paths, everything).\n\n"
                        : std::string("settings.toml has a TOML syntax error, so ALL settings in it were ignored this run "
                                      "(renderer, BIOS/disc paths, everything).\n\n");
        *text += moved ? "The broken file was preserved as:\n" : "The broken file was left at:\n";
        *text += std::string(u8.begin(), u8.end());
        *text += refused ? std::string("\n\nSet your options again from the launcher (a fresh settings.toml will be written).")
                         : std::string("\n\nFix the syntax error and restore the file, or set your options again from the "
                                       "launcher (a fresh settings.toml will be written).");
    }
    return moved;
}

// The reading for settings.toml, in any letter case: "hybrid" is accepted as analog and "negcon"
// has a mode of its own. Unknown words give the fallback, which lets a caller detect them by
// passing a value that is no mode.
int pad_mode_from_settings_string(const std::string& text, int fallback) {
    const std::string t = lower(text);
    if (t == "negcon") return kPadModeNegcon;
    if (t == "analog" || t == "hybrid") return kPadModeAnalog;
    if (t == "digital") return kPadModeDigital;
    return fallback;
}

// The stricter reading for game.toml: "hybrid" throws with an explanation, and "negcon" is not
// known here, so it gives the fallback like any other word.
int pad_mode_from_string(const std::string& text, int fallback) {
    const std::string t = lower(text);
    if (t == "analog") return kPadModeAnalog;
    if (t == "digital") return kPadModeDigital;
    if (t == "hybrid")
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
            "value. Use \"analog\" or \"digital\" here.");
    return fallback;
}

// Any number that is neither digital nor negcon is written as "analog", so the word produced is
// one pad_mode_from_settings_string can read back.
const char* pad_mode_to_string(int mode) {
    if (mode == kPadModeDigital) return "digital";
    if (mode == kPadModeNegcon) return "negcon";
    return "analog";
}

// Call it before the first save of a record with memory card paths; until then those are rendered
// with an empty limit, as BIOS and disc paths are.
void set_user_settings_install_root(const std::filesystem::path& root) { g_user_settings_install_root = root; }

}  // namespace CorvantixV4
