// config.ini [GamepadMap] and [Controller.<guid>]: the Super Nintendo gamepad mappings.
#include "bindings/snes_pad_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/bind_files.h"
#include "bindings/pad_binds_wrappers.h"
#include "bindings/bindings_internal.h"
#include "base/ini_kv.h"
#include "bindings/launcher_binds.h"
#include "launcher/launcher_model.h"

namespace cb = cvx::bindings;

namespace {

// Tokens in config order, the order of the comma-separated fields in [GamepadMap]. The console's A
// sits where an SDL pad has B, so the slot for A (index 6) defaults to "B"; the other three face
// buttons are crossed over in the same way.
const char* const kSnesGamepadDefaultControls[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                     "B", "A", "Y", "X", "Lb", "Rb"};
// Indexed by UI position, gives the config field. UI order ends in L, R, Start, Select, so Start
// (UI 10) maps to field 5 and Select (UI 11) to field 4.
constexpr int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// Runs parallel to kSnesPadDefaults, in the same control order as the config fields. Moving an
// entry here means moving it there and adjusting the UI tables.
const char* const kSnesPadKeyName[12] = {"up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r"};
const char* const kSnesPadDefaults[12] = {"dpup", "dpdown", "dpleft", "dpright", "back", "start", "b", "a", "y", "x",
                                          "leftshoulder", "rightshoulder"};
const char kSnesSeed[] =
    "; Super Nintendo runtime input mapping. A button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>], keyed by\n"
    "; SDL joystick GUID, so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

// Looked up on each call, so a path set later takes effect at once. Without one, config.ini is
// found relative to the working directory.
const char* config_path() {
    return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

std::string map_key(int player) { return player == 0 ? "Controls" : "ControlsP" + std::to_string(player + 1); }

// The value of `key` in `section` (both ignoring case), the first match; `semicolon`: ";" lines
// are comments too.
bool find_value(const std::string& section, const std::string& key, bool semicolon, std::string* value) {
    std::string text;
    if (cb::read_whole_file(config_path(), &text) != cb::ReadResult::ok) return false;
    bool in = false;
    for (const std::string& raw : cb::split_lines(text)) {
        size_t a = 0, b = raw.size();
        while (a < b && (raw[a] == ' ' || raw[a] == '\t')) ++a;
        while (b > a && (raw[b - 1] == ' ' || raw[b - 1] == '\t' || raw[b - 1] == '\r')) --b;
        const std::string line = raw.substr(a, b - a);
        if (line.empty() || line[0] == '#' || (semicolon && line[0] == ';')) continue;
        if (line[0] == '[') {
            // Without a ']' the rest of the line is the section name. In "[GamepadMap]" the
            // bracket is at 11, so 10 characters are taken from position 1. A section that appears
            // twice is searched in both places.
            const size_t close = line.find(']');
            in = cb::ascii_ieq(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), section);
            continue;
        }
        const size_t eq = line.find('=');
        if (!in || eq == std::string::npos) continue;
        if (!cb::ascii_ieq(cb::trim_blanks(line.substr(0, eq)), key)) continue;
        *value = line.substr(eq + 1);
        return true;
    }
    return false;
}

// Twelve terminated fields give at most 12 * 47 + 11 * 2 = 586 characters, so they don't reach the
// cut. The cut keeps the line within the 768-byte buffer that profile_value() reads into.
std::string join(const char fields[12][48]) {
    std::string line;
    for (int i = 0; i < 12; ++i) line += (i ? ", " : "") + std::string(fields[i]);
    if (line.size() > 767) line.resize(767);
    return line;
}

bool snes(const LauncherModel* m) {
    const char* id = cb::system_id(m);
    return id && std::strcmp(id, "snes") == 0;
}

// The prefix takes 11 characters, which leaves 84 for the GUID. Reads and writes both come through
// here, so an overlong GUID is cut alike and still finds its section.
std::string profile_section(const char* guid) {
    std::string s = std::string("Controller.") + guid;
    if (s.size() > 95) s.resize(95);
    return s;
}

std::string profile_value(const char* guid, const char* key) {
    char v[768];
    snes_profile_get(guid, key, v, sizeof v);
    return v;
}

void refresh_labels(LauncherModel* m, int i) {
    char fields[12][48];
    snes_gamepad_read_config_order(i, fields);
    for (int ui = 0; ui < 12; ++ui) {
        const char* token = fields[kSnesUiToGamepadConfig[ui]];
        if (*token) snes_gamepad_label(token, m->pad_bind_text[i][ui]);
        else cb::copy_cut(m->pad_bind_text[i][ui], 32, "(unbound)");
    }
}

}  // namespace

