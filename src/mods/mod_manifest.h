// Reading a mod package version's manifest.toml into a ModPackage, with every check that can be
// made without the game, and the value rules the whole mod store shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_package_manager.h"

namespace CorvantixV4 {

// 1 to 96 bytes of a-z, 0-9, "-", ".", "_", not starting or ending with ".".
bool valid_id(const std::string& text);
// Hex digit pairs; blanks and "_" skipped anywhere. Clears `out` first.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out);
// 64 characters of 0-9a-f.
bool valid_sha256_text(const std::string& text);
// Reads a whole file (at most 256 MiB). Errors: "cannot open <path>", "archive is too large",
// "cannot read <path>".
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error);
// A slash-separated relative name that stays inside the folder it is resolved against.
bool safe_archive_name(const std::string& name);
// A status file path relative to the game folder (no root, drive or ".." component), or an
// empty path when the text is not one.
std::filesystem::path relative_status_file(const std::string& text);

}  // namespace CorvantixV4
