// Dynamic-resolution controllers. Both share one design: samples fill windows of a fixed amount
// of budget time; a window's load decides a down step, an up step or nothing; every step is
// verified two windows later against an area-model prediction (the resolution-bound share of the
// load scales with level squared), which also learns that share.
#include "present/dynres_controllers.h"

#include <algorithm>
#include <cstring>

namespace {

// Stands for "no such time". It lies so far back that every "long enough since" test passes before
// the first event.
constexpr double kNone = -1e9;
// Absorbs rounding in summed budgets, so thirty samples of 1/60 s still close a 0.5 s window.
constexpr double kEps = 1e-9;

// Only the share f of the load scales with the area ratio; the rest stays fixed. With f 0.6 and
// load 0.9, going from level 10 to 9 gives (0.81 * 0.6 + 0.4) * 0.9, about 0.80.
double area_predict(double f, double load, int a, int b) {
    if (a <= 0 || b <= 0) return load;
    const double r = static_cast<double>(b) * b / (static_cast<double>(a) * a);
    return (r * f + (1.0 - f)) * load;
}

// Moves the resolution-bound fraction toward what a step from a to b showed.
void learn(double* f, double rate, int a, int b, double x0, double x1) {
    // Equal levels would divide by zero below, and a tiny starting load makes the ratio mostly
    // noise. The negated comparison also turns away NaN.
    if (!(x0 > 0.05) || a == b) return;
    const double r = static_cast<double>(b) * b / (static_cast<double>(a) * a);
    // Solves area_predict for f. A step from 10 to 9 that took the load from 0.9 to 0.8 shows
    // about 0.585, so at rate 0.3 a share of 0.6 moves to about 0.595. The clamp keeps one odd
    // measurement from claiming that all or nothing scales.
    const double target = std::clamp((x1 / x0 - 1.0) / (r - 1.0), 0.1, 0.95);
    *f += (target - *f) * rate;
}

// The clamps depend on each other in this order: the floor has to fit under the top level, and the
// start between both. Levels begin at 1, which leaves 0 free to mean "none" in forced and
// undo_level.
template <class S>
void init_levels(S* s, double level_block_s, int min_level, int max_level, int start_level) {
    s->max_level = std::clamp(max_level, 1, 32);
    s->floor = std::clamp(min_level, 1, s->max_level);
    s->level = std::clamp(start_level, s->floor, s->max_level);
    for (int i = 0; i < DYNRES_LEVELS; ++i) {
        s->reached_time[i] = kNone;
        s->block_len[i] = level_block_s;
        s->up_blocked_until[i] = 0;
    }
    s->last_failure = s->last_step_time = s->last_down_time = kNone;
    s->last_reason = "start";
}

// Keeps the latest reason and its time for reporting; no decision reads them back.
template <class S>
void decide(S* s, double now, const char* why) {
    s->last_reason = why;
    s->reason_time = now;
}

// A level not left for a long time gets its up-block length back.
template <class S>
void decay_level(S* s, double now, double decay_s, double block_s) {
    // Only a level entered by an up step carries a time here, so levels reached by going down are
    // not affected.
    double& t = s->reached_time[s->level];
    if (t > kNone && now - t > decay_s) {
        t = kNone;
        s->block_len[s->level] = block_s;
    }
}

// Leaving a level that an up step reached only moments ago blocks up steps into it again.
template <class S>
void leave_level(S* s, double now, double bounce_s, double block_max_s) {
    // With 10 s as the starting block, the first quick relapse bars the level for 10 s, the next
    // for 20 s, and so on up to block_max_s. Callers must run this before changing s->level, since
    // it acts on the level being left.
    const int l = s->level;
    if (s->reached_time[l] > kNone && now - s->reached_time[l] < bounce_s) {
        s->up_blocked_until[l] = now + s->block_len[l];
        s->block_len[l] = std::min(s->block_len[l] * 2.0, block_max_s);
        s->relapses++;
    }
    s->reached_time[l] = kNone;
}

// Blocks down steps for a time that doubles with each failure, 30, 60, 120 s up to the maximum in
// the frame-time defaults. A failure more than reset_s after the previous one starts again from
// block_s.
template <class S>
void fail_backoff(S* s, double now, double block_s, double block_max_s, double reset_s) {
    if (now - s->last_failure > reset_s) s->failure_block = block_s;
    s->down_blocked_until = now + s->failure_block;
    s->failure_block = std::min(s->failure_block * 2.0, block_max_s);
    s->last_failure = now;
}

double blocked_s(const double* until, int level, double now) {
    // Callers may ask about a level outside the table; such a level counts as not blocked.
    if (level < 0 || level >= DYNRES_LEVELS) return 0;
    return std::max(0.0, until[level] - now);
}

// Throws away everything that relies on unbroken measuring, including the verification of a recent
// step, which is then neither undone nor learned from. A scheduled undo_level survives. Only a
// window that had samples is counted as held.
void discard_window(DynresState* s) {
    if (s->win_frames > 0) s->held_windows++;
    s->win_budget = s->win_busy = s->win_interval = 0;
    s->win_frames = s->win_late = 0;
    s->prev_load = -1;
    s->headroom = 0;
    s->up_armed = 0;
    s->verify_pending = 0;
}

// Same idea for the other state. over_count goes too, so over-budget windows on either side of an
// interruption do not add up; a strike stays and runs out by its own time.
void discard_window(DynrtState* s) {
    if (s->win_samples > 0) s->held_windows++;
    s->win_budget = s->win_interval = s->win_cost = s->win_wait = s->win_extra = 0;
    s->win_samples = s->win_frames = 0;
    s->headroom = 0;
    s->verify_pending = 0;
    s->over_count = 0;
}

}  // namespace

