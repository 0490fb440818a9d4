// Keyboard profile files: names, the folder, listing, save, load, rename, delete, and which
// profile the current keys match.
#include "bindings/kb_profiles.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/bind_files.h"
#include "bindings/bindings_internal.h"
#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/sdl_input.h"
#include "platform/writable_folder.h"

namespace cb = cvx::bindings;

namespace {

constexpr size_t kPathMax = PATH_MAX - 1;  // the longest path the system opens
constexpr int kMaxFiles = 128;

// Part of the key of the cached answers in s_use: raising it makes each player's entry stale.
// Whatever changes a profile file or loads one has to raise it.
uint32_t s_generation = 0;

// One player's last answer from tui_kbp_in_use with the inputs it was found for. An empty name is
// an answer too: no profile matches.
struct UseEntry {
    bool valid = false;
    uint32_t generation = 0, stamp = 0;
    std::string id, folder, path, name;
};
UseEntry s_use[8];

// The hooks without which nothing here works. reset, save_file, load_file, matches_file and
// is_default may be null, and generic code then stands in for them.
bool complete(const TuiKbAdapter* a) {
    return a && a->id && a->get && a->def && a->apply && a->label_ids && a->buttons >= 1 && a->buttons <= 32 &&
           a->slots >= 1 && a->slots <= 2;
}

// The 8 is the size of s_use and of the tables in generic_read, whatever the adapter's own player
// count.
bool player_ok(const TuiKbAdapter* a, int player) { return player >= 0 && player < a->players && player < 8; }

// An unset variable and an empty one look the same to the callers.
std::string env_value(const char* name) {
    const auto v = cvx::platform::env_get(name);
    return v ? *v : std::string();
}

// A listed profile: its name and its file's own name (the extension may be ".INI": file names
// keep their case on this system).
struct Listed {
    std::string name, file;
};

// A folder that is missing or cannot be opened gives an empty list, the same as one without
// profiles.
std::vector<Listed> kbp_files(const std::string& folder) {
    std::vector<Listed> names;
    if (folder.empty()) return names;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        const std::string file = e->d_name;
        // A name of 1 to 32 characters plus the four of ".ini".
        if (file.size() < 5 || file.size() > 36 || !cb::ascii_ieq(file.substr(file.size() - 4), ".ini")) continue;
        struct stat st {};
        if (::stat((folder + "/" + file).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        const std::string name = file.substr(0, file.size() - 4);
        // Also drops a file called "Default.ini": that name stands for the built-in keys and is
        // not looked up in the folder.
        if (tui_kbp_check_name(name.c_str()) != 0) continue;
        // The limit applies in the folder's own order, before sorting, so past 128 profiles it is
        // not the alphabet that decides which are left out.
        if (static_cast<int>(names.size()) < kMaxFiles) names.push_back({name, file});
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), [](const Listed& x, const Listed& y) {
        const std::string lx = cb::ascii_lower(x.name), ly = cb::ascii_lower(y.name);
        // Names that differ in case alone fall back to exact order, so the list does not depend on
        // the folder's order.
        return lx != ly ? lx < ly : x.name < y.name;
    });
    return names;
}

// The listed profile of a name, compared ignoring case; empty when it is not listed.
Listed listed(const std::string& folder, const std::string& name) {
    for (const auto& n : kbp_files(folder))
        if (cb::ascii_ieq(n.name, name)) return n;
    return {};
}

// The path for a new profile. An existing one goes through listed_path, which keeps the file's own
// spelling and extension.
std::string profile_path(const std::string& folder, const std::string& name) { return folder + "/" + name + ".ini"; }
std::string listed_path(const std::string& folder, const Listed& l) { return folder + "/" + l.file; }

// Creates the folder and its parents, owner-only: profiles are the player's own files.
void make_folder(const std::string& folder) {
    cvx::platform::make_player_folders(folder, 0700);
}

// The SNES adapter also takes mouse buttons, numbered above the 511 key codes: "Mouse3" becomes
// 515.
int scancode_of(const TuiKbAdapter* a, const std::string& text) {
    const std::string n = cb::ascii_lower(text);
    if (std::strcmp(a->id, "snes") == 0 && n.size() == 6 && n.compare(0, 5, "mouse") == 0 && n[5] >= '1' && n[5] <= '5')
        return 513 + (n[5] - '1');
    return cb::key_text_code(text, 39, true);
}

// The way back from scancode_of: 515 gives "Mouse3" for the SNES. A code without a name is written
// as "None".
std::string code_name(const TuiKbAdapter* a, int code) {
    if (code >= 1 && code <= 511) {
        const char* n = sdl_input_scancode_name(code);
        return *n ? n : "None";
    }
    if (code >= 513 && code <= 517 && std::strcmp(a->id, "snes") == 0) return "Mouse" + std::to_string(code - 512);
    return "None";
}

// The section is "[player1]" whichever player is saved; generic_read falls back to that section,
// so the profile can be loaded for any player.
bool generic_write(const TuiKbAdapter* a, const char* path, int player, const std::string& file) {
    std::string out = "# " + std::string(a->id) + " keyboard profile: one player's keys. The file name is the\n"
                      "# profile's name. Values are SDL key names, which name a key by its\n"
                      "# place on the keyboard; \"None\" leaves an input unbound" +
                      std::string(a->slots == 2 ? "; a second name after a comma is the alternate key" : "") +
                      ".\n\n[player1]\n";
    for (int b = 0; b < a->buttons; ++b) {
        char line[160];
        const int alt = a->slots == 2 ? a->get(a, path, player, b, 1) : 0;
        const std::string primary = code_name(a, a->get(a, path, player, b, 0));
        // Without an alternate the comma is left out, which generic_read takes as an empty second
        // slot.
        if (a->slots == 1 || alt < 1)
            std::snprintf(line, sizeof line, "%-9s = %s\n", a->label_ids[b], primary.c_str());
        else
            std::snprintf(line, sizeof line, "%-9s = %s, %s\n", a->label_ids[b], primary.c_str(), code_name(a, alt).c_str());
        out += line;
    }
    // Like every other player file: a kill or a full disk leaves the old profile or the whole new one.
    return cb::replace_whole_file(file, out);
}

// The generic reader: `values` gets buttons x slots codes of the requested player's section, or
// of player 1's when the file has none for it.
bool generic_read(const TuiKbAdapter* a, int player, const std::string& file, std::vector<int32_t>* values) {
    std::string text;
    if (cb::read_whole_file(file, &text) != cb::ReadResult::ok) return false;
    const int nb = a->buttons, ns = a->slots;
    std::vector<std::vector<int32_t>> tables(8, std::vector<int32_t>(static_cast<size_t>(nb * ns)));
    // Starts from the defaults, so a button the file does not name gets its default key. Sections
    // past the adapter's players start from player 1's.
    for (int p = 0; p < 8; ++p)
        for (int b = 0; b < nb; ++b)
            for (int s = 0; s < ns; ++s) tables[p][b * ns + s] = a->def(a, p < a->players ? p : 0, b, s);
    // Counts the lines that name a known button; a section with none does not make a usable
    // profile.
    int accepted[8] = {};
    bool seen[8] = {};
    int cur = -1;
    for (const std::string& raw : cb::split_lines(text)) {
        if (raw.size() > 255) continue;
        const std::string line = cb::trim_blanks(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            cur = -1;
            unsigned n = 0;
            // sscanf alone would also take "[player2" or "[player02]", hence the comparison with
            // the exact spelling. Any other section leaves `cur` at -1 and its lines unread.
            if (std::sscanf(line.c_str(), "[player%u]", &n) == 1 && n >= 1 && n <= 8 &&
                line == "[player" + std::to_string(n) + "]")
                cur = static_cast<int>(n - 1), seen[cur] = true;
            continue;
        }
        const size_t eq = line.find('=');
        if (cur < 0 || eq == std::string::npos) continue;
        const std::string key = cb::trim_blanks(line.substr(0, eq));
        const std::string value = line.substr(eq + 1);
        for (int b = 0; b < nb; ++b) {
            if (!cb::ascii_ieq(key, a->label_ids[b])) continue;
            const size_t comma = value.find(',');
            tables[cur][b * ns] = scancode_of(a, cb::trim_blanks(value.substr(0, comma)));
            // A line with one name empties the alternate slot rather than leaving its default.
            if (ns == 2)
                tables[cur][b * ns + 1] =
                    comma == std::string::npos ? 0 : scancode_of(a, cb::trim_blanks(value.substr(comma + 1)));
            ++accepted[cur];
            break;
        }
    }
    // Player 1's section stands in only when the requested one is absent. If that one is there but
    // names no known button, the read fails.
    const int from = seen[player] ? player : seen[0] ? 0 : -1;
    if (from < 0 || accepted[from] == 0) return false;
    *values = tables[from];
    return true;
}

void generic_apply(const TuiKbAdapter* a, const char* path, int player, const std::vector<int32_t>& v) {
    a->apply(a, path, player, v.data());
}

// Compares slot by slot unless the adapter has its own test.
bool keys_default(const TuiKbAdapter* a, const char* path, int player) {
    if (a->is_default) return a->is_default(a, path, player) != 0;
    for (int b = 0; b < a->buttons; ++b)
        for (int s = 0; s < a->slots; ++s)
            if (a->get(a, path, player, b, s) != a->def(a, player, b, s)) return false;
    return true;
}

bool keys_match_file(const TuiKbAdapter* a, const char* path, int player, const std::string& file) {
    if (a->matches_file) return a->matches_file(a, path, player, file.c_str()) != 0;
    std::vector<int32_t> v;
    // A file that cannot be read as a profile matches no keys.
    if (!generic_read(a, player, file, &v)) return false;
    for (int b = 0; b < a->buttons; ++b)
        for (int s = 0; s < a->slots; ++s)
            if (v[static_cast<size_t>(b * a->slots + s)] != a->get(a, path, player, b, s)) return false;
    return true;
}

}  // namespace

