// VRAM coherence between the CPU copy and the GL pictures, and the VRAM operations of the GL
// backend: upload queue, pack-back, read-back, fill, copy, transfers, coherence ring and probes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/debug_hooks.h"
#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_rt.h"
#include "gl/gl_pgxp.h"
#include "gpu/gpu.h"
#include "gpu/sw/sw_renderer.h"
#include "hd/gpu_hd_textures.h"
#include "machine/host_polls.h"

namespace glr {

// Keeps the CPU words in s_vram, the 1x word texture s_raw_tex and the scaled picture behind
// s_hr_fbo in step. CPU writes are queued by up_add and reach both GL pictures in
// flush_cpu_upload. GL draws, fills and copies mark s_pack_dirty and s_cpu_dirty; ensure_cpu later
// turns those boxes back into CPU words through pack_flush and a pixel read. The order is batches,
// uploads, pack, read-back, since each step relies on the result of the one before. The flags here
// decide which side is right: with any of the first three set, gl_authority() is 0 and nothing is
// read back.
int s_cpu_auth_dual = 0, s_hd_native_authority = 0, s_depth24_skip_up = 0, s_gpu_dirty = 0;
// Corners are inclusive and count only while `valid` is set. s_cpu_dirty is where s_vram lags
// behind GL, s_pack_dirty where the 1x texture lags behind the scaled picture, and s_d24_skip_fb
// the display band whose 24-bit frames were not uploaded.
DirtyRect s_cpu_dirty{}, s_pack_dirty{}, s_stencil_stale{}, s_d24_skip_fb{};
DirtyRect s_up_rects[16];
int s_up_nrects = 0;
// Goes up once per uploaded rectangle and once per pack, so a changed value means the 1x texture
// may hold new words.
uint64_t s_pgpu_raw_epoch = 0;
// One entry per 16 VRAM lines and one bit per 16 columns: 32 * 16 = 512 lines, 64 * 16 = 1024
// words.
uint64_t s_present_dirty[32];
uint64_t s_probe_dirty_marks = 0;

namespace {
CohRecord s_coh_ring[65536];
// Counts all records ever made and is not wrapped itself; only the ring index is taken modulo
// 65536.
uint64_t s_coh_seq = 0;

// Leaves program, source texture and vertex buffer bound for the blit_quad calls that follow;
// hr_end closes the sequence. `div` is the scale of the target against the source: s_hr_scale for
// the 1x upload texture, 1 for the copy scratch, which is already scaled.
void blit_begin_hr(GLuint src, int div, int off_x, int off_y, int maskset) {
    hr_begin(0);
    glcap_blend(0);
    p_glUseProgram(s_blit_prog);
    p_glUniform1i(s_blit_u.maskset, maskset);
    p_glUniform1i(s_blit_u.src_div, div);
    p_glUniform2i(s_blit_u.src_off, off_x, off_y);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
}

void scissor_native(int x, int y, int w, int h) {
    const int s = s_hr_scale;
    glScissor(x * s, y * s, w * s, h * s);
}

/* Colour of a 15-bit word in the surface's basis. */
void fill_colour(uint16_t c, float* r, float* g, float* b) {
    // The accurate basis maps 31 to 31 / 31.875 = 248/255, the same 8 * value that
    // flush_cpu_upload writes for a channel. The other basis maps 31 to 1.0.
    const float d = s_accurate_blend ? 255.0f / 8.0f : 31.0f;
    *r = static_cast<float>(c & 31) / d;
    *g = static_cast<float>((c >> 5) & 31) / d;
    *b = static_cast<float>((c >> 10) & 31) / d;
}

// When this is false, fills and copies also run in the software renderer, so that the CPU copy
// gets them without a read-back. An active pass overrides the two CPU-authority flags but not the
// 24-bit one.
bool gl_draws_vram_ops() {
    return s_raster_ok && !s_depth24_skip_up && (!(s_cpu_auth_dual || s_hd_native_authority) || s_pass_active);
}

/* The CPU copy's words of a rectangle straight into the 1x texture. */
void upload_raw_words(int x, int y, int w, int h) {
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    // s_vram rows are 1024 words apart whatever the width of the rectangle. The defaults are put
    // back below because the RGBA upload in flush_cpu_upload reads tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s_vram + y * 1024 + x);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Overwrites s_vram inside the inclusive box, so queued CPU writes must have been uploaded and the
// box packed beforehand, or newer words are lost.
void read_back_rect(int x0, int y0, int x1, int y1) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, 1024);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(x0, y0, x1 - x0 + 1, y1 - y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s_vram + y0 * 1024 + x0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

/* Reads before answering from the CPU copy. */
void read_prologue() {
    // The policy goes first because a change of display depth can itself set or clear s_gpu_dirty,
    // which the next line tests.
    if (s_raster_ok) depth24_upload_policy();
    if (s_gpu_dirty) ensure_cpu();
}

}  // namespace

// Needs n >= 1, as the first point seeds the box. The corners are inclusive.
void bounding_box(const int* xs, const int* ys, int n, int* x0, int* y0, int* x1, int* y1) {
    *x0 = *x1 = xs[0];
    *y0 = *y1 = ys[0];
    for (int i = 1; i < n; ++i) {
        *x0 = xs[i] < *x0 ? xs[i] : *x0;
        *x1 = xs[i] > *x1 ? xs[i] : *x1;
        *y0 = ys[i] < *y0 ? ys[i] : *y0;
        *y1 = ys[i] > *y1 ? ys[i] : *y1;
    }
}

// Two triangles from six corners, in native VRAM units with exclusive right and bottom edges.
// Relies on the vertex array and buffer bound by blit_begin_hr.
void blit_quad(float x0, float y0, float x1, float y1) {
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    stream_buffer_data(GL_ARRAY_BUFFER, sizeof v, v);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// While this is 1, GL results are the truth and must be marked for read-back.
int gl_authority() { return !s_cpu_auth_dual && !s_hd_native_authority && !s_depth24_skip_up; }

// Keeps a single bounding box, so it may cover pixels nobody touched: columns 0..9 joined with
// 100..109 become 0..109. An input that is empty after clamping leaves the box unchanged.
DirtyRect* rect_add(DirtyRect* r, int x0, int y0, int x1, int y1) {
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > 1023) x1 = 1023;
    if (y1 > 511) y1 = 511;
    if (x1 < x0 || y1 < y0) return r;
    if (!r->valid) {
        *r = DirtyRect{x0, y0, x1, y1, 1};
    } else {
        if (x0 < r->x0) r->x0 = x0;
        if (y0 < r->y0) r->y0 = y0;
        if (x1 > r->x1) r->x1 = x1;
        if (y1 > r->y1) r->y1 = y1;
    }
    return r;
}

// Unlike rect_add, entries merge only where the union is an exact rectangle. A loose box would
// upload old CPU words over GL pixels that have not been read back yet.
void up_add(int x0, int y0, int x1, int y1) {
    // Guest coordinates: nothing outside VRAM may reach the conversion or the GL upload.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > 1023) x1 = 1023;
    if (y1 > 511) y1 = 511;
    if (x0 > x1 || y0 > y1) return;
    for (int i = 0; i < s_up_nrects; ++i) {
        DirtyRect& e = s_up_rects[i];
        // Already covered: the words are fetched from s_vram at flush time, so the queued entry
        // will pick up the newest values.
        if (x0 >= e.x0 && x1 <= e.x1 && y0 >= e.y0 && y1 <= e.y1) return;
        if (x0 <= e.x0 && x1 >= e.x1 && y0 <= e.y0 && y1 >= e.y1) {
            e = DirtyRect{x0, y0, x1, y1, 1};
            return;
        }
        // Same lines and touching or overlapping columns: 0..15 queued and 16..31 arriving become
        // 0..31. The next test does the same for stacked rectangles.
        if (y0 == e.y0 && y1 == e.y1 && x0 <= e.x1 + 1 && x1 >= e.x0 - 1) {
            e.x0 = x0 < e.x0 ? x0 : e.x0;
            e.x1 = x1 > e.x1 ? x1 : e.x1;
            return;
        }
        if (x0 == e.x0 && x1 == e.x1 && y0 <= e.y1 + 1 && y1 >= e.y0 - 1) {
            e.y0 = y0 < e.y0 ? y0 : e.y0;
            e.y1 = y1 > e.y1 ? y1 : e.y1;
            return;
        }
    }
    // With a full queue, the flush empties it and the new rectangle goes into slot 0. Without a
    // working GL raster nothing can be flushed, so all entries collapse into one bounding box; no
    // GL drawing is pending then that the extra area could overwrite.
    if (s_up_nrects == 16) {
        if (s_raster_ok) {
            flush_cpu_upload();
        } else {
            DirtyRect box{x0, y0, x1, y1, 1};
            for (int i = 0; i < 16; ++i) rect_add(&box, s_up_rects[i].x0, s_up_rects[i].y0, s_up_rects[i].x1, s_up_rects[i].y1);
            s_up_rects[0] = box;
            s_up_nrects = 1;
            return;
        }
    }
    s_up_rects[s_up_nrects++] = DirtyRect{x0, y0, x1, y1, 1};
}

// Splits a transfer that wraps at the VRAM edges into up to four plain rectangles. With x = 1000
// and w = 100, w1 is 24 and ww is 76, giving columns 1000..1023 and 0..75.
void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    x &= 1023;
    y &= 511;
    if (w > 1024) w = 1024;
    if (h > 512) h = 512;
    const int w1 = x + w > 1024 ? 1024 - x : w, h1 = y + h > 512 ? 512 - y : h;
    const int ww = w - w1, wh = h - h1;
    up_add(x, y, x + w1 - 1, y + h1 - 1);
    if (ww > 0) up_add(0, y, ww - 1, y + h1 - 1);
    if (wh > 0) up_add(x, 0, x + w1 - 1, wh - 1);
    if (ww > 0 && wh > 0) up_add(0, 0, ww - 1, wh - 1);
}

void flush_uploads_if_any() {
    if (s_raster_ok && s_up_nrects) flush_cpu_upload();
}

void flush_cpu_upload() {
    // Batched primitives were issued before this upload and have to land underneath it.
    flush_all_batches();
    // Queued redraws sample the 1x texture as it was when they were drawn: before the upload.
    hiw_flush_queue();
    // The queue is copied and emptied before any GL work, so the list walked by the three loops
    // below cannot change under them.
    DirtyRect q[16];
    const int n = s_up_nrects;
    std::memcpy(q, s_up_rects, sizeof(DirtyRect) * static_cast<size_t>(n));
    s_up_nrects = 0;
    p_glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < n; ++i) {
        const DirtyRect& r = q[i];
        coh_record(COH_FLUSH, r.x0, r.y0, r.x1, r.y1);
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        uint8_t* o = s_conv;
        for (int y = r.y0; y <= r.y1; ++y) {
            const uint16_t* row = s_vram + y * 1024;
            for (int x = r.x0; x <= r.x1; ++x) {
                // Five bits become a byte by a factor of 8 and the mask bit becomes alpha: 0x801F
                // turns into 248, 0, 0, 255.
                const uint16_t p = row[x];
                *o++ = static_cast<uint8_t>((p & 31) * 8);
                *o++ = static_cast<uint8_t>(((p >> 5) & 31) * 8);
                *o++ = static_cast<uint8_t>(((p >> 10) & 31) * 8);
                *o++ = (p & 0x8000) ? 255 : 0;
            }
        }
        glBindTexture(GL_TEXTURE_2D, s_up_tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
        upload_raw_words(r.x0, r.y0, w, h);
        ++s_pgpu_raw_epoch;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    blit_begin_hr(s_up_tex, s_hr_scale, 0, 0, 0);
    glcap_stencil(1);
    // Only stencil bit 0, the copy of the mask bit, may be written here.
    glStencilMask(1);
    for (int i = 0; i < n; ++i) {
        const DirtyRect& r = q[i];
        scissor_native(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
        const float v[4] = {static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1 + 1),
                            static_cast<float>(r.y1 + 1)};
        // The stencil reference is fixed within a draw, so each rectangle is drawn twice: pixels
        // kept with stp_pass 1 store 0 and those kept with stp_pass 2 store 1.
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glStencilFunc(GL_ALWAYS, 0, 1);
        p_glUniform1i(s_blit_u.stp_pass, 1);
        blit_quad(v[0], v[1], v[2], v[3]);
        glStencilFunc(GL_ALWAYS, 1, 1);
        p_glUniform1i(s_blit_u.stp_pass, 2);
        blit_quad(v[0], v[1], v[2], v[3]);
    }
    // blit_begin_hr does not set stp_pass, so it must be returned to 0 or the next user of the
    // program would inherit pass 2.
    p_glUniform1i(s_blit_u.stp_pass, 0);
    hr_end();
    for (int i = 0; i < n; ++i)
        hiw_refresh_rect(s_up_tex, q[i].x0, q[i].y0, q[i].x1 - q[i].x0 + 1, q[i].y1 - q[i].y0 + 1);
}

// Brings the 1x texture up to date inside s_pack_dirty. It does not test `valid`, so callers check
// it or add a rectangle first.
void pack_flush() {
    hiw_flush_queue();  // queued redraws sample the 1x texture as it was when they were drawn
    const DirtyRect r = s_pack_dirty;
    s_pack_dirty.valid = 0;
    coh_record(COH_PACK, r.x0, r.y0, r.x1, r.y1);
    const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    // Normally the words are made from the scaled picture by a shader. Under s_hd_native_authority
    // the CPU copy is the truth, so its words are uploaded instead.
    if (!s_hd_native_authority) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
        glViewport(0, 0, 1024, 512);
        glEnable(GL_SCISSOR_TEST);
        glScissor(r.x0, r.y0, w, h);
        glcap_blend(0);
        glcap_stencil(0);
        p_glUseProgram(s_pack_prog);
        p_glUniform1i(s_pack_uScale, s_hr_scale);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_hr_tex);
        p_glBindVertexArray(s_empty_vao);
        // No vertex attributes are bound, so the shader has to place the single triangle by vertex
        // index; the scissor limits what it writes to the dirty box.
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_SCISSOR_TEST);
        p_glBindVertexArray(0);
        p_glUseProgram(0);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else {
        p_glActiveTexture(GL_TEXTURE0);
        upload_raw_words(r.x0, r.y0, w, h);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ++s_pgpu_raw_epoch;
}

// Makes s_vram current with what GL has drawn. Does nothing while s_gpu_dirty is 0, so repeated
// reads cost one GL read-back at most until something draws again.
void ensure_cpu() {
    if (!s_raster_ok || !s_gpu_dirty) return;
    // In these modes GL pixels must not replace the CPU words, so the marks are dropped without
    // reading.
    if (s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up || psx_netplay_active()) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
        return;
    }
    flush_all_batches();
    // Uploads go before the pack and read-back: a CPU write still in the queue would otherwise be
    // overwritten in s_vram by the older GL pixel.
    flush_uploads_if_any();
    if (s_pack_dirty.valid) pack_flush();
    // s_gpu_dirty can be set with no box recorded, for instance by a primitive clipped away
    // entirely in mark_prim_dirty; the whole VRAM is read then.
    DirtyRect r = s_cpu_dirty.valid ? s_cpu_dirty : DirtyRect{0, 0, 1023, 511, 1};
    read_back_rect(r.x0, r.y0, r.x1, r.y1);
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
    coh_record(COH_ENSURE, r.x0, r.y0, r.x1, r.y1);
}

