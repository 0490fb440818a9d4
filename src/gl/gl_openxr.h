/* The OpenGL side of the OpenXR front end and the VR interface plugins call by name.
 *
 * - psx_mod_openxr_*: thin entry points that hold the render thread, refuse while a render pass
 *   runs, check their arguments and call the front end (gl/psx_openxr.h).
 * - openxr_copy_eye / openxr_copy_native: what a front end with a runtime calls at the end of a
 *   frame to fill the runtime's image with an eye (surface layers drawn over it) or with the flat
 *   game picture; openxr_surface_draw and openxr_color_draw are the steps they build on. Every GL
 *   state they touch is put back.
 * - xr_mirror_active: the desktop mirror switch of the stereo present.
 *
 * This edition's front end has no runtime: the copy callbacks are never called by it, the native
 * surface can never be enabled and the mirror is never active. Everything here runs on the
 * thread that owns the GL context. */
#ifndef CVX_GL_GL_OPENXR_H
#define CVX_GL_GL_OPENXR_H

#include <stdint.h>

#include "gl/psx_openxr.h"
#include "gl/render_pose.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The mod VR interface: 1 accepted, 0 refused (recenter answers the new hand sequence). */
int psx_mod_openxr_enable(int on);
uint64_t psx_mod_openxr_recenter(void);
int psx_mod_openxr_quad(double distance_m, double width_m, double height_m);
int psx_mod_openxr_surface(const OpenXrSurface* surface);
int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter);
int psx_mod_openxr_begin(int width, int height, double units_per_meter);
int psx_mod_openxr_view(int eye, RenderPose* out);
int psx_mod_openxr_input(OpenXrInput* out);
int psx_mod_openxr_hands(OpenXrHands* out);
int psx_mod_openxr_end(int submit);

/* Runtime callbacks (the GL context's thread). */
int openxr_copy_eye(int eye, uint32_t target, int target_w, int target_h);
int openxr_copy_native(int unused, uint32_t target, int target_w, int target_h);
int openxr_surface_draw(int eye);
/* Draws `source` over the whole bound target (0, 0, width, height): flip 1 turns it upside down,
 * gamma != 1 raises each channel to 1/gamma, linear != 0 decodes sRGB to linear. */
int openxr_color_draw(uint32_t source, int width, int height, int flip, float gamma, int linear);

/* The desktop mirror mode from PSX_VR_DESKTOP_MIRROR (read once): 0 off, 1 default, 2 both
 * eyes side by side, 3 right eye. */
int xr_mirror_mode(void);
/* 1 when the mirror is not off and the front end reports a running session. */
int xr_mirror_active(void);

/* Native-surface settings beside the published rectangle and pending flag (gl/gl_pass.h). */
extern double s_native_surface_distance, s_native_surface_width, s_native_surface_units;
extern uint64_t s_xr_begin_pair;

/* Deletes this side's GL objects (renderer shutdown; the context is current) and forgets them. */
void gl_openxr_release(void);

/* One eye image of the stereo pair VR reads from. */
typedef struct XrStereoEye {
    uint32_t tex, fbo;
    int32_t w, h;
} XrStereoEye;

/* What VR reads of render passes and stereo pairs: the front (published) stereo pair, 1 with its
 * id, metadata word (the guest cycle it was published at) and both eyes when one is valid;
 * whether stereo rendering is unavailable (non-zero: the backend cannot or refuses); whether a
 * render pass is open on the GL side. */
int xr_stereo_front(uint64_t* pair_id, uint64_t* metadata, XrStereoEye eyes[2]);
int xr_stereo_unavailable(void);
int xr_pass_active(void);

#ifdef __cplusplus
}
#endif

#endif