std::string cvx::bindings::kbp_folder(const TuiKbAdapter* a) {
    if (!a || !a->id) return {};
    // The adapter's own variable is the whole folder; the shared one below gets the id added.
    if (a->profiles_env && !env_value(a->profiles_env).empty()) return env_value(a->profiles_env);
    if (!env_value("TESSIL_UI_KEYBOARD_PROFILES_DIR").empty())
        return env_value("TESSIL_UI_KEYBOARD_PROFILES_DIR") + "/" + a->id;
    std::string base = env_value("XDG_CONFIG_HOME");
    // For "gb", which has no folder of its own, a HOME of /home/me gives
    // /home/me/.config/tessil-ui/keyboard-profiles/gb.
    if (base.empty() && !env_value("HOME").empty()) base = env_value("HOME") + "/.config";
    if (base.empty()) return {};
    std::string rel = a->profiles_dir && *a->profiles_dir ? a->profiles_dir : "tessil-ui/keyboard-profiles/" + std::string(a->id);
    if (rel.size() > 299) return {};
    return base + "/" + rel;
}

extern "C" {

// Returns 0 for a usable name, 1 for a malformed one and 2 for the reserved "Default", which save
// and rename pass on as they are. As "/" is not allowed, a name cannot lead out of the profile
// folder.
int tui_kbp_check_name(const char* name) {
    if (!name) return 1;
    const std::string n = name;
    if (n.empty() || n.size() > 32) return 1;
    for (unsigned char c : n) {
        const bool ok = c == ' ' || c == '(' || c == ')' || c == '+' || c == '-' || c == '.' || c == '_' ||
                        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!ok) return 1;
    }
    if (n.front() == ' ' || n.front() == '.' || n.back() == ' ' || n.back() == '.') return 1;
    // Windows device names stay refused, so a profile folder can be shared with that system.
    const std::string stem = cb::ascii_lower(n.substr(0, n.find('.')));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return 1;
    if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '0' &&
        stem[3] <= '9')
        return 1;
    return cb::ascii_ieq(n, "Default") ? 2 : 0;
}