void mark_prim_dirty(const int* xs, const int* ys, int n) {
    int x0, y0, x1, y1;
    bounding_box(xs, ys, n, &x0, &y0, &x1, &y1);
    if (s_pc_valid) {
        ++x1;
        ++y1;
    }
    // Pixels outside the drawing area cannot change, so the box is cut to it. The result may be
    // inverted, which means empty.
    if (x0 < s_area_x1) x0 = s_area_x1;
    if (y0 < s_area_y1) y0 = s_area_y1;
    if (x1 > s_area_x2) x1 = s_area_x2;
    if (y1 > s_area_y2) y1 = s_area_y2;
    if (x0 <= x1 && y0 <= y1) {
        rect_add(&s_pack_dirty, x0, y0, x1, y1);
        if (s_out_scale > 1) rect_add(&s_stencil_stale, x0, y0, x1, y1);
        if (gl_authority()) rect_add(&s_cpu_dirty, x0, y0, x1, y1);
    }
    if (gl_authority()) s_gpu_dirty = 1;
    // An inverted box is still logged, but coh_record marks no tiles for it.
    coh_record(COH_DRAW, x0, y0, x1, y1);
}

void coh_record(int kind, int x0, int y0, int x1, int y1) {
    CohRecord& r = s_coh_ring[s_coh_seq % 65536];
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.kind = static_cast<uint8_t>(kind);
    r.x0 = static_cast<int16_t>(x0);
    r.y0 = static_cast<int16_t>(y0);
    r.x1 = static_cast<int16_t>(x1);
    r.y1 = static_cast<int16_t>(y1);
    ++s_coh_seq;
    // Only these kinds change the GL picture and mark tiles. COH_UPLOAD is left out because queued
    // words become visible only at their COH_FLUSH.
    if (kind != COH_FLUSH && kind != COH_FILL && kind != COH_COPY && kind != COH_DRAW) return;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > 1023) x1 = 1023;
    if (y1 > 511) y1 = 511;
    if (x1 < x0 || y1 < y0) return;
    const int c0 = x0 / 16, c1 = x1 / 16;
    // Columns 20..50 give c0 = 1 and c1 = 3, so bits 1 to 3 are set. The full-width case is
    // separate because shifting a 64-bit value by 64 is undefined.
    const uint64_t bits = (c1 - c0 + 1 >= 64 ? ~0ull : (((1ull << (c1 - c0 + 1)) - 1) << c0));
    for (int row = y0 / 16; row <= y1 / 16; ++row) s_present_dirty[row] |= bits;
    ++s_probe_dirty_marks;
}

