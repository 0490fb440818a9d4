#include "debug/debug_session.h"
#include "platform/env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void (*s_shutdown_cb)(void) = nullptr;
CPUState* s_cpu = nullptr;
char s_exit_origin[48];
}  // namespace

extern "C" {

void debug_server_set_shutdown_callback(void (*callback)(void)) { s_shutdown_cb = callback; }

void debug_server_apply_request(int port) {
    // No request flag exists before the server does: only the environment can ask for it.
    const bool want = cvx::platform::env_get("PSX_DEBUG_SERVER") == "1";
    static bool reported = false;
    if (want && !reported) {
        reported = true;
        std::fprintf(stderr, "corvantix: debug server requested on port %d, but it is not built in this program\n", port);
    }
}

void debug_server_set_cpu(CPUState* cpu) { s_cpu = cpu; }

void psx_crash_trace_set_exit_origin(const char* token) {
    std::snprintf(s_exit_origin, sizeof s_exit_origin, "%s", token ? token : "");
}

const char* psx_crash_trace_exit_origin(void) { return s_exit_origin[0] ? s_exit_origin : nullptr; }

}  // extern "C"
