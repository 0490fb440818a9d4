/* The high-resolution window: when the full VRAM at the internal scale does not fit the GPU or
 * the memory budget, VRAM stays at 1x and only the displayed columns are drawn again at the
 * internal scale, into up to four full-height tiles. Every batch is drawn at 1x first and queued;
 * the queue is replayed into the tiles its draw area overlaps. */
#ifndef CVX_GL_GL_HIW_H
#define CVX_GL_GL_HIW_H

#include <stdint.h>

#include "gl/gl_entry.h"

namespace glr {

constexpr int kHiwMaxTiles = 4;

/* ---- the tile rules, free of GL ---- */
struct HiwAttempt {
    int x0, x1;        /* aligned columns of the tile to make */
    unsigned replace;  /* bit i: existing tile i goes */
};
/* What an ensure of [x0, x1) does with the tiles [tx0[i], tx1[i]): returns the index of a tile
 * that already holds the request (first in order), or -1 with the attempts to make in order in
 * `out` (count in *n_out, at most 3). The request must be clamped and non-empty. */
int hiw_plan(const int* tx0, const int* tx1, int n, int x0, int x1, HiwAttempt out[3], int* n_out);
/* Whether a tile of columns [x0, x1) at scale s may be made beside `kept` tiles holding
 * `kept_bytes`: the GPU limit (0 unknown) and the byte budget (0 none). */
bool hiw_tile_allowed(int x0, int x1, int s, int kept, uint64_t kept_bytes, int max_dim, uint64_t budget);
uint64_t hiw_tile_bytes(int x0, int x1, int s);

/* ---- the tiles and the queue ---- */
struct HiwTile {
    int x0, x1;
    GLuint tex, fbo, rb;
};
extern HiwTile s_hiw_t[kHiwMaxTiles];
extern int s_hiw_n, s_hiw_grows, s_hiw_last_x0, s_hiw_last_x1;
extern uint64_t s_hq_cmds, s_hq_flushes;
extern int s_hq_depth_cur;

struct HiwEntry {
    uint8_t kind;  /* 1 textured, 2 untextured */
    int8_t semi;
    uint8_t mask_set, mask_check;
    GLuint vram_tex, palette_tex, hd_tex;
    int32_t area[4];
    uint64_t voff;
    int32_t count;
    /* A deferred native-wide redraw: the target's framebuffer (0 none), the x translation into
     * it, the backdrop stretch and the scissor in wide native pixels (x, y, w, h). */
    GLuint wide_fbo;
    int32_t wide_shift;
    float bd_scale, bd_centre;
    int32_t scissor[4];
    uint8_t depth_mode;
};

/* PSX_GL_WIDE_QUEUE: unset on; set, on unless it begins with "0" (read once). */
int wide_queue_on();
/* Makes an entry a deferred redraw into the current native-wide target, with the backdrop
 * stretch of `gate`. */
void hiw_wide_set(HiwEntry* e, int gate);

/* Appends a batch (count vertices of `fpv` 32-bit words each) with the current draw area, mask
 * check and depth mode; null when the queue cannot grow (the caller flushes instead). */
HiwEntry* hiw_enqueue(int kind, const void* vertices, int count, int fpv);
/* The queued copy of an entry's vertices. */
void* hiw_entry_vertices(const HiwEntry* e);
/* The untextured batch: with `wide` set, a wide target current and no ablation, queued as a
 * deferred wide redraw (1; the caller skips its own); otherwise queued for the tiles when they
 * exist and its area overlaps one (0). */
int hiw_enqueue_geo(const void* vertices, int count, int fpv, int semi, int mask_set, int wide, int gate);
/* Whether the draw area overlaps a tile (a batch worth queueing). */
bool hiw_area_hits_tiles();
/* Draws and empties the queue: into the tiles, then the wide entries into their targets. */
void hiw_flush_queue();
/* The wide entries into their targets, then the queue emptied (no tiles to replay into). */
void hiw_flush_tail();
/* A tile covering VRAM columns [x0, x1), or null (that display presents at 1x). */
HiwTile* hiw_ensure(int x0, int x1);
HiwTile* hiw_alloc_tile(int x0, int x1, unsigned replace_mask);
/* A fill of a VRAM rectangle in every tile it touches: colour (r, g, b), mask bit and stencil clear. */
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b);
/* The 1x picture of a VRAM rectangle (`src` a 1024 x 512 RGBA8 texture holding it, mask bit in
 * alpha) copied into the tiles it touches, nearest, with the mask bit into stencil: uploads, and
 * copies whose result the 1x surface already holds. */
void hiw_refresh_rect(GLuint src, int x, int y, int w, int h);
/* A copy of w x h VRAM pixels from (sx, sy) to (dx, dy) (a block that crosses no VRAM edge)
 * repeated in the tiles the destination touches, with the mask rules of the 1x copy: source
 * columns held by a tile come from it at the output scale, the others from the 1x source, which
 * `scratch` (the copy scratch, at the internal scale) holds at (sox, soy). In bands of at most
 * the GPU limit over the output scale columns. */
void hiw_copy_rect(int sx, int sy, int dx, int dy, int w, int h, GLuint scratch, int sox, int soy);
/* The bands of a tile copy of w columns: their starts and widths in copy order (right to left
 * when the source lies left of the destination). Returns the count (at most out_cap). */
int hiw_copy_bands(int sx, int dx, int w, int max_dim, int scale, int* start, int* width, int out_cap);
/* Prepares drawing a copy or upload into a tile with the high-resolution blit program: the
 * source on unit 0 read at fragment / div + (off_x, off_y); the caller sets the mask passes and
 * draws its quads. */
void hiw_blit_begin(const HiwTile& t, GLuint src, int div, int off_x, int off_y, int mask_set);
/* The high-resolution copy scratch released (`delete_gl` 0: the names died with the context). */
void hiw_release_scratch(int delete_gl);
/* A depth clear of the VRAM rectangle (x0, y0)-(x1, y1) inclusive, replayed in order into the tiles;
 * the current native-wide target's depth is cleared in the same rows (queued with its redraws, or
 * at once). */
void hiw_enqueue_depth_clear(int x0, int y0, int x1, int y1);
/* No tiles and an empty queue; `delete_gl` 0 when the names died with an old context. */
void hiw_reset(int delete_gl);

/* Drawing hooks of the batch files for the replay. */
void tex_replay_begin(GLuint vram_tex, GLuint palette_tex, GLuint hd_tex, int mask_set, float shift, float xoff,
                      float xhalf, float xscale, float xcenter);
void tex_replay_draw(const void* vertices, int count, int semi_class, int mask_set, int mask_check, int depth_mode);
void tex_replay_end();
int tex_vertex_words();
void geo_replay_begin(float shift, float xoff, float xhalf, float xscale, float xcenter);
void geo_replay_draw(const void* vertices, int count, int semi, int mask_set, int mask_check, int depth_mode);
void geo_replay_end();
int geo_vertex_words();
/* A flat quad of (r, g, b) with the mask bit and stencil cleared over (x0, y0)-(x1, y1) (native
 * VRAM units) of the bound target under its scissor, at the placement given; blending off. */
void geo_fill_quad(float x0, float y0, float x1, float y1, float r, float g, float b, float shift, float xoff,
                   float xhalf);
/* The exact walk is a 1x rule: queued vertices drop its data so the tiles draw plain triangles. */
void geo_strip_exact(void* vertices, int count);
void tex_strip_exact(void* vertices, int count);

}  // namespace glr

#endif
