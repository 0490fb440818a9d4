#include "base/bind_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/config_door.h"
#include "platform/kept_config.h"
#include "platform/regular_file.h"
#include "platform/sdl_input.h"

namespace cvx::bindings {

namespace {
int s_fail_reads = 0;
}  // namespace

void test_fail_reads(int n) { s_fail_reads = n < 0 ? 0 : n; }

ReadResult read_whole_file(const std::string& path, std::string* out) {
    out->clear();
    if (s_fail_reads > 0 && ::access(path.c_str(), F_OK) == 0) {
        --s_fail_reads;
        return ReadResult::failed;
    }
    // Binding files are configuration: one another user could have put there is not read, and
    // counts as a file that could not be read (so no store writes its defaults over it). The
    // game's own readers of these files take them by the same function.
    switch (cvx::platform::read_config_text_said(
        path, cvx::platform::text_file_limit(cvx::platform::TextFileKind::kBindingFile), out)) {
    case cvx::platform::ConfigRead::kOk: return ReadResult::ok;
    case cvx::platform::ConfigRead::kMissing: return ReadResult::missing;
    case cvx::platform::ConfigRead::kNotTaken: break;
    }
    return ReadResult::failed;
}

ReadResult read_for_rewrite(const std::string& path, std::string* out) {
    const ReadResult r = read_whole_file(path, out);
    // A folder where the file belongs holds no bindings to lose: the change starts from the
    // defaults, and its write (which cannot replace a folder) keeps it for the run.
    struct stat st {};
    if (r == ReadResult::failed && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        out->clear();
        return ReadResult::ok;
    }
    if (r != ReadResult::failed || cvx::platform::config_replace_refusal(path, true).empty()) return r;
    out->clear();
    return ReadResult::ok;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        const bool last = nl == std::string::npos;
        if (last) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!last && !line.empty() && line.back() == '\r') line.pop_back();
        if (!(last && line.empty())) lines.push_back(std::move(line));
        start = nl + 1;
    }
    return lines;
}

std::string temp_path_for(const std::string& path) {
    return path + "." + std::to_string(static_cast<long>(::getpid())) + ".tmp";
}

bool replace_whole_file(const std::string& path, const std::string& data) {
    if (path.empty()) return false;
    // A binding file the start did not take holds the player's bindings, not these: the write door
    // keeps it, and these last for the run (last_write_kept()).
    cvx::platform::PrivateTemporary t;
    t.as_configuration();
    std::string why;
    if (t.create(path, &why, temp_path_for(path)) && t.write(data, &why) && t.commit(true, &why)) return true;
    if (cvx::platform::last_write_kept()) return false;
    // Not written (a read-only or full install, a folder in the way): the change still lasts for
    // the run, where the game reads it, and the player is told where the change is made.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) why = "a folder is there";
    cvx::platform::keep_config_text_unwritten(path, data, why.empty() ? "the write failed" : why);
    cvx::platform::set_last_write_kept(true);
    return false;
}

std::string trim_blanks(const std::string& s) {
    size_t a = 0, b = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool ascii_ieq(const std::string& a, const std::string& b) { return a.size() == b.size() && ascii_lower(a) == ascii_lower(b); }

size_t skip_blanks(const std::string& s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

bool assigns_key_at(const std::string& line, size_t at, const std::string& key, bool ignore_case) {
    if (at > line.size() || line.size() - at < key.size()) return false;
    const std::string head = line.substr(at, key.size());
    if (ignore_case ? !ascii_ieq(head, key) : head != key) return false;
    const size_t j = skip_blanks(line, at + key.size());
    return j < line.size() && line[j] == '=';
}

int key_text_code(const std::string& text, size_t max_len, bool alt_names) {
    if (text.empty()) return 0;
    if (const int sc = sdl_input_scancode_from_name(text.c_str())) return sc;
    const std::string n = ascii_lower(text);
    if (n.size() > max_len) return 0;
    static constexpr struct { const char* name; int code; bool alt; } kNames[] = {
        {"enter", 40, false},  {"return", 40, false}, {"tab", 43, false},       {"space", 44, false},
        {"lshift", 225, false}, {"rshift", 229, false}, {"lctrl", 224, false},  {"rctrl", 228, false},
        {"lalt", 226, true},   {"ralt", 230, true},   {"backslash", 49, false}, {"escape", 41, false},
        {"esc", 41, false},    {"backspace", 42, false}};
    for (const auto& k : kNames)
        if (n == k.name && (alt_names || !k.alt)) return k.code;
    return 0;
}

void copy_cut(char* out, int size, const char* text) {
    if (!out || size < 1) return;
    const size_t n = text ? std::strlen(text) : 0;
    const size_t k = n < static_cast<size_t>(size - 1) ? n : static_cast<size_t>(size - 1);
    if (k) std::memcpy(out, text, k);
    out[k] = '\0';
}

namespace {
std::string s_refused_notice;
}

bool keep_bad_copy(const std::string& path, const std::string& text) {
    // A copy kept from an earlier broken file is never replaced: ".bad", ".bad.1", ".bad.2"...
    std::string bad = cvx::platform::set_aside_copy(path, text);
    const bool kept = !bad.empty();
    if (!kept) bad = path + ".bad";
    if (kept) {
        std::fprintf(stderr, "[binds] %s holds no bindings this build reads; it was kept as %s and the default keys "
                             "were written.\n", path.c_str(), bad.c_str());
        s_refused_notice = "Your key bindings file " + path + " could not be read, so the default keys are in use. "
                           "The old file was kept as " + bad + ".";
    } else {
        std::fprintf(stderr, "[binds] %s holds no bindings this build reads, and it could not be kept as %s.\n",
                     path.c_str(), bad.c_str());
        s_refused_notice = "Your key bindings file " + path + " could not be read, so the default keys are in use "
                           "for now. The file was left as it is, because a copy of it could not be made.";
    }
    return kept;
}

std::string take_refused_file_notice() {
    std::string notice;
    notice.swap(s_refused_notice);
    return notice;
}

}  // namespace cvx::bindings
