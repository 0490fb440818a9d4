// input.cfg of the Nintendo 64 runner, the N64 gamepad spec and the N64 keyboard adapter.
#include "bindings/n64_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/bind_files.h"
#include "bindings/pad_binds_wrappers.h"
#include "platform/sdl_input.h"

namespace cb = cvx::bindings;

namespace {

// Holds the Nintendo 64 runner's bindings in one static table indexed by device (0 keyboard, 1
// controller), input and slot, and reads and writes it as lines of the form dev.input.slot=field.
// Get, set and reset load the table on first use and then work in memory; set and reset also write
// the whole file back. A later call with another path does not reload by itself:
// tui_n64_binds_init or tui_n64_binds_forget must come first. The kb6 functions offer device 0 as
// a keyboard adapter, while the gamepad spec describes a separate set of bindings.
const char* const kN64InputKey[18] = {"A", "B", "Z", "START", "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L",
                                      "R", "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP", "STICK_DOWN",
                                      "STICK_LEFT", "STICK_RIGHT"};
// Same order as kN64InputKey, as are the default tables below: one index means the same input in
// all of them.
const char* const kN64PadKeyName[18] = {"a", "b", "z", "start", "dpad_up", "dpad_down", "dpad_left", "dpad_right", "l",
                                        "r", "c_up", "c_down", "c_left", "c_right", "stick_up", "stick_down",
                                        "stick_left", "stick_right"};
const char* const kN64PadDefaults[18] = {"a", "b", "lefttrigger+", "start", "dpup", "dpdown", "dpleft", "dpright",
                                         "leftshoulder", "rightshoulder", "righty-", "righty+", "rightx-", "rightx+",
                                         "lefty-", "lefty+", "leftx-", "leftx+"};
const char kN64Seed[] =
    "; Nintendo 64 input mapping. An input is active when its listed source\n"
    "; is pressed. Per-device overrides live in [mapping.<guid>], keyed by\n"
    "; SDL joystick GUID, so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are not in here but stay in the runner's own input.cfg.\n"
    "\n";

struct Entry {
    // Kind 0 is unbound, 1 a key, 2 a button, 3 and 4 an axis in its plus and minus direction, 5
    // to 7 the joystick button and axis forms. The value is the scancode, button or axis number.
    int32_t kind, value;
};
constexpr Entry N = {0, -1};
// [input][slot]
constexpr Entry kN64DefaultsKb[18][2] = {
    {{1, 27}, N}, {{1, 29}, N}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, N}, {{1, 81}, N},
    {{1, 80}, N}, {{1, 79}, N}, {{1, 20}, N}, {{1, 8}, N}, {{1, 12}, N}, {{1, 14}, N},
    {{1, 13}, N}, {{1, 15}, N}, {{1, 26}, N}, {{1, 22}, N}, {{1, 4}, N}, {{1, 7}, N}};
// C_UP is {4, 3}, written as "axis-:3", and C_DOWN is {3, 3}, written as "axis+:3": the two
// directions of one axis.
constexpr Entry kN64DefaultsPad[18][2] = {
    {{2, 0}, N}, {{2, 1}, N}, {{3, 4}, {3, 5}}, {{2, 6}, N}, {{2, 11}, N}, {{2, 12}, N},
    {{2, 13}, N}, {{2, 14}, N}, {{2, 9}, N}, {{2, 10}, N}, {{4, 3}, N}, {{3, 3}, N},
    {{4, 2}, N}, {{3, 2}, N}, {{4, 1}, N}, {{3, 1}, N}, {{4, 0}, N}, {{3, 0}, N}};

Entry s_binds[2][18][2];
bool s_init = false;

const Entry& default_of(int d, int i, int s) { return d == 0 ? kN64DefaultsKb[i][s] : kN64DefaultsPad[i][s]; }

bool valid(int d, int i, int s) { return d >= 0 && d < 2 && i >= 0 && i < 18 && s >= 0 && s < 2; }

const char* path_or_default(const char* path) { return path && *path ? path : "input.cfg"; }

bool decimal(const std::string& t, long* out) {
    // Needed because strtol on an empty text would stop at its terminator and pass as 0.
    if (t.empty()) return false;
    char* end = nullptr;
    *out = std::strtol(t.c_str(), &end, 10);
    // Trailing characters are refused: "12" passes, "12x" does not.
    return end && *end == '\0';
}