namespace cvx::bindings {
void reload_snes_pad_labels(LauncherModel* m, int player) { refresh_labels(m, player - 1); }
}  // namespace cvx::bindings

extern "C" {

const TuiPadSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};

int snes_ui_to_config(int ui_index) { return ui_index >= 0 && ui_index < 12 ? kSnesUiToGamepadConfig[ui_index] : -1; }

// Starts from the defaults and overwrites them with what the file has, so fields holds twelve
// tokens even when the player is out of range or the file can't be read.
void snes_gamepad_read_config_order(int player, char fields[12][48]) {
    for (int i = 0; i < 12; ++i) cb::copy_cut(fields[i], 48, kSnesGamepadDefaultControls[i]);
    if (player < 0 || player > 7) return;
    std::string value;
    if (!find_value("GamepadMap", map_key(player), false, &value)) return;
    value = value.substr(0, value.find('#'));
    size_t start = 0;
    // Fields absent at the end keep their defaults, while an empty field next to a comma means
    // unbound. "DpadUp," sets field 0, clears field 1 and leaves the other ten as they were.
    for (int i = 0; i < 12 && start <= value.size(); ++i) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        cb::copy_cut(fields[i], 48, cb::trim_blanks(value.substr(start, comma - start)).c_str());
        start = comma + 1;
    }
}

void snes_gamepad_write_config_order(int player, const char fields[12][48]) {
    if (player < 0 || player > 7) return;
    launcher_ini_kv_write(config_path(), "GamepadMap", map_key(player).c_str(), join(fields).c_str());
}

void snes_gamepad_reset_player(int player) {
    char fields[12][48];
    for (int i = 0; i < 12; ++i) cb::copy_cut(fields[i], 48, kSnesGamepadDefaultControls[i]);
    snes_gamepad_write_config_order(player, fields);
}