// "Default" takes the first entry although no file stands behind it. Returns the number of entries
// filled, at most `count`; 33 bytes hold the longest name and its terminator.
int tui_kbp_list(const char* folder, char (*out)[33], int count) {
    if (!out || count <= 0) return 0;
    cb::copy_cut(out[0], 33, "Default");
    int n = 1;
    for (const auto& name : kbp_files(folder ? folder : ""))
        if (n < count) cb::copy_cut(out[n++], 33, name.name.c_str());
    return n;
}

// Returns the name check's 1 or 2, 3 when the profile exists and `overwrite` is 0, 6 when it
// cannot be written, and 0 when saved.
int tui_kbp_save_as(const TuiKbAdapter* a, const char* folder, const char* name, const char* path, int player,
                    int overwrite) {
    if (const int c = tui_kbp_check_name(name)) return c;
    if (!complete(a) || !player_ok(a, player) || !folder || !*folder) return 6;
    std::string target;
    const Listed existing = listed(folder, name);
    if (!existing.name.empty()) {
        if (!overwrite) return 3;
        // Names match ignoring case and the old file keeps its spelling: saving "arcade" over
        // "Arcade.INI" rewrites that file instead of adding a second one.
        target = listed_path(folder, existing);
    } else {
        target = profile_path(folder, name);
        if (target.size() > kPathMax) return 6;
        make_folder(folder);
    }
    // Both writers replace the profile atomically themselves (a synced temporary of this process
    // renamed over it), so a failed write leaves the old profile in place.
    const bool wrote =
        a->save_file ? a->save_file(a, path, player, target.c_str()) != 0 : generic_write(a, path, player, target);
    if (!wrote) return 6;
    ++s_generation;
    return 0;
}

