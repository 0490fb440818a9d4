// The NES keybinds.ini: players, Zapper options and camera keys, each change one key.
#include "bindings/nes_binds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/bind_files.h"
#include "base/ini_kv.h"
#include "platform/sdl_input.h"

namespace cb = cvx::bindings;

namespace {

// Keeps the keys and options of one NES key file in static tables and writes changes back one key
// at a time. Getters and the key setters go through ensure, which runs tui_nes_binds_init on first
// use: that fills the tables with defaults, then lays over them what read_text finds, or creates
// the file when it is missing. A setter changes the table first, then writes the same value as a
// key name. kKbNes hands the player keys to the keyboard adapter through the kbn_ callbacks. The
// tables are shared state with no locking.
const char* const kNesKbKeyName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// SDL scancodes, in the index order of kNesKbKeyName: entry 0 is the key for "up", entry 7 the one
// for "select". The two tables must keep that order, since the index is the button number callers
// pass.
constexpr int32_t kNesDefaultsP1[8] = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr int32_t kNesDefaultsP2[8] = {26, 22, 4, 7, 14, 15, 49, 229};
const char* const kNesCameraKeyName[12] = {"look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right",
                                           "zoom_in", "zoom_out", "sprite_smaller", "sprite_larger", "reset", "toggle"};
constexpr int32_t kNesCameraDefaults[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// Only the order of lines in a new file. read_text finds buttons by key name, so this order has no
// effect on loading.
constexpr int kRunnerOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};  // a, b, select, start, up, down, left, right

// Scancodes by player and button; 0 means no key and is written as "None".
int32_t s_nes_binds[4][8];
bool s_nes_zapper_mouse = true, s_nes_zapper_crosshair = true;
int32_t s_nes_camera_binds[12];
// Marks the camera keys the file had a line for, whatever its value, so that init adds just the
// absent ones and leaves a key set to "None" alone.
bool s_nes_camera_seen[12];
bool s_nes_binds_init = false;

// Loads once. The path is not compared with the one loaded before, so moving to another file takes
// a call of tui_nes_binds_init or tui_nes_binds_forget first.
void ensure(const char* path) {
    if (!s_nes_binds_init) tui_nes_binds_init(path);
}

// Codes outside 1..511 are not looked up, and both they and codes without a name become "None".
// The file therefore gets a readable word, not an empty value.
const char* name_of(int code) {
    const char* n = code >= 1 && code <= 511 ? sdl_input_scancode_name(code) : "";
    return *n ? n : "None";
}

int code_of(const std::string& value) { return cb::key_text_code(value, 31, false); }

// Builds the text from the current tables, so init must have put the defaults in place before
// calling it. Players 3 and 4 get no section here; theirs appears when one of their keys is first
// written.
std::string default_file() {
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    for (int p = 0; p < 2; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int k : kRunnerOrder) out += std::string(kNesKbKeyName[k]) + " = " + name_of(s_nes_binds[p][k]) + "\n";
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n"
           "mouse = " + std::string(s_nes_zapper_mouse ? "true" : "false") + "\n"
           "# Show a crosshair at the aim point (and hide the OS cursor).\n"
           "crosshair = " + std::string(s_nes_zapper_crosshair ? "true" : "false") + "\n\n"
           "[camera]\n"
           "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < 12; ++i) out += std::string(kNesCameraKeyName[i]) + " = " + name_of(s_nes_camera_binds[i]) + "\n";
    out += "\n"
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
           "\n";
    // read_text skips these sections, so the values here have no counterpart in the tables and
    // changing them affects new files only.
    for (int g = 1; g <= 2; ++g)
        out += "[gamepad" + std::to_string(g) + "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\n"
               "down = dpdown\nleft = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return out;
}

// Overlays the file on whatever the tables hold: a key without a line keeps its value, and of two
// lines for one key the last wins. Section names must match in case, while key names are
// lower-cased before the comparison.
void read_text(const std::string& text) {
    enum { kNone, kPlayer, kZapper, kCamera } section = kNone;
    int player = 0;
    for (const std::string& raw : cb::split_lines(text)) {
        // A line over 255 characters is skipped whole, even if it is a section header; the lines
        // after it then still count to the section before.
        if (raw.size() > 255) continue;
        const std::string line = cb::trim_blanks(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name, so "[zapper" still opens
            // the section.
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // An unknown header ends the current section; otherwise the "a" and "b" lines of a
            // gamepad section would overwrite a player's keys. "[player3]" is accepted and gives
            // player index 2.
            section = kNone;
            if (name == "zapper") section = kZapper;
            else if (name == "camera") section = kCamera;
            else if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4')
                section = kPlayer, player = name[6] - '1';
            continue;
        }
        const size_t eq = line.find('=');
        if (section == kNone || eq == std::string::npos) continue;
        const std::string key = cb::ascii_lower(cb::trim_blanks(line.substr(0, eq)));
        const std::string value = cb::trim_blanks(line.substr(eq + 1));
        if (section == kZapper) {
            const std::string v = cb::ascii_lower(value.substr(0, 15));
            // Anything but these three words turns the option off, so "on" reads as false.
            const bool on = v == "true" || v == "1" || v == "yes";
            if (key == "mouse") s_nes_zapper_mouse = on;
            else if (key == "crosshair") s_nes_zapper_crosshair = on;
        } else if (section == kCamera) {
            for (int i = 0; i < 12; ++i)
                if (key == kNesCameraKeyName[i]) s_nes_camera_binds[i] = code_of(value), s_nes_camera_seen[i] = true;
        } else {
            for (int b = 0; b < 8; ++b)
                if (key == kNesKbKeyName[b]) s_nes_binds[player][b] = code_of(value);
        }
    }
}

void write_player(const char* path, int player) {
    char section[16];
    std::snprintf(section, sizeof section, "player%d", player + 1);
    for (int b = 0; b < 8; ++b) launcher_ini_kv_write(path, section, kNesKbKeyName[b], name_of(s_nes_binds[player][b]));
}

// The unnamed last argument is the slot. It is ignored because a button has a single key here.
int kbn_get(const TuiKbAdapter*, const char* path, int player, int button, int) {
    return tui_nes_binds_get(path, player, button);
}
int kbn_def(const TuiKbAdapter*, int player, int button, int) { return tui_nes_binds_default(player, button); }
// Goes through the setter for each button, so one call makes eight separate key writes.
void kbn_apply(const TuiKbAdapter*, const char* path, int player, const int32_t* values) {
    for (int i = 0; i < 8; ++i) tui_nes_binds_set(path, player, i, values[i]);
}

}  // namespace

