#include "debug/watchpoints.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/cpu_probes.h"
#include "debug/debug_history.h"
#include "debug/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "machine/memory.h"

namespace {

struct WatchpointSlot {
    uint32_t addr;
    uint8_t last;
    int32_t active;
};
WatchpointSlot s_watchpoints[8];

int s_dirty_break_active = 0;
uint32_t s_dirty_break_lo = 0, s_dirty_break_hi = 0;
uint64_t s_dirty_break_hits = 0;
uint32_t s_dirty_break_target = 0, s_dirty_break_ra = 0, s_dirty_break_a0 = 0, s_dirty_break_a1 = 0,
         s_dirty_break_a2 = 0, s_dirty_break_a3 = 0, s_dirty_break_sp = 0, s_dirty_break_frame = 0;

// Dirty-break keys: hex after an optional 0x, not masked.
bool hex_key(const char* line, const char* key, uint32_t* out) {
    char buf[40];
    if (!json_get_str(line, key, buf)) return false;
    const char* p = buf;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    *out = static_cast<uint32_t>(std::strtoul(p, nullptr, 16));
    return true;
}

}  // namespace

extern "C" {

void watchpoints_reset(void) { std::memset(s_watchpoints, 0, sizeof s_watchpoints); }

int debug_server_check_watchpoints(void) {
    if (debug_server_fmv_quiet() || !debug_server_is_connected()) return 0;
    int changes = 0;
    for (WatchpointSlot& w : s_watchpoints) {
        if (!w.active) continue;
        const uint8_t now = psx_read_byte(w.addr);
        if (now == w.last) continue;
        debug_server_send_fmt("{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\",\"frame\":%llu}",
                              w.addr, w.last, now, (unsigned long long)s_frame_count);
        w.last = now;
        ++changes;
    }
    return changes;
}

int debug_server_dirty_break_maybe_pause(uint32_t pc, CPUState* cpu) {
    cyc_watch_observe(pc);
    if (!s_dirty_break_active || pc < s_dirty_break_lo || pc >= s_dirty_break_hi) return 0;
    ++s_dirty_break_hits;
    s_dirty_break_active = 0;
    s_dirty_break_target = pc;
    s_dirty_break_ra = cpu ? cpu->gpr[31] : 0;
    s_dirty_break_a0 = cpu ? cpu->gpr[4] : 0;
    s_dirty_break_a1 = cpu ? cpu->gpr[5] : 0;
    s_dirty_break_a2 = cpu ? cpu->gpr[6] : 0;
    s_dirty_break_a3 = cpu ? cpu->gpr[7] : 0;
    s_dirty_break_sp = cpu ? cpu->gpr[29] : 0;
    s_dirty_break_frame = static_cast<uint32_t>(s_frame_count);
    return 1;
}

void handle_watch(int id, const char* line) {
    uint32_t addr = 0;
    if (!json_get_hex_u32(line, "addr", &addr)) {
        debug_server_send_error(id, "missing addr");
        return;
    }
    for (int i = 0; i < 8; ++i) {
        WatchpointSlot& w = s_watchpoints[i];
        if (w.active) continue;
        w.addr = addr;
        w.last = psx_read_byte(addr);
        w.active = 1;
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, addr);
        return;
    }
    debug_server_send_error(id, "all watchpoint slots full (max 8)");
}

void handle_unwatch(int id, const char* line) {
    uint32_t addr = 0;
    if (!json_get_hex_u32(line, "addr", &addr)) {
        debug_server_send_error(id, "missing addr");
        return;
    }
    for (WatchpointSlot& w : s_watchpoints)
        if (w.active && w.addr == addr) {
            w.active = 0;
            debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
            return;
        }
    debug_server_send_error(id, "watchpoint not found");
}

void handle_dirty_break_range(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    if (!hex_key(line, "lo", &lo)) {
        debug_server_send_error(id, "missing lo");
        return;
    }
    if (!hex_key(line, "hi", &hi)) {
        debug_server_send_error(id, "missing hi");
        return;
    }
    if (lo >= hi) {
        debug_server_send_error(id, "invalid range");
        return;
    }
    s_dirty_break_lo = lo;
    s_dirty_break_hi = hi;
    s_dirty_break_target = s_dirty_break_ra = s_dirty_break_a0 = s_dirty_break_a1 = 0;
    s_dirty_break_a2 = s_dirty_break_a3 = s_dirty_break_sp = s_dirty_break_frame = 0;
    s_dirty_break_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_dirty_break_clear(int id, const char*) {
    s_dirty_break_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_dirty_break_state(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
                          "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                          "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
                          id, s_dirty_break_active ? "true" : "false", s_dirty_break_lo, s_dirty_break_hi,
                          (unsigned long long)s_dirty_break_hits, s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a0,
                          s_dirty_break_a1, s_dirty_break_a2, s_dirty_break_a3, s_dirty_break_sp, s_dirty_break_frame);
}

}  // extern "C"
