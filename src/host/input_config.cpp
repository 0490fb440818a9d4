// input.ini reader, the built-in map and the map evaluation against an open gamepad.
#include "host/input_config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/bounded_lines.h"
#include "base/host_paths.h"
#include "host/keyboard_bindings.h"
#include "platform/config_door.h"
#include "platform/regular_file.h"
#include "platform/atomic_file.h"
#include "platform/sdl_input.h"

namespace fs = std::filesystem;

namespace {

// input.ini is the player's file: a line longer than this is ignored, and nothing past the file
// limit is read (the default file is 1 KiB).
constexpr size_t kLineMax = 4096;
constexpr size_t kFileMax = 1u << 20;

// One row of the default map. mask holds the pad bits a row presses whenever it is active, digital
// the bits it presses only while the sticks are not read as analog, and sources is text in the
// form parse_source_list reads.
struct BuiltIn {
    uint16_t mask;
    const char* name;
    uint16_t digital;
    const char* sources;
};
// empty_map indexes this table by position, so it needs a row for every ControllerMap entry. The
// ls_ rows press the same bits as the d-pad rows (ls_up and up are both 0x0010), but through
// digital. The rs_ rows carry no bits, so binding them changes nothing in the pad word.
constexpr BuiltIn kBuiltIn[24] = {
    {0x0010, "up", 0, "dpup"},          {0x0040, "down", 0, "dpdown"},
    {0x0080, "left", 0, "dpleft"},      {0x0020, "right", 0, "dpright"},
    {0x4000, "cross", 0, "a"},          {0x2000, "circle", 0, "b"},
    {0x8000, "square", 0, "x"},         {0x1000, "triangle", 0, "y"},
    {0x0400, "l1", 0, "leftshoulder"},  {0x0800, "r1", 0, "rightshoulder"},
    {0x0100, "l2", 0, "lefttrigger"},   {0x0200, "r2", 0, "righttrigger"},
    {0x0002, "l3", 0, "leftstick"},     {0x0004, "r3", 0, "rightstick"},
    {0x0008, "start", 0, "start"},      {0x0001, "select", 0, "back"},
    {0, "ls_up", 0x0010, "lefty-"},     {0, "ls_down", 0x0040, "lefty+"},
    {0, "ls_left", 0x0080, "leftx-"},   {0, "ls_right", 0x0020, "leftx+"},
    {0, "rs_up", 0, "righty-"},         {0, "rs_down", 0, "righty+"},
    {0, "rs_left", 0, "rightx-"},       {0, "rs_right", 0, "rightx+"},
};

// Gives each entry its name and masks but no sources; the entries are inactive until sources are
// parsed into them.
ControllerMap empty_map() {
    ControllerMap m;
    for (size_t i = 0; i < m.size(); ++i) m[i] = PsxButtonMap{kBuiltIn[i].mask, kBuiltIn[i].name, {}, kBuiltIn[i].digital};
    return m;
}

// The casts matter: isspace is undefined for a negative char, which a non-ASCII byte in the file
// can be. Text that is all whitespace comes back empty.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Names SDL2 and SDL3 give the gamepad buttons; the numbers are the same in both.
constexpr struct { const char* name; int button; } kButtonNames[] = {
    {"a", 0},           {"south", 0},          {"b", 1},           {"east", 1},
    {"x", 2},           {"west", 2},           {"y", 3},           {"north", 3},
    {"back", 4},        {"guide", 5},          {"start", 6},       {"leftstick", 7},
    {"rightstick", 8},  {"leftshoulder", 9},   {"rightshoulder", 10}, {"dpup", 11},
    {"dpdown", 12},     {"dpleft", 13},        {"dpright", 14},    {"misc1", 15},
    {"paddle1", 16},    {"right_paddle1", 16}, {"paddle2", 17},    {"left_paddle1", 17},
    {"paddle3", 18},    {"right_paddle2", 18}, {"paddle4", 19},    {"left_paddle2", 19},
    {"touchpad", 20},   {"misc2", 21},         {"misc3", 22},      {"misc4", 23},
    {"misc5", 24},      {"misc6", 25},
};
constexpr struct { const char* name; int axis; } kAxisNames[] = {
    {"leftx", 0}, {"lefty", 1}, {"rightx", 2}, {"righty", 3},
    {"lefttrigger", 4}, {"left_trigger", 4}, {"righttrigger", 5}, {"right_trigger", 5},
};

// A trigger named without a sign counts as its positive half; only an explicit "-" selects the
// negative one.
int trigger_half(int dir) { return dir == -1 ? kSourceAxisNegative : kSourceAxisPositive; }

// Adds two filters to input_source_active. ignore has one bit per button index, so 0x10 mutes
// button 4 (back); the range test keeps the shift within 32 bits. Triggers, axes 4 and 5, pass the
// analog-stick filter.
bool source_active(const InputSource& s, int gamepad, bool analog_sticks, int threshold, unsigned ignore) {
    if (s.kind == kSourceButton && s.index >= 0 && s.index < 32 && ((ignore >> s.index) & 1u)) return false;
    // Read as analog, the sticks reach the game as stick bytes instead of buttons.
    if (s.kind != kSourceButton && analog_sticks && s.index >= 0 && s.index <= 3) return false;
    return input_source_active(s, gamepad, threshold);
}

// Replaces the entry's whole source list rather than adding to it, so a later line for the same
// key wins and "cross = none" unbinds cross. Keys must arrive in lower case; an unknown one
// changes nothing.
void apply_key(ControllerMap& map, const std::string& key, const std::string& value) {
    for (auto& e : map)
        if (key == e.name) {
            e.sources = parse_source_list(value);
            return;
        }
}

}  // namespace

