#include "config/toml_read.h"

#include "platform/config_door.h"
#include "platform/kept_config.h"

#include "platform/printable_text.h"
#include "platform/regular_file.h"

#include <algorithm>
#include <unordered_set>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace CorvantixV4 {

bool utf8_well_formed(const std::string& text, size_t* bad_offset) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = cvx::platform::utf8_sequence_length(text, i);
        if (n == 0) {
            if (bad_offset) *bad_offset = i;
            return false;
        }
        i += n;
    }
    return true;
}

std::string toml_shape_problem(const std::string& text, bool* key_too_long) {
    if (key_too_long) *key_too_long = false;
    enum class Str { kNone, kBasic, kLiteral, kMultiBasic, kMultiLiteral };
    Str str = Str::kNone;
    bool comment = false;
    bool line_start = true;  // only blanks so far on this line
    bool header = false;     // inside a [table] or [[array]] header
    bool key = true;         // reading a key (dots there split the key path)
    size_t parts = 1;
    size_t key_bytes = 0;    // of the key (or table name) being read, quotes and dots included
    size_t line = 1;
    std::string open;        // the '[' and '{' of the values being read, innermost last
    const size_t n = text.size();
    auto at = [&](size_t i) { return i < n ? text[i] : '\0'; };
    auto fail = [&](const std::string& what) { return "line " + std::to_string(line) + ": " + what; };

    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            comment = false;
            if (str == Str::kBasic || str == Str::kLiteral) str = Str::kNone;  // unterminated: the parser says so
            if (str == Str::kNone && open.empty()) {
                line_start = true;
                header = false;
                key = true;
                parts = 1;
                key_bytes = 0;
            }
            continue;
        }
        if (comment) continue;
        // The parser takes seconds over a key of megabytes, and no file of this program needs
        // one of more than a few dozen bytes.
        const bool in_key = header || (key && (open.empty() || open.back() == '{'));
        if (in_key && c != ' ' && c != '\t' && c != '\r' && c != '#' && c != '=' && ++key_bytes > kTomlMaxKeyBytes) {
            if (key_too_long) *key_too_long = true;
            return fail("a key or table name of more than " + std::to_string(kTomlMaxKeyBytes) + " bytes");
        }
        if (str != Str::kNone) {
            if ((str == Str::kBasic || str == Str::kMultiBasic) && c == '\\') {
                ++i;  // an escaped character never ends the string
                if (at(i) == '\n') ++line;
            } else if (str == Str::kBasic && c == '"') {
                str = Str::kNone;
            } else if (str == Str::kLiteral && c == '\'') {
                str = Str::kNone;
            } else if (str == Str::kMultiBasic && c == '"' && at(i + 1) == '"' && at(i + 2) == '"') {
                str = Str::kNone;
                i += 2;
            } else if (str == Str::kMultiLiteral && c == '\'' && at(i + 1) == '\'' && at(i + 2) == '\'') {
                str = Str::kNone;
                i += 2;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') continue;
        const bool first = line_start;
        line_start = false;
        switch (c) {
        case '#': comment = true; break;
        case '"':
        case '\'':
            if (at(i + 1) == c && at(i + 2) == c) {
                str = c == '"' ? Str::kMultiBasic : Str::kMultiLiteral;
                i += 2;
            } else {
                str = c == '"' ? Str::kBasic : Str::kLiteral;
            }
            break;
        case '.':
            if ((key || header) && ++parts > kTomlMaxKeyParts)
                return fail("a key path of more than " + std::to_string(kTomlMaxKeyParts) + " parts");
            break;
        case '=':
            if (!header) key = false;
            break;
        case ',':
            if (!open.empty() && open.back() == '{') {
                key = true;
                parts = 1;
                key_bytes = 0;
            }
            break;
        case '[':
            if (first && open.empty()) {
                header = true;
                key = true;
                parts = 1;
                key_bytes = 0;
                if (at(i + 1) == '[') ++i;
                break;
            }
            [[fallthrough]];
        case '{':
            if (header) break;
            open.push_back(c);
            if (open.size() > kTomlMaxNesting)
                return fail("arrays or inline tables nested more than " + std::to_string(kTomlMaxNesting) + " deep");
            key = c == '{';
            parts = 1;
            key_bytes = 0;
            break;
        case ']':
        case '}':
            if (header && open.empty()) {
                header = false;
                key = false;
            } else if (!open.empty()) {
                open.pop_back();
                key = false;
            }
            break;
        default: break;
        }
    }
    return {};
}

