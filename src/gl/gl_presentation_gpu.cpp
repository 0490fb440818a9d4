// The presentation GPU: snapshots of the 1x VRAM surface in two pools, the validated triangle
// list drawn into a private output surface with PS1 blending and mask bits, its read-back and PNG
// export, and the asynchronous captures that run on the render thread. Every entry point saves
// the GL state it touches and restores it, and answers 0 for a refusal without logging.
#include "gl/gl_presentation_gpu.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_presentation_gpu_state.h"
#include "gl/gl_rt.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "machine/psx_cycles.h"
#include "gl/presentation_provider.h"

namespace glr {

// Turns captured VRAM and a caller's triangles into a picture that can be sampled, timed and
// exported. A snapshot call flushes pending draws, then finds or makes a reference-counted copy
// and hands out its id; a render looks those ids up again, checks the whole list, and redraws the
// output surface from a cleared state. Programs and the surface are made on the first render and
// kept; the scale, the output flag, the version and the fence describe the last picture. The
// synchronous calls take the context with gl_rth_acquire before touching slots or GL, while an
// asynchronous capture may travel as a ring command to pgpu_run_capture. Shutdown returns all of
// this to its initial state except the id counter, the two version counters and the hook.
PresentationGpuSlot s_pgpu_versions[kPgpuVersions];
// A pool apart from s_pgpu_versions, so that up to 64 held history copies cannot use up the 16
// slots of plain snapshots. find_slot searches both, so a handle works the same whichever pool it
// came from.
PresentationGpuSlot s_pgpu_history[kPgpuHistory];
// Only ever counts up, and shutdown leaves it alone. A handle kept from before a slot was reused,
// or before a shutdown, therefore matches nothing instead of naming a newer copy.
uint64_t s_pgpu_next_id = 1;
// Captures queued in the ring and not yet finished, one counter per kind. capture_async raises
// them and pgpu_run_capture lowers them, which may happen on different threads, hence the atomics.
std::atomic<int> s_pgpu_pending_captures{0}, s_pgpu_pending_history{0};

GLuint s_pgpu_color = 0, s_pgpu_stencil = 0, s_pgpu_fbo = 0;
// s_pgpu_output is 1 only while the surface holds a completed render. Reallocation and shutdown
// clear it, and the read-back and version calls refuse until the next render sets it.
int s_pgpu_scale = 0, s_pgpu_output = 0;
uint64_t s_pgpu_output_version = 1;
uint64_t s_pgpu_draw_calls = 0;

namespace {

// Marks the end of the last render's GL commands. It belongs to the present contents of the
// surface, so whatever replaces or discards those contents deletes it too.
GLsync s_pgpu_output_fence = nullptr;
GLuint s_pgpu_geo_prog = 0, s_pgpu_tex_prog = 0;
GLuint s_pgpu_geo_vao = 0, s_pgpu_geo_vbo = 0, s_pgpu_tex_vao = 0, s_pgpu_tex_vbo = 0;
GLint s_pgpu_maskset = -1, s_pgpu_semimode = -1, s_pgpu_semipass = -1;
int s_pgpu_ready = 0, s_pgpu_init_failed = 0;
void (*s_pgpu_history_preserve)(void) = nullptr;

typedef GLenum(APIENTRY* PgpuClientWaitSync)(GLsync, GLbitfield, GLuint64);
PgpuClientWaitSync pgpu_client_wait = nullptr;

// kBatchMax also sizes the vertex array on the stack of render_list: 128 triangles are 384
// vertices. The other two bound what list_valid accepts.
constexpr uint32_t kMaxTriangles = 262144, kMaxStates = 65536, kBatchMax = 128;
constexpr double kMaxCoord = 10000000.0;

/* The textured program's vertex (its exact-walk integers always zero here: nothing is walked
 * exactly). */
using PgpuTexVertex = glr::TexVertex;

// The attribute setup in programs_ready reads pos at byte 0 and col at byte 8, with this struct's
// size as the stride. A change of layout has to be made in both places.
struct PgpuGeoVertex {
    float pos[2], col[4];
};
static_assert(sizeof(PgpuGeoVertex) == 24, "6 floats");

void* proc(const char* name) { return s_ctx ? SDL_GL_GetProcAddress(name) : nullptr; }

// Looked up on demand and remembered. Only the first pointer is tested, so a failed lookup is
// tried again on the next call; pgpu_shutdown clears all three so that a new context resolves its
// own.
void resolve_stencil_entries() {
    if (pgpu_stencil_func) return;
    pgpu_stencil_func = reinterpret_cast<PgpuStencilFuncSeparate>(proc("glStencilFuncSeparate"));
    pgpu_stencil_mask = reinterpret_cast<PgpuStencilMaskSeparate>(proc("glStencilMaskSeparate"));
    pgpu_stencil_op = reinterpret_cast<PgpuStencilOpSeparate>(proc("glStencilOpSeparate"));
}

// A slot without references counts as absent although its id and texture are still there. This
// keeps a released handle from being used, and it means a caller never sees a slot with refs at 0.
PresentationGpuSlot* find_slot(uint64_t handle) {
    if (handle == 0) return nullptr;
    for (PresentationGpuSlot& s : s_pgpu_versions)
        if (s.id == handle && s.refs != 0) return &s;
    for (PresentationGpuSlot& s : s_pgpu_history)
        if (s.id == handle && s.refs != 0) return &s;
    return nullptr;
}

/* Every guest draw so far reaches the 1x surface before it is copied. */
void flush_before_copy() {
    if (s_raster_ok && s_up_nrects) flush_cpu_upload();
    if (flat_batch_pending()) {
        batch_site_note(0, 341);
        flush_flat_batch();
    }
    if (tex_batch_pending()) {
        batch_site_note(1, 341);
        flush_tex_batch();
    }
    if (s_raster_ok && s_pack_dirty.valid) pack_flush();
}

/* A snapshot into one of the pool's slots: the live one of the current epoch again, or a new
 * copy into the first free slot. 0 when none is free or the copy cannot be made. */
uint64_t snapshot_into(PresentationGpuSlot* pool, int n) {
    for (int i = 0; i < n; ++i) {
        PresentationGpuSlot& s = pool[i];
        // refs is not tested here on purpose: a slot released to 0 still holds the right pixels
        // while the epoch is unchanged, so it comes back with its old handle and no second copy.
        if (s.id != 0 && s.epoch == s_pgpu_raw_epoch) {
            // One more reference would wrap the count to 0, and the slot would look free while
            // callers still hold it.
            if (s.refs == 0xFFFFFFFFu) return 0;
            ++s.refs;
            return s.id;
        }
    }
    PresentationGpuSlot* slot = nullptr;
    for (int i = 0; i < n && !slot; ++i)
        if (pool[i].refs == 0) slot = &pool[i];
    if (!slot) return 0;
    PresentationGpuGlState st;
    pgpu_state_save(&st);
    // With an unpack buffer bound, GL would take the pixel pointer of a texture upload as an
    // offset into that buffer.
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0);
    // Texture and framebuffer are made on a slot's first use and stay with it until shutdown. When
    // the framebuffer is incomplete the texture is kept, the slot stays free, and a later call
    // tries again with it.
    if (!slot->texture) slot->texture = make_tex(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    if (!slot->framebuffer) {
        GLuint fbo = 0;
        p_glGenFramebuffers(1, &fbo);
        p_glBindFramebuffer_raw(GL_FRAMEBUFFER, fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, slot->texture, 0);
        if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            p_glDeleteFramebuffers(1, &fbo);
            pgpu_state_restore(&st);
            return 0;
        }
        slot->framebuffer = fbo;
    }
    // The scissor test also clips the destination of a blit, so leaving it on could copy only part
    // of VRAM.
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_raw_fbo);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, slot->framebuffer);
    // The surface holds unsigned integer texels, for which GL permits only a nearest blit. Equal
    // rectangles make it an exact copy of the 1024 x 512 words.
    p_glBlitFramebuffer(0, 0, 1024, 512, 0, 0, 1024, 512, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The slot's fields change only after the copy was issued, so the refusals above leave it
    // free. The new id also retires the handle of whatever the slot held before.
    slot->refs = 1;
    slot->id = s_pgpu_next_id++;
    slot->epoch = s_pgpu_raw_epoch;
    pgpu_state_restore(&st);
    return slot->id;
}

