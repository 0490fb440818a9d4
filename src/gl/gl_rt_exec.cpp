// The render thread's executor: every recorded command replayed, in recording order, through the
// GL_BACKEND operation the recording member would have called directly; presents replayed with
// the overlay images recorded with them (stale ones dropped); the private VRAM copy published on
// request; and the render thread's cost per guest frame measured for dynamic resolution.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "gl/latency_ring.h"
#include "gl/gl_internal.h"
#include "gl/gl_presentation_gpu.h"
#include "gl/gl_rt.h"
#include "gl/gl_scale_live.h"
#include "gl/gl_wide.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "hd/gpu_fmv_hd.h"
#include "gl/presentation_provider.h"

namespace glr {

void rth_hd_note_direct(int kind, int a, int b, int c, int d, int e, int f);

// Overlay data for the present being replayed. Its image pointers lead into the ring's record, so
// they are meaningful only while that present runs.
RthOverlay s_rth_ov{};
std::atomic<uint64_t> s_rth_presents_stale{0};
// The render thread's copy of the last RT_WIDE_STATE, used in place of asking the emulation side.
int s_rths_flat_bd = 0, s_rths_vp_w = 0, s_rths_bg_full = 0;
// The classification flags of the record being executed, unpacked from prim_flags by gl_rth_exec.
int s_rthx_prim = 0, s_rthx_tagged = 0, s_rthx_backdrop = 0;

// While nonzero, the next record other than a frame mark starts a measured frame.
std::atomic<int> s_rthf_want{0};
int s_rthf_open = 0, s_rthf_taint = 0;
std::atomic<uint64_t> s_rthf_swap_ns{0};
// Running totals over measured frames. The cost total takes the larger of CPU and GPU time for
// each frame, and frames without a GPU time count with their CPU time alone.
std::atomic<uint64_t> s_rthf_frames{0}, s_rthf_cost_ns{0}, s_rthf_cpu_ns{0}, s_rthf_gpu_ns{0}, s_rthf_gpu_frames{0},
    s_rthf_dropped{0};

namespace {

// Set when a present was dropped, so that the next one is shown whatever the backlog.
int s_skipped_last = 0;

int s_rthf_qok = -1;  // GPU timer queries: -1 not probed, 0 unavailable, 1 available
GLuint s_rthf_q[8];
// Free-running counters over the eight queries: the low three bits pick the slot, and the unsigned
// difference is the number of frames still waiting, even after the counters wrap.
uint32_t s_rthf_head = 0, s_rthf_tail = 0;
int s_rthf_has_q = 0;
uint64_t s_rthf_t0 = 0, s_rthf_idle0 = 0, s_rthf_swap0 = 0;
// CPU time of each waiting frame, kept until the GPU time of the same slot arrives.
uint64_t s_rthf_slot_cpu[8];

// Reads word i of a payload. Copying the bytes avoids any demand on the payload's alignment or
// type.
int32_t w32(const void* payload, int i) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(payload) + 4 * i, 4);
    return v;
}
float f32(const void* payload, int i) {
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(payload) + 4 * i, 4);
    return v;
}
uint16_t h16(const void* payload, int i) { return static_cast<uint16_t>(w32(payload, i)); }

void probe_queries() {
    if (s_rthf_qok >= 0) return;
    const char* e = std::getenv("PSX_DYNRES_GPU_TIMER");
    // An unset variable allows the timer; a value beginning with 0 turns it off.
    const bool allowed = !e || e[0] != '0';
    if (allowed && p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v) {
        p_glGenQueries(8, s_rthf_q);
        s_rthf_qok = 1;
    } else {
        s_rthf_qok = 0;
    }
}

/* A GPU time query may not nest inside another: with the frame probes running (they keep one
 * open around each frame) the render thread's frames are costed by CPU time alone. */
bool queries_usable() { return s_rthf_qok == 1 && !s_pf_on; }

// Starts timing a frame by noting the clock, the idle time and the swap time, whose later
// differences give the frame's own share.
void frame_open() {
    probe_queries();
    s_rthf_open = 1;
    s_rthf_taint = 0;
    s_rthf_t0 = rt_now_ns();
    s_rthf_idle0 = rt_render_idle_ns();
    s_rthf_swap0 = s_rthf_swap_ns.load();
    s_rthf_has_q = 0;
    // At most eight results may wait. With head 9 and tail 2, seven wait and slot 9 & 7 = 1 is
    // free; with head 10 all eight are taken, and the frame is costed by CPU time.
    if (queries_usable() && s_rthf_head - s_rthf_tail <= 7) {
        p_glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[s_rthf_head & 7]);
        s_rthf_has_q = 1;
    }
}

