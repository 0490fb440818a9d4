/* The software rasteriser: draws every PS1 primitive into the CPU-side 1x VRAM by the
 * console's rules (the authoritative copy the game reads back), optionally a second time into a
 * scaled surface and a third time into the current native-wide surface.
 *
 * All operations run on the thread that executes GPU commands; there are no locks. */
#ifndef CVX_GPU_SW_SW_RENDERER_H
#define CVX_GPU_SW_SW_RENDERER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Binding, scale and modes. */
void sw_renderer_init(uint16_t* vram);
void sw_renderer_rebind_vram(uint16_t* vram);
void sw_renderer_set_scale(int scale);
int sw_renderer_scale(void);
void sw_set_faithful_authority(int on);
int sw_faithful_authority(void);
void sw_set_precise_triangle(int on, int x0, int y0, int x1, int y1, int x2, int y2);
void sw_set_perspective_triangle(int on, float q0, float q1, float q2);
uint32_t sw_perspective_triangle_count(void);
void sw_set_texture_filter(int on);
int sw_texture_filter(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_mask, int check_mask);
void sw_set_texture_window(uint32_t window);
void sw_set_color_modulation(int r, int g, int b, int raw_texture);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);

/* VRAM access: everything wraps at 1024 x 512. */
void sw_fill_rect(int x, int y, int w, int h, uint16_t pixel);
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_vram_write(int x, int y, uint16_t pixel);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
int sw_render_display(uint32_t* out, int stride, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h);

/* Triangles. Flat and Gouraud colours are 15-bit; shaded textured colours are 0xBBGGRR. */
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t colour0, int x1, int y1, uint16_t colour1,
                              int x2, int y2, uint16_t colour2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw_texture);

/* Rectangles and lines. */
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t colour0, int x1, int y1, uint16_t colour1);

/* Native-wide surfaces. */
void sw_wide_configure(int width, int offset);
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void sw_wide_set_target(int base);
void sw_wide_disable_target(void);
void sw_wide_clear(int base, int y, int h, uint16_t pixel);
void sw_wide_clear_margins(int base, int y, int h, uint16_t pixel, int flags);
void sw_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h,
                           int r, int g, int b, int raw, int semi_mode);
int sw_render_wide_display(uint32_t* out, int stride, int base, int y, int h);
int sw_wide_dump_full(uint32_t* out, int capacity, int* w, int* h, int base);
int sw_wide_width(void);
void sw_wide_emit_tile(int top, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y,
                       uint16_t texpage, uint32_t colour, int semi, int semi_mode, int raw);

#ifdef __cplusplus

/* Texel bounds shared with the OpenGL renderer. One axis of a triangle, before the 256-texel
 * fold: the minimum and maximum of c; when the coordinate changes along exactly one screen axis
 * (and the triangle is affine with a non-zero area) the bound its gradient points at is pulled
 * in by one. Returns the sign of that gradient (0 when the rule does not apply). */
int sw_tri_axis_bounds(const int xs[3], const int ys[3], const int c[3], int persp, int* lo, int* hi);
/* One axis of a rectangle from its two edge coordinates (the far edge is not sampled), folded. */
void sw_rect_axis_bounds(int a, int b, int* lo, int* hi);
/* The 256-texel block fold: bounds inside one block keep their offsets in it, else 0..255. */
void sw_uv_fold(int lo, int hi, int* out_lo, int* out_hi);
}
#endif

#endif