// Returns 0 to 4 pieces that cross no VRAM edge. For x = 1000, y = 500, w = 100, h = 20 they are
// (1000, 500, 24, 12), (0, 500, 76, 12), (1000, 0, 24, 8) and (0, 0, 76, 8), as x, y, width,
// height.
int fill_segments(int x, int y, int w, int h, Segment out[4]) {
    if (w < 1 || h < 1) return 0;
    x &= 1023;
    y &= 511;
    if (w > 1024) w = 1024;
    if (h > 512) h = 512;
    const int w1 = w < 1024 - x ? w : 1024 - x, h1 = h < 512 - y ? h : 512 - y;
    const int ww = w - w1, wh = h - h1;
    int n = 0;
    out[n++] = Segment{x, y, w1, h1};
    if (ww == 0 && wh > 0) out[n++] = Segment{x, 0, w1, wh};
    if (ww > 0) {
        out[n++] = Segment{0, y, ww, h1};
        if (wh > 0) {
            out[n++] = Segment{x, 0, w1, wh};
            out[n++] = Segment{0, 0, ww, wh};
        }
    }
    return n;
}

void depth24_mark_scanout_band() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int x0 = d.display_x & 1023, y0 = d.display_y & 511;
    // A 24-bit pixel takes one and a half VRAM words, so a width of 320 covers 480 words. The
    // lower limit is 8 words.
    const int vw = (3 * d.width + 1) / 2 > 8 ? (3 * d.width + 1) / 2 : 8;
    int x1 = x0 + vw - 1, y1 = y0 + (d.height > 1 ? d.height : 1) - 1;
    if (x1 > 1023) x1 = 1023;
    if (y1 > 511) y1 = 511;
    if (x1 >= x0 && y1 >= y0) rect_add(&s_d24_skip_fb, x0, y0, x1, y1);
}

