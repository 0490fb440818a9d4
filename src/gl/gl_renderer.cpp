// What the renderer answers for the parts not built yet (the render thread never runs), and the
// presenters' slow-present bookkeeping.
#include "gl/gl_renderer.h"

#include <atomic>

namespace {
std::atomic<int> s_slow_presents{0};
std::atomic<int> s_vsync_disabled{0};
}  // namespace

extern "C" {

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
