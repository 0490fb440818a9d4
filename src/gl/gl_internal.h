/* State shared by the files of the OpenGL renderer core. Everything here is touched only by the
 * thread that holds the GL context. */
#ifndef CVX_GL_GL_INTERNAL_H
#define CVX_GL_GL_INTERNAL_H

#include <stdint.h>

#include <atomic>
#include <string>

#include "gl/gl_entry.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_render.h"

struct SDL_Window;
struct GpuHdTextureImage;

namespace glr {

/* ---- context, scale, surfaces and programs ---- */
extern SDL_Window* s_win;
extern void* s_ctx;
extern int s_raster_ok;
extern int s_vendor_nvidia;
/* The swap interval in force (after the driver's refusals and the blocked-swap fallback); written
 * where the context is current, read by the host without holding the render thread. */
extern std::atomic<int> s_swap_interval;
/* SDL_GL_SetSwapInterval, or a test's fake driver. */
extern int (*s_set_interval)(int);
extern uint16_t* s_vram;
extern int s_req_scale, s_out_scale, s_hr_scale, s_hr_alloc, s_gl_max_dim;
extern uint64_t s_vram_budget;
extern int s_scale_clamp_reason, s_scale_alloc_retries, s_hiw;
extern float s_shift_hr, s_shift_hi;

extern GLuint s_raw_tex, s_raw_fbo, s_hr_tex, s_hr_rb, s_hr_fbo, s_up_tex;
extern GLuint s_scratch_tex, s_scratch_fbo;
extern int s_scratch_w, s_scratch_h;
extern GLuint s_present_tex;
extern uint8_t* s_conv;

extern GLuint s_present_prog, s_geo_prog, s_tex_prog, s_blit_prog, s_blit_hi_prog, s_pack_prog, s_stencil_prog;
extern GLuint s_geo_vao, s_geo_vbo, s_blit_vao, s_blit_vbo, s_present_vao, s_empty_vao;

/* Uniform locations looked up once after linking. */
struct GeoUniforms {
    GLint shift, xoff, xhalf, xscale, xcenter, zbias, bcls, badd, dither, accurate, exact, rows;
};
struct BlitUniforms {
    GLint src, stp_pass, maskset, src_div, src_off, shift, xoff, xhalf;
};
extern GeoUniforms s_geo_u;
extern BlitUniforms s_blit_u;
extern GLint s_pack_uHr, s_pack_uScale, s_stencil_uSrc, s_stencil_uOff;

GLuint compile_shader(GLenum type, const char* text);
GLuint build_program_ex(const char* vs, const char* fs, int dual);
/* The program of the named shader texts with `defines` (lines of #define) after each program's
 * version line: a variant that leaves out what its draws never take. 0 on failure. */
GLuint build_program_variant(const char* vs_name, const char* fs_name, const char* defines, int dual);
/* Whether batches may use such variants: PSX_GL_PROGRAM_VARIANTS=0 keeps the general programs. */
int program_variants_on();
/* The variants built so far, by the parts they keep, with their draws and the general program's,
 * as JSON members ("geo": [...], "geo_general", and "tex" alike). */
std::string geo_program_report();
std::string tex_program_report();
/* The untextured program's uniform locations, and the values it holds between batches (set on
 * the bound program through s_geo_u). */
GeoUniforms geo_locations(GLuint program);
void geo_resting_uniforms();
/* Filter (min and mag) and clamp-to-edge wrapping of the texture bound to GL_TEXTURE_2D. */
void tex_params(GLint filter);
GLuint make_tex(GLint internal_format, int w, int h, GLenum format, GLenum type);
int make_fbo(GLuint* fbo, GLuint tex, GLuint rb);
int stage_tex_grow(GLuint tex, int* w, int* h, int need_w, int need_h, const char* label, int* refused_logged);
void glcap_disable();
void glcap_blend(int on);
void glcap_stencil(int on);
int glcap_blend_enabled();
int glcap_stencil_enabled();
void gl_drain_errors();
int scratch_grow(int need_w, int need_h);

/* The shader texts, by name, for the harness's dump. */
struct ShaderText {
    const char* name;  /* file name; the suffix names the stage (.vert, .frag) */
    const char* text;
};
int shader_texts(const ShaderText** out);

/* ---- drawing state and the untextured batch ---- */
extern int s_semi_en, s_semi_mode, s_mask_set, s_mask_check, s_dither_bit, s_dither_mode, s_accurate_blend;
extern int s_area_x1, s_area_y1, s_area_x2, s_area_y2;
extern int s_pc_valid;
extern float s_pc_x[3], s_pc_y[3];
extern int s_stencil_valid;

/* Texture and modulation state the textured batch reads (set by the backend's setters). */
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int s_pq_valid, s_pz_valid, s_projected_uv_valid;
extern float s_pq[3], s_pz[3], s_projected_u[3], s_projected_v[3];
extern int s_tex_filter, s_tex_lod, s_tex_aniso, s_pgxp_cpersp, s_prim_rect, s_twin_batching, s_bcls_on;
extern uint64_t s_scene_prims, s_scene_prims_tex, s_batch_reason[8], s_batch_total;
extern GLuint s_tex_vao, s_tex_vbo;

/* One vertex of the textured program (tex.vert), for the renderer's batches and the
 * presentation GPU's. pk holds the primitive's small integers as tex_vertex_pack packs them. */
struct TexVertex {
    float pos[2], uv[2], col[4];
    int32_t pk[4];
    float q, hd_source[4];
    int32_t ex[8];
};
/* pk of a primitive: texture page origin (VRAM pixels), CLUT position, colour depth (0 4-bit,
 * 1 8-bit, 2 and 3 15-bit), raw texture, semi-transparency code (0 opaque, 1 + mode) and
 * dither, HD kind, texture window (GP0(E2h) bits 0-19), filter (0..31) and the UV limits
 * (u-min, v-min, u-max, v-max, each 0..255). */
void tex_vertex_pack(TexVertex* v, int page_x, int page_y, int clut_x, int clut_y, int depth, int raw, int semi_code,
                     int dither, int hd_kind, int twin, int filter, const int limits[4]);
/* The textured program's attributes on the bound vertex array, from the bound buffer of
 * TexVertex. */
void tex_vertex_attribs();

/* The textured batch. */
/* The 24-bit vertex colours of the next shaded textured triangle (nullptr: not shaded), as the
 * exact walk interpolates them (5 bits per channel). */
void tex_set_shaded5(const uint32_t* colours);
void gpu_textured_triangle(const int* xs, const int* ys, const int* us, const int* vs, const float* colours,
                           uint16_t tpage, uint16_t clut_x, uint16_t clut_y, int raw, int semi, const int* limits);
void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                       uint16_t tpage, int semi);
void tex_draw_passes_ex(int count, int cls, int mask_set, int mask_check, int may_invalidate, int b3d);
void flush_tex_for_untextured();
int flat_batch_pending();
int tex_batch_pending();
int tex_batch_vertices();
void make_geo_vertex_array();
/* Whether a triangle on these integer vertices can be drawn by the programs' exact walk (1x
 * surface, coordinates and height in its range); a vertex position packed for it. */