// Shared default map. It has no sources until controller_maps_reset_builtin runs, which
// load_input_config does first.
ControllerMap controller_map = empty_map();
// Per-device maps, keyed by the GUID text of a [mapping.<guid>] section after lower-casing. The
// lookup is an exact match.
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

// extern is needed because a const at namespace scope is otherwise local to its source file. On a
// first run this text is written but not parsed, and kBuiltIn is what applies, so a binding
// changed in one must change in the other or the next start behaves differently.
extern const char kDefaultInputIni[] =
    "; Corvantix input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "cross = a\n"
    "circle = b\n"
    "square = x\n"
    "triangle = y\n"
    "l1 = leftshoulder\n"
    "r1 = rightshoulder\n"
    "l2 = lefttrigger\n"
    "r2 = righttrigger\n"
    "l3 = leftstick\n"
    "r3 = rightstick\n"
    "start = start\n"
    "select = back\n"
    "ls_up = lefty-\n"
    "ls_down = lefty+\n"
    "ls_left = leftx-\n"
    "ls_right = leftx+\n"
    "rs_up = righty-\n"
    "rs_down = righty+\n"
    "rs_left = rightx-\n"
    "rs_right = rightx+\n";

// The comparison is strict: with a threshold of 3277, an axis at 3277 is still idle and 3278 is
// active. The negative half mirrors this, starting at -3278.
bool input_source_active(const InputSource& s, int gamepad, int threshold) {
    switch (s.kind) {
    case kSourceButton:
        return sdl_input_gamepad_button(gamepad, s.index) != 0;
    case kSourceAxisPositive:
        return sdl_input_gamepad_axis(gamepad, s.index) > threshold;
    case kSourceAxisNegative:
        return sdl_input_gamepad_axis(gamepad, s.index) < -threshold;
    default:
        return false;
    }
}

// Tests the raw sources, without the analog-stick and ignored-button filters that
// controller_pad_buttons applies. An entry with no sources is never active.
bool input_entry_active(const PsxButtonMap& entry, int gamepad, int threshold) {
    for (const auto& s : entry.sources)
        if (input_source_active(s, gamepad, threshold)) return true;
    return false;
}

// Exact, case-sensitive match, so callers lower-case first; -1 means the name is unknown.
int gamepad_button_from_name(const std::string& name) {
    for (const auto& n : kButtonNames)
        if (name == n.name) return n.button;
    return -1;
}

int gamepad_axis_from_name(const std::string& name) {
    for (const auto& n : kAxisNames)
        if (name == n.name) return n.axis;
    return -1;
}

