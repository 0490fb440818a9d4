// State the render-pass files share (transactions, the write policy, pairs and the plugin
// entry points). Main thread only.
#pragma once

#include <cstdint>

#include "present/render_pass.h"
#include "present/stereo_shed_policy.h"

namespace cvx_render_pass {

// Thrown where a running pass must stop at once (a refused device read, the watchdog) and
// caught only by render_transaction: unwinding runs the destructors of every host frame in
// between, and the checkpoint restore puts back the nesting words those frames did not.
struct PassAbort {};

constexpr int kTraceStages = 33;

extern RenderPassStats s_stats;
extern RenderStereoStats s_stereo;
extern RenderPassAttempt s_attempt;
extern uint64_t s_plan_serial;
extern int s_baseline_ready;
extern int s_capture_only;
extern int s_capture_pair;
extern int s_local_scope;
extern int s_netplay_allowed;
extern int s_sub_eye;
extern uint8_t s_sub_open[kTraceStages];
extern uint64_t s_sub_ticks[kTraceStages];

// The transaction's share of a refused device read: counts it, reports it and, while the
// abort is armed, throws PassAbort.
void device_read_fault(uint32_t address, uint32_t width);
// The kind's tests before the GL side's code and after it (transaction_status runs both).
unsigned status_before_gl(int kind);
unsigned status_busy();
unsigned gl_status(int kind);
double ms_per_tick();
// The pair layer's share of the session reset.
void frame_reset_session();

}  // namespace cvx_render_pass

