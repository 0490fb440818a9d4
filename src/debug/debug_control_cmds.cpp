// Save-state requests, the turbo flag and the refusals of the former execution commands: the
// debug server never pauses, steps or runs the guest to a frame.
#include "debug/debug_control_cmds.h"

#include <cstdio>
#include <cstring>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "gpu/gpu_vram_dirty.h"
#include "state/boot_state.h"
#include "machine/host_polls.h"
#include "state/rewind.h"
#include "state/savestate.h"

namespace {
int s_turbo_enabled = 0;
}

extern "C" {

int debug_server_turbo_enabled(void) { return s_turbo_enabled ? 1 : 0; }

void handle_savestate(int id, const char* line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0) return debug_server_send_error(id, "missing slot");
    if (slot > 11)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}", id, slot, 11);
    char op[16];
    if (!json_get_str(line, "op", op)) return debug_server_send_error(id, "missing op");
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0) return debug_server_send_error(id, "op must be save|load");
    // A netplay guest never takes states; otherwise the request goes straight to the save-state
    // module, which does its own checks.
    if (psx_netplay_active()) return debug_server_send_error(id, "savestate refused (netplay guest; host-only)");
    SavestateStatus before;
    savestate_get_status(&before);
    const bool save_was_pending = before.pending && savestate_pending();
    const int ok = save ? savestate_request_save_protocol(slot) : savestate_request_load_protocol(slot);
    if (!ok)
        return debug_server_send_error(
            id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
    // The request is only queued: the answer names the savestate_status generation at which it
    // has finished (a queued save runs first, so a load queued behind one finishes one later).
    const uint32_t done_at = before.generation + 1u + ((!save && save_was_pending) ? 1u : 0u);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d,\"queued\":true,\"generation\":%u}", id,
                          op, slot, done_at);
}

void handle_savestate_status(int id, const char*) {
    char buf[4096];  // the status's whole reason escaped: it quotes slot paths
    savestate_status_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
}

void handle_rewind_status(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u,"
                          "\"hd_residency_bytes\":%llu,\"vram_dirty_tracking\":%s,\"vram_rows_copied\":%u}\n",
                          id, psx_rewind_enabled() ? "true" : "false", psx_rewind_is_open() ? "true" : "false",
                          psx_rewind_title_blocked() ? "true" : "false", psx_rewind_snap_count(),
                          static_cast<unsigned long long>(psx_rewind_hd_residency_bytes()),
                          gpu_vram_dirty_tracking() ? "true" : "false", boot_state_last_vram_payload_rows());
}

void handle_turbo(int id, const char* line) {
    int v = json_get_int(line, "enabled", -1);
    if (v < 0) v = json_get_int(line, "on", -1);
    if (v < 0) return debug_server_send_error(id, "missing enabled");
    s_turbo_enabled = v != 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

void handle_turbo_state(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

void handle_run_to_frame(int id, const char*) {
    debug_server_send_error(
        id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

void handle_step(int id, const char*) {
    debug_server_send_error(id,
                            "step is removed; query a ring buffer over the window of interest instead of advancing N "
                            "frames synchronously");
}

void handle_pause(int id, const char*) {
    debug_server_send_error(id,
                            "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) "
                            "instead of synthesizing a snapshot");
}

void handle_continue(int id, const char*) {
    debug_server_send_error(id, "continue is removed (pause is removed; nothing to resume)");
}

}  // extern "C"