// ---- frame-time controller ----

void dynres_default_params(DynresParams* p) {
    if (!p) return;
    std::memset(p, 0, sizeof *p);
    // Windows are measured in summed budget, not wall time. Names ending in _s are seconds, and
    // the load values are fractions of the budget.
    p->window_s = 0.5;
    p->late_factor = 1.1;
    p->gap_factor = 4.0;
    p->gap_hold_s = 1.0;
    p->busy_load = 0.9;
    p->late_frames = 2;
    p->busy2_load = 0.92;
    p->down_target_load = 0.8;
    p->down_min_interval_s = 2.0;
    p->down_late_override = 6;
    p->undo_fraction = 0.3;
    p->undo_delay_s = 1.0;
    p->fail_block_s = 30;
    p->fail_block_max_s = 480;
    p->fail_block_reset_s = 300;
    // Kept below down_target_load and well below busy_load. A down step that lands near 0.8
    // therefore cannot be followed at once by an up step, which would make the level swing.
    p->up_load = 0.75;
    p->up_headroom_s = 3.0;
    p->up_settle_after_up_s = 3.0;
    p->up_settle_after_down_s = 5.0;
    p->bounce_window_s = 10.0;
    p->level_block_s = 10.0;
    p->level_block_max_s = 160.0;
    p->level_block_decay_s = 60.0;
    p->init_fraction = 0.6;
    p->fraction_rate = 0.3;
    p->init_step_cost_s = 0.004;
}

void dynres_init(DynresState* s, const DynresParams* p, int min_level, int max_level, int start_level) {
    if (!s) return;
    // Zero is the right start for counters, hold and block times; the fields that need another
    // start are set after it.
    std::memset(s, 0, sizeof *s);
    if (p)
        s->params = *p;
    else
        dynres_default_params(&s->params);
    init_levels(s, s->params.level_block_s, min_level, max_level, start_level);
    s->scaled_share = s->params.init_fraction;
    s->failure_block = s->params.fail_block_s;
    // Negative means no previous window, so the two-window busy test cannot pass on a single one.
    s->prev_load = -1;
    s->step_cost = s->params.init_step_cost_s;
}

double dynres_predict(const DynresState* s, double load, int from, int to) {
    return s ? area_predict(s->scaled_share, load, from, to) : load;
}

