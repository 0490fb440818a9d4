// corvantix: the program entry. Everything start-up does lives in host/session.cpp so that its
// pieces can be tested; this file only hands over the arguments.
#include "debug/crash_trace.h"
#include "host/session.h"

int main(int argc, char** argv) {
    // First: every later thread inherits the blocked SIGINT/SIGTERM, and a crash anywhere in
    // start-up still leaves a run report.
    psx_crash_trace_install_handlers();
    return CorvantixV4::psx_host_program_main(argc, argv);
}
