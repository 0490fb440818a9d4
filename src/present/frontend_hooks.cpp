// No window, menu or on-screen display exists yet: see frontend_hooks.h.
#include "present/frontend_hooks.h"

#include <cstdio>

#include "debug/post_load_probe.h"
#include "state/replay_session.h"
#include "gl/gl_renderer.h"
#include "mods/mod_plan_memory.h"
#include "present/present_cadence.h"
#include "state/savestate_menu.h"

namespace {
psx_frontend_listener_fn s_listener = nullptr;
int s_state_loaded = 0;  // a state was loaded since the program started
uint64_t s_timeline_epoch = 0;  // advances at every state or rewind load

void tell(PsxFrontendEvent e, int a, int b, int c, const char* text) {
    if (s_listener) s_listener(e, a, b, c, text);
}
}  // namespace

extern "C" {

void psx_frontend_set_listener(psx_frontend_listener_fn listener) { s_listener = listener; }

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    std::fprintf(stderr, "osd: %s slot %d %s\n", is_load ? "load" : "save", slot, ok ? "ok" : "failed");
    if (!is_load && ok) psx_savestate_menu_note_slots_changed();
    tell(PSX_FE_NOTIFY, is_load, slot, ok, nullptr);
}

void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text) {
    std::fprintf(stderr, "osd: %s\n", text ? text : "");
    tell(PSX_FE_REFUSED, is_load, slot, 3000, text);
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
    post_load_probe_arm();
    if (g_gl_active) gl_renderer_invalidate_present();
    tell(PSX_FE_LOADED, 0, 0, 0, nullptr);
}
int psx_frontend_state_was_loaded(void) { return s_state_loaded; }
void psx_frontend_on_rb_snap_loaded(void) {
    ++s_timeline_epoch;
    if (g_gl_active) gl_renderer_invalidate_present();
    tell(PSX_FE_RB_LOADED, 0, 0, 0, nullptr);
}
uint64_t psx_frontend_timeline_epoch(void) { return s_timeline_epoch; }

void psx_frontend_note_osd(const char* text, int milliseconds) {
    if (!text || !*text) return;
    tell(PSX_FE_OSD, milliseconds > 0 ? milliseconds : 2000, 0, 0, text);
}


}  // extern "C"
