// runtime_prefs.ini: the Game Boy keys, duplicates removed on read and on set.
#include "bindings/gb_binds.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/bind_files.h"

namespace cb = cvx::bindings;

namespace {

// The order is the button index everywhere here; the names form the file's keys and serve as the
// adapters' labels.
const char* const kGbActionName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// SDL scancodes, main key then alternate: up has 82 (arrow up) and 26 (W). A 0 is an empty slot,
// as start's second one is.
constexpr int32_t kGbDefaults[8][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

// The one table behind all calls. It is filled from the path of the first call, and a later call
// with another path still sees these keys until tui_gb_binds_forget.
int32_t s_gb_binds[8][2];
bool s_gb_binds_init = false;

void ensure(const char* path) {
    if (!s_gb_binds_init) tui_gb_binds_init(path);
}

// Button 4, slot 1 gives "keyboard.a.1".
std::string key_of(int b, int s) { return std::string("keyboard.") + kGbActionName[b] + "." + std::to_string(s); }

using cb::skip_blanks;

bool assigns(const std::string& line, const std::string& key) {
    return cb::assigns_key_at(line, skip_blanks(line), key, false);
}

// Which of two entries holding the same key keeps it: off its default beats on it, slot 0
// beats slot 1, the lower button wins.
bool better(int b1, int s1, int b2, int s2) {
    // If the file puts 4 on a.0 while left.1 still has its default 4, a.0 is off its default and
    // keeps the key. Two different entries differ in slot or button, so there is no tie.
    const bool off1 = s_gb_binds[b1][s1] != kGbDefaults[b1][s1], off2 = s_gb_binds[b2][s2] != kGbDefaults[b2][s2];
    if (off1 != off2) return off1;
    if (s1 != s2) return s1 < s2;
    return b1 < b2;
}

// For each bound code, finds the entry that better() ranks first and empties the others. Zeros are
// passed over, since any number of slots may be empty.
void remove_duplicates() {
    for (int b = 0; b < 8; ++b)
        for (int s = 0; s < 2; ++s) {
            const int32_t code = s_gb_binds[b][s];
            if (!code) continue;
            int bb = b, bs = s;
            for (int b2 = 0; b2 < 8; ++b2)
                for (int s2 = 0; s2 < 2; ++s2)
                    if (s_gb_binds[b2][s2] == code && better(b2, s2, bb, bs)) bb = b2, bs = s2;
            for (int b2 = 0; b2 < 8; ++b2)
                for (int s2 = 0; s2 < 2; ++s2)
                    if (s_gb_binds[b2][s2] == code && !(b2 == bb && s2 == bs)) s_gb_binds[b2][s2] = 0;
        }
}

// Writes all 16 entries, replacing the first line that assigns a key, such as
// "keyboard.a.0=key:29", and appending those the file lacks. An empty slot is written as "none",
// because a missing line would bring its default back on the next read.
void write_keys(const char* path) {
    if (!path) return;
    std::string text;
    // An unreadable file keeps the runtime's other preferences: leave it alone.
    if (cb::read_for_rewrite(path, &text) == cb::ReadResult::failed) return;
    std::vector<std::string> lines = cb::split_lines(text);
    for (int b = 0; b < 8; ++b)
        for (int s = 0; s < 2; ++s) {
            const std::string key = key_of(b, s);
            const std::string line =
                key + (s_gb_binds[b][s] ? "=key:" + std::to_string(s_gb_binds[b][s]) : std::string("=none"));
            bool done = false;
            for (auto& l : lines)
                if (!done && assigns(l, key)) l = line, done = true;
            if (!done) lines.push_back(line);
        }
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    cb::replace_whole_file(path, out);
}

int kbb_get(const TuiKbAdapter*, const char* path, int, int button, int slot) {
    return tui_gb_binds_get_slot(path, button, slot);
}
int kbb_def(const TuiKbAdapter*, int, int button, int slot) { return tui_gb_binds_default(button, slot); }
// Empties the slots first so that those with 0 in `values` end up unbound. `values` runs by
// button, then slot: button 4, slot 1 is values[9]. A code given twice stays on the later slot, as
// setting it takes it off the earlier one.
void kbb_apply(const TuiKbAdapter*, const char* path, int, const int32_t* values) {
    for (int b = 0; b < 8; ++b)
        for (int s = 0; s < 2; ++s) tui_gb_binds_set_slot(path, b, s, 0);
    for (int b = 0; b < 8; ++b)
        for (int s = 0; s < 2; ++s)
            if (values[b * 2 + s] > 0) tui_gb_binds_set_slot(path, b, s, values[b * 2 + s]);
}

}  // namespace

extern "C" {

// The null hooks make the profile code fall back on its generic reset, files and comparison. The
// two adapters differ in id alone, which also names their profile folders.
const TuiKbAdapter kKbGb = {"gb", nullptr, nullptr, nullptr, 1, 8, 2, kGbActionName, kbb_get, kbb_def, kbb_apply,
                            nullptr, nullptr, nullptr, nullptr, nullptr};
const TuiKbAdapter kKbGbc = {"gbc", nullptr, nullptr, nullptr, 1, 8, 2, kGbActionName, kbb_get, kbb_def, kbb_apply,
                             nullptr, nullptr, nullptr, nullptr, nullptr};

// Starts from the defaults and lays the file's lines over them, so a button the file does not
// mention keeps its default. Clearing duplicates changes the table alone; the file follows at the
// next set or reset.
void tui_gb_binds_init(const char* path) {
    std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    std::string text;
    if (path && cb::read_whole_file(path, &text) == cb::ReadResult::ok) {
        for (const std::string& raw : cb::split_lines(text)) {
            if (raw.size() > 255) continue;
            const std::string line = raw.substr(skip_blanks(raw));
            const size_t eq = line.find('=');
            if (line.empty() || line[0] == '#' || line[0] == ';' || eq == std::string::npos) continue;
            const std::string key = cb::trim_blanks(line.substr(0, eq));
            const std::string value = cb::trim_blanks(line.substr(eq + 1));
            bool found = false;
            for (int b = 0; b < 8 && !found; ++b)
                for (int s = 0; s < 2 && !found; ++s) {
                    if (key != key_of(b, s)) continue;
                    found = true;
                    // A number outside 1..511 unbinds the slot, so "key:600" gives 0; a value in
                    // neither form leaves the default.
                    if (value.rfind("key:", 0) == 0) {
                        const long n = std::strtol(value.c_str() + 4, nullptr, 10);
                        // Keyboard scancodes only: anything else would index past the key state.
                        s_gb_binds[b][s] = n > 0 && n < 512 ? static_cast<int32_t>(n) : 0;
                    } else if (value == "none") {
                        s_gb_binds[b][s] = 0;
                    }
                }
        }
    }
    remove_duplicates();
    s_gb_binds_init = true;
}

int tui_gb_binds_get_slot(const char* path, int button, int slot) {
    ensure(path);
    return button >= 0 && button < 8 && slot >= 0 && slot < 2 ? s_gb_binds[button][slot] : 0;
}

int tui_gb_binds_get(const char* path, int button) { return tui_gb_binds_get_slot(path, button, 0); }

// Takes the code off whichever slot holds it before storing it: giving 29 to start removes it from
// a. Arguments out of range change neither table nor file.
void tui_gb_binds_set_slot(const char* path, int button, int slot, int code) {
    ensure(path);
    if (code < 0 || code >= 512 || slot < 0 || slot >= 2 || button < 0 || button >= 8) return;
    // Code 0 means unbound and may repeat, so it clears no other slot.
    if (code)
        for (auto& row : s_gb_binds)
            for (auto& c : row)
                if (c == code) c = 0;
    s_gb_binds[button][slot] = code;
    write_keys(path);
}

void tui_gb_binds_set(const char* path, int button, int code) { tui_gb_binds_set_slot(path, button, 0, code); }

int tui_gb_binds_default(int button, int slot) {
    return button >= 0 && button < 8 && slot >= 0 && slot < 2 ? kGbDefaults[button][slot] : 0;
}

void tui_gb_binds_reset(const char* path) {
    // Marks the table as loaded; otherwise the next get would read the file over these defaults.
    ensure(path);
    std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    write_keys(path);
}

// The next call that needs the table reads it afresh, from the path it is given.
void tui_gb_binds_forget(void) { s_gb_binds_init = false; }

}  // extern "C"
