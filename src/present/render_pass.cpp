// Render passes are not built yet (present/render_pass.h): no pass is ever active, so every
// read is allowed, and nothing is ever attempted.
#include "present/render_pass.h"

#include <cstring>

#include "machine/mod_memory.h"

extern "C" {

int render_pass_mmio_read_allowed(uint32_t, uint32_t) { return 1; }

RenderPassStats* render_pass_get_stats(RenderPassStats* out) {
    if (!out) return nullptr;
    std::memset(out, 0, sizeof *out);
    // The bus keeps these itself; they stay 0 while no pass stores.
    std::memcpy(out->dropped, g_render_pass_dropped_writes, sizeof out->dropped);
    return out;
}

void render_stereo_get_stats(RenderStereoStats* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->last_eye = -1;
    out->last_failed_eye = -1;
}

// No render-pass layer: the backend cannot run any kind of pass.
unsigned psx_mod_render_pass_status(void) { return 1; }
unsigned psx_mod_render_stereo_status(void) { return 1; }
unsigned psx_mod_render_local_view_status(void) { return 1; }

}  // extern "C"
