/* The OpenGL renderer as the GPU reaches it. Least version: this build has no OpenGL renderer,
 * so no backend table is offered and the GPU falls back to the software rasteriser. */
#ifndef CVX_GPU_EXT_GL_RENDERER_HOOKS_H
#define CVX_GPU_EXT_GL_RENDERER_HOOKS_H

#include "gpu/gpu_render.h"

#ifdef __cplusplus
extern "C" {
#endif

/* No OpenGL renderer here: always none. */
const GpuRenderBackend* gl_backend_get(void);
/* Backdrop stretch switches of the renderer core (on, automatic factor), read by the software
 * passes before they ask psx_ws_prim_in_backdrop. */
extern int g_ws_bd_stretch_on;
extern int g_ws_bd_stretch_pct;
/* No texture banks without the OpenGL renderer. */
int gl_renderer_texture_banks_supported(void);

#ifdef __cplusplus
}
#endif

#endif
