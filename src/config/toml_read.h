// Reading TOML files. A TOML document must be valid UTF-8, and the TOML library reads past its
// buffers when a literal string holds invalid UTF-8, so every TOML file this program reads goes
// through here: the bytes are checked first and invalid UTF-8 is a syntax error naming the byte.
// The library's parser also recurses once per nesting level, so the depth is bounded here too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>
#include <toml.hpp>

namespace CorvantixV4 {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code points above
// U+10FFFF); otherwise false with the offset of the first bad byte.
bool utf8_well_formed(const std::string& text, size_t* bad_offset = nullptr);

// Nesting of arrays and inline tables, and parts of one dotted key or table header, beyond
// what any file of this program needs; deeper text is refused before the library sees it.
inline constexpr size_t kTomlMaxNesting = 64;
inline constexpr size_t kTomlMaxKeyParts = 64;
inline constexpr size_t kTomlMaxKeyBytes = 4096;

// Empty when the text's nesting, key paths and key lengths are within those bounds; otherwise the problem
// with its line ("line 3: ..."). Strings and comments are skipped; the rest of the syntax is
// left to the parser. `key_too_long` (optional) tells a key past kTomlMaxKeyBytes from the rest.
std::string toml_shape_problem(const std::string& text, bool* key_too_long = nullptr);

// Keys and tables (headers and inline tables) together, in the same one pass; counting stops
// once either passes its stop value.
struct TomlCounts {
    size_t keys = 0;
    size_t tables = 0;
    size_t longest_string = 0;  // bytes between the quotes of the longest string (escapes as written)
};
TomlCounts toml_counts(const std::string& text, size_t stop_keys, size_t stop_tables);

// Parses the file; throws toml::syntax_error for invalid UTF-8, a shape beyond the bounds above or bad TOML and
// std::runtime_error when the file cannot be read.
toml::value toml_parse_file(const std::filesystem::path& path);

// A file refused before parsing: too large, not a regular file, or holding more keys than allowed.
struct TomlRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A configuration file that another user could have put where it lies (see
// platform/config_door.h): refused unread, and never treated as a broken file of the player's.
struct TomlUntrusted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A configuration file of the program's own (game_options.toml, a mod's manifest, the mod
// selection) through the configuration door: TomlUntrusted with the reason when the door refuses
// it, TomlRefused when it is there but no readable regular file, std::runtime_error when missing;
// otherwise as toml_parse_file.
toml::value toml_parse_config_file(const std::filesystem::path& path);

// The most keys a settings file may hold: a real one has a few hundred, and each costs the parser.
inline constexpr size_t kSettingsMaxKeys = 16384;
// A real settings file has about a dozen tables; the parser spends time on each.
inline constexpr size_t kSettingsMaxTables = 1024;
// Its longest text is a path or a post-effect chain; the parser reads a string of megabytes
// for seconds.
inline constexpr size_t kSettingsMaxStringBytes = 65536;

// settings.toml as every reader of it parses it: opened through the configuration door
// (TomlUntrusted with the reason when it refuses the file), and refused (TomlRefused, naming the
// file) past kSettingsMaxKeys keys, kSettingsMaxTables tables or a string of more than
// kSettingsMaxStringBytes, counted before the parser runs. A line whose key is
// longer than kTomlMaxKeyBytes is left out before the parser and said in `dropped` (optional),
// one entry a line ("line 2: a key or table name of more than 4096 bytes; that line is not read").
toml::value toml_parse_settings_file(const std::filesystem::path& path, std::vector<std::string>* dropped = nullptr);

// What a folder of such files may hold together, spent file by file: a file that would go past it
// is refused with TomlBudgetSpent, and the reader loads no more of the folder.
struct TomlFolderBudget {
    size_t keys_left = 0;
    size_t bytes_left = 0;
};
struct TomlBudgetSpent : TomlRefused {
    using TomlRefused::TomlRefused;
};

// A file of a kind with its own bounds (`kind` names it in the refusal, "a translation table"):
// as toml_parse_file, and refused (TomlRefused) past `max_keys` keys or `max_tables` tables, or
// (TomlBudgetSpent) past what `budget`, when given, has left.
toml::value toml_parse_bounded_file(const std::filesystem::path& path, size_t max_keys, size_t max_tables,
                                    const char* kind, TomlFolderBudget* budget = nullptr);

// A translation table holds a few keys per text; far more than any game's texts is refused.
inline constexpr size_t kTranslationMaxKeys = 65536;
inline constexpr size_t kTranslationMaxTables = 16384;
// The whole translations folder together: a game's texts fit in one table, so two full tables'
// worth of keys (and 32 MiB) is far past any real folder and costs about a second to parse.
inline constexpr size_t kTranslationFolderMaxKeys = 2 * kTranslationMaxKeys;
inline constexpr size_t kTranslationFolderMaxBytes = 32u << 20;
// A game configuration holds tens of tables and a few thousand keys at most.
inline constexpr size_t kGameConfigMaxKeys = 65536;
inline constexpr size_t kGameConfigMaxTables = 4096;
// The mod selection (mods/state.toml) holds a table for each selected package and feature: tens of
// thousands cover every package a folder may hold, far fewer than the parser needs seconds for.
inline constexpr size_t kModStateMaxKeys = 262144;
inline constexpr size_t kModStateMaxTables = 32768;
// A package's manifest declares its features, options, patches and resources: a few hundred
// tables in the largest.
inline constexpr size_t kManifestMaxKeys = 65536;
inline constexpr size_t kManifestMaxTables = 8192;

// toml_parse_bounded_file's bounds for text already read (through the configuration door).
toml::value toml_parse_bounded_text(const std::string& text, const std::filesystem::path& path, size_t max_keys,
                                    size_t max_tables, const char* kind);

// A parser's report (several lines, with a picture of the file) as one line: its first line,
// without the "[error] " it starts with, and the line number it points at.
std::string toml_error_first_line(const std::string& what);

// The same for text already in memory; `name` labels messages.
toml::value toml_parse_text(const std::string& text, const std::string& name);

}  // namespace CorvantixV4
