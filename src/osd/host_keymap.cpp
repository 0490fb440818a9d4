// The host's hotkey bindings: config.ini [KeyMap] (which the launcher's hotkey and assist pages
// write), the built-in defaults, key-event and held-key matching, and overlay labels.
#include "osd/host_keymap.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/config_door.h"
#include "platform/regular_file.h"
#include "platform/sdl_input.h"

namespace {

constexpr int kActions = 16;
constexpr int kMaxBindings = 4;
// Each mask holds the left and right bits of its modifier in SDL's layout, so either side
// satisfies a binding.
constexpr uint32_t kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300;

// Both codes are kept because key events may match on either one, while the held-key test indexes
// by scancode alone.
struct Binding {
    int32_t key, scancode;
    uint32_t mods;
};
// `unbound` tells a file line that yielded no key from an action the file does not name: both have
// a count of 0, but the second still receives the defaults.
struct Action {
    Binding b[kMaxBindings];
    int count;
    int unbound;
};

Action s_actions[kActions];
bool s_loaded = false;  // before the first load nothing is bound
// When set, it answers key events even before a load; `host_keymap_down` does not consult it.
int (*s_matcher)(int, int32_t, int32_t, uint32_t) = nullptr;

// The index is the action number, so this order must stay in step with the HOST_KEY_ values and
// with `kDefaults`.
const char* const kNames[kActions] = {"Fullscreen", "Turbo", "VolumeUp", "VolumeDown", "DisplayPerf", "Rewind",
                                      "SaveStateMenu", "Scanlines", "TurboToggle", "CaptureMark", "OpenLauncher",
                                      "QuickSave", "QuickLoad", "AnalogMode", "MouseCapture", "SwapControllerPorts"};
struct Default {
    int action;
    Binding b;
};
// Rows of one action become its bindings in this order, and the label shows the first: action 10
// is labelled with its Ctrl row, not the plain key after it.
constexpr Default kDefaults[] = {
    {0, {0x0D, 40, kAlt}}, {0, {0x66, 9, kCtrl}}, {1, {0x09, 43, 0}}, {2, {0x40000057, 87, 0}},
    {3, {0x40000056, 86, 0}}, {4, {0x66, 9, 0}}, {5, {0x40000041, 65, 0}}, {6, {0x40000040, 64, 0}},
    {7, {0x4000003F, 63, 0}}, {8, {0x40000042, 66, 0}}, {9, {0x6D, 16, kCtrl}}, {10, {0x6C, 15, kCtrl}},
    {10, {0x40000043, 67, 0}}, {11, {0x4000003E, 62, 0}}, {12, {0x4000003E, 62, kShift}},
    {13, {0x4000003C, 60, 0}}, {14, {0x40000043, 67, kCtrl}}, {15, {0x4000003F, 63, kCtrl}}};

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

bool ieq_prefix(const std::string& s, size_t at, const char* word) {
    const size_t n = std::strlen(word);
    // `at` must not exceed the size, or this unsigned subtraction wraps and lets the loop read
    // past the end.
    if (s.size() - at < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[at + i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

bool ieq(const std::string& a, const char* b) { return a.size() == std::strlen(b) && ieq_prefix(a, 0, b); }

// Widens either side's bit to its whole group and drops the lock keys: left Ctrl with Num Lock,
// 0x1040, becomes 0x00C0.
uint32_t groups(uint32_t mod) {
    return (mod & kShift ? kShift : 0) | (mod & kCtrl ? kCtrl : 0) | (mod & kAlt ? kAlt : 0);
}

// Splits an element into its modifier prefixes and the SDL key name after them.
uint32_t split_prefixes(const std::string& element, std::string* name) {
    uint32_t mods = 0;
    size_t at = 0;
    // Goes round until a pass finds no prefix, so their order is free: "Alt+Shift+F7" takes "Alt+"
    // in the first pass, "Shift+" in the second, and leaves "F7".
    for (bool more = true; more;) {
        more = false;
        static constexpr struct { const char* prefix; uint32_t group; } kPrefixes[] = {
            {"Shift+", kShift}, {"Ctrl+", kCtrl}, {"Alt+", kAlt}};
        for (const auto& p : kPrefixes)
            if (at < element.size() && ieq_prefix(element, at, p.prefix)) {
                mods |= p.group;
                at += std::strlen(p.prefix);
                more = true;
            }
    }
    *name = element.substr(at);
    return mods;
}

// The lookup without the message, so that `add_elements` can try a comma as part of a name
// quietly.
bool names_a_key(const std::string& element) {
    std::string name;
    split_prefixes(element, &name);
    return !name.empty() && sdl_input_key_from_name(name.c_str()) != 0;
}

// The file's name and the action, for the line that names a binding the keymap drops.
std::string s_where;

void add_element(Action& a, const std::string& element) {
    if (element.empty() || ieq(element, "(unbound)") || ieq(element, "None")) return;
    std::string name;
    const uint32_t mods = split_prefixes(element, &name);
    const int32_t key = sdl_input_key_from_name(name.c_str());
    // A bare "Ctrl+" leaves an empty name and is reported like an unknown key.
    if (name.empty() || key == 0) {
        std::fprintf(stderr, "host_keymap: %s: unknown key '%s'; not bound\n", s_where.c_str(), name.c_str());
        return;
    }
    // Bindings past the fourth are dropped without a message.
    if (a.count < kMaxBindings) a.b[a.count++] = {key, sdl_input_scancode_from_name(name.c_str()), mods};
}

// The value's comma-separated elements. The launcher writes keys whose SDL name is or ends in a
// comma ("," and "Keypad ,") as they are: a comma that ends the value (or comes just before
// another separator) belongs to the element when the two together name a key.
void add_elements(Action& act, const std::string& value) {
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        size_t next = comma == std::string::npos ? value.size() + 1 : comma + 1;
        if (comma == std::string::npos) {
            comma = value.size();
        } else {
            size_t after = comma + 1;
            while (after < value.size() && (value[after] == ' ' || value[after] == '\t')) ++after;
            // In "F1,," the first comma separates, as "F1," names no key; the second ends the
            // value and is itself a key, so the elements are "F1" and ",".
            if ((after == value.size() || value[after] == ',') && names_a_key(trim(value.substr(start, comma + 1 - start)))) {
                comma += 1;
                next = after + 1;
            }
        }
        add_element(act, trim(value.substr(start, comma - start)));
        start = next;
    }
}

// Reads one line of at most 511 characters into `out` (the line end dropped). A longer line is
// consumed whole and reported with *too_long, so it is skipped rather than split or overrun.
bool read_line(std::FILE* f, std::string* out, bool* too_long) {
    out->clear();
    *too_long = false;
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (out->size() < 511) out->push_back(static_cast<char>(c));
        else *too_long = true;
    }
    // True for an empty line and for a last line without a newline; false once nothing is left to
    // read.
    return any;
}

void read_file(const char* path) {
    // config.ini is configuration: read through the door, as the launcher's Hotkeys page reads it.
    std::string text;
    if (cvx::platform::read_config_text_said(
            path, cvx::platform::text_file_limit(cvx::platform::TextFileKind::kBindingFile), &text) !=
        cvx::platform::ConfigRead::kOk)
        return;
    if (text.empty()) return;
    // The stream reads straight from `text`, which must stay alive and unchanged until the fclose.
    std::FILE* f = ::fmemopen(text.data(), text.size(), "rb");
    if (!f) return;
    bool in_keymap = false;
    const char* slash = std::strrchr(path, '/');
    const std::string file_name = slash ? slash + 1 : path;
    std::string raw;
    bool too_long = false;
    while (read_line(f, &raw, &too_long)) {
        if (too_long) continue;
        size_t a = 0;
        while (a < raw.size() && (raw[a] == ' ' || raw[a] == '\t')) ++a;
        const std::string line = raw.substr(a);
        if (trim(line).empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // A header without ']' takes the rest of the line as its name. Another section's name
            // stops the matching until [KeyMap] comes again.
            const size_t close = line.find(']');
            in_keymap = ieq(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), "KeyMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (value.size() > 255) value.resize(255);
        bool known = false;
        for (int i = 0; i < kActions && !known; ++i) {
            if (!ieq(key, kNames[i])) continue;
            known = true;
            Action& act = s_actions[i];
            // A later line for the same action replaces the earlier one rather than adding to it.
            act.count = 0;
            s_where = file_name + " [KeyMap] " + kNames[i];
            add_elements(act, value);
            // Also set when each key on the line was unknown: a misspelt key leaves the action
            // without a binding, not with its default.
            act.unbound = act.count == 0;
        }
        if (!known)
            std::fprintf(stderr, "host_keymap: %s [KeyMap]: unknown action '%s'; the line is ignored\n", file_name.c_str(),
                         key.c_str());
    }
    std::fclose(f);
}

bool valid(int action) { return s_loaded && action >= 0 && action < kActions; }

}  // namespace

extern "C" {

void host_keymap_load(const char* path) {
    std::memset(s_actions, 0, sizeof s_actions);
    if (path) read_file(path);
    bool from_file[kActions];
    // Noted before the defaults go in. Testing the live count instead would drop the second
    // default of actions 0 and 10, as the first one already raises it.
    for (int i = 0; i < kActions; ++i) from_file[i] = s_actions[i].count > 0;
    for (const auto& d : kDefaults) {
        Action& a = s_actions[d.action];
        if (!from_file[d.action] && !a.unbound && a.count < kMaxBindings) a.b[a.count++] = d.b;
    }
    s_loaded = true;
}

int host_keymap_match_event(int action, int32_t key, int32_t scancode, uint32_t mod) {
    if (s_matcher) return s_matcher(action, key, scancode, mod);
    if (!valid(action)) return 0;
    // Modifier groups must be equal, not merely included: actions 11 and 12 share a default key,
    // and Shift alone decides between them.
    const Action& a = s_actions[action];
    for (int i = 0; i < a.count; ++i)
        if ((a.b[i].key == key || (scancode > 0 && a.b[i].scancode == scancode)) && groups(a.b[i].mods) == groups(mod))
            return 1;
    return 0;
}

int host_keymap_down(int action, const uint8_t* keys, uint32_t mod) {
    if (!valid(action) || !keys) return 0;
    const Action& a = s_actions[action];
    // The range check keeps the index inside the 512 entries of `keys` and skips scancode 0, a key
    // without a known position.
    for (int i = 0; i < a.count; ++i)
        if (a.b[i].scancode >= 1 && a.b[i].scancode <= 511 && keys[a.b[i].scancode] &&
            groups(a.b[i].mods) == groups(mod))
            return 1;
    return 0;
}

void host_keymap_label(int action, char* out, size_t size) {
    if (!out || !size) return;
    out[0] = '\0';
    if (action < 0 || action >= kActions) return;
    // A load fills both of these actions from the defaults unless the file unbinds them, so the
    // fixed names serve the time before a load or after a clear.
    if (s_actions[action].count == 0) {
        // Nothing bound and not bound to nothing on purpose: the keys the overlays name by default.
        if (!s_actions[action].unbound && action == HOST_KEY_REWIND) std::snprintf(out, size, "F8");
        if (!s_actions[action].unbound && action == HOST_KEY_SAVE_STATE_MENU) std::snprintf(out, size, "F7");
        return;
    }
    const Binding& b = s_actions[action].b[0];
    std::string label;
    // The prefixes come out as Ctrl, Alt, Shift, whatever order the file used.
    if (b.mods & kCtrl) label += "Ctrl+";
    if (b.mods & kAlt) label += "Alt+";
    if (b.mods & kShift) label += "Shift+";
    std::string name = sdl_input_key_name(b.key);
    if (name.empty()) name = "?";
    // Punctuation becomes a word, partly because the filter below would turn characters such as
    // '[' into '?': Ctrl with a comma reads "CTRL+COMMA".
    if (name.size() == 1) {
        static constexpr struct { const char* chars; const char* word; } kWords[] = {
            {"'\"", "APOS"}, {"+", "PLUS"}, {",<", "COMMA"}, {"-_", "MINUS"}, {".>", "DOT"}, {"/?", "SLASH"},
            {":;", "SEMI"}, {"=", "EQUAL"}, {"[{", "LBRK"}, {"\\|", "BSLH"}, {"]}", "RBRK"}, {"`~", "GRAVE"}};
        for (const auto& w : kWords)
            if (std::strchr(w.chars, name[0])) name = w.word;
    }
    label += name;
    // Overlays print labels with a capitals-only font: the whole label in upper case.
    std::string shown;
    for (char c : label) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        shown += (c >= 32 && c <= 90) ? c : '?';
    }
    std::snprintf(out, size, "%s", shown.c_str());
}

// Scancode 0 switches off the match by position, leaving the key code to decide.
int host_keymap_match(int action, int32_t key, uint32_t mod) { return host_keymap_match_event(action, key, 0, mod); }

// Leaves a test matcher in place; that one is removed by passing null to
// `host_keymap_test_matcher`.
void host_keymap_clear(void) {
    std::memset(s_actions, 0, sizeof s_actions);
    s_loaded = false;
}

void host_keymap_test_matcher(int (*match)(int, int32_t, int32_t, uint32_t)) { s_matcher = match; }

}  // extern "C"
