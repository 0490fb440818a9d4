// The GL pass and stereo side's least form: no pass surfaces, no stereo stages (gl/gl_pass.h).
#include "gl/gl_pass.h"

#include <cstring>

extern "C" {

void gl_renderer_pass_diag(GlPassDiag* out) {
    if (out) std::memset(out, 0, sizeof *out);
}

void gl_renderer_pass_plan_diag(GlPassPlanDiag* out) {
    if (out) std::memset(out, 0, sizeof *out);
}

int gl_renderer_pass_image_textures(uint64_t* bytes) {
    if (bytes) *bytes = 0;
    return 0;
}

uint64_t gl_renderer_pass_backups_reused(void) { return 0; }
uint64_t gl_renderer_pass_journaled(void) { return 0; }

// Every pass is refused already, so there is no refusal to force; the answer is the switch as
// asked, which is what the full pass layer reports too.
int gl_renderer_pass_force_refuse(int on) { return on != 0; }

// No pass ever runs here, so there is nothing to dump.
void gl_renderer_pass_dump_arm(const char*, int) {}

void gl_renderer_stereo_diag(StereoDiag* out) {
    if (out) std::memset(out, 0, sizeof *out);
}

int gl_renderer_stereo_capture_records(StereoCaptureRecord* out, int max) {
    (void)out;
    (void)max;
    return 0;
}

// No pair is ever rendered here, so there is nothing to dump.
void gl_renderer_stereo_dump_arm(const char*, int) {}

void local_pair_present_shared(int*, int*, int*, int*) {}

int s_native_surface_enabled = 0;
int s_native_surface_pending = 0;
int s_native_surface_rect[4] = {0, 0, 0, 0};

}  // extern "C"