namespace {

// The names of a dotted key or a header as written ("a . \"b.c\"" gives a and "b.c"), cut at the
// dots outside quotes, each without the spaces around it.
std::vector<std::string> key_parts(const std::string& text, size_t from, size_t to) {
    std::vector<std::string> parts;
    std::string part;
    char quote = 0;
    for (size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (quote) {
            part += c;
            if (c == '\\' && quote == '"' && i + 1 < to) part += text[++i];
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') quote = c, part += c;
        else if (c == '.') parts.push_back(part), part.clear();
        else if (c != ' ' && c != '\t') part += c;
    }
    parts.push_back(part);
    return parts;
}

}  // namespace

TomlCounts toml_counts(const std::string& text, size_t stop_keys, size_t stop_tables) {
    enum class Str { kNone, kBasic, kLiteral, kMultiBasic, kMultiLiteral } str = Str::kNone;
    bool comment = false;
    bool line_start = true;
    size_t keys = 0, longest = 0;
    size_t string_start = 0;
    // Every table the file makes counts, however it is made: a header ([a.b] makes a and a.b), an
    // array-of-tables entry, an inline table, and a dotted key (k.x.y = 1 makes k and k.x). Tables
    // named again are counted once: the distinct names below, under the header they follow.
    std::unordered_set<std::string> named;
    size_t unnamed = 0;  // array-of-tables entries, inline tables and dotted keys inside them
    std::string current;  // the table the lines below the last header fill
    size_t array_entries = 0;
    std::vector<char> open;  // '[' and '{' of values still open; 'H' for a header
    size_t key_start = std::string::npos, header_start = 0;
    bool header_array = false;
    const size_t n = text.size();
    auto at = [&](size_t i) { return i < n ? text[i] : '\0'; };
    auto tables = [&] { return named.size() + unnamed; };
    for (size_t i = 0; i < n && keys <= stop_keys && tables() <= stop_tables; ++i) {
        const char c = text[i];
        if (c == '\n') {
            comment = false;
            if (str == Str::kBasic || str == Str::kLiteral) {
                longest = std::max(longest, i - string_start);  // cut by the line's end
                str = Str::kNone;
            }
            line_start = str == Str::kNone;
            if (line_start && !open.empty() && open.back() == 'H') open.pop_back();  // a header never closed
            key_start = std::string::npos;
            continue;
        }
        if (str == Str::kNone && !comment && (c == ' ' || c == '\t' || c == '\r')) continue;
        const bool first = line_start;
        line_start = false;
        if (comment) continue;
        if (str != Str::kNone) {
            // At a closing quote, the string's length (its bytes as written) is noted.
            const size_t length = i - string_start;
            if ((str == Str::kBasic || str == Str::kMultiBasic) && c == '\\') ++i;
            else if (str == Str::kBasic && c == '"') str = Str::kNone;
            else if (str == Str::kLiteral && c == '\'') str = Str::kNone;
            else if (str == Str::kMultiBasic && c == '"' && at(i + 1) == '"' && at(i + 2) == '"') str = Str::kNone, i += 2;
            else if (str == Str::kMultiLiteral && c == '\'' && at(i + 1) == '\'' && at(i + 2) == '\'')
                str = Str::kNone, i += 2;
            if (str == Str::kNone) longest = std::max(longest, length);
            continue;
        }
        if (first && c == '[' && open.empty()) {
            header_array = at(i + 1) == '[';
            if (header_array) ++i;
            header_start = i + 1;
            open.push_back('H');
            continue;
        }
        if (first && c != '#' && open.empty()) key_start = i;
        if (c == '#') comment = true;
        else if (c == '{') ++unnamed, open.push_back('{'), key_start = i + 1;
        else if (c == '[') open.push_back('[');
        else if (c == '}' || (c == ']' && !open.empty() && open.back() == '[')) {
            if (!open.empty()) open.pop_back();
        } else if (c == ']' && !open.empty() && open.back() == 'H') {
            open.pop_back();
            const std::vector<std::string> parts = key_parts(text, header_start, i);
            std::string path;
            for (size_t p = 0; p < parts.size(); ++p) {
                path += (p ? "." : "") + parts[p];
                if (p + 1 < parts.size() || !header_array) named.insert(path);
            }
            if (header_array) {
                ++unnamed;
                // The lines below fill this entry alone: their dotted keys make tables of its own.
                current = path + "#" + std::to_string(++array_entries);
            } else {
                current = path;
            }
            if (header_array && at(i + 1) == ']') ++i;
        } else if (c == ',' && !open.empty() && open.back() == '{') {
            key_start = i + 1;
        } else if (c == '=') {
            ++keys;
            if (key_start != std::string::npos) {
                const std::vector<std::string> parts = key_parts(text, key_start, i);
                if (open.empty()) {
                    std::string path = current;
                    for (size_t p = 0; p + 1 < parts.size(); ++p) {
                        path += "." + parts[p];
                        named.insert(path);
                    }
                } else {
                    unnamed += parts.size() - 1;
                }
            }
            key_start = std::string::npos;
        } else if (c == '"' || c == '\'') {
            const bool multi = at(i + 1) == c && at(i + 2) == c;
            str = c == '"' ? (multi ? Str::kMultiBasic : Str::kBasic) : (multi ? Str::kMultiLiteral : Str::kLiteral);
            if (multi) i += 2;
            string_start = i + 1;
        }
    }
    // A string still open at the end (or cut by a line break) counts to where it stopped.
    if (str != Str::kNone && n > string_start) longest = std::max(longest, n - string_start);
    return {keys, tables(), longest};
}

std::string toml_error_first_line(const std::string& what) {
    std::string first = what.substr(0, what.find('\n'));
    if (first.rfind("[error] ", 0) == 0) first.erase(0, 8);
    while (!first.empty() && (first.back() == ' ' || first.back() == '\r')) first.pop_back();
    for (size_t at = what.find(" | "); at != std::string::npos; at = what.find(" | ", at + 3)) {
        size_t start = what.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        const std::string number = what.substr(start, at - start);
        if (number.find_first_not_of(' ') != std::string::npos &&
            number.find_first_not_of(" 0123456789") == std::string::npos) {
            first += " (line " + number.substr(number.find_first_not_of(' ')) + ")";
            break;
        }
    }
    return first.empty() ? std::string("not valid TOML") : first;
}

toml::value toml_parse_text(const std::string& text, const std::string& name) {
    size_t bad = 0;
    if (!utf8_well_formed(text, &bad))
        throw toml::syntax_error(name + ": not valid UTF-8 (byte offset " + std::to_string(bad) + ")",
                                 toml::source_location());
    // The library parses nesting by recursion (a deep enough array ends the process on a stack
    // overflow) and key paths in quadratic time: both are bounded before it sees the text.
    const std::string shape = toml_shape_problem(text);
    if (!shape.empty()) throw toml::syntax_error(name + ": " + shape, toml::source_location());
    std::istringstream in(text);
    return toml::parse(in, name);
}

namespace {
// Refuses `text` when its keys, tables or the folder's budget (when given) do not allow it to be
// parsed.
TomlCounts check_bounded_text(const std::string& text, size_t max_keys, size_t max_tables, const char* kind,
                              TomlFolderBudget* budget) {
    // Hundreds of thousands of keys or tables cost the parser seconds and hundreds of megabytes at
    // every start: they are counted first, in one cheap pass.
    const TomlCounts n = toml_counts(text, max_keys, max_tables);
    if (n.keys > max_keys)
        throw TomlRefused("holds more than " + std::to_string(max_keys) + " keys, more than " + kind +
                          " may have; not read");
    if (n.tables > max_tables)
        throw TomlRefused("holds more than " + std::to_string(max_tables) + " tables, more than " + kind +
                          " may have; not read");
    if (budget) {
        if (n.keys > budget->keys_left || text.size() > budget->bytes_left)
            throw TomlBudgetSpent(std::string("would take the folder past what its files may hold together; not read"));
        budget->keys_left -= n.keys;
        budget->bytes_left -= text.size();
    }
    return n;
}

std::string name_of(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// Bounded text as a document: a key of megabytes is no mistake of syntax but a file no one wrote
// by hand, refused as such.
toml::value parse_bounded(const std::string& text, const std::filesystem::path& path, const char* kind) {
    bool key_too_long = false;
    const std::string shape = toml_shape_problem(text, &key_too_long);
    if (key_too_long) throw TomlRefused(shape + ", more than " + kind + " may have; not read");
    return toml_parse_text(text, name_of(path));
}
}  // namespace

namespace {

// A TOML file's text as the configuration door takes it; what the door does not give is thrown:
// std::runtime_error when nothing is there, TomlUntrusted when refused, TomlRefused when unreadable.
std::string config_text_through_door(const std::filesystem::path& path) {
    cvx::platform::ConfigFile f = cvx::platform::read_config_file(
        path.string(), cvx::platform::text_file_limit(cvx::platform::TextFileKind::kToml));
    switch (f.status) {
    case cvx::platform::ConfigOpen::kOk: break;
    case cvx::platform::ConfigOpen::kMissing: throw std::runtime_error("cannot open " + path.string());
    case cvx::platform::ConfigOpen::kRefused: throw TomlUntrusted(f.why);
    case cvx::platform::ConfigOpen::kFailed: throw TomlRefused(f.why);
    }
    return std::move(f.text);
}

}  // namespace

namespace {

// A file the door gave whose text is then refused for its size or shape is refused as the door
// refuses one: the write door keeps it as it is for the run, so no writer replaces what the player
// has there with a record that never read it.
template <typename F>
toml::value refused_as_configuration(const std::filesystem::path& path, F&& parse) {
    try {
        return parse();
    } catch (const TomlRefused& e) {
        cvx::platform::note_config_verdict(path.string(), {}, cvx::platform::ConfigOpen::kRefused, e.what());
        throw;
    }
}

}  // namespace

// The configuration door's reader for TOML files with bounds of their own (it does not open the
// file itself: config_text_through_door does).
toml::value toml_parse_bounded_file(const std::filesystem::path& path, size_t max_keys, size_t max_tables,
                                    const char* kind, TomlFolderBudget* budget) {
    // Every file of a kind with its own bounds is configuration the program takes from beside
    // itself or from a folder it scans: it comes through the configuration door.
    const std::string text = config_text_through_door(path);
    return refused_as_configuration(path, [&] {
        check_bounded_text(text, max_keys, max_tables, kind, budget);
        return parse_bounded(text, path, kind);
    });
}

toml::value toml_parse_bounded_text(const std::string& text, const std::filesystem::path& path, size_t max_keys,
                                    size_t max_tables, const char* kind) {
    check_bounded_text(text, max_keys, max_tables, kind, nullptr);
    return parse_bounded(text, path, kind);
}

namespace {
toml::value settings_from_text(std::string text, const std::filesystem::path& path, std::vector<std::string>* dropped);
}  // namespace

toml::value toml_parse_settings_file(const std::filesystem::path& path, std::vector<std::string>* dropped) {
    // Lines with keys no one could have meant are taken out of this text.
    std::string text = config_text_through_door(path);
    return refused_as_configuration(path, [&] { return settings_from_text(text, path, dropped); });
}

namespace {
toml::value settings_from_text(std::string text, const std::filesystem::path& path, std::vector<std::string>* dropped) {
    check_bounded_text(text, kSettingsMaxKeys, kSettingsMaxTables, "a settings file", nullptr);
    // One key no one could have meant costs the player only its own line: the line is left out
    // (kept as an empty line, so the parser's line numbers stay the file's) and said; the rest
    // of the settings are read. A file of many such keys is refused whole.
    constexpr int kMostDropped = 16;
    for (int n = 0;; ++n) {
        bool key_too_long = false;
        const std::string shape = toml_shape_problem(text, &key_too_long);
        if (!key_too_long) break;
        if (n == kMostDropped)
            throw TomlRefused("holds more than " + std::to_string(kMostDropped) + " keys longer than " +
                              std::to_string(kTomlMaxKeyBytes) + " bytes; not read");
        const size_t line = std::stoul(shape.substr(5));  // "line N: ..."
        size_t start = 0;
        for (size_t l = 1; l < line && start != std::string::npos; ++l) {
            start = text.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) break;
        // Without its header a table's keys would land in the table above: such a file is refused.
        const size_t first = text.find_first_not_of(" \t", start);
        if (first != std::string::npos && text[first] == '[') throw TomlRefused(shape + "; not read");
        const size_t end = text.find('\n', start);
        text.erase(start, end == std::string::npos ? std::string::npos : end - start);
        if (dropped) dropped->push_back(shape + "; that line is not read");
    }
    // Counted on what is left: a quoted key of megabytes has lost its line above.
    if (toml_counts(text, kSettingsMaxKeys, kSettingsMaxTables).longest_string > kSettingsMaxStringBytes)
        throw TomlRefused("holds a text of more than " + std::to_string(kSettingsMaxStringBytes) +
                          " bytes, more than a settings file may have; not read");
    return toml_parse_text(text, name_of(path));
}
}  // namespace

toml::value toml_parse_config_file(const std::filesystem::path& path) {
    return toml_parse_text(config_text_through_door(path), name_of(path));
}

toml::value toml_parse_file(const std::filesystem::path& path) {
    std::string text, error;
    switch (cvx::platform::read_text_file(path.string(), cvx::platform::TextFileKind::kToml, &text, &error)) {
    case cvx::platform::BoundedRead::kOk: break;
    case cvx::platform::BoundedRead::kMissing: throw std::runtime_error("cannot open " + path.string());
    default: {
        // Callers put the file's name before the reason themselves.
        const std::string prefix = path.string() + ": ";
        throw std::runtime_error(error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error);
    }
    }
    const auto u8 = path.u8string();
    return toml_parse_text(text, std::string(u8.begin(), u8.end()));
}

}  // namespace CorvantixV4
