// keybinds.ini: the PlayStation keyboard store, its profile files and its keyboard adapter.
#include "bindings/psx_binds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/bind_files.h"
#include "platform/kept_config.h"
#include "base/ini_kv.h"
#include "bindings/kb_adapter.h"
#include "platform/sdl_input.h"

namespace cb = cvx::bindings;

extern "C" {
// Holds the primary and alternate keys of five players in two static tables, fills them from INI
// text on first use and writes them back after a change. Calls that read or change bindings check
// the indexes they take, then run ensure(), then touch the tables. parse() reads the main file,
// the profile files and the text for the saved-file check, while value_text() spells each value
// written. Host defaults, once set, replace the built-in row for the first players and switch
// writing to single-key updates. Nothing here locks, so calls must not overlap between threads.
const char* const kPsxKbKeyName[TUI_PSX_INPUTS] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square",
    "l1", "l2", "r1", "r2", "l3", "r3", "start", "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
// Same order as kPsxKbKeyName. The left stick starts on the same arrow keys as the D-pad (82, 81,
// 80, 79), and the right stick starts unbound.
const int32_t kPsxDefaults[TUI_PSX_INPUTS] = {82, 81, 80, 79, 4,  22, 27, 29, 20, 8, 26, 21,
                                              23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};
}

