/*
 * Makes a disc around the guest program, installs the built program beside it in a scratch folder
 * and runs it there under a shell, collecting its status and output.
 */
#include "support/guest_disc_run.h"

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace cvx_test {

GuestDiscRun run_guest_disc(const std::string& guest, const std::string& env, const std::string& args,
                            const std::string& disc_args) {
    TempDir tmp;
    GuestDiscRun r;
    const std::string exe = std::string(CVX_GUEST_DIR) + "/" + guest + ".exe";
    if (run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " + shell_quote(tmp / "disc") +
                        " --file-from ABCD_123.45=" + shell_quote(exe) + " " + disc_args + " >/dev/null 2>&1") != 0) {
        // The status keeps its initial -1 here, since the program never started.
        r.output = "could not make the disc";
        return r;
    }
    const auto bin = install_program(tmp / "bin");
    // Run from inside the scratch folder, so files written by relative path vanish with it. A run
    // cut off by the 60-second timeout reports status 124.
    r.status = run_command("cd " + shell_quote(tmp.path()) + " && " + env + " SDL_AUDIODRIVER=dummy timeout 60 " +
                               shell_quote(bin) + " --no-launcher --headless --disc " +
                               shell_quote(tmp / "disc" / "disc.iso") + " " + args + " 2>&1",
                           &r.output);
    return r;
}

}  // namespace cvx_test