bool exact_walk_fits(const int* xs, const int* ys);
/* The walker's rows of an untextured triangle, two words each from its top row down: left |
   right << 16 (the span drawn is left .. right - 1) and the 15-bit colours at the span's ends,
   left | right << 15. */
void exact_rows(const int* xs, const int* ys, const uint16_t* cs, uint32_t* out);
void upload_exact_rows();
/* A streamed buffer's new contents in fresh storage. Mesa rewrites a buffer in place when the size
 * and usage are unchanged, and llvmpipe then waits until every queued scene that read the old
 * contents has been drawn: the emulation stops for the rasteriser at each such upload. Dropping
 * the storage first (size 0) makes the next call allocate, so queued scenes keep the old copy. */
void stream_buffer_data(GLenum target, GLsizeiptr size, const void* data);
int32_t exact_pack_xy(int x, int y);
void make_tex_vertex_array();
void tex_uniforms_push();
void tex_reset();
/* UV limits (u-min, v-min, u-max, v-max) of a plain triangle, with the UV offset applied to
 * us/vs; and of a rectangle from its two edge coordinates. */
void tex_uv_limits(const int* xs, const int* ys, int* us, int* vs, int persp, int limits[4]);
void rect_uv_limits(int u0, int u1, int v0, int v1, int limits[4]);
float pgxp_depth_code(float sz, int cp);

/* HD replacement textures: the GL texture of an image (cache hit or upload, 0 when unusable),
 * the cache search, the byte budget and the bytes held. */
GLuint hd_gl_texture_for(const ::GpuHdTextureImage* img);
int hd_gl_find(uint64_t key, uint64_t generation);
uint64_t hd_gl_budget();
uint64_t hd_gl_cache_bytes();

/* Mod texture banks: the selected bank's texture (0 none) and whether it takes its CLUT from live
 * VRAM; the textured batch dropping a forgotten bank from its key; every bank texture deleted and
 * the selection cleared (renderer shutdown). */
GLuint selected_bank_texture(int* live_clut);
void tex_batch_forget_bank(GLuint tex);
void banks_release_all();

