// The render-pass entry points plugins call (present/render_pass.h): thin checks in front of
// the transactions, the pairs, the GL side, the GTE's render pose and the guest-span runner.
#include <cmath>
#include <cstring>

#include "core/interp/interp.h"
#include "present/frame_trace.h"
#include "gl/gl_pass.h"
#include "gl/gl_renderer.h"
#include "gte/gte_views.h"
#include "gl/present_host_hooks.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/overlay_hooks.h"
#include "present/render_pass.h"
#include "present/render_pass_frame.h"
#include "present/render_pass_internal.h"

using namespace cvx_render_pass;

namespace {

// psx_mod_render_view uses this size both as the least a plugin may declare and as the number of
// bytes it copies, so a changed record layout must stop the build here.
static_assert(sizeof(GteRenderPose) == 176, "the plugin pose record is 176 bytes");

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Every value of a pose in range, or the pose is refused whole.
bool pose_ok(const GteRenderPose& p) {
    // A lower bound only: a record that declares a larger size is accepted, and the fields beyond
    // this struct are never looked at.
    if (p.size < sizeof(GteRenderPose)) return false;
    // GTE rotation entries are fixed point with 4096 as 1.0, so a matrix entry may run from -1.0
    // to 1.0 inclusive.
    for (int32_t m : p.m)
        if (!in_range(m, -4096, 4096)) return false;
    if (!in_range(p.vx, -65536, 65536) || !in_range(p.vy, -65536, 65536) || !in_range(p.vz, -65536, 65536)) return false;
    if (p.projective > 1 || p.href > 0xFFFFu) return false;
    // The focal values matter only to a projective pose; with projective 0 they pass unchecked,
    // whatever they hold.
    if (p.projective == 1 && (p.fx <= 0 || p.fy <= 0)) return false;
    if (p.float_pose > 1) return false;
    // The double fields are checked only when float_pose selects them. The isfinite test is needed
    // beside the range test: a NaN compares false with 1.001 and would otherwise pass.
    if (p.float_pose == 1) {
        for (double d : p.d)
            if (!std::isfinite(d) || std::fabs(d) > 1.001) return false;
        for (double t : p.t)
            if (!std::isfinite(t) || std::fabs(t) > 65536.0) return false;
    }
    return true;
}

// The far edges may touch the VRAM limits of 1024 by 512: x 704 with w 320 gives 1024 and fits, x
// 705 does not. The request must not be null; callers test that first.
bool rect_fits(const RenderPassRequest* r) {
    return static_cast<uint32_t>(r->x) + r->w <= 1024u && static_cast<uint32_t>(r->y) + r->h <= 512u;
}

// Microseconds since tick t0. At 10,000,000 ticks per second, 25,000 ticks give 2500. With a
// frequency of 0 the raw tick count is returned, which avoids the division.
uint64_t elapsed_us(uint64_t t0) {
    const uint64_t f = gl_renderer_perf_frequency();
    const uint64_t d = gl_renderer_perf_ticks() - t0;
    return f > 0 ? d * 1000000ull / f : d;
}

void trace_stage(int stage, uint64_t us) {
    if (psx_frame_trace_enabled()) psx_frame_trace_add(stage, us);
}

void clear_prepared() { s_prepared_local = PreparedLocalPair{}; }

}  // namespace

