// The OpenGL renderer's entry as the GPU reaches it.
#include "gpu/ext/gl_renderer_hooks.h"

#include "gl/gl_internal.h"
#include "gl/gl_rt.h"

// The recording table exactly while the render thread runs, the direct one otherwise, once the
// pipeline is ready.
extern "C" const GpuRenderBackend* gl_backend_get(void) {
    if (!glr::s_raster_ok) return nullptr;
    return glr::s_rth_on ? &GL_RT_BACKEND : &GL_BACKEND;
}

extern "C" {
int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
int g_ws_bd_phase_mode = 1;
int g_ws_bd_phase_thresh = 24;
int g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0, g_bdg_off = 0;
int g_bdg_frame_applied = 0, g_bdg_frame_prims = 0;
}

