// Stereo and local pairs as the render-pass files share them (render_pass_frame.cpp).
#pragma once

#include <cstdint>

#include "present/render_pass.h"
#include "present/stereo_shed_policy.h"

namespace cvx_render_pass {

// A local pair parked on the GL side until a plugin commits it.
struct PreparedLocalPair {
    uint64_t park_id = 0;  // 0: none
    uint64_t pair_id = 0;
    uint64_t guest_cycle = 0;
    int32_t views[2][3] = {};
    double pair_ms = 0.0;
};

extern StereoShedPolicy s_shed;
extern int s_pair_busy;
extern PreparedLocalPair s_prepared_local;
extern double s_shed_xr_budget_ms;

// Both eyes of a pair (pair 0 stereo, 1 local pair); prepare 1 parks a local pair instead of
// publishing it. 1 on success.
int render_pair(CPUState* cpu, const RenderPassRequest* request, RenderEyeDrawFn eye_fn, void* user, int pair,
                int prepare);
// A pair is shown: counted, and its time noted in the shed policy (now in host milliseconds).
void note_pair_shown(uint64_t pair_id, uint64_t guest_cycle, double pair_ms, uint64_t now_ms);
// A plugin's request: the policy starts afresh, the geometry is forgotten, the plugin budget cleared.
void note_shed_budget_reset();

}  // namespace cvx_render_pass