extern "C" {

unsigned psx_mod_render_pass_status(void) { return transaction_status(0); }
// A pair in progress answers 6 before transaction_status is asked, so a plugin's callback sees the
// pair as busy.
unsigned psx_mod_render_stereo_status(void) { return s_pair_busy ? 6u : transaction_status(1); }
unsigned psx_mod_render_local_view_status(void) { return transaction_status(2); }

int psx_mod_set_render_pass_netplay(int on) {
    s_netplay_allowed = on != 0;
    return 1;
}

int render_pass_netplay_enabled(void) { return s_netplay_allowed; }

int psx_mod_set_render_pass_flip(uint32_t flip) {
    if (flip > 1) return 0;
    gl_renderer_pass_set_flip_shown(static_cast<int>(flip));
    return 1;
}

int psx_mod_set_stereo_presentation(uint32_t mode) {
    return mode <= 1 ? gl_renderer_stereo_set_presentation(static_cast<int>(mode)) : 0;
}

int psx_mod_set_local_pair_presentation(int mode) { return gl_renderer_local_pair_set_presentation(mode); }

int psx_mod_render_stereo(CPUState* cpu, const RenderPassRequest* req, RenderEyeDrawFn fn, void* user) {
    return render_pair(cpu, req, fn, user, 0, 0);
}

int psx_mod_render_local_pair(CPUState* cpu, const RenderPassRequest* req, RenderEyeDrawFn fn, void* user) {
    return render_pair(cpu, req, fn, user, 1, 0);
}

// With prepare 1 a successful render_pair leaves its result in s_prepared_local, and the park id
// read from there is the handle for commit or cancel. 0 means nothing was parked.
uint64_t psx_mod_prepare_local_pair(CPUState* cpu, const RenderPassRequest* req, RenderEyeDrawFn fn, void* user) {
    return render_pair(cpu, req, fn, user, 1, 1) ? s_prepared_local.park_id : 0;
}

int psx_mod_commit_prepared_local_pair(uint64_t id) {
    // Id 0 needs its own test because an empty record also has park_id 0 and would match. A
    // refusal here leaves the parked pair alone, so the same id can be committed later.
    if (id == 0 || id != s_prepared_local.park_id || s_pair_busy || g_psx_guest_time_frozen) return 0;
    const uint64_t now = psx_get_cycle_count();
    const PreparedLocalPair p = s_prepared_local;
    // A pair may be at most four vblanks old. With 560,000 cycles per vblank the limit is
    // 2,240,000. The first comparison catches a cycle counter that went back, where the unsigned
    // subtraction would wrap.
    const bool fresh = now >= p.guest_cycle && now - p.guest_cycle <= 4ull * g_psx_vblank_cycles;
    if (fresh && transaction_status(3) == 0 && gl_renderer_stereo_parked_publish(id, p.pair_id, now, p.views)) {
        const uint64_t ms = psx_host_mono_ms();
        note_pair_shown(p.pair_id, now, p.pair_ms, ms);
        clear_prepared();
        return 1;
    }
    // Once past the first test, a failed commit is final: the pair is cancelled and its id stops
    // working. The id is compared again so that only the record this call started with is dropped.
    if (id == s_prepared_local.park_id) {
        gl_renderer_stereo_parked_cancel(id);
        clear_prepared();
    }
    return 0;
}

void psx_mod_cancel_prepared_local_pair(uint64_t id) {
    // An id that is no longer current does nothing, so a late cancel can't drop a pair parked
    // after it.
    if (id == 0 || id != s_prepared_local.park_id) return;
    gl_renderer_stereo_parked_cancel(id);
    clear_prepared();
}

int psx_mod_render_local_view(CPUState* cpu, const RenderPassRequest* req, RenderPassDrawFn fn, void* user) {
    s_stats.local_attempts += 1;
    if (req && req->struct_size > 15 && rect_fits(req)) {
        // The caller's request is const and stays as it was; the transaction gets a copy whose
        // alpha is forced to 0.
        RenderPassRequest copy = *req;
        copy.alpha_q16 = 0;
        return render_transaction(cpu, &copy, fn, user, -2);
    }
    // A refusal never reaches render_transaction, so the attempt record and the last failure are
    // filled in here.
    s_stats.argument_refused += 1;
    s_attempt.status = transaction_status(2);
    s_attempt.reason = "arguments";
    s_stats.last_failure = s_attempt;
    return 0;
}

int psx_mod_render_capture_rgba_pair(CPUState* cpu, const RenderPassRequest* req, RenderPassDrawFn fn,
                                     void* left_user, void* right_user, uint8_t* out, uint32_t out_size) {
    // 1. Everything is checked before any guest code runs.
    if (s_pair_busy || !cpu || !req || !fn || !left_user || !right_user || !out) return 0;
    if (req->struct_size <= 15 || req->w == 0 || req->h == 0 || !rect_fits(req)) return 0;
    // Two views at 4 bytes per pixel: 320 by 240 needs 614,400 bytes. Widening before the
    // multiplication keeps a large request from wrapping to a small size.
    if (static_cast<uint64_t>(out_size) < static_cast<uint64_t>(req->w) * req->h * 8u) return 0;
    if (transaction_status(1) != 0) return 0;

    // 2.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    const uint64_t t0 = gl_renderer_perf_ticks();
    s_plan_serial += 1;
    // From here to the matching clear there is no early return: every outcome must pass the
    // cleanup, or later pairs, commits and captures would stay refused.
    s_pair_busy = 1;
    gl_renderer_stereo_stage_reset();
    const uint64_t cycle0 = psx_cycle_count, stores0 = g_guest_store_count;
    s_capture_only = 1;
    s_capture_pair = 1;
    s_baseline_ready = 0;
    const RenderPassRequest view{16, 0, req->x, req->y, req->w, req->h};

    // 3-4. The right view reuses the left view's checkpoint.
    int ok = render_transaction(cpu, &view, fn, left_user, 0);
    // A checkpoint is reusable only while the guest is exactly where it was. If the cycle or store
    // count moved during the left view, the right view has to take its own.
    if (psx_cycle_count != cycle0 || g_guest_store_count != stores0) s_baseline_ready = 0;
    if (ok) ok = render_transaction(cpu, &view, fn, right_user, 1);

    // 5-7.
    s_capture_only = 0;
    s_capture_pair = 0;
    s_baseline_ready = 0;
    // Stage 19 times the two views, stage 20 the readback alone, and stage 18 the whole call, so
    // 18 includes the other two.
    trace_stage(19, elapsed_us(t0));
    int result = 0;
    // The output buffer is written only by this readback; when a view failed it keeps what the
    // caller had in it.
    if (ok) {
        const uint64_t r0 = gl_renderer_perf_ticks();
        result = gl_renderer_stereo_stage_readback_pair(req->w, req->h, out) ? 1 : 0;
        trace_stage(20, elapsed_us(r0));
    }
    gl_renderer_stereo_stage_reset();
    s_pair_busy = 0;
    trace_stage(18, elapsed_us(t0));
    return result;
}

int psx_mod_render_view(const void* pose) {
    if (!g_psx_render_pass_active || !pose) return 0;
    uint32_t size;
    // The size is read alone first, so no more than four bytes are touched before the record is
    // known to be long enough. memcpy also allows a pose at an unaligned address.
    std::memcpy(&size, pose, sizeof size);
    if (size < sizeof(GteRenderPose)) return 0;
    GteRenderPose p;
    std::memcpy(&p, pose, sizeof p);
    if (!pose_ok(p)) return 0;
    gte_render_pose_set(&p);
    return 1;
}

int psx_mod_render_view_offset(int x, int y, int z) {
    if (!g_psx_render_pass_active) return 0;
    gte_render_view_set(x, y, z);
    return 1;
}

int psx_mod_run_guest_span(CPUState* cpu, uint32_t start, uint32_t stop) {
    // Guest code may run only inside a pass, where the checkpoint can put its effects back.
    if (!g_psx_render_pass_active || !cpu) return 0;
    if (dirty_ram_run_span(cpu, start, stop, 1000000)) {
        s_stats.spans += 1;
        return 1;
    }
    s_stats.span_failures += 1;
    return 0;
}

void psx_mod_frame_trace_stage_begin(uint32_t stage) {
    // A negative s_sub_eye means no eye is being timed. The stage test keeps the index inside both
    // arrays.
    if (s_sub_eye < 0 || stage >= static_cast<uint32_t>(kTraceStages)) return;
    s_sub_open[stage] = 1;
    s_sub_ticks[stage] = gl_renderer_perf_ticks();
}

void psx_mod_frame_trace_stage_end(uint32_t stage) {
    // An end without a begin adds nothing, and because the open mark is cleared below, neither
    // does a second end.
    if (s_sub_eye < 0 || stage >= static_cast<uint32_t>(kTraceStages) || !s_sub_open[stage]) return;
    psx_frame_trace_add(static_cast<int>(stage), elapsed_us(s_sub_ticks[stage]));
    s_sub_open[stage] = 0;
}

void psx_mod_frame_trace_note(const char* text) {
    psx_frame_trace_note(text);
    psx_frame_trace_flag(32);
}

double psx_mod_stereo_set_budget_ms(double ms) {
    // Both bounds are exclusive, and NaN fails the comparisons: 11.1 is kept, while 0, 1000 and
    // NaN become 0. The return value tells the plugin what was stored.
    s_shed_xr_budget_ms = (ms > 0.0 && ms < 1000.0) ? ms : 0.0;
    return s_shed_xr_budget_ms;
}

void psx_mod_stereo_reset_budget(void) { note_shed_budget_reset(); }

int psx_mod_render_pass(void) { return 0; }
int psx_mod_render_pass_plan(void) { return 0; }
int psx_mod_activate_render_pass_rate(void) { return 0; }
int psx_mod_render_pass_frame(void) { return 0; }

}  // extern "C"
