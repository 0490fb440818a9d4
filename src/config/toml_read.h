// Reading TOML files. A TOML document must be valid UTF-8, and the TOML library reads past its
// buffers when a literal string holds invalid UTF-8, so every TOML file this program reads goes
// through here: the bytes are checked first and invalid UTF-8 is a syntax error naming the byte.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <toml.hpp>

namespace CorvantixV4 {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code points above
// U+10FFFF); otherwise false with the offset of the first bad byte.
bool utf8_well_formed(const std::string& text, size_t* bad_offset = nullptr);

// Parses the file; throws toml::syntax_error for invalid UTF-8 or bad TOML and
// std::runtime_error when the file cannot be read.
toml::value toml_parse_file(const std::filesystem::path& path);

// The same for text already in memory; `name` labels messages.
toml::value toml_parse_text(const std::string& text, const std::string& name);

}  // namespace CorvantixV4
