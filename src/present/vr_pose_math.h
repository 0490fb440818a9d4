/* VR pose and geometry math for plugins: headset poses turned into the guest camera's own terms
 * (the render pose of a pass), and a few bounded geometry questions. Pure functions: no state, no
 * allocation, any thread. Each checks all of its inputs first and writes its outputs only on
 * success, so a refused call leaves the caller's records as they were.
 *
 * Quaternions are (x, y, z, w) doubles, usable when finite with a squared norm in [0.5, 1.5]
 * (they are normalised before use). Positions are metres in the headset's space (x right, y up,
 * z towards the viewer); guest space flips y and z. `units` is guest units per metre, 1..65536.
 * Matrices are 3x3 row-major; a transform applies as p' = M p + t. Fields of view are the angles
 * left, right, up, down in radians. Guest boxes are min x, y, z then max x, y, z. */
#ifndef CVX_PRESENT_VR_POSE_MATH_H
#define CVX_PRESENT_VR_POSE_MATH_H

#include <stdint.h>

#include "gl/render_pose.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The view that carries points of the reference pose's frame (guest axes and units) into the
 * eye's frame, with the eye's projection for a width x height target (1..1024 x 1..512). */
int vr_pose_to_view(const double eye_q[4], const double eye_pos[3], const double ref_q[4], const double ref_pos[3],
                    const double fov[4], double units, int width, int height, RenderPose* out);
/* The transform that carries points of pose A's frame into pose B's frame, guest axes and units. */
int vr_pose_to_transform(const double a_q[4], const double a_pos[3], const double b_q[4], const double b_pos[3],
                         double units, double rot[9], double trans[3]);
/* The inverse of m under limits (min_det, max_det, max_element); infinite maxima mean no bound. */
int psx_vr_inverse3x3(const double m[9], const double limits[3], double out[9]);
/* 1 when the box may be visible on the target through p -> m2 (m1 p + t1) + t2 and the
 * projection (sx, sy, cx, cy; cx, cy from the target's top-left), 0 when it lies wholly outside
 * one of the view's planes, -1 when the question cannot be answered (bad input, or a corner
 * beyond the fixed-point range the guest could hold). */
int psx_vr_box_visible(const int16_t box[6], const double m1[9], const double t1[3], const double m2[9],
                       const double t2[3], double sx, double sy, double cx, double cy, int width, int height);
/* 1 with the entry distance in *out when the ray meets the box within [t_min, t_max]. */
int psx_vr_ray_box(const double origin[3], const double dir[3], const int16_t box[6], double t_min, double t_max,
                   double* out);

#ifdef __cplusplus
}
#endif

#endif
