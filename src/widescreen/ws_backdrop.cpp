// The native-wide backdrop's entry points as the interpreter reaches them. The backdrop itself
// (its preload, stretched values and diagnostics ring) is not built yet: the preload is never
// on, values pass through unchanged and ring notes are dropped.
#include "widescreen/ws_cull_tables.h"
#include "widescreen/ws_internal.h"

extern "C" {
int32_t g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;

int psx_ws_backdrop_preload(void) { return 0; }
int32_t psx_ws_backdrop_x(int32_t value) { return value; }
int32_t psx_ws_backdrop_value(int32_t value, int, int32_t) { return value; }
void psx_ws_backdrop_ring_note(uint32_t, int, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t,
                               uint32_t) {}

void gpu_ws_reset_all(void) {
    cvx_ws::reset_cull_tables();
    cvx_ws::reset_aspect_tables();
    cvx_ws::g_opt = cvx_ws::Options{};
    cvx_ws::g_lv = cvx_ws::LocalViewport{};
    gpu_ws_set_precise_nclip(0);
    ws_margin_override = -1;
    g_ws_tex_edge_pct = 0;
    ws_clear_reveal = 0;
    gpu_ws_set_gte_sxy_tracking(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_reset_frame_state();
    cvx_ws::refresh_interp_live();
}
}