// Both bounds are inclusive, and NaN and infinities fail.
bool finite_in(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

/* The whole list is checked before any GL work: a bad list costs nothing. */
bool list_valid(const PresentationGpuTriangle* tris, uint32_t count, const PresentationGpuDrawState* states,
                uint32_t nstates) {
    // An empty list is valid even with null pointers. render_list then only clears the surface,
    // which is how a caller gets a blank picture with a version of its own.
    if (count == 0) return nstates <= kMaxStates;
    if (!tris || !states || count > kMaxTriangles || nstates > kMaxStates) return false;
    for (uint32_t t = 0; t < count; ++t) {
        const PresentationGpuTriangle& tri = tris[t];
        // This has to come before the state is read, as it is the bound for that index. Only
        // states that some triangle names are examined; an unused state may hold anything.
        if (tri.state >= nstates) return false;
        const PresentationGpuDrawState& s = states[tri.state];
        if (s.blend < -1 || s.blend > 3 || s.filter > 3 || s.flags > 31 || s.texture_window > 0xFFFFF) return false;
        // Only the outer edges are refused. A clip whose end lies before its start passes here and
        // render_list skips its triangles, so an empty clip does not cost the caller the whole
        // list.
        if (s.clip_x0 < 0 || s.clip_y0 < 0 || s.clip_x1 > 1023 || s.clip_y1 > 511) return false;
        if (s.flags & PGPU_STATE_TEXTURED) {
            // render_list uses the slot found for a textured state without testing it for null,
            // and relies on this check.
            if (!find_slot(s.snapshot)) return false;
            if (((s.tpage >> 7) & 3) == 3 || s.clut_x > 1023 || s.clut_y > 511) return false;
        }
        for (uint16_t l : s.limits)
            if (l > 255) return false;
        for (const PresentationGpuVertex& v : tri.v) {
            if (!finite_in(v.x, -kMaxCoord, kMaxCoord) || !finite_in(v.y, -kMaxCoord, kMaxCoord)) return false;
            if (!finite_in(v.q, 0.0, kMaxCoord)) return false;
            const float f[6] = {v.u, v.v, v.r, v.g, v.b, v.reserved};
            for (float x : f)
                if (!std::isfinite(x)) return false;
        }
    }
    return true;
}

const char* shader_text(const char* name) {
    const ShaderText* texts = nullptr;
    const int n = shader_texts(&texts);
    for (int i = 0; i < n; ++i)
        if (std::strcmp(texts[i].name, name) == 0) return texts[i].text;
    return "";
}

/* Programs and vertex arrays, once per renderer life; a failed build is not retried. */
bool programs_ready() {
    if (s_pgpu_ready) return true;
    if (s_pgpu_init_failed) return false;
    // Set in advance and cleared only at the end, so that each early return leaves the failure
    // remembered. pgpu_shutdown resets it, which allows another attempt.
    s_pgpu_init_failed = 1;
    s_pgpu_geo_prog = build_program_ex(shader_text("geo.vert"), shader_text("geo.frag"), 0);
    s_pgpu_tex_prog = build_program_ex(shader_text("tex.vert"), shader_text("tex.frag"), 1);
    if (!s_pgpu_geo_prog || !s_pgpu_tex_prog) return false;
    p_glGenVertexArrays(1, &s_pgpu_tex_vao);
    p_glGenBuffers(1, &s_pgpu_tex_vbo);
    p_glBindVertexArray(s_pgpu_tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_pgpu_tex_vbo);
    glr::tex_vertex_attribs();
    p_glGenVertexArrays(1, &s_pgpu_geo_vao);
    p_glGenBuffers(1, &s_pgpu_geo_vbo);
    p_glBindVertexArray(s_pgpu_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_pgpu_geo_vbo);
    p_glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(PgpuGeoVertex), reinterpret_cast<void*>(0));
    p_glEnableVertexAttribArray(0);
    p_glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(PgpuGeoVertex), reinterpret_cast<void*>(8));
    p_glEnableVertexAttribArray(1);
    p_glBindVertexArray(0);
    s_pgpu_maskset = p_glGetUniformLocation(s_pgpu_tex_prog, "u_maskset");
    s_pgpu_semimode = p_glGetUniformLocation(s_pgpu_tex_prog, "u_semimode");
    s_pgpu_semipass = p_glGetUniformLocation(s_pgpu_tex_prog, "u_semipass");
    s_pgpu_ready = 1;
    s_pgpu_init_failed = 0;
    return true;
}

