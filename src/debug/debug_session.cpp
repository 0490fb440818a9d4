#include "debug/debug_session.h"

#include <cstdio>
#include <cstdlib>

#include "machine/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/guest_cycle_profile.h"
#include "platform/env.h"

namespace {
void (*s_shutdown_cb)(void) = nullptr;
int s_requested = 0;
const char* s_exit_origin = "unknown";
int s_exit_status = -1;

int env_wish() {
    const auto v = cvx::platform::env_get("PSX_DEBUG_SERVER");
    if (v && *v == "0") return 0;
    if (v && *v == "1") return 1;
    if (v) {
        // Any other value chooses nothing: said once, so the player knows it was not taken.
        static bool said = false;
        if (!said) {
            said = true;
            std::fprintf(stderr,
                         "corvantix: PSX_DEBUG_SERVER=%s is neither 0 nor 1; not taken (the debug server follows "
                         "--debug-server and the settings)\n",
                         v->c_str());
        }
    }
    return -1;
}
}  // namespace

extern "C" {

void debug_server_set_shutdown_callback(void (*callback)(void)) { s_shutdown_cb = callback; }

int debug_server_request(int flag) {
    s_requested = flag != 0 ? 1 : 0;
    return s_requested;
}

int debug_server_requested(void) {
    const int e = env_wish();
    return e >= 0 ? e : s_requested;
}

void debug_server_apply_request(int port) {
    int up = 0;
    debug_server_get_status(&up, nullptr, nullptr);
    if (debug_server_requested()) {
        if (!up) debug_server_init(port);
    } else if (up) {
        debug_server_shutdown();
    }
}

// The history stores are not set up here: they cost hundreds of megabytes and only the
// server's commands read them, so the first command that reads them sets them up.
void debug_server_set_cpu(CPUState* cpu) {
    debug_cpu_ptr = cpu;
    if (cpu) guest_cycle_profile_install();
}

void debug_server_run_shutdown_and_exit(int status) {
    s_exit_status = status;
    if (s_shutdown_cb)
        s_shutdown_cb();
    else
        debug_server_shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

void psx_crash_trace_set_exit_origin(const char* token) {
    if (token) s_exit_origin = token;
}

const char* psx_crash_trace_exit_origin(void) { return s_exit_origin; }

void psx_crash_trace_set_exit_status(int status) { s_exit_status = status; }
int psx_crash_trace_exit_status(void) { return s_exit_status; }

}  // extern "C"