// Turns a comma-separated list into sources, in order and without removing duplicates. "A, LT,
// leftx-" gives button 0, the positive half of axis 4 and the negative half of axis 0. Unknown
// names are dropped singly and the rest of the list still counts.
std::vector<InputSource> parse_source_list(const std::string& text) {
    std::vector<InputSource> out;
    size_t start = 0;
    // The test is <= because a trailing comma leaves start equal to the size, where substr still
    // validly returns an empty token. After the last token start becomes size + 1 and the loop
    // ends.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string tok = lower(trim(text.substr(start, comma - start)));
        start = comma + 1;
        if (tok.empty() || tok == "none" || tok == "disabled") continue;
        int dir = 0;
        if (tok.size() >= 2 && (tok.back() == '+' || tok.back() == '-')) {
            const unsigned char before = static_cast<unsigned char>(tok[tok.size() - 2]);
            // A sign is split off only after a letter, digit or underscore: "leftx+" becomes
            // "leftx" with dir 1. On a button name the sign is removed and then has no effect.
            if (std::isalnum(before) || before == '_') {
                dir = tok.back() == '+' ? 1 : -1;
                tok.pop_back();
            }
        }
        auto button = [&](int b) { out.push_back({kSourceButton, b}); };
        if (tok == "a") button(0);
        else if (tok == "b") button(1);
        else if (tok == "x") button(2);
        else if (tok == "y") button(3);
        else if (tok == "back" || tok == "view" || tok == "select") button(4);
        else if (tok == "start" || tok == "menu") button(6);
        else if (tok == "guide") button(5);
        else if (tok == "leftstick") button(7);
        else if (tok == "rightstick") button(8);
        else if (tok == "leftshoulder" || tok == "lb" || tok == "l1") button(9);
        else if (tok == "rightshoulder" || tok == "rb" || tok == "r1") button(10);
        else if (tok == "dpup" || tok == "dpadup") button(11);
        else if (tok == "dpdown" || tok == "dpaddown") button(12);
        else if (tok == "dpleft" || tok == "dpadleft") button(13);
        else if (tok == "dpright" || tok == "dpadright") button(14);
        else if (tok == "lefttrigger" || tok == "lt" || tok == "l2") out.push_back({trigger_half(dir), 4});
        else if (tok == "righttrigger" || tok == "rt" || tok == "r2") out.push_back({trigger_half(dir), 5});
        else if (tok == "leftx" || tok == "lefty" || tok == "rightx" || tok == "righty") {
            const int axis = tok == "leftx" ? 0 : tok == "lefty" ? 1 : tok == "rightx" ? 2 : 3;
            // A stick axis rests in the middle and has two directions, so a bare "leftx" names
            // neither and adds no source.
            if (dir != 0) out.push_back({dir > 0 ? kSourceAxisPositive : kSourceAxisNegative, axis});
        } else if (tok == "lsright") out.push_back({kSourceAxisPositive, 0});
        else if (tok == "lsleft") out.push_back({kSourceAxisNegative, 0});
        else if (tok == "lsdown") out.push_back({kSourceAxisPositive, 1});
        else if (tok == "lsup") out.push_back({kSourceAxisNegative, 1});
        else if (tok == "rsright") out.push_back({kSourceAxisPositive, 2});
        else if (tok == "rsleft") out.push_back({kSourceAxisNegative, 2});
        else if (tok == "rsdown") out.push_back({kSourceAxisPositive, 3});
        else if (tok == "rsup") out.push_back({kSourceAxisNegative, 3});
        else if (const int b = gamepad_button_from_name(tok); b >= 0) button(b);
        else if (const int a = gamepad_axis_from_name(tok); a >= 0) out.push_back({trigger_half(dir), a});
    }
    return out;
}

// Edits the default map only; per-device maps already copied from it keep their own sources. Null
// arguments and unknown names are ignored.
void apply_sources_to_map(const char* name, const char* text) {
    if (!name || !text) return;
    for (auto& e : controller_map)
        if (std::string(e.name) == name) {
            e.sources = parse_source_list(text);
            return;
        }
}

// Clears first, so no earlier binding survives, and drops the per-device maps, which ends any
// reference controller_map_for gave out to one of them.
void controller_maps_reset_builtin() {
    for (auto& e : controller_map) e.sources.clear();
    for (const auto& b : kBuiltIn) apply_sources_to_map(b.name, b.sources);
    controller_maps_by_guid.clear();
}