/* The output surface at the present's scale, reallocated when that changed. */
bool output_surface_ready() {
    // While the scale is unchanged the same surface serves each render. The framebuffer is tested
    // too, since after a shutdown the stored scale is 0 and there is no surface.
    if (s_pgpu_scale == s_out_scale && s_pgpu_fbo) return true;
    const int S = s_out_scale;
    if (s_pgpu_init_failed || S <= 0) return false;
    // Dividing the limit avoids multiplying the scale. With a limit of 16384 the width allows a
    // scale up to 16 and the height up to 32, so the width decides.
    if (s_gl_max_dim > 0 && (S > s_gl_max_dim / 1024 || S > s_gl_max_dim / 512)) return false;
    GLuint color = make_tex(GL_RGBA8, 1024 * S, 512 * S, GL_RGBA, GL_UNSIGNED_BYTE);
    GLuint rb = 0, fbo = 0;
    p_glGenRenderbuffers(1, &rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * S, 512 * S);
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        p_glDeleteFramebuffers(1, &fbo);
        p_glDeleteRenderbuffers(1, &rb);
        glDeleteTextures(1, &color);
        return false;
    }
    // The old surface is given up only now that the new one is complete; a failure above leaves it
    // as it was. Raising the version makes any number a caller still holds stale, because the new
    // surface has no picture yet.
    if (s_pgpu_output_fence && p_glDeleteSync) p_glDeleteSync(s_pgpu_output_fence);
    s_pgpu_output_fence = nullptr;
    ++s_pgpu_output_version;
    s_pgpu_output = 0;
    if (s_pgpu_fbo) p_glDeleteFramebuffers(1, &s_pgpu_fbo);
    if (s_pgpu_color) glDeleteTextures(1, &s_pgpu_color);
    if (s_pgpu_stencil) p_glDeleteRenderbuffers(1, &s_pgpu_stencil);
    s_pgpu_fbo = fbo;
    s_pgpu_color = color;
    s_pgpu_stencil = rb;
    s_pgpu_scale = S;
    return true;
}