// Returns 0 when loaded, 1 for a malformed name, 4 when no such profile is listed, 5 when the file
// does not load, and 6 for an unusable adapter or player or when "Default" did not take.
int tui_kbp_load(const TuiKbAdapter* a, const char* folder, const char* name, const char* path, int player) {
    if (!complete(a) || !player_ok(a, player)) return 6;
    if (name && cb::ascii_ieq(name, "Default")) {
        if (a->reset) {
            a->reset(a, path, player);
        } else {
            std::vector<int32_t> v(static_cast<size_t>(a->buttons * a->slots));
            for (int b = 0; b < a->buttons; ++b)
                for (int s = 0; s < a->slots; ++s) v[static_cast<size_t>(b * a->slots + s)] = a->def(a, player, b, s);
            a->apply(a, path, player, v.data());
        }
        ++s_generation;
        // Neither reset nor apply reports a failure, so the keys are read back and compared.
        return keys_default(a, path, player) ? 0 : 6;
    }
    if (tui_kbp_check_name(name) != 0) return 1;
    const Listed spelled = listed(folder ? folder : "", name);
    if (spelled.name.empty()) return 4;
    const std::string file = listed_path(folder, spelled);
    if (file.size() > kPathMax) return 4;
    // Raised before the outcome is known; a failed load then costs no more than a fresh
    // comparison.
    ++s_generation;
    if (a->load_file) return a->load_file(a, path, player, file.c_str()) ? 0 : 5;
    std::vector<int32_t> v;
    // The whole file is read into `v` before any key is set, so one that fails here leaves the
    // player's keys as they were.
    if (!generic_read(a, player, file, &v)) return 5;
    generic_apply(a, path, player, v);
    return 0;
}

// Takes the path of a file as it is, with no name check and no listing, and returns 1 or 0 instead
// of the codes of tui_kbp_load.
int tui_kbp_load_file(const TuiKbAdapter* a, const char* path, int player, const char* file) {
    if (!complete(a) || !player_ok(a, player) || !file || !*file) return 0;
    ++s_generation;
    if (a->load_file) return a->load_file(a, path, player, file) ? 1 : 0;
    std::vector<int32_t> v;
    if (!generic_read(a, player, file, &v)) return 0;
    generic_apply(a, path, player, v);
    return 1;
}