// Starts from the built-in map, then lays the file's lines over it, so keys the file leaves out
// keep their default. Every way out also loads keybinds.ini, so the keyboard works whatever state
// input.ini is in.
void load_input_config(const fs::path& folder) {
    controller_maps_reset_builtin();

    const std::string path = (folder / "input.ini").string();
    const std::string keybinds = (folder / "keybinds.ini").string();
    // With an error code, status reports a failure through its result instead of throwing.
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st)) {
        // A file that appears meanwhile (the launcher writing its own) is never truncated.
        cvx::platform::create_new_file_synced(path, kDefaultInputIni, nullptr);
        psx_keybinds_init(keybinds.c_str());
        return;
    }
    const cvx::platform::ConfigFile f = cvx::platform::read_config_file(
        path, cvx::platform::text_file_limit(cvx::platform::TextFileKind::kBindingFile));
    if (f.status != cvx::platform::ConfigOpen::kOk) {
        // The file stays as it is; the built-in mapping is used this run.
        if (f.status == cvx::platform::ConfigOpen::kRefused) cvx::platform::say_config_refused(path, f.why);
        else if (f.status == cvx::platform::ConfigOpen::kFailed)
            std::fprintf(stderr, "corvantix: %s: %s\n", path.c_str(), f.why.c_str());
        psx_keybinds_init(keybinds.c_str());
        return;
    }
    std::istringstream in(f.text);
    bool enabled = true;
    std::string section;
    ControllerMap* target = nullptr;
    std::string line;
    bool too_long = false;
    cvx::host::BoundedLines lines(in, kLineMax, kFileMax);
    while (lines.next(line, too_long)) {
        if (too_long) continue;  // dropped whole, like any line the reader does not know
        // Comments may start anywhere in a line, so "cross = a ; jump" reads as "cross = a" and a
        // value can never contain ; or #.
        const size_t cut = line.find_first_of(";#");
        if (cut != std::string::npos) line.resize(cut);
        line = trim(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trim(line.substr(1, line.size() - 2)));
            // Without this reset, keys under an unrelated section would still land in the previous
            // device's map.
            target = nullptr;
            if (section.rfind("mapping.", 0) == 0) {
                const std::string guid = section.substr(8);
                // A new device map starts as a copy of the default map as read so far, so
                // [mapping] lines further down do not reach it. A repeated section continues its
                // existing map. The pointer stays good as more devices are added, since
                // unordered_map does not move its elements.
                if (!guid.empty()) target = &controller_maps_by_guid.try_emplace(guid, controller_map).first->second;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        if (section == "controller") {
            if (key == "enabled") {
                // Any other word leaves the flag as it was.
                const std::string v = lower(value);
                if (v == "1" || v == "true" || v == "yes" || v == "on") enabled = true;
                if (v == "0" || v == "false" || v == "no" || v == "off") enabled = false;
            } else if (key == "deadzone") {
                // atoi's reading, without its overflow: a long digit run clamps instead.
                const long long n = std::strtoll(value.c_str(), nullptr, 10);
                // "99999" becomes 32767, the top of the axis range, while "-5" and text without a
                // leading number become 0.
                controller_deadzone = static_cast<int>(std::clamp<long long>(n, 0, 32767));
            }
        } else if (section == "mapping") {
            apply_key(controller_map, key, value);
        } else if (target) {
            apply_key(*target, key, value);
        }
    }
    // Applied after the whole file is read, so it holds wherever the enabled line stands. Device
    // maps are emptied rather than erased, though either way no gamepad source remains.
    if (!enabled) {
        for (auto& e : controller_map) e.sources.clear();
        for (auto& [guid, map] : controller_maps_by_guid)
            for (auto& e : map) e.sources.clear();
    }
    psx_keybinds_init(keybinds.c_str());
}

// Returns a reference into the shared maps, not a copy; do not keep it across a reload. A player
// without a GUID, or whose device has no section, gets the default map.
const ControllerMap& controller_map_for(const PlayerInput& player) {
    if (player.guid[0]) {
        const auto it = controller_maps_by_guid.find(player.guid);
        if (it != controller_maps_by_guid.end()) return it->second;
    }
    return controller_map;
}

// Builds an active-low pad word: it starts with all bits set and each active entry clears its own.
// Cross and ls_up together, with digital sticks, clear 0x4000 and 0x0010, leaving 0xBFEF in the
// low 16 bits.
int controller_pad_buttons(const ControllerMap& map, int gamepad, bool analog_sticks, int threshold,
                           unsigned ignore_buttons) {
    // No gamepad reads the same as a gamepad with nothing pressed.
    if (gamepad < 0) return -1;
    // Zero or a negative threshold means the deadzone from input.ini.
    const int t = threshold > 0 ? threshold : controller_deadzone;
    int word = -1;
    for (const auto& e : map) {
        bool active = false;
        for (const auto& s : e.sources)
            if (source_active(s, gamepad, analog_sticks, t, ignore_buttons)) {
                active = true;
                break;
            }
        if (!active) continue;
        word &= ~static_cast<int>(e.psx_mask);
        // With analog sticks an ls_ entry clears nothing, even when it is bound to a button,
        // because its mask is 0.
        if (!analog_sticks) word &= ~static_cast<int>(e.digital_mask);
    }
    return word;
}
