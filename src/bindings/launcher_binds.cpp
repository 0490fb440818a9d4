// The bindings facade: routing by system id, the per-player display texts, and the hotkeys and
// assist keys of config.ini [KeyMap].
#include "bindings/launcher_binds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/bind_files.h"
#include "bindings/bindings_internal.h"
#include "base/ini_kv.h"
#include "bindings/keybinds.h"
#include "bindings/n64_binds.h"
#include "bindings/gb_binds.h"
#include "bindings/genesis_binds.h"
#include "bindings/nes_binds.h"
#include "bindings/pad_binds.h"
#include "bindings/psx_binds.h"
#include "bindings/snes_pad_binds.h"
#include "launcher/launcher_model.h"
#include "platform/sdl_input.h"

namespace cb = cvx::bindings;

extern "C" {
// Both pointers are set by launcher_binds_load to text owned by s_keybinds_path and s_config_path.
// Null and empty mean the same to the readers below: use the default file name in the working
// folder.
const char* g_launcher_keybinds_path = nullptr;
const char* g_launcher_config_path = nullptr;

// The position is the hotkey's number, shared with kHotkeyDef, hotkey_text in the model and the
// index of launcher_binds_set_hotkey. kAssistHotkey also points in here by number, so an entry
// inserted in the middle shifts its targets.
const char* const kHotkeyKey[LAUNCHER_HOTKEY_COUNT] = {
    "Fullscreen", "Reset", "Pause", "PauseDimmed", "Turbo", "WindowBigger", "WindowSmaller",
    "VolumeUp", "VolumeDown", "DisplayPerf", "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",
    "Rewind", "SaveStateMenu", "OpenLauncher", "TurboToggle", "QuickSave", "QuickLoad", "Screenshot",
    "AnalogMode", "CaptureMark", "MouseCapture", "SwapControllerPorts", "Scanlines"};
}

