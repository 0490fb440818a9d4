// Least version of the OpenGL renderer's entry: nothing to offer yet.
#include "gpu/ext/gl_renderer_hooks.h"

extern "C" const GpuRenderBackend* gl_backend_get(void) { return nullptr; }

extern "C" {
int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
int gl_renderer_texture_banks_supported(void) { return 0; }
}
