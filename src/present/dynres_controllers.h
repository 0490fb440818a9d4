/* The two dynamic-resolution decision engines: pure computations over plain records, no GL,
 * threads or clocks. The frame-time controller (`dynres_`) serves while the main thread renders,
 * the render-thread controller (`dynrt_`) while the render thread runs. The host feeds one sample
 * per frame with the current time in seconds and applies the returned level (1..32) as the
 * internal scale. */
#ifndef CVX_PRESENT_DYNRES_CONTROLLERS_H
#define CVX_PRESENT_DYNRES_CONTROLLERS_H

#include <cstdint>

// Declares two parallel sets of records and functions, each with tuning values, an input sample
// and a running state. The caller owns the state and hands it to each call, so several controllers
// can exist side by side. Calls that take the state as const, the predictions and the blocked-time
// queries, only read it; the others may change it. The two sets have separate types and share only
// this table size, which lets levels 1..32 index a table directly without subtracting one.
constexpr int DYNRES_LEVELS = 33;  // per-level tables, index 0..32

// Held by value in DynresState, so each state has its own tuning and needs no outside record to
// stay alive.
struct DynresParams {
    double window_s, late_factor, gap_factor, gap_hold_s, busy_load;
    int32_t late_frames;
    double busy2_load, down_target_load, down_min_interval_s;
    int32_t down_late_override;
    double undo_fraction, undo_delay_s, fail_block_s, fail_block_max_s, fail_block_reset_s;
    double up_load, up_headroom_s, up_settle_after_up_s, up_settle_after_down_s;
    double bounce_window_s, level_block_s, level_block_max_s, level_block_decay_s;
    double init_fraction, fraction_rate, init_step_cost_s;
};

// Input for one dynres_sample call, passed as const, so the controller can't write results back
// through it.
struct DynresSample {
    double budget, interval, busy;
    int32_t skip;
};

// Fixed-size members only, so a plain struct copy gives an independent snapshot, apart from the
// text that last_reason points to.
struct DynresState {
    DynresParams params;
    int32_t floor, max_level, level, forced;
    double scaled_share;
    double win_budget, win_busy, win_interval;
    int32_t win_frames, win_late;
    double load, vblank_hz;
    int32_t late, have_window;
    double prev_load, hold_until, headroom;
    int32_t up_armed;
    double last_step_time, last_down_time;
    int32_t last_step_up;
    // Indexed by the level itself: level 32 uses the last slot, and 33 would already run past the
    // end.
    double reached_time[DYNRES_LEVELS], up_blocked_until[DYNRES_LEVELS], block_len[DYNRES_LEVELS];
    double down_blocked_until, failure_block, last_failure;
    int32_t verify_pending, verify_from, verify_to, verify_windows, verify_down;
    double verify_load_before, verify_predicted;
    int32_t undo_level;
    double undo_time, step_cost;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    // A bare pointer with no storage behind it: text assigned here must outlive the state and its
    // copies.
    const char* last_reason;
    double reason_time;
};

struct DynrtParams {
    double window_s, margin;
    int32_t over_windows;
    double over_interval_load, queue_full_share, queue_quiet_share, guest_interval_factor, guest_render_share;
    double up_load, up_headroom_s, up_settle_s, strike_fraction;
    double fail_block_s, fail_block_max_s, fail_block_reset_s, strike_expiry_s;
    double bounce_window_s, level_block_s, level_block_max_s, level_block_decay_s;
    double init_fraction, fraction_rate, gap_factor, gap_hold_s, min_frame_share;
    double descent_window_s, descent_target_load;
};

// Unlike DynresSample, this carries a frame count and separate cost and wait values instead of one
// busy value.
struct DynrtSample {
    double budget, interval;
    int32_t frames;
    double render_cost, ring_wait;
    int32_t skip;
    double extra_cost;
};

// Parallel to DynresState but a distinct type with other members, so neither state can be passed
// to the other controller's functions.
struct DynrtState {
    DynrtParams params;
    int32_t floor, max_level, level, forced;
    double scaled_share;
    double win_budget, win_interval, win_cost, win_wait, win_extra;
    int32_t win_samples, win_frames;
    double load, bp_share, guest_hz, load_no_extra;
    int32_t have_window, guest_bound, over, over_count;
    double hold_until, headroom;
    double last_step_time, last_down_time;
    double reached_time[DYNRES_LEVELS], up_blocked_until[DYNRES_LEVELS], block_len[DYNRES_LEVELS];
    double down_blocked_until, failure_block, last_failure;
    int32_t verify_pending, verify_from, verify_to, verify_windows, verify_down;
    double verify_load_before, verify_predicted, verify_wait_share;
    int32_t strike, strike_level;
    double strike_time;
    int32_t descent_armed, stepped_while_armed;
    double descent_deadline;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    // The record doesn't own this text either; string literals meet the lifetime it needs.
    const char* last_reason;
    double reason_time;
};

void dynres_default_params(DynresParams* p);
void dynres_init(DynresState* s, const DynresParams* p, int min_level, int max_level, int start_level);
int dynres_sample(DynresState* s, double now, const DynresSample* sample);
void dynres_hold(DynresState* s, double now, double seconds);
int dynres_force(DynresState* s, int level);
double dynres_note_step_cost(DynresState* s, double seconds);
// Takes the time as an argument because the state can't read a clock; use the same time base as
// for dynres_sample.
double dynres_up_blocked_s(const DynresState* s, int level, double now);
double dynres_predict(const DynresState* s, double load, int from, int to);

void dynrt_default_params(DynrtParams* p);
void dynrt_init(DynrtState* s, const DynrtParams* p, int min_level, int max_level, int start_level);
int dynrt_sample(DynrtState* s, double now, const DynrtSample* sample);
void dynrt_hold(DynrtState* s, double now, double seconds);
int dynrt_force(DynrtState* s, int level);
double dynrt_up_blocked_s(const DynrtState* s, int level, double now);
void dynrt_arm_descent(DynrtState* s);
// Const state and explicit levels let a caller try several level changes without disturbing the
// running controller.
double dynrt_predict(const DynrtState* s, double load, int from, int to);
int dynrt_descent_target(const DynrtState* s, double load, int level);

#endif
