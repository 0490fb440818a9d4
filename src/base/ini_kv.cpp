// The single-key INI writer.
#include "base/ini_kv.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/bind_files.h"
#include "platform/kept_config.h"

namespace cb = cvx::bindings;

namespace {

using cb::skip_blanks;

// A header's name, or false when the line is not a header.
bool header_name(const std::string& line, std::string* name) {
    const size_t i = skip_blanks(line, 0);
    if (i >= line.size() || line[i] != '[') return false;
    const size_t close = line.find(']', i + 1);
    *name = line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    return true;
}

bool assigns_at(const std::string& line, size_t i, const std::string& key) { return cb::assigns_key_at(line, i, key, true); }

bool live_assignment(const std::string& line, const std::string& key) {
    const size_t i = skip_blanks(line, 0);
    if (i < line.size() && line[i] == '#') return false;
    return assigns_at(line, i, key);
}

bool commented_assignment(const std::string& line, const std::string& key) {
    size_t i = skip_blanks(line, 0);
    if (i >= line.size() || line[i] != '#') return false;
    return assigns_at(line, skip_blanks(line, i + 1), key);
}

bool blank_line(const std::string& line) { return skip_blanks(line, 0) == line.size(); }

}  // namespace

extern "C" int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !*path || !section || !key) return 0;
    std::string assignment = std::string(key) + " = " + (value ? value : "");
    if (assignment.size() > 767) assignment.resize(767);
    std::string header = "[" + std::string(section) + "]";
    if (header.size() > 95) header.resize(95);

    std::string text;
    // Only a file that does not exist starts from empty: replacing an unreadable config.ini by
    // one section would lose every other setting in it. One the start did not take is not
    // replaced either: the change starts from the defaults it left in force and lasts for the run
    // (the write door keeps the text, and this run's readers of the file are given it).
    const cb::ReadResult read = cb::read_for_rewrite(path, &text);
    if (read == cb::ReadResult::failed) return 0;
    std::vector<std::string> lines = cb::split_lines(text);

    if (lines.empty()) {
        lines = {header, assignment};
    } else {
        const std::string sec = section;
        size_t begin = 0, end = 0;
        bool found = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string name;
            if (!header_name(lines[i], &name)) continue;
            if (found) {
                end = i;
                break;
            }
            if (cb::ascii_ieq(name, sec)) {
                found = true;
                begin = i + 1;
                end = lines.size();
            }
        }
        if (!found) {
            if (!lines.back().empty()) lines.emplace_back();
            lines.push_back(header);
            lines.push_back(assignment);
        } else {
            bool done = false;
            for (size_t i = begin; i < end && !done; ++i)
                if (live_assignment(lines[i], key)) lines[i] = assignment, done = true;
            for (size_t i = begin; i < end && !done; ++i)
                if (commented_assignment(lines[i], key)) lines[i] = assignment, done = true;
            if (!done) {
                size_t at = begin;  // right after the header when the section is all blank
                for (size_t i = begin; i < end; ++i)
                    if (!blank_line(lines[i])) at = i + 1;
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), assignment);
            }
        }
    }
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    if (cb::replace_whole_file(path, out)) return 1;
    return cvx::platform::last_write_kept() ? 1 : 0;
}
