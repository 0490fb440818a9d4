// The GL half of a render-pass transaction (gl/gl_pass.h): the backups made at the begin, the
// journal of writes outside the pass rectangle, the restore at the end, and which pass kinds the
// renderer's state allows.
#include "gl/gl_pass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_rt.h"
#include "gl/gl_rt_ring.h"
#include "gl/gl_wide.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"

namespace glr {

// All three are set once every backup of a pass exists, and return to zero at the restore or the
// release.
int s_pass_active = 0, s_pass_kind = 0, s_pass_local = 0;
// VRAM pixels at 1x. The values stay after a pass ends, so they mean something current only while
// s_pass_active is set.
int s_pass_x = 0, s_pass_y = 0, s_pass_w = 0, s_pass_h = 0;

namespace {

// Running totals for the getters at the end; neither a restore nor pass_release_all resets them.
uint64_t s_pass_leaks = 0, s_pj_total = 0, s_pb_reused = 0, s_local_commits = 0, s_pass_allocs = 0;
int s_pass_force_refuse = -1;  // -1 until PSX_RENDER_PASS_REFUSE is read
int s_pass_verify = -1;
int s_pass_fail_journal = 0;  // tests
RenderPassBeginDiag s_pass_begin_diag;

/* One colour surface (with an optional depth-stencil) and its framebuffer. */
struct PassFbo {
    // Zero names mean nothing has been created. The size is what pass_make_color_fbo compares to
    // decide whether the surface can be used again, so it must be cleared along with the names.
    GLuint tex = 0, rb = 0, fbo = 0;
    int w = 0, h = 0;
};

/* The renderer's coherence and presentation bookkeeping, as a pass saves it. */
struct PassBook {
    // Drawing and transfers during a pass change these marks, so they have to go back together
    // with the pixels they describe. A field added here needs a line in both save_book and
    // load_book.
    DirtyRect up_rects[16];
    int up_nrects;
    DirtyRect cpu_dirty, pack_dirty;
    int gpu_dirty;
    uint64_t present_dirty[32];
    int stencil_valid, force_present_remaining, last_present_path;
    int last_dx, last_dy, last_dw, last_dh;
    DirtyRect stencil_unwritten;
};

PassFbo s_pb_hr, s_pb_raw, s_pb_wide;
// The wide framebuffer that s_pb_wide was copied from, 0 if the pass had none. The restore
// compares it with the surface now at that column before writing back.
GLuint s_pb_wide_src = 0;
uint16_t* s_pb_cpu = nullptr;
size_t s_pb_cpu_cap = 0;  // pixels
PassBook s_pb_book;
// What the backups cover. s_pb_valid turns 1 when a pass is rolled back, since VRAM then equals
// the backups again, and 0 when a pass commits or new backups are started.
int s_pb_x = 0, s_pb_y = 0, s_pb_w = 0, s_pb_h = 0, s_pb_scale = 0, s_pb_valid = 0;

/* The GL half of the journal; entry i belongs to entry i of the CPU journal. */
struct PassJournalEntry {
    PassFbo colour, raw;
};
// Surfaces stay allocated between passes and are remade when an entry needs another size;
// s_pj_cpu.count tells how many entries are in use.
PassJournalEntry s_pj[GL_PASS_JOURNAL_ENTRIES];
RenderPassJournal s_pj_cpu;

std::vector<uint8_t> s_pv_hr;
std::vector<uint16_t> s_pv_raw;
// Taken at the begin, with s_pv_hr and s_pv_raw, when verification is on; a rolled-back pass must
// reproduce all three.
uint64_t s_pv_cpu_hash = 0;
int s_pv_ok = 0;

// Unset, empty, or starting with the character 0 counts as off, so "0" and "01" are off while "1"
// and "yes" are on.
bool env_on(const char* name) {
    const char* e = std::getenv(name);
    return e && *e && *e != '0';
}

int pass_verify_on() {
    if (s_pass_verify < 0) s_pass_verify = env_on("PSX_RENDER_PASS_VERIFY") ? 1 : 0;
    return s_pass_verify;
}

// Hashes the whole 1024x512 CPU copy, four 16-bit pixels at a time (131072 steps), so that a stray
// write outside the pass rectangle shows up too. Without a CPU copy the start value comes back,
// which compares equal before and after.
uint64_t cpu_vram_hash() {
    uint64_t h = 0xcbf29ce484222325ull;
    if (!s_vram) return h;
    const size_t words = 1024 * 512 / 4;
    for (size_t i = 0; i < words; ++i) {
        uint64_t w;
        std::memcpy(&w, s_vram + i * 4, sizeof w);
        h ^= w;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Needs the GL context to be current. The reset also clears the size; otherwise a later request
// for the same size could be compared with a surface that is gone.
void delete_fbo(PassFbo& f) {
    if (f.fbo) p_glDeleteFramebuffers(1, &f.fbo);
    if (f.rb) p_glDeleteRenderbuffers(1, &f.rb);
    if (f.tex) glDeleteTextures(1, &f.tex);
    f = PassFbo{};
}

int make_pass_fbo(PassFbo& f, int w, int h, GLint internal_format, GLenum format, GLenum type, bool depth_stencil) {
    return pass_make_color_fbo(&f.tex, depth_stencil ? &f.rb : nullptr, &f.fbo, &f.w, &f.h, w, h, internal_format,
                               format, type);
}

int make_rgba_ds(PassFbo& f, int w, int h) { return make_pass_fbo(f, w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true); }
// Raw surfaces hold 16-bit integer pixels and have no depth-stencil, which is why their blits ask
// for colour alone.
int make_raw(PassFbo& f, int w, int h) {
    return make_pass_fbo(f, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, false);
}

void save_book(PassBook& b) {
    std::memcpy(b.up_rects, s_up_rects, sizeof b.up_rects);
    b.up_nrects = s_up_nrects;
    b.cpu_dirty = s_cpu_dirty;
    b.pack_dirty = s_pack_dirty;
    b.gpu_dirty = s_gpu_dirty;
    std::memcpy(b.present_dirty, s_present_dirty, sizeof b.present_dirty);
    b.stencil_valid = s_stencil_valid;
    b.stencil_unwritten = s_stencil_unwritten;
    b.force_present_remaining = s_force_present_remaining;
    b.last_present_path = s_last_present_path;
    b.last_dx = s_last_dx;
    b.last_dy = s_last_dy;
    b.last_dw = s_last_dw;
    b.last_dh = s_last_dh;
}

void load_book(const PassBook& b) {
    std::memcpy(s_up_rects, b.up_rects, sizeof b.up_rects);
    s_up_nrects = b.up_nrects;
    s_cpu_dirty = b.cpu_dirty;
    s_pack_dirty = b.pack_dirty;
    s_gpu_dirty = b.gpu_dirty;
    std::memcpy(s_present_dirty, b.present_dirty, sizeof b.present_dirty);
    s_stencil_valid = b.stencil_valid;
    // The stencil comes back as it was before the pass, unwritten where it was then.
    const DirtyRect& u = b.stencil_unwritten;
    if (u.valid) rect_add(&s_stencil_unwritten, u.x0, u.y0, u.x1, u.y1);
    s_force_present_remaining = b.force_present_remaining;
    s_last_present_path = b.last_present_path;
    s_last_dx = b.last_dx;
    s_last_dy = b.last_dy;
    s_last_dw = b.last_dw;
    s_last_dh = b.last_dh;
}

/* The native-wide surface whose base column is x (0: none). */
GLuint wide_fbo_at(int x) {
    if (g_wide_w <= 0) return 0;
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] && s_wide_base[i] == x) return s_wide_fbo[i];
    return 0;
}

// The backup is packed, w pixels to a row, while VRAM rows are 1024 pixels apart: for a rectangle
// at (320, 16) the first row is read from pixel 16 * 1024 + 320 = 16704. Nothing wraps here, so
// the rectangle must lie inside VRAM, as transaction_begin checks.
void cpu_rect_save(uint16_t* backup, const uint16_t* vram, int x, int y, int w, int h) {
    for (int r = 0; r < h; ++r)
        std::memcpy(backup + static_cast<size_t>(r) * w, vram + static_cast<size_t>(y + r) * 1024 + x,
                    static_cast<size_t>(w) * 2);
}

void cpu_rect_load(const uint16_t* backup, uint16_t* vram, int x, int y, int w, int h) {
    for (int r = 0; r < h; ++r)
        std::memcpy(vram + static_cast<size_t>(y + r) * 1024 + x, backup + static_cast<size_t>(r) * w,
                    static_cast<size_t>(w) * 2);
}

/* Reads the pass rectangle of the scaled and the 1x surface. */
void pass_verify_read(std::vector<uint8_t>& hr, std::vector<uint16_t>& raw) {
    if (s_hiw) hiw_flush_queue();
    const int s = s_hr_scale;
    hr.resize(static_cast<size_t>(s_pass_w) * s * s_pass_h * s * 4);
    raw.resize(static_cast<size_t>(s_pass_w) * s_pass_h);
    // With the default alignment of 4, raw rows of odd width would be padded: 3 pixels take 6
    // bytes but would advance 8, running past the end of the vector. The default is put back
    // afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glReadPixels(s_pass_x * s, s_pass_y * s, s_pass_w * s, s_pass_h * s, GL_RGBA, GL_UNSIGNED_BYTE, hr.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glReadPixels(s_pass_x, s_pass_y, s_pass_w, s_pass_h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, raw.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

int upload_gate(int x, int y, int w, int h);

// Keeps the reason for gl_renderer_pass_begin_diag. Only the pointer is stored, so callers pass
// string literals.
int refuse(const char* reason) {
    s_pass_begin_diag.reason = reason;
    return 0;
}

// Returns 1 with the pass open, or 0 with the reason recorded. The pass becomes active and the
// upload gate is installed at the very end, so a refusal on the way leaves no pass to restore.
int transaction_begin(int x, int y, int w, int h, int same_state, int kind) {
    RenderPassBeginDiag& d = s_pass_begin_diag;
    std::memset(&d, 0, sizeof d);
    d.status = static_cast<uint32_t>(pass_availability(kind));
    // A view pass is local by definition, a pair pass only while s_cpu_auth_dual is set, a stereo
    // pass never.
    const int local = kind == GL_PASS_KIND_LOCAL_VIEW ? 1 : kind == GL_PASS_KIND_LOCAL_PAIR ? s_cpu_auth_dual : 0;
    d.active = s_pass_active;
    d.hr_scale = s_hr_scale;
    d.out_scale = s_out_scale;
    if (d.status != 0) return refuse("gl_status");
    if (s_pass_active) return refuse("gl_active");
    // The pass rectangle may touch the VRAM edges but not wrap: with w = 320 the largest x is 704.
    // Comparing with 1024 - w instead of adding x + w cannot overflow, because w is already known
    // to be at least 1.
    if (x < 0 || y < 0 || w < 1 || h < 1 || x > 1024 - w || y > 512 - h) return refuse("rect_range");
    const int s = s_hr_scale;
    d.requested_w = d.capture_w = w * s;
    d.requested_h = d.capture_h = h * s;
    // Queued drawing and uploads belong to the time before the pass. They must land before the
    // surfaces and the dirty marks are saved, or a rollback would lose them.
    pass_flush(8270);
    if (kind == GL_PASS_KIND_STEREO || kind == GL_PASS_KIND_LOCAL_PAIR) stereo_back_set_rect(x, y, w, h);
    const GLuint wide_src = wide_fbo_at(x);
    // same_state is the caller's word that nothing was drawn since the last rollback. Together
    // with an identical rectangle, scale and wide source it lets a repeated pass skip all the
    // copying, the saved bookkeeping included.
    if (same_state && s_pb_valid && s_pb_x == x && s_pb_y == y && s_pb_w == w && s_pb_h == h && s_pb_scale == s &&
        s_pb_wide_src == wide_src) {
        ++s_pb_reused;
    } else {
        // Cleared before the first surface is touched, so a begin that fails halfway cannot leave
        // mixed backups for a later same_state call.
        s_pb_valid = 0;
        // Names the backup being made. It stays set when that step is refused and is cleared once
        // all of them exist.
        d.resource = "backup_hr";
        if (!make_rgba_ds(s_pb_hr, w * s, h * s)) return refuse("backup_hr");
        d.resource = "backup_raw";
        if (!make_raw(s_pb_raw, w, h)) return refuse("backup_raw");
        pass_blit(s_hr_fbo, s_pb_hr.fbo, x * s, y * s, 0, 0, w * s, h * s, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        pass_blit(s_raw_fbo, s_pb_raw.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
        s_pb_wide_src = 0;
        if (wide_src) {
            d.resource = "backup_wide";
            // The wide backup spans the full width of the wide surface, but just the rows of the
            // pass.
            if (!make_rgba_ds(s_pb_wide, g_wide_w * s, h * s)) return refuse("backup_wide");
            pass_blit(wide_src, s_pb_wide.fbo, 0, y * s, 0, 0, g_wide_w * s, h * s,
                      GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            s_pb_wide_src = wide_src;
        }
        d.resource = "backup_cpu";
        const size_t need = static_cast<size_t>(w) * h;
        if (s_pb_cpu_cap < need) {
            // The result goes to a temporary because a failed realloc leaves the old block
            // allocated; s_pb_cpu must go on owning it.
            void* grown = std::realloc(s_pb_cpu, need * sizeof(uint16_t));
            if (!grown) return refuse("backup_cpu");
            s_pb_cpu = static_cast<uint16_t*>(grown);
            s_pb_cpu_cap = need;
        }
        if (s_vram) cpu_rect_save(s_pb_cpu, s_vram, x, y, w, h);
        d.resource = nullptr;
        save_book(s_pb_book);
        s_pb_x = x;
        s_pb_y = y;
        s_pb_w = w;
        s_pb_h = h;
        s_pb_scale = s;
    }
    s_pass_x = x;
    s_pass_y = y;
    s_pass_w = w;
    s_pass_h = h;
    // Comes after the rectangle is stored, which pass_verify_read depends on, and after the flush,
    // so that the reference holds finished pixels.
    if (pass_verify_on()) {
        pass_verify_read(s_pv_hr, s_pv_raw);
        s_pv_cpu_hash = cpu_vram_hash();
    }
    s_pass_local = local;
    s_pj_cpu.count = 0;
    s_pass_kind = kind;
    s_pass_active = 1;
    gr_set_vram_upload_gate(upload_gate);
    return 1;
}

/* Journal entry n for the write (x, y, w, h): its surfaces made, the old contents copied. */
int journal_entry(int n, int x, int y, int w, int h) {
    if (s_pass_fail_journal) return 0;
    const int s = s_hr_scale;
    PassJournalEntry& e = s_pj[n];
    if (!make_rgba_ds(e.colour, w * s, h * s) || !make_raw(e.raw, w, h)) return 0;
    // Pending drawing has to reach the surfaces before they are copied; otherwise the entry would
    // lack it and a rollback would erase it.
    if (flat_batch_pending()) {
        batch_site_note(0, 8227);
        flush_flat_batch();
    }
    batch_site_note(1, 8228);
    flush_tex_batch();
    flush_uploads_if_any();
    // The CPU journal must hand out the same index n, because the restore pairs s_pj[i] with entry
    // i of s_pj_cpu.
    if (!s_vram || render_pass_journal_add(&s_pj_cpu, s_vram, 1024, x, y, w, h) != n) return 0;
    pass_blit(s_hr_fbo, e.colour.fbo, x * s, y * s, 0, 0, w * s, h * s, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(s_raw_fbo, e.raw.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    return 1;
}

/* A CPU-to-VRAM transfer is gated when it opens, before its pixels reach the CPU copy. */
int upload_gate(int x, int y, int w, int h) { return pass_gate_wrapped("upload", x, y, w, h); }

int begin_held(const char* reason, int x, int y, int w, int h, int same_state, int kind) {
    GL_RTH_HOLD(reason);
    return transaction_begin(x, y, w, h, same_state, kind);
}

}  // namespace

// Tests for GL_PASS_CANNOT come first and win over GL_PASS_REFUSED when both apply. Besides the
// common conditions, stereo needs s_cpu_auth_dual off, a local view needs it on, and a local pair
// accepts either.
int pass_availability(int kind) {
    if (s_pass_force_refuse < 0) {
        s_pass_force_refuse = env_on("PSX_RENDER_PASS_REFUSE") ? 1 : 0;
        if (s_pass_force_refuse)
            std::fprintf(stderr, "corvantix: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    // Any kind that is not one of the two local ones is judged by the stereo rules.
    const bool stereo = kind != GL_PASS_KIND_LOCAL_VIEW && kind != GL_PASS_KIND_LOCAL_PAIR;
    if (!s_ctx || !s_raster_ok || !s_hr_fbo) return GL_PASS_CANNOT;
    // With a 24-bit display the local kinds are out altogether, and stereo is possible just on the
    // render thread.
    if (gpu_display_is_depth24() && (!stereo || !rt_on_render_thread())) return GL_PASS_CANNOT;
    if (stereo && s_cpu_auth_dual) return GL_PASS_REFUSED;
    if (kind == GL_PASS_KIND_LOCAL_VIEW && !s_cpu_auth_dual) return GL_PASS_REFUSED;
    // Native authority rules out stereo and pair passes but not a local view.
    if (kind != GL_PASS_KIND_LOCAL_VIEW && s_hd_native_authority) return GL_PASS_REFUSED;
    if (s_hiw) return GL_PASS_REFUSED;
    if (stereo && g_wide_w > 0) return GL_PASS_REFUSED;
    if (s_pass_force_refuse == 1) return GL_PASS_REFUSED;
    return GL_PASS_AVAILABLE;
}

// Returns 1 with a complete framebuffer of the given size, 0 with all names zeroed. Pass a null rb
// for a surface without depth-stencil. Framebuffer 0 is left bound after a creation.
int pass_make_color_fbo(GLuint* tex, GLuint* rb, GLuint* fbo, int* cur_w, int* cur_h, int w, int h,
                        GLint internal_format, GLenum format, GLenum type) {
    // Size is the sole test for reuse, so one set of names must be used with one format
    // throughout.
    if (*fbo && *cur_w == w && *cur_h == h) return 1;
    RenderPassBeginDiag& d = s_pass_begin_diag;
    GLenum before = GL_NO_ERROR;
    // Errors left by earlier GL calls are drained first, the last one being kept for the
    // diagnostics. The check after the creation would otherwise blame this surface for them.
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) before = e;
    d.gl_error_before = before;
    d.gl_error = 0;
    d.fbo_status = 0;
    if (*fbo) p_glDeleteFramebuffers(1, fbo);
    if (*tex) glDeleteTextures(1, tex);
    if (rb && *rb) p_glDeleteRenderbuffers(1, rb);
    *fbo = *tex = 0;
    if (rb) *rb = 0;
    *cur_w = *cur_h = 0;
    // Counts attempts, so a creation that fails below is included.
    ++s_pass_allocs;
    *tex = make_tex(internal_format, w, h, format, type);
    if (rb) {
        p_glGenRenderbuffers(1, rb);
        p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    if (rb) p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, *rb);
    d.fbo_status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    d.gl_error = glGetError();
    if (d.fbo_status != GL_FRAMEBUFFER_COMPLETE || d.gl_error != GL_NO_ERROR) {
        // Nothing half-made is kept: the next attempt starts over.
        p_glDeleteFramebuffers(1, fbo);
        glDeleteTextures(1, tex);
        if (rb && *rb) p_glDeleteRenderbuffers(1, rb);
        *fbo = *tex = 0;
        if (rb) *rb = 0;
        return 0;
    }
    *cur_w = w;
    *cur_h = h;
    return 1;
}

// Copies w x h pixels without scaling. It leaves framebuffer 0 bound for reading and drawing and
// the scissor test off, so later drawing must set its own state.
void pass_blit(GLuint read_fbo, GLuint draw_fbo, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask) {
    if (s_hiw) hiw_flush_queue();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fbo);
    // An enabled scissor would clip the blit and leave part of the target uncopied.
    glDisable(GL_SCISSOR_TEST);
    // GL accepts only GL_NEAREST when the mask includes stencil or the colour is an integer
    // format; both occur here.
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void pass_flush(int site) {
    if (!s_raster_ok) return;
    if (flat_batch_pending()) {
        batch_site_note(0, site);
        flush_flat_batch();
    }
    batch_site_note(1, site);
    flush_tex_batch();
    flush_uploads_if_any();
    // Deferred wide redraws of the pass land while its rows still bound them.
    hiw_flush_queue();
}

// Returns 1 if any piece of the write was refused, and the caller should then drop the whole
// operation. A write outside a pass or of empty size passes with 0.
int pass_gate_wrapped(const char* name, int x, int y, int w, int h) {
    if (!s_pass_active || w < 1 || h < 1) return 0;
    // The operations wrap their target at the VRAM edges, so the wrapped pieces are written too.
    x &= 1023;
    y &= 511;
    // A wider write would cover the same columns again; capped at 1024, each column belongs to one
    // piece.
    if (w > 1024) w = 1024;
    if (h > 512) h = 512;
    // Size of the part before the edge. For x = 1000, w = 100 that is 24 columns, and the
    // remaining 76 start again at column 0. Rows split alike, so a write across both edges makes
    // four pieces.
    const int wa = x + w > 1024 ? 1024 - x : w, ha = y + h > 512 ? 512 - y : h;
    const int xs[2] = {x, 0}, ws[2] = {wa, w - wa}, ys[2] = {y, 0}, hs[2] = {ha, h - ha};
    int drop = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            if (ws[i] > 0 && hs[j] > 0 && pass_refuse_write(name, xs[i], ys[j], ws[i], hs[j])) drop = 1;
    return drop;
}

// Ends the pass either way; without an open pass it does nothing. A commit keeps the scaled and
// wide colour inside the pass rectangle, while stencil, raw surface, CPU copy and journalled areas
// return to their state before the pass. The scale must not change during a pass: the blits use
// the current s_hr_scale on surfaces sized at the begin.
void transaction_restore_ex(int success) {
    if (!s_pass_active) return;
    const int s = s_hr_scale;
    // Newest first: where two entries overlap, the older one holds the earlier contents and must
    // be written last.
    for (int i = s_pj_cpu.count - 1; i >= 0; --i) {
        const int x = s_pj_cpu.x[i], y = s_pj_cpu.y[i], w = s_pj_cpu.w[i], h = s_pj_cpu.h[i];
        pass_blit(s_pj[i].colour.fbo, s_hr_fbo, 0, 0, x * s, y * s, w * s, h * s,
                  GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        pass_blit(s_pj[i].raw.fbo, s_raw_fbo, 0, 0, x, y, w, h, GL_COLOR_BUFFER_BIT);
    }
    if (s_vram) render_pass_journal_rollback(&s_pj_cpu, s_vram, 1024);
    s_pj_cpu.count = 0;
    const int x = s_pass_x, y = s_pass_y, w = s_pass_w, h = s_pass_h;
    const GLbitfield hr_mask = success ? GL_STENCIL_BUFFER_BIT : (GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(s_pb_hr.fbo, s_hr_fbo, 0, 0, x * s, y * s, w * s, h * s, hr_mask);
    pass_blit(s_pb_raw.fbo, s_raw_fbo, 0, 0, x, y, w, h, GL_COLOR_BUFFER_BIT);
    // The wide surface may have been replaced or moved to another column since the begin; the
    // backup is then not written into it.
    if (s_pb_wide_src && wide_fbo_at(x) == s_pb_wide_src) {
        pass_blit(s_pb_wide.fbo, s_pb_wide_src, 0, 0, 0, y * s, g_wide_w * s, h * s, hr_mask);
        wst_add_fbo(s_pb_wide_src, 0, y, g_wide_w, y + h);
    }
    if (s_vram && s_pb_cpu) cpu_rect_load(s_pb_cpu, s_vram, x, y, w, h);
    // Has to precede the s_present_dirty marking below, which it would otherwise overwrite.
    load_book(s_pb_book);
    gr_set_vram_upload_gate(nullptr);
    s_pass_active = 0;
    s_pass_local = 0;
    s_pass_kind = 0;
    // After a rollback the backups still match VRAM and can serve the next same_state begin; after
    // a commit they no longer do.
    s_pb_valid = !success;
    if (success) {
        // Marks the 16x16 tiles the committed colour touches, one word per row of tiles and one
        // bit per column. For x = 320, w = 320, y = 0, h = 240 that is columns 20 to 39 in rows 0
        // to 14.
        const int x1 = x + w - 1 > 1023 ? 1023 : x + w - 1, y1 = y + h - 1 > 511 ? 511 : y + h - 1;
        for (int r = y / 16; r <= y1 / 16; ++r)
            for (int c = x / 16; c <= x1 / 16; ++c) s_present_dirty[r] |= 1ull << c;
        s_pv_ok = 1;
    } else if (pass_verify_on()) {
        std::vector<uint8_t> hr;
        std::vector<uint16_t> raw;
        pass_verify_read(hr, raw);
        // Compares with the reference read at the begin. With verification off a rollback leaves
        // the earlier s_pv_ok in place.
        s_pv_ok = hr == s_pv_hr && raw == s_pv_raw && cpu_vram_hash() == s_pv_cpu_hash;
    }
}

// Frees everything and abandons an open pass without restoring it. GL objects are deleted only
// while a context exists; the names are cleared in any case, since they would mean nothing in a
// new context.
void pass_release_all() {
    if (s_ctx) {
        delete_fbo(s_pb_hr);
        delete_fbo(s_pb_raw);
        delete_fbo(s_pb_wide);
        for (PassJournalEntry& e : s_pj) {
            delete_fbo(e.colour);
            delete_fbo(e.raw);
        }
        stereo_release_all();
    }
    s_pb_hr = s_pb_raw = s_pb_wide = PassFbo{};
    for (PassJournalEntry& e : s_pj) e = PassJournalEntry{};
    std::free(s_pb_cpu);
    s_pb_cpu = nullptr;
    s_pb_cpu_cap = 0;
    render_pass_journal_free(&s_pj_cpu);
    s_pb_wide_src = 0;
    s_pb_valid = 0;
    s_pass_active = s_pass_kind = s_pass_local = 0;
    gr_set_vram_upload_gate(nullptr);
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<uint8_t>().swap(s_pv_hr);
    std::vector<uint16_t>().swap(s_pv_raw);
}

}  // namespace glr

using namespace glr;

extern "C" {

int gl_renderer_stereo_begin(int x, int y, int w, int h, int same_state) {
    return begin_held("stereo_begin", x, y, w, h, same_state, GL_PASS_KIND_STEREO);
}

// Does not go through begin_held because ensure_cpu has to run under the hold but before the CPU
// pixels are backed up. It is skipped where transaction_begin is going to refuse anyway.
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int same_state) {
    GL_RTH_HOLD("local_pair_begin");
    if (!s_pass_active && pass_availability(GL_PASS_KIND_LOCAL_PAIR) == GL_PASS_AVAILABLE) ensure_cpu();
    return transaction_begin(x, y, w, h, same_state, GL_PASS_KIND_LOCAL_PAIR);
}

// Passes same_state as 0, so a local view takes fresh backups each time.
int gl_renderer_local_view_begin(int x, int y, int w, int h) {
    return begin_held("local_view_begin", x, y, w, h, 0, GL_PASS_KIND_LOCAL_VIEW);
}

// Returns 1 when a local view pass was open and is now closed, whether committed or rolled back; 0
// leaves any other pass untouched.
int gl_renderer_local_view_end(int ok) {
    GL_RTH_HOLD("local_view_end");
    if (!s_pass_active || s_pass_kind != GL_PASS_KIND_LOCAL_VIEW) return 0;
    // Drawing still queued belongs to the pass. Flushed after the restore, it would land on the
    // contents just put back.
    pass_flush(8426);
    transaction_restore_ex(ok != 0);
    if (ok) ++s_local_commits;
    return 1;
}

// Returns 0 if the write may go on and 1 if it must be dropped. The policy answers 0 for a write
// that needs nothing and 1 for one whose old contents must be journalled first; a full journal or
// a failed entry turns the latter into a refusal. The policy gets the rectangle by address, so the
// journal and the message use it as the policy left it.
int pass_refuse_write(const char* name, int x, int y, int w, int h) {
    if (!s_pass_active) return 0;
    const int r = render_pass_vram_policy(&s_pj_cpu, s_pass_x, s_pass_y, s_pass_w, s_pass_h, 1024, 512, 1, &x, &y,
                                          &w, &h);
    if (r == 0) return 0;
    if (r == 1) {
        const int n = s_pj_cpu.count;
        if (n < GL_PASS_JOURNAL_ENTRIES && journal_entry(n, x, y, w, h)) {
            ++s_pj_total;
            return 0;
        }
    }
    // The counter lives for the process: a game that keeps writing outside its pass rectangle
    // would otherwise fill the log pass after pass.
    if (s_pass_leaks < GL_PASS_REFUSED_MESSAGES)
        std::fprintf(stderr, "corvantix: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", name ? name : "?",
                     x, y, w, h, s_pass_x, s_pass_y, s_pass_w, s_pass_h);
    ++s_pass_leaks;
    return 1;
}

// The rectangle is filled in even when the result is 0; it is then that of the last pass. Null
// pointers are skipped.
int gl_renderer_pass_active(int* x, int* y, int* w, int* h) {
    if (x) *x = s_pass_x;
    if (y) *y = s_pass_y;
    if (w) *w = s_pass_w;
    if (h) *h = s_pass_h;
    return s_pass_active;
}

int gl_renderer_stereo_unavailable(void) {
    GL_RTH_HOLD("stereo_unavailable");
    return pass_availability(GL_PASS_KIND_STEREO);
}
int gl_renderer_local_view_unavailable(void) { return pass_availability(GL_PASS_KIND_LOCAL_VIEW); }
int gl_renderer_local_pair_unavailable(void) {
    GL_RTH_HOLD("local_pair_unavailable");
    return pass_availability(GL_PASS_KIND_LOCAL_PAIR);
}
int gl_renderer_pass_unavailable(void) { return GL_PASS_CANNOT; }

void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out) {
    GL_RTH_HOLD("pass_begin_diag");
    if (out) *out = s_pass_begin_diag;
}
uint64_t gl_renderer_pass_leaks(void) {
    GL_RTH_HOLD("pass_leaks");
    return s_pass_leaks;
}
// Speaks of the pass that ended last: 1 after a commit, where nothing is compared, or the outcome
// of the comparison after a rollback with verification on.
int gl_renderer_pass_verify_vram(void) {
    GL_RTH_HOLD("pass_verify_vram");
    return s_pv_ok;
}
uint64_t gl_renderer_pass_journaled(void) {
    GL_RTH_HOLD("pass_journaled");
    return s_pj_total;
}
uint64_t gl_renderer_pass_backups_reused(void) {
    GL_RTH_HOLD("pass_backups_reused");
    return s_pb_reused;
}
uint64_t gl_renderer_pass_local_commits(void) { return s_local_commits; }
uint64_t gl_renderer_pass_allocs(void) { return s_pass_allocs; }
// Overrides PSX_RENDER_PASS_REFUSE. Called before the first availability query, it keeps the
// variable from being read at all.
int gl_renderer_pass_force_refuse(int on) {
    GL_RTH_HOLD("pass_force_refuse");
    s_pass_force_refuse = on != 0;
    return s_pass_force_refuse;
}

// Makes journal_entry fail before it allocates anything, so writes that need journalling take the
// refusal path.
void gl_renderer_testing_pass_fail_journal(int on) { s_pass_fail_journal = on != 0; }

// The pass planner and pass images are not part of this renderer: their records read zero.
void gl_renderer_pass_diag(GlPassDiag* out) {
    if (out) std::memset(out, 0, sizeof *out);
}
void gl_renderer_pass_plan_diag(GlPassPlanDiag* out) {
    if (out) std::memset(out, 0, sizeof *out);
}
int gl_renderer_pass_ready(void) { return 0; }
int gl_renderer_pass_begin(int, int, int, int) { return 0; }
// The output is still written, so a caller that ignores the result does not read an uninitialised
// value.
int gl_renderer_pass_plan(int* wanted) {
    if (wanted) *wanted = 0;
    return 0;
}
void gl_renderer_pass_note_cost(double) {}
void gl_renderer_pass_end(int) {}
void gl_renderer_pass_service_presents(void) {}
void gl_renderer_pass_set_flip_shown(int) {}
int gl_renderer_pass_image_textures(uint64_t* bytes) {
    if (bytes) *bytes = 0;
    return 0;
}
void gl_renderer_pass_dump_arm(const char*, int) {}

int s_native_surface_enabled = 0;
int s_native_surface_pending = 0;
int s_native_surface_rect[4] = {0, 0, 0, 0};

}  // extern "C"
