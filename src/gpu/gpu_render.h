/* The renderer backend table and the gr_ dispatch through which every drawing and VRAM
 * operation of the GPU core leaves it. The GPU core never calls a backend directly: gr_ keeps
 * the HD texture layer informed around the drawing calls. */
#ifndef CVX_GPU_GPU_RENDER_H
#define CVX_GPU_GPU_RENDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_VRAM_WIDTH 1024
#define GPU_VRAM_HEIGHT 512

/* The authoritative 1x VRAM (owned by the GPU module): pixel (x, y) is vram[y * 1024 + x]. */
extern uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

/* A backend: `name`, then 45 operations in this fixed order. Only the slots marked optional may
 * be null; gr_ tests those before calling. Coordinates are VRAM pixels; flat colours are 15-bit
 * PS1 colours, the c0..c2 of shaded textured triangles are 24-bit 0xBBGGRR. */
typedef struct GpuRenderBackend {
    const char* name;
    void (*init)(uint16_t* vram);                                             /* 1 */
    void (*set_scale)(int scale);                                             /* 2 */
    int (*scale)(void);                                                       /* 3 */
    void (*set_texture_filter)(int mode);                                     /* 4 */
    int (*texture_filter)(void);                                              /* 5 */
    void (*set_semi_transparency)(int enabled, int mode);                     /* 6 */
    void (*set_mask_bits)(int set_mask, int check_mask);                      /* 7 */
    void (*set_texture_window)(uint32_t window);                              /* 8 */
    void (*set_color_modulation)(int r, int g, int b, int raw_texture);       /* 9 */
    /* optional; vertices in 16.16 fixed point */
    void (*set_precise_triangle)(int on, int x0, int y0, int x1, int y1, int x2, int y2); /* 10 */
    void (*set_perspective_triangle)(int on, float w0, float w1, float w2);  /* 11 optional */
    void (*set_dither)(int on);                                               /* 12 optional */
    void (*fill_rect)(int x, int y, int w, int h, uint16_t colour);           /* 13 */
    void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h); /* 14 */
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2,
                               uint16_t colour);                              /* 15 */
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1,
                                  int x2, int y2, uint16_t c2);               /* 16 */
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1,
                                   int v1, int x2, int y2, int u2, int v2, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t texpage);        /* 17 */
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                          int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                          int u2, int v2, uint32_t c2, uint16_t clut_x,
                                          uint16_t clut_y, uint16_t texpage,
                                          int raw_texture);                   /* 18 */
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour);      /* 19 */
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                               uint16_t clut_y, uint16_t texpage);            /* 20 */
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1,
                                      int v1, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage);                      /* 21 */
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);       /* 22 */
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1); /* 23 */
    /* stride in bytes; returns pixels written */
    int (*render_display)(uint32_t* out, int stride, int x, int y, int w, int h); /* 24 */
    int (*render_display_hires)(uint32_t* out, int stride, int x, int y, int w, int h); /* 25 */
    void (*vram_write)(int x, int y, uint16_t pixel);                         /* 26 */
    uint16_t (*vram_read)(int x, int y);                                      /* 27 */
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* pixels); /* 28 */
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* pixels);  /* 29 */
    void (*set_draw_area)(int left, int top, int right, int bottom);         /* 30 inclusive */
    void (*get_draw_area)(int* left, int* top, int* right, int* bottom);     /* 31 */
    void (*set_draw_offset)(int x, int y);                                    /* 32 */
    void (*wide_configure)(int width, int offset);                            /* 33 optional */
    void (*wide_set_view)(int enabled, int shift, int pad_left, int pad_right); /* 34 optional */
    void (*wide_set_target)(int base);                                        /* 35 optional */
    void (*wide_disable_target)(void);                                        /* 36 optional */
    void (*wide_clear)(int base, int y, int h, uint16_t pixel);               /* 37 optional */
    void (*wide_clear_margins)(int base, int y, int h, uint16_t pixel, int flags); /* 38 optional */
    int (*render_wide_display)(uint32_t* out, int stride, int base, int y, int h); /* 39 optional */
    int (*wide_dump_full)(uint32_t* out, int capacity, int* width, int* height,
                          int base);                                          /* 40 optional */
    void (*set_depth_triangle)(int on, float z0, float z1, float z2);         /* 41 optional */
    void (*hd_texture_note)(int kind, int a, int b, int c, int d, int e, int f); /* 42 optional */
    void (*vram_upload_open)(int open);                                       /* 43 optional */
    void (*wide_feedback_rect)(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w,
                               int h, int r, int g, int b, int raw, int semi_mode); /* 44 optional */
    void (*display_mode_changed)(void);                                       /* 45 optional */
} GpuRenderBackend;

