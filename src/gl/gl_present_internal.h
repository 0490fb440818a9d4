/* What the present files share among themselves: the output program's staged uniforms and its
 * compiled variants (gl_present_quad), the output settings the present paths read, the held
 * window image, the on-screen image slots (gl_present_osd), the swap and screenshot state
 * (gl_present_swap), and the helpers more than one of them calls. The present paths
 * (gl_present) forget the GL names of all of them when the context goes. Touched only by the
 * thread that holds the GL context, like the rest of the renderer core. */
#ifndef CVX_GL_GL_PRESENT_INTERNAL_H
#define CVX_GL_GL_PRESENT_INTERNAL_H

#include <stdint.h>

#include <atomic>
#include <vector>

#include "gl/gl_entry.h"

namespace glr {
namespace present_detail {

/* The output program's uniforms, by index: the setters stage their values and the draw takes
 * the program variant the staged values call for (gl_shaders' PRESENT_* switches), then hands
 * it the values. */
enum { PU_TEX, PU_UV_RECT, PU_TEX_SIZE, PU_SHARP_SCALE, PU_SHARP, PU_GAMMA, PU_CHROMA, PU_SCANLINE,
       PU_SCAN_STRENGTH, PU_SCAN_LINES, PU_SCAN_SCALE, PU_EXPAND5, PU_CLAMP_RECT, PU_SCREEN, PU_SCREEN_TABLE,
       PU_COUNT };
struct PresentUniforms {
    int tex, uv_rect, tex_size, sharp_scale, sharp, gamma, chroma, scanline, scan_strength, scan_lines, scan_scale,
        expand5, clamp_rect, screen, screen_table;
};
constexpr PresentUniforms s_pu{PU_TEX,      PU_UV_RECT,       PU_TEX_SIZE,   PU_SHARP_SCALE, PU_SHARP,
                               PU_GAMMA,    PU_CHROMA,        PU_SCANLINE,   PU_SCAN_STRENGTH,
                               PU_SCAN_LINES, PU_SCAN_SCALE,  PU_EXPAND5,    PU_CLAMP_RECT, PU_SCREEN,
                               PU_SCREEN_TABLE};

/* One compiled variant: sampling mode (4) x chroma x scanlines x range expansion (3) x gamma x
 * whether the plain sample keeps to the clamp rectangle (the interior of a split quad needs not) x
 * whether the player's screen model maps the colours of a VRAM surface. */
constexpr int kPresentVariants = 4 * 2 * 2 * 3 * 2 * 2 * 2;
struct PresentVariant {
    GLuint prog = 0;
    int tried = 0;
    GLint loc[PU_COUNT];
};
extern PresentVariant s_pvar[kPresentVariants];
extern PresentVariant s_pgeneral;  // the context's own output program, with every feature a uniform
extern int s_pu_ready;

extern int s_quad_expand5;  // the next output quad samples a VRAM surface (5-bit channels)
/* GL names die with the context: the screen model's colour table is made again in the next one. */
void present_screen_table_forget();

/* The output settings (gl_present_quad's setters). */
extern int s_aspect_num, s_aspect_den;
extern float s_present_gamma;
extern int s_fmv_filter_cfg, s_fmv_chroma, s_present_d24;
extern uint64_t s_fmv_chroma_frames;
extern GLuint s_bezel_tex;

/* The held window image: 0 none, 1 a copy of the last window picture. */
extern int s_hold_kind;

/* The on-screen images (text, volume bar, rewind strip, menu image), each with two textures it
 * alternates between when its picture changes and the picture last sent. An unchanged image is
 * drawn from the texture it is already in; a changed one goes into the texture the window picture
 * before did not use, so a software OpenGL never has to finish drawing to take the new pixels. */
struct OsdSlot {
    GLuint tex[2] = {0, 0};
    int tw[2] = {0, 0}, th[2] = {0, 0};
    int cur = -1;  // the texture holding `last`; -1 before the first upload
    std::vector<uint32_t> last;
};
constexpr int kOsdSlots = 4;
extern OsdSlot s_osd[kOsdSlots];

extern bool s_swap_deferred;  // a finished window picture not swapped yet
/* Screenshot switches (read at the first swap) and the burst's next frame. */
extern int s_burst, s_gen_only, s_b_i;

/* Staging of the output program's uniforms, and its draws. */
void uniforms();
void seti(int u, int v);
void setf(int u, float v);
void set2f(int u, float a, float b);
void set4f(int u, float a, float b, float c, float d);
void draw_full_triangle();
/* The texture on unit 0 stretched over the viewport as it is (bezel and on-screen images). */
void draw_whole_image();

void window_size(int* w, int* h);
void mark_all_dirty();
/* The swap itself, with its telemetry and the blocked-swap fallback. */
void gl_window_swap();
/* The burst's frames written and its requester answered. */
void burst_write();
/* The on-screen images and the HUD over the picture. */
void draw_osd(int W, int H);

}  // namespace present_detail

/* The output program's filter mode and scanlines for the next quad. */
void present_set_sharp(int mode, int tex_w, int tex_h, int out_w, int out_h);
void present_set_scanline(float lines, float source_lines, float out_lines);
/* The bezel picture around an output rectangle that leaves the window's edges uncovered. */
void present_bezel(int W, int H, int x, int y, int w, int h);

}  // namespace glr

#endif