namespace {

constexpr int kP = TUI_PSX_PLAYERS;
constexpr int kN = TUI_PSX_INPUTS;
constexpr size_t kLineMax = 255;
using Rows = int32_t[kP][kN];

Rows s_psx_binds, s_psx_binds_alt;
bool s_psx_binds_init = false;
// Above 0, the first this many players take their defaults from s_host_defaults, write_ini()
// updates only their sections, and a file without counted keys is no longer rewritten on load.
int s_host_players = 0;
Rows s_host_defaults;

// Keys whose presence tells the current format from the old one (which knew only the D-pad,
// L2, R2, the stick clicks, Start and Select).
bool counted_key(int input) { return (input >= 4 && input <= 8) || input == 10 || input >= 16; }

bool valid(int player, int input) { return player >= 0 && player < kP && input >= 0 && input < kN; }

// Expects a player already checked against kP. With two host players, indexes 0 and 1 get host
// rows and 2 to 4 the built-in one.
const int32_t* default_row(int player) {
    return player < s_host_players ? s_host_defaults[player] : kPsxDefaults;
}

void fill_defaults(Rows primary, Rows alt) {
    for (int p = 0; p < kP; ++p)
        for (int i = 0; i < kN; ++i) primary[p][i] = default_row(p)[i], alt[p][i] = 0;
}

// "[player<digits>]" selects that player when it is 1..5; any other header selects none.
int player_of_header(const std::string& line) {
    // "[player3]" has its bracket at 8, so the name is the 7 characters "player3" and the result
    // is index 2. Without a closing bracket the rest of the line is the name.
    const size_t close = line.find(']');
    const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (name.size() < 7 || name.compare(0, 6, "player") != 0) return -1;
    long n = 0;
    for (size_t i = 6; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        // The number stops growing once it reaches 1000, so a long run of digits cannot overflow
        // and still falls outside 1..5 below.
        if (n < 1000) n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= kP ? static_cast<int>(n - 1) : -1;
}

struct Parsed {
    int count = 0;          // accepted lines of the counted keys
    bool has_player[kP]{};  // a section for the player was seen
};

// The PlayStation reader: lines of at most 255 characters (a longer one is dropped whole, so its
// tail never reads as a line of its own), "#" and ";" comments, player sections only.
Parsed parse(const std::string& text, Rows primary, Rows alt) {
    // Only entries named in the text are assigned, so callers must fill both tables first; what
    // they put there is what an absent key keeps. When a key is repeated, the last line wins.
    Parsed r;
    int player = -1;
    for (const std::string& raw : cb::split_lines(text)) {
        if (raw.size() > kLineMax) continue;
        const std::string line = cb::trim_blanks(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            player = player_of_header(line);
            if (player >= 0) r.has_player[player] = true;
            continue;
        }
        const size_t eq = line.find('=');
        // Keys before the first header, or under a header that is not a player's, are skipped here
        // because player is -1.
        if (eq == std::string::npos || player < 0) continue;
        const std::string key = cb::ascii_lower(cb::trim_blanks(line.substr(0, eq)));
        const std::string value = line.substr(eq + 1);
        for (int i = 0; i < kN; ++i) {
            if (key != kPsxKbKeyName[i]) continue;
            // "W, Up" splits into primary W and alternate Up. With no comma, substr takes the
            // whole value and the alternate is cleared, even if an earlier line had set one.
            const size_t comma = value.find(',');
            primary[player][i] = psx_kb_name_to_scancode(cb::trim_blanks(value.substr(0, comma)).c_str());
            alt[player][i] = comma == std::string::npos
                                 ? 0
                                 : psx_kb_name_to_scancode(cb::trim_blanks(value.substr(comma + 1)).c_str());
            // Counts lines, not distinct keys, over all players. Zero means that the text is not
            // in the current format, and callers rely on that.
            if (counted_key(i)) ++r.count;
            break;
        }
    }
    return r;
}

// An unbound alternate is left out, but an unbound primary is still spelled, as in "None, Up", so
// that the alternate stays in second place when read back.
std::string value_text(int32_t primary, int32_t alt) {
    std::string v = psx_kb_code_file_name(primary);
    if (alt != 0) v += std::string(", ") + psx_kb_code_file_name(alt);
    return v;
}

std::string key_line(int input, int32_t primary, int32_t alt) {
    char line[128];
    std::snprintf(line, sizeof line, "%-9s = %s\n", kPsxKbKeyName[input], value_text(primary, alt).c_str());
    return line;
}

// Sections of an existing keybinds.ini that are not player sections (the runtime's [guncon]):
// the store does not own them, so a rewrite carries them along unchanged.
std::string foreign_sections(const std::string& text) {
    std::string out;
    // Starts false, so lines before the first header are dropped. write_ini() puts its own heading
    // there, and carrying the old one along would repeat it at every rewrite.
    bool keep = false;
    for (const std::string& raw : cb::split_lines(text)) {
        const std::string line = cb::trim_blanks(raw);
        if (!line.empty() && line[0] == '[') keep = player_of_header(line) < 0;
        if (keep) out += raw + "\n";
    }
    return out;
}

bool write_ini(const char* path) {
    if (!path || !*path) return false;
    // With host defaults only the host's players are written, one key at a time. A failed key does
    // not stop the others, but it makes the result false.
    if (s_host_players > 0) {
        bool ok = true;
        for (int p = 0; p < s_host_players; ++p) {
            char section[16];
            std::snprintf(section, sizeof section, "player%d", p + 1);
            for (int i = 0; i < kN; ++i)
                ok &= launcher_ini_kv_write(path, section, kPsxKbKeyName[i],
                                            value_text(s_psx_binds[p][i], s_psx_binds_alt[p][i]).c_str()) != 0;
        }
        return ok;
    }
    std::string old;
    // An existing file that cannot be read stops the write, since its foreign sections would
    // otherwise be lost.
    if (cb::read_for_rewrite(path, &old) == cb::ReadResult::failed) return false;
    std::string out =
        "# Corvantix Keyboard Keybinds (keyboard -> DualShock).\n"
        "# Written by tessil-ui's launcher (psx_keybinds-compatible format);\n"
        "# also read/regenerated by the game's own runtime. Edit values and\n"
        "# restart, or rebind live in the launcher's Controls page.\n"
        "# Use SDL key names, or \"None\" to leave an input unbound.\n"
        "\n";
    for (int p = 0; p < kP; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int i = 0; i < kN; ++i) out += key_line(i, s_psx_binds[p][i], s_psx_binds_alt[p][i]);
        out += "\n";
    }
    out += foreign_sections(old);
    // A kept file: the new bindings last for the run (the game reads them through the door).
    return cb::replace_whole_file(path, out) || cvx::platform::last_write_kept();
}

// There is one pair of tables, not one per path: once loaded, a different path does not cause a
// reload. tui_psx_binds_forget() or tui_psx_binds_host_defaults() makes the next call load again.
void ensure(const char* path) {
    if (!s_psx_binds_init) tui_psx_binds_init(path);
}

bool all_zero(const int32_t* row) {
    for (int i = 0; i < kN; ++i)
        if (row[i]) return false;
    return true;
}

// One player's row from a profile file: the player's own section, else player 1's.
bool read_profile_row(const char* file, int player, int32_t out[kN], int32_t out_alt[kN]) {
    if (!file || !*file) return false;
    std::string text;
    if (cb::read_whole_file(file, &text) != cb::ReadResult::ok) return false;
    Rows primary, alt;
    // Keys the profile leaves out take the defaults of the section's own player, so a partial
    // profile still gives a full row.
    fill_defaults(primary, alt);
    const Parsed r = parse(text, primary, alt);
    if (r.count == 0) return false;
    // Saved profiles hold only a [player1] section, so loading one for player index 2 falls back
    // to row 0. A file with several sections gives each player their own. The outputs are written
    // only on success.
    const int from = r.has_player[player] ? player : r.has_player[0] ? 0 : -1;
    if (from < 0) return false;
    std::memcpy(out, primary[from], sizeof primary[from]);
    std::memcpy(out_alt, alt[from], sizeof alt[from]);
    return true;
}

// ---- Adapter ----
int psx_get(const TuiKbAdapter*, const char* path, int player, int button, int slot) {
    return tui_psx_binds_get_slot(path, player, button, slot);
}
int psx_default(const TuiKbAdapter*, int player, int button, int slot) {
    return tui_psx_binds_default_key(player, button, slot);
}
// The values come in pairs, primary then alternate: input 6 (cross) is at 12 and 13. Going through
// set_slot keeps the rule that one key never fills both slots of an input, and saves at each step.
void psx_apply(const TuiKbAdapter*, const char* path, int player, const int32_t* values) {
    for (int i = 0; i < kN; ++i) {
        tui_psx_binds_set_slot(path, player, i, 1, 0);
        tui_psx_binds_set_slot(path, player, i, 0, values[2 * i]);
        tui_psx_binds_set_slot(path, player, i, 1, values[2 * i + 1]);
    }
}
void psx_reset(const TuiKbAdapter*, const char* path, int player) { tui_psx_binds_reset(path, player); }
int psx_save_file(const TuiKbAdapter*, const char* path, int player, const char* file) {
    return tui_psx_binds_save_profile(path, player, file);
}
int psx_load_file(const TuiKbAdapter*, const char* path, int player, const char* file) {
    return tui_psx_binds_load_profile(path, player, file);
}
int psx_matches_file(const TuiKbAdapter*, const char* path, int player, const char* file) {
    return tui_psx_binds_matches_profile(path, player, file);
}
int psx_is_default(const TuiKbAdapter*, const char* path, int player) { return tui_psx_binds_is_default(path, player); }

const TuiKbAdapter kPsxAdapter = {"psx", "CORVANTIX_KEYBOARD_PROFILES_DIR", "corvantix/keyboard-profiles", nullptr,
                                  kP, kN, 2, kPsxKbKeyName, psx_get, psx_default, psx_apply, psx_reset,
                                  psx_save_file, psx_load_file, psx_matches_file, psx_is_default};
// Uses the same functions as kPsxAdapter and therefore the same tables: a change made under either
// id shows under both.
const TuiKbAdapter kPs2Adapter = {"ps2", nullptr, nullptr, nullptr,
                                  kP, kN, 2, kPsxKbKeyName, psx_get, psx_default, psx_apply, psx_reset,
                                  psx_save_file, psx_load_file, psx_matches_file, psx_is_default};

}  // namespace