// Takes one frame and returns the level to use. Most calls only add to the open window; once it
// holds window_s of budget, the order is verification, due undo, block decay, then a down step or
// arming an up step. An armed up step is taken on a later call.
int dynres_sample(DynresState* s, double now, const DynresSample* x) {
    if (!s) return 1;
    const DynresParams& P = s->params;
    // A forced level takes no samples at all, so nothing is learned while it holds.
    if (s->forced || !x || x->budget <= 0) return s->level;
    // The first sample inside a hold drops the partial window, and later ones just return.
    if (x->skip || (now < s->hold_until && s->win_frames > 0)) {
        discard_window(s);
        return s->level;
    }
    if (now < s->hold_until) return s->level;
    // A pause such as a load screen says nothing about resolution. With the default factor of 4
    // and a 16.7 ms budget, an interval above about 67 ms discards the window and holds for
    // gap_hold_s.
    if (x->interval > P.gap_factor * x->budget) {
        s->hold_until = std::max(s->hold_until, now + P.gap_hold_s);
        discard_window(s);
        decide(s, now, "gap");
        return s->level;
    }
    const double busy = std::max(x->busy, 0.0);
    // Changing level costs time itself, so an armed up step waits for a frame whose spare budget
    // covers step_cost. This can happen in the middle of a window, and the samples already
    // gathered stay in it.
    if (s->up_armed && s->level < s->max_level && x->budget - busy >= s->step_cost) {
        s->verify_pending = 1;
        s->verify_from = s->level;
        s->verify_to = s->level + 1;
        s->verify_down = 0;
        s->verify_windows = 0;
        s->verify_load_before = s->load;
        s->verify_predicted = area_predict(s->scaled_share, s->load, s->level, s->level + 1);
        s->level++;
        s->reached_time[s->level] = now;
        s->ups++;
        s->last_step_up = 1;
        s->headroom = 0;
        s->up_armed = 0;
        s->prev_load = -1;
        decide(s, now, "headroom");
        s->last_step_time = now;
        return s->level;
    }
    s->win_budget += x->budget;
    s->win_busy += busy;
    s->win_interval += x->interval;
    s->win_frames++;
    if (x->interval > P.late_factor * x->budget) s->win_late++;
    // Closing by budget time gives windows of equal length at any refresh rate.
    if (s->win_budget < P.window_s - kEps) return s->level;

    // Saved before the sums are cleared, because the headroom below grows by this amount.
    const double budget_sum = s->win_budget;
    const double m = s->win_busy / s->win_budget;
    s->load = m;
    s->vblank_hz = s->win_interval > 0 ? s->win_frames / s->win_interval : 0;
    s->late = s->win_late;
    s->have_window = 1;
    s->windows++;
    s->win_budget = s->win_busy = s->win_interval = 0;
    s->win_frames = s->win_late = 0;

    // The first window after an up step may still hold frames from the old level, so the second
    // one is judged.
    if (s->verify_pending && ++s->verify_windows >= 2) {
        s->verify_pending = 0;
        const double predicted_cut = s->verify_load_before - s->verify_predicted;
        const double actual_cut = s->verify_load_before - m;
        // For a step from 10 to 9 at load 0.9 and share 0.6, the predicted cut is about 0.103.
        // With undo_fraction 0.3 the load has to fall by about 0.031, or the step is marked for
        // undoing. A failed step does not teach the share.
        if (s->verify_down && predicted_cut > 0 && actual_cut < P.undo_fraction * predicted_cut) {
            fail_backoff(s, now, P.fail_block_s, P.fail_block_max_s, P.fail_block_reset_s);
            s->undo_level = s->verify_from;
            // The level goes back at the first window that closes after this delay; until then the
            // undo_level test below keeps other steps out.
            s->undo_time = now + P.undo_delay_s;
            decide(s, now, "down step did not lower the load (not resolution-bound)");
        } else {
            learn(&s->scaled_share, P.fraction_rate, s->verify_from, s->verify_to, s->verify_load_before, m);
        }
    }
    if (s->undo_level && now >= s->undo_time) {
        const int target = std::clamp(s->undo_level, s->floor, s->max_level);
        s->undo_level = 0;
        if (target != s->level) {
            // Bypasses leave_level, so going back puts no up block on the level being left. The
            // undo is not verified either, and last_step_up selects the settle time used after an
            // up step.
            s->reached_time[s->level] = kNone;
            s->level = target;
            s->undos++;
            s->prev_load = -1;
            s->last_step_up = 1;
            s->headroom = 0;
            s->up_armed = 0;
            decide(s, now, "undo");
            s->last_step_time = now;
            return s->level;
        }
    }
    decay_level(s, now, P.level_block_decay_s, P.level_block_s);
    // Stored even while a verification is pending; a level change resets it to -1, so two busy
    // windows are always at the same level.
    const double prev = s->prev_load;
    s->prev_load = m;
    if (s->verify_pending || s->undo_level) return s->level;

    // Either a high load together with late frames, or two windows in a row above busy2_load. Late
    // frames alone do not lower the resolution, since their cause may lie elsewhere.
    const bool busy_late = m >= P.busy_load && s->late >= P.late_frames;
    const bool busy_two = m > P.busy2_load && prev > P.busy2_load;
    if (busy_late || busy_two) {
        s->headroom = 0;
        s->up_armed = 0;
        // down_late_override skips the minimum interval between down steps but not the block left
        // by a failed step.
        if (s->level > s->floor && now >= s->down_blocked_until &&
            (now - s->last_down_time >= P.down_min_interval_s || s->late >= P.down_late_override)) {
            // Goes down as far as the prediction asks. At level 10 with load 1.2 and share 0.6,
            // levels 9, 8 and 7 predict about 1.06, 0.94 and 0.83, so level 6 at about 0.74 is
            // chosen if the floor allows it.
            int n = s->level - 1;
            while (n > s->floor && area_predict(s->scaled_share, m, s->level, n) > P.down_target_load) --n;
            leave_level(s, now, P.bounce_window_s, P.level_block_max_s);
            s->verify_pending = 1;
            s->verify_from = s->level;
            s->verify_to = n;
            s->verify_down = 1;
            s->verify_windows = 0;
            s->verify_load_before = m;
            s->verify_predicted = area_predict(s->scaled_share, m, s->level, n);
            s->level = n;
            s->downs++;
            s->prev_load = -1;
            s->last_step_up = 0;
            decide(s, now, s->late >= P.late_frames ? "busy with late frames" : "busy for two windows");
            s->last_step_time = s->last_down_time = now;
        }
        // Reached also when a down step was barred; a busy window never counts toward an up step.
        return s->level;
    }
    if (s->level < s->max_level) {
        // Asks whether the next level up would still fit. From 9 to 10 with share 0.6 the load
        // grows by about 1.14, so it must be at most about 0.657 now. One late frame or one window
        // that does not fit starts the count over.
        if (s->late == 0 && area_predict(s->scaled_share, m, s->level, s->level + 1) <= P.up_load)
            s->headroom += budget_sum;
        else
            s->headroom = 0;
        const double settle = s->last_step_up ? P.up_settle_after_up_s : P.up_settle_after_down_s;
        // Recomputed at every window that gets here, so the arming lapses as soon as a condition
        // fails. Index level + 1 is valid because the level is below max_level.
        s->up_armed = s->headroom >= P.up_headroom_s - kEps && now - s->last_step_time >= settle &&
                      now >= s->up_blocked_until[s->level + 1];
    } else {
        s->headroom = 0;
        s->up_armed = 0;
    }
    return s->level;
}

