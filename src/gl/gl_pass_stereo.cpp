// Stereo stages (gl/gl_pass.h): the eye pictures stereo and local-pair passes capture, the flip of
// a fully staged pair to the front, the parked slot of prepared pairs, their read-back, image
// dumps and diagnostics.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_pass.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_rt.h"
#include "gl/gl_wide.h"
#include "platform/regular_file.h"
#include "widescreen/widescreen.h"

namespace glr {

// Moves eye pictures through three slots: a front and a back stage in s_stereo_pair, and one
// parked stage. gl_renderer_stereo_end copies an eye into the back stage, eye 0 first because it
// fixes the width for eye 1. Once both are in, publish_back stamps the pair and flips
// s_stereo_current; or the pair is parked under a lease number and published later. staged_mask
// says which eyes of a stage count, so dropping a pair clears its mask and keeps the textures. The
// back stage has to be reset before a new pair is captured.
StereoStage s_stereo_pair[2];
StereoStage s_stereo_parked;
int s_stereo_current = 0;
int s_stereo_valid = 0;
int s_stereo_mode = 0;
uint64_t s_stereo_presents = 0;
// Atomic because gl_renderer_local_pair_presentation_active reads it without the hold that the
// other entry points take.
std::atomic<int> s_local_pair_canvas{0};

namespace {

// A lease of 0 means the parked slot is free, and 0 is also the refusal value of
// gl_renderer_stereo_stage_park, so numbering starts at 1.
uint64_t s_stereo_parked_lease = 0, s_stereo_parked_next = 1;
GLuint s_capture_read_tex = 0, s_capture_read_fbo = 0;
int s_capture_read_w = 0, s_capture_read_h = 0;

std::string s_stereo_dump_dir;
int s_stereo_dump_left = 0;
int s_stereo_capture_count = 0;
StereoCaptureRecord s_stereo_captures[GL_STEREO_CAPTURE_RECORDS];

// Fetch this anew after a flip: a reference taken earlier then names the front stage.
StereoStage& back_stage() { return s_stereo_pair[1 - s_stereo_current]; }

// Mask 3 is bit 0 for the first eye plus bit 1 for the second. The sizes are compared too, since
// recapturing one eye after a scale change leaves both bits set on pictures of different sizes.
bool fully_staged(const StereoStage& st) {
    return st.staged_mask == 3 && st.w[0] == st.w[1] && st.h[0] == st.h[1] && st.w[0] > 0 && st.h[0] > 0;
}

void delete_stage(StereoStage& st) {
    for (int e = 0; e < 2; ++e) {
        if (st.fbo[e]) p_glDeleteFramebuffers(1, &st.fbo[e]);
        if (st.tex[e]) glDeleteTextures(1, &st.tex[e]);
    }
    st = StereoStage{};
}

/* Copies an eye of the stage into the pass's back stage texture; 1 captured. */
int capture_eye(StereoStage& st, int eye, GLuint src_fbo, int src_x, int src_w) {
    // Eye 0 sets the source width and eye 1 is accepted only at that same width, so the eyes have
    // to arrive in this order.
    if (eye == 0) st.capture_w = src_w;
    else if (eye != 1 || st.capture_w != src_w) return 0;
    const int s = s_hr_scale;
    // The cast on the first factor keeps the whole product in 64 bits. A 320 by 240 pass at scale
    // 4 gives 1280 * 960 = 1,228,800 pixels.
    const int64_t area = static_cast<int64_t>(src_w) * s * s_pass_h * s;
    if (area > GL_STEREO_CAPTURE_MAX_PIXELS) return 0;
    const int w = src_w * s, h = s_pass_h * s;
    if (!pass_make_color_fbo(&st.tex[eye], nullptr, &st.fbo[eye], &st.w[eye], &st.h[eye], w, h, GL_RGBA8, GL_RGBA,
                             GL_UNSIGNED_BYTE))
        return 0;
    // Old errors are drained so that the glGetError after the copy speaks only for what follows
    // here.
    gl_drain_errors();
    hiw_flush_queue();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, st.tex[eye]);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, src_x * s, s_pass_y * s, w, h);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return 0;
    st.staged_mask |= 1 << eye;
    return 1;
}