namespace {

std::string s_keybinds_path, s_config_path;
// The gamepad files beside the binding file, whole: the stores write where these point.
std::string s_psx_input_ini, s_gba_input_ini, s_n64_input_ini;

// The path as a text that stays put: callers hold the pointer across later calls, so the text
// is replaced only when the path changes.
const char* keep(std::string* slot, const std::string& path) {
    if (*slot != path) *slot = path;
    return slot->c_str();
}

// What the game binds when [KeyMap] names no key (its own table of defaults): the in-game menu
// takes F10 as well as Ctrl+L, and fullscreen Ctrl+F as well as Alt+Return; the page shows every
// key that acts.
const char* const kHotkeyDef[LAUNCHER_HOTKEY_COUNT] = {
    "Alt+Return,Ctrl+F", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -", "F", "R", "", "", "",
    "F8", "F7", "Ctrl+L,F10", "F9", "F5", "Shift+F5", "PrintScreen", "F3", "Ctrl+M", "Ctrl+F10", "Ctrl+F6", "F6"};
// The host shortcuts of the controller page are four of the [KeyMap] hotkeys: Rewind,
// SaveStateMenu, Turbo and TurboToggle.
constexpr int kAssistHotkey[4] = {14, 15, 4, 17};
// SDL scancodes, entry by entry with kAssistHotkey. They have to name the same keys as kHotkeyDef
// at those positions (F8, F7, Tab, F9), because load_hotkeys fills the two pages from separate
// tables.
constexpr int32_t kAssistDefaults[4] = {65, 64, 43, 66};

const char* config_path() {
    return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

// Clamps the model's count to 0..4, so 6 gives 4 and -1 gives 0. Loops bounded by it stay inside
// the four-entry assist tables.
int assist_keys(const LauncherModel* m) { return m->assist_count < 4 ? (m->assist_count < 0 ? 0 : m->assist_count) : 4; }

// One [KeyMap] value as both pages show it: the Hotkeys page's text and, for the four host
// shortcuts, the controller page's key. Both come from the same value, so a key set on either
// page shows on the other and the "Also assigned to" check compares what the file holds. A
// combination ("+", or a list with ",") is no single key, so the controller page shows none.
void keymap_show(LauncherModel* m, int h, const std::string& value) {
    // The shown word "(unbound)" counts as unbound too, so a file that holds the display text
    // reads the same as one with None or an empty value.
    const bool unbound = value.empty() || cb::ascii_ieq(value, "None") || cb::ascii_ieq(value, "(unbound)");
    // The cut to 32 affects the shown text alone; the tests below work on the full value.
    cb::copy_cut(m->hotkey_text[h], 32, unbound ? "(unbound)" : value.c_str());
    if (!cvx::bindings::is_ps_profile(m)) return;
    // With h = 14 (Rewind) and "F8", k = 0 matches and takes the scancode of F8. With "Ctrl+F8"
    // the same slot becomes 0, while the Hotkeys page still shows the combination.
    for (int k = 0; k < assist_keys(m); ++k)
        if (kAssistHotkey[k] == h)
            m->settings.assist_key[k] = unbound || value.find_first_of("+,") != std::string::npos
                                            ? 0
                                            : sdl_input_scancode_from_name(value.c_str());
}

// Writes one [KeyMap] value and shows it on both pages.
void keymap_store(LauncherModel* m, int h, const std::string& value) {
    // The model is updated from the value in hand, without reading the file again.
    launcher_ini_kv_write(config_path(), "KeyMap", kHotkeyKey[h], value.c_str());
    keymap_show(m, h, value);
}

// ---- [KeyMap] ----

// config.ini's [KeyMap] lines as the launcher reads them: the whole file at once, empty lines
// gone, "#" comments only (";" is not one), values cut at a trailing "#".
void read_keymap(LauncherModel* m) {
    // If the file is missing or unreadable, the defaults that load_hotkeys has just put in place
    // stay.
    std::string text;
    if (cb::read_whole_file(config_path(), &text) != cb::ReadResult::ok) return;
    bool in_keymap = false;
    for (const std::string& raw : cb::split_lines(text)) {
        size_t a = 0;
        while (a < raw.size() && (raw[a] == ' ' || raw[a] == '\t')) ++a;
        // A carriage return at the end is dropped as well, so lines from a file with CRLF ends
        // compare equal to the plain names.
        size_t b = raw.size();
        while (b > a && (raw[b - 1] == ' ' || raw[b - 1] == '\t' || raw[b - 1] == '\r')) --b;
        const std::string line = raw.substr(a, b - a);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // The section name matches in any letter case, and a header without its closing
            // bracket is taken up to the end of the line.
            in_keymap = cb::ascii_ieq(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), "KeyMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos) continue;
        const std::string key = cb::trim_blanks(line.substr(0, eq));
        std::string value = line.substr(eq + 1);
        // "F8 # rewind" becomes "F8". A value left empty here unbinds the hotkey, which differs
        // from an absent line: that one keeps the default.
        value = cb::trim_blanks(value.substr(0, value.find('#')));
        // The key name matches in any letter case; when it appears twice, the later line
        // overwrites the earlier.
        for (int h = 0; h < LAUNCHER_HOTKEY_COUNT; ++h)
            if (cb::ascii_ieq(key, kHotkeyKey[h])) keymap_show(m, h, value);
    }
}

void load_hotkeys(LauncherModel* m) {
    // Defaults go in first and the file's lines over them, so this order must hold: swapped, the
    // defaults would wipe out the player's keys.
    for (int h = 0; h < LAUNCHER_HOTKEY_COUNT; ++h) cb::copy_cut(m->hotkey_text[h], 32, kHotkeyDef[h]);
    // assist_default_keys keeps the built-in key, while assist_key may still be replaced by
    // read_keymap below.
    if (cvx::bindings::is_ps_profile(m))
        for (int k = 0; k < assist_keys(m); ++k) m->assist_default_keys[k] = m->settings.assist_key[k] = kAssistDefaults[k];
    read_keymap(m);
}

}  // namespace

namespace cvx::bindings {

// Gives null for a null model, a missing profile and a null or empty id alike. So when is_id,
// is_ps_profile or a similar test says yes, the model is known to be non-null, and callers rely on
// that instead of testing it again.
const char* system_id(const LauncherModel* m) {
    return m && m->profile && m->profile->id && *m->profile->id ? m->profile->id : nullptr;
}

bool is_ps_profile(const LauncherModel* m) {
    const char* id = system_id(m);
    return id && (std::strcmp(id, "psx") == 0 || std::strcmp(id, "ps2") == 0);
}

// Falls back to keybinds.ini whatever the system; binding_path_for picks the fallback by system.
const char* binding_path() {
    return g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : "keybinds.ini";
}

const char* psx_input_ini() {
    return keep(&s_psx_input_ini, sibling_path(binding_path(), "input.ini"));
}

const char* gba_input_ini() {
    return keep(&s_gba_input_ini, sibling_path(binding_path(), "input.ini"));
}

// Ids not in the list, such as snes, gba and 3do, use keybinds.ini. A null model or empty id also
// answers true, so a true result does not prove that the model can be dereferenced.
bool uses_generic_store(const LauncherModel* m) {
    const char* id = system_id(m);
    if (!id) return true;
    static const char* const kOwn[] = {"psx", "ps2", "nes", "genesis", "gb", "gbc", "n64"};
    for (const char* own : kOwn)
        if (std::strcmp(id, own) == 0) return false;
    return true;
}

// Maps a button's place on the page to its number in the generic store, and sets limit to the
// number of entries, which callers must check before indexing. On the SNES page button 0 gives 8
// (up) and button 4 gives 0 (a). The 3DO map leaves out store button 3 (y) and the GBA map leaves
// out 2 and 3 (x, y), so there l follows directly.
const int32_t* generic_index_map(const LauncherModel* m, int* limit) {
    static constexpr int32_t kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
    static constexpr int32_t k3doKbIndex[11] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
    static constexpr int32_t kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
    const char* id = system_id(m);
    if (id && std::strcmp(id, "3do") == 0) return *limit = 11, k3doKbIndex;
    if (id && std::strcmp(id, "gba") == 0) return *limit = 10, kGbaKbIndex;
    return *limit = 12, kKbIndexSnes;
}

bool is_id(const LauncherModel* m, const char* want) {
    const char* id = system_id(m);
    return id && std::strcmp(id, want) == 0;
}

bool is_gb(const LauncherModel* m) { return is_id(m, "gb") || is_id(m, "gbc"); }

// A path given at load wins for every system; the names below apply when none was given.
const char* binding_path_for(const LauncherModel* m) {
    if (g_launcher_keybinds_path && *g_launcher_keybinds_path) return g_launcher_keybinds_path;
    if (is_id(m, "genesis")) return "settings.ini";
    if (is_gb(m)) return "runtime_prefs.ini";
    if (is_id(m, "n64")) return "input.cfg";
    return "keybinds.ini";
}

// A null model is enough here because only the folder matters: the fallback names have no folder
// part, so each leads to the same place.
const char* n64_input_ini() {
    return keep(&s_n64_input_ini, sibling_path(binding_path_for(nullptr), "input.ini"));
}

bool is_nes(const LauncherModel* m) {
    const char* id = system_id(m);
    return id && std::strcmp(id, "nes") == 0;
}

bool is_gba(const LauncherModel* m) {
    const char* id = system_id(m);
    return id && std::strcmp(id, "gba") == 0;
}

// Rereads one player's button texts from the store of the running system. The player is 1-based,
// while the model's arrays and the stores other than the generic one count from 0, hence the
// player - 1 below. Setters call it after a write, so the page shows what the store holds.
void reload_player_display(LauncherModel* m, int player) {
    if (!m || player < 1 || player > 8) return;
    if (uses_generic_store(m)) {
        int limit;
        const int32_t* map = generic_index_map(m, &limit);
        for (int b = 0; b < limit; ++b)
            launcher_binds_code_display_name(tessilui_keybinds_get_button(player, map[b]), m->key_bind_text[player - 1][b], 32);
        if (is_id(m, "snes")) reload_snes_pad_labels(m, player);
        // The GBA has one player with two pad bindings per button. The second is kept ten places
        // further on, so button 3 uses entries 3 and 13; launcher_binds_set_pad_button_slot writes
        // with the same offset.
        if (is_gba(m) && player == 1)
            for (int b = 0; b < 10; ++b) {
                tui_pad_binds_label(&kTuiGbaPadSpec, gba_input_ini(), m->settings.pad_key[0], b, m->pad_bind_text[0][b], 32);
                tui_pad_binds_label(&kTuiGbaPadSpec, gba_input_ini(), m->settings.pad_key[0], b + 10,
                                    m->pad_bind_text2[0][b], 32);
            }
        return;
    }
    if (is_id(m, "n64")) {
        const char* path = binding_path_for(m);
        const char* guid = m->settings.pad_key[player - 1];
        for (int b = 0; b < 18; ++b) {
            // Device 0 holds the keys and takes no player number, so all players show the same
            // keys. That is why N64 changes refresh every player and not just the one edited.
            int kind, value;
            tui_n64_binds_get(path, 0, b, 0, &kind, &value);
            tui_n64_binds_label(kind, value, m->key_bind_text[player - 1][b], 32);
            // A player whose source is a pad with a known id shows that pad's own bindings from
            // input.ini; otherwise the text comes from device 1 of the binding file.
            if (m->settings.player_source[player - 1] == 2 && *guid) {
                tui_pad_binds_label(&kN64PadSpec, n64_input_ini(), guid, b, m->pad_bind_text[player - 1][b], 32);
            } else {
                tui_n64_binds_get(path, 1, b, 0, &kind, &value);
                tui_n64_binds_label(kind, value, m->pad_bind_text[player - 1][b], 32);
            }
        }
        return;
    }
    if (is_id(m, "genesis")) {
        const char* path = binding_path_for(m);
        for (int b = 0; b < 12; ++b) {
            launcher_binds_code_display_name(tui_genesis_binds_get_key(path, player - 1, b), m->key_bind_text[player - 1][b], 32);
            int kind, index, sign;
            tui_genesis_binds_get_pad(path, player - 1, b, &kind, &index, &sign);
            genesis_pad_label(kind, index, sign, m->pad_bind_text[player - 1][b]);
        }
        return;
    }
    if (is_gb(m)) {
        // The bindings belong to player 1 alone, with two keys per button shown in separate texts.
        if (player != 1) return;
        for (int b = 0; b < 8; ++b) {
            launcher_binds_code_display_name(tui_gb_binds_get_slot(binding_path_for(m), b, 0), m->key_bind_text[0][b], 32);
            launcher_binds_code_display_name(tui_gb_binds_get_slot(binding_path_for(m), b, 1), m->key_bind_text2[0][b], 32);
        }
        return;
    }
    if (is_nes(m)) {
        // With Assist Tools the NES file is not used at all.
        if (!m->assist_tools_offered)
            for (int b = 0; b < 8; ++b)
                launcher_binds_code_display_name(tui_nes_binds_get(binding_path(), player - 1, b),
                                                 m->key_bind_text[player - 1][b], 32);
        return;
    }
    if (!is_ps_profile(m)) return;
    const int i = player - 1;
    const char* path = binding_path();
    const char* pads = psx_input_ini();
    // Each input has two key slots, kept by player, and one pad binding, kept by the id of the
    // player's pad.
    for (int b = 0; b < TUI_PSX_INPUTS; ++b) {
        launcher_binds_code_display_name(tui_psx_binds_get_slot(path, i, b, 0), m->key_bind_text[i][b], 32);
        launcher_binds_code_display_name(tui_psx_binds_get_slot(path, i, b, 1), m->key_bind_text2[i][b], 32);
        tui_psx_pad_binds_label(pads, m->settings.pad_key[i], b, m->pad_bind_text[i][b], 32);
    }
}

}  // namespace cvx::bindings

using cvx::bindings::binding_path;
using cvx::bindings::is_ps_profile;
using cvx::bindings::psx_input_ini;
using cvx::bindings::reload_player_display;
using cvx::bindings::system_id;

extern "C" {

// Codes outside both ranges, 512 among them, and scancodes without a name show as "(unbound)". At
// most 32 bytes are used, even when the caller offers more.
void launcher_binds_code_display_name(int code, char* out, int size) {
    static const char* const kMouse[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    const char* name = "(unbound)";
    if (code >= 513 && code <= 517) name = kMouse[code - 513];
    else if (code >= 1 && code <= 511 && *sdl_input_scancode_name(code)) name = sdl_input_scancode_name(code);
    cb::copy_cut(out, size < 32 ? size : 32, name);
}

// Takes the paths first, since the stores find their files through them, then opens the running
// system's store, and last fills the texts from it. The paths are copied, so the caller's strings
// need not outlive the call. With a null model the paths are still set.
void launcher_binds_load(LauncherModel* m, const char* config, const char* keybinds) {
    s_config_path = config ? config : "";
    s_keybinds_path = keybinds ? keybinds : "";
    g_launcher_config_path = config ? s_config_path.c_str() : nullptr;
    g_launcher_keybinds_path = keybinds ? s_keybinds_path.c_str() : nullptr;
    if (!m) return;
    if (is_ps_profile(m)) {
        tui_psx_binds_init(binding_path());
        tui_psx_pad_binds_init(psx_input_ini());
        launcher_binds_hydrate_psx_pad_names(m);
        // A damaged file this start set aside (here or when start-up read it) is the player's to know of.
        launcher_model_add_notice(m, cvx::bindings::take_refused_file_notice().c_str());
    } else if (cvx::bindings::is_id(m, "n64")) {
        tui_n64_binds_init(cvx::bindings::binding_path_for(m));
        tui_pad_binds_init(&kN64PadSpec, cvx::bindings::n64_input_ini());
    } else if (cvx::bindings::is_id(m, "genesis")) {
        tui_genesis_binds_init(cvx::bindings::binding_path_for(m));
    } else if (cvx::bindings::is_gb(m)) {
        tui_gb_binds_init(cvx::bindings::binding_path_for(m));
    } else if (cvx::bindings::is_nes(m)) {
        // With Assist Tools the two switches come from the launcher's own settings, otherwise from
        // the NES file.
        if (m->assist_tools_offered) {
            // The record keeps 1 on, -1 off, 0 never chosen (the default, on).
            m->zapper_mouse_on = m->settings.zapper_mouse >= 0;
            m->zapper_crosshair_on = m->settings.zapper_crosshair >= 0;
        } else {
            tui_nes_binds_init(binding_path());
            // Both start as on, so a value that the getter leaves untouched counts as on.
            int mouse = 1, crosshair = 1;
            tui_nes_zapper_get(binding_path(), &mouse, &crosshair);
            m->zapper_mouse_on = mouse != 0;
            m->zapper_crosshair_on = crosshair != 0;
        }
    } else if (cvx::bindings::uses_generic_store(m)) {
        tessilui_keybinds_init(nullptr);
    }
    // Has to follow the init calls above, because the texts are read from the stores.
    for (int p = 1; p <= 8; ++p) reload_player_display(m, p);
    launcher_binds_refresh_camera(m);
    load_hotkeys(m);
}

// Used where one change can show under several players, such as the shared N64 keys or a pad that
// two players have chosen.
void launcher_binds_refresh(LauncherModel* m) {
    for (int p = 1; p <= 8; ++p) reload_player_display(m, p);
}

// Sets one of a button's two keys on the systems that have two, Game Boy and PlayStation; calls
// for other systems do nothing. The store counts players from 0, so player 1 is passed on as 0.
void launcher_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int code) {
    if (cvx::bindings::is_gb(m)) {
        if (player != 1 || button < 0 || button > 7) return;
        tui_gb_binds_set_slot(cvx::bindings::binding_path_for(m), button, slot, code);
        reload_player_display(m, 1);
        return;
    }
    if (!is_ps_profile(m) || player < 1 || player > 8 || button < 0 || button >= TUI_PSX_INPUTS) return;
    tui_psx_binds_set_slot(binding_path(), player - 1, button, slot, code);
    reload_player_display(m, player);
}

void launcher_binds_set_button(LauncherModel* m, int player, int button, int code) {
    if (cvx::bindings::is_id(m, "n64")) {
        if (player < 1 || player > 8 || button < 0 || button > 17) return;
        // A positive code is stored as kind 1 with that code; 0 or less is stored as kind 0 with
        // -1, which clears the field. Code 27 thus gives (1, 27) and code 0 gives (0, -1).
        tui_n64_binds_set(cvx::bindings::binding_path_for(m), 0, button, 0, code > 0 ? 1 : 0, code > 0 ? code : -1);
        launcher_binds_refresh(m);
        return;
    }
    if (cvx::bindings::is_id(m, "genesis")) {
        if (player < 1 || player > 2 || button < 0 || button > 11) return;
        const char* path = cvx::bindings::binding_path_for(m);
        tui_genesis_binds_set_key(path, player - 1, button, code);
        // The text is read back from the store instead of being made from the code, so the page
        // shows what was really kept.
        launcher_binds_code_display_name(tui_genesis_binds_get_key(path, player - 1, button),
                                         m->key_bind_text[player - 1][button], 32);
        return;
    }
    if (cvx::bindings::is_nes(m)) {
        if (player < 1 || player > 8 || button < 0 || button > 7) return;
        tui_nes_binds_set(binding_path(), player - 1, button, code);
        launcher_binds_code_display_name(tui_nes_binds_get(binding_path(), player - 1, button),
                                         m->key_bind_text[player - 1][button], 32);
        return;
    }
    // PlayStation and Game Boy pages land here and set their first slot. A null model comes this
    // way too and is turned away there, as it matches neither system.
    if (!m || !cvx::bindings::uses_generic_store(m)) return launcher_binds_set_button_slot(m, player, button, 0, code);
    int limit;
    const int32_t* map = cvx::bindings::generic_index_map(m, &limit);
    if (player < 1 || player > 8 || button < 0 || button >= limit) return;
    // On the SNES page button 4 becomes store button 0 (a). The file is rewritten after each
    // change, so there is no separate save step for the page to call.
    tessilui_keybinds_set_button(player, map[button], code);
    tessilui_keybinds_save();
    launcher_binds_code_display_name(tessilui_keybinds_get_button(player, map[button]), m->key_bind_text[player - 1][button], 32);
}

void launcher_binds_set_pad_button(LauncherModel* m, int player, int button, int type, int code, int direction) {
    // The slot version sends other systems back here for slot 0. The two don't call each other
    // endlessly because both decide on is_gba, and each handles its own side.
    if (cvx::bindings::is_gba(m)) return launcher_binds_set_pad_button_slot(m, player, button, 0, type, code, direction);
    if (cvx::bindings::is_id(m, "n64")) {
        // As for the PlayStation: the binding goes to the player's pad in input.ini.
        if (player < 1 || player > 8 || button < 0 || button > 17 || !*m->settings.pad_key[player - 1]) return;
        const char* guid = m->settings.pad_key[player - 1];
        tui_pad_binds_set(&kN64PadSpec, cvx::bindings::n64_input_ini(), guid, button, type, code, direction);
        tui_pad_binds_remember(&kN64PadSpec, cvx::bindings::n64_input_ini(), guid, m->pad_device_name[player - 1], -1);
        // Another player may have the same pad selected, and that player's texts change with it.
        launcher_binds_refresh(m);
        return;
    }
    if (cvx::bindings::is_id(m, "snes")) {
        if (player >= 1 && player <= 8) snes_gamepad_set_button(m, player - 1, button, type, code, direction);
        return;
    }
    if (cvx::bindings::is_id(m, "genesis")) {
        if (player < 1 || player > 2 || button < 0 || button > 11) return;
        const char* path = cvx::bindings::binding_path_for(m);
        tui_genesis_binds_set_pad(path, player - 1, button, type, code, direction);
        int kind, index, sign;
        // Read back for the label, as with the keys in launcher_binds_set_button.
        tui_genesis_binds_get_pad(path, player - 1, button, &kind, &index, &sign);
        genesis_pad_label(kind, index, sign, m->pad_bind_text[player - 1][button]);
        return;
    }
    if (!is_ps_profile(m) || player < 1 || player > 8 || button < 0 || button >= TUI_PSX_INPUTS) return;
    const int i = player - 1;
    const char* guid = m->settings.pad_key[i];
    if (!*guid) return;
    const char* path = psx_input_ini();
    tui_psx_pad_binds_set(path, guid, button, type, code, direction);
    tui_psx_pad_binds_remember(path, guid, m->pad_device_name[i], -1);
    tui_psx_pad_binds_label(path, guid, button, m->pad_bind_text[i][button], 32);
}

void launcher_binds_set_pad_button_slot(LauncherModel* m, int player, int button, int slot, int type, int code,
                                        int direction) {
    if (slot != 0 && slot != 1) return;
    if (!cvx::bindings::is_gba(m)) {
        // Systems other than the GBA have one pad binding per button here, so slot 1 is dropped
        // without touching slot 0.
        if (slot == 0) launcher_binds_set_pad_button(m, player, button, type, code, direction);
        return;
    }
    if (player != 1 || button < 0 || button > 9 || !*m->settings.pad_key[0]) return;
    const char* path = cvx::bindings::gba_input_ini();
    // Button 3 in slot 1 goes to entry 13, where reload_player_display looks for the second
    // binding.
    tui_pad_binds_set(&kTuiGbaPadSpec, path, m->settings.pad_key[0], button + 10 * slot, type, code, direction);
    tui_pad_binds_remember(&kTuiGbaPadSpec, path, m->settings.pad_key[0], m->pad_device_name[0], -1);
    launcher_binds_refresh(m);
}

// What goes back to defaults depends on the system and on the player's input: sometimes the keys,
// sometimes the pad, and for SNES both.
void launcher_binds_reset_player(LauncherModel* m, int player) {
    if (!m || player < 1 || player > 8) return;
    // Only a player on a pad resets the pad here. With another source the GBA goes on to the
    // generic store below and resets its keys.
    if (cvx::bindings::is_gba(m) && player == 1 && m->settings.player_source[0] == 2) {
        tui_pad_binds_reset(&kTuiGbaPadSpec, cvx::bindings::gba_input_ini(), m->settings.pad_key[0]);
        launcher_binds_refresh(m);
        return;
    }
    if (cvx::bindings::is_id(m, "n64")) {
        const char* guid = m->settings.pad_key[player - 1];
        // The keyboard side is shared, so resetting it for one player resets it for all; hence the
        // refresh of every player.
        if (m->settings.player_source[player - 1] == 2 && *guid) tui_pad_binds_reset(&kN64PadSpec, cvx::bindings::n64_input_ini(), guid);
        else tui_n64_binds_reset_device(cvx::bindings::binding_path_for(m), 0);
        launcher_binds_refresh(m);
        return;
    }
    if (cvx::bindings::is_id(m, "genesis") || cvx::bindings::is_gb(m)) {
        const char* path = cvx::bindings::binding_path_for(m);
        // The Game Boy has bindings for player 1 and the Genesis for players 1 and 2; for higher
        // numbers nothing is reset and the texts are just reread.
        if (cvx::bindings::is_gb(m) && player == 1) tui_gb_binds_reset(path);
        if (!cvx::bindings::is_gb(m) && player <= 2) tui_genesis_binds_reset(path, player - 1);
        reload_player_display(m, player);
        return;
    }
    if (cvx::bindings::is_nes(m)) {
        tui_nes_binds_reset(binding_path(), player - 1);
        reload_player_display(m, player);
        return;
    }
    if (cvx::bindings::uses_generic_store(m)) {
        tessilui_keybinds_reset_player(player);
        tessilui_keybinds_save();
        // The SNES pad bindings are kept apart from keybinds.ini, so they need their own reset.
        if (cvx::bindings::is_id(m, "snes")) snes_gamepad_reset_player(player - 1);
        reload_player_display(m, player);
        return;
    }
    if (!is_ps_profile(m)) return;
    const char* guid = m->settings.pad_key[player - 1];
    // A player with a pad id resets that pad's bindings and keeps the keys; one without resets the
    // keys.
    if (*guid) tui_psx_pad_binds_reset(psx_input_ini(), guid);
    else tui_psx_binds_reset(binding_path(), player - 1);
    reload_player_display(m, player);
}

void launcher_binds_set_hotkey(LauncherModel* m, int index, int32_t key, uint32_t mods) {
    if (!system_id(m) || index < 0 || index >= LAUNCHER_HOTKEY_COUNT) return;
    // A cleared hotkey is written as None instead of having its line removed, since an absent line
    // would bring the default back at the next load.
    std::string text = "None";
    const char* name = key ? sdl_input_key_name(key) : "";
    if (key != 0 && *name) {
        text.clear();
        // Each mask covers the left and right key of its kind, and the order of the prefixes is
        // fixed. Mods 0x41 with F5 gives "Ctrl+Shift+F5".
        if (mods & 0xC0u) text += "Ctrl+";
        if (mods & 0x300u) text += "Alt+";
        if (mods & 0x3u) text += "Shift+";
        text += name;
        if (text.size() > 95) text.resize(95);
        if (text.size() > 63) text.resize(63);
    }
    // The new text replaces the whole value, so a default list such as "Alt+Return,Ctrl+F" becomes
    // the one combination just captured.
    keymap_store(m, index, text);
}

void launcher_binds_set_assist_key(LauncherModel* m, int index, int scancode) {
    if (!is_ps_profile(m) || index < 0 || index > 3 || index >= m->assist_count) return;
    const char* name = scancode > 0 ? sdl_input_scancode_name(scancode) : "";
    // Index 0 is hotkey 14 (Rewind), so the Hotkeys page changes along with the controller page.
    keymap_store(m, kAssistHotkey[index], *name ? name : "None");
    // The scancode as captured: its name reads back to it.
    m->settings.assist_key[index] = *name ? scancode : 0;
}

void launcher_binds_set_field(LauncherModel* m, int player, int button, int slot, int kind, int value) {
    if (!cvx::bindings::is_id(m, "n64") || player < 1 || player > 8 || button < 0 || button > 17) return;
    const char* path = cvx::bindings::binding_path_for(m);
    // Kind 1 is a key and goes to device 0, whatever the player's source. The other kinds go to
    // device 1, and only while the player's source is a pad.
    if (kind == 1) tui_n64_binds_set(path, 0, button, slot, kind, value);
    else if (m->settings.player_source[player - 1] == 2) tui_n64_binds_set(path, 1, button, slot, kind, value);
    launcher_binds_refresh(m);
}

void launcher_binds_save_n64_gamepad(LauncherModel* m, int player) {
    if (!cvx::bindings::is_id(m, "n64") || player < 1 || player > 8) return;
    const int i = player - 1;
    const std::string guid = m->settings.pad_key[i];
    if (m->settings.player_source[i] != 2 || guid.empty()) return;
    std::string name = m->pad_device_name[i];
    // A pad without a name of its own is called after its id: the last eight characters behind an
    // ellipsis, or the whole id when it is shorter than eight.
    if (name.empty() || name == "Gamepad")
        name = guid.size() < 8 ? "Controller " + guid : "Controller \xE2\x80\xA6" + guid.substr(guid.size() - 8);
    const char* path = cvx::bindings::n64_input_ini();
    // Kept within 0..100 before it is stored: -5 becomes 0 and 130 becomes 100.
    const int dz = m->settings.player_deadzone[i] < 0 ? 0 : m->settings.player_deadzone[i] > 100 ? 100 : m->settings.player_deadzone[i];
    // Passes back the custom-name mark the store already has for this pad, so saving the profile
    // does not by itself change it.
    tui_pad_binds_save_profile(&kN64PadSpec, path, guid.c_str(), name.c_str(),
                               tui_pad_binds_name_is_custom(&kN64PadSpec, path, guid.c_str()), dz);
    cb::copy_cut(m->pad_device_name[i], 64, name.c_str());
    launcher_binds_refresh(m);
}

// The store gets the full name and the model a copy cut to 64. Empty names are refused.
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name) {
    if (!cvx::bindings::is_id(m, "n64") || player < 1 || player > 8 || !name || !*name) return;
    const char* guid = m->settings.pad_key[player - 1];
    if (!*guid) return;
    tui_pad_binds_rename(&kN64PadSpec, cvx::bindings::n64_input_ini(), guid, name);
    cb::copy_cut(m->pad_device_name[player - 1], 64, name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player) {
    if (!cvx::bindings::is_id(m, "n64") || player < 1 || player > 8) return;
    // A copy, not a pointer into the model: the loop below changes the sources of players, this
    // one included, and still compares against the id.
    const std::string guid = m->settings.pad_key[player - 1];
    if (guid.empty()) return;
    tui_pad_binds_delete(&kN64PadSpec, cvx::bindings::n64_input_ini(), guid.c_str());
    // Moves every player who was using the deleted pad to source 1, so none is left pointing at a
    // removed profile.
    for (int j = 0; j < 8; ++j)
        if (m->settings.player_source[j] == 2 && guid == m->settings.pad_key[j]) launcher_model_set_source(m, j, 1, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

// Writes the file alone; the two switches in the model are not touched, as the call is given no
// model.
void launcher_binds_set_zapper(int mouse, int crosshair) { tui_nes_zapper_set(binding_path(), mouse, crosshair); }

void launcher_binds_set_camera(LauncherModel* m, int index, int code) {
    // There are twelve camera keys, 0 to 11, kept in the NES file; with Assist Tools that file is
    // not used, so the call does nothing.
    if (!cvx::bindings::is_nes(m) || m->assist_tools_offered || index < 0 || index > 11) return;
    tui_nes_camera_bind_set(binding_path(), index, code);
    launcher_binds_code_display_name(code, m->camera_key_text[index], 32);
}

void launcher_binds_reset_camera(LauncherModel* m) {
    if (!cvx::bindings::is_nes(m) || m->assist_tools_offered) return;
    tui_nes_camera_bind_reset(binding_path());
    launcher_binds_refresh_camera(m);
}

// Does its own check for the system, which lets launcher_binds_load call it without asking which
// one is running.
void launcher_binds_refresh_camera(LauncherModel* m) {
    if (!cvx::bindings::is_nes(m) || m->assist_tools_offered) return;
    for (int i = 0; i < 12; ++i)
        launcher_binds_code_display_name(tui_nes_camera_bind_get(binding_path(), i), m->camera_key_text[i], 32);
}

}  // extern "C"