void dynres_hold(DynresState* s, double now, double seconds) {
    if (!s) return;
    // A hold can only be extended, and negative seconds count as zero.
    s->hold_until = std::max(s->hold_until, now + std::max(seconds, 0.0));
    discard_window(s);
}

// A positive level is clamped to the allowed range and stays until released. Zero or less releases
// it, and control goes on from the level that was forced.
int dynres_force(DynresState* s, int level) {
    if (!s) return 1;
    if (level > 0) {
        s->level = s->forced = std::clamp(level, s->floor, s->max_level);
        s->last_reason = "forced";
        // Otherwise an undo scheduled before the force would move the level after its release.
        s->undo_level = 0;
    } else {
        s->forced = 0;
        s->last_reason = "force released";
    }
    discard_window(s);
    return s->level;
}

// Moves the estimate 30 percent toward the new measurement, so 0.004 and 0.009 give 0.0055.
// Returns the estimate as it was before, or 0 when the measurement is not positive.
double dynres_note_step_cost(DynresState* s, double seconds) {
    if (!s || !(seconds > 0)) return 0;
    const double before = s->step_cost;
    s->step_cost += (seconds - s->step_cost) * 0.3;
    return before;
}

double dynres_up_blocked_s(const DynresState* s, int level, double now) {
    return s ? blocked_s(s->up_blocked_until, level, now) : 0;
}

// ---- render-thread controller ----

