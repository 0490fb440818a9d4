// What the renderer answers for the parts not built yet: presentation (slow-present
// bookkeeping), dynamic resolution (ceiling 1), live scale change and the render thread (never).
#include "gl/gl_renderer.h"

#include <atomic>

namespace {
std::atomic<int> s_slow_presents{0};
std::atomic<int> s_vsync_disabled{0};
int s_test_ceiling = 0;
}  // namespace

extern "C" {

int gl_renderer_dynamic_resolution_ceiling(void) { return s_test_ceiling > 0 ? s_test_ceiling : 1; }
int gl_renderer_step_internal_scale_now(int) { return 0; }
int gl_renderer_dynres_level(void) { return 1; }
void gl_renderer_test_set_ceiling(int ceiling) { s_test_ceiling = ceiling; }
int gl_renderer_set_internal_scale_live(int) { return 0; }
void gl_renderer_invalidate_display_rate(void) {}
void gl_renderer_set_frame_generation(int) {}
int gl_renderer_interpolation_owns_cadence(void) { return 0; }

int psx_present_note_slow(void) { return s_slow_presents.fetch_add(1) + 1; }
int psx_present_vsync_disabled(void) { return s_vsync_disabled.load(); }
void psx_present_disable_vsync(void) { s_vsync_disabled.store(1); }
void psx_present_vsync_reset(void) {
    s_slow_presents.store(0);
    s_vsync_disabled.store(0);
}

}  // extern "C"