// Acts on the change between 15-bit and 24-bit display and is called ahead of VRAM operations, so
// the switch is handled before the operation that follows it. Returns 0 on every path.
int depth24_upload_policy() {
    if (!s_raster_ok) return 0;
    if (gpu_display_is_depth24()) {
        if (!s_depth24_skip_up) {
            // Must run while s_depth24_skip_up is still 0; once the flag is set, ensure_cpu drops
            // the pending GL pixels instead of reading them.
            ensure_cpu();
            s_up_nrects = 0;
            s_d24_skip_fb.valid = 0;
        }
        s_depth24_skip_up = 1;
        return 0;
    }
    if (!s_depth24_skip_up) return 0;
    // Cleared before the work below, because gl_authority() answers 0 as long as it is set and the
    // cleared band would not be marked for read-back.
    s_depth24_skip_up = 0;
    // The band's frame words went to the CPU copy only, so neither GL picture holds them. Both are
    // cleared to zero there, and under GL authority the CPU copy follows at the next read-back.
    if (s_d24_skip_fb.valid) {
        const DirtyRect b = s_d24_skip_fb;
        flush_all_batches();
        const int s = s_hr_scale;
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        glViewport(0, 0, 1024 * s, 512 * s);
        glcap_blend(0);
        glcap_stencil(0);
        glEnable(GL_SCISSOR_TEST);
        glScissor(b.x0 * s, b.y0 * s, (b.x1 - b.x0 + 1) * s, (b.y1 - b.y0 + 1) * s);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        // glClear obeys the stencil write mask, which uploads narrow to bit 0.
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
        glViewport(0, 0, 1024, 512);
        glScissor(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
        const GLuint zero[4] = {0, 0, 0, 0};
        // The 1x texture has an integer format, for which glClear is not defined.
        glClearBufferuiv(GL_COLOR, 0, zero);
        glDisable(GL_SCISSOR_TEST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        rect_add(&s_pack_dirty, b.x0, b.y0, b.x1, b.y1);
        if (gl_authority()) {
            rect_add(&s_cpu_dirty, b.x0, b.y0, b.x1, b.y1);
            s_gpu_dirty = 1;
        }
        s_d24_skip_fb.valid = 0;
    }
    // Comes after the clear, so that rectangles queued during 24-bit display end up on top of the
    // black band.
    flush_uploads_if_any();
    gpu_depth24_upload_span_reset();
    std::memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
    ++s_probe_dirty_marks;
    return 0;
}

void coherence_reset() {
    s_pack_dirty.valid = s_stencil_stale.valid = s_cpu_dirty.valid = s_d24_skip_fb.valid = 0;
    s_up_nrects = 0;
    const int ok = s_raster_ok;
    // With s_raster_ok at 0, up_add can only queue and never starts a GL flush. The whole VRAM is
    // left waiting for the next upload.
    s_raster_ok = 0;
    up_add(0, 0, 1023, 511);
    s_raster_ok = ok;
    s_gpu_dirty = 0;
    s_depth24_skip_up = 0;
    s_stencil_valid = 1;
    std::memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
}

}  // namespace glr

using namespace glr;

void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    // A nonzero answer means the pass has dealt with the operation and nothing more is done here;
    // copy, poke and upload follow the same pattern.
    if (s_pass_active && pass_gate_wrapped("fill", x, y, w, h)) return;
    depth_request_clear(DCR_FILL);
    if (s_raster_ok) depth24_upload_policy();
    if (!gl_draws_vram_ops()) {
        // The software fill must run with faithful authority on while s_hd_native_authority is
        // set; the previous setting is restored right after. The GL fill below still runs, so both
        // sides receive it.
        const int faithful = sw_faithful_authority();
        if (s_hd_native_authority) sw_set_faithful_authority(1);
        sw_fill_rect(x, y, w, h, colour);
        if (s_hd_native_authority) sw_set_faithful_authority(faithful);
    }
    if (!s_raster_ok || w < 1 || h < 1) return;
    flush_all_batches();
    // Queued uploads are older than the fill and would cover it if they came later.
    flush_uploads_if_any();
    Segment seg[4];
    const int n = fill_segments(x, y, w, h, seg);
    float r, g, b;
    fill_colour(colour, &r, &g, &b);
    const int s = s_hr_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    // Alpha and stencil are cleared to 0, so filled pixels carry no mask bit, whatever bit 15 of
    // the colour says.
    glClearColor(r, g, b, 0);
    glClearStencil(0);
    glStencilMask(0xFF);
    for (int i = 0; i < n; ++i) {
        glScissor(seg[i].x * s, seg[i].y * s, seg[i].w * s, seg[i].h * s);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        if (s_hiw_n) {
            hiw_clear_rect(seg[i].x, seg[i].y, seg[i].w, seg[i].h, r, g, b);
            // The window clear may leave other GL state bound, and the next segment's glClear
            // depends on all of this.
            p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
            glViewport(0, 0, 1024 * s, 512 * s);
            glEnable(GL_SCISSOR_TEST);
            glClearColor(r, g, b, 0);
            glClearStencil(0);
            glStencilMask(0xFF);
        }
        rect_add(&s_pack_dirty, seg[i].x, seg[i].y, seg[i].x + seg[i].w - 1, seg[i].y + seg[i].h - 1);
        if (gl_authority()) rect_add(&s_cpu_dirty, seg[i].x, seg[i].y, seg[i].x + seg[i].w - 1, seg[i].y + seg[i].h - 1);
    }
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (gl_authority()) s_gpu_dirty = 1;
    const int fx = x & 1023, fy = y & 511, fw = w > 1024 ? 1024 : w, fh = h > 512 ? 512 : h;
    coh_record(COH_FILL, fx, fy, fx + fw - 1, fy + fh - 1);
}