void dynrt_default_params(DynrtParams* p) {
    if (!p) return;
    std::memset(p, 0, sizeof *p);
    p->window_s = 0.25;
    // Render cost counts as over budget from 1 - margin, here 0.85 of the budget.
    p->margin = 0.15;
    p->over_windows = 2;
    p->over_interval_load = 1.0;
    p->queue_full_share = 0.05;
    p->queue_quiet_share = 0.01;
    p->guest_interval_factor = 1.03;
    p->guest_render_share = 0.9;
    p->up_load = 0.7;
    p->up_headroom_s = 3.0;
    p->up_settle_s = 2.0;
    p->strike_fraction = 0.3;
    p->fail_block_s = 20;
    p->fail_block_max_s = 320;
    p->fail_block_reset_s = 300;
    p->strike_expiry_s = 2.0;
    p->bounce_window_s = 10.0;
    p->level_block_s = 10.0;
    p->level_block_max_s = 160.0;
    p->level_block_decay_s = 60.0;
    p->init_fraction = 0.8;
    p->fraction_rate = 0.3;
    p->gap_factor = 4.0;
    p->gap_hold_s = 1.0;
    p->min_frame_share = 0.5;
    p->descent_window_s = 6.0;
    p->descent_target_load = 0.78;
}

void dynrt_init(DynrtState* s, const DynrtParams* p, int min_level, int max_level, int start_level) {
    if (!s) return;
    std::memset(s, 0, sizeof *s);
    if (p)
        s->params = *p;
    else
        dynrt_default_params(&s->params);
    init_levels(s, s->params.level_block_s, min_level, max_level, start_level);
    s->scaled_share = s->params.init_fraction;
    s->failure_block = s->params.fail_block_s;
    // A descent_window_s of 0 turns fast descent off, both here and in dynrt_arm_descent.
    s->descent_armed = s->params.descent_window_s > 0 ? 1 : 0;
}

double dynrt_predict(const DynrtState* s, double load, int from, int to) {
    return s ? area_predict(s->scaled_share, load, from, to) : load;
}

// Finds the highest lower level that fits if the whole load scales with area, leaving the learned
// share aside. Load 1.2 at level 10 gives 0.972 at 9 and 0.768 at 8, so 8 meets a target of 0.78.
// The floor is the answer when no level above it fits, and the result is never above the given
// level.
int dynrt_descent_target(const DynrtState* s, double load, int level) {
    if (!s) return level;
    for (int i = level - 1; i >= s->floor + 1; --i)
        if (static_cast<double>(i) * i / (static_cast<double>(level) * level) * load <= s->params.descent_target_load)
            return i;
    return std::min(s->floor, level);
}

