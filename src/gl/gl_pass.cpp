// The GL pass and stereo side while no pass surfaces exist (gl/gl_pass.h): every pass kind is
// answered "the backend cannot", so no pass opens, no eye is captured and no pair is published.
#include "gl/gl_pass.h"

#include <cstring>

namespace {
RenderPassBeginDiag s_pass_begin_diag;
int s_pass_force_refuse = -1;
int s_stereo_mode = 0;
int s_local_pair_canvas = 0;

int refuse_begin() {
    std::memset(&s_pass_begin_diag, 0, sizeof s_pass_begin_diag);
    s_pass_begin_diag.reason = "gl_status";
    s_pass_begin_diag.status = GL_PASS_CANNOT;
    return 0;
}
}  // namespace

extern "C" {

int gl_renderer_stereo_begin(int, int, int, int, int) { return refuse_begin(); }
int gl_renderer_local_pair_begin(int, int, int, int, int) { return refuse_begin(); }
int gl_renderer_local_view_begin(int, int, int, int) { return refuse_begin(); }
int gl_renderer_stereo_end(int, int) { return 0; }
int gl_renderer_local_view_end(int) { return 0; }
int pass_refuse_write(const char*, int, int, int, int) { return 0; }
int gl_renderer_pass_active(int*, int*, int*, int*) { return 0; }

int gl_renderer_stereo_unavailable(void) { return GL_PASS_CANNOT; }
int gl_renderer_local_view_unavailable(void) { return GL_PASS_CANNOT; }
int gl_renderer_local_pair_unavailable(void) { return GL_PASS_CANNOT; }
int gl_renderer_pass_unavailable(void) { return GL_PASS_CANNOT; }

void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out) {
    if (out) *out = s_pass_begin_diag;
}
uint64_t gl_renderer_pass_leaks(void) { return 0; }
int gl_renderer_pass_verify_vram(void) { return 0; }
uint64_t gl_renderer_pass_journaled(void) { return 0; }
uint64_t gl_renderer_pass_backups_reused(void) { return 0; }
uint64_t gl_renderer_pass_local_commits(void) { return 0; }
uint64_t gl_renderer_pass_allocs(void) { return 0; }
int gl_renderer_pass_force_refuse(int on) {
    s_pass_force_refuse = on != 0;
    return s_pass_force_refuse;
}

void gl_renderer_pass_diag(GlPassDiag* out) {
    if (out) std::memset(out, 0, sizeof *out);
}
void gl_renderer_pass_plan_diag(GlPassPlanDiag* out) {
    if (out) std::memset(out, 0, sizeof *out);
}
int gl_renderer_pass_ready(void) { return 0; }
int gl_renderer_pass_begin(int, int, int, int) { return 0; }
int gl_renderer_pass_plan(int* wanted) {
    if (wanted) *wanted = 0;
    return 0;
}
void gl_renderer_pass_note_cost(double) {}
void gl_renderer_pass_end(int) {}
void gl_renderer_pass_service_presents(void) {}
void gl_renderer_pass_set_flip_shown(int) {}
int gl_renderer_pass_image_textures(uint64_t* bytes) {
    if (bytes) *bytes = 0;
    return 0;
}
void gl_renderer_pass_dump_arm(const char*, int) {}

void gl_renderer_stereo_stage_reset(void) {}
int gl_renderer_stereo_publish(uint64_t, uint64_t, const int32_t[2][3]) { return 0; }
uint64_t gl_renderer_stereo_stage_park(void) { return 0; }
void gl_renderer_stereo_parked_cancel(uint64_t) {}
int gl_renderer_stereo_parked_publish(uint64_t, uint64_t, uint64_t, const int32_t[2][3]) { return 0; }
int gl_renderer_stereo_stage_readback_pair(int, int, uint8_t*) { return 0; }
void gl_renderer_stereo_reset(void) {
    s_stereo_mode = 0;
    s_local_pair_canvas = 0;
}
int gl_renderer_stereo_set_presentation(int mode) {
    if (mode != 0 && mode != 1) return 0;
    s_stereo_mode = mode;
    s_local_pair_canvas = 0;
    return 1;
}
int gl_renderer_local_pair_set_presentation(int on) {
    s_stereo_mode = on ? 2 : 0;
    s_local_pair_canvas = on != 0;
    return 1;
}
int gl_renderer_local_pair_presentation_active(void) { return s_local_pair_canvas; }

void gl_renderer_stereo_diag(StereoDiag* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->mode = static_cast<uint32_t>(s_stereo_mode);
}
int gl_renderer_stereo_capture_records(StereoCaptureRecord*, int) { return 0; }
void gl_renderer_stereo_dump_arm(const char*, int) {}

int stereo_present(int, int) { return 0; }
void local_pair_present_shared(int*, int*, int*, int*) {}

int s_native_surface_enabled = 0;
int s_native_surface_pending = 0;
int s_native_surface_rect[4] = {0, 0, 0, 0};

}  // extern "C"