namespace {
/* One copy piece that crosses no VRAM edge, its source already in the scratch at (ox, oy). */
void copy_piece_draw(int dx, int dy, int w, int h, int ox, int oy) {
    const int s = s_hr_scale;
    scissor_native(dx, dy, w, h);
    // The offset is source minus target in scaled pixels: at scale 2 with dx = 100 and ox = 0 it
    // is -200, taking target pixel 200 to scratch pixel 0.
    p_glUniform2i(s_blit_u.src_off, ox * s - dx * s, oy * s - dy * s);
    mask_stencil_ex(s_mask_set, s_mask_check);
    p_glUniform1i(s_blit_u.stp_pass, 1);
    blit_quad(static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(dx + w), static_cast<float>(dy + h));
    mask_stencil_second_pass(s_mask_set, s_mask_check);
    p_glUniform1i(s_blit_u.stp_pass, 2);
    blit_quad(static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(dx + w), static_cast<float>(dy + h));
}

/* Cuts [0, n) where either start + i crosses the VRAM edge `size`; returns the cut points. */
int cuts(int a, int b, int n, int size, int out[4]) {
    // With a = 1000, b = 1010, n = 50 and size = 1024 the cuts are 0, 14, 24, 50, which makes
    // three pieces. Equal cuts are stored once, so no piece is empty, and four slots always
    // suffice.
    int k = 0;
    out[k++] = 0;
    const int ca = size - a, cb = size - b;
    int c1 = ca < cb ? ca : cb, c2 = ca < cb ? cb : ca;
    if (c1 > 0 && c1 < n) out[k++] = c1;
    if (c2 > 0 && c2 < n && c2 != c1) out[k++] = c2;
    out[k++] = n;
    return k;
}

// The source goes to the scratch picture first and is drawn from there, so overlapping source and
// target never read pixels this copy has already written.
void gpu_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (w < 1 || h < 1) return;
    flush_all_batches();
    flush_uploads_if_any();
    // Guest coordinates wrap at the VRAM edges, as the console (and the software rasteriser)
    // copies: the block is cut into pieces that cross no edge on either side.
    sx &= 1023;
    sy &= 511;
    dx &= 1023;
    dy &= 511;
    if (w > 1024) w = 1024;
    if (h > 512) h = 512;
    const int s = s_hr_scale;
    if (!scratch_grow(w * s, h * s)) return;
    int cx[4], cy[4];
    const int nx = cuts(sx, dx, w, 1024, cx), ny = cuts(sy, dy, h, 512, cy);
    // glBlitFramebuffer is clipped by the scissor of the draw framebuffer, so a leftover scissor
    // would cut the scratch copy.
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    for (int j = 0; j + 1 < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            const int ox = cx[i], oy = cy[j], pw = cx[i + 1] - ox, ph = cy[j + 1] - oy;
            const int px = (sx + ox) & 1023, py = (sy + oy) & 511;
            // Pieces are laid out unwrapped in the scratch, at their offset within the block. Only
            // colour is moved; copy_piece_draw sets the stencil of the target anew.
            p_glBlitFramebuffer(px * s, py * s, (px + pw) * s, (py + ph) * s, ox * s, oy * s, (ox + pw) * s,
                                (oy + ph) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    blit_begin_hr(s_scratch_tex, 1, 0, 0, s_mask_set);
    for (int j = 0; j + 1 < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            const int ox = cx[i], oy = cy[j], pw = cx[i + 1] - ox, ph = cy[j + 1] - oy;
            const int px = (dx + ox) & 1023, py = (dy + oy) & 511;
            copy_piece_draw(px, py, pw, ph, ox, oy);
            rect_add(&s_pack_dirty, px, py, px + pw - 1, py + ph - 1);
            if (gl_authority()) rect_add(&s_cpu_dirty, px, py, px + pw - 1, py + ph - 1);
        }
    }
    p_glUniform1i(s_blit_u.stp_pass, 0);
    p_glUniform1i(s_blit_u.maskset, 0);
    hr_end();
    // The window's tiles repeat the copy: columns a tile holds at the output scale, the others
    // from the 1x source still in the copy scratch.
    if (s_hiw_n)
        for (int j = 0; j + 1 < ny; ++j)
            for (int i = 0; i + 1 < nx; ++i) {
                const int ox = cx[i], oy = cy[j], pw = cx[i + 1] - ox, ph = cy[j + 1] - oy;
                hiw_copy_rect((sx + ox) & 1023, (sy + oy) & 511, (dx + ox) & 1023, (dy + oy) & 511, pw, ph,
                              s_scratch_tex, ox, oy);
            }
    if (gl_authority()) s_gpu_dirty = 1;
    // The source is logged for tracing only; the target record also marks tiles as changed.
    coh_record(COH_COPY_SRC, sx, sy, sx + w - 1, sy + h - 1);
    coh_record(COH_COPY, dx, dy, dx + w - 1, dy + h - 1);
}
}  // namespace

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (s_pass_active && pass_gate_wrapped("copy", dx, dy, w, h)) return;
    if (s_raster_ok) depth24_upload_policy();
    if (!gl_draws_vram_ops()) {
        const int faithful = sw_faithful_authority();
        if (s_hd_native_authority) sw_set_faithful_authority(1);
        sw_copy_rect(sx, sy, dx, dy, w, h);
        if (s_hd_native_authority) sw_set_faithful_authority(faithful);
    }
    if (s_raster_ok) gpu_copy_rect(sx, sy, dx, dy, w, h);
}