// Works in windows like dynres_sample but looks at cost per rendered frame and at the share of
// time spent waiting on the ring. A window that closes passes through the thin-window check,
// guest-bound detection, verification and then a down or an up step, which takes effect at once
// instead of being armed.
int dynrt_sample(DynrtState* s, double now, const DynrtSample* x) {
    if (!s) return 1;
    const DynrtParams& P = s->params;
    if (s->forced || !x || x->budget <= 0) return s->level;
    if (x->skip || now < s->hold_until) {
        if (s->win_samples > 0 || x->skip) discard_window(s);
        return s->level;
    }
    // Waiting is taken off before the gap test, so a long wait raises the wait share instead of
    // starting a hold.
    const double wait = std::max(x->ring_wait, 0.0);
    if (x->interval - wait > P.gap_factor * x->budget) {
        s->hold_until = std::max(s->hold_until, now + P.gap_hold_s);
        discard_window(s);
        decide(s, now, "gap");
        return s->level;
    }
    s->win_samples++;
    s->win_budget += x->budget;
    s->win_interval += x->interval;
    // Samples without a rendered frame still add their budget, interval and wait, which is how a
    // thin window shows. The extra part is limited to the cost, so load_no_extra cannot go
    // negative.
    if (x->frames > 0 && x->render_cost >= 0) {
        s->win_frames += x->frames;
        s->win_cost += x->render_cost;
        s->win_extra += std::min(x->render_cost, std::max(x->extra_cost, 0.0));
    }
    s->win_wait += wait;
    if (s->win_budget < P.window_s - kEps) return s->level;

    const double budget_sum = s->win_budget, interval_sum = s->win_interval, cost = s->win_cost;
    const double wait_sum = s->win_wait, extra = s->win_extra;
    const int samples = s->win_samples, frames = s->win_frames;
    s->windows++;
    s->win_budget = s->win_interval = s->win_cost = s->win_wait = s->win_extra = 0;
    s->win_samples = s->win_frames = 0;
    // Too few frames per sample make the mean cost unreliable, so counts and verification are
    // dropped without any step. Requiring at least one frame also protects the divisions below.
    if (frames < 1 || frames < P.min_frame_share * samples) {
        s->thin_windows++;
        s->over_count = 0;
        s->headroom = 0;
        s->verify_pending = 0;
        return s->level;
    }
    const double w = budget_sum / samples;
    // Mean cost per frame over mean budget per sample: 14 ms against 16.7 ms gives about 0.84.
    const double I = (cost / frames) / w;
    const double t = interval_sum > 0 ? wait_sum / interval_sum : 0;
    s->load = I;
    s->bp_share = t;
    s->guest_hz = interval_sum > 0 ? samples / interval_sum : 0;
    s->load_no_extra = ((cost - extra) / frames) / w;
    s->have_window = 1;
    // The deadline starts at the first usable window rather than at arming, so time spent in holds
    // or thin windows beforehand does not use it up.
    if (s->descent_armed) {
        if (s->descent_deadline == 0)
            s->descent_deadline = now + P.descent_window_s;
        else if (now > s->descent_deadline)
            s->descent_armed = 0;
    }
    const double mean_interval = interval_sum / samples;
    // The interval is too long, yet there is hardly any waiting and the rendering takes clearly
    // less than the interval. Rendering is then not the limit, and a lower resolution would not
    // help.
    s->guest_bound = t < P.queue_quiet_share && mean_interval > P.guest_interval_factor * w &&
                     cost / frames < P.guest_render_share * mean_interval;
    if (s->guest_bound) s->guest_bound_windows++;

    if (s->verify_pending) {
        // Returning here keeps any new step from starting before the last one is judged.
        if (++s->verify_windows < 2) {
            decay_level(s, now, P.level_block_decay_s, P.level_block_s);
            return s->level;
        }
        s->verify_pending = 0;
        if (!s->verify_down) {
            learn(&s->scaled_share, P.fraction_rate, s->verify_from, s->verify_to, s->verify_load_before, I);
        } else {
            const double predicted_cut = s->verify_load_before - s->verify_predicted;
            const double actual_cut = s->verify_load_before - I;
            // A step also counts as good when it emptied a full queue, even if the cost per frame
            // fell less than predicted.
            const bool ok = predicted_cut <= 0 || actual_cut >= P.strike_fraction * predicted_cut ||
                            (s->verify_wait_share >= P.queue_full_share && t < P.queue_quiet_share);
            if (ok) {
                s->strike = 0;
                learn(&s->scaled_share, P.fraction_rate, s->verify_from, s->verify_to, s->verify_load_before, I);
            } else {
                // The area model has just been wrong, so no more jumps of several levels are based
                // on it.
                s->descent_armed = 0;
                if (!s->strike) {
                    s->strike = 1;
                    // Remembers where the first failed step began. If 10 to 9 and then 9 to 8 both
                    // fail in time, the level returns to 10, not just to 9.
                    s->strike_level = s->verify_from;
                    s->strike_time = now;
                    decide(s, now, "down step removed less than predicted (one strike)");
                } else {
                    s->strike = 0;
                    // A single failure may be a change of scene, so only the second one undoes the
                    // steps and blocks further ones.
                    fail_backoff(s, now, P.fail_block_s, P.fail_block_max_s, P.fail_block_reset_s);
                    const int target = std::clamp(std::max(s->strike_level, s->verify_from), s->floor, s->max_level);
                    if (target != s->level) {
                        s->reached_time[s->level] = kNone;
                        s->level = target;
                        s->undos++;
                        s->last_step_time = now;
                    }
                    s->headroom = 0;
                    s->over_count = 0;
                    decide(s, now, "two down steps did not lower the cost: undone, down steps blocked");
                    return s->level;
                }
            }
        }
    }
    // Checked after the verification above, so two failures count together only when no window
    // between them cleared an old strike.
    if (s->strike && now - s->strike_time > P.strike_expiry_s) s->strike = 0;
    decay_level(s, now, P.level_block_decay_s, P.level_block_s);

    const bool over_budget = I >= 1.0 - P.margin;
    const bool ring_behind = t >= P.queue_full_share;
    // Guest-bound wins over a high cost, and such a window still goes on to the up check below.
    if (s->guest_bound || (!over_budget && !ring_behind)) {
        s->over = 0;
        s->over_count = 0;
        // The load fits after a step taken while armed, so the fast descent has done its work.
        if (s->stepped_while_armed) {
            s->descent_armed = 0;
            s->stepped_while_armed = 0;
        }
        if (s->guest_bound) decide(s, now, "guest-bound (no step)");
    } else {
        s->over = 1;
        s->headroom = 0;
        s->over_count++;
        if (s->level <= s->floor) {
            decide(s, now, "over budget at the floor");
            return s->level;
        }
        // over_count keeps growing during the block, so a step can follow as soon as it ends.
        if (now < s->down_blocked_until) return s->level;
        const char* why;
        bool may_search;
        if (over_budget && !ring_behind) {
            // Between 0.85 and 1.0 with the defaults, the cost has to stay high for over_windows
            // windows; from 1.0 on, one window is enough.
            if (I < P.over_interval_load) {
                if (s->over_count < P.over_windows) return s->level;
                why = "render cost over budget";
            } else {
                why = "render cost over the interval";
            }
            may_search = true;
        } else {
            why = "queue full (render thread behind)";
            // A full queue lowers one level right away, but a longer jump needs a load past the
            // interval or repeated windows, since the wait alone does not say how far to go.
            may_search = I >= P.over_interval_load || s->over_count >= P.over_windows;
        }
        int target = s->level - 1;
        if (s->descent_armed && may_search) {
            const int found = dynrt_descent_target(s, I, s->level);
            // The search replaces the single step only when it goes further down.
            if (found < s->level - 1) {
                target = found;
                s->fast_downs++;
                why = "fast descent (predicted from area)";
            }
        }
        s->stepped_while_armed = s->descent_armed;
        leave_level(s, now, P.bounce_window_s, P.level_block_max_s);
        s->verify_pending = 1;
        s->verify_from = s->level;
        s->verify_to = target;
        s->verify_down = 1;
        s->verify_windows = 0;
        s->verify_load_before = I;
        // Kept so that the verification can see whether the queue went from full to quiet.
        s->verify_wait_share = t;
        s->verify_predicted = area_predict(s->scaled_share, I, s->level, target);
        s->level = target;
        s->downs++;
        s->over_count = 0;
        s->last_step_time = s->last_down_time = now;
        decide(s, now, why);
        return s->level;
    }
    // Up check.
    if (s->level >= s->max_level) {
        s->headroom = 0;
        return s->level;
    }
    // Needs a quiet queue as well as a prediction that fits. From 9 to 10 with share 0.8 the load
    // grows by about 1.19, so it must be at most about 0.59 for an up_load of 0.7.
    if (t < P.queue_quiet_share && area_predict(s->scaled_share, I, s->level, s->level + 1) <= P.up_load)
        s->headroom += budget_sum;
    else
        s->headroom = 0;
    if (s->headroom >= P.up_headroom_s - kEps && now - s->last_step_time >= P.up_settle_s &&
        now >= s->up_blocked_until[s->level + 1]) {
        s->verify_pending = 1;
        s->verify_from = s->level;
        s->verify_to = s->level + 1;
        s->verify_down = 0;
        s->verify_windows = 0;
        s->verify_load_before = I;
        s->verify_wait_share = t;
        s->verify_predicted = area_predict(s->scaled_share, I, s->level, s->level + 1);
        // Going up means the descent is over; dynrt_arm_descent can start another.
        s->descent_armed = 0;
        s->level++;
        s->reached_time[s->level] = now;
        s->ups++;
        s->headroom = 0;
        s->last_step_time = now;
        decide(s, now, "headroom");
    }
    return s->level;
}

void dynrt_hold(DynrtState* s, double now, double seconds) {
    if (!s) return;
    s->hold_until = std::max(s->hold_until, now + std::max(seconds, 0.0));
    discard_window(s);
}

// Behaves like dynres_force: positive levels pin, others release and continue from the current
// level. Holds and step blocks already set stay in force.
int dynrt_force(DynrtState* s, int level) {
    if (!s) return 1;
    if (level > 0) {
        s->level = s->forced = std::clamp(level, s->floor, s->max_level);
        s->last_reason = "forced";
    } else {
        s->forced = 0;
        s->last_reason = "force released";
    }
    discard_window(s);
    return s->level;
}

double dynrt_up_blocked_s(const DynrtState* s, int level, double now) {
    return s ? blocked_s(s->up_blocked_until, level, now) : 0;
}

// Allows jumps of several levels again, for instance after a change that makes the old level a
// poor guess. Clearing the deadline lets the next usable window start the time limit afresh.
void dynrt_arm_descent(DynrtState* s) {
    if (!s || !(s->params.descent_window_s > 0)) return;
    s->descent_armed = 1;
    s->descent_deadline = 0;
}
