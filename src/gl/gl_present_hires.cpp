// The read-outs of the displayed area at internal resolution: the debug server's and the
// capture's, from the scaled surface or, under the high-resolution window, the tile that holds
// the columns; the capture falls back to the software picture where there is none.
#include <cstddef>
#include <cstdint>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_present_internal.h"
#include "gl/gl_rt.h"
#include "gpu/sw/sw_renderer.h"

namespace glr {

using namespace present_detail;



}  // namespace glr

using namespace glr;

extern "C" {

/* The displayed area at internal resolution. `capacity_bytes` bounds every write. */
static int read_hires_rows(int x, int y, int width, int height, uint8_t* pixels, size_t capacity_bytes,
                           int stride_px) {
    const int s = s_out_scale;
    const int64_t w = static_cast<int64_t>(s) * width, h = static_cast<int64_t>(s) * height;
    if (w * h > 0x7FFFFFFF || stride_px < w) return 0;
    if (static_cast<uint64_t>((h - 1) * stride_px + w) * 4u > capacity_bytes) return 0;
    flush_all_batches();
    flush_uploads_if_any();
    // Under the high-resolution window the columns come from their tile; none: no read-out at
    // this scale (the caller falls back to the software picture).
    GLuint fbo = s_hr_fbo;
    int col0 = x;
    if (s_hiw) {
        const HiwTile* t = hiw_ensure(x, x + width);
        if (!t) return 0;
        fbo = t->fbo;
        col0 = x - t->x0;
    }
    GLint prev_read = 0, prev_pbo = 0, prev_len = 0, prev_align = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev_read);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &prev_pbo);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &prev_len);
    glGetIntegerv(GL_PACK_ALIGNMENT, &prev_align);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, stride_px);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Mesa's threaded llvmpipe (22.3) has been seen to hand back a high-resolution tile without
    // its latest scissored clear when read straight away; the read waits for the GPU in any case,
    // so finishing first costs nothing.
    glFinish();
    glReadPixels(s * col0, s * y, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ROW_LENGTH, prev_len);
    glPixelStorei(GL_PACK_ALIGNMENT, prev_align);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(prev_pbo));
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prev_read));
    for (int64_t r = 0; r < h; ++r)
        for (int64_t c = 0; c < w; ++c) pixels[(r * stride_px + c) * 4 + 3] = 0xFF;
    return static_cast<int>(w * h);
}

int gl_renderer_read_display_hires(int x, int y, int width, int height, uint32_t* pixels, int capacity, int* width_out,
                                   int* height_out) {
    GL_RTH_HOLD("render_display_hires");
    if (!s_raster_ok || !s_ctx || !pixels || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > 1024 ||
        y + height > 512)
        return 0;
    const int s = s_out_scale;
    if (static_cast<int64_t>(capacity) < static_cast<int64_t>(s) * width * s * height) return 0;
    const int n = read_hires_rows(x, y, width, height, reinterpret_cast<uint8_t*>(pixels),
                                  static_cast<size_t>(capacity) * 4u, s * width);
    if (!n) return 0;
    if (width_out) *width_out = s * width;
    if (height_out) *height_out = s * height;
    return n;
}

/* The capture read-out with the buffer's size: the scale may change between the caller sizing
 * its buffer and this call, so a buffer too short for the rows at the current scale answers 0. */
int gl_renderer_capture_display_hires_sized(uint32_t* pixels, size_t size_bytes, int stride, int x, int y, int width,
                                            int height) {
    GL_RTH_HOLD("capture_display_hires");
    const int s = s_out_scale > 0 ? s_out_scale : 1;
    if (!pixels || width <= 0 || height <= 0 || stride < s * width * 4) return 0;
    if (static_cast<uint64_t>(stride) * static_cast<uint64_t>(s) * static_cast<uint64_t>(height) > size_bytes) return 0;
    depth24_upload_policy();
    if (s_raster_ok && s_ctx && !s_depth24_skip_up && x >= 0 && y >= 0 && x + width <= 1024 && y + height <= 512 &&
        static_cast<int64_t>(s) * width * s * height <= 0x7FFFFFFF && stride % 4 == 0) {
        const int n = read_hires_rows(x, y, width, height, reinterpret_cast<uint8_t*>(pixels), size_bytes, stride / 4);
        if (n) return n;
    }
    ensure_cpu();
    return sw_render_display_hires(pixels, stride, x, y, width, height);
}

int gl_renderer_capture_display_hires(uint32_t* pixels, int stride, int x, int y, int width, int height) {
    GL_RTH_HOLD("capture_display_hires");
    const int s = s_out_scale > 0 ? s_out_scale : 1;
    if (!pixels || width <= 0 || height <= 0 || stride <= 0) return 0;
    return gl_renderer_capture_display_hires_sized(pixels, static_cast<size_t>(stride) * s * height, stride, x, y,
                                                   width, height);
}

}  // extern "C"
