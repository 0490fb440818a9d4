#pragma once
// Small edits of game.toml that keep the author's text: one boolean key of the [controller]
// table is set by rewriting only its line. Also the numeric key reader shared by the
// preference readers.

#include <filesystem>

#include <toml.hpp>

namespace CorvantixV4 {

// Sets `key = true|false` in the file's [controller] table, replacing the key's first line in
// the table (the key followed by optional blanks and "=") or inserting it after the table's
// last non-blank line; appends the table when the file has none. The file is replaced whole
// through a temporary (never truncated in place). A missing file is created with only the
// table; a file that exists but cannot be read is left alone and false is returned, as is a
// null or empty key. True when the new contents are in place.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

// The key's value as a double; an integer is converted. Throws the TOML library's
// key-not-found error for a missing key and its type error for any other type.
double toml_number(const toml::value& table, const char* key);

}  // namespace CorvantixV4