void glb_vram_write(int x, int y, uint16_t v) {
    if (s_pass_active && pass_gate_wrapped("poke", x, y, 1, 1)) return;
    if (s_raster_ok) depth24_upload_policy();
    // Goes to the CPU copy first, as the queued rectangle is filled from s_vram when flushed.
    sw_vram_write(x, y, v);
    up_add(x & 1023, y & 511, x & 1023, y & 511);
}

uint16_t glb_vram_read(int x, int y) {
    read_prologue();
    return sw_vram_read(x, y);
}

namespace {
bool frame_transfer(int x, int y, int w, int h) {
    // Transfers of at most 256 by 256 are taken as ordinary data, even when they touch the
    // displayed area.
    if (!s_depth24_skip_up || !gpu_display_is_depth24() || w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return false;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int vw = (3 * d.width + 1) / 2 > 8 ? (3 * d.width + 1) / 2 : 8;
    const int dh = d.height > 1 ? d.height : 1;
    const int dx = d.display_x & 1023, dy = d.display_y & 511, mx = x & 1023, my = y & 511;
    // Half-open overlap test between the transfer and the displayed band; without overlap it
    // cannot be a frame.
    if (!(dx < mx + w && mx < dx + vw && dy < my + h && my < dy + dh)) return false;
    // For 320x240 at 24 bits, vw is 480 and dh is 240: a transfer counts with a height of 232..256
    // and at least 360 words of width, or with an area of at least 57600 words.
    return (dh - 8 <= h && h <= dh + 16 && w >= (3 * vw) / 4) || w * h >= (vw * dh) / 2;
}
}  // namespace

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* words) {
    if (s_pass_active && pass_gate_wrapped("upload", x, y, w, h)) return;
    if (s_raster_ok) depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, words);
    // 24-bit frame words make no sense as 15-bit pixels, so they stay in the CPU copy and only the
    // band is noted, for clearing when the display returns to 15 bits. A transfer of the full VRAM
    // is queued all the same, since it replaces everything else too.
    if (frame_transfer(x, y, w, h)) {
        if (w >= 1024 && h >= 512) {
            up_add_transfer(x, y, w, h);
            s_d24_skip_fb.valid = 0;
        }
        if (gpu_display_is_depth24()) depth24_mark_scanout_band();
    } else {
        up_add_transfer(x, y, w, h);
    }
    coh_record(COH_UPLOAD, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) {
    read_prologue();
    sw_vram_transfer_out(x, y, w, h, out);
}