// Serves both programs: a uniform that a program lacks has location -1 and is skipped. It runs on
// each render because the dither and blend settings are read afresh, while the rest are fixed
// values for a plain, unshifted draw.
void program_state(GLuint prog, int S, bool textured) {
    p_glUseProgram(prog);
    auto u = [&](const char* n) { return p_glGetUniformLocation(prog, n); };
    auto f1 = [&](const char* n, float v) {
        const GLint l = u(n);
        if (l >= 0) p_glUniform1f(l, v);
    };
    auto i1 = [&](const char* n, int v) {
        const GLint l = u(n);
        if (l >= 0) p_glUniform1i(l, v);
    };
    // The offset shrinks as the scale grows: 0.484375 at scale 1, 0.234375 at 2 and 0.109375 at 4.
    f1("u_shift", 0.5f / static_cast<float>(S) - 0.015625f);
    f1("u_xoff", 0.0f);
    f1("u_xhalf", 512.0f);
    f1("u_xscale", 1.0f);
    f1("u_xcenter", 0.0f);
    f1("u_zbias", 0.0f);
    i1("u_bcls", 0);
    i1("u_badd", 0);
    i1("u_exact", 0);
    i1("u_dither", s_dither_mode);
    i1("u_accurate", s_accurate_blend);
    if (textured) {
        i1("u_vram", 0);
        i1("u_palette", 1);
        i1("u_hd_texture", 2);
        i1("u_tex_rows", 14);  // a unit of its own: a buffer sampler may not share one with u_vram
        i1("u_aniso", 1);
    }
}

// Spreads the state over the vertex, which is why triangles with different pages, CLUTs, windows
// or filters can share one draw. A tpage of 0x115 gives page x 5 * 64 = 320, page y 256 and depth
// 2. Blend -1..3 is stored as 0..4, so that 0 means opaque.
PgpuTexVertex tex_vertex(const PresentationGpuTriangle& tri, int k, const PresentationGpuDrawState& s) {
    const PresentationGpuVertex& v = tri.v[k];
    PgpuTexVertex o{};
    o.pos[0] = static_cast<float>(v.x);
    o.pos[1] = static_cast<float>(v.y);
    o.uv[0] = v.u;
    o.uv[1] = v.v;
    o.col[0] = v.r;
    o.col[1] = v.g;
    o.col[2] = v.b;
    o.col[3] = 1.0f;
    const int limits[4] = {s.limits[0], s.limits[1], s.limits[2], s.limits[3]};
    glr::tex_vertex_pack(&o, (s.tpage & 15) * 64, ((s.tpage >> 4) & 1) * 256, s.clut_x, s.clut_y, (s.tpage >> 7) & 3,
                         (s.flags & PGPU_STATE_RAW) != 0, s.blend < 0 ? 0 : s.blend + 1,
                         (s.flags & PGPU_STATE_DITHER) != 0, 0, static_cast<int>(s.texture_window), s.filter, limits);
    // The triangle's affine flag overrides the weights in its vertices; a q of 0 selects affine
    // mapping.
    o.q = (tri.flags & PGPU_TRI_AFFINE) ? 0.0f : static_cast<float>(v.q);
    return o;
}

void draw(int count) {
    glDrawArrays(GL_TRIANGLES, 0, count);
    ++s_pgpu_draw_calls;
}

