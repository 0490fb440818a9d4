// Switching the OpenGL renderer to and from its render thread: the start splits the CPU copy of
// VRAM into the render thread's private copy and the public one the emulation thread reads, the
// frame boundary marks guest frames in the ring and parks or resumes the thread as threading
// becomes impossible or possible again, and the stop joins the copies back.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_present_thread.h"
#include "gl/gl_rt.h"
#include "platform/display_loss.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/sw/sw_renderer.h"
#include "hd/gpu_hd_textures.h"
#include "gl/presentation_provider.h"

namespace glr {

int s_rth_on = 0;
uint16_t* s_rth_vram_priv = nullptr;
uint16_t* s_rth_vram_pub = nullptr;

void rth_bind_vram(uint16_t* copy) {
    s_vram = copy;
    sw_renderer_rebind_vram(copy);
    gpu_hd_textures_bind_vram(copy);
}

}  // namespace glr

using namespace glr;

extern "C" {

int gl_renderer_render_thread_start(int frames_in_flight) {
    if (s_rth_on) return 1;
    if (!s_ctx || !s_raster_ok || !s_vram || !gl_rth_eligible()) return 0;
    auto* priv = static_cast<uint16_t*>(std::malloc(kVramWords * sizeof(uint16_t)));
    if (!priv) return 0;
    SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
    // GL catches up with everything queued on this thread before the render thread takes over.
    if (flat_batch_pending()) {
        batch_site_note(0, 11708);
        flush_flat_batch();
    }
    batch_site_note(1, 11709);
    flush_tex_batch();
    flush_uploads_if_any();
    std::memcpy(priv, s_vram, kVramWords * sizeof(uint16_t));
    s_rth_vram_pub = s_vram;
    s_rth_vram_priv = priv;
    rth_seed_mirrors(1);
    scale_info_unpublish();
    rth_measure_reset();
    rth_bind_vram(priv);
    s_rth_on = 1;
    pt_gl_start();
    RtConfig cfg{};
    cfg.ring_bytes = RT_RING_GL_BYTES;
    cfg.frames_in_flight = frames_in_flight < 1 ? 1 : (frames_in_flight > 8 ? 8 : frames_in_flight);
    cfg.execute = gl_rth_exec;
    cfg.context = gl_rth_ctx;
    cfg.ctx = nullptr;
    cfg.tick = presentation_display_tick;
    if (rt_start(&cfg)) {
        gr_refresh_backend();
        return 1;
    }
    pt_end();
    s_rth_on = 0;
    rth_bind_vram(s_rth_vram_pub);
    std::free(priv);
    s_rth_vram_priv = nullptr;
    return 0;
}

void gl_renderer_render_thread_stop(void) {
    if (!s_rth_on) return;
    if (cvx::platform::display_lost()) {
        // Nothing reaches the window again and the threads may never come back from its dead
        // connection: they are left (the ring and the private copy stay theirs), and the
        // emulation thread goes on with every change it made, which its own copy holds.
        rt_stop();
        pt_abandon();
        if (s_rth_vram_priv && s_rth_vram_pub)
            std::memcpy(s_rth_vram_pub, s_rth_vram_priv, kVramWords * sizeof(uint16_t));
        s_rth_on = 0;
        rth_bind_vram(s_rth_vram_pub);
        s_rth_vram_priv = nullptr;
        return;
    }
    const int held = rt_held();
    // Draining first: every recorded command, deferred peeks included, has run when this returns.
    rt_stop();
    // Frames still queued for the present thread reach the window before it ends.
    pt_end();
    // The private copy holds every CPU-side change since the last hold or resume: published
    // always, or the emulation thread would go on with stale VRAM (a held thread published at
    // its hold and has not run since).
    if (!held && s_rth_vram_priv && s_rth_vram_pub)
        std::memcpy(s_rth_vram_pub, s_rth_vram_priv, kVramWords * sizeof(uint16_t));
    s_rth_on = 0;
    rth_bind_vram(s_rth_vram_pub);
    std::free(s_rth_vram_priv);
    s_rth_vram_priv = nullptr;
    gr_refresh_backend();
}

int gl_renderer_render_thread_active(void) { return s_rth_on; }

void gl_renderer_render_thread_frame_boundary(void) {
    if (!s_rth_on) return;
    if (rt_held()) {
        if (gl_rth_eligible()) {
            // The emulation thread worked on the public copy while holding.
            std::memcpy(s_rth_vram_priv, s_rth_vram_pub, kVramWords * sizeof(uint16_t));
            rth_bind_vram(s_rth_vram_priv);
            rth_seed_mirrors(0);
            rt_release();
        }
    } else if (!gl_rth_eligible() && !rt_on_render_thread()) {
        gl_rth_acquire("ineligible");
    }
    if (!rt_held() && s_rthf_want.load()) {
        if (auto* p = static_cast<uint32_t*>(rt_cmd_begin(RT_FRAME_MARK, 0, 4))) {
            *p = 0;
            rt_cmd_commit();
        }
    }
    rt_frame_end();
}

void gl_renderer_render_thread_measure(int on) { s_rthf_want.exchange(on != 0); }

void gl_renderer_render_thread_costs(uint64_t out[6]) {
    if (!out) return;
    out[0] = s_rthf_frames.load();
    out[1] = s_rthf_cost_ns.load();
    out[2] = s_rthf_cpu_ns.load();
    out[3] = s_rthf_gpu_ns.load();
    out[4] = s_rthf_gpu_frames.load();
    out[5] = s_rthf_dropped.load();
}

int gl_renderer_render_thread_json(char* buffer, size_t size) {
    if (!buffer && size) return 0;
    RtStats st{};
    rt_get_stats(&st);
    auto ms = [](uint64_t ns) { return static_cast<double>(ns) / 1e6; };
    int n = std::snprintf(
        buffer, size,
        "\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,"
        "\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,"
        "\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
        "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,"
        "\"ring_high_water\":%llu",
        s_rth_on, st.held, st.frames_in_flight, static_cast<unsigned long long>(st.records),
        static_cast<unsigned long long>(st.bytes), static_cast<unsigned long long>(st.frames_produced),
        static_cast<unsigned long long>(st.frames_consumed), static_cast<unsigned long long>(s_rth_presents.load()),
        static_cast<unsigned long long>(s_rth_presents_stale.load()), static_cast<unsigned long long>(st.acquires),
        static_cast<unsigned long long>(st.releases), static_cast<unsigned long long>(st.oversize),
        static_cast<unsigned long long>(st.frame_waits), ms(st.frame_wait_ns),
        static_cast<unsigned long long>(st.ring_waits), ms(st.ring_wait_ns), ms(st.acquire_wait_ns),
        ms(st.render_busy_ns), ms(st.render_idle_ns), static_cast<unsigned long long>(st.ring_high_water));
    if (n < 0 || static_cast<size_t>(n) >= size) return n;
    RtAcquireEvent ev[16];
    const int count = rt_acquire_events(ev, 16);
    int m = std::snprintf(buffer + n, size - static_cast<size_t>(n), ",\"recent_acquires\":[");
    if (m < 0) return n;
    n += m;
    if (static_cast<size_t>(n) >= size) return n;
    for (int i = 0; i < count; ++i) {
        m = std::snprintf(buffer + n, size - static_cast<size_t>(n), "%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}",
                          i ? "," : "", static_cast<unsigned long long>(ev[i].frames_produced),
                          static_cast<double>(ev[i].wait_ns) / 1000.0, ev[i].reason ? ev[i].reason : "?");
        if (m < 0) return n;
        n += m;
        if (static_cast<size_t>(n) >= size) return n;
    }
    m = std::snprintf(buffer + n, size - static_cast<size_t>(n), "],");
    if (m < 0) return n;
    n += m;
    if (static_cast<size_t>(n) >= size) return n;
    m = gl_renderer_present_thread_json(buffer + n, size - static_cast<size_t>(n));
    return m < 0 ? n : n + m;
}

}  // extern "C"