int glb_render_display(uint32_t* out, int stride, int x, int y, int w, int h) {
    read_prologue();
    return sw_render_display(out, stride, x, y, w, h);
}

int glb_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h) {
    read_prologue();
    return sw_render_display_hires(out, stride, x, y, w, h);
}

void glb_display_mode_changed() { depth24_upload_policy(); }

extern "C" {

void gl_renderer_sync_cpu(void) {
    GL_RTH_HOLD("sync_cpu");
    ensure_cpu();
}

void gl_renderer_flush_cpu_uploads(void) {
    GL_RTH_HOLD("flush_cpu_uploads");
    if (!s_raster_ok) return;
    flush_all_batches();
    flush_uploads_if_any();
}

void gl_renderer_set_cpu_auth_dual(int on) {
    GL_RTH_HOLD("set_cpu_auth_dual");
    s_cpu_auth_dual = on ? 1 : 0;
    // Pending marks are dropped, or a later ensure_cpu could write GL pixels over a CPU copy that
    // is now the truth.
    if (on) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
    }
}

int gl_renderer_cpu_auth_dual(void) { return s_cpu_auth_dual; }

void gl_renderer_restage_vram_after_savestate(void) {
    GL_RTH_HOLD("restage_vram_after_savestate");
    gpu_hd_textures_restage();
    if (!s_raster_ok || !s_vram) return;
    // Old batches are drawn first so they cannot land on the restored picture; the full upload
    // then covers them.
    flush_all_batches();
    s_up_nrects = 0;
    s_d24_skip_fb.valid = 0;
    // Lifted while the whole VRAM goes up, then set again directly if the restored display is
    // 24-bit. Going through depth24_upload_policy would call ensure_cpu on entry.
    s_depth24_skip_up = 0;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    if (gpu_display_is_depth24()) {
        s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    if (s_cpu_auth_dual || s_hd_native_authority) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
    }
}