/* One eye texture as RGB rows, the top VRAM row first. */
bool read_eye_rgb(const StereoStage& st, int eye, std::vector<uint8_t>* out) {
    const int w = st.w[eye], h = st.h[eye];
    if (w <= 0 || h <= 0 || !st.fbo[eye]) return false;
    try {
        out->resize(static_cast<size_t>(w) * h * 3);
    } catch (...) {
        return false;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, st.fbo[eye]);
    // With a pack buffer bound, glReadPixels would take the pointer as an offset into that buffer.
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // RGB rows need not be a multiple of 4 bytes: 321 pixels make 963, which the default alignment
    // would pad to 964 and so run past the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, out->data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return true;
}

/* Writes one dump image; a file that cannot be made is skipped. The name is never followed
 * through a link and never truncated into another name. */
void write_dump_png(const char* kind, uint64_t pair_id, const uint8_t* rgb, int w, int h) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "/p%06llu_%s.png", static_cast<unsigned long long>(pair_id), kind);
    // A FIFO planted at the name is refused rather than waited on.
    const int fd = cvx::platform::create_regular_file((s_stereo_dump_dir + tail).c_str());
    if (fd < 0) return;
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return;
    }
    png_write_channels(f, rgb, w, h);
    std::fclose(f);
}

void stereo_dump(const StereoStage& st) {
    std::vector<uint8_t> left, right;
    const bool have_l = read_eye_rgb(st, 0, &left), have_r = read_eye_rgb(st, 1, &right);
    if (have_l) write_dump_png("left", st.pair_id, left.data(), st.w[0], st.h[0]);
    if (have_r) write_dump_png("right", st.pair_id, right.data(), st.w[1], st.h[1]);
    if (have_l && have_r && st.h[0] == st.h[1]) {
        const size_t lrow = static_cast<size_t>(st.w[0]) * 3, rrow = static_cast<size_t>(st.w[1]) * 3;
        std::vector<uint8_t> sbs;
        try {
            sbs.resize((lrow + rrow) * static_cast<size_t>(st.h[0]));
        } catch (...) {
            sbs.clear();
        }
        if (!sbs.empty()) {
            for (int y = 0; y < st.h[0]; ++y) {
                uint8_t* row = sbs.data() + (lrow + rrow) * static_cast<size_t>(y);
                std::memcpy(row, left.data() + lrow * static_cast<size_t>(y), lrow);
                std::memcpy(row + lrow, right.data() + rrow * static_cast<size_t>(y), rrow);
            }
            write_dump_png("sbs", st.pair_id, sbs.data(), st.w[0] + st.w[1], st.h[0]);
        }
    }
    if (s_stereo_capture_count < GL_STEREO_CAPTURE_RECORDS) {
        StereoCaptureRecord& r = s_stereo_captures[s_stereo_capture_count++];
        r.pair_id = st.pair_id;
        r.guest_cycle = st.guest_cycle;
        r.width = static_cast<uint32_t>(st.w[0]);
        r.height = static_cast<uint32_t>(st.h[0]);
        std::memcpy(r.view_offset, st.views, sizeof r.view_offset);
    }
    // Counts pairs and not files, so an image that could not be read or written uses up the budget
    // as well.
    --s_stereo_dump_left;
}

