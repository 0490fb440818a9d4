// The GL side of the present thread and its slots. Swaps that wait for vertical sync would stall the render
// thread and the whole command ring behind it: the render thread draws into a slot instead of the
// window and goes on with the next one while this thread copies the slot to the window and swaps.
// GL ordering between the two contexts relies on fences only.
#include "gl/gl_present_thread.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>

#include "gl/gl_internal.h"
#include "gl/gl_rt_ring.h"
#include "gl/present_cadence.h"
#include "gl/presentation_provider.h"

/* ---- GL side ---- */


namespace glr {

void gl_window_swap_now();

int s_pt_want = 0, s_pt_slots = 3, s_pt_on = 0;

namespace {

SDL_GLContext s_pt_ctx = nullptr;
GLenum s_pt_format = GL_RGBA8;
GLuint s_pts_tex[4], s_pts_rb[4], s_pts_fbo[4];
int s_pts_w[4], s_pts_h[4], s_pts_gen[4];
GLuint s_ptp_fbo[4];
int s_ptp_gen[4];
int s_ptp_interval = -2;  // the interval last applied on the present context
std::atomic<void (*)(int, int, int, int)> s_pt_probe{nullptr};

void bind_raw(GLenum target, GLuint fbo) { p_glBindFramebuffer_raw(target, fbo); }

void drawable(int* w, int* h) {
    *w = *h = 0;
    if (s_win) SDL_GL_GetDrawableSize(s_win, w, h);
}

/* The current slot's framebuffer, (re)made at the window's size. */
GLuint pt_target_fbo() {
    const int slot = pt_current();
    if (slot < 0) return 0;
    int w, h;
    drawable(&w, &h);
    if (w <= 0) w = 1;
    if (h <= 0) h = 1;
    if (s_pts_fbo[slot] && s_pts_w[slot] == w && s_pts_h[slot] == h) return s_pts_fbo[slot];
    GLint tex_prev = 0, rb_prev = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex_prev);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb_prev);
    if (s_pts_fbo[slot]) p_glDeleteFramebuffers(1, &s_pts_fbo[slot]);
    if (s_pts_rb[slot]) p_glDeleteRenderbuffers(1, &s_pts_rb[slot]);
    if (s_pts_tex[slot]) glDeleteTextures(1, &s_pts_tex[slot]);
    glGenTextures(1, &s_pts_tex[slot]);
    glBindTexture(GL_TEXTURE_2D, s_pts_tex[slot]);
    tex_params(GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(s_pt_format), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glGenRenderbuffers(1, &s_pts_rb[slot]);
    p_glBindRenderbuffer(GL_RENDERBUFFER, s_pts_rb[slot]);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glGenFramebuffers(1, &s_pts_fbo[slot]);
    bind_raw(GL_FRAMEBUFFER, s_pts_fbo[slot]);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_pts_rb[slot]);
    if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("corvantix: present thread: slot FBO incomplete\n");
        std::fflush(stdout);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex_prev));
    p_glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(rb_prev));
    s_pts_w[slot] = w;
    s_pts_h[slot] = h;
    ++s_pts_gen[slot];
    return s_pts_fbo[slot];
}

thread_local int t_present = 0;  // set on the present thread, whose binds are never redirected

GLuint fb0_target() { return s_pt_on && !t_present ? pt_target_fbo() : 0; }

// Why the present thread could not take its context: SDL keeps errors per thread, so the
// starting thread reads it from here.
char s_pt_ctx_error[256];

int pt_cb_ctx(void*, int on) {
    if (on) {
        if (SDL_GL_MakeCurrent(s_win, s_pt_ctx) != 0) {
            std::snprintf(s_pt_ctx_error, sizeof s_pt_ctx_error, "%s", SDL_GetError());
            return 0;
        }
        t_present = 1;
        s_ptp_interval = -2;
        return 1;
    }
    for (int i = 0; i < 4; ++i) {
        if (s_ptp_fbo[i]) p_glDeleteFramebuffers(1, &s_ptp_fbo[i]);
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
    }
    glFinish();
    SDL_GL_MakeCurrent(s_win, nullptr);
    t_present = 0;
    return 1;
}

