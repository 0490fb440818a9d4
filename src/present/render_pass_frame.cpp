// Stereo and local pairs: two render-pass transactions on the same machine state, timed, fed to
// the shed policy and published (or parked for a later commit); the stereo statistics.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "present/frame_trace.h"
#include "gl/gl_pass.h"
#include "gl/gl_renderer.h"
#include "gl/present_host_hooks.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/overlay_hooks.h"
#include "platform/env.h"
#include "present/render_pass.h"
#include "present/render_pass_frame.h"
#include "present/render_pass_internal.h"

namespace cvx_render_pass {

// render_pair first decides whether a pair is drawn at all, then draws eye 0 and eye 1 through
// render_transaction. It accepts the two only while the cycle count and guest store count still
// match those read before the first. An accepted pair is published, or parked with its id kept in
// s_prepared_local, and a parked id turns away further pairs until it is cleared. Outcomes and
// timings go to s_stereo and s_shed, and s_shed may then skip later stereo pairs.
// frame_reset_session clears this state between sessions.
StereoShedPolicy s_shed;
// Set from just before the first eye until render_pair returns, so an eye function that calls back
// into it gets 0.
int s_pair_busy = 0;
PreparedLocalPair s_prepared_local;
// Zero means no budget was asked for. The environment's budget wins over this one, and both resets
// clear it.
double s_shed_xr_budget_ms = 0.0;

namespace {

// Lives on render_pair's stack for one transaction. It carries the eye because a RenderPassDrawFn
// has no parameter for it.
struct EyeContext {
    RenderEyeDrawFn fn;
    void* user;
    uint32_t eye;
};

// The period and size the policy was last started with; they mean something only while
// s_shed_geom_valid is set.
uint32_t s_shed_period = 0;
uint32_t s_shed_w = 0, s_shed_h = 0;
int s_shed_geom_valid = 0;
// PSX_STEREO_SHED_BUDGET_MS: -1 unknown, 0 not used, else the budget.
double s_env_budget = -1.0;
uint64_t s_prev_ms = 0;
int s_prev_valid = 0;

// One guest millisecond in cycles.
constexpr double kCyclesPerMs = 33868.8;

// Caches the answer, storing 0 before parsing so that a missing or bad value is not looked up
// again. Text after the number is ignored, so "12ms" gives 12, while "0", "-3" and "1000" all
// leave the budget unused.
double env_budget() {
    if (s_env_budget < 0.0) {
        s_env_budget = 0.0;
        if (const auto v = cvx::platform::env_get("PSX_STEREO_SHED_BUDGET_MS")) {
            char* end = nullptr;
            const double d = std::strtod(v->c_str(), &end);
            if (end != v->c_str() && d > 0.0 && d < 1000.0) s_env_budget = d;
        }
    }
    return s_env_budget;
}

// The unnamed argument is the request's alpha, which is 0 for an eye; the eye number comes from
// the context.
int stereo_eye_draw(CPUState* cpu, void* context, uint32_t) {
    const auto* c = static_cast<const EyeContext*>(context);
    return c->fn(cpu, c->user, c->eye);
}

// Multiplies first to keep precision: at 10,000,000 ticks a second, 25 ticks give 2 us. With no
// known frequency the raw ticks come back.
uint64_t ticks_to_us(uint64_t ticks) {
    const uint64_t f = gl_renderer_perf_frequency();
    return f > 0 ? ticks * 1000000ull / f : ticks;
}

}  // namespace

void note_shed_budget_reset() {
    stereo_shed_policy_reset(&s_shed);
    s_stereo.budget_resets += 1;
    // With no valid geometry, the next pair stores its own without counting a second reset.
    s_shed_geom_valid = 0;
    s_shed_xr_budget_ms = 0.0;
}

void frame_reset_session() {
    std::memset(&s_stereo, 0, sizeof s_stereo);
    // Zero would name the left eye, so "none" has to be set after the memset.
    s_stereo.last_eye = -1;
    s_stereo.last_failed_eye = -1;
    // Must come before the struct is cleared, which would lose the id needed to cancel.
    if (s_prepared_local.park_id) gl_renderer_stereo_parked_cancel(s_prepared_local.park_id);
    s_prepared_local = PreparedLocalPair{};
    s_pair_busy = 0;
    stereo_shed_policy_init(&s_shed);
    stereo_shed_policy_configure_from_env(&s_shed);
    stereo_shed_policy_reset(&s_shed);
    s_shed_geom_valid = 0;
    s_shed_period = s_shed_w = s_shed_h = 0;
    s_shed_xr_budget_ms = 0.0;
    s_env_budget = -1.0;
    s_prev_valid = 0;
    s_plan_serial = 0;
}

// The policy has to hear of the pair first, because the average and age are then read back from
// it.
void note_pair_shown(uint64_t pair_id, uint64_t guest_cycle, double pair_ms, uint64_t now_ms) {
    s_stereo.pairs += 1;
    s_stereo.last_pair_id = pair_id;
    s_stereo.last_guest_cycle = guest_cycle;
    stereo_shed_policy_note_pair(&s_shed, pair_ms, now_ms, 1);
    s_stereo.avg_pair_ms = stereo_shed_policy_avg_ms(&s_shed);
    s_stereo.last_pair_age_ms = stereo_shed_policy_pair_age_ms(&s_shed, now_ms);
}

// Returns 1 when the pair was published or parked, else 0. pair is 0 for stereo and 1 for local,
// and also picks the admission kind and pass modes.
int render_pair(CPUState* cpu, const RenderPassRequest* request, RenderEyeDrawFn eye_fn, void* user, int pair,
                int prepare) {
    // 1-2.
    if (s_pair_busy || s_prepared_local.park_id) return 0;
    // This count doubles as the pair's id. It cannot move while the eyes draw, since a nested call
    // returns before reaching it.
    s_stereo.attempts += 1;
    s_stereo.last_eye = -1;

    // 3-4.
    const uint32_t period = request ? request->alpha_q16 : 0;
    // The 16-bit sums are done as int and cannot wrap: x 1000 with w 24 gives 1024 and passes, w
    // 25 is refused.
    if (!request || !eye_fn || !cpu || request->struct_size <= 15 || request->w == 0 || request->h == 0 ||
        period < 1 || period > 8 || request->x + request->w > 1024 || request->y + request->h > 512) {
        s_stereo.refused += 1;
        s_stereo.last_failure = "arguments";
        return 0;
    }
    if (transaction_status(pair ? 3 : 1) != 0) {
        s_stereo.refused += 1;
        s_stereo.last_failure = "status";
        return 0;
    }

    // 5. Frame trace.
    bool traced = false;
    // Read once, so the shed decision and the later policy notes share the time at which the
    // attempt began.
    const uint64_t now = psx_host_mono_ms();
    if (psx_frame_trace_enabled() && !prepare) {
        // Once opened, the trace must be committed on every way out. The parked return needs no
        // commit because prepare skips this block.
        traced = psx_frame_trace_open() != 0;
        if (s_prev_valid) psx_frame_trace_add(0, (now >= s_prev_ms ? now - s_prev_ms : 0) * 1000ull);
        s_prev_ms = now;
        s_prev_valid = 1;
        psx_frame_trace_attempt(s_stereo.attempts, 0, 0);
    }

    // 6. Budget.
    double budget;
    if (env_budget() > 0.0) {
        budget = env_budget();
        s_stereo.budget_source = 2;
    } else if (s_shed_xr_budget_ms > 0.0) {
        budget = s_shed_xr_budget_ms;
        s_stereo.budget_source = 1;
    } else {
        // 80% of the time the period covers. With 564,480 cycles per vblank, one frame is 16.67
        // ms, so period 2 gives about 26.7 ms.
        budget = static_cast<double>(period) * static_cast<double>(g_psx_vblank_cycles) / kCyclesPerMs * 0.8;
        s_stereo.budget_source = 0;
    }
    s_stereo.budget_ms = budget;

    // 7. Geometry: a new size (or period) starts the policy afresh.
    if (!s_shed_geom_valid || s_shed_period != period || s_shed_w != request->w || s_shed_h != request->h) {
        // The first geometry after a reset replaces nothing, so it is not counted.
        if (s_shed_geom_valid) s_stereo.budget_resets += 1;
        s_shed_geom_valid = 1;
        s_shed_period = period;
        s_shed_w = request->w;
        s_shed_h = request->h;
        stereo_shed_policy_reset(&s_shed);
    }
    // Set on each attempt and after any reset, as the budget can change while the geometry stays
    // the same.
    stereo_shed_policy_set_budget(&s_shed, budget);

    // 8-9. Shedding (stereo pairs only).
    const uint32_t was_shedding = s_shed.shedding;
    if (!pair && stereo_shed_policy_should_shed(&s_shed, now)) {
        // A shed attempt counts neither as failed nor as refused.
        s_stereo.shed += 1;
        s_stereo.stale_frames += 1;
        s_stereo.shed_streak = stereo_shed_policy_streak_sheds(&s_shed);
        if (s_stereo.shed_streak > s_stereo.shed_streak_max) s_stereo.shed_streak_max = s_stereo.shed_streak;
        s_stereo.shed_streak_ms = stereo_shed_policy_streak_ms(&s_shed, now);
        s_stereo.shedding = 1;
        if (traced) {
            psx_frame_trace_attempt(s_stereo.attempts, static_cast<uint32_t>(s_stereo.shed_streak), s_stereo.shed_streak_ms);
            psx_frame_trace_flag(6);
            psx_frame_trace_commit();
        }
        return 0;
    }
    // Local pairs make no decision, so they end no streak.
    if (was_shedding && !pair) {
        std::printf("corvantix: stereo shed streak ended after %llu skipped, %u ms\n",
                    static_cast<unsigned long long>(s_stereo.shed_streak), s_stereo.shed_streak_ms);
        std::fflush(stdout);
    }
    s_stereo.shedding = s_shed.shedding;

    // 10.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    const uint64_t cycle0 = psx_cycle_count;
    const uint64_t stores0 = g_guest_store_count;
    std::memset(s_stereo.eye_cycles, 0, sizeof s_stereo.eye_cycles);
    std::memset(s_stereo.eye_hashes, 0, sizeof s_stereo.eye_hashes);
    s_stereo.last_failure = nullptr;
    RenderPassStats st;
    render_pass_get_stats(&st);
    // These counters are running totals; only their growth from here on belongs to this pair.
    const uint64_t mismatch0 = st.verify_mismatch, aborted0 = st.aborted;
    gl_renderer_stereo_stage_reset();
    s_plan_serial += 1;
    s_pair_busy = 1;
    s_baseline_ready = 0;
    const uint64_t t0 = gl_renderer_perf_ticks();

    // 11. Both eyes on the same state.
    bool ok = true;
    for (uint32_t eye = 0; eye < 2 && ok; ++eye) {
        s_stereo.last_eye = static_cast<int32_t>(eye);
        // Before the second eye, this shows that the first pass put both counters back.
        if (psx_cycle_count != cycle0 || g_guest_store_count != stores0) {
            s_stereo.last_failure = "checkpoint_changed";
            ok = false;
            break;
        }
        // 16 is the struct size and 0 the alpha; the pair period is not passed on.
        RenderPassRequest eye_req{16, 0, request->x, request->y, request->w, request->h};
        EyeContext ctx{eye_fn, user, eye};
        // Stereo eyes get modes 0 and 1, local eyes 2 and 3: the right local eye is 1 + 2 * 1 = 3.
        if (!render_transaction(cpu, &eye_req, stereo_eye_draw, &ctx, static_cast<int>(eye) + 2 * pair)) {
            // A reason already recorded during the pass is kept. Otherwise a grown abort count
            // tells an abort from a refusal.
            if (!s_stereo.last_failure) {
                render_pass_get_stats(&st);
                s_stereo.last_failure = st.aborted == aborted0 ? "eye_refused_or_discarded" : "eye_abort";
            }
            ok = false;
        }
    }
    // 12.
    if (ok) {
        render_pass_get_stats(&st);
        // Both eyes may have been drawn and still not match. Hashes are compared only when
        // verification is on.
        if (st.verify_mismatch != mismatch0 || s_stereo.eye_cycles[0] != s_stereo.eye_cycles[1] ||
            (render_pass_verification_enabled() && s_stereo.eye_hashes[0] != s_stereo.eye_hashes[1])) {
            if (!s_stereo.last_failure) s_stereo.last_failure = "eye_checkpoint_mismatch";
            ok = false;
        }
    }
    // 13.
    const uint64_t freq = gl_renderer_perf_frequency();
    // Covers the eyes but not parking or publishing, and is measured for failed pairs too.
    s_stereo.last_pair_ms =
        freq > 0 ? static_cast<double>(gl_renderer_perf_ticks() - t0) * 1000.0 / static_cast<double>(freq) : 0.0;

    // 14. A prepared local pair is parked, not published.
    if (ok && prepare) {
        const uint64_t park = gl_renderer_stereo_stage_park();
        if (park) {
            // Nothing has been shown yet, so neither the pair count nor the policy is touched
            // here.
            s_prepared_local.park_id = park;
            s_prepared_local.pair_id = s_stereo.attempts;
            s_prepared_local.guest_cycle = cycle0;
            std::memcpy(s_prepared_local.views, s_stereo.eye_view, sizeof s_prepared_local.views);
            s_prepared_local.pair_ms = s_stereo.last_pair_ms;
            s_pair_busy = 0;
            return 1;
        }
        // Clearing ok skips publishing and leads to the common failure path.
        s_stereo.last_failure = "pair_prepare";
        ok = false;
    }
    // 15. Publish.
    if (ok) {
        const uint64_t p0 = gl_renderer_perf_ticks();
        if (!gl_renderer_stereo_publish(s_stereo.attempts, cycle0, s_stereo.eye_view)) {
            s_stereo.last_failure = "pair_publish";
            ok = false;
        }
        if (traced) {
            const uint64_t d = gl_renderer_perf_ticks() - p0;
            uint64_t us = ticks_to_us(d);
            // A publish shorter than a microsecond is recorded as 1, not as no time at all.
            if (us == 0 && d > 0) us = 1;
            psx_frame_trace_add(30, us);
            double scene = 0.0, present = 0.0;
            int age = 0;
            if (gl_renderer_perf_latest_gpu(&scene, &present, &age))
                psx_frame_trace_gpu_sample(static_cast<uint32_t>(scene * 1000.0), static_cast<uint32_t>(present * 1000.0),
                                           static_cast<uint32_t>(age < 0 ? 0 : age));
        }
    }
    // 16. Success.
    if (ok) {
        note_pair_shown(s_stereo.attempts, cycle0, s_stereo.last_pair_ms, now);
        s_stereo.shedding = s_shed.shedding;
        if (traced) {
            psx_frame_trace_add(1, static_cast<uint64_t>(s_stereo.last_pair_ms * 1000.0));
            psx_frame_trace_result(1, s_stereo.last_pair_id, -1, nullptr);
            psx_frame_trace_commit();
        }
        s_pair_busy = 0;
        return 1;
    }
    // 17. Failure: the previously published pair stays shown.
    s_stereo.failed += 1;
    s_stereo.last_failed_attempt = s_stereo.attempts;
    s_stereo.last_failed_eye = s_stereo.last_eye;
    // Kept apart from last_failure, which the next pair to be drawn clears.
    s_stereo.last_failed_reason = s_stereo.last_failure;
    s_stereo.retained_pair_id = s_stereo.last_pair_id;
    // The first eye may already be staged, so it is dropped.
    gl_renderer_stereo_stage_reset();
    // The time spent still reaches the policy; the final 0 marks the pair as not shown.
    stereo_shed_policy_note_pair(&s_shed, s_stereo.last_pair_ms, now, 0);
    s_stereo.avg_pair_ms = stereo_shed_policy_avg_ms(&s_shed);
    s_stereo.stale_frames += 1;
    s_stereo.last_pair_age_ms = stereo_shed_policy_pair_age_ms(&s_shed, now);
    s_stereo.shedding = s_shed.shedding;
    if (traced) {
        psx_frame_trace_add(1, static_cast<uint64_t>(s_stereo.last_pair_ms * 1000.0));
        psx_frame_trace_result(0, s_stereo.attempts, s_stereo.last_eye, s_stereo.last_failure);
        psx_frame_trace_commit();
    }
    s_pair_busy = 0;
    return 0;
}

}  // namespace cvx_render_pass

extern "C" {

int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint64_t frame_cycles) {
    // The first test keeps the unsigned subtraction from wrapping when the pair lies ahead of now.
    // The limit is inclusive: at 564,480 cycles a frame, an age of 13,547,520 is still fresh.
    return now_cycle >= pair_cycle && now_cycle - pair_cycle <= 24ull * frame_cycles ? 1 : 0;
}

void render_stereo_get_stats(RenderStereoStats* out) {
    // Copies the whole struct as it stands, and a null out is ignored.
    if (out) *out = cvx_render_pass::s_stereo;
}

}  // extern "C"