// Common end of both publish paths. An incomplete back stage is refused before anything is
// touched, so the front pair stays as it was.
int publish_back(uint64_t pair_id, uint64_t guest_cycle, const int32_t views[2][3]) {
    StereoStage& back = back_stage();
    if (!fully_staged(back)) return 0;
    back.pair_id = pair_id;
    back.guest_cycle = guest_cycle;
    if (views) std::memcpy(back.views, views, sizeof back.views);
    else std::memset(back.views, 0, sizeof back.views);
    // Any publish retires the parked pair: its lease number stops matching, and a later cancel or
    // parked publish with it does nothing.
    s_stereo_parked.staged_mask = 0;
    s_stereo_parked_lease = 0;
    s_stereo_current = 1 - s_stereo_current;
    s_stereo_valid = 1;
    if (s_stereo_dump_left > 0) stereo_dump(s_stereo_pair[s_stereo_current]);
    return 1;
}

}  // namespace

void stereo_back_set_rect(int x, int y, int w, int h) {
    StereoStage& back = back_stage();
    back.rect[0] = x;
    back.rect[1] = y;
    back.rect[2] = w;
    back.rect[3] = h;
}

// Drops the pairs but keeps the textures for reuse. The lease counter runs on, so a number handed
// out earlier does not match a lease given after this.
void stereo_forget_pairs() {
    s_stereo_valid = 0;
    s_stereo_pair[0].staged_mask = s_stereo_pair[1].staged_mask = 0;
    s_stereo_parked.staged_mask = 0;
    s_stereo_parked_lease = 0;
}

void stereo_release_all() {
    delete_stage(s_stereo_pair[0]);
    delete_stage(s_stereo_pair[1]);
    delete_stage(s_stereo_parked);
    if (s_capture_read_fbo) p_glDeleteFramebuffers(1, &s_capture_read_fbo);
    if (s_capture_read_tex) glDeleteTextures(1, &s_capture_read_tex);
    s_capture_read_fbo = s_capture_read_tex = 0;
    s_capture_read_w = s_capture_read_h = 0;
    s_stereo_valid = 0;
    s_stereo_parked_lease = 0;
    local_shared_release();
}

}  // namespace glr

using namespace glr;

extern "C" {

// Ends one eye's pass: picks the surface that holds the picture, captures it if ok is set, then
// restores the surfaces. Returns 1 for a captured eye and also for one abandoned with ok 0; 0
// means that the capture failed or that no such pass was active.
int gl_renderer_stereo_end(int eye, int ok) {
    GL_RTH_HOLD("stereo_end");
    if (!s_pass_active || (s_pass_kind != GL_PASS_KIND_STEREO && s_pass_kind != GL_PASS_KIND_LOCAL_PAIR)) return 0;
    pass_flush(8586);
    GLuint src = s_hr_fbo;
    int src_x = s_pass_x, src_w = s_pass_w;
    // A local pair narrower than the wide surface looks for the wide slot based at the pass's x.
    // If none matches, the scaled surface's own columns are captured.
    if (s_pass_kind == GL_PASS_KIND_LOCAL_PAIR && s_pass_w < g_wide_w) {
        for (int i = 0; i < kWideSlots; ++i) {
            if (!s_wide_fbo[i] || s_wide_base[i] != s_pass_x) continue;
            src = s_wide_fbo[i];
            src_x = 0;
            src_w = g_wide_w;
            // Under the fast centre the wide surface's own centre was never drawn: it comes from
            // the scaled surface's pass columns.
            const int inner = g_wide_w - 2 * g_wide_off;
            // With a wide width of 428 and an offset of 54, inner is 428 - 108 = 320, and columns
            // 54 to 374 get filled in.
            if (wide_fast_center_valid() && !g_view_enabled && inner > 0) {
                const int s = s_hr_scale;
                pass_blit(s_hr_fbo, src, s_pass_x * s, s_pass_y * s, g_wide_off * s, s_pass_y * s, inner * s,
                          s_pass_h * s, GL_COLOR_BUFFER_BIT);
                wst_add_fbo(src, g_wide_off, s_pass_y, g_wide_w - g_wide_off, s_pass_y + s_pass_h);
            }
            break;
        }
    }
    int captured = 0;
    if (ok) captured = capture_eye(back_stage(), eye, src, src_x, src_w);
    // The eye's picture lives in its stage now: the surfaces always go back as they were.
    transaction_restore_ex(0);
    return !ok || captured;
}

void gl_renderer_stereo_stage_reset(void) {
    GL_RTH_HOLD("stereo_stage_reset");
    // After a publish the back stage is the former front and still has both mask bits. Without
    // this reset its old pictures would count as eyes of the next pair.
    back_stage().staged_mask = 0;
}

int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t views[2][3]) {
    GL_RTH_HOLD("stereo_publish");
    return publish_back(pair_id, guest_cycle, views);
}