// Gathers finished GPU times, oldest first, and stops at the first one not ready, so the render
// thread does not wait for the GPU.
void frame_collect() {
    if (!queries_usable()) return;
    while (s_rthf_tail != s_rthf_head) {
        const GLuint q = s_rthf_q[s_rthf_tail & 7];
        GLuint64 ready = 0;
        p_glGetQueryObjectui64v(q, GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) break;
        GLuint64 gpu = 0;
        p_glGetQueryObjectui64v(q, GL_QUERY_RESULT, &gpu);
        const uint64_t cpu = s_rthf_slot_cpu[s_rthf_tail & 7];
        s_rthf_cpu_ns.fetch_add(cpu);
        s_rthf_gpu_ns.fetch_add(gpu);
        s_rthf_gpu_frames.fetch_add(1);
        // CPU and GPU work overlap, so the slower side sets the cost: 6 ms of CPU and 9 ms of GPU
        // count as 9 ms.
        s_rthf_cost_ns.fetch_add(gpu > cpu ? gpu : cpu);
        s_rthf_frames.fetch_add(1);
        ++s_rthf_tail;
    }
}

void frame_mark() {
    if (!s_rthf_open) return;
    s_rthf_open = 0;
    if (s_rthf_taint) {
        // The context was taken away midway (a hold): the frame is not measured and every frame
        // still waiting for its GPU time is given up.
        if (s_rthf_has_q) {
            // The query must be ended even though its result is given up, because another one for
            // the same target cannot begin while it is active.
            p_glEndQuery(GL_TIME_ELAPSED);
            ++s_rthf_head;
        }
        s_rthf_tail = s_rthf_head;
        s_rthf_dropped.fetch_add(1);
        return;
    }
    const uint64_t now = rt_now_ns();
    // The thread's own work is the elapsed time minus waiting and swapping: 16 ms with 5 ms idle
    // and 2 ms in swaps leaves 9 ms.
    const int64_t cpu_s = static_cast<int64_t>(now - s_rthf_t0) - static_cast<int64_t>(rt_render_idle_ns() - s_rthf_idle0) -
                          static_cast<int64_t>(s_rthf_swap_ns.load() - s_rthf_swap0);
    // The three readings are not taken at one instant, so a small negative result is possible and
    // becomes zero.
    const uint64_t cpu = cpu_s > 0 ? static_cast<uint64_t>(cpu_s) : 0;
    if (s_rthf_has_q) {
        p_glEndQuery(GL_TIME_ELAPSED);
        // With a query the frame is not counted yet; frame_collect adds it once its GPU time is
        // known.
        s_rthf_slot_cpu[s_rthf_head & 7] = cpu;
        ++s_rthf_head;
    } else {
        s_rthf_cpu_ns.fetch_add(cpu);
        s_rthf_cost_ns.fetch_add(cpu);
        s_rthf_frames.fetch_add(1);
    }
    frame_collect();
}

void present(const RtRecord* rec, const uint8_t* p) {
    // Two presents in a row are not dropped, so under a lasting backlog at least every second
    // picture still appears. A dropped one returns before the scale work below, which waits for
    // the next present that is shown.
    if (rt_frames_ahead() > 1 && !s_skipped_last) {
        // The emulation thread has already ended two more frames: show a newer picture instead.
        s_rth_presents_stale.fetch_add(1);
        s_skipped_last = 1;
        return;
    }
    s_skipped_last = 0;
    display_rate_disarm();  // a new guest frame cancels the extra frames of the previous one
    uint64_t frame = 0, cycles = 0;
    std::memcpy(&frame, p, 8);
    std::memcpy(&cycles, p + 8, 8);
    int32_t wants = 0;
    uint32_t mask = 0;
    std::memcpy(&wants, p + 48, 4);
    std::memcpy(&mask, p + 52, 4);
    // Starting from an empty overlay keeps images of an earlier present from showing when this
    // record has none.
    s_rth_ov = RthOverlay{};
    s_rth_ov.active = 1;
    s_rth_ov.wants_present = wants;
    std::memcpy(&s_rth_ov.slide, p + 88, 4);
    const uint8_t* img = p + 128;
    for (int k = 0; k < 4; ++k) {
        int32_t w = 0, h = 0;
        std::memcpy(&w, p + 56 + 4 * k, 4);
        std::memcpy(&h, p + 72 + 4 * k, 4);
        // A missing image leaves the read position where it is, matching the recorder, which left
        // no gap for it.
        if (!(mask & (1u << k)) || w <= 0 || h <= 0) continue;
        s_rth_ov.px[k] = reinterpret_cast<const uint32_t*>(img);
        s_rth_ov.w[k] = w;
        s_rth_ov.h[k] = h;
        img += static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    }
    std::memcpy(s_geometry_replay_timing, p + 16, sizeof s_geometry_replay_timing);
    latency_ring_replay_frame(static_cast<int64_t>(frame));
    gpu_fmv_hd_reset_tracking();
    int32_t a[8];
    // All eight words are copied; those the recorder did not fill are zero.
    std::memcpy(a, p + 92, sizeof a);
    if (rec->op == RT_PRESENT_VRAM)
        present_vram_run(a[0], a[1], a[2], a[3], a[4], a[5]);
    else
        present_wide_run(a[0], a[1], a[2], a[3]);
    std::memset(s_geometry_replay_timing, 0, sizeof s_geometry_replay_timing);
    // A scale change waiting for a present (one deferred by a render pass, or the return to the
    // ceiling) runs here, on the thread that owns the surfaces.
    dyn_after_present();
    // What the host asks about the scale is answered from here until the next present.
    scale_info_publish();
    latency_ring_replay_frame(-1);
    // The image pointers still lead into this record, whose space the ring can reuse, so the
    // overlay is switched off before returning.
    s_rth_ov.active = 0;
}

}  // namespace

