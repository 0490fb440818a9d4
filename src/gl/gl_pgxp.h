/* PGXP on the OpenGL renderer: the depth buffer for opaque 3D triangles and when it is cleared,
 * seam widening of 3D triangles, the triangle log, and projected (clip-space) triangles. */
#ifndef CVX_GL_GL_PGXP_H
#define CVX_GL_GL_PGXP_H

#include <stdint.h>
#include <stdio.h>

#include "gl/gl_entry.h"
#include "gpu/ext/gl_renderer_hooks.h"

void gl_renderer_set_pgxp_depth(int on);
int gl_renderer_get_pgxp_depth(void);
void gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_get_pgxp_color_perspective(void);
void gl_renderer_set_pgxp_seam(int mode);
int gl_renderer_get_pgxp_seam(void);
void gl_renderer_set_pgxp_depth_threshold(float threshold);
int gl_renderer_pgxp_render_wanted(void);
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]);
void gl_renderer_pgxp_render_stats(uint64_t* tris, uint64_t* clears, uint64_t* seams);
/* A projected triangle: per vertex X, Y, W (screen x = X/W, y = Y/W in VRAM pixels of the current
 * wide target's space), u, v (texels), r, g, b (0..1). */
void gl_renderer_draw_projected_triangle(const double vertices[3][8], uint16_t tpage, uint16_t clut_x, uint16_t clut_y,
                                         int raw, int semi, int perspective);

namespace glr {

enum DepthClearReason { DCR_SETTING = 0, DCR_AREA, DCR_FILL, DCR_JUMP, DCR_PRESENT };

extern int s_pgxp_depth, s_pgxp_seam, s_pgxp_render_wanted;
extern float s_pgxp_depth_threshold;
extern uint64_t s_depth_clear_reason[5], s_depth_tris, s_depth_clears, s_seam_tris;

int pgxp_tri_depth_mode(int semi);
void depth_before_tri();
/* Lazily requested clears (draw area, fill, present): only once depth has been used. */
void depth_request_clear(int reason);
/* GL depth state around a batch draw of depth mode `mode`, for the program whose u_zbias is
 * `loc_zbias`; the restore draws the batch's `count` vertices again writing depth. */
void depth_apply_ex(int mode, GLint loc_zbias);
void depth_restore_ex(int mode, GLint loc_zbias, GLint loc_semipass, int count);
float pgxp_seam_width();
int seam_expand(float xs[3], float ys[3], float width, float bary[9]);
void seam_attr(const float bary[9], float* attr, int stride, int count, const float* weights);
void seam_sz(const float bary[9], float sz[3]);
FILE* pgxp_tri_log();
/* One log line for a triangle as drawn: letter ('T' textured, 'G' untextured), depth mode, semi
 * mode, depth-valid flag, the three drawn positions (xs, ys `stride` floats apart) with the
 * unwidened sz, then the draw area. */
void pgxp_tri_log_line(char letter, int depth_mode, int semi, const float* pos, int stride);
/* Clips a clip-space triangle against W >= 1 and the four side planes; returns the vertex count
 * (0 or 3..8) written to out. */
int clip_projected(const double in[3][8], double left, double right, double top, double bottom, double out[8][8]);

}  // namespace glr

#endif
