#include "debug/ring_arming.h"

#include <cstring>

#include "debug/debug_history.h"
#include "debug/display_ring.h"
#include "debug/memory_traces.h"
#include "debug/phase_sampler.h"
#include "debug/write_trace.h"
#include "platform/env.h"
#include "sio/sio_ctrl_trace.h"
#include "sio/sio_diag.h"

namespace {

unsigned s_armed = 0;

// A name ending in '_' is a prefix: it covers every command it begins.
struct Need {
    const char* name;
    unsigned rings;
};
constexpr Need kNeeds[] = {
    {"wtrace_all_", DEBUG_RING_MEMORY | DEBUG_RING_ALL_WRITES},
    {"wtrace_", DEBUG_RING_MEMORY},
    {"mmio_", DEBUG_RING_MEMORY},
    {"rtrace_", DEBUG_RING_MEMORY},
    {"gp1_dump", DEBUG_RING_MEMORY},
    {"card_trace_dump", DEBUG_RING_MEMORY},
    {"record_frame", DEBUG_RING_MEMORY},
    {"record_frame_dump", DEBUG_RING_MEMORY},
    {"record_reads_dump", DEBUG_RING_MEMORY},
    {"frame_fingerprint", DEBUG_RING_HISTORY | DEBUG_RING_MEMORY},
    {"history", DEBUG_RING_HISTORY},
    {"get_frame", DEBUG_RING_HISTORY},
    {"frame_range", DEBUG_RING_HISTORY},
    {"frame_timeseries", DEBUG_RING_HISTORY},
    {"first_failure", DEBUG_RING_HISTORY},
    {"read_frame_ram", DEBUG_RING_HISTORY},
    {"set_snapshot", DEBUG_RING_HISTORY},
    {"get_snapshots", DEBUG_RING_HISTORY},
    {"display_ring_", DEBUG_RING_DISPLAY},
    {"sio_ctrl_reg_", DEBUG_RING_SIO},
    {"sio_burst_stats", DEBUG_RING_SIO},
    {"phase_profile", DEBUG_RING_PHASE},
    {"phase_hot", DEBUG_RING_PHASE},
};

bool ends_with(const char* s, const char* tail) {
    const size_t n = std::strlen(s), t = std::strlen(tail);
    return n >= t && std::strcmp(s + n - t, tail) == 0;
}

// Emptying or disarming a recorder is no reason to start one the client never asked for.
bool clears(const char* name) {
    return ends_with(name, "_clear") || ends_with(name, "_reset") || std::strstr(name, "disarm") ||
           std::strcmp(name, "wtrace_del") == 0;
}

bool env_set(const char* name) {
    const auto v = cvx::platform::env_get(name);
    return v && !v->empty();
}

}  // namespace

extern "C" {

unsigned debug_rings_for_command(const char* name) {
    if (!name || clears(name)) return 0;
    for (const Need& n : kNeeds) {
        const size_t len = std::strlen(n.name);
        const bool prefix = n.name[len - 1] == '_';
        if (prefix ? std::strncmp(name, n.name, len) == 0 : std::strcmp(name, n.name) == 0) return n.rings;
    }
    return 0;
}

unsigned debug_rings_arm(unsigned rings) {
    unsigned fresh = rings & ~s_armed & ~DEBUG_RING_DISPLAY;
    // The display ring keeps its own switch (PSX_DISPLAY_RING may keep it always on or off).
    if ((rings & DEBUG_RING_DISPLAY) && display_ring_arm()) fresh |= DEBUG_RING_DISPLAY;
    if (fresh & DEBUG_RING_HISTORY) debug_history_server_started();
    if (fresh & (DEBUG_RING_MEMORY | DEBUG_RING_ALL_WRITES)) {
        debug_server_history_init();
        if (!(s_armed & DEBUG_RING_MEMORY)) memory_traces_arm();
    }
    if (fresh & DEBUG_RING_ALL_WRITES) write_trace_arm_all_writes();
    if (fresh & DEBUG_RING_SIO) {
        sio_ctrl_trace_arm();
        sio_burst_stats_arm();
    }
    if (fresh & DEBUG_RING_PHASE) phase_sampler_start();
    s_armed |= rings & ~DEBUG_RING_DISPLAY;
    if (rings & DEBUG_RING_ALL_WRITES) s_armed |= DEBUG_RING_MEMORY;
    return fresh;
}

unsigned debug_rings_armed(void) { return s_armed | (display_ring_armed() ? DEBUG_RING_DISPLAY : 0u); }

void debug_rings_arm_from_env(void) {
    unsigned rings = 0;
    // A tool comparing whole runs wants every recorder from the first frame on.
    const auto all = cvx::platform::env_get("PSX_DEBUG_RECORD_ALL");
    if (all && *all == "1") rings |= DEBUG_RING_HISTORY | DEBUG_RING_MEMORY | DEBUG_RING_ALL_WRITES | DEBUG_RING_SIO;
    // A requested freeze dump holds the frame history and the write rings: asking for one is a
    // use of them.
    if (env_set("PSX_DUMP_AT_FRAME")) rings |= DEBUG_RING_HISTORY | DEBUG_RING_MEMORY | DEBUG_RING_ALL_WRITES;
    // The one-frame record and the read watch are filled by the bus hooks; extra boot ranges
    // name what the write rings are to hold from the first store on.
    if (env_set("PSX_RECORD_FRAME") || env_set("PSX_READ_WATCH") || env_set("PSX_WTRACE_BOOT_RANGES"))
        rings |= DEBUG_RING_MEMORY;
    if (rings) debug_rings_arm(rings);
}

void debug_rings_reset_for_test(void) { s_armed = 0; }

}  // extern "C"