void load_file(const char* path) {
    // Defaults go in first, so a missing file, a missing line or a line skipped below leaves them
    // standing.
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 18; ++i)
            for (int s = 0; s < 2; ++s) s_binds[d][i][s] = default_of(d, i, s);
    std::string text;
    if (cb::read_whole_file(path_or_default(path), &text) != cb::ReadResult::ok) return;
    for (const std::string& line : cb::split_lines(text)) {
        if (line.size() > 255 || line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), field = line.substr(eq + 1);
        const size_t d1 = key.find('.'), d2 = key.rfind('.');
        // Two separate dots are required. "pad.Z.1" has them at 3 and 5, giving device "pad",
        // input "Z" and slot 1.
        if (d1 == std::string::npos || d1 == d2) continue;
        const std::string dev = key.substr(0, d1), input = key.substr(d1 + 1, d2 - d1 - 1);
        long slot;
        if (!decimal(key.substr(d2 + 1), &slot) || (slot != 0 && slot != 1)) continue;
        const int d = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
        int i = -1;
        for (int k = 0; k < 18; ++k)
            if (input == kN64InputKey[k]) i = k;
        if (d < 0 || i < 0) continue;
        Entry e = N;
        if (field != "none") {
            const size_t colon = field.find(':');
            if (colon == std::string::npos) continue;
            static constexpr struct { const char* name; int kind; } kKinds[] = {
                {"key", 1}, {"button", 2}, {"joybtn", 5}, {"axis+", 3}, {"axis-", 4}, {"joyaxis+", 6}, {"joyaxis-", 7}};
            int kind = -1;
            for (const auto& k : kKinds)
                if (field.compare(0, colon, k.name) == 0 && std::strlen(k.name) == colon) kind = k.kind;
            long v;
            // An unknown kind or a bad number skips the whole line and keeps the entry as it was.
            // "axis+:4" gives kind 3, value 4.
            if (kind < 0 || !decimal(field.substr(colon + 1), &v)) continue;
            e = {kind, static_cast<int32_t>(v)};
        }
        s_binds[d][i][slot] = e;
        // A slot 0 line also clears slot 1, so "kb.Z.0=key:27" alone drops the second default key
        // of Z. A slot 1 line must therefore follow its slot 0 line, the order save_file writes.
        if (slot == 0) s_binds[d][i][1] = N;
    }
}

std::string field_text(const Entry& e) {
    static const char* const kFormats[8] = {"none", "key:%d", "button:%d", "axis+:%d", "axis-:%d", "joybtn:%d",
                                            "joyaxis+:%d", "joyaxis-:%d"};
    // Keeps the kind inside kFormats and gives "none" for anything outside 1 to 7.
    if (e.kind < 1 || e.kind > 7) return "none";
    char buf[32];
    std::snprintf(buf, sizeof buf, kFormats[e.kind], e.value);
    return buf;
}

void save_file(const char* path) {
    std::string out =
        "# The Nintendo 64 runner's input bindings, kept by the launcher's\n"
        "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
        "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
        "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    static const char* const kDev[2] = {"kb", "pad"};
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 18; ++i)
            for (int s = 0; s < 2; ++s) {
                const Entry& e = s_binds[d][i][s];
                // A cleared entry whose default is bound is written "none": without the line the
                // reader would bring the default back.
                if (e.kind == 0 && default_of(d, i, s).kind == 0) continue;
                out += std::string(kDev[d]) + "." + kN64InputKey[i] + "." + std::to_string(s) + "=" + field_text(e) + "\n";
            }
    // The text is built from the table alone, so comments and unknown lines of the old file do not
    // survive a save.
    cb::replace_whole_file(path_or_default(path), out);
}

void ensure(const char* path) {
    if (!s_init) tui_n64_binds_init(path);
}

}  // namespace

extern "C" {

const TuiPadSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0, kN64Seed, nullptr, 4};

void tui_n64_binds_init(const char* path) {
    load_file(path);
    // Set even when the file could not be read: the defaults then count as loaded and the file is
    // not tried again until init or forget.
    s_init = true;
}