/* hd_texture_note kinds. */
typedef enum HdTextureNoteKind {
    HD_NOTE_INVALIDATE = 0,   /* x, y, w, h */
    HD_NOTE_UPLOAD_END = 1,   /* x, y, w, h */
    HD_NOTE_UPLOAD_BEGIN = 2, /* x, y, w, h */
    HD_NOTE_COPY_BEGIN = 3,   /* dst_x, dst_y, w, h, src_x, src_y */
    HD_NOTE_COPY_END = 4
} HdTextureNoteKind;

/* Inclusive texel bounds (0-255 within the texture page) one textured draw samples. */
typedef struct GpuUvBounds {
    int32_t u_min, v_min, u_max, v_max;
} GpuUvBounds;

/* The software rasteriser's table (name "software"). */
extern const GpuRenderBackend SW_BACKEND;

/* Selection: 0 software, 1 OpenGL, 2 Vulkan (falls back to software when unavailable). */
void gr_set_backend(int id);
int gr_backend(void);
void gr_refresh_backend(void);
const GpuRenderBackend* gr_backend_table(void);
/* Installs a given table under a backend id (tools and tests that bring their own backend). */
void gr_set_backend_table(const GpuRenderBackend* table, int id);
int gr_wide_supported(void);

void gr_init(uint16_t* vram);
void gr_set_scale(int scale);
int gr_scale(void);
void gr_set_texture_filter(int mode);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_mask, int check_mask);
void gr_set_texture_window(uint32_t window);
void gr_set_color_modulation(int r, int g, int b, int raw_texture);
void gr_set_precise_triangle(int on, int x0, int y0, int x1, int y1, int x2, int y2);
void gr_set_perspective_triangle(int on, float w0, float w1, float w2);
void gr_set_dither(int on);
void gr_set_depth_triangle(int on, float z0, float z1, float z2);
void gr_fill_rect(int x, int y, int w, int h, uint16_t colour);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw_texture);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int gr_render_display(uint32_t* out, int stride, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h);
void gr_vram_write(int x, int y, uint16_t pixel);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* pixels);
/* Opens a CPU-to-VRAM transfer of (x, y, w, h); 1 when a render pass refuses it: nothing is
 * opened then, and nothing of the transfer may reach VRAM. */
int gr_vram_upload_begin(int x, int y, int w, int h);
/* The render pass's write gate, asked before a transfer's pixels are stored (null: none). */
void gr_set_vram_upload_gate(int (*gate)(int x, int y, int w, int h));
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* pixels);
void gr_vram_upload_set_open(int open);
void gr_set_draw_area(int left, int top, int right, int bottom);
void gr_get_draw_area(int* left, int* top, int* right, int* bottom);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int width, int offset);
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void gr_wide_set_target(int base);
void gr_wide_disable_target(void);
void gr_wide_clear(int base, int y, int h, uint16_t pixel);
void gr_wide_clear_margins(int base, int y, int h, uint16_t pixel, int flags);
int gr_render_wide_display(uint32_t* out, int stride, int base, int y, int h);
int gr_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int base);
void gr_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h,
                           int r, int g, int b, int raw, int semi_mode);
void gr_display_mode_changed(void);

#ifdef __cplusplus
}
#endif

#endif