extern "C" {

int psx_kb_name_to_scancode(const char* text) {
    if (!text || !*text) return 0;
    // A nonzero code from the shared key-name lookup wins; the mouse names are tried only after it
    // finds nothing.
    if (const int code = cb::key_text_code(text, 31, true)) return code;
    const std::string n = cb::ascii_lower(text);
    // SDL numbers the buttons left, middle, right, so mmb equals mouse2 (514) and rmb equals
    // mouse3 (515).
    static constexpr struct { const char* name; int code; } kMouse[] = {
        {"mouse1", 513}, {"mouse2", 514}, {"mouse3", 515}, {"mouse4", 516}, {"mouse5", 517},
        {"lmb", 513},    {"mmb", 514},    {"rmb", 515}};
    for (const auto& k : kMouse)
        if (n == k.name) return k.code;
    return 0;  // "none" and anything unknown
}

const char* psx_kb_code_file_name(int code) {
    static const char* const kMouseNames[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    if (code >= 513 && code <= 517) return kMouseNames[code - 513];
    // Code 512 lies between the scancodes and the mouse buttons and belongs to neither, so it is
    // spelled "None" like 0. A scancode without a name is also saved as "None" and reads back as
    // unbound.
    if (code < 1 || code > 511) return "None";
    const char* name = sdl_input_scancode_name(code);
    return name && *name ? name : "None";
}

void tui_psx_binds_init(const char* path) {
    // Defaults go in before the file is read, so keys missing from the file, or a file that cannot
    // be read, leave usable bindings.
    fill_defaults(s_psx_binds, s_psx_binds_alt);
    std::string text;
    const cb::ReadResult rr = path && *path ? cb::read_whole_file(path, &text) : cb::ReadResult::failed;
    if (rr == cb::ReadResult::ok) {
        const Parsed r = parse(text, s_psx_binds, s_psx_binds_alt);
        if (s_host_players == 0) {
            if (r.count > 0) {
                // A player whose primaries are all unbound gets the built-in primaries back; the
                // alternates read from the file stay.
                for (int p = 0; p < kP; ++p)
                    if (all_zero(s_psx_binds[p])) std::memcpy(s_psx_binds[p], kPsxDefaults, sizeof kPsxDefaults);
            } else {
                // No counted key was found, so whatever parse() did pick up is discarded before
                // the file is written anew.
                for (int p = 0; p < kP; ++p)
                    for (int i = 0; i < kN; ++i) s_psx_binds[p][i] = kPsxDefaults[i], s_psx_binds_alt[p][i] = 0;
                // The player's file is not lost to the rewrite: a damaged or foreign file stays beside it,
                // and one that could not be copied is not written over.
                if (cb::trim_blanks(text).empty() || cb::keep_bad_copy(path, text)) write_ini(path);
            }
        }
    } else if (rr == cb::ReadResult::missing) {
        // Only a missing file is created. One that exists but failed to read is left alone, and
        // the defaults serve in memory.
        write_ini(path);
    }
    // Set whatever the outcome, so a failed read is not tried again on each call.
    s_psx_binds_init = true;
}

int tui_psx_binds_get(const char* path, int player, int input) {
    if (!valid(player, input)) return 0;
    ensure(path);
    return s_psx_binds[player][input];
}

void tui_psx_binds_set(const char* path, int player, int input, int code) {
    if (!valid(player, input)) return;
    ensure(path);
    s_psx_binds[player][input] = code;
    // A key sits in one slot of an input at most, so binding the alternate's key as primary
    // empties the alternate. Other inputs and players may share the key.
    if (code != 0 && s_psx_binds_alt[player][input] == code) s_psx_binds_alt[player][input] = 0;
    write_ini(path);
}

int tui_psx_binds_get_slot(const char* path, int player, int input, int slot) {
    if (!valid(player, input)) return 0;
    ensure(path);
    return slot == 1 ? s_psx_binds_alt[player][input] : s_psx_binds[player][input];
}

void tui_psx_binds_set_slot(const char* path, int player, int input, int slot, int code) {
    if (!valid(player, input)) return;
    ensure(path);
    // Slot 1 is the alternate and any other number the primary. If an input has W and Up, setting
    // slot 1 to W leaves the primary at 0 and the alternate at W.
    int32_t& mine = slot == 1 ? s_psx_binds_alt[player][input] : s_psx_binds[player][input];
    int32_t& other = slot == 1 ? s_psx_binds[player][input] : s_psx_binds_alt[player][input];
    mine = code;
    if (code != 0 && other == code) other = 0;
    write_ini(path);
}

void tui_psx_binds_save(const char* path) {
    ensure(path);
    write_ini(path);
}

void tui_psx_binds_reset(const char* path, int player) {
    if (player < 0 || player >= kP) return;
    ensure(path);
    for (int i = 0; i < kN; ++i) s_psx_binds[player][i] = default_row(player)[i], s_psx_binds_alt[player][i] = 0;
    write_ini(path);
}

int tui_psx_binds_default_key(int player, int input, int slot) {
    // Alternates have no defaults, so slot 1 gives 0, just as reset clears them.
    if (!valid(player, input) || slot == 1) return 0;
    return default_row(player)[input];
}

int tui_psx_binds_is_default(const char* path, int player) {
    if (player < 0 || player >= kP) return 0;
    ensure(path);
    // Any alternate key counts as a change, even when all the primaries match.
    for (int i = 0; i < kN; ++i)
        if (s_psx_binds[player][i] != default_row(player)[i] || s_psx_binds_alt[player][i] != 0) return 0;
    return 1;
}

int tui_psx_binds_save_profile(const char* path, int player, const char* file) {
    if (player < 0 || player >= kP || !file || !*file) return 0;
    ensure(path);
    // The section is [player1] whichever player is saved, which lets read_profile_row() load the
    // profile for any player.
    std::string out =
        "# corvantix keyboard profile: one player's keys (keyboard -> DualShock).\n"
        "# The file name is the profile's name. Values are SDL key names, which\n"
        "# name a key by its place on the keyboard; \"None\" leaves an input\n"
        "# unbound; a second name after a comma is the alternate key.\n"
        "\n"
        "[player1]\n";
    for (int i = 0; i < kN; ++i) out += key_line(i, s_psx_binds[player][i], s_psx_binds_alt[player][i]);
    // Like every other player file: a kill or a full disk leaves the old profile or the whole new one.
    return cb::replace_whole_file(file, out) ? 1 : 0;
}

int tui_psx_binds_load_profile(const char* path, int player, const char* file) {
    if (player < 0 || player >= kP) return 0;
    ensure(path);
    // Read into local rows first, so a file that is missing or holds no usable keys leaves the
    // player's bindings untouched.
    int32_t row[kN], alt[kN];
    if (!read_profile_row(file, player, row, alt)) return 0;
    std::memcpy(s_psx_binds[player], row, sizeof row);
    std::memcpy(s_psx_binds_alt[player], alt, sizeof alt);
    write_ini(path);
    return 1;
}

int tui_psx_binds_matches_profile(const char* path, int player, const char* file) {
    if (player < 0 || player >= kP) return 0;
    ensure(path);
    int32_t row[kN], alt[kN];
    // Compares after defaults have filled the profile's gaps, so a partial profile matches if
    // loading it would change nothing. A file that cannot be used counts as no match.
    if (!read_profile_row(file, player, row, alt)) return 0;
    return std::memcmp(row, s_psx_binds[player], sizeof row) == 0 &&
           std::memcmp(alt, s_psx_binds_alt[player], sizeof alt) == 0;
}

void tui_psx_binds_host_defaults(const int32_t (*rows)[TUI_PSX_INPUTS], int count) {
    if (rows && count >= 1 && count <= kP) {
        s_host_players = count;
        // Only scancodes 1..511 are accepted as host defaults; anything else, mouse codes such as
        // 513 included, becomes unbound.
        for (int p = 0; p < count; ++p)
            for (int i = 0; i < kN; ++i) s_host_defaults[p][i] = rows[p][i] >= 1 && rows[p][i] <= 511 ? rows[p][i] : 0;
    } else {
        // Null rows or a count outside 1..5 turn host defaults off, bringing back the built-in row
        // and whole-file writing.
        s_host_players = 0;
    }
    // The loaded tables were built over the earlier defaults, so the next call must read the file
    // again over the new ones.
    s_psx_binds_init = false;
}

int tui_psx_binds_check_saved(const char* path) {
    ensure(path);
    std::string text;
    if (!path || cb::read_whole_file(path, &text) != cb::ReadResult::ok) return 0;
    Rows primary, alt;
    // -1 is not a key code, so a key absent from the file shows up as a difference instead of
    // passing as unbound or default.
    for (int p = 0; p < kP; ++p)
        for (int i = 0; i < kN; ++i) primary[p][i] = alt[p][i] = -1;
    if (parse(text, primary, alt).count == 0) return 0;
    // Only the players that write_ini() saves are compared; with host defaults the others may have
    // no section in the file.
    const int players = s_host_players > 0 ? s_host_players : kP;
    for (int p = 0; p < players; ++p)
        if (std::memcmp(primary[p], s_psx_binds[p], sizeof primary[p]) != 0 ||
            std::memcmp(alt[p], s_psx_binds_alt[p], sizeof alt[p]) != 0)
            return 0;
    return 1;
}

const TuiKbAdapter* tui_psx_kb_adapter(const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, "psx") == 0) return &kPsxAdapter;
    if (std::strcmp(id, "ps2") == 0) return &kPs2Adapter;
    return nullptr;
}

// The tables keep their old contents until the next call that runs ensure(), which refills them
// from the path it is given.
void tui_psx_binds_forget(void) {
    s_psx_binds_init = false;
    s_host_players = 0;
}

}  // extern "C"