uint64_t gl_renderer_coh_total(void) { return s_coh_seq; }

int gl_renderer_coh_get(uint64_t index, CohRecord* out) {
    GL_RTH_HOLD("coh_get");
    // Indices are absolute and only the last 65536 are still stored: with a total of 70000, the
    // oldest readable one is 4464.
    if (!out || index >= s_coh_seq || s_coh_seq - index > 65536) return 0;
    *out = s_coh_ring[index % 65536];
    return 1;
}

// Works on 16x16 tiles, so a change close to the rectangle can also answer 1. The bits are only
// read here, not cleared.
int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    GL_RTH_HOLD("present_rect_dirty");
    if (!s_raster_ok || w <= 0 || h <= 0) return 0;
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + w - 1 > 1023 ? 1023 : x + w - 1, y1 = y + h - 1 > 511 ? 511 : y + h - 1;
    if (x1 < x0 || y1 < y0) return 0;
    const int c0 = x0 / 16, c1 = x1 / 16;
    const uint64_t bits = (c1 - c0 + 1 >= 64 ? ~0ull : (((1ull << (c1 - c0 + 1)) - 1) << c0));
    for (int row = y0 / 16; row <= y1 / 16; ++row)
        if (s_present_dirty[row] & bits) return 1;
    return 0;
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out) {
    GL_RTH_HOLD("fbo_peek");
    if (!s_raster_ok || !s_ctx || !out || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return 0;
    flush_all_batches();
    flush_uploads_if_any();
    // Added even if nothing was dirty there, so the words read below are freshly packed and
    // pack_flush has a valid box.
    rect_add(&s_pack_dirty, x, y, x + w - 1, y + h - 1);
    pack_flush();
    coh_record(COH_PEEK, x, y, x + w - 1, y + h - 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    // `out` is tightly packed. At the default alignment of 4, a row of three words would be padded
    // from 6 to 8 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return 1;
}

/* Recorded for the render thread while it runs (the read happens there, later: the caller keeps
 * `out` alive); the direct read otherwise. */
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* out) {
    if (!out || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return 0;
    if (rth_record_mode()) {
        auto* p = static_cast<uint8_t*>(rt_cmd_begin(RT_FBO_PEEK, 0, 24));
        if (p) {
            const int32_t words[4] = {x, y, w, h};
            std::memcpy(p, words, 16);
            // The payload holds the pointer and not pixels: 16 bytes of rectangle, then 8 of
            // address. If no command slot is given, the direct read below is used.
            std::memcpy(p + 16, &out, sizeof out);
            rt_cmd_commit();
            return 1;
        }
    }
    return gl_renderer_fbo_peek(x, y, w, h, out);
}

// Compares the packed GL picture with s_vram as it stands, without ensure_cpu, so GL drawing not
// yet read back counts as a difference. Returns 0 on failure, otherwise 1 plus the number of
// samples.
int gl_renderer_vram_diff(int* out_count, int out_box[4], int* sample_xy, uint32_t* sample_values) {
    GL_RTH_HOLD("vram_diff");
    if (!s_raster_ok || !s_ctx) return 0;
    uint16_t* buf = static_cast<uint16_t*>(std::malloc(1024 * 512 * 2));
    if (!buf) return 0;
    flush_all_batches();
    flush_uploads_if_any();
    rect_add(&s_pack_dirty, 0, 0, 1023, 511);
    pack_flush();
    coh_record(COH_DIFF, 0, 0, 1023, 511);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, buf);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    int count = 0, samples = 0;
    // Starts inverted; with no difference the caller gets 1024, 512, -1, -1 and a count of 0.
    int box[4] = {1024, 512, -1, -1};
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 1024; ++x) {
            const uint16_t g = buf[y * 1024 + x], c = s_vram[y * 1024 + x];
            if (g == c) continue;
            if (x < box[0]) box[0] = x;
            if (y < box[1]) box[1] = y;
            if (x > box[2]) box[2] = x;
            if (y > box[3]) box[3] = y;
            // Samples the 1st, 978th, 1955th difference and so on, up to 8, to spread them over
            // the picture. sample_xy therefore needs room for 16 ints and sample_values for 8
            // entries.
            if (count % 977 == 0 && samples < 8) {
                if (sample_xy) {
                    sample_xy[2 * samples] = x;
                    sample_xy[2 * samples + 1] = y;
                }
                // The CPU word is in the upper half and the GL word in the lower.
                if (sample_values) sample_values[samples] = (static_cast<uint32_t>(c) << 16) | g;
                ++samples;
            }
            ++count;
        }
    }
    std::free(buf);
    if (out_count) *out_count = count;
    if (out_box) std::memcpy(out_box, box, sizeof box);
    return 1 + samples;
}

}  // extern "C"
