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

}  // namespace cvx::platform