// Frees the back stage for another pair while this one waits. Returns the lease number, or 0
// without a context, during a pass, with another pair parked or with an eye missing.
uint64_t gl_renderer_stereo_stage_park(void) {
    GL_RTH_HOLD("stereo_stage_park");
    if (!s_ctx || s_pass_active || s_stereo_parked_lease != 0 || !fully_staged(back_stage())) return 0;
    StereoStage& back = back_stage();
    // The swap hands the parked slot's old textures to the back stage; their contents no longer
    // count, hence the cleared mask.
    std::swap(back, s_stereo_parked);
    back.staged_mask = 0;
    const uint64_t lease = s_stereo_parked_next ? s_stereo_parked_next : 1;
    s_stereo_parked_next = lease + 1;
    s_stereo_parked_lease = lease;
    return lease;
}

void gl_renderer_stereo_parked_cancel(uint64_t id) {
    GL_RTH_HOLD("stereo_parked_cancel");
    if (id == 0 || id != s_stereo_parked_lease) return;
    s_stereo_parked_lease = 0;
    s_stereo_parked.staged_mask = 0;
}

// A refusal leaves the lease in force: the pair stays parked until it is cancelled, forgotten or
// retired by another publish.
int gl_renderer_stereo_parked_publish(uint64_t id, uint64_t pair_id, uint64_t guest_cycle,
                                      const int32_t views[2][3]) {
    GL_RTH_HOLD("stereo_parked_publish");
    StereoStage& p = s_stereo_parked;
    if (id == 0 || id != s_stereo_parked_lease || !s_ctx || s_pass_active || !fully_staged(p)) return 0;
    // A scale change since the capture makes the pair a picture of another surface.
    const int cw = p.capture_w > 0 ? p.capture_w : p.rect[2];
    // Captured 320 by 240 at scale 4, the textures are 1280 by 960. At scale 2 the test expects
    // 640 by 480 and refuses.
    if (p.w[0] != cw * s_hr_scale || p.h[0] != p.rect[3] * s_hr_scale) return 0;
    // p still names the parked slot after the swap, so clearing its mask discards whatever the
    // back stage held, such as a half-captured pair.
    std::swap(p, back_stage());
    s_stereo_parked_lease = 0;
    p.staged_mask = 0;
    return publish_back(pair_id, guest_cycle, views);
}

// Reads the back stage, so it works between the second capture and the publish. out takes w * 2h *
// 4 bytes of RGBA, eye 0 in the first h rows and eye 1 in the next h: 320 by 240 needs 614,400
// bytes. The GL state it changes is saved and put back.
int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t* out) {
    GL_RTH_HOLD("capture_readback_pair");
    if (w < 1 || w > 1024 || h < 1 || h > 512 || !out || !s_ctx) return 0;
    const StereoStage& st = back_stage();
    if (!fully_staged(st)) return 0;
    // Blits obey the scissor and the sRGB switch, so both are off for the copy.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    GLint read_fb = 0, draw_fb = 0, tex = 0, pack_buf = 0, align = 4, row_len = 0, skip_rows = 0, skip_px = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_len);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_px);
    const int made = pass_make_color_fbo(&s_capture_read_tex, nullptr, &s_capture_read_fbo, &s_capture_read_w,
                                         &s_capture_read_h, w, 2 * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    if (made) {
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_capture_read_fbo);
        for (int e = 0; e < 2; ++e) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, st.fbo[e]);
            p_glBlitFramebuffer(0, 0, st.w[e], st.h[e], 0, e * h, w, e * h + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_capture_read_fbo);
        p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        glReadPixels(0, 0, w, 2 * h, GL_RGBA, GL_UNSIGNED_BYTE, out);
    }
    if (scissor) glEnable(GL_SCISSOR_TEST);
    else glDisable(GL_SCISSOR_TEST);
    if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    else glDisable(GL_FRAMEBUFFER_SRGB);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buf));
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_len);
    glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skip_px);
    return made;
}

