// A cross-compiled guest program run by the built program as a player runs a disc: the guest's
// PS-X EXE on a genisoimage disc, a copy of the program in a fresh folder, started headless
// without a game configuration.
#pragma once

#include <string>

namespace cvx_test {

struct GuestDiscRun {
    int status = -1;     // the program's exit status
    std::string output;  // its standard output and error together
};

// Runs tests/guest/<guest>.c|S to its end (`env`: "NAME=value ..." put before the command,
// `args`: more options after the program's own, `disc_args`: more options of make_disc.py, such
// as further files).
GuestDiscRun run_guest_disc(const std::string& guest, const std::string& env = "", const std::string& args = "",
                            const std::string& disc_args = "");

}  // namespace cvx_test