uint64_t pt_cb_present(void*, int slot, uint64_t fence) {
    const int want = psx_present_vsync_disabled() ? 0 : s_swap_interval.load();
    if (want != s_ptp_interval) {
        s_ptp_interval = want;
        if (s_set_interval(want) != 0 && want < 0) s_set_interval(1);
    }
    if (fence) {
        GLsync f = reinterpret_cast<GLsync>(static_cast<uintptr_t>(fence));
        p_glWaitSync(f, 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync(f);
    }
    if (!s_ptp_fbo[slot] || s_ptp_gen[slot] != s_pts_gen[slot]) {
        if (!s_ptp_fbo[slot]) p_glGenFramebuffers(1, &s_ptp_fbo[slot]);
        bind_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
        p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
        s_ptp_gen[slot] = s_pts_gen[slot];
    }
    int W, H;
    drawable(&W, &H);
    const int w = s_pts_w[slot], h = s_pts_h[slot];
    bind_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
    bind_raw(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    if (W == w && H == h) {
        p_glBlitFramebuffer(0, 0, w, h, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        // The window changed size after the slot was drawn: the slot is scaled into it.
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        p_glBlitFramebuffer(0, 0, w, h, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    if (auto* probe = s_pt_probe.load()) probe(W, H, w, h);
    GLsync done = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl_window_swap_now();
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(done));
}

void pt_cb_dispose(void*, uint64_t fence) {
    if (fence) p_glDeleteSync(reinterpret_cast<GLsync>(static_cast<uintptr_t>(fence)));
}

}  // namespace

void pt_gl_start() {
    if (!s_pt_want || s_pt_on || !s_win || !s_ctx) return;
    if (!p_glFenceSync || !p_glWaitSync || !p_glDeleteSync) {
        std::printf("corvantix: present thread: no sync objects; swaps stay on the render thread\n");
        std::fflush(stdout);
        return;
    }
    bind_raw(GL_FRAMEBUFFER, 0);
    gl_drain_errors();
    // Slots stand for the window: without alpha bits in its back buffer they have none either,
    // or what reads "the window" back would see alpha the window never keeps.
    int alpha = 8;
    s_pt_format = GL_RGBA8;
    if (SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alpha) == 0 && alpha <= 0) s_pt_format = GL_RGB8;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_pt_ctx = SDL_GL_CreateContext(s_win);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!s_pt_ctx) {
        std::printf("corvantix: present thread: shared context failed (%s); swaps stay on the render thread\n",
                    SDL_GetError());
        std::fflush(stdout);
        SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
        return;
    }
    SDL_GL_MakeCurrent(s_win, nullptr);
    SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
    for (int i = 0; i < 4; ++i) {
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
        s_pts_fbo[i] = s_pts_rb[i] = s_pts_tex[i] = 0;
        s_pts_w[i] = s_pts_h[i] = 0;
    }
    const PtConfig cfg{s_pt_slots, pt_cb_ctx, pt_cb_present, pt_cb_dispose, nullptr};
    std::snprintf(s_pt_ctx_error, sizeof s_pt_ctx_error, "the thread did not start");
    if (pt_start(&cfg)) {
        s_pt_on = 1;
        g_gl_fb0_target = fb0_target;
        std::printf("corvantix: present thread on (%d slots)\n", s_pt_slots);
    } else {
        std::printf("corvantix: present thread: its context: %s\n", s_pt_ctx_error);
        std::printf("corvantix: present thread: start failed; swaps stay on the render thread\n");
        SDL_GL_DeleteContext(s_pt_ctx);
        s_pt_ctx = nullptr;
        SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
    }
    std::fflush(stdout);
}

void pt_end() {
    if (!s_pt_on) return;
    glFlush();
    pt_stop();
    s_pt_on = 0;
    g_gl_fb0_target = nullptr;
    for (int i = 0; i < 4; ++i) {
        if (s_pts_fbo[i]) {
            p_glDeleteFramebuffers(1, &s_pts_fbo[i]);
            if (s_pts_rb[i]) p_glDeleteRenderbuffers(1, &s_pts_rb[i]);
            if (s_pts_tex[i]) glDeleteTextures(1, &s_pts_tex[i]);
        }
        s_pts_fbo[i] = s_pts_rb[i] = s_pts_tex[i] = 0;
        s_pts_w[i] = s_pts_h[i] = 0;
    }
    SDL_GL_DeleteContext(s_pt_ctx);
    s_pt_ctx = nullptr;
    SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
    bind_raw(GL_FRAMEBUFFER, 0);
}

bool pt_gl_submit_swap() {
    if (!s_pt_on) return false;
    // The picture in the current slot is complete once the GPU passes this fence; flushed so the
    // present context sees it.
    GLsync drawn = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    uint64_t back = 0;
    if (pt_submit(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(drawn)), &back, nullptr) < 0) {
        if (drawn) p_glDeleteSync(drawn);
        return false;
    }
    if (back) {
        // The slot's last copy to the window must be finished before drawing into it again.
        GLsync f = reinterpret_cast<GLsync>(static_cast<uintptr_t>(back));
        p_glWaitSync(f, 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync(f);
    }
    return true;
}

}  // namespace glr

extern "C" {

void gl_renderer_set_present_thread(int want, int slots) {
    glr::s_pt_want = want != 0;
    glr::s_pt_slots = slots < 2 ? 2 : (slots > 4 ? 4 : slots);
}

int gl_renderer_present_thread_active(void) { return glr::s_pt_on; }

void gl_renderer_testing_set_present_probe(void (*probe)(int, int, int, int)) { glr::s_pt_probe = probe; }

int gl_renderer_present_thread_json(char* buffer, size_t size) {
    PtStats st{};
    pt_get_stats(&st);
    const double avg = st.presents ? static_cast<double>(st.swap_ns_total) / static_cast<double>(st.presents) / 1e6 : 0.0;
    return std::snprintf(buffer, size,
                         "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,\"waits\":%llu,"
                         "\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,\"queued_high\":%d,"
                         "\"display_rate_armed\":%llu,\"display_rate_submitted\":%llu}",
                         glr::s_pt_on, st.slots, static_cast<unsigned long long>(st.submits),
                         static_cast<unsigned long long>(st.presents), static_cast<unsigned long long>(st.waits),
                         static_cast<double>(st.wait_ns) / 1e6, avg, static_cast<double>(st.swap_ns_max) / 1e6,
                         st.queued_high, static_cast<unsigned long long>(s_display_rate_armed.load()),
                         static_cast<unsigned long long>(s_display_rate_submitted.load()));
}

}  // extern "C"