// Goes back to the starting state except for the textures, the dump folder and the lease counter,
// which stay.
void gl_renderer_stereo_reset(void) {
    GL_RTH_HOLD("stereo_reset");
    stereo_forget_pairs();
    s_stereo_mode = 0;
    s_local_pair_canvas.exchange(0);
    s_stereo_dump_left = 0;
    s_stereo_capture_count = 0;
    s_stereo_presents = 0;
}

int gl_renderer_stereo_set_presentation(int mode) {
    GL_RTH_HOLD("stereo_set_presentation");
    if (mode != 0 && mode != 1) return 0;
    s_stereo_mode = mode;
    s_local_pair_canvas.exchange(0);
    return 1;
}

// Switching off goes to mode 0 even from mode 1, and then drops the pairs too.
int gl_renderer_local_pair_set_presentation(int on) {
    GL_RTH_HOLD("local_pair_set_presentation");
    const int mode = on ? 2 : 0;
    // Pairs of one kind are not pictures of the other.
    if (mode != s_stereo_mode) stereo_forget_pairs();
    s_stereo_mode = mode;
    s_local_pair_canvas.exchange(on != 0);
    return 1;
}

int gl_renderer_local_pair_presentation_active(void) { return s_local_pair_canvas.load(); }

void gl_renderer_stereo_diag(StereoDiag* out) {
    GL_RTH_HOLD("stereo_diag");
    if (!out) return;
    // Reports the front stage, whose ids and sizes outlive stereo_forget_pairs; valid tells
    // whether they still count.
    const StereoStage& f = s_stereo_pair[s_stereo_current];
    std::memset(out, 0, sizeof *out);
    out->pair_id = f.pair_id;
    out->guest_cycle = f.guest_cycle;
    out->presents = s_stereo_presents;
    out->valid = static_cast<uint32_t>(s_stereo_valid);
    out->staged_mask = static_cast<uint32_t>(f.staged_mask);
    out->mode = static_cast<uint32_t>(s_stereo_mode);
    out->width = static_cast<uint32_t>(f.w[0]);
    out->height = static_cast<uint32_t>(f.h[0]);
}

int gl_renderer_stereo_capture_records(StereoCaptureRecord* out, int max) {
    GL_RTH_HOLD("stereo_capture_records");
    if (!out || max <= 0) return 0;
    const int n = max < s_stereo_capture_count ? max : s_stereo_capture_count;
    std::memcpy(out, s_stereo_captures, sizeof *out * static_cast<size_t>(n));
    return n;
}

void gl_renderer_stereo_dump_arm(const char* path, int count) {
    GL_RTH_HOLD("stereo_dump_arm");
    // The folder is held whole: a prefix cut short would be another folder's name.
    if (!path || !path[0] || count <= 0) {
        // Disarms, but keeps the records of the last dump.
        s_stereo_dump_left = 0;
        return;
    }
    try {
        s_stereo_dump_dir = path;
    } catch (...) {
        s_stereo_dump_left = 0;
        return;
    }
    s_stereo_capture_count = 0;
    s_stereo_dump_left = count < GL_STEREO_DUMP_MAX ? count : GL_STEREO_DUMP_MAX;
}

}  // extern "C"
