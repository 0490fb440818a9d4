/* The post-effect chain on the OpenGL renderer: four "pfx 1" stages (built-in bloom, the player's
 * preset, the two built-in FXAA presets) run over the output rectangle of every VRAM present, the
 * bloom and anti-aliasing settings that switch the built-in stages on, and the mask and depth maps
 * the effects read. */
#ifndef CVX_GL_GL_POST_H
#define CVX_GL_GL_POST_H

#include <stddef.h>
#include <stdint.h>

#include "gl/gl_entry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bloom strength 0 (off) .. 2; PSX_BLOOM, when set and not empty, replaces the argument. */
void gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom(void);
/* Sets a live override of every pass uniform of that name in every stage (at most 16 names). */
void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w);

#ifdef __cplusplus
}
#endif

namespace glr {

enum { PFX_STAGE_BLOOM = 0, PFX_STAGE_USER = 1, PFX_STAGE_FXAA = 2, PFX_STAGE_FXAA_HQ = 3, PFX_STAGES = 4 };

/* The size a pass draws at: the output for the last pass, else the output times its scale,
 * truncated, at least 1 pixel. */
void pfx_pass_size(int out_w, int out_h, float scale, int last, int* w, int* h);
/* The output rectangle (GL window coordinates) clipped to a W x H window; 0 when what is left is
 * too small for the effects (7 pixels or less either way). */
int pfx_clip_rect(int W, int H, int* x, int* y, int* w, int* h);
/* Which stages the settings switch on, bit i for stage i. */
unsigned pfx_enabled_stages();
int pfx_stage_load(int stage);
/* Whether a loaded, working stage reads the mask (depth 0) or the depth map (depth 1). */
int pfx_stage_uses(int stage, int depth);

/* Runs the enabled stages over the output rectangle (GL window coordinates, bottom-left origin) of
 * framebuffer 0, for presents of path code `path`, and counts them. */
void pfx_run(int path, int x, int y, int w, int h);
/* Notes the surface the picture came from (mask and depth maps); the extent is the surface's size
 * in the units of the rectangle. */
GLuint postfx_note_source(GLuint fbo, GLuint tex, float extent_w, float extent_h, int x, int y, int w, int h);
void pfx_rect_px(GLuint tex, float extent_w, float extent_h, int x, int y, int w, int h, int rect[4], int* tw, int* th);
void pfx_mask_wanted_update();
/* Per present: build the output-space mask / depth map for a cw x ch output; 1 when valid. */
int pfx_prepare_mask(int cw, int ch);
int pfx_prepare_depth(int cw, int ch);
void pfx_sources_clear();
extern GLuint s_mask_tex, s_depth_tex;
extern int s_pfx_depth_on;
extern float s_bloom;
extern int s_post_aa;
/* Shared post vertex stage: a triangle covering the viewport, v_uv mapped through u_uv_rect. */
extern const char* const PFX_POST_VS;
/* Kinds of pfx_tex_alloc besides the pass formats (0 RGBA8, 1 RGBA16F). */
enum { PFX_TEX_R8 = -1, PFX_TEX_R32F = -2 };
void pfx_tex_alloc(GLuint* tex, int w, int h, int kind, int nearest);
/* A new context: forgets every GL name and size; parsed stages stay (their programs are built
 * again on the next present). */
void post_gl_forget();
/* Renderer shutdown: forgets every GL name and size and every parsed stage (each is parsed again
 * on its next run). */
void post_state_reset();
/* Deletes the GL objects of every stage and map (context still current). */
void post_free_all();
/* The centre of a native-wide present, from the scaled VRAM surface, covering [x0, x1) of the
 * output width (fractions). */
void pfx_note_centre(GLuint fbo, GLuint rb, const int rect[4], int tw, int th, float x0, float x1);
int s_pfx_user_path_set();
void post_masks_reset();
void post_masks_free();

}  // namespace glr

#endif