extern "C" {

const TuiKbAdapter kKbNes = {"nes", nullptr, nullptr, nullptr, 4, 8, 1, kNesKbKeyName, kbn_get, kbn_def, kbn_apply,
                             nullptr, nullptr, nullptr, nullptr, nullptr};

// Can be called again to reload: it discards the tables and starts from defaults, so a key removed
// from the file does not keep its old value.
void tui_nes_binds_init(const char* path) {
    s_nes_zapper_mouse = s_nes_zapper_crosshair = true;
    for (int b = 0; b < 8; ++b)
        s_nes_binds[0][b] = kNesDefaultsP1[b], s_nes_binds[1][b] = kNesDefaultsP2[b], s_nes_binds[2][b] = s_nes_binds[3][b] = 0;
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
    std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
    std::string text;
    // A null or empty path counts as a failed read. The defaults then live in memory only, and no
    // file is created or changed, unlike for a missing file.
    const cb::ReadResult rr = path && *path ? cb::read_whole_file(path, &text) : cb::ReadResult::failed;
    if (rr == cb::ReadResult::ok) {
        read_text(text);
        // Older files gain the camera keys.
        for (int i = 0; i < 12; ++i)
            if (!s_nes_camera_seen[i]) launcher_ini_kv_write(path, "camera", kNesCameraKeyName[i], name_of(s_nes_camera_binds[i]));
    } else if (rr == cb::ReadResult::missing) {
        cb::replace_whole_file(path, default_file());
    }
    // Set after a failed read too, so getters go on with the defaults instead of trying the file
    // on each call.
    s_nes_binds_init = true;
}

int tui_nes_binds_get(const char* path, int player, int button) {
    ensure(path);
    return player >= 0 && player < 4 && button >= 0 && button < 8 ? s_nes_binds[player][button] : 0;
}

// An index out of range changes neither table nor file. A code without a name stays in the table
// as given but is written as "None", which is what a later load sees.
void tui_nes_binds_set(const char* path, int player, int button, int code) {
    ensure(path);
    if (player < 0 || player >= 4 || button < 0 || button >= 8) return;
    s_nes_binds[player][button] = code;
    char section[16];
    std::snprintf(section, sizeof section, "player%d", player + 1);
    launcher_ini_kv_write(path, section, kNesKbKeyName[button], name_of(code));
}

// Needs no loaded file. Players 3 and 4, and indexes out of range, give 0, which makes
// tui_nes_binds_reset clear the keys of those two players.
int tui_nes_binds_default(int player, int button) {
    if (button < 0 || button >= 8) return 0;
    return player == 0 ? kNesDefaultsP1[button] : player == 1 ? kNesDefaultsP2[button] : 0;
}

void tui_nes_binds_reset(const char* path, int player) {
    ensure(path);
    if (player < 0 || player > 3) return;
    for (int b = 0; b < 8; ++b) s_nes_binds[player][b] = tui_nes_binds_default(player, b);
    write_player(path, player);
}

void tui_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
    ensure(path);
    if (mouse) *mouse = s_nes_zapper_mouse;
    if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

// Any nonzero argument means on. Both options are written each time, so the caller must pass the
// current value of the one it does not change.
void tui_nes_zapper_set(const char* path, int mouse, int crosshair) {
    s_nes_zapper_mouse = mouse != 0;
    s_nes_zapper_crosshair = crosshair != 0;
    launcher_ini_kv_write(path, "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
    launcher_ini_kv_write(path, "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

int tui_nes_camera_bind_get(const char* path, int index) {
    ensure(path);
    return index >= 0 && index < 12 ? s_nes_camera_binds[index] : 0;
}

void tui_nes_camera_bind_set(const char* path, int index, int code) {
    ensure(path);
    if (index < 0 || index >= 12) return;
    s_nes_camera_binds[index] = code;
    launcher_ini_kv_write(path, "camera", kNesCameraKeyName[index], name_of(code));
}

// Rewrites the twelve camera keys one by one; the player and Zapper sections are not touched.
void tui_nes_camera_bind_reset(const char* path) {
    ensure(path);
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
    for (int i = 0; i < 12; ++i) launcher_ini_kv_write(path, "camera", kNesCameraKeyName[i], name_of(s_nes_camera_binds[i]));
}

// The tables keep their contents; the next call that goes through ensure replaces them from its
// path.
void tui_nes_binds_forget(void) { s_nes_binds_init = false; }

}  // extern "C"
