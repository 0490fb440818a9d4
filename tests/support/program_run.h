// Running the built program as a user would, for the end-to-end tests of several folders.
#pragma once

#include <filesystem>
#include <string>

namespace cvx_test {

// The built program (CORVANTIX_EXE when set).
std::string program_exe();
// The path in single quotes for a shell command line.
std::string shell_quote(const std::filesystem::path& p);
// A copy of the program installed in `dir` (created), as a player has it; returns its path.
std::filesystem::path install_program(const std::filesystem::path& dir);
bool contains(const std::string& text, const std::string& what);

}  // namespace cvx_test