int render_list(const PresentationGpuTriangle* tris, uint32_t count, const PresentationGpuDrawState* states) {
    PresentationGpuGlState st;
    // The save comes before the two setup calls because they bind vertex arrays, buffers, a
    // renderbuffer and framebuffers themselves. Each return below has to go through the restore.
    pgpu_state_save(&st);
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0);
    if (!programs_ready() || !output_surface_ready()) {
        pgpu_state_restore(&st);
        return 0;
    }
    const int S = s_pgpu_scale;
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, s_pgpu_fbo);
    glViewport(0, 0, 1024 * S, 512 * S);
    // glClear obeys the scissor, the colour and stencil write masks and rasterizer discard, so
    // these are reset first. Otherwise state left by the main renderer could keep part of the
    // previous picture.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_RASTERIZER_DISCARD);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    program_state(s_pgpu_geo_prog, S, false);
    program_state(s_pgpu_tex_prog, S, true);
    // One mask-checking triangle anywhere turns batching off for the whole list: it depends on
    // mask bits left by triangles drawn before it, and the batched path runs with the stencil off.
    bool any_check = false;
    for (uint32_t t = 0; t < count && !any_check; ++t)
        any_check = (states[tris[t].state].flags & PGPU_STATE_CHECK_MASK) != 0;
    PgpuTexVertex tv[kBatchMax * 3];
    for (uint32_t t = 0; t < count;) {
        const PresentationGpuTriangle& tri = tris[t];
        const PresentationGpuDrawState& s = states[tri.state];
        if (s.clip_x1 < s.clip_x0 || s.clip_y1 < s.clip_y0) {
            ++t;
            continue;
        }
        glEnable(GL_SCISSOR_TEST);
        // The clip is inclusive, hence the + 1. A clip of x 0..319 at scale 2 gives a scissor 640
        // pixels wide, where 319 * 2 would lose the last native column.
        glScissor(s.clip_x0 * S, s.clip_y0 * S, (s.clip_x1 - s.clip_x0 + 1) * S, (s.clip_y1 - s.clip_y0 + 1) * S);
        const int set = (s.flags & PGPU_STATE_SET_MASK) ? 1 : 0, check = (s.flags & PGPU_STATE_CHECK_MASK) ? 1 : 0;
        if (!(s.flags & PGPU_STATE_TEXTURED)) {
            // The fourth colour component carries two flags in one float: the mask bit as 0 or 1
            // and dithering as an added 262144. The largest sum, 262145, is still exact in a
            // float.
            const float m = static_cast<float>(set) + ((s.flags & PGPU_STATE_DITHER) ? 262144.0f : 0.0f);
            PgpuGeoVertex gv[3];
            for (int k = 0; k < 3; ++k)
                gv[k] = PgpuGeoVertex{{static_cast<float>(tri.v[k].x), static_cast<float>(tri.v[k].y)},
                                      {tri.v[k].r, tri.v[k].g, tri.v[k].b, m}};
            p_glUseProgram(s_pgpu_geo_prog);
            p_glBindVertexArray(s_pgpu_geo_vao);
            p_glBindBuffer(GL_ARRAY_BUFFER, s_pgpu_geo_vbo);
            stream_buffer_data(GL_ARRAY_BUFFER, sizeof gv, gv);
            if (s.blend >= 0) apply_psx_blend(s.blend);
            else glcap_blend(0);
            mask_stencil_ex(set, check);
            draw(3);
            ++t;
            continue;
        }
        const PresentationGpuSlot* snap = find_slot(s.snapshot);
        p_glUseProgram(s_pgpu_tex_prog);
        p_glBindVertexArray(s_pgpu_tex_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_pgpu_tex_vbo);
        if (s_pgpu_maskset >= 0) p_glUniform1i(s_pgpu_maskset, set);
        if (s_pgpu_semimode >= 0) p_glUniform1i(s_pgpu_semimode, s.blend < 0 ? 0 : s.blend);
        // The same snapshot goes to both units, since texture pages and CLUTs are read from one
        // copy of VRAM (u_vram on unit 0, u_palette on unit 1).
        for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
            p_glActiveTexture(unit);
            glBindTexture(GL_TEXTURE_2D, snap->texture);
        }
        p_glActiveTexture(GL_TEXTURE0);
        if (!any_check && s.blend < 0) {
            // Opaque textured triangles of one snapshot, mask flag and clip go in one draw.
            uint32_t n = 0;
            // The first triangle is always accepted, so n is at least 1 and the outer loop
            // advances. The comparisons cover what is set per draw (blending, snapshot, mask
            // uniform, scissor); what tex_vertex packs may differ. List order is kept, as the
            // batch ends at the first mismatch.
            for (; n < kBatchMax && t + n < count; ++n) {
                const PresentationGpuTriangle& o = tris[t + n];
                const PresentationGpuDrawState& os = states[o.state];
                if (n > 0 && (!(os.flags & PGPU_STATE_TEXTURED) || os.blend >= 0 || os.snapshot != s.snapshot ||
                              ((os.flags ^ s.flags) & PGPU_STATE_SET_MASK) || os.clip_x0 != s.clip_x0 ||
                              os.clip_y0 != s.clip_y0 || os.clip_x1 != s.clip_x1 || os.clip_y1 != s.clip_y1))
                    break;
                for (int k = 0; k < 3; ++k) tv[n * 3 + k] = tex_vertex(o, k, os);
            }
            stream_buffer_data(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * 3 * sizeof(PgpuTexVertex)), tv);
            glcap_blend(0);
            glcap_stencil(0);
            if (s_pgpu_semipass >= 0) p_glUniform1i(s_pgpu_semipass, 0);
            draw(static_cast<int>(n * 3));
            t += n;
            continue;
        }
        // A triangle here blends, or the list checks mask bits. Each is drawn alone in two passes
        // before the next one starts, so a later triangle sees the finished colour and mask of an
        // earlier one.
        for (int k = 0; k < 3; ++k) tv[k] = tex_vertex(tri, k, s);
        stream_buffer_data(GL_ARRAY_BUFFER, 3 * sizeof(PgpuTexVertex), tv);
        // Texels with STP clear, then texels with STP set (blended, and always carrying the mask).
        glcap_blend(0);
        mask_stencil_ex(set, check);
        if (s_pgpu_semipass >= 0) p_glUniform1i(s_pgpu_semipass, 1);
        draw(3);
        if (s.blend >= 0) apply_psx_blend(s.blend);
        else glcap_blend(0);
        mask_stencil_ex(1, check);
        if (s_pgpu_semipass >= 0) p_glUniform1i(s_pgpu_semipass, 2);
        draw(3);
        ++t;
    }
    // The new fence follows the last draw, so it signals when this picture is complete. Where
    // fences are unavailable it stays null and psx_presentation_gpu_output_ready keeps answering
    // 0, though the output can still be read.
    if (s_pgpu_output_fence && p_glDeleteSync) p_glDeleteSync(s_pgpu_output_fence);
    s_pgpu_output_fence = p_glFenceSync ? p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
    ++s_pgpu_output_version;
    s_pgpu_output = 1;
    pgpu_state_restore(&st);
    return 1;
}

