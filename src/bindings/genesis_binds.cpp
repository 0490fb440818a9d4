// settings.ini [input.p<n>]: the Genesis keys and gamepad inputs.
#include "bindings/genesis_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/bind_files.h"
#include "platform/sdl_input.h"

namespace cb = cvx::bindings;

namespace {

constexpr int kPlayers = 6, kButtons = 12;
// These spell the file's keys ("key.Up", "pad.Up"), while kGenIds labels the same buttons, in the
// same order, for the adapter.
const char* const kGenKeyName[kButtons] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
const char* const kGenIds[kButtons] = {"up", "down", "left", "right", "a", "b", "c", "start", "x", "y", "z", "mode"};
// SDL scancodes in button order; 82, 81, 80 and 79 are the arrow keys.
constexpr int32_t kGenDefaultKeyP1[kButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int32_t kGenDefaultKeyP2[kButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
// SDL gamepad button numbers, 11 to 14 being the D-pad; the same set serves each player.
constexpr int32_t kGenDefaultPad[kButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// Kind 1 is a button and 2 an axis; anything else is written as "none". The sign, -1 or 1, belongs
// to an axis and is 0 otherwise.
struct PadEntry {
    int32_t kind, index, sign;
};
int32_t s_key[kPlayers][kButtons];
PadEntry s_pad[kPlayers][kButtons];
// Set once the tables are loaded. Until tui_genesis_binds_forget clears it, the getters and
// setters work on the tables and do not read their path again.
bool s_init = false;

void ensure(const char* path) {
    if (!s_init) tui_genesis_binds_init(path);
}

bool valid(int p, int b) { return p >= 0 && p < kPlayers && b >= 0 && b < kButtons; }

// Players past the second get key 0 for all buttons, but the full gamepad set.
void defaults_for(int p) {
    for (int b = 0; b < kButtons; ++b) {
        s_key[p][b] = tui_genesis_binds_default_key(p, b);
        s_pad[p][b] = {1, kGenDefaultPad[b], 0};
    }
}

using cb::skip_blanks;

bool assigns(const std::string& line, const std::string& key) {
    return cb::assigns_key_at(line, skip_blanks(line), key, false);
}

// The text form that tui_genesis_binds_init reads back: {2, 4, -1} becomes "axis:4:-" and {1, 11,
// 0} becomes "button:11".
std::string pad_value(const PadEntry& e) {
    if (e.kind == 1) return "button:" + std::to_string(e.index);
    if (e.kind == 2) return "axis:" + std::to_string(e.index) + ":" + (e.sign < 0 ? "-" : "+");
    return "none";
}

// Builds the player's 24 lines from the tables, then swaps them into the section one by one. Lines
// that assign none of these keys keep their text and their order, and a missing section is added
// at the end of the file.
void write_section(const char* path, int p) {
    if (!path || !*path) return;
    std::string text;
    // An unreadable settings.ini holds the runtime's other settings: leave it alone.
    if (cb::read_for_rewrite(path, &text) == cb::ReadResult::failed) return;
    std::vector<std::string> lines = cb::split_lines(text);
    const std::string header = "[input.p" + std::to_string(p + 1) + "]";
    std::vector<std::pair<std::string, std::string>> own;  // key, line
    for (int b = 0; b < kButtons; ++b) {
        const std::string key = std::string("key.") + kGenKeyName[b];
        own.emplace_back(key, key + " = " + std::to_string(s_key[p][b]));
    }
    for (int b = 0; b < kButtons; ++b) {
        const std::string key = std::string("pad.") + kGenKeyName[b];
        own.emplace_back(key, key + " = " + pad_value(s_pad[p][b]));
    }
    // lines.size() stands for "not found".
    size_t h = lines.size();
    for (size_t i = 0; i < lines.size() && h == lines.size(); ++i)
        if (lines[i].compare(skip_blanks(lines[i]), header.size(), header) == 0) h = i;
    if (h == lines.size()) {
        // Keeps a blank line between the text before and the new section.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        for (const auto& o : own) lines.push_back(o.second);
    } else {
        for (const auto& o : own) {
            // Worked out anew for each line, because an insertion below moves the end of the
            // section. It stops at the next line whose first non-blank character is "[".
            size_t end = h + 1;
            while (end < lines.size() && !(skip_blanks(lines[end]) < lines[end].size() && lines[end][skip_blanks(lines[end])] == '['))
                ++end;
            bool done = false;
            size_t at = h + 1;
            for (size_t i = h + 1; i < end; ++i) {
                if (!done && assigns(lines[i], o.first)) lines[i] = o.second, done = true;
                // Keeps `at` just past the last line with text, so an added key lands before the
                // blank lines that close the section. With the header at 4, keys at 5 and 6 and a
                // blank at 7, it goes in at 7.
                if (skip_blanks(lines[i]) < lines[i].size()) at = i + 1;
            }
            if (!done) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), o.second);
        }
    }
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    cb::replace_whole_file(path, out);
}

int kbg_get(const TuiKbAdapter*, const char* path, int player, int button, int) {
    return tui_genesis_binds_get_key(path, player, button);
}
int kbg_def(const TuiKbAdapter*, int player, int button, int) { return tui_genesis_binds_default_key(player, button); }
// Each key set rewrites the section, so one apply writes the file twelve times. Codes are stored
// as given, and one key may sit on several buttons.
void kbg_apply(const TuiKbAdapter*, const char* path, int player, const int32_t* values) {
    for (int i = 0; i < kButtons; ++i) tui_genesis_binds_set_key(path, player, i, values[i]);
}

}  // namespace

extern "C" {

// Offers the first two players, the ones with default keys, and one key per button; the null hooks
// leave profiles to the generic code.
const TuiKbAdapter kKbGenesis = {"genesis", nullptr, nullptr, nullptr, 2, kButtons, 1, kGenIds, kbg_get, kbg_def,
                                 kbg_apply, nullptr, nullptr, nullptr, nullptr, nullptr};

// Resets all players to the defaults, then lays the file over them, so a missing line or section
// keeps its default.
void tui_genesis_binds_init(const char* path) {
    for (int p = 0; p < kPlayers; ++p) defaults_for(p);
    std::string text;
    if (path && cb::read_whole_file(path, &text) == cb::ReadResult::ok) {
        int player = -1;
        for (const std::string& raw : cb::split_lines(text)) {
            if (raw.size() > 511) continue;
            const std::string line = cb::trim_blanks(raw);
            if (line.empty() || line[0] == '#' || line[0] == ';') continue;
            if (line[0] == '[') {
                const size_t close = line.find(']');
                if (close == std::string::npos) continue;
                const std::string name = line.substr(1, close - 1);
                // "input.p3" selects player 2. Any other section gives -1, and its lines are
                // skipped until a section of ours comes.
                player = name.size() == 8 && name.compare(0, 7, "input.p") == 0 && name[7] >= '1' && name[7] <= '4'
                             ? name[7] - '1' : -1;
                continue;
            }
            const size_t eq = line.find('=');
            if (player < 0 || eq == std::string::npos) continue;
            const std::string key = cb::trim_blanks(line.substr(0, eq));
            const std::string value = cb::trim_blanks(line.substr(eq + 1));
            for (int b = 0; b < kButtons; ++b) {
                if (key == std::string("key.") + kGenKeyName[b]) {
                    // Text that does not start with a number reads as 0.
                    s_key[player][b] = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
                } else if (key == std::string("pad.") + kGenKeyName[b]) {
                    PadEntry& e = s_pad[player][b];
                    // Emptied before parsing, so "none" or an unknown form unbinds the input
                    // instead of leaving the default.
                    e = {0, 0, 0};
                    if (value.rfind("button:", 0) == 0) {
                        e = {1, static_cast<int32_t>(std::strtol(value.c_str() + 7, nullptr, 10)), 0};
                    } else if (value.rfind("axis:", 0) == 0) {
                        // The last colon comes before the sign: in "axis:4:-" a "-" follows it and
                        // gives -1. In "axis:4" the digit follows, which counts as plus.
                        const size_t colon = value.rfind(':');
                        const bool minus = colon + 1 < value.size() && value[colon + 1] == '-';
                        e = {2, static_cast<int32_t>(std::strtol(value.c_str() + 5, nullptr, 10)), minus ? -1 : 1};
                    }
                }
            }
        }
    }
    s_init = true;
}

int tui_genesis_binds_get_key(const char* path, int player, int button) {
    ensure(path);
    return valid(player, button) ? s_key[player][button] : 0;
}

// Any of the three out pointers may be null. The sign is also the return value, so a bound button
// returns 0 just like an unbound input; `kind` tells them apart.
int tui_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* index, int* sign) {
    ensure(path);
    const PadEntry e = valid(player, button) ? s_pad[player][button] : PadEntry{0, 0, 0};
    if (kind) *kind = e.kind;
    if (index) *index = e.index;
    if (sign) *sign = e.sign;
    return e.sign;
}

// The table changes before the file is written, so the new key counts for this run even if the
// file cannot be rewritten.
void tui_genesis_binds_set_key(const char* path, int player, int button, int scancode) {
    ensure(path);
    if (!valid(player, button)) return;
    s_key[player][button] = scancode;
    write_section(path, player);
}

void tui_genesis_binds_set_pad(const char* path, int player, int button, int type, int index, int direction) {
    ensure(path);
    if (!valid(player, button)) return;
    // Direction matters for an axis alone, and 0 counts as plus.
    s_pad[player][button] = {type, index, type == 2 ? (direction < 0 ? -1 : 1) : 0};
    write_section(path, player);
}

int tui_genesis_binds_default_key(int player, int button) {
    if (button < 0 || button >= kButtons) return 0;
    return player == 0 ? kGenDefaultKeyP1[button] : player == 1 ? kGenDefaultKeyP2[button] : 0;
}

// Puts back both the keys and the gamepad inputs of this one player.
void tui_genesis_binds_reset(const char* path, int player) {
    ensure(path);
    if (player < 0 || player >= kPlayers) return;
    defaults_for(player);
    write_section(path, player);
}

// A button for which SDL gives no text reads "(unbound)", while a nameless axis still shows as
// "axis+" or "axis-".
void genesis_pad_label(int type, int index, int direction, char label[32]) {
    std::string text = "(unbound)";
    if (type == 1 && *sdl_input_gamepad_button_string(index)) {
        text = sdl_input_gamepad_button_string(index);
    } else if (type == 2) {
        const char* axis = sdl_input_gamepad_axis_string(index);
        text = std::string(*axis ? axis : "axis") + (direction < 0 ? "-" : "+");
    }
    cb::copy_cut(label, 32, text.c_str());
}

void tui_genesis_binds_forget(void) { s_init = false; }

}  // extern "C"
