// Headset poses in the guest camera's terms: the render pose of an eye and the plain transform
// between two poses. The guest's axes are the headset's with y and z reversed (S = diag(1, -1, -1)).
#include "present/vr_pose_math.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "gte/gte_views.h"

// The view record is the GTE's render pose under the names plugins use.
static_assert(sizeof(RenderPose) == sizeof(GteRenderPose) && offsetof(RenderPose, translation) == offsetof(GteRenderPose, vx) &&
                  offsetof(RenderPose, selector) == offsetof(GteRenderPose, projective) &&
                  offsetof(RenderPose, projection) == offsetof(GteRenderPose, fx) &&
                  offsetof(RenderPose, has_float) == offsetof(GteRenderPose, float_pose) &&
                  offsetof(RenderPose, rotation_f) == offsetof(GteRenderPose, d) &&
                  offsetof(RenderPose, translation_f) == offsetof(GteRenderPose, t),
              "RenderPose and GteRenderPose share one layout");

namespace {

// Scaling entry (j, k) by kAxis[j] * kAxis[k] forms S M S: only entries with exactly one index 0
// change sign, and the result is still a rotation.
constexpr double kAxis[3] = {1.0, -1.0, -1.0};

bool finite_all(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

bool units_ok(double units) { return std::isfinite(units) && units >= 1.0 && units <= 65536.0; }

// Quaternion (x, y, z, w) to a row-major rotation; refused unless finite with a squared norm in
// [0.5, 1.5], which is normalised away.
int matrix(const double* q, double m[9]) {
    if (!q || !finite_all(q, 4)) return 0;
    const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (!(n2 >= 0.5 && n2 <= 1.5)) return 0;
    const double n = std::sqrt(n2);
    const double x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
    return 1;
}

// (P^T Q)[j][k] and (P^T v)[j].
double tmul(const double* p, const double* q, int j, int k) {
    // Dot product of column j of P with column k of Q. For a rotation the transpose is the
    // inverse, so no matrix has to be inverted.
    return p[0 * 3 + j] * q[0 * 3 + k] + p[1 * 3 + j] * q[1 * 3 + k] + p[2 * 3 + j] * q[2 * 3 + k];
}
double tmulv(const double* p, const double* v, int j) { return p[0 * 3 + j] * v[0] + p[1 * 3 + j] * v[1] + p[2 * 3 + j] * v[2]; }

// The guest translation of `d` (metres, headset axes) seen from the frame of `m`; 0 when a
// component leaves the guest's +-65536 range.
int guest_translation(const double* m, const double* d, double units, double t[3]) {
    for (int j = 0; j < 3; ++j) {
        // Only the row axis flips, since d is a vector: with m the identity and 1000 units per
        // metre, d = (0, 1, 0) gives y = -1000. A refusal can leave t partly written, so the
        // callers pass local storage.
        t[j] = units * kAxis[j] * tmulv(m, d, j);
        if (!(std::fabs(t[j]) <= 65536.0)) return 0;
    }
    return 1;
}

// 32767 * 65536 = 2147418112 still fits int32_t, so the 16.16 rounding of the projection cannot
// overflow.
bool projection_ok(double v) { return std::isfinite(v) && std::fabs(v) <= 32767.0; }

}  // namespace

extern "C" {

// A reference point p sits at B p + ref_pos in the headset's space, and the eye sees it at A^T (B
// p + ref_pos - eye_pos); hence A^T B for the rotation and ref minus eye for the offset.
int vr_pose_to_view(const double eye_q[4], const double eye_pos[3], const double ref_q[4], const double ref_pos[3],
                    const double fov[4], double units, int width, int height, RenderPose* out) {
    if (!out || !eye_pos || !ref_pos || !fov) return 0;
    double a[9], b[9];
    if (!matrix(eye_q, a) || !matrix(ref_q, b)) return 0;
    if (!units_ok(units) || height < 1 || height > 512 || width < 1 || width > 1024) return 0;
    if (!finite_all(eye_pos, 3) || !finite_all(ref_pos, 3)) return 0;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(fov[i]) || !(std::fabs(fov[i]) < 1.56)) return 0;
    const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
    // Refuses swapped or nearly equal edges before their differences are used as divisors.
    if (!(tr - tl > 0.05) || !(tu - td > 0.05)) return 0;

    RenderPose pose;
    std::memset(&pose, 0, sizeof pose);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
            const double r = kAxis[j] * kAxis[k] * tmul(a, b, j, k);
            pose.rotation_f[j * 3 + k] = r;
            // Fixed point with 4096 for 1.0, so 0.5 becomes 2048; rotation_f keeps the unrounded
            // value.
            pose.rotation[j * 3 + k] = static_cast<int32_t>(std::lround(4096.0 * r));
        }
    const double d[3] = {ref_pos[0] - eye_pos[0], ref_pos[1] - eye_pos[1], ref_pos[2] - eye_pos[2]};
    if (!guest_translation(a, d, units, pose.translation_f)) return 0;
    for (int j = 0; j < 3; ++j) pose.translation[j] = static_cast<int32_t>(std::lround(pose.translation_f[j]));

    const double fx = width / (tr - tl), fy = height / (tu - td);
    // The offsets are measured from the target's centre: tangents -1.2 and 0.8 over 320 pixels
    // give fx = 160 and 192 - 160 = 32. psx_vr_box_visible counts cx and cy from the top-left
    // instead, so half the size has to be added before passing them there.
    const double proj[4] = {fx, fy, -tl * fx - width / 2.0, tu * fy - height / 2.0};
    for (int i = 0; i < 4; ++i) {
        if (!projection_ok(proj[i])) return 0;
        pose.projection[i] = static_cast<int32_t>(std::lround(65536.0 * proj[i]));
    }
    pose.struct_size = sizeof(RenderPose);
    pose.selector = 1;
    pose.reference = 0;
    pose.has_float = 1;
    *out = pose;
    return 1;
}

// The same algebra with the roles turned round: B^T (A p + a_pos - b_pos). Pose A stands where
// vr_pose_to_view has the reference, and pose B where it has the eye.
int vr_pose_to_transform(const double a_q[4], const double a_pos[3], const double b_q[4], const double b_pos[3],
                         double units, double rot[9], double trans[3]) {
    if (!rot || !trans || !a_pos || !b_pos) return 0;
    double a[9], b[9];
    if (!matrix(a_q, a) || !matrix(b_q, b)) return 0;
    if (!units_ok(units)) return 0;
    if (!finite_all(a_pos, 3) || !finite_all(b_pos, 3)) return 0;
    const double d[3] = {a_pos[0] - b_pos[0], a_pos[1] - b_pos[1], a_pos[2] - b_pos[2]};
    double t[3];
    // The last check that can refuse, so it works on the local t before rot or trans is touched.
    if (!guest_translation(b, d, units, t)) return 0;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) rot[j * 3 + k] = kAxis[j] * kAxis[k] * tmul(b, a, j, k);
    for (int j = 0; j < 3; ++j) trans[j] = t[j];
    return 1;
}

}  // extern "C"
