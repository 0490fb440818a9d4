// The overlay toolchain command as an argument list: the configured text is split into words by
// one fixed rule and never reaches a shell, so no character in it has a shell meaning.
#pragma once

#include <string>
#include <vector>

namespace cvx::overlay {

// Blanks (spaces and tabs) separate words; double quotes group and may hold blanks; inside
// quotes only \" and \\ are escapes. Nothing else is special. False (with `error`) for an
// unclosed quote, a control character or no words at all.
bool split_command_words(const std::string& text, std::vector<std::string>* words, std::string* error);

// argv[0] as the child will be started: a name holding "/" as it is, else the first executable
// match in the colon-separated `path_list`. Empty when nothing matches.
std::string resolve_program(const std::string& name, const std::string& path_list);

// True when `text` holds a byte below 0x20 or 0x7f: such a path is refused.
bool has_control_character(const std::string& text);

// Configures autocompile with a command already in words (the toolchain folder's command):
// the same checks as a configured text, without the word rule.
void autocompile_configure_words(const std::vector<std::string>& words, const std::string& working_directory);

}  // namespace cvx::overlay