// The rectangle is in native VRAM pixels and must not be empty. With x at 1000 a width of 24 fits
// exactly and 25 is refused.
bool region_ok(int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 1024 && y + h <= 512;
}

/* The output's pixels (x, y, w, h) at output resolution with the GL state saved around it. */
void read_output(int x, int y, int w, int h, uint8_t* out) {
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_pgpu_fbo);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

// Runs the callback before returning. A result of 0 means it was not called and previous is still
// the caller's; after a result of 1 the callback may still have received handle 0.
int capture_now(int kind, uint64_t previous, PresentationGpuCapture cb, void* user) {
    if (!pgpu_available()) return 0;
    if (kind) {
        if (previous) psx_presentation_gpu_release(previous);
        cb(user, pgpu_snapshot_pool());
    } else {
        cb(user, psx_presentation_gpu_snapshot());
    }
    return 1;
}

int capture_async(int kind, uint64_t previous, PresentationGpuCapture cb, void* user) {
    if (!cb) return 0;
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) {
        // A 24-bit display takes the render thread (and the capture runs here); otherwise the
        // capture is a command of the ring.
        if (rth_record_mode()) {
            std::atomic<int>& pending = kind ? s_pgpu_pending_history : s_pgpu_pending_captures;
            // At most four captures of a kind wait at once. A refusal here has neither released
            // previous nor called the callback, so the caller can try again later.
            if (pending.load() > 3) return 0;
            auto* p = static_cast<uint8_t*>(rt_cmd_begin(RT_SNAPSHOT, 0, 32));
            if (!p) return 0;
            const uint32_t k = kind ? 1u : 0u;
            std::memset(p, 0, 32);
            // Payload layout, shared with pgpu_run_capture: callback at byte 0, user at 8,
            // previous at 16, kind at 24, the last four bytes zero. The copies assume 8-byte
            // pointers and need no alignment of the ring memory.
            std::memcpy(p, &cb, 8);
            std::memcpy(p + 8, &user, 8);
            std::memcpy(p + 16, &previous, 8);
            std::memcpy(p + 24, &k, 4);
            // Counted before the commit, so the executor cannot lower the counter for a command
            // that has not been added yet.
            pending.fetch_add(1);
            rt_cmd_commit();
            rt_kick();
            return 1;
        }
    }
    return capture_now(kind, previous, cb, user);
}

}  // namespace

int pgpu_available() {
    // Tested again on each call, because a 24-bit upload skip or an open render pass comes and
    // goes. The stencil entry points are required since saving and restoring the GL state depends
    // on them.
    if (!s_ctx || !s_raster_ok || gr_backend() != 1 || s_depth24_skip_up || g_psx_render_pass_active) return 0;
    resolve_stencil_entries();
    return pgpu_stencil_func && pgpu_stencil_mask && pgpu_stencil_op;
}

uint64_t pgpu_snapshot_pool() {
    if (!pgpu_available()) return 0;
    flush_before_copy();
    return snapshot_into(s_pgpu_history, kPgpuHistory);
}

void pgpu_run_capture(const void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    PresentationGpuCapture cb = nullptr;
    void* user = nullptr;
    uint64_t previous = 0;
    uint32_t kind = 0;
    std::memcpy(&cb, p, 8);
    std::memcpy(&user, p + 8, 8);
    std::memcpy(&previous, p + 16, 8);
    std::memcpy(&kind, p + 24, 4);
    // Released before the new capture, so a replacement succeeds even with all 64 history slots
    // held. If VRAM has not changed since, the same slot comes back under the same handle. The
    // release stands even when the capture then fails and the callback gets 0.
    if (previous) psx_presentation_gpu_release(previous);
    if (kind) {
        const uint64_t h = pgpu_snapshot_pool();
        if (cb) cb(user, h);
        // Lowered after the callback returns, so a capture counts as pending until its owner has
        // the handle.
        s_pgpu_pending_history.fetch_sub(1);
    } else {
        const uint64_t h = psx_presentation_gpu_snapshot();
        if (cb) cb(user, h);
        s_pgpu_pending_captures.fetch_sub(1);
    }
}

