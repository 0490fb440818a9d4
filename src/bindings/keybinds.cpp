// The generic keybinds.ini of the systems without a store of their own.
#include "bindings/keybinds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/bind_files.h"
#include "platform/sdl_input.h"

namespace cb = cvx::bindings;

namespace {

// A button's position here is its number throughout the store: its column in s_binds, its key name
// in the ini and the index the public calls take. A reordering must also be carried into
// kDefaultRow, kOrder and the maps in generic_index_map.
const char* const kButtons[16] = {"a", "b", "x", "y", "l", "r", "start", "select",
                                  "up", "down", "left", "right", "l2", "r2", "l3", "r3"};
constexpr int32_t kDefaultRow[16] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

int32_t s_binds[8][16];
std::string s_ini_path;
// Bit row - 2 is set for a [player3] to [player8] section seen in the file, so a save keeps that
// section even when its buttons are all unbound.
unsigned s_extra_named = 0;
bool s_fresh = true;

// Runs at the start of the calls that touch s_binds, so the table is filled on first use even if
// init never ran.
void ensure_defaults() {
    if (!s_fresh) return;
    for (int p = 0; p < 8; ++p)
        for (int i = 0; i < 16; ++i) s_binds[p][i] = p < 2 ? kDefaultRow[i] : 0;
    s_fresh = false;
}

int row_of(int player) { return player >= 2 && player <= 8 ? player - 1 : 0; }

// Turns a code into its ini text: 513 gives Mouse1 and 517 gives Mouse5. Codes such as 0 and 512,
// or a scancode with no name, are written as None.
const char* value_name(int code) {
    static const char* const kMouse[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    if (code >= 513 && code <= 517) return kMouse[code - 513];
    if (code < 1 || code > 511) return "None";
    const char* n = sdl_input_scancode_name(code);
    return *n ? n : "None";
}

// Inverse of value_name for the mouse names, in any letter case: "Mouse3" gives 513 + 2 = 515.
int code_of(const std::string& value) {
    const std::string n = cb::ascii_lower(value);
    if (n.size() == 6 && n.compare(0, 5, "mouse") == 0 && n[5] >= '1' && n[5] <= '5') return 513 + (n[5] - '1');
    return cb::key_text_code(value, 31, false);
}

bool any_bound(int row) {
    for (int i = 0; i < 16; ++i)
        if (s_binds[row][i]) return true;
    return false;
}

void write_file() {
    std::string out =
        "# Controller Keybinds\n"
        "# Edit values to customize. Restart the game to apply.\n"
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
        "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
        "#\n"
        "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
        "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
        "#\n"
        "# Both players default to the same keys. Only a player whose Input\n"
        "# source is Keyboard reads them, so this is not a conflict unless you\n"
        "# put BOTH players on the keyboard -- rebind one if you do.\n"
        "\n";
    for (int row = 0; row < 8; ++row) {
        // Players 1 and 2 are written in any case; the others need a bound button or a section
        // that the file already had.
        if (row >= 2 && !any_bound(row) && !(s_extra_named & (1u << (row - 2)))) continue;
        out += "[player" + std::to_string(row + 1) + "]\n";
        for (int i = 0; i < 16; ++i) {
            char line[96];
            std::snprintf(line, sizeof line, "%-7s = %s\n", kButtons[i], value_name(s_binds[row][i]));
            out += line;
        }
        out += "\n";
    }
    if (cb::replace_whole_file(s_ini_path, out)) std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
}

}  // namespace

extern "C" {

void tessilui_keybinds_init(const char* path) {
    ensure_defaults();
    s_ini_path = "keybinds.ini";
    if (path) {
        const char* slash = std::strrchr(path, '/');
        const char* back = std::strrchr(path, '\\');
        // Takes the later of the two slash kinds, so a path mixing them still splits at its last
        // folder: "/cfg/game.ini" gives "/cfg/keybinds.ini".
        const char* sep = slash && back ? (slash > back ? slash : back) : slash ? slash : back;
        // Beside the named file however long its folder's name: a cut name would fall back to the
        // working folder, which may be anyone's.
        if (sep) s_ini_path = std::string(path, static_cast<size_t>(sep - path + 1)) + "keybinds.ini";
    }
    s_extra_named = 0;
    std::string text;
    const cb::ReadResult rr = cb::read_whole_file(s_ini_path, &text);
    // Only a missing file is written fresh: an unreadable one is the player's and stays.
    if (rr == cb::ReadResult::missing) write_file();
    if (rr != cb::ReadResult::ok) return;
    int row = -1;
    for (const std::string& raw : cb::split_lines(text)) {
        if (raw.size() > 255) continue;
        const std::string line = cb::trim_blanks(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // A header that names no player leaves row at -1, so the lines under it are skipped
            // instead of landing in the previous player's row.
            row = -1;
            const size_t close = line.find(']');
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '8') {
                row = name[6] - '1';
                if (row >= 2) s_extra_named |= 1u << (row - 2);
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (row < 0 || eq == std::string::npos) continue;
        const std::string key = cb::ascii_lower(cb::trim_blanks(line.substr(0, eq)));
        // Buttons the file doesn't mention keep what the table held before, and a repeated key
        // takes its last value.
        for (int i = 0; i < 16; ++i)
            if (key == kButtons[i]) s_binds[row][i] = code_of(cb::trim_blanks(line.substr(eq + 1)));
    }
    std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

// Hands out the live table, not a copy: later set, reset and init calls show through the pointer.
// Rows are 0-based, so player 1 is row 0.
const int32_t (*tessilui_keybinds_get(void))[16] {
    ensure_defaults();
    return s_binds;
}

int tessilui_keybinds_button_count(void) { return 16; }

const char* tessilui_keybinds_button_name(int index) { return index >= 0 && index < 16 ? kButtons[index] : "?"; }

int tessilui_keybinds_get_button(int player, int index) {
    ensure_defaults();
    return index >= 0 && index < 16 ? s_binds[row_of(player)][index] : 0;
}

void tessilui_keybinds_set_button(int player, int index, int code) {
    ensure_defaults();
    if (index >= 0 && index < 16) s_binds[row_of(player)][index] = code;
}

int tessilui_keybinds_default_button(int player, int index) {
    if (index < 0 || index >= 16) return 0;
    return row_of(player) < 2 ? kDefaultRow[index] : 0;
}

// Changes memory only; the file follows at the next tessilui_keybinds_save. Players 3 to 8 end up
// with no keys.
void tessilui_keybinds_reset_player(int player) {
    ensure_defaults();
    for (int i = 0; i < 16; ++i) s_binds[row_of(player)][i] = tessilui_keybinds_default_button(player, i);
}

void tessilui_keybinds_save(void) {
    ensure_defaults();
    if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
    write_file();
}

int tessilui_keybinds_read_player(const uint8_t* keys, int player) {
    if (!keys) return 0;
    ensure_defaults();
    // SNES serial order shifted down by four: b y select start up down left right a x l r.
    static constexpr int kOrder[12] = {1, 3, 7, 6, 8, 9, 10, 11, 0, 2, 4, 5};
    int mask = 0;
    for (int bit = 0; bit < 12; ++bit) {
        // The first entry, b, lands in bit 11 and the last, r, in bit 0. Mouse codes fail the
        // range test below, which also keeps the index inside the key array.
        const int code = s_binds[row_of(player)][kOrder[bit]];
        if (code > 0 && code < 512 && keys[code]) mask |= 1 << (11 - bit);
    }
    return mask;
}

void tessilui_keybinds_forget(void) {
    // The old bindings stay in the table until the next call runs ensure_defaults, which then
    // overwrites them.
    s_fresh = true;
    s_ini_path.clear();
    s_extra_named = 0;
}

}  // extern "C"
