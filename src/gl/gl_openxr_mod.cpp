// The VR interface plugins call by name: each entry point holds the render thread, refuses while
// a render pass runs, checks its arguments and hands over to the front end.
#include <cmath>
#include <cstdlib>

#include "gl/gl_openxr.h"
#include "gl/gl_pass.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_rt.h"

// psx_mod_openxr_native_surface writes these three together, after its checks, so a refused call
// leaves the last accepted set whole.
double s_native_surface_distance = 0, s_native_surface_width = 0, s_native_surface_units = 0;
// The front pair's id when psx_mod_openxr_begin last got past its checks, 0 if no pair was valid;
// psx_mod_openxr_end compares against it to spot a new pair.
uint64_t s_xr_begin_pair = 0;

namespace {

int s_xr_mirror = -2;  // not read yet

int frame_open() {
    OpenXrStats st;
    psx_openxr_stats(&st);
    return st.frame_open != 0;
}

int front_end_compiled() {
    OpenXrStats st;
    psx_openxr_stats(&st);
    return st.compiled != 0;
}

}  // namespace

extern "C" {

int psx_mod_openxr_enable(int on) {
    GL_RTH_HOLD("openxr_enable");
    // Switching is refused between begin and end as well as inside a render pass, so the front end
    // does not change under an open frame.
    if (frame_open() || xr_pass_active()) return 0;
    return psx_openxr_enable(on);
}

uint64_t psx_mod_openxr_recenter(void) {
    GL_RTH_HOLD("openxr_recenter");
    return psx_openxr_recenter();
}

int psx_mod_openxr_quad(double distance_m, double width_m, double height_m) {
    GL_RTH_HOLD("openxr_quad");
    if (xr_pass_active()) return 0;
    return psx_openxr_quad(distance_m, width_m, height_m);
}

int psx_mod_openxr_surface(const OpenXrSurface* surface) {
    GL_RTH_HOLD("openxr_surface");
    if (xr_pass_active()) return 0;
    return psx_openxr_surface(surface);
}

int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter) {
    GL_RTH_HOLD("openxr_native_surface");
    if (frame_open() || xr_pass_active() || !front_end_compiled()) return 0;
    // NaN makes every comparison false, so the range test below would let a NaN units_per_meter
    // through; this test comes first and also covers the switch-off call.
    if (!std::isfinite(distance_m) || !std::isfinite(width_m) || !std::isfinite(units_per_meter)) return 0;
    // Distance 0 switches the surface off whatever the other two say.
    if (distance_m != 0 && (distance_m < 0.25 || distance_m > 20 || !(width_m > 0) || width_m > 10 ||
                            units_per_meter < 1 || units_per_meter > 65536))
        return 0;
    // Reached by every accepted call, switching off included: the pending flag is dropped, and
    // enabled follows from the distance alone (2.0 gives 1, 0 gives 0).
    s_native_surface_pending = 0;
    s_native_surface_distance = distance_m;
    s_native_surface_width = width_m;
    s_native_surface_units = units_per_meter;
    s_native_surface_enabled = distance_m != 0 ? 1 : 0;
    return 1;
}

int psx_mod_openxr_begin(int width, int height, double units_per_meter) {
    GL_RTH_HOLD("openxr_begin");
    // A stereo frame and the native surface exclude each other: while the surface is enabled no
    // frame can begin.
    if (s_native_surface_enabled || xr_pass_active() || xr_stereo_unavailable()) return 0;
    if (width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    uint64_t pair = 0;
    if (!xr_stereo_front(&pair, nullptr, nullptr)) pair = 0;
    s_xr_begin_pair = pair;
    return psx_openxr_begin(width, height, units_per_meter);
}

int psx_mod_openxr_view(int eye, RenderPose* out) {
    GL_RTH_HOLD("openxr_view");
    return psx_openxr_view(eye, out);
}

int psx_mod_openxr_input(OpenXrInput* out) {
    GL_RTH_HOLD("openxr_input");
    if (xr_pass_active()) return 0;
    return psx_openxr_input(out);
}

int psx_mod_openxr_hands(OpenXrHands* out) {
    GL_RTH_HOLD("openxr_hands");
    return psx_openxr_hands(out);
}

int psx_mod_openxr_end(int submit) {
    GL_RTH_HOLD("openxr_end");
    uint64_t pair = 0, metadata = 0;
    // Only a pair rendered since begin is worth submitting.
    const int fresh = xr_stereo_front(&pair, &metadata, nullptr) && !xr_pass_active() && pair != s_xr_begin_pair;
    // If begin recorded pair 7 and the front is still 7, submit falls to 0; if it is now 8, the
    // front end first gets pair 8's metadata.
    if (submit && fresh) {
        psx_openxr_pair_metadata(pair, metadata);
    } else {
        submit = 0;
    }
    // Called even when nothing is submitted, so the front end always hears of the end of the
    // frame.
    return psx_openxr_end(submit, openxr_copy_eye);
}

int xr_mirror_mode(void) {
    // The environment is read on the first call only; later changes to the variable have no
    // effect.
    if (s_xr_mirror == -2) s_xr_mirror = glr::stereo_mirror_choice(std::getenv("PSX_VR_DESKTOP_MIRROR"));
    return s_xr_mirror;
}

int xr_mirror_active(void) {
    if (xr_mirror_mode() == 0) return 0;
    OpenXrStats st;
    psx_openxr_stats(&st);
    return st.running ? 1 : 0;
}

}  // extern "C"
