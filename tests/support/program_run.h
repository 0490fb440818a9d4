// Running the built program as a user would, for the end-to-end tests of several folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cvx_test {

// The built program (CORVANTIX_EXE when set).
std::string program_exe();
// The path in single quotes for a shell command line.
std::string shell_quote(const std::filesystem::path& p);
// A copy of the program installed in `dir` (created), as a player has it: the executable and the
// folders the build puts beside it (assets, mods). Returns the executable's path.
std::filesystem::path install_program(const std::filesystem::path& dir);
// The built program as it lies in the build's folder (with the game.toml the build writes beside
// it), copied once per test process into a private folder removed at the process's end: a run
// writes beside the program (cards, the run report, the exit trace, freeze dumps), and the
// build's folder is no test's to fill. Returns the copy's path.
std::string program_as_built();
// The files the program searches the folders above its own for (game.toml, settings.toml) found
// in `folder` or any folder above it, up to /.
std::vector<std::filesystem::path> strays_above(const std::filesystem::path& folder);
// A fresh, empty folder of the caller's own (the caller removes it) under a base none of whose
// folders up to / holds such a file: CVX_TEST_ROOT when set, else test-roots in the build tree,
// else the system's temporary folder. Throws when every base has one above it.
std::filesystem::path private_root(const std::string& prefix = "cvx_test_");
bool contains(const std::string& text, const std::string& what);
// The slot file of `slot` (a two-digit slot name, or "quick" for -1) in a states folder,
// whatever disc token its name carries ("state_80010000_id<8 hex>_slot03.pst" for the demo);
// an empty path when there is none.
std::filesystem::path slot_file_in(const std::filesystem::path& dir, int slot, const std::string& ext = "pst");

}  // namespace cvx_test
