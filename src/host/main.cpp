// corvantix: the program entry. Everything start-up does lives in host/session.cpp so that its
// pieces can be tested; this file only answers --help and hands over the arguments.
#include <cstdio>

#include "machine/crash_trace.h"
#include "host/cmdline.h"
#include "host/debug_server_hooks.h"
#include "host/session.h"
#include "platform/process_info.h"

int main(int argc, char** argv) {
    // Asking for the options starts nothing: no crash handlers (they leave a run report), no
    // launcher, no regional hand-over.
    if (CorvantixV4::command_line_asks_help(argc, argv)) {
        std::fputs(CorvantixV4::command_line_help_text(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // First: every later thread inherits the blocked SIGINT/SIGTERM, and a crash anywhere in
    // start-up still leaves a run report.
    psx_crash_trace_install_handlers();
    cvx::platform::raise_descriptor_limit();
    const int status = CorvantixV4::psx_host_program_main(argc, argv);
    // The run report the exit handler writes says the status the program ends with.
    psx_crash_trace_set_exit_status(status);
    return status;
}