int tui_kbp_rename(const char* folder, const char* old_name, const char* new_name) {
    if (old_name && cb::ascii_ieq(old_name, "Default")) return 2;
    if (const int c = tui_kbp_check_name(new_name)) return c;
    if (tui_kbp_check_name(old_name) != 0) return 1;
    const Listed from = listed(folder ? folder : "", old_name);
    if (from.name.empty()) return 4;
    // A change of case alone, "pad" to "Pad", would find the profile itself here, so it skips the
    // test. A null folder lists nothing and has already returned 4.
    if (!cb::ascii_ieq(old_name, new_name) && !listed(folder, new_name).name.empty()) return 3;
    // The new file ends in ".ini" even when the old one ended in ".INI".
    const std::string src = listed_path(folder, from), dst = profile_path(folder, new_name);
    if (dst.size() > kPathMax) return 6;
    if (src == dst) return 0;
    ++s_generation;
    return std::rename(src.c_str(), dst.c_str()) == 0 ? 0 : 6;
}

// Returns 2 for "Default", which has no file, 1 for a malformed name, 4 when it is not listed and
// 6 when the file cannot be removed.
int tui_kbp_delete(const char* folder, const char* name) {
    if (name && cb::ascii_ieq(name, "Default")) return 2;
    if (tui_kbp_check_name(name) != 0) return 1;
    if (!folder || !*folder) return 4;
    const Listed spelled = listed(folder, name);
    if (spelled.name.empty()) return 4;
    ++s_generation;
    return cvx::platform::remove_file(listed_path(folder, spelled)) ? 0 : 6;
}

// For profile files changed by other means: the cache in tui_kbp_in_use does not look at the
// files, so it cannot notice that by itself.
void tui_kbp_invalidate(void) { ++s_generation; }

// FNV-1a over the four bytes of each code, low byte first, in button and slot order; two buttons
// swapping keys normally changes the result. Without an adapter it is the bare starting value.
uint32_t tui_kbp_keys_stamp(const TuiKbAdapter* a, const char* path, int player) {
    uint32_t h = 2166136261u;
    if (!a || !a->get) return h;
    for (int b = 0; b < a->buttons; ++b)
        for (int s = 0; s < a->slots; ++s) {
            const uint32_t code = static_cast<uint32_t>(a->get(a, path, player, b, s));
            for (int k = 0; k < 4; ++k) h = (h ^ ((code >> (8 * k)) & 0xFFu)) * 16777619u;
        }
    return h;
}

// Puts the name of the profile the current keys match into `out` and returns 1, or leaves it empty
// and returns 0. The keys are hashed on each call, but the folder is searched again only when the
// hash or another input has changed.
int tui_kbp_in_use(const TuiKbAdapter* a, const char* folder, const char* path, int player, char* out, int size) {
    cb::copy_cut(out, size, "");
    if (!complete(a) || !player_ok(a, player)) return 0;
    const uint32_t stamp = tui_kbp_keys_stamp(a, path, player);
    const std::string f = folder ? folder : "", p = path ? path : "";
    UseEntry& e = s_use[player];
    if (!(e.valid && e.generation == s_generation && e.stamp == stamp && e.id == a->id && e.folder == f && e.path == p)) {
        std::string name;
        // Tested first, so a saved profile equal to the defaults is reported as "Default". Among
        // equal files the first in list order wins.
        if (keys_default(a, path, player)) {
            name = "Default";
        } else {
            for (const auto& n : kbp_files(f))
                if (keys_match_file(a, path, player, listed_path(f, n))) {
                    name = n.name;
                    break;
                }
        }
        // Stored even when nothing matched, so a player with unsaved keys does not cause the
        // folder to be read on each call.
        e = UseEntry{true, s_generation, stamp, std::string(a->id).substr(0, 23), f, p, name.substr(0, 32)};
    }
    cb::copy_cut(out, size, e.name.c_str());
    return e.name.empty() ? 0 : 1;
}

}  // extern "C"
