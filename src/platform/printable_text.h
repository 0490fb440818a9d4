// Text from outside (file contents, names inside archives and packs) on its way into a log line
// or a diagnostic: control bytes would otherwise reach the terminal as they are and can rewrite
// what the player sees there.
#pragma once

#include <string>
#include <string_view>

namespace cvx::platform {

// Bytes below 0x20 and 0x7F become \xNN; a backslash stays as it is. Bytes from 0x80 up are
// kept, so UTF-8 names read as written. With `keep_newlines`, line feeds stay (messages of the
// TOML reader span lines).
std::string printable_text(std::string_view text, bool keep_newlines = false);

// Length of the well-formed UTF-8 sequence that starts at text[i] (1 for any byte below 0x80,
// NUL included), or 0 where the bytes there are not UTF-8 (a stray continuation byte, an
// overlong form, a surrogate, a sequence cut short).
size_t utf8_sequence_length(std::string_view text, size_t i);

}  // namespace cvx::platform
