// Render-pass and stereo-pair state as the VR side reads it: the front (published) stereo stage,
// the stereo availability of the GL side and its open-pass flag.
#include "gl/gl_openxr.h"
#include "gl/gl_pass.h"
#include "gl/gl_pass_internal.h"

extern "C" {

int xr_stereo_front(uint64_t* pair_id, uint64_t* metadata, XrStereoEye eyes[2]) {
    using namespace glr;
    if (!s_stereo_valid) return 0;
    const StereoStage& f = s_stereo_pair[s_stereo_current];
    if (pair_id) *pair_id = f.pair_id;
    if (metadata) *metadata = f.guest_cycle;
    if (eyes)
        for (int e = 0; e < 2; ++e) eyes[e] = XrStereoEye{f.tex[e], f.fbo[e], f.w[e], f.h[e]};
    return 1;
}

int xr_stereo_unavailable(void) { return gl_renderer_stereo_unavailable(); }

int xr_pass_active(void) { return glr::s_pass_active != 0; }

}  // extern "C"