void pgpu_shutdown() {
    display_rate_disarm();
    // The hook runs while textures and handles are still valid, so it can read the history back to
    // memory with psx_presentation_gpu_snapshot_read_vram. After the lines below there is nothing
    // left to read.
    if (s_pgpu_history_preserve) s_pgpu_history_preserve();
    if (s_ctx) {
        if (s_pgpu_output_fence && p_glDeleteSync) p_glDeleteSync(s_pgpu_output_fence);
        for (PresentationGpuSlot* pool : {s_pgpu_versions, s_pgpu_history}) {
            const int n = pool == s_pgpu_versions ? kPgpuVersions : kPgpuHistory;
            for (int i = 0; i < n; ++i) {
                if (pool[i].framebuffer) p_glDeleteFramebuffers(1, &pool[i].framebuffer);
                if (pool[i].texture) glDeleteTextures(1, &pool[i].texture);
            }
        }
        if (s_pgpu_fbo) p_glDeleteFramebuffers(1, &s_pgpu_fbo);
        if (s_pgpu_color) glDeleteTextures(1, &s_pgpu_color);
        if (s_pgpu_stencil) p_glDeleteRenderbuffers(1, &s_pgpu_stencil);
        if (s_pgpu_geo_prog && p_glDeleteProgram) p_glDeleteProgram(s_pgpu_geo_prog);
        if (s_pgpu_tex_prog && p_glDeleteProgram) p_glDeleteProgram(s_pgpu_tex_prog);
        if (s_pgpu_geo_vao) p_glDeleteVertexArrays(1, &s_pgpu_geo_vao);
        if (s_pgpu_tex_vao) p_glDeleteVertexArrays(1, &s_pgpu_tex_vao);
        if (s_pgpu_geo_vbo) p_glDeleteBuffers(1, &s_pgpu_geo_vbo);
        if (s_pgpu_tex_vbo) p_glDeleteBuffers(1, &s_pgpu_tex_vbo);
    }
    // Done even without a context, when the GL names are simply forgotten. Zeroed slots have no id
    // and no references, so outstanding handles stop matching.
    std::memset(s_pgpu_versions, 0, sizeof s_pgpu_versions);
    std::memset(s_pgpu_history, 0, sizeof s_pgpu_history);
    ++s_pgpu_raw_epoch;
    ++s_pgpu_output_version;
    s_pgpu_output_fence = nullptr;
    s_pgpu_fbo = s_pgpu_color = s_pgpu_stencil = 0;
    s_pgpu_geo_prog = s_pgpu_tex_prog = 0;
    s_pgpu_geo_vao = s_pgpu_geo_vbo = s_pgpu_tex_vao = s_pgpu_tex_vbo = 0;
    s_pgpu_scale = s_pgpu_output = s_pgpu_ready = s_pgpu_init_failed = 0;
    pgpu_stencil_func = nullptr;
    pgpu_stencil_mask = nullptr;
    pgpu_stencil_op = nullptr;
    pgpu_client_wait = nullptr;
}

}  // namespace glr

using namespace glr;

extern "C" {

uint64_t psx_presentation_gpu_snapshot(void) {
    gl_rth_acquire("presentation_snapshot");
    if (!pgpu_available()) return 0;
    flush_before_copy();
    return snapshot_into(s_pgpu_versions, kPgpuVersions);
}

int psx_presentation_gpu_snapshot_async(PresentationGpuCapture callback, void* user) {
    return capture_async(0, 0, callback, user);
}

int psx_presentation_gpu_history_replace_async(uint64_t previous, PresentationGpuCapture callback, void* user) {
    return capture_async(1, previous, callback, user);
}

// Each success has to be paid back with one release. An unknown or already freed handle and a
// count at its maximum are refused without a change.
int psx_presentation_gpu_retain(uint64_t handle) {
    gl_rth_acquire("presentation_retain");
    PresentationGpuSlot* s = find_slot(handle);
    if (!s || s->refs == 0xFFFFFFFFu) return 0;
    ++s->refs;
    return 1;
}

void psx_presentation_gpu_release(uint64_t handle) {
    gl_rth_acquire("presentation_release");
    // An extra release or a handle of 0 does nothing, as find_slot returns only slots with
    // references, so the count cannot drop below 0. The texture stays for reuse.
    if (PresentationGpuSlot* s = find_slot(handle)) --s->refs;
}

// Needs only a context and the stencil entry points, not pgpu_available, so a held copy stays
// readable while new captures are refused. No size is passed: destination must have room for 1024
// * 512 words, 1 MiB.
int psx_presentation_gpu_snapshot_read_vram(uint64_t handle, uint16_t* destination) {
    gl_rth_acquire("history_export");
    const PresentationGpuSlot* s = find_slot(handle);
    if (!s || !s_ctx || !destination) return 0;
    resolve_stencil_entries();
    if (!pgpu_stencil_func || !pgpu_stencil_mask || !pgpu_stencil_op) return 0;  // the state could not come back
    PresentationGpuGlState st;
    pgpu_state_save(&st);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s->framebuffer);
    glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, destination);
    pgpu_state_restore(&st);
    return 1;
}

int psx_presentation_gpu_render(const PresentationGpuTriangle* triangles, uint32_t triangle_count,
                                const PresentationGpuDrawState* states, uint32_t state_count) {
    gl_rth_acquire("presentation_render");
    if (!pgpu_available()) return 0;
    if (!list_valid(triangles, triangle_count, states, state_count)) return 0;
    return render_list(triangles, triangle_count, states);
}

