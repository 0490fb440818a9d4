// input.ini and the other consoles' gamepad files: the generic gamepad binding store.
#include "bindings/pad_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/bind_files.h"
#include "bindings/bindings_internal.h"
#include "platform/kept_config.h"
#include "bindings/pad_binds_wrappers.h"
#include "platform/sdl_input.h"

namespace cb = cvx::bindings;

extern "C" {

// Stores gamepad mappings in ini files: one shared mapping and one profile per gamepad guid, for
// consoles described by a TuiPadSpec. The public functions reach their data through ensure_init,
// which finds or claims the store of a spec, loads the file if needed, repairs doubled directions
// and rewrites outdated files. Functions that change a profile edit it in memory and then call
// write_ini, which regenerates the mapping sections and carries the others over. Stores are static
// and shared by all callers, with no locking.
static const char* const kPsxPadKeyName[24] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square",
    "l1", "l2", "r1", "r2", "l3", "r3", "start", "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
// Matched by index with kPsxPadKeyName. A source is an SDL gamepad button name, or an axis name
// with the direction as its last character; SDL's vertical axes grow downward, so "lefty-" is
// stick up.
static const char* const kPsxPadDefaults[24] = {
    "dpup", "dpdown", "dpleft", "dpright", "y", "b", "a", "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-", "lefty+", "leftx-", "leftx+", "righty-", "righty+", "rightx-", "rightx+"};
// Line starts that show a file already has the stick bindings. If no line begins with one of them,
// ensure_init rewrites the file, which adds the stick keys. The null ends the list.
static const char* const kPsxProbes[] = {"ls_", "rs_", nullptr};
// Text for a file with nothing to carry over. It must not hold a mapping section, since write_ini
// appends those itself.
static const char kPsxSeed[] =
    "; Corvantix input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

static const char* const kTuiGbaPadKeys[20] = {
    "up", "down", "left", "right", "a", "b", "l", "r", "start", "select",
    "up_alt", "down_alt", "left_alt", "right_alt", "a_alt", "b_alt", "l_alt", "r_alt", "start_alt", "select_alt"};
// A null entry means unbound by default: default_of turns it into an empty string, and the file
// shows "none".
static const char* const kTuiGbaPadDefaults[20] = {
    "dpup", "dpdown", "dpleft", "dpright", "a", "b", "leftshoulder", "rightshoulder", "start", "back",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Stores are told apart by the address of their spec, so a spec must be one object that lives as
// long as its store; an equal copy would claim a second store.
const TuiPadSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxProbes, 0};
const TuiPadSpec kTuiGbaPadSpec = {kTuiGbaPadKeys, kTuiGbaPadDefaults, 20, 4, 20, 0, nullptr, nullptr, 0};

}  // extern "C"