void tui_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* value) {
    ensure(path);
    // Indexes out of range read as unbound, kind 0 and value -1.
    const Entry e = valid(device, input, slot) ? s_binds[device][input][slot] : N;
    if (kind) *kind = e.kind;
    if (value) *value = e.value;
}

void tui_n64_binds_set(const char* path, int device, int input, int slot, int kind, int value) {
    // The load must come before the change, since saving writes the whole table and would
    // otherwise lose the other bindings in the file.
    ensure(path);
    if (!valid(device, input, slot)) return;
    // Only this slot changes; setting slot 0 leaves slot 1 alone, unlike a slot 0 line on loading.
    s_binds[device][input][slot] = {kind, value};
    save_file(path);
}

void tui_n64_binds_default(int device, int input, int slot, int* kind, int* value) {
    // Reads the constant tables only, so it needs no path and no loaded file.
    const Entry e = valid(device, input, slot) ? default_of(device, input, slot) : N;
    if (kind) *kind = e.kind;
    if (value) *value = e.value;
}

void tui_n64_binds_reset_device(const char* path, int device) {
    ensure(path);
    if (device < 0 || device > 1) return;
    for (int i = 0; i < 18; ++i)
        for (int s = 0; s < 2; ++s) s_binds[device][i][s] = default_of(device, i, s);
    save_file(path);
}

void tui_n64_binds_label(int kind, int value, char* text, int size) {
    if (!text || size < 1) return;
    static const char* const kButtons[15] = {"A", "B", "X", "Y", "Back", "Guide", "Start", "L3", "R3", "LB", "RB",
                                             "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kAxisPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kAxisMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    char buf[48];
    // The axis names cover 0 to 5; other axis numbers get the plain "Axis+" or "Axis-".
    const bool axis = value >= 0 && value < 6;
    switch (kind) {
    case 1:
        // A scancode out of range or without a name falls back to its number, such as "Key 600".
        if (value >= 1 && value <= 511 && *sdl_input_scancode_name(value)) std::snprintf(buf, sizeof buf, "%s", sdl_input_scancode_name(value));
        else std::snprintf(buf, sizeof buf, "Key %d", value);
        break;
    case 2: std::snprintf(buf, sizeof buf, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button"); break;
    case 3: std::snprintf(buf, sizeof buf, "%s", axis ? kAxisPlus[value] : "Axis+"); break;
    case 4: std::snprintf(buf, sizeof buf, "%s", axis ? kAxisMinus[value] : "Axis-"); break;
    case 5: std::snprintf(buf, sizeof buf, "Btn %d", value); break;
    case 6: std::snprintf(buf, sizeof buf, "Axis %d+", value); break;
    case 7: std::snprintf(buf, sizeof buf, "Axis %d-", value); break;
    // These bytes are a long dash in UTF-8, shown for an unbound slot.
    default: std::snprintf(buf, sizeof buf, "\xE2\x80\x94"); break;
    }
    cb::copy_cut(text, size, buf);
}

int kb6_get(const TuiKbAdapter*, const char* path, int, int button, int slot) {
    int kind, value;
    tui_n64_binds_get(path, 0, button, slot, &kind, &value);
    // The adapter's sign for unbound is 0, so the table's -1 and any entry that is not a key
    // become 0. The player is ignored: all of them share one keyboard mapping.
    return kind == 1 && value >= 0 ? value : 0;
}

int kb6_def(const TuiKbAdapter*, int, int button, int slot) {
    int kind, value;
    tui_n64_binds_default(0, button, slot, &kind, &value);
    return kind == 1 && value >= 0 ? value : 0;
}

void kb6_apply(const TuiKbAdapter*, const char* path, int, const int32_t* values) {
    for (int b = 0; b < 18; ++b)
        for (int s = 0; s < 2; ++s) {
            // Values lie button by button with two slots each: START is button 3, so its slot 1 is
            // at index 7.
            const int32_t v = values[b * 2 + s];
            // Zero or less turns back into the table's unbound entry, kind 0 and value -1.
            tui_n64_binds_set(path, 0, b, s, v > 0 ? 1 : 0, v > 0 ? v : -1);
        }
}

// The table keeps its contents, but the next get, set or reset reads the file again.
void tui_n64_binds_forget(void) { s_init = false; }


TUI_PAD_BINDS_WRAPPERS(tui_n64_pad_binds, kN64PadSpec, source)

}  // extern "C"