uint64_t psx_presentation_gpu_output_version(void) {
    gl_rth_acquire("presentation_output_version");
    // A real version is never 0: the counter starts at 1 and each render raises it, which leaves 0
    // free to mean that there is no picture.
    return s_pgpu_output ? s_pgpu_output_version : 0;
}

int psx_presentation_gpu_output_ready(uint64_t version) {
    gl_rth_acquire("presentation_output_ready");
    if (!s_pgpu_output || version != s_pgpu_output_version || !s_pgpu_output_fence || !s_ctx) return 0;
    if (!pgpu_client_wait) pgpu_client_wait = reinterpret_cast<PgpuClientWaitSync>(proc("glClientWaitSync"));
    if (!pgpu_client_wait) return 0;
    // A timeout of 0 makes this a poll that returns at once; an unfinished render gives
    // GL_TIMEOUT_EXPIRED and the answer 0. Only the version currently in the surface can be asked
    // about.
    const GLenum r = pgpu_client_wait(s_pgpu_output_fence, 0, 0);
    return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
}

int psx_presentation_gpu_read_rgba(uint8_t* destination, size_t destination_bytes, int x, int y, int w, int h) {
    gl_rth_acquire("presentation_read");
    if (!pgpu_available() || !s_pgpu_output || !region_ok(x, y, w, h) || !destination) return 0;
    // Dividing the byte count rounds down, so a trailing partial pixel does not count as room: 20
    // x 10 pixels need 800 bytes, and 799 are refused.
    if (destination_bytes / 4 < static_cast<size_t>(w) * static_cast<size_t>(h)) return 0;
    const int S = s_pgpu_scale;
    PresentationGpuGlState st;
    pgpu_state_save(&st);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    int ok = 1;
    if (S > 1) {
        // Nearest down-sampling into a native-size temporary, read from there.
        const GLuint tmp = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        GLuint fbo = 0;
        p_glGenFramebuffers(1, &fbo);
        p_glBindFramebuffer_raw(GL_FRAMEBUFFER, fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tmp, 0);
        if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            ok = 0;
        } else {
            glDisable(GL_SCISSOR_TEST);
            p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_pgpu_fbo);
            p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, fbo);
            // The source is the region times the scale: x 10 and w 20 at scale 3 read columns 30
            // up to 90 and write 20. If the temporary framebuffer was incomplete, the destination
            // is left untouched.
            p_glBlitFramebuffer(x * S, y * S, (x + w) * S, (y + h) * S, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, fbo);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, destination);
        }
        p_glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &tmp);
    } else {
        read_output(x, y, w, h, destination);
    }
    pgpu_state_restore(&st);
    return ok;
}

int psx_presentation_gpu_write_png(const char* path, int x, int y, int w, int h) {
    gl_rth_acquire("presentation_write_png");
    if (!pgpu_available() || !s_pgpu_output || !region_ok(x, y, w, h) || !path || s_pgpu_scale <= 0) return 0;
    const int S = s_pgpu_scale;
    // Exports at full scale, unlike psx_presentation_gpu_read_rgba. The whole area at scale 4 is
    // 4096 x 2048 pixels, 32 MiB for RGBA plus 24 MiB for RGB, so a failed allocation is an
    // expected refusal.
    const size_t pw = static_cast<size_t>(w) * S, ph = static_cast<size_t>(h) * S;
    auto* rgba = static_cast<uint8_t*>(std::malloc(pw * ph * 4));
    auto* rgb = static_cast<uint8_t*>(std::malloc(pw * ph * 3));
    int ok = 0;
    if (rgba && rgb) {
        PresentationGpuGlState st;
        pgpu_state_save(&st);
        p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        read_output(x * S, y * S, static_cast<int>(pw), static_cast<int>(ph), rgba);
        pgpu_state_restore(&st);
        // Drops the alpha byte of each pixel, as the file has three channels. GL state is already
        // restored, so the conversion and the disk writes run outside the save.
        for (size_t i = 0; i < pw * ph; ++i) std::memcpy(rgb + 3 * i, rgba + 4 * i, 3);
        if (std::FILE* f = std::fopen(path, "wb")) {
            ok = png_write_channels(f, rgb, static_cast<int>(pw), static_cast<int>(ph));
            // Buffered bytes may reach the disk only at the close, so an error there also makes
            // the export a failure.
            if (std::fclose(f) != 0) ok = 0;
        }
    }
    std::free(rgba);
    std::free(rgb);
    return ok;
}

void psx_presentation_gpu_acquire(void) { gl_rth_acquire("presentation_owner"); }

// Holds a single hook: a later call replaces it and null removes it. It stays set across a
// shutdown.
void psx_presentation_gpu_history_set_shutdown(void (*hook)(void)) { s_pgpu_history_preserve = hook; }

int psx_presentation_gpu_test_versions(void) { return 0; }

}  // extern "C"
