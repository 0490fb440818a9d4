/*
 * Sets one boolean in the [controller] table of a TOML file by editing its lines, not by parsing
 * and writing it out again, so comments, key order and unrelated tables survive. The text is read,
 * split into lines, changed in one place, joined and handed to an atomic write. A separate helper
 * reads a TOML number as a double.
 */
#include "config/controller_key_rewrite.h"

#include "platform/regular_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "base/atomic_write.h"

namespace CorvantixV4 {

namespace {

// A blank line yields line.size(), not npos, so callers can compare the result with the size
// before indexing.
size_t first_non_blank(const std::string& line) {
    const size_t p = line.find_first_not_of(" \t");
    return p == std::string::npos ? line.size() : p;
}

bool is_blank(const std::string& line) { return first_non_blank(line) == line.size(); }

// Also true for "[[name]]" lines, for which header_name returns "[name"; an array of tables
// therefore ends a table but never matches "controller".
bool is_table_header(const std::string& line) {
    const size_t p = first_non_blank(line);
    return p < line.size() && line[p] == '[';
}

// The text between the first '[' and the first ']', untrimmed; empty when either is missing.
std::string header_name(const std::string& line) {
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || close <= open + 1) return std::string();
    return line.substr(open + 1, close - open - 1);
}

// The line assigns `key`: the key (bare, or in matching quotes), then any blanks, then '='.
// Recognising every spelling keeps the edit from ever adding a second assignment of the key.
bool assigns_key(const std::string& line, const std::string& key) {
    size_t p = first_non_blank(line);
    const char quote = p < line.size() && (line[p] == '"' || line[p] == '\'') ? line[p] : '\0';
    if (quote) ++p;
    // p is at most line.size(), so compare cannot throw, and a line that is too short simply
    // differs.
    if (line.compare(p, key.size(), key) != 0) return false;
    size_t q = p + key.size();
    if (quote) {
        if (q >= line.size() || line[q] != quote) return false;
        ++q;
    }
    while (q < line.size() && (line[q] == ' ' || line[q] == '\t')) ++q;
    // Requiring '=' here rejects longer keys: looking for "rumble" in "rumble_left = true" stops
    // at '_' and returns false.
    return q < line.size() && line[q] == '=';
}

}  // namespace

bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value) {
    if (!key || !*key) return false;
    const std::string k(key);

    std::string text;
    std::error_code ec;
    // A missing file is not an error: text stays empty and the file is created with just the new
    // table.
    const bool exists = std::filesystem::exists(path, ec);
    if (ec) return false;
    if (exists) {
        // An existing file we cannot read must not be replaced by a file holding only our table.
        std::string error;
        if (cvx::platform::read_text_file(path.string(), cvx::platform::TextFileKind::kToml, &text, &error) !=
            cvx::platform::BoundedRead::kOk) {
            std::fprintf(stderr, "corvantix: %s\n", error.c_str());
            return false;
        }
    }
    const std::string new_line = k + " = " + (value ? "true" : "false");

    std::vector<std::string> lines;
    // Splitting "a\nb\n" and "a\nb" gives the same two lines, so the final newline has to be
    // remembered separately.
    const bool ended_with_lf = !text.empty() && text.back() == '\n';
    {
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            // Carriage returns are dropped, so when the lines are joined again a CRLF file comes
            // out with LF endings.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }

    // lines.size() means that no [controller] header was found; otherwise the first one is used.
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_table_header(lines[i]) && header_name(lines[i]) == "controller") {
            header = i;
            break;
        }
    }

    std::string out;
    if (header == lines.size()) {
        out = text;
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += "\n[controller]\n" + new_line + "\n";
    } else {
        // end is one past the table's last line. A subtable such as [controller.x] also ends it,
        // which keeps the key out of that subtable.
        size_t end = header + 1;
        while (end < lines.size() && !is_table_header(lines[end])) ++end;
        bool replaced = false;
        // Starting at the header puts the key right below it in an empty table. With the header at
        // 3, a key at 4 and a blank at 5, the insert goes to index 5, ahead of the blank.
        size_t last_non_blank = header;
        for (size_t i = header + 1; i < end; ++i) {
            if (is_blank(lines[i])) continue;
            last_non_blank = i;
            if (lines[i][first_non_blank(lines[i])] == '#') continue;
            if (!replaced && assigns_key(lines[i], k)) {
                lines[i] = new_line;
                replaced = true;
                break;
            }
        }
        if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_non_blank) + 1, new_line);
        for (size_t i = 0; i < lines.size(); ++i) {
            out += lines[i];
            if (i + 1 < lines.size() || ended_with_lf) out += '\n';
        }
    }
    return psx::atomic_write_config_file(path, out, nullptr);  // a game.toml the start refused is kept
}

double toml_number(const toml::value& table, const char* key) {
    const toml::value& v = toml::find(table, key);
    // as_floating throws for an integer, so "1" and "1.0" need separate branches; other types
    // still throw.
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return v.as_floating();
}

}  // namespace CorvantixV4
