// Render-pass and stereo-pair state as the VR side reads it. The renderer does not render stereo
// pairs yet (gl/gl_pass.h): stereo rendering answers "the backend cannot", no pair is ever
// published, and the only pair the callbacks can read is one a test installs.
#include <cstring>

#include "gl/gl_openxr.h"
#include "machine/psx_cycles.h"

namespace {
int s_test_pair_valid = 0;
uint64_t s_test_pair_id = 0, s_test_pair_meta = 0;
XrStereoEye s_test_eyes[2]{};
}  // namespace

extern "C" {

int xr_stereo_front(uint64_t* pair_id, uint64_t* metadata, XrStereoEye eyes[2]) {
    if (!s_test_pair_valid) return 0;
    if (pair_id) *pair_id = s_test_pair_id;
    if (metadata) *metadata = s_test_pair_meta;
    if (eyes) std::memcpy(eyes, s_test_eyes, sizeof s_test_eyes);
    return 1;
}

int xr_stereo_unavailable(void) { return 1; }

int xr_pass_active(void) { return g_psx_render_pass_active != 0; }

void gl_openxr_test_set_pair(uint64_t pair_id, uint64_t metadata, const XrStereoEye eyes[2]) {
    s_test_pair_valid = eyes != nullptr;
    s_test_pair_id = pair_id;
    s_test_pair_meta = metadata;
    if (eyes) std::memcpy(s_test_eyes, eyes, sizeof s_test_eyes);
}

}  // extern "C"