namespace {

// Limits in bytes. Guids, names, sources and section names are cut to fit, but a line over
// kLineMax is skipped altogether.
constexpr size_t kGuidMax = 39, kNameMax = 63, kSourceMax = 47, kLineMax = 255, kSectionMax = 95;

// The profile of one gamepad. An empty map entry means unbound, the deadzone runs from 0 to 100,
// and a slot with in_use false is free, whatever else it holds.
struct TuiPadMap {
    std::string id, name;
    bool name_custom = false;
    int deadzone = 0;
    std::string map[TUI_PAD_MAX_BINDINGS];
    bool in_use = false;
};

// One spec with the file last loaded for it. The shared mapping is the starting point for new
// profiles; clearing loaded makes the next ensure_init read the file again.
struct TuiPadStore {
    const TuiPadSpec* spec = nullptr;
    std::string shared[TUI_PAD_MAX_BINDINGS];
    TuiPadMap pads[TUI_PAD_MAX_PADS];
    std::string path;
    bool loaded = false;
};

// A slot is claimed when a spec is first used and is given back only by tui_pad_binds_forget_all.
TuiPadStore s_stores[TUI_PAD_MAX_STORES];

// Bounds the loops over keys and sources, so a spec with a larger count cannot run past the fixed
// arrays.
int bindings_of(const TuiPadSpec* spec) { return std::clamp(spec->count, 0, static_cast<int>(TUI_PAD_MAX_BINDINGS)); }

std::string cut(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

std::string default_of(const TuiPadSpec* spec, int i) {
    return spec->defaults && spec->defaults[i] ? spec->defaults[i] : "";
}

// Cuts the guid just as alloc_map does, so an over-long guid finds the profile it created. The
// comparison is case-sensitive, and ids loaded from a file are lower case.
TuiPadMap* find_pad(TuiPadStore& st, const std::string& guid) {
    const std::string id = cut(guid, kGuidMax);
    for (auto& p : st.pads)
        if (p.in_use && p.id == id) return &p;
    return nullptr;
}

// Returns the existing profile or takes the first free slot, and gives null when all slots are in
// use. It changes memory only; the caller writes the file.
TuiPadMap* alloc_map(TuiPadStore& st, const std::string& guid) {
    if (TuiPadMap* p = find_pad(st, guid)) return p;
    for (auto& p : st.pads) {
        if (p.in_use) continue;
        p = TuiPadMap{};
        p.in_use = true;
        p.deadzone = std::clamp(st.spec->deadzone, 0, 100);
        p.id = cut(guid, kGuidMax);
        // A new profile is a copy of the shared mapping as it is now, with the spec's default
        // where the shared entry is empty. Later changes to the shared mapping do not reach it.
        for (int i = 0; i < bindings_of(st.spec); ++i)
            p.map[i] = st.shared[i].empty() ? default_of(st.spec, i) : st.shared[i];
        return &p;
    }
    return nullptr;
}

// Unknown keys are ignored and leave the map as it was.
void parse_mapping_line(const TuiPadSpec* spec, std::string* map, const std::string& key, const std::string& value) {
    const std::string k = cb::ascii_lower(key);
    if (k.size() > 31) return;
    for (int i = 0; i < bindings_of(spec); ++i) {
        if (k != spec->keys[i]) continue;
        std::string v = cut(value, kSourceMax);
        // Only the first of several sources is kept: "A, B" becomes "a". The words "none" and
        // "disabled" become the empty string that stands for unbound.
        v = cb::ascii_lower(cb::trim_blanks(v.substr(0, v.find(','))));
        if (v == "none" || v == "disabled") v.clear();
        map[i] = v;
        return;
    }
}

// Repairs directions that ended up on one source. If up and down both hold "dpup", up is its
// rightful owner and down goes back to "dpdown". A swap, with up on "dpdown" and down on "dpup",
// stays, because neither direction then holds its own default. Returns whether anything changed,
// so the caller knows to save.
bool heal_cardinals(const TuiPadSpec* spec, std::string* map) {
    const int start = std::max(0, spec->cardinal_start);
    // The range is kept inside the spec's bindings, and a negative start or count acts as zero.
    const int end = std::min(bindings_of(spec), start + std::max(0, spec->cardinal_count));
    bool changed = false;
    for (int i = start; i < end; ++i) {
        if (map[i].empty() || map[i] == default_of(spec, i)) continue;
        for (int j = start; j < end; ++j) {
            if (j == i) continue;
            const std::string dj = default_of(spec, j);
            if (!dj.empty() && map[j] == dj && map[i] == dj) {
                map[i] = default_of(spec, i);
                changed = true;
                break;
            }
        }
    }
    return changed;
}

// A header's lower-cased name, or false for a line that is not a header.
bool header_name(const std::string& line, std::string* name) {
    if (line.empty() || line[0] != '[') return false;
    // A header without its closing bracket takes the rest of the line as its name.
    const size_t close = line.find(']');
    *name = cut(cb::ascii_lower(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)), kSectionMax);
    return true;
}

// The sections write_ini drops and builds anew from memory. load_ini must understand each of them,
// or their contents would be lost on the next write.
bool owned_section(const std::string& name) {
    return name == "mapping" || name == "gamepads" || name.rfind("mapping.", 0) == 0;
}

// Starts from the spec's defaults with no profiles, so empty text gives a usable store and nothing
// from an earlier path remains.
void load_ini(TuiPadStore& st, const std::string& text) {
    for (int i = 0; i < TUI_PAD_MAX_BINDINGS; ++i) st.shared[i] = i < bindings_of(st.spec) ? default_of(st.spec, i) : "";
    for (auto& p : st.pads) p = TuiPadMap{};
    enum { kNone, kMapping, kPad, kGamepads } section = kNone;
    TuiPadMap* pad = nullptr;
    for (const std::string& raw : cb::split_lines(text)) {
        if (raw.size() > kLineMax) continue;
        const std::string line = cb::trim_blanks(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        std::string name;
        if (header_name(line, &name)) {
            // Cleared before the name is examined, so lines under a foreign section, or under a
            // profile that found no free slot, are ignored. The pad pointer is set whenever the
            // section is kPad.
            section = kNone;
            pad = nullptr;
            if (name == "mapping") section = kMapping;
            else if (name == "gamepads") section = kGamepads;
            else if (name.size() > 8 && name.rfind("mapping.", 0) == 0 && (pad = alloc_map(st, name.substr(8))))
                section = kPad;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = cb::trim_blanks(line.substr(0, eq));
        const std::string value = cb::trim_blanks(line.substr(eq + 1));
        if (section == kMapping) {
            parse_mapping_line(st.spec, st.shared, key, value);
        } else if (section == kPad) {
            const std::string k = cb::ascii_lower(key);
            // Text that is not a number reads as 0, and 150 becomes 100. The clamp comes before
            // the cast, so a huge value cannot wrap around in int.
            if (k == "deadzone") pad->deadzone = static_cast<int>(std::clamp(std::strtol(value.c_str(), nullptr, 10), 0L, 100L));
            else if (k == "name_custom") pad->name_custom = std::strtol(value.c_str(), nullptr, 10) != 0;
            else if (k == "name") { if (pad->name.empty()) pad->name = cut(value, kNameMax); }
            else parse_mapping_line(st.spec, pad->map, key, value);
        } else if (section == kGamepads) {
            // A listed pad gets a profile even without a mapping section of its own. write_ini
            // puts this list before [mapping], so the profile may start from the defaults; its own
            // section, which lists each binding, then replaces them.
            if (TuiPadMap* p = alloc_map(st, cb::ascii_lower(cut(key, kGuidMax)))) p->name = cut(value, kNameMax);
        }
    }
}

// A width of zero or less in the spec means automatic: the longest key, but at least 11, the
// length of "name_custom".
int key_width(const TuiPadSpec* spec) {
    if (spec->key_width > 0) return spec->key_width;
    size_t w = 11;
    for (int i = 0; i < bindings_of(spec); ++i) w = std::max(w, std::strlen(spec->keys[i]));
    return static_cast<int>(w);
}

// Pads the key so the equals signs line up: "up" at width 9 gets seven spaces. A longer key is not
// cut, as that would change its name.
std::string assignment(int width, const std::string& key, const std::string& value) {
    std::string k = key;
    if (static_cast<int>(k.size()) < width) k.append(static_cast<size_t>(width) - k.size(), ' ');
    return k + " = " + value + "\n";
}

// Rebuilds the whole file from its foreign lines and the store. Callers change the store first, so
// after a false return the change is still in memory but not in the file.
bool write_ini(TuiPadStore& st) {
    std::string old;
    // An existing file that cannot be read would lose its [controller] lines: leave it alone.
    if (cb::read_for_rewrite(st.path, &old) == cb::ReadResult::failed) return false;
    std::string out;
    bool owned = false;
    for (const std::string& raw : cb::split_lines(old)) {
        const std::string line = cb::trim_blanks(raw);
        std::string name;
        // Ownership lasts until the next header, so comments inside a mapping section are dropped
        // with it. Lines before the first header count as foreign and stay.
        if (header_name(line, &name)) owned = owned_section(name);
        // Tests the trimmed line but copies the raw one, so foreign lines keep their indentation;
        // blank lines are dropped.
        if (owned || line.empty()) continue;
        out += raw + "\n";
    }
    // Used for a missing file and for one that held nothing but owned sections.
    if (out.empty() && st.spec->seed) out = st.spec->seed;
    const int w = key_width(st.spec);
    const int n = bindings_of(st.spec);
    bool any_named = false;
    for (const auto& p : st.pads) any_named |= p.in_use && !p.name.empty();
    if (any_named) {
        out += "[gamepads]\n";
        for (const auto& p : st.pads)
            if (p.in_use && !p.name.empty()) out += p.id + " = " + p.name + "\n";
        out += "\n";
    }
    out += "[mapping]\n";
    // An unbound entry is written as "none" and not left out, since a missing line would bring the
    // default back on the next load.
    for (int i = 0; i < n; ++i) out += assignment(w, st.spec->keys[i], st.shared[i].empty() ? "none" : st.shared[i]);
    out += "\n";
    for (const auto& p : st.pads) {
        if (!p.in_use) continue;
        out += "[mapping." + p.id + "]\n";
        out += assignment(w, "deadzone", std::to_string(std::clamp(p.deadzone, 0, 100)));
        out += assignment(w, "name_custom", p.name_custom ? "1" : "0");
        // Writes the full mapping, including entries equal to the shared one, so loading a profile
        // does not depend on what [mapping] holds.
        for (int i = 0; i < n; ++i) out += assignment(w, st.spec->keys[i], p.map[i].empty() ? "none" : p.map[i]);
        out += "\n";
    }
    // A kept file: the new bindings last for the run (its readers are given them).
    return cb::replace_whole_file(st.path, out) || cvx::platform::last_write_kept();
}

// Returns the loaded store for a spec, or null for a null spec or when no store is free. File
// trouble does not give null: the store then works from defaults, or from what was loaded.
TuiPadStore* ensure_init(const TuiPadSpec* spec, const char* path) {
    if (!spec) return nullptr;
    TuiPadStore* st = nullptr;
    for (auto& s : s_stores)
        if (s.spec == spec) {
            st = &s;
            break;
        }
    if (!st) {
        for (auto& s : s_stores)
            if (!s.spec) {
                st = &s;
                *st = TuiPadStore{};
                st->spec = spec;
                break;
            }
    }
    if (!st) {
        std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise TUI_PAD_MAX_STORES\n",
                     static_cast<const void*>(spec));
        return nullptr;
    }
    // A null or empty path means input.ini in the working directory.
    const std::string p = path && *path ? path : "input.ini";
    // The usual way out, with no file access. Edits made to the file from outside are seen only
    // after tui_pad_binds_init or a change of path, and each change of path reloads.
    if (st->loaded && st->path == p) return st;
    st->path = p;
    std::string text;
    const cb::ReadResult rr = cb::read_whole_file(p, &text);
    load_ini(*st, text);
    bool healed = heal_cardinals(spec, st->shared);
    for (auto& pad : st->pads)
        if (pad.in_use) healed |= heal_cardinals(spec, pad.map);
    // A missing file is not current, so first use creates it; a file with repaired directions is
    // saved again.
    bool current = rr == cb::ReadResult::ok && !healed;
    // With probes, reading well is not enough: some line must also begin with one of them,
    // otherwise the file is rewritten with the full set of keys. The rfind at position 0 is a
    // prefix test.
    if (current && spec->legacy_probes) {
        current = false;
        for (const std::string& raw : cb::split_lines(text)) {
            const std::string line = cb::trim_blanks(raw);
            for (const char* const* probe = spec->legacy_probes; *probe && !current; ++probe)
                current = line.rfind(*probe, 0) == 0;
            if (current) break;
        }
    }
    // An unreadable file is never rewritten: the write would drop its other sections.
    if (!current && rr != cb::ReadResult::failed) write_ini(*st);
    // Set even when reading or writing failed, so a bad file is not tried again on each call.
    st->loaded = true;
    return st;
}

bool guid_ok(const char* guid) { return guid && *guid; }

}  // namespace

// Replaces what follows the last separator of base, slash or backslash: "cfg/a.cfg" with
// "input.ini" gives "cfg/input.ini". A base that is null or has no separator gives the bare name,
// and an empty name gives an empty path.
std::string cvx::bindings::sibling_path(const char* base, const char* name) {
    if (!name || !*name) return {};
    std::string result = name;
    if (base) {
        const char* slash = std::strrchr(base, '/');
        const char* back = std::strrchr(base, '\\');
        const char* sep = slash && back ? std::max(slash, back) : slash ? slash : back;
        if (sep) result = std::string(base, static_cast<size_t>(sep - base + 1)) + name;
    }
    return result;
}

extern "C" {

// Forces a fresh read, which discards changes that never reached the file.
int tui_pad_binds_init(const TuiPadSpec* spec, const char* path) {
    for (auto& s : s_stores)
        if (s.spec == spec) s.loaded = false;
    return ensure_init(spec, path) ? 1 : 0;
}

// Notes a gamepad, creating its profile if needed. A negative deadzone keeps the stored one, and
// the file is written even if nothing changed.
int tui_pad_binds_remember(const TuiPadSpec* spec, const char* path, const char* guid, const char* name, int deadzone) {
    TuiPadStore* st = ensure_init(spec, path);
    if (!st || !guid_ok(guid)) return 0;
    TuiPadMap* p = alloc_map(*st, guid);
    if (!p) return 0;
    // The generic "Gamepad" never replaces a stored name, and a custom name is replaced only if it
    // is empty.
    if (name && *name && std::strcmp(name, "Gamepad") != 0 && (!p->name_custom || p->name.empty()))
        p->name = cut(name, kNameMax);
    if (deadzone >= 0) p->deadzone = std::min(deadzone, 100);
    return write_ini(*st) ? 1 : 0;
}

// Unlike tui_pad_binds_remember, this replaces a custom name and sets the custom flag as given. An
// empty name keeps the old one, and a negative deadzone means the spec's default.
int tui_pad_binds_save_profile(const TuiPadSpec* spec, const char* path, const char* guid, const char* name,
                               int custom, int deadzone) {
    TuiPadStore* st = ensure_init(spec, path);
    if (!st || !guid_ok(guid)) return 0;
    TuiPadMap* p = alloc_map(*st, guid);
    if (!p) return 0;
    if (name && *name) p->name = cut(name, kNameMax);
    p->name_custom = custom != 0;
    p->deadzone = std::clamp(deadzone < 0 ? spec->deadzone : deadzone, 0, 100);
    return write_ini(*st) ? 1 : 0;
}

int tui_pad_binds_rename(const TuiPadSpec* spec, const char* path, const char* guid, const char* name) {
    TuiPadStore* st = ensure_init(spec, path);
    if (!st || !guid_ok(guid) || !name || !*name) return 0;
    TuiPadMap* p = alloc_map(*st, guid);
    if (!p) return 0;
    p->name = cut(name, kNameMax);
    // Shields the name from the one tui_pad_binds_remember passes later.
    p->name_custom = true;
    return write_ini(*st) ? 1 : 0;
}

int tui_pad_binds_delete(const TuiPadSpec* spec, const char* path, const char* guid) {
    TuiPadStore* st = ensure_init(spec, path);
    if (!st || !guid_ok(guid)) return 0;
    TuiPadMap* p = find_pad(*st, guid);
    // find_pad compares cut guids, so the full one is checked again: an over-long guid that
    // matches only after cutting deletes nothing.
    if (!p || p->id != guid) return 0;
    *p = TuiPadMap{};
    // The pad's name line and mapping section lie in owned sections, so the rewrite leaves both
    // out.
    return write_ini(*st) ? 1 : 0;
}

int tui_pad_binds_set(const TuiPadSpec* spec, const char* path, const char* guid, int binding, int type, int code,
                      int direction) {
    TuiPadStore* st = ensure_init(spec, path);
    if (!st || !guid_ok(guid) || binding < 0 || binding >= bindings_of(spec)) return 0;
    TuiPadMap* p = alloc_map(*st, guid);
    if (!p) return 0;
    // Type 1 is a button and type 2 an axis; any other type leaves the source empty, which unbinds
    // the entry. For the axis "lefty", direction -1 gives "lefty-", while 0 and 1 give "lefty+".
    std::string source;
    if (type == 1) {
        source = sdl_input_gamepad_button_string(code);
    } else if (type == 2) {
        const char* axis = sdl_input_gamepad_axis_string(code);
        source = std::string(*axis ? axis : "axis") + (direction < 0 ? "-" : "+");
    }
    p->map[binding] = cut(source, kSourceMax);
    return write_ini(*st) ? 1 : 0;
}

int tui_pad_binds_reset(const TuiPadSpec* spec, const char* path, const char* guid) {
    TuiPadStore* st = ensure_init(spec, path);
    if (!st || !guid_ok(guid)) return 0;
    TuiPadMap* p = alloc_map(*st, guid);
    if (!p) return 0;
    // Goes back to the spec's defaults, not to the shared mapping; the name and deadzone stay.
    for (int i = 0; i < bindings_of(spec); ++i) p->map[i] = default_of(spec, i);
    return write_ini(*st) ? 1 : 0;
}

void tui_pad_binds_label(const TuiPadSpec* spec, const char* path, const char* guid, int binding, char* out, int size) {
    TuiPadStore* st = ensure_init(spec, path);
    std::string text = "(unbound)";
    if (st && binding >= 0 && binding < bindings_of(spec)) {
        const TuiPadMap* p = guid_ok(guid) ? find_pad(*st, guid) : nullptr;
        if (p && !p->map[binding].empty()) text = p->map[binding];
        else if (!st->shared[binding].empty()) text = st->shared[binding];
        else if (!default_of(spec, binding).empty()) text = default_of(spec, binding);
    }
    cb::copy_cut(out, size, text.c_str());
}

// Gives the stored source without falling back: an unbound entry or an unknown guid gives an empty
// string. A null or empty guid reads the shared mapping instead.
void tui_pad_binds_source(const TuiPadSpec* spec, const char* path, const char* guid, int binding, char* out,
                          int size) {
    TuiPadStore* st = ensure_init(spec, path);
    std::string text;
    if (st && binding >= 0 && binding < bindings_of(spec)) {
        if (!guid_ok(guid)) text = st->shared[binding];
        else if (const TuiPadMap* p = find_pad(*st, guid)) text = p->map[binding];
    }
    cb::copy_cut(out, size, text.c_str());
}

int tui_pad_binds_known_count(const TuiPadSpec* spec, const char* path) {
    TuiPadStore* st = ensure_init(spec, path);
    if (!st) return 0;
    int n = 0;
    for (const auto& p : st->pads) n += p.in_use ? 1 : 0;
    return n;
}

int tui_pad_binds_known_at(const TuiPadSpec* spec, const char* path, int index, char* guid_out, int guid_size,
                           char* name_out, int name_size) {
    TuiPadStore* st = ensure_init(spec, path);
    if (!st || index < 0) return 0;
    for (const auto& p : st->pads) {
        // The index counts used slots only, and free ones do not lower it. With slots A, free, B,
        // index 1 drops to 0 at A and stops at B. Deleting a pad therefore shifts the later
        // indexes down.
        if (!p.in_use || index-- > 0) continue;
        cb::copy_cut(guid_out, guid_size, p.id.c_str());
        std::string name;
        // An empty or generic name is replaced by "Controller", an ellipsis and the last eight
        // characters of the id, which helps tell unnamed pads apart in a list.
        if (!p.name.empty() && p.name != "Gamepad") name = p.name;
        else if (p.id.size() >= 8) name = "Controller \xE2\x80\xA6" + p.id.substr(p.id.size() - 8);
        else name = "Controller";
        cb::copy_cut(name_out, name_size, name.c_str());
        return 1;
    }
    return 0;
}

// Gives the name as stored, without the substitute tui_pad_binds_known_at makes up; an unknown pad
// gives an empty string.
void tui_pad_binds_name(const TuiPadSpec* spec, const char* path, const char* guid, char* out, int size) {
    TuiPadStore* st = ensure_init(spec, path);
    const TuiPadMap* p = st && guid_ok(guid) ? find_pad(*st, guid) : nullptr;
    cb::copy_cut(out, size, p ? p->name.c_str() : "");
}

int tui_pad_binds_name_is_custom(const TuiPadSpec* spec, const char* path, const char* guid) {
    TuiPadStore* st = ensure_init(spec, path);
    const TuiPadMap* p = st && guid_ok(guid) ? find_pad(*st, guid) : nullptr;
    return p && p->name_custom ? 1 : 0;
}

// An unknown pad gets the spec's default, and a null spec gives 0.
int tui_pad_binds_deadzone(const TuiPadSpec* spec, const char* path, const char* guid) {
    TuiPadStore* st = ensure_init(spec, path);
    if (!spec) return 0;
    const TuiPadMap* p = st && guid_ok(guid) ? find_pad(*st, guid) : nullptr;
    return p ? std::clamp(p->deadzone, 0, 100) : spec->deadzone;
}

// Frees the slots for other specs as well as dropping the data. The files are not touched, and the
// next call loads them again.
void tui_pad_binds_forget_all(void) {
    for (auto& s : s_stores) s = TuiPadStore{};
}

TUI_PAD_BINDS_WRAPPERS(tui_psx_pad_binds, kPsxPadSpec, label)

}  // extern "C"