/* Presentation pieces. */
void window_fit(int W, int H, int num, int den, int* x, int* y, int* w, int* h);
void present_area_choice(int scale, int smooth, int src_w, int src_h, int out_w, int out_h, int* area, int* linear);
void gl_swap_with_osd();
/* Feeds the debug server's present image ring from the window picture (only once armed). */
void gl_present_image_tap(int W, int H);
void osd_layout(int H, int* k, int* m);
void gl_draw_osd_image(const uint32_t* px, int w, int h, int out_x, int out_y, int out_w, int out_h, int W, int H,
                       int slot = 0);
void present_state_reset();
extern int s_last_present_path, s_force_present_remaining;

/* Frame probes (GL timer queries, with PSX_FRAME_TRACE set and PSX_GL_PERF not "0"): made
 * with the pipeline, around each present, and the textured-batch flush time they report. */
extern int s_pf_on;
uint64_t perf_ticks();
void gl_perf_init();
void gl_perf_shutdown();
void gl_perf_present_enter();
void gl_perf_present_exit(int wide);
void gl_perf_note_tex_flush(uint64_t started);
// GPU timestamps around a native-wide pass (the flush that ends the pass calls the end).
void gl_perf_mirror_begin();
void gl_perf_mirror_end();

void hr_begin(int clip);
/* The drawing area in VRAM pixels (inclusive), cut to the open render pass's rectangle. */
void draw_clip(int* x1, int* y1, int* x2, int* y2);
void hr_end();
void flush_flat_batch();
void flush_tex_batch();
/* After a batch of `vertices` drawn: hands the queued commands to the driver (glFlush) once
 * enough are queued, so a deferred rasteriser draws them while the emulation goes on. */
void hand_over_queued(int vertices);
void hand_over_before_shown_frame();
void flush_all_batches();
void batch_site_note(int textured, int site);
void apply_psx_blend(int mode);
void mask_stencil_ex(int set, int check);
void mask_stencil_second_pass(int set, int check);
void rebuild_mask_stencils();
void refresh_unwritten_stencil();
/* Stencil bit 0 of the rectangle (x, y, w, h) of a surface (output pixels) rebuilt from its
 * colour alpha, in tiles of at most 2048 square through the scratch texture. */
void rebuild_target_stencil_tiled(GLuint fbo, int surf_w, int surf_h, int x, int y, int w, int h);
void draw_reset();

/* ---- coherence ---- */
struct DirtyRect {
    int32_t x0, y0, x1, y1, valid;
};
extern int s_cpu_auth_dual, s_hd_native_authority, s_depth24_skip_up, s_gpu_dirty;
extern DirtyRect s_cpu_dirty, s_pack_dirty, s_stencil_stale, s_d24_skip_fb;
extern DirtyRect s_stencil_unwritten;
extern DirtyRect s_up_rects[16];
extern int s_up_nrects;
extern uint64_t s_pgpu_raw_epoch;
extern uint64_t s_present_dirty[32];
extern uint64_t s_probe_dirty_marks;

DirtyRect* rect_add(DirtyRect* r, int x0, int y0, int x1, int y1);
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void pack_flush();
void ensure_cpu();
void mark_prim_dirty(const int* xs, const int* ys, int n);
void coh_record(int kind, int x0, int y0, int x1, int y1);
int depth24_upload_policy();
void depth24_mark_scanout_band();
int gl_authority();
void flush_uploads_if_any();
void coherence_reset();

void bounding_box(const int* xs, const int* ys, int n, int* x0, int* y0, int* x1, int* y1);
/* Blit program draws of one rectangle (x0, y0)-(x1, y1) exclusive, in native VRAM units. */
void blit_quad(float x0, float y0, float x1, float y1);

enum CohKind { COH_FLUSH = 1, COH_FILL, COH_COPY_SRC, COH_COPY, COH_DRAW, COH_PACK, COH_ENSURE, COH_PRESENT,
               COH_UPLOAD, COH_PEEK, COH_DIFF };

/* The segments a fill of (x, y, w, h) covers after the start is wrapped and the size limited,
 * in drawing order. Returns the count (0..4). */
struct Segment {
    int x, y, w, h;
};
int fill_segments(int x, int y, int w, int h, Segment out[4]);

/* Surfaces hold a 5-bit channel k as k * 8 (BGRA bytes): the native-wide read-out shows it as the
 * window and the CPU read-out do, k * 8 + k / 4 (white is ffffff, not f8f8f8), alpha opaque. Applying it
 * twice changes nothing. */
inline uint32_t expand_surface_pixel(uint32_t bgra) {
    const uint32_t k8 = bgra & 0x00F8F8F8u;
    return k8 | ((k8 >> 5) & 0x00070707u) | 0xFF000000u;
}

}  // namespace glr

extern const GpuRenderBackend GL_BACKEND;

#endif
