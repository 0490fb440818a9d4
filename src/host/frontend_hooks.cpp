// What the save-state service and rewind tell the player and the presenters.
#include "state/frontend_hooks.h"

#include <cstdio>

#include "host/debug_server_hooks.h"
#include "state/replay_session.h"
#include "gl/gl_renderer.h"
#include "mods/mod_plan_memory.h"
#include "gl/present_cadence.h"
#include "state/savestate_menu.h"
#include "gpu/gpu.h"
#include "host/local_mouse.h"
#include "host/pad_hooks.h"
#include "host/psx_sdl_audio.h"
#include "host/video_resolution.h"
#include "netplay/netplay_interface.h"
#include "osd/host_osd.h"
#include "gl/sw_present.h"

namespace {
psx_frontend_listener_fn s_listener = nullptr;
// While a notification shows its own text, the listener already has the notification itself:
// the OSD copy is not handed on a second time.
thread_local int s_in_notification = 0;
int s_state_loaded = 0;  // a state was loaded since the program started
uint64_t s_timeline_epoch = 0;  // advances at every state or rewind load

void tell(PsxFrontendEvent e, int a, int b, int c, const char* text) {
    if (s_listener) s_listener(e, a, b, c, text);
}
}  // namespace

extern "C" {

void psx_frontend_set_listener(psx_frontend_listener_fn listener) { s_listener = listener; }

// Slots carry one number for the player everywhere: the one in the file name, PSX_LOAD_SLOT, the
// debug server, the save-state menu and these texts (0 to 11).
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    const bool quick = slot == 12;
    char text[64];
    if (!is_load && ok) {
        psx_savestate_menu_note_slots_changed();  // the grid shows the new thumbnail
        if (quick) std::snprintf(text, sizeof text, "Quick saved");
        else std::snprintf(text, sizeof text, "Saved slot %d", slot);
    } else if (ok) {
        // Buttons still held from the menu must not reach the restored game.
        psx_local_mouse_reset();
        savestate_input_guard_arm(90, 700);
        if (quick) std::snprintf(text, sizeof text, "Quick loaded");
        else std::snprintf(text, sizeof text, "Loaded slot %d", slot);
    } else if (is_load) {
        if (quick) std::snprintf(text, sizeof text, "Quick load failed");
        else std::snprintf(text, sizeof text, "Load failed slot %d", slot);
    } else {
        if (quick) std::snprintf(text, sizeof text, "Quick save failed");
        else std::snprintf(text, sizeof text, "Save failed slot %d", slot);
    }
    tell(PSX_FE_NOTIFY, is_load, slot, ok, nullptr);
    ++s_in_notification;
    host_osd_push_about("save state", text, 2000);
    --s_in_notification;
}

void psx_frontend_on_savestate_failed(int is_load, int slot, const char* text) {
    if (!text || !*text) return psx_frontend_on_savestate_notify(is_load, slot, 0);
    tell(PSX_FE_NOTIFY, is_load, slot, 0, nullptr);
    ++s_in_notification;
    host_osd_push_about("save state", text, 3000);
    --s_in_notification;
}

void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text) {
    tell(PSX_FE_REFUSED, is_load, slot, 3000, text);
    ++s_in_notification;
    if (text && *text) host_osd_push_about("save state", text, 3000);
    --s_in_notification;
}

// A loaded state or rewind snapshot changes what VRAM shows: the OpenGL presenter must not skip
// the coming frames as unchanged, nor show the picture it held from before; and the HD movie
// matcher must look for its place again (a new timeline epoch).
void psx_frontend_on_savestate_loaded(void) {
    // A loaded state ends a recording and means the machine is no longer at power-on.
    replay_session_on_state_restore();
    // The loaded RAM may lack the mod plan's writes (or hold them): the plan is checked again.
    mod_runtime_on_savestate_loaded();
    s_state_loaded = 1;
    ++s_timeline_epoch;
    psx_local_mouse_reset();
    // Presentation restarts as after a discontinuity: the restored picture is shown at once.
    present_force_after_load();
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    if (g_gl_active) {
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
    }
    post_load_probe_arm();
    dynres_note_state_load();
    tell(PSX_FE_LOADED, 0, 0, 0, nullptr);
}
int psx_frontend_state_was_loaded(void) { return s_state_loaded; }
void psx_frontend_on_rb_snap_loaded(void) {
    ++s_timeline_epoch;
    g_audio_cycle_resync = 1;
    if (g_gl_active) {
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
    }
    psx_netplay_on_rb_snap_loaded();
    tell(PSX_FE_RB_LOADED, 0, 0, 0, nullptr);
}
uint64_t psx_frontend_timeline_epoch(void) { return s_timeline_epoch; }

void psx_frontend_note_osd(const char* text, int milliseconds) {
    if (!text || !*text || s_in_notification) return;
    tell(PSX_FE_OSD, milliseconds > 0 ? milliseconds : 2000, 0, 0, text);
}


}  // extern "C"