// Returns the measurement to its starting state: the queries are probed and created again at the
// next frame, and waiting results are forgotten. The accumulated totals are kept.
void rth_measure_reset() {
    s_rthf_qok = -1;
    s_rthf_head = s_rthf_tail = 0;
    s_rthf_open = s_rthf_taint = s_rthf_has_q = 0;
    s_skipped_last = 0;
}

// Runs one record on the render thread. The word indices below mirror the order in which the
// recording members wrote their arguments.
void gl_rth_exec(void*, const RtRecord* rec, const void* payload) {
    s_rthx_prim = rec->flags & 1;
    s_rthx_tagged = (rec->flags >> 1) & 1;
    s_rthx_backdrop = (rec->flags >> 2) & 3;
    // The first command after a frame mark opens the measurement. The mark itself must not, or it
    // would open and close an empty frame.
    if (rec->op != RT_FRAME_MARK && !s_rthf_open && s_rthf_want.load()) frame_open();
    const void* q = payload;
    const GpuRenderBackend& B = GL_BACKEND;
    switch (rec->op) {
        case RT_SEMI: B.set_semi_transparency(w32(q, 0), w32(q, 1)); break;
        case RT_MASK: B.set_mask_bits(w32(q, 0), w32(q, 1)); break;
        case RT_TEXWIN: B.set_texture_window(static_cast<uint32_t>(w32(q, 0))); break;
        case RT_MODULATION: B.set_color_modulation(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3)); break;
        case RT_PRECISE:
            B.set_precise_triangle(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), w32(q, 4), w32(q, 5), w32(q, 6));
            break;
        case RT_PERSPECTIVE: B.set_perspective_triangle(w32(q, 0), f32(q, 1), f32(q, 2), f32(q, 3)); break;
        case RT_FILL: B.fill_rect(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), h16(q, 4)); break;
        case RT_COPY: B.copy_rect(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), w32(q, 4), w32(q, 5)); break;
        case RT_FLAT_TRI:
            B.draw_flat_triangle(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), w32(q, 4), w32(q, 5), h16(q, 6));
            break;
        case RT_GOURAUD_TRI:
            B.draw_gouraud_triangle(w32(q, 0), w32(q, 1), h16(q, 2), w32(q, 3), w32(q, 4), h16(q, 5), w32(q, 6),
                                    w32(q, 7), h16(q, 8));
            break;
        case RT_TEX_TRI:
            B.draw_textured_triangle(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), w32(q, 4), w32(q, 5), w32(q, 6),
                                     w32(q, 7), w32(q, 8), w32(q, 9), w32(q, 10), w32(q, 11), h16(q, 12), h16(q, 13),
                                     h16(q, 14));
            break;
        case RT_SHADED_TEX_TRI:
            B.draw_shaded_textured_triangle(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), static_cast<uint32_t>(w32(q, 4)),
                                            w32(q, 5), w32(q, 6), w32(q, 7), w32(q, 8), static_cast<uint32_t>(w32(q, 9)),
                                            w32(q, 10), w32(q, 11), w32(q, 12), w32(q, 13),
                                            static_cast<uint32_t>(w32(q, 14)), h16(q, 15), h16(q, 16), h16(q, 17),
                                            w32(q, 18));
            break;
        case RT_FLAT_RECT: B.draw_flat_rect(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), h16(q, 4)); break;
        case RT_TEX_RECT:
            B.draw_textured_rect(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), w32(q, 4), w32(q, 5), h16(q, 6),
                                 h16(q, 7), h16(q, 8));
            break;
        case RT_TEX_RECT_SCALED:
            B.draw_textured_rect_scaled(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), w32(q, 4), w32(q, 5), w32(q, 6),
                                        w32(q, 7), h16(q, 8), h16(q, 9), h16(q, 10));
            break;
        case RT_LINE: B.draw_line(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), h16(q, 4)); break;
        case RT_SHADED_LINE:
            B.draw_shaded_line(w32(q, 0), w32(q, 1), h16(q, 2), w32(q, 3), w32(q, 4), h16(q, 5));
            break;
        case RT_VRAM_WRITE: B.vram_write(w32(q, 0), w32(q, 1), h16(q, 2)); break;
        case RT_VRAM_UPLOAD: {
            const int w = w32(q, 2), h = w32(q, 3);
            // The pixels follow the 16-byte header. An empty rectangle has none, so it gets a null
            // pointer as in the direct call.
            const uint16_t* px = (w > 0 && h > 0) ? reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(q) + 16)
                                                  : nullptr;
            B.vram_transfer_in(w32(q, 0), w32(q, 1), w, h, px);
            break;
        }
        case RT_DRAW_AREA: B.set_draw_area(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3)); break;
        case RT_DRAW_OFFSET: B.set_draw_offset(w32(q, 0), w32(q, 1)); break;
        case RT_WIDE_CONFIGURE:
            // The recording side changes its wide mirror under the same condition, which keeps
            // both in step.
            if (s_raster_ok) B.wide_configure(w32(q, 0), w32(q, 1));
            break;
        case RT_WIDE_VIEW: B.wide_set_view(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3)); break;
        case RT_WIDE_TARGET:
            // Without the rasteriser the target is just cleared, matching the mirror, which then
            // reports none.
            if (s_raster_ok)
                B.wide_set_target(w32(q, 0));
            else
                g_wide_cur = 0;
            break;
        case RT_WIDE_TARGET_OFF: B.wide_disable_target(); break;
        case RT_WIDE_CLEAR: B.wide_clear(w32(q, 0), w32(q, 1), w32(q, 2), h16(q, 3)); break;
        case RT_WIDE_MARGINS: B.wide_clear_margins(w32(q, 0), w32(q, 1), w32(q, 2), h16(q, 3), w32(q, 4)); break;
        case RT_PROJECTED_TRI: {
            // Twenty-four doubles take the first 192 bytes and six words follow. They are copied
            // out because the payload need not be aligned for doubles.
            double v[3][8];
            std::memcpy(v, q, sizeof v);
            const uint8_t* t = static_cast<const uint8_t*>(q) + sizeof v;
            gl_renderer_draw_projected_triangle(v, h16(t, 0), h16(t, 1), h16(t, 2), w32(t, 3), w32(t, 4), w32(t, 5));
            break;
        }
        case RT_WIDE_RECOVERY: gl_renderer_note_wide_triangle_recovery(w32(q, 0)); break;
        case RT_PRESENT_VRAM:
        case RT_PRESENT_WIDE: present(rec, static_cast<const uint8_t*>(q)); break;
        case RT_WIDE_STATE:
            s_rths_flat_bd = w32(q, 0);
            s_rths_vp_w = w32(q, 1);
            s_rths_bg_full = w32(q, 2);
            break;
        case RT_FBO_PEEK: {
            // The record carries the address of the caller's buffer, not its contents, so that
            // buffer must stay valid until this command has run.
            uint16_t* out = nullptr;
            std::memcpy(&out, static_cast<const uint8_t*>(q) + 16, sizeof out);
            gl_renderer_fbo_peek(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), out);
            break;
        }
        case RT_SCALE_STEP: {
            int32_t step[6];
            std::memcpy(step, q, sizeof step);
            dyn_exec_scale_command(step);
            break;
        }
        case RT_FRAME_MARK: frame_mark(); break;
        case RT_DEPTH_TRI: B.set_depth_triangle(w32(q, 0), f32(q, 1), f32(q, 2), f32(q, 3)); break;
        case RT_HD_NOTE: rth_hd_note_direct(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), w32(q, 4), w32(q, 5), w32(q, 6)); break;
        case RT_DITHER: B.set_dither(w32(q, 0)); break;
        case RT_WIDE_FEEDBACK:
            B.wide_feedback_rect(w32(q, 0), w32(q, 1), w32(q, 2), w32(q, 3), w32(q, 4), w32(q, 5), w32(q, 6),
                                 w32(q, 7), w32(q, 8), w32(q, 9), w32(q, 10), w32(q, 11));
            break;
        case RT_SNAPSHOT: pgpu_run_capture(q); break;
        case RT_VRAM_PUBLISH:
            // Nothing is copied when the renderer already works on the public array, since memcpy
            // must not be given overlapping memory.
            if (s_vram && s_rth_vram_pub && s_vram != s_rth_vram_pub)
                std::memcpy(s_rth_vram_pub, s_vram, kVramWords * sizeof(uint16_t));
            break;
        default: break;  // not a command of this renderer: nothing, the next record follows
    }
    // Work done between records is not a classified primitive and must not inherit the last one's
    // flag.
    s_rthx_prim = 0;
}

}  // namespace glr