// "Lb" and "L1" share a label, so either spelling in the file reads the same. An unknown token is
// shown as it is, cut to the buffer.
void snes_gamepad_label(const char* token, char label[32]) {
    static constexpr struct { const char* token; const char* label; } kLabels[] = {
        {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"}, {"L3", "L3"},
        {"R3", "R3"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"}, {"DpadUp", "D-Pad Up"},
        {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"}};
    const std::string t = token ? token : "";
    for (const auto& l : kLabels)
        if (cb::ascii_ieq(t, l.token)) return cb::copy_cut(label, 32, l.label);
    cb::copy_cut(label, 32, t.c_str());
}

// Turns a captured input into a token. Type 1 is a button, with codes in SDL's game controller
// order; type 2 is an axis, of which only the triggers (4 and 5) count, and only with a direction
// of zero or more. Type 1, code 9 for UI 8 writes "Lb" to field 10 and shows "L1".
void snes_gamepad_set_button(LauncherModel* m, int player, int ui_index, int type, int code, int direction) {
    if (!m || player < 0 || player > 7 || ui_index < 0 || ui_index > 11) return;
    static const char* const kButtons[15] = {"A", "B", "X", "Y", "Back", "Guide", "Start", "L3", "R3", "Lb", "Rb",
                                             "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
    const char* token = nullptr;
    // An empty token unbinds the control; a null one means the input has no token and leaves the
    // mapping alone.
    if (type == 0) token = "";
    else if (type == 1 && code >= 0 && code < 15) token = kButtons[code];
    else if (type == 2 && direction >= 0 && (code == 4 || code == 5)) token = code == 4 ? "L2" : "R2";
    if (!token) return;
    char fields[12][48];
    // A player's fields share one line, so the whole line is read, changed and written back.
    // Fields the file lacked are written out with their defaults.
    snes_gamepad_read_config_order(player, fields);
    cb::copy_cut(fields[kSnesUiToGamepadConfig[ui_index]], 48, token);
    snes_gamepad_write_config_order(player, fields);
    if (*token) snes_gamepad_label(token, m->pad_bind_text[player][ui_index]);
    else cb::copy_cut(m->pad_bind_text[player][ui_index], 32, "(unbound)");
}

// value is emptied first, so the failure returns leave it blank. A blank entry gives 0, like a
// missing one. Lines that start with ';' are comments here, but not when [GamepadMap] is read.
int snes_profile_get(const char* guid, const char* key, char* value, int size) {
    cb::copy_cut(value, size, "");
    if (!guid || !*guid || !key) return 0;
    std::string v;
    if (!find_value(profile_section(guid), key, true, &v)) return 0;
    v = cb::trim_blanks(v);
    cb::copy_cut(value, size, v.c_str());
    return v.empty() ? 0 : 1;
}

int launcher_binds_snes_profile_exists(const LauncherModel* m, int player) {
    if (!snes(m) || player < 1 || player > 8) return 0;
    const char* guid = m->settings.pad_key[player - 1];
    return !profile_value(guid, "Controls").empty() || !profile_value(guid, "Name").empty();
}

// Copies the mapping in use from [GamepadMap] into the pad's section, the reverse of
// launcher_binds_apply_snes_pad_profile(). An empty shown name isn't written, so a name saved
// earlier stays.
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
    if (!snes(m) || player < 1 || player > 8) return;
    const int i = player - 1;
    const char* guid = m->settings.pad_key[i];
    if (!*guid) return;
    char fields[12][48];
    snes_gamepad_read_config_order(i, fields);
    const std::string section = profile_section(guid);
    launcher_ini_kv_write(config_path(), section.c_str(), "Controls", join(fields).c_str());
    const int dz = m->settings.player_deadzone[i] < 0 ? 0 : m->settings.player_deadzone[i] > 100 ? 100 : m->settings.player_deadzone[i];
    launcher_ini_kv_write(config_path(), section.c_str(), "Deadzone", std::to_string(dz).c_str());
    if (*m->pad_device_name[i]) launcher_ini_kv_write(config_path(), section.c_str(), "Name", m->pad_device_name[i]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name) {
    if (!snes(m) || player < 1 || player > 8 || !name || !*name) return;
    const char* guid = m->settings.pad_key[player - 1];
    if (!*guid) return;
    const std::string section = profile_section(guid);
    launcher_ini_kv_write(config_path(), section.c_str(), "Name", name);
    launcher_ini_kv_write(config_path(), section.c_str(), "NameCustom", "1");
    cb::copy_cut(m->pad_device_name[player - 1], 64, name);
}

// Works on the pad's section alone: the mapping in [GamepadMap] and the player's pad_key remain as
// they are.
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
    if (!snes(m) || player < 1 || player > 8) return;
    const char* guid = m->settings.pad_key[player - 1];
    if (!*guid) return;
    const std::string section = profile_section(guid);
    launcher_ini_kv_write(config_path(), section.c_str(), "Controls", nullptr);
    launcher_ini_kv_write(config_path(), section.c_str(), "Name", nullptr);
    launcher_ini_kv_write(config_path(), section.c_str(), "NameCustom", "0");
    launcher_ini_kv_write(config_path(), section.c_str(), "Deadzone", nullptr);
}

// Missing entries are handled one by one: without Controls the current mapping stays, without Name
// the shown name stays, and without Deadzone the value becomes 10. The reload comes last, once the
// file and the model both hold the profile.
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
    if (!snes(m) || player < 1 || player > 8) return;
    const int i = player - 1;
    const char* guid = m->settings.pad_key[i];
    if (!*guid) return;
    const std::string controls = profile_value(guid, "Controls");
    if (!controls.empty()) launcher_ini_kv_write(config_path(), "GamepadMap", map_key(i).c_str(), controls.c_str());
    const std::string dz = profile_value(guid, "Deadzone");
    const long v = dz.empty() ? 10 : std::strtol(dz.c_str(), nullptr, 10);
    // strtol() gives 0 for text that doesn't start with a number, and the result is clamped: "250"
    // becomes 100.
    m->settings.player_deadzone[i] = static_cast<int32_t>(v < 0 ? 0 : v > 100 ? 100 : v);
    const std::string name = profile_value(guid, "Name");
    if (!name.empty()) cb::copy_cut(m->pad_device_name[i], 64, name.c_str());
    cb::reload_player_display(m, player);
}

// Pairs players with pads in three passes: confirm the pairings that still hold, hand out the pads
// left over, then set names. taken marks used pads, and took keeps each player's index into pads,
// or -1.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!snes(m)) return;
    if (!pads || count < 0) count = 0;
    const int players = m->players < 8 ? (m->players < 0 ? 0 : m->players) : 8;
    bool taken[64] = {};
    if (count > 64) count = 64;
    int took[8];
    for (int i = 0; i < 8; ++i) took[i] = -1;
    auto gamepad = [&](int i) { return m->settings.player_source[i] == 2; };
    for (int i = 0; i < players; ++i) {
        if (!gamepad(i)) continue;
        const char* guid = m->settings.pad_key[i];
        int found = -1;
        // Both must match, since pads of one model can share a GUID and an instance id may by now
        // belong to another pad. The sum is done in 64 bits so the largest id can't wrap to 0.
        if (m->settings.pad_index[i] > 0 && *guid)
            for (int k = 0; k < count && found < 0; ++k)
                if (static_cast<int64_t>(pads[k].instance_id) + 1 == m->settings.pad_index[i] &&
                    std::strcmp(pads[k].guid, guid) == 0)
                    found = k;
        if (found >= 0 && !taken[found]) {
            taken[found] = true;
            took[i] = found;
            m->settings.pad_index[i] = static_cast<int32_t>(pads[found].instance_id) + 1;
            m->pad_device_index[i] = static_cast<int32_t>(pads[found].instance_id);
        } else {
            m->settings.pad_index[i] = 0;
            m->pad_device_index[i] = 0;
        }
    }
    // Runs after the first pass is complete; otherwise a player who lost a pad could take one that
    // a later player still holds. Take two pads with one GUID and ids 5 and 6: if player 1 has
    // pad_index 7, it keeps id 6 and player 0 gets id 5.
    for (int i = 0; i < players && count > 0; ++i) {
        if (!gamepad(i) || took[i] >= 0) continue;
        const std::string guid = m->settings.pad_key[i];
        for (int k = 0; k < count; ++k) {
            if (taken[k] || !*pads[k].guid || (!guid.empty() && guid != pads[k].guid)) continue;
            taken[k] = true;
            took[i] = k;
            // A player with a key gets only a new instance; one without takes on the pad's GUID
            // and name, and then the profile saved under that GUID.
            if (!guid.empty()) {
                m->settings.pad_index[i] = static_cast<int32_t>(pads[k].instance_id) + 1;
                m->pad_device_index[i] = static_cast<int32_t>(pads[k].instance_id);
            } else {
                launcher_model_set_source(m, i, 2, static_cast<int>(pads[k].instance_id), pads[k].name, pads[k].guid);
                launcher_binds_apply_snes_pad_profile(m, i + 1);
            }
            break;
        }
    }
    // A saved name wins over the pad's own. A player whose pad is away and has no saved name keeps
    // the name shown.
    for (int i = 0; i < players; ++i) {
        if (!gamepad(i) || !*m->settings.pad_key[i]) continue;
        const std::string name = profile_value(m->settings.pad_key[i], "Name");
        if (!name.empty()) cb::copy_cut(m->pad_device_name[i], 64, name.c_str());
        else if (took[i] >= 0) cb::copy_cut(m->pad_device_name[i], 64, pads[took[i]].name);
    }
}

// The same permutation as kSnesUiToGamepadConfig. The result follows the order of kSnesPadKeyName,
// so UI 4 (A) gives 6, the entry "a".
int tui_snes_pad_binds_index_from_ui(int ui_index) {
    static constexpr int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
    return ui_index >= 0 && ui_index < 12 ? kUiToStore[ui_index] : -1;
}

// Returns a string literal, which the caller must not free. Two spellings can give one source:
// "Lb" and "l1" both become "leftshoulder". Tokens over 23 characters are refused before the
// lookup.
const char* tui_snes_pad_binds_legacy_token(const char* token) {
    if (!token || !*token || std::strlen(token) > 23) return nullptr;
    static constexpr struct { const char* token; const char* source; } kLegacyToken[] = {
        {"dpadup", "dpup"}, {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"}, {"dpadright", "dpright"},
        {"a", "a"}, {"b", "b"}, {"x", "x"}, {"y", "y"}, {"back", "back"}, {"start", "start"}, {"guide", "guide"},
        {"l1", "leftshoulder"}, {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"},
        {"l2", "lefttrigger"}, {"r2", "righttrigger"}, {"l3", "leftstick"}, {"r3", "rightstick"}};
    const std::string t = cb::ascii_lower(token);
    for (const auto& l : kLegacyToken)
        if (t == l.token) return l.source;
    return nullptr;
}


TUI_PAD_BINDS_WRAPPERS(tui_snes_pad_binds, kSnesPadSpec, label)

}  // extern "C"
