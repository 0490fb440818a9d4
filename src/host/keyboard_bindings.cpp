// Keyboard bindings: the tables, keybinds.ini and the per-frame held queries.
#include "host/keyboard_bindings.h"
#include "platform/config_door.h"
#include "platform/kept_config.h"
#include "platform/regular_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "base/atomic_write.h"
#include "host/bounded_lines.h"
#include "platform/sdl_input.h"
#include "platform/writable_folder.h"

namespace {

// The three sizes come from the public header, because State's arrays and the pointer returned by
// psx_keybinds_get share the layout that callers index into.
constexpr int kPlayers = PSX_KEYBINDS_PLAYERS;
constexpr int kRows = PSX_KEYBINDS_BUTTONS;
constexpr int kGun = PSX_KEYBINDS_GUNCON_CONTROLS;
// One past the highest control code, 517, so that a suppression table indexed by code has room for
// the mouse buttons after the scancodes.
constexpr int kCodes = 518;
constexpr size_t kLineMax = 255;
constexpr size_t kFileMax = 1u << 20;  // a keybinds file is a few KiB

// One pad input: `name` is the key matched and written in keybinds.ini, `label` is the text shown
// to the player, and `psx_bit` is the bit cleared in the active-low pad word. A zero bit marks a
// stick direction, which goes through psx_keybinds_sticks instead.
struct ButtonRow {
    const char* name;
    const char* label;
    uint16_t psx_bit;
};

// The position here is the row number used by the defaults, the primary, second and session
// records and the public calls, so an entry can't move without moving the others. The first four
// rows must stay the D-pad, because psx_keybinds_dpad_active tests rows 0 to 3. The file goes by
// name and doesn't depend on the order.
constexpr ButtonRow kButtons[kRows] = {
    {"up", "Up", 0x0010},           {"down", "Down", 0x0040},
    {"left", "Left", 0x0080},       {"right", "Right", 0x0020},
    {"cross", "Cross (X)", 0x4000}, {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},   {"triangle", "Triangle", 0x1000},
    {"l1", "L1", 0x0400},           {"r1", "R1", 0x0800},
    {"l2", "L2", 0x0100},           {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},   {"r3", "R3 (stick)", 0x0004},
    {"start", "Start", 0x0008},     {"select", "Select", 0x0001},
    {"ls_up", "L-Stick Up", 0},     {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0}, {"ls_right", "L-Stick Right", 0},
    {"rs_up", "R-Stick Up", 0},     {"rs_down", "R-Stick Down", 0},
    {"rs_left", "R-Stick Left", 0}, {"rs_right", "R-Stick Right", 0},
};

// Rows of the stick directions in kButtons. They have to follow the sixteen digital rows, or
// psx_keybinds_sticks would read the wrong bindings.
enum { kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };

// SDL scancodes in row order: cross is 27 (X) and start is 40 (Return). The arrow codes 82, 81, 80
// and 79 appear twice, so by default an arrow key drives both the D-pad and the left stick. The
// right stick starts unbound.
constexpr int32_t kDefaultBinds[kRows] = {82, 81, 80, 79, 27, 22, 29, 4,  20, 26, 8, 21,
                                          23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};

constexpr const char* kGunNames[kGun] = {"trigger", "a", "b", "no_light", "offscreen_shot"};
// Primary and second code per GunCon control, in the order of kGunNames. For example, "a" answers
// to 515 (right mouse button) or 4 (the A key).
constexpr int32_t kGunDefaults[kGun][2] = {{513, 0}, {515, 4}, {514, 7}, {516, 0}, {26, 0}};

// Everything the bindings keep between calls. Players are numbered from 1 outside and index these
// arrays as player - 1. `session` replaces both `binds` and `alt` while its active flag is set,
// and neither it nor the suppression marks are written to the file.
struct State {
    std::string ini_path;
    int32_t binds[kPlayers][kRows];
    int32_t alt[kPlayers][kRows];
    int32_t session[kPlayers][kRows];
    uint8_t session_active[kPlayers];
    uint8_t suppressed[kPlayers][kCodes];
    int32_t guncon[kGun][2];
};

// Value initialisation zeroes the second bindings, session flags and suppression marks, so only
// the primaries and the GunCon pairs need filling in.
State make_default_state() {
    State s{};
    for (auto& rec : s.binds) std::copy(std::begin(kDefaultBinds), std::end(kDefaultBinds), rec);
    for (int c = 0; c < kGun; ++c) s.guncon[c][0] = kGunDefaults[c][0], s.guncon[c][1] = kGunDefaults[c][1];
    return s;
}

State s = make_default_state();

bool valid_player(int p) { return p >= 1 && p <= kPlayers; }
bool valid_row(int r) { return r >= 0 && r < kRows; }

// The cast to unsigned char matters: passing a negative char, such as a byte of a UTF-8 name, to
// isspace is undefined.
std::string trim(const std::string& t) {
    size_t b = 0, e = t.size();
    while (b < e && std::isspace(static_cast<unsigned char>(t[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(t[e - 1]))) --e;
    return t.substr(b, e - b);
}

std::string lower(std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// A control is down right now: a key in `keys`, or a mouse button in SDL's mouse state.
bool control_down(const uint8_t* keys, int code) {
    // Mouse codes count up from 513 and map to bits from 0, so 515 tests bit 2. The mouse state is
    // fetched at each query and isn't part of `keys`.
    if (code >= 513 && code <= 517) return (sdl_input_mouse_state(nullptr, nullptr) >> (code - 513)) & 1u;
    if (code >= 1 && code <= 511) return keys[code] != 0;
    return false;
}

// A suppressed control stays unheld until it is seen up once.
bool held_sc(const uint8_t* keys, int player, int code) {
    // The real state is read before the mark is looked at, since seeing the control up is what
    // lifts the mark. A query can therefore change state: the first one after release still
    // answers false, and the next press counts.
    const bool down = control_down(keys, code);
    if (code >= 1 && code < kCodes) {
        uint8_t& mark = s.suppressed[player - 1][code];
        if (mark) {
            if (!down) mark = 0;
            return false;
        }
    }
    return down;
}

// A session record stands alone: while it is active, the stored primary and second bindings are
// both ignored. Otherwise either of the two holds the row.
bool row_held(const uint8_t* keys, int player, int row) {
    const int i = player - 1;
    if (s.session_active[i]) return held_sc(keys, player, s.session[i][row]);
    return held_sc(keys, player, s.binds[i][row]) || held_sc(keys, player, s.alt[i][row]);
}

// "%skeybinds.ini" with the folder of `path`.
std::string derive_ini_path(const char* path) {
    // The result keeps the folder part of `path`: "/opt/game/run" gives "/opt/game/keybinds.ini",
    // while a bare "run" gives "keybinds.ini", relative to the working directory. A trailing
    // separator marks a folder without asking the file system. The error_code form of is_directory
    // reports failure as false instead of throwing.
    if (!path || !*path) return "keybinds.ini";
    std::string folder;
    const std::string p = path;
    const char last = p.back();
    std::error_code ec;
    if (last == '/' || last == '\\') {
        folder = p;
    } else if (std::filesystem::is_directory(p, ec) && std::filesystem::path(p).filename() != "keybinds.ini") {
        // A folder named for the bindings is where they are kept. A folder at the file's own
        // name is not one to write into: the reader refuses it as not a regular file.
        folder = p + "/";
    } else {
        const size_t cut = p.find_last_of("/\\");
        if (cut != std::string::npos) folder = p.substr(0, cut + 1);
    }
    // Never cut: a shortened name would be another file.
    return folder + "keybinds.ini";
}

// A binding value: the primary and an optional second after the first comma.
void parse_pair(const std::string& value, int32_t* primary, int32_t* second) {
    // "X, Mouse1" gives 27 and 513, and "X" alone gives 27 and 0. The second is written even when
    // absent, so a line with one name clears an earlier second binding. A name that isn't
    // recognised becomes 0, unbound.
    const size_t comma = value.find(',');
    if (comma == std::string::npos) {
        *primary = psx_keybinds_name_to_code(trim(value).c_str());
        *second = 0;
        return;
    }
    *primary = psx_keybinds_name_to_code(trim(value.substr(0, comma)).c_str());
    *second = psx_keybinds_name_to_code(trim(value.substr(comma + 1)).c_str());
}

// Builds the whole file from the bindings in memory, so a save replaces any comments or unknown
// keys the player had added. The names come from psx_keybinds_code_name, the inverse used by
// parse_pair.
std::string render_file() {
    std::string out;
    char line[512];
    static const char* const kHeader[] = {
        "# Corvantix Keyboard Keybinds (keyboard -> DualShock).",
        "# Edit values and restart, or rebind live in the launcher's Controls page.",
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
        "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
        "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
        "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
        "# Each input accepts an optional SECOND binding after a comma - both",
        "# assert the input:  cross = X, Mouse1",
        "#",
        "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
        "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
        "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
        "#",
        "# Every player slot defaults to the same keyboard map. Rebind per slot",
        "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
        "",
    };
    for (const char* h : kHeader) out += std::string(h) + "\n";
    for (int p = 0; p < kPlayers; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        for (int r = 0; r < kRows; ++r) {
            // The comma is written only when there is a second binding, so a row with one reads as
            // "cross     = X" and not "X, None".
            if (s.alt[p][r] == 0)
                std::snprintf(line, sizeof line, "%-9s = %s\n", kButtons[r].name,
                              psx_keybinds_code_name(s.binds[p][r]));
            else
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kButtons[r].name,
                              psx_keybinds_code_name(s.binds[p][r]), psx_keybinds_code_name(s.alt[p][r]));
            out += line;
        }
        out += "\n";
    }
    out += "[guncon]\n";
    out += "# GunCon light gun (a player whose device is \"guncon\"). The pointer\n";
    out += "# aims. a / b are the gun's side buttons (A left side, B right side).\n";
    out += "# no_light: held, the gun sees no light (aim off-screen, e.g. reload).\n";
    out += "# offscreen_shot: held, no light and trigger together (an off-screen shot).\n";
    for (int c = 0; c < kGun; ++c) {
        if (s.guncon[c][1] == 0)
            std::snprintf(line, sizeof line, "%-14s = %s\n", kGunNames[c], psx_keybinds_code_name(s.guncon[c][0]));
        else
            std::snprintf(line, sizeof line, "%-14s = %s, %s\n", kGunNames[c],
                          psx_keybinds_code_name(s.guncon[c][0]), psx_keybinds_code_name(s.guncon[c][1]));
        out += line;
    }
    out += "\n";
    return out;
}

void write_file() {
    const std::string path = s.ini_path.empty() ? std::string("keybinds.ini") : s.ini_path;
    std::string error;
    // Cleared before the write so that the check after a failure speaks of this write and not of
    // an earlier one.
    cvx::platform::set_last_write_kept(false);
    if (!psx::atomic_write_config_file(path, render_file(), &error)) {
        // A file the start did not take keeps the player's bindings: the write door kept it and
        // said so once, and these last for this run.
        if (cvx::platform::last_write_kept()) return;
        // The in-memory bindings stay in force; the player should know they were not kept,
        // which the start already said once when the whole folder keeps nothing.
        if (cvx::platform::unkept_folder_holds(path)) return;
        std::fprintf(stderr, "[Keybinds] Cannot write %s: %s\n", path.c_str(), error.c_str());
        return;
    }
    std::printf("[Keybinds] Wrote %s\n", path.c_str());
}

// Overlays the file on the bindings in memory: a player row the file doesn't name keeps its
// present value, while the GunCon pairs go back to their defaults first. When a key is repeated,
// the last line wins. An empty stream is valid input and leaves just the GunCon reset and the
// all-unbound check at the end.
void read_file(std::istream& in) {
    for (int c = 0; c < kGun; ++c) s.guncon[c][0] = kGunDefaults[c][0], s.guncon[c][1] = kGunDefaults[c][1];
    enum { kNone, kPlayer, kGunSection } section = kNone;
    int player = 0;
    std::string raw;
    int line_no = 0;
    // The one extra character leaves room for the carriage return of a CRLF file, which is
    // stripped before the length is compared with kLineMax.
    cvx::host::BoundedLines lines(in, kLineMax + 1, kFileMax);
    bool too_long = false;
    while (lines.next(raw, too_long)) {
        ++line_no;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // An over-long line is dropped whole: cutting it would turn its tail into a line of its own.
        if (too_long || raw.size() > kLineMax) {
            std::fprintf(stderr, "[Keybinds] %s:%d: line longer than %zu characters ignored\n",
                         s.ini_path.c_str(), line_no, kLineMax);
            continue;
        }
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // Text after the bracket is ignored, and a missing bracket takes the rest of the line
            // as the name.
            const size_t close = line.find(']');
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // Reset before the name is tested, so keys under an unknown section or a player number
            // out of range are skipped rather than landing in the section before it.
            section = kNone;
            if (name == "guncon") {
                section = kGunSection;
            } else if (name.rfind("player", 0) == 0) {
                // atoi gives 0 when no digits follow, which valid_player rejects. Section names
                // are case-sensitive, unlike the keys, which are lowered before comparison.
                player = std::atoi(name.c_str() + 6);
                if (valid_player(player)) section = kPlayer;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || section == kNone) continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        if (section == kPlayer) {
            for (int r = 0; r < kRows; ++r)
                if (key == kButtons[r].name) parse_pair(value, &s.binds[player - 1][r], &s.alt[player - 1][r]);
        } else {
            for (int c = 0; c < kGun; ++c)
                if (key == kGunNames[c]) parse_pair(value, &s.guncon[c][0], &s.guncon[c][1]);
        }
    }
    // A player whose 24 primaries are all unbound gets the default map back, so a file can't leave
    // a slot with no primary at all. Second bindings aren't counted here and aren't changed.
    for (auto& rec : s.binds)
        if (std::all_of(std::begin(rec), std::end(rec), [](int32_t c) { return c == 0; }))
            std::copy(std::begin(kDefaultBinds), std::end(kDefaultBinds), rec);
}

}  // namespace

extern "C" {

// The path is set first because reading, writing and the messages all use it. A file is created
// only when none exists; any other failure leaves what is on disk untouched.
void psx_keybinds_init(const char* path) {
    s.ini_path = derive_ini_path(path);
    const cvx::platform::ConfigFile f = cvx::platform::read_config_file(
        s.ini_path, cvx::platform::text_file_limit(cvx::platform::TextFileKind::kBindingFile));
    if (f.status == cvx::platform::ConfigOpen::kMissing) {
        write_file();
        return;
    }
    if (f.status != cvx::platform::ConfigOpen::kOk) {
        // Another user's, too large, not a file, or unreadable: the defaults play this run and
        // the file is kept.
        if (f.status == cvx::platform::ConfigOpen::kRefused) cvx::platform::say_config_refused(s.ini_path, f.why);
        else std::fprintf(stderr, "[Keybinds] %s: %s\n", s.ini_path.c_str(), f.why.c_str());
        // Reading an empty stream runs the same GunCon reset and default fill as a real file
        // would.
        std::istringstream none;
        read_file(none);
        return;
    }
    std::istringstream in(f.text);
    read_file(in);
    std::printf("[Keybinds] Loaded %s\n", s.ini_path.c_str());
}

void psx_keybinds_save(void) { write_file(); }

// The pointer refers to the stored path, so it must not be kept across another init or a reset.
const char* psx_keybinds_path(void) { return s.ini_path.empty() ? "keybinds.ini" : s.ini_path.c_str(); }

// A live view of 5 x 24 contiguous codes, not a copy: player p, row r is at (p - 1) * 24 + r, so
// player 2's start, row 14, is entry 38. Session records don't show here.
const int32_t* psx_keybinds_get(void) { return &s.binds[0][0]; }

int psx_keybinds_button_count(void) { return kRows; }

const char* psx_keybinds_button_name(int row) { return valid_row(row) ? kButtons[row].name : "?"; }

const char* psx_keybinds_button_label(int row) { return valid_row(row) ? kButtons[row].label : "?"; }

int psx_keybinds_get_button(int player, int row) {
    return valid_player(player) && valid_row(row) ? s.binds[player - 1][row] : 0;
}

// Changes memory alone; psx_keybinds_save makes it last. A code of 0 unbinds the row's primary and
// leaves its second binding in place.
void psx_keybinds_set_button(int player, int row, int code) {
    if (!valid_player(player) || !valid_row(row)) return;
    const int i = player - 1;
    // The search stays within this player, so slots can share a key. Binding 27 to circle, for
    // instance, clears it from cross. The row's own second binding is included, so one code never
    // fills both places of a row through this call.
    if (code != 0) {
        // One control drives one input: binding it here takes it away from wherever else it was.
        for (int r = 0; r < kRows; ++r) {
            if (r != row && s.binds[i][r] == code) s.binds[i][r] = 0;
            if (s.alt[i][r] == code) s.alt[i][r] = 0;
        }
    }
    s.binds[i][row] = code;
}

// Unlike psx_keybinds_get_button, a player out of range reads player 1's record instead of giving
// 0.
int psx_keybinds_get_button_alt(int player, int row) {
    if (!valid_row(row)) return 0;
    return s.alt[valid_player(player) ? player - 1 : 0][row];
}

void psx_keybinds_set_button_alt(int player, int row, int code) {
    if (!valid_row(row)) return;
    if (!valid_player(player)) {
        s.alt[0][row] = code;
        return;
    }
    const int i = player - 1;
    // The mirror of the primary setter: here the row's own primary is cleared when it holds the
    // same code, and its own second is the one skipped.
    if (code != 0) {
        for (int r = 0; r < kRows; ++r) {
            if (s.binds[i][r] == code) s.binds[i][r] = 0;
            if (r != row && s.alt[i][r] == code) s.alt[i][r] = 0;
        }
    }
    s.alt[i][row] = code;
}

void psx_keybinds_reset_player(int player) {
    if (!valid_player(player)) return;
    std::copy(std::begin(kDefaultBinds), std::end(kDefaultBinds), s.binds[player - 1]);
    std::fill(std::begin(s.alt[player - 1]), std::end(s.alt[player - 1]), 0);
}

// Copies the 24 codes, so the caller's array need not outlive the call. The record takes effect at
// the next held query and lasts until the session players are cleared; returns 0 when refused.
int psx_keybinds_set_session_player(int player, const int32_t record[24]) {
    if (!valid_player(player) || !record) return 0;
    std::copy(record, record + kRows, s.session[player - 1]);
    s.session_active[player - 1] = 1;
    return 1;
}

void psx_keybinds_clear_session_players(void) { std::fill(std::begin(s.session_active), std::end(s.session_active), 0); }

// Marks a control to be ignored until it is released, for example a key still down from a menu.
// The range check keeps the code inside the table.
void psx_keybinds_suppress_control(int player, int code) {
    if (valid_player(player) && code >= 1 && code < kCodes) s.suppressed[player - 1][code] = 1;
}

void psx_keybinds_release_control(int player, int code) {
    if (valid_player(player) && code >= 1 && code < kCodes) s.suppressed[player - 1][code] = 0;
}

int psx_keybinds_control_suppressed(int player, int code) {
    return valid_player(player) && code >= 1 && code < kCodes && s.suppressed[player - 1][code];
}

// Starts with every bit set, meaning nothing pressed, and clears the bit of each held row: cross
// alone gives 0xBFFF in the low sixteen bits. Invalid arguments also give -1, so they read as an
// idle pad.
int psx_keybinds_pad_word(const uint8_t* keys, int player) {
    if (!keys || !valid_player(player)) return -1;
    int word = -1;
    for (int r = 0; r < kRows; ++r)
        if (kButtons[r].psx_bit && row_held(keys, player, r)) word &= ~static_cast<int>(kButtons[r].psx_bit);
    return word;
}

// Writes just the axes with a held direction, in the order left x, left y, right x, right y. The
// caller must fill in the resting or gamepad values first.
void psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t axes[4]) {
    if (!keys || !axes || !valid_player(player)) return;
    // Later entries win, so holding both directions of an axis gives right / down.
    static constexpr struct { int row, axis; uint8_t value; } kDirs[] = {
        {kLsLeft, 0, 0}, {kLsRight, 0, 255}, {kLsUp, 1, 0}, {kLsDown, 1, 255},
        {kRsLeft, 2, 0}, {kRsRight, 2, 255}, {kRsUp, 3, 0}, {kRsDown, 3, 255},
    };
    for (const auto& d : kDirs)
        if (row_held(keys, player, d.row)) axes[d.axis] = d.value;
}

int psx_keybinds_dpad_active(const uint8_t* keys, int player) {
    if (!keys || !valid_player(player)) return 0;
    int any = 0;
    // Rows 0 to 3 are the D-pad. The held query runs before the OR, so each of the four rows is
    // polled even after one is found down.
    for (int r = 0; r < 4; ++r) any |= row_held(keys, player, r) ? 1 : 0;
    return any;
}

// The gun has one set of bindings for all players, and its suppression is looked up under player
// 1.
int psx_keybinds_guncon_held(const uint8_t* keys, int control) {
    if (!keys || control < 0 || control >= kGun) return 0;
    return held_sc(keys, 1, s.guncon[control][0]) || held_sc(keys, 1, s.guncon[control][1]);
}

int psx_keybinds_guncon_get(int control, int second) {
    if (control < 0 || control >= kGun) return 0;
    return s.guncon[control][second ? 1 : 0];
}

const char* psx_keybinds_guncon_name(int control) { return control >= 0 && control < kGun ? kGunNames[control] : "?"; }

// Gives a copy of the keyboard with player 1's suppressed keys shown as up. It doesn't lift the
// marks; that happens in the held queries. A null source yields a keyboard with nothing down.
void psx_keybinds_host_keys(const uint8_t* src, uint8_t dst[512]) {
    if (!dst) return;
    if (!src) {
        std::memset(dst, 0, 512);
        return;
    }
    std::memcpy(dst, src, 512);
    for (int c = 1; c < 512; ++c)
        if (s.suppressed[0][c]) dst[c] = 0;
}

int psx_keybinds_name_to_code(const char* name) {
    if (!name || !*name) return 0;
    // SDL's own names go first, and the aliases add short forms and the mouse buttons, which have
    // no scancode. Alias words must be lower case here because the input is lowered before
    // comparison. An unknown name and "none" both give 0.
    if (const int sc = sdl_input_scancode_from_name(name)) return sc;
    std::string n = lower(name);
    if (n.size() > 31) n.resize(31);
    static constexpr struct { const char* word; int code; } kAliases[] = {
        {"enter", 40},     {"return", 40},     {"tab", 43},          {"space", 44},
        {"lshift", 225},   {"rshift", 229},    {"lctrl", 224},       {"rctrl", 228},
        {"lalt", 226},     {"ralt", 230},      {"backslash", 49},    {"escape", 41},
        {"esc", 41},       {"backspace", 42},  {"none", 0},          {"mouse1", 513},
        {"mouse2", 514},   {"mouse3", 515},    {"mouse4", 516},      {"mouse5", 517},
        {"lmb", 513},      {"mouse left", 513}, {"mmb", 514},        {"mouse middle", 514},
        {"rmb", 515},      {"mouse right", 515}, {"mouse x1", 516},  {"mouse x2", 517},
    };
    for (const auto& a : kAliases)
        if (n == a.word) return a.code;
    return 0;
}

// 0, 512 and codes out of range come out as "None", as does a scancode SDL has no name for, so the
// result is never null or empty.
const char* psx_keybinds_code_name(int code) {
    static constexpr const char* kMouse[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    if (code >= 513 && code <= 517) return kMouse[code - 513];
    if (code <= 0 || code > 511) return "None";
    const char* name = sdl_input_scancode_name(code);
    return name && *name ? name : "None";
}

// Also empties the path, so a save before the next init goes to "keybinds.ini" in the working
// directory.
void psx_keybinds_reset_all(void) { s = make_default_state(); }

}  // extern "C"
