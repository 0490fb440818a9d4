// Bounded geometry questions for plugins: a 3x3 inverse, a frustum test of a guest box and a
// ray-box intersection. Nothing is written unless the answer is complete.
#include <cmath>

#include "present/vr_pose_math.h"

namespace {

bool finite_all(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Row-major m times v plus t. out must not overlap v, because out[0] is written before v[0] is
// read for the next row.
void mul_add(const double* m, const double* v, const double* t, double* out) {
    for (int j = 0; j < 3; ++j) out[j] = m[j * 3] * v[0] + m[j * 3 + 1] * v[1] + m[j * 3 + 2] * v[2] + t[j];
}

}  // namespace

extern "C" {

int psx_vr_inverse3x3(const double m[9], const double limits[3], double out[9]) {
    if (!m || !limits || !out || !finite_all(m, 9)) return 0;
    const double min_det = limits[0], max_det = limits[1], max_el = limits[2];
    // An infinite maximum means no bound; NaN is never a bound.
    if (!std::isfinite(min_det) || min_det < 0 || std::isnan(max_det) || !(max_det > 0) || std::isnan(max_el) ||
        !(max_el > 0))
        return 0;
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) + m[1] * (m[5] * m[6] - m[3] * m[8]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    // The comparisons are negated so that a NaN fails them. With min_det 0 a zero determinant
    // still gets through here; the divisions then give infinities or NaN, which the loop below
    // refuses.
    if (!std::isfinite(det) || !(std::fabs(det) >= min_det) || !(std::fabs(det) <= max_det)) return 0;
    const double inv[9] = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
                           (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
                           (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                           (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
                           (m[0] * m[4] - m[1] * m[3]) / det};
    for (double v : inv)
        if (!std::isfinite(v) || !(std::fabs(v) <= max_el)) return 0;
    // inv is a separate array, so out may be the same array as m.
    for (int i = 0; i < 9; ++i) out[i] = inv[i];
    return 1;
}

int psx_vr_box_visible(const int16_t box[6], const double m1[9], const double t1[3], const double m2[9],
                       const double t2[3], double sx, double sy, double cx, double cy, int width, int height) {
    if (!box || !m1 || !t1 || !m2 || !t2 || width <= 0 || height <= 0) return -1;
    if (!finite_all(m1, 9) || !finite_all(t1, 3) || !finite_all(m2, 9) || !finite_all(t2, 3)) return -1;
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(cx) || !std::isfinite(cy)) return -1;
    if (sx <= 0 || sy <= 0) return -1;
    for (int a = 0; a < 3; ++a)
        if (box[a + 3] < box[a]) return -1;
    // One bit per plane, set once some corner lies on its inner side. The tests are linear in the
    // corner, so a plane that none of the eight corners passes has the whole box outside it.
    unsigned mask = 0;
    for (int i = 0; i < 8; ++i) {
        const double corner[3] = {static_cast<double>((i & 1) ? box[3] : box[0]),
                                  static_cast<double>((i & 2) ? box[4] : box[1]),
                                  static_cast<double>((i & 4) ? box[5] : box[2])};
        double p[3], q[3];
        mul_add(m1, corner, t1, p);
        mul_add(m2, p, t2, q);
        // Beyond what the guest's fixed point could hold: no answer.
        if (!finite_all(q, 3) || !(std::fabs(q[0]) < 32760) || !(std::fabs(q[1]) < 32760) ||
            !(std::fabs(q[2]) < 65530))
            return -1;
        const double x = q[0] * sx, y = q[1] * sy, z = q[2];
        // The screen bounds widened by 2 pixels, multiplied through by z so nothing divides.
        if (z >= -1) mask |= 1u;
        // Comes from cx + x / z >= -2. With cx = 160, z = 100 and x = -16200 the point lands at
        // column -2 and the sum is 0, so it passes; the -2 on the right adds a little slack.
        if ((2 + cx) * z + x >= -2) mask |= 2u;
        if ((width - cx + 2) * z - x >= -2) mask |= 4u;
        if ((2 + cy) * z + y >= -2) mask |= 8u;
        if ((height - cy + 2) * z - y >= -2) mask |= 16u;
    }
    // A 1 only says that no single plane excludes the box; one lying off a corner of the view can
    // still get it.
    return mask == 31u ? 1 : 0;
}

// Cuts [t_min, t_max] down one axis at a time. dir is not normalised, so distances count in
// lengths of dir; a ray already inside the box at t_min returns t_min itself.
int psx_vr_ray_box(const double origin[3], const double dir[3], const int16_t box[6], double t_min, double t_max,
                   double* out) {
    if (!origin || !dir || !box || !out) return 0;
    if (!finite_all(origin, 3) || !finite_all(dir, 3) || !std::isfinite(t_min) || !std::isfinite(t_max)) return 0;
    if (t_min > t_max) return 0;
    for (int a = 0; a < 3; ++a) {
        const double o = origin[a], d = dir[a], lo = box[a], hi = box[a + 3];
        if (hi < lo) return 0;
        if (std::fabs(d) < 1e-9) {
            if (o < lo || o > hi) return 0;
            continue;
        }
        const double inv = 1.0 / d;
        const double t0 = (lo - o) * inv, t1 = (hi - o) * inv;
        // fmin and fmax order the two faces, so a negative direction works too. From o = -10 with
        // d = 1, faces 0 and 5 give 10 and 15, narrowing [0, 100] to [10, 15].
        t_min = std::fmax(t_min, std::fmin(t0, t1));
        t_max = std::fmin(t_max, std::fmax(t0, t1));
        if (t_min > t_max) return 0;
    }
    *out = t_min;
    return 1;
}

}  // extern "C"
