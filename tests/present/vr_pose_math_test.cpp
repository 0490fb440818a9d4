// VR pose and geometry math: random cases against numpy/scipy, and the limits of every input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "machine/slow_features.h"
#include "gte/gte_views.h"
#include "machine/psx_cycles.h"
#include "present/render_pass.h"
#include "present/vr_pose_math.h"
#include "support/machine_fixture.h"

namespace {

// Checks the VR pose and geometry functions in two ways: against numbers computed independently by
// a Python script, and against hand-picked inputs at the edge of what each function accepts. The
// random tests build every case first, write them one per row, run the script once for the whole
// batch, then compare result i with row i, so the order of values in a row must match what the
// script's mode reads. The generators stay inside the accepted ranges, while the limit tests step
// just outside them. Refused calls are mostly given pre-filled outputs, which must come back
// unchanged.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs the oracle on one case per row and returns its rows of expected numbers.
std::vector<std::vector<double>> oracle(const char* mode, const std::vector<std::vector<double>>& cases) {
    // Both exchange files live in this directory, so the results have to be read into memory
    // before the function returns.
    cvx_test::TempDir dir;
    {
        // The inner block closes the stream, and so flushes it, before the script opens the file;
        // without it the script could read a cut-off last row.
        std::ofstream in(dir / "in.txt");
        // Seventeen significant digits bring a double back bit for bit, so the script works on
        // exactly the inputs the C++ side uses. The default of six would show up as false
        // mismatches at the 1e-9 tolerance.
        in.precision(17);
        for (const auto& c : cases) {
            for (double v : c) in << v << ' ';
            in << '\n';
        }
    }
    const std::string cmd = std::string("/usr/bin/python3 ") + CVX_SOURCE_DIR + "/tests/present/vr_oracle.py " + mode +
                            " " + (dir / "in.txt").string() + " " + (dir / "out.txt").string();
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot be used in a function that returns one. A failed run is therefore recorded and the
    // code goes on.
    EXPECT_EQ(cvx_test::run_command(cmd), 0) << cmd;
    std::vector<std::vector<double>> rows;
    std::ifstream out(dir / "out.txt");
    for (std::string line; std::getline(out, line);) {
        std::istringstream ss(line);
        std::vector<double> row;
        for (std::string tok; ss >> tok;) row.push_back(std::stod(tok));
        rows.push_back(row);
    }
    // Rows are matched to cases by index alone, so a missing or additional row would shift every
    // later comparison.
    EXPECT_EQ(rows.size(), cases.size());
    return rows;
}

// The tolerance is absolute up to magnitude 1 and relative above it: an expected 0.001 allows a
// difference of 1e-9, an expected 1000 allows 1e-6. A NaN on either side makes the comparison
// false, so it counts as a mismatch.
bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

// Whether a render pass would take the record as its view: psx_mod_render_view answers only
// during a pass, so one is pretended around the call and the GTE's pose put back after.
bool render_view_accepts(const RenderPose& p) {
    GteRenderPose saved;
    gte_render_pose_get(&saved);
    g_psx_render_pass_active = 1;
    // The refresh follows each change of the flag, here and after the call, so that whatever is
    // derived from the flag is brought up to date both when the pretended pass starts and when it
    // ends.
    psx_slow_features_refresh();
    const int ok = psx_mod_render_view(&p);
    g_psx_render_pass_active = 0;
    psx_slow_features_refresh();
    // The saved pose goes back last, so an accepted record does not stay behind as the GTE's pose
    // for the next case or test.
    gte_render_pose_set(&saved);
    return ok == 1;
}

// One input for the pose functions. Quaternions are stored x, y, z, w; fov holds the left, right,
// up and down angles in radians, with left and down negative; units is the number of guest units
// per metre.
struct PoseCase {
    double eq[4], ep[3], rq[4], rp[3], fov[4], units;
    int w, h;
};

// Every value drawn here must be one the functions accept, since the test asserts a return of 1
// for each case. Positions differ by at most 4 per axis and units stay below 1000, so a
// translation is under 7000, far from the 65536 limit.
PoseCase random_pose(std::mt19937_64& rng) {
    std::normal_distribution<double> n(0, 1);
    std::uniform_real_distribution<double> u(0, 1);
    PoseCase c{};
    for (double* q : {c.eq, c.rq}) {
        double len = 0;
        for (int i = 0; i < 4; ++i) {
            q[i] = n(rng);
            len += q[i] * q[i];
        }
        // Off unit length on purpose: the functions normalise what they accept.
        const double scale = (0.8 + 0.4 * u(rng)) / std::sqrt(len);
        for (int i = 0; i < 4; ++i) q[i] *= scale;
    }
    for (int i = 0; i < 3; ++i) c.ep[i] = 4 * u(rng) - 2, c.rp[i] = 4 * u(rng) - 2;
    // Each angle has a magnitude from 0.2 to 1.2 and its own draw, so the views are usually off
    // centre and the span between opposite sides is at least 0.4, never zero.
    c.fov[0] = -0.2 - u(rng), c.fov[1] = 0.2 + u(rng), c.fov[2] = 0.2 + u(rng), c.fov[3] = -0.2 - u(rng);
    c.units = 1 + 999 * u(rng);
    // The factor just under 1023 + 1 makes the cast give 0 to 1023, hence widths 1 to 1024; the
    // height gets 1 to 512 the same way. Both ends are legal sizes.
    c.w = 1 + static_cast<int>(u(rng) * 1023.999);
    c.h = 1 + static_cast<int>(u(rng) * 511.999);
    return c;
}

TEST(VrPoseMath, ViewsAndTransformsMatchScipyAndPassTheRenderViewChecks) {
    // A fixed seed repeats the same cases on each run with the same standard library, so the index
    // printed by a failure can be looked up again.
    std::mt19937_64 rng(0x5eed0133);
    std::vector<PoseCase> cases;
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 300; ++i) {
        const PoseCase c = random_pose(rng);
        cases.push_back(c);
        // The row is 21 numbers in the order eye rotation and position, reference rotation and
        // position, fov, units, width, height. Changing this order means changing the script's
        // "poses" mode too.
        std::vector<double> r(c.eq, c.eq + 4);
        r.insert(r.end(), c.ep, c.ep + 3);
        r.insert(r.end(), c.rq, c.rq + 4);
        r.insert(r.end(), c.rp, c.rp + 3);
        r.insert(r.end(), c.fov, c.fov + 4);
        r.insert(r.end(), {c.units, static_cast<double>(c.w), static_cast<double>(c.h)});
        rows.push_back(r);
    }
    const auto expect = oracle("poses", rows);
    ASSERT_EQ(expect.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const PoseCase& c = cases[i];
        const auto& e = expect[i];
        // The 28 numbers are the view's rotation (0 to 8), translation (9 to 11) and projection
        // (12 to 15), then the transform's rotation (16 to 24) and translation (25 to 27).
        ASSERT_EQ(e.size(), 28u);
        RenderPose v;
        ASSERT_EQ(vr_pose_to_view(c.eq, c.ep, c.rq, c.rp, c.fov, c.units, c.w, c.h, &v), 1) << i;
        for (int k = 0; k < 9; ++k) {
            EXPECT_TRUE(close(v.rotation_f[k], e[k])) << i << " r" << k << " " << v.rotation_f[k] << " vs " << e[k];
            // The integer rotation is fixed point with 4096 standing for 1.0, rounded to nearest:
            // 0.5 becomes 2048. The integer translation below is the rounded value in whole guest
            // units.
            EXPECT_EQ(v.rotation[k], std::lround(4096 * e[k])) << i;
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(close(v.translation_f[k], e[9 + k])) << i << " t" << k;
            EXPECT_EQ(v.translation[k], std::lround(e[9 + k])) << i;
        }
        // Projection values carry 16 fractional bits. One step of 1/65536 is allowed because tiny
        // floating-point differences, once scaled up, can fall on opposite sides of a rounding
        // boundary.
        for (int k = 0; k < 4; ++k) EXPECT_LE(std::llabs(v.projection[k] - std::llround(65536 * e[12 + k])), 1) << i;
        EXPECT_EQ(v.struct_size, 176u);
        EXPECT_EQ(v.selector, 1u);
        EXPECT_EQ(v.reference, 0u);
        EXPECT_EQ(v.has_float, 1u);
        EXPECT_TRUE(render_view_accepts(v)) << i;

        double rot[9], trans[3];
        // Given the same arguments in the same order, the transform describes the opposite
        // direction to the view, which is why it has expected numbers of its own.
        ASSERT_EQ(vr_pose_to_transform(c.eq, c.ep, c.rq, c.rp, c.units, rot, trans), 1) << i;
        for (int k = 0; k < 9; ++k) EXPECT_TRUE(close(rot[k], e[16 + k])) << i << " xr" << k;
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(close(trans[k], e[25 + k])) << i << " xt" << k;
        // The view of (eye, ref) and the transform of (ref, eye) are one relation.
        double rot2[9], trans2[3];
        ASSERT_EQ(vr_pose_to_transform(c.rq, c.rp, c.eq, c.ep, c.units, rot2, trans2), 1);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(rot2[k], v.rotation_f[k], 1e-12);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(trans2[k], v.translation_f[k], 1e-9);
    }
}

const double kIdQ[4] = {0, 0, 0, 1};
const double kZero[3] = {0, 0, 0};
const double kFov[4] = {-0.7, 0.7, 0.6, -0.6};

TEST(VrPoseMath, IdentityViewAndTheGuestAxes) {
    RenderPose v;
    ASSERT_EQ(vr_pose_to_view(kIdQ, kZero, kIdQ, kZero, kFov, 100, 320, 240, &v), 1);
    const int32_t diag[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(v.rotation[k], diag[k]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(v.translation[k], 0);
    // The first two projection values are focal lengths in pixels: 320 / (2 * tan 0.7) is about
    // 189.96 across and 240 / (2 * tan 0.6) about 175.40 down. The last two are zero because the
    // angles are symmetric; they measure an offset from the middle, not from a corner.
    EXPECT_EQ(v.projection[0], std::lround(65536 * 320 / (2 * std::tan(0.7))));
    EXPECT_EQ(v.projection[1], std::lround(65536 * 240 / (2 * std::tan(0.6))));
    EXPECT_EQ(v.projection[2], 0);
    EXPECT_EQ(v.projection[3], 0);

    // A reference one metre in front of the eye is positive z in guest space.
    const double ahead[3] = {0, 0, -1};
    ASSERT_EQ(vr_pose_to_view(kIdQ, kZero, kIdQ, ahead, kFov, 100, 320, 240, &v), 1);
    EXPECT_EQ(v.translation[0], 0);
    EXPECT_EQ(v.translation[1], 0);
    // The z axis changes sign between the two spaces: -1 metre times 100 units per metre arrives
    // as +100.
    EXPECT_EQ(v.translation[2], 100);
}

TEST(VrPoseMath, ViewLimitsRefuseAndKeepTheRecord) {
    // One row of the limits table. q_norm2 is the squared length of the eye quaternion, ref_x the
    // reference's x position in metres, and ok the expected return value.
    struct Case {
        const char* what;
        double q_norm2, units, fov_left, fov_right, ref_x;
        int w, h, ok;
    };
    // Rows sit on or close to both sides of a limit: width 1024 passes and 1025 fails, a
    // translation of 65536 passes and 65536.5 fails. The passing translation row also shows that
    // 65536 units is still allowed, where 65537 is not.
    const Case cases[] = {
        {"norm 0.49", 0.49, 100, -0.7, 0.7, 0, 320, 240, 0},
        {"norm 1.51", 1.51, 100, -0.7, 0.7, 0, 320, 240, 0},
        {"norm 1.4 normalised", 1.4, 100, -0.7, 0.7, 0, 320, 240, 1},
        {"width 1025", 1, 100, -0.7, 0.7, 0, 1025, 240, 0},
        {"height 513", 1, 100, -0.7, 0.7, 0, 320, 513, 0},
        {"width 1024 height 512", 1, 100, -0.7, 0.7, 0, 1024, 512, 1},
        {"width 0", 1, 100, -0.7, 0.7, 0, 0, 240, 0},
        {"fov 1.56", 1, 100, -0.7, 1.56, 0, 320, 240, 0},
        {"fov span 0", 1, 100, 0, 0, 0, 320, 240, 0},
        {"units 0.5", 1, 0.5, -0.7, 0.7, 0, 320, 240, 0},
        {"units 65537", 1, 65537, -0.7, 0.7, 0, 320, 240, 0},
        {"translation 65536", 1, 65536, -0.7, 0.7, 1.0, 320, 240, 1},
        {"translation 65536.5", 1, 65536, -0.7, 0.7, 65536.5 / 65536, 320, 240, 0},
        {"position NaN", 1, 100, -0.7, 0.7, kNaN, 320, 240, 0},
    };
    for (const Case& c : cases) {
        // A quarter turn about z, off unit length by the case's norm; the translation limits
        // are exact only without a turn.
        const double s = std::sqrt(c.q_norm2 / 2);
        // Also false for the NaN row, since NaN equals nothing; that row gets the identity
        // quaternion, leaving the position as its only bad input.
        const bool turn = c.ref_x == 0;
        const double q[4] = {0, 0, turn ? s : 0, turn ? s : 1};
        const double fov[4] = {c.fov_left, c.fov_right, 0.6, -0.6};
        const double ref[3] = {c.ref_x, 0, 0};
        RenderPose v;
        // A recognisable byte pattern over the whole record exposes even a partial write by a call
        // that goes on to refuse.
        std::memset(&v, 0xA5, sizeof v);
        RenderPose before = v;
        const int r = vr_pose_to_view(q, kZero, kIdQ, ref, fov, c.units, c.w, c.h, &v);
        EXPECT_EQ(r, c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(0, std::memcmp(&v, &before, sizeof v)) << c.what;
        } else {
            // The row with squared norm 1.4 is the telling one: without normalising, its first
            // element would be -0.4, stored as -1638 instead of 0.
            if (turn) {
                // Normalised: a pure quarter turn (unnormalised, m[0] would be 1 - norm^2).
                EXPECT_EQ(v.rotation[0], 0) << c.what;
                EXPECT_EQ(std::abs(v.rotation[1]), 4096) << c.what;
            } else {
                EXPECT_EQ(v.translation[0], 65536) << c.what;
            }
        }
    }
    EXPECT_EQ(vr_pose_to_view(kIdQ, kZero, kIdQ, kZero, kFov, 100, 320, 240, nullptr), 0);

    double rot[9], trans[3];
    std::fill(rot, rot + 9, 7.0);
    std::fill(trans, trans + 3, 7.0);
    // 65536.5 / 65536 is 1 + 2^-17, which a double holds exactly, so multiplying by 65536 units
    // gives exactly half a unit over the limit with no rounding to blur the edge.
    const double far_pos[3] = {0, 0, -65536.5 / 65536};
    const double bad_q[4] = {0, 0, 0, 0.7};  // norm^2 0.49
    EXPECT_EQ(vr_pose_to_transform(kIdQ, far_pos, kIdQ, kZero, 65536, rot, trans), 0);
    EXPECT_EQ(vr_pose_to_transform(bad_q, kZero, kIdQ, kZero, 100, rot, trans), 0);
    EXPECT_EQ(vr_pose_to_transform(kIdQ, kZero, kIdQ, kZero, kInf, rot, trans), 0);
    // One check after the three refusals covers them all: too far, too short a quaternion,
    // infinite units. None may leave a partial result in either array.
    for (double v : rot) EXPECT_EQ(v, 7.0);
    for (double v : trans) EXPECT_EQ(v, 7.0);
}

TEST(VrGeometry, InverseMatchesNumpyAndHonoursItsBounds) {
    std::mt19937_64 rng(0x1177);
    std::uniform_real_distribution<double> u(-2, 2);
    std::vector<std::vector<double>> ms;
    for (int i = 0; i < 200; ++i) {
        std::vector<double> m(9);
        for (double& v : m) v = u(rng);
        ms.push_back(m);
    }
    const auto expect = oracle("inverse", ms);
    // The three limits are the smallest and largest determinant magnitude and the largest element
    // allowed in the inverse. Infinity switches an upper limit off.
    const double open[3] = {1e-6, kInf, kInf};
    int checked = 0;
    for (size_t i = 0; i < ms.size(); ++i) {
        // The script's row holds the determinant first, then the nine elements of the inverse. The
        // cut of 1e-3 lies well above the 1e-6 minimum passed in, so every matrix that gets past
        // it must be accepted.
        if (std::fabs(expect[i][0]) < 1e-3) continue;  // too near singular to compare to 1e-9
        double inv[9];
        ASSERT_EQ(psx_vr_inverse3x3(ms[i].data(), open, inv), 1) << i;
        for (int k = 0; k < 9; ++k) EXPECT_TRUE(close(inv[k], expect[i][1 + k])) << i << " " << k;
        ++checked;
    }
    // Guards against the skip above quietly emptying the test: at least 151 of the 200 matrices
    // must really be compared.
    EXPECT_GT(checked, 150);

    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double none[3] = {0, kInf, kInf};
    double out[9];
    ASSERT_EQ(psx_vr_inverse3x3(id, none, out), 1);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(out[k], id[k]);
    // The second row is twice the first, so the determinant is 4 + 8 - 12 = 0, computed exactly in
    // doubles.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 1, 0, 1};
    const double min1[3] = {1e-9, kInf, kInf};
    std::fill(out, out + 9, 5.0);
    EXPECT_EQ(psx_vr_inverse3x3(singular, min1, out), 0);
    EXPECT_EQ(psx_vr_inverse3x3(singular, none, out), 0);  // the adjugate over 0 is not finite
    const double big[9] = {1e-3, 0, 0, 0, 1, 0, 0, 0, 1};
    const double max_el[3] = {0, kInf, 100};
    EXPECT_EQ(psx_vr_inverse3x3(big, max_el, out), 0);  // 1000 on the diagonal
    const double max_det[3] = {0, 0.5, kInf};
    EXPECT_EQ(psx_vr_inverse3x3(id, max_det, out), 0);
    // Ordinary comparisons with NaN are false, so a NaN limit might look as if it were never
    // exceeded; the call has to refuse it instead.
    const double nan_limit[3] = {0, kNaN, kInf};
    EXPECT_EQ(psx_vr_inverse3x3(id, nan_limit, out), 0);
    const double neg_min[3] = {-1, kInf, kInf};
    EXPECT_EQ(psx_vr_inverse3x3(id, neg_min, out), 0);
    for (double v : out) EXPECT_EQ(v, 5.0);
}

TEST(VrGeometry, BoxVisibilityMatchesNumpy) {
    std::mt19937_64 rng(0xb0c5);
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> n(0, 1);
    std::vector<std::vector<double>> rows;
    // A box is three minimum corners followed by three maximum corners in 16-bit integers. The two
    // matrices are row-major, each with its own translation, followed by the focal lengths and the
    // image centre.
    struct BoxCase {
        int16_t box[6];
        double m1[9], t1[3], m2[9], t2[3], sx, sy, cx, cy;
    };
    std::vector<BoxCase> cases;
    for (int i = 0; i < 400; ++i) {
        BoxCase c{};
        for (int a = 0; a < 3; ++a) {
            const int lo = static_cast<int>(u(rng) * 1000) - 500;
            c.box[a] = static_cast<int16_t>(lo);
            // The size can be 0 along an axis, so flat boxes are covered too. The largest corner
            // is 499 + 299 = 798, well within 16 bits.
            c.box[a + 3] = static_cast<int16_t>(lo + static_cast<int>(u(rng) * 300));
        }
        double q[4], len = 0;
        for (double& v : q) {
            v = n(rng);
            len += v * v;
        }
        // Unlike the pose test, this one hands over a finished matrix, and the formula below gives
        // a rotation only for a unit quaternion.
        for (double& v : q) v /= std::sqrt(len);
        const double x = q[0], y = q[1], z = q[2], w = q[3];
        const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
                             2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                             2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
        std::copy(r, r + 9, c.m1);
        // Depth runs from -200 to 2000, so some boxes lie behind the viewer, some cross its plane
        // and many are in front.
        c.t1[0] = 600 * u(rng) - 300, c.t1[1] = 600 * u(rng) - 300, c.t1[2] = 2200 * u(rng) - 200;
        const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::copy(id, id + 9, c.m2);
        c.t2[0] = 20 * u(rng) - 10, c.t2[1] = 20 * u(rng) - 10, c.t2[2] = 20 * u(rng) - 10;
        c.sx = 100 + 300 * u(rng), c.sy = 100 + 300 * u(rng), c.cx = 320 * u(rng), c.cy = 240 * u(rng);
        cases.push_back(c);
        std::vector<double> row;
        for (int16_t b : c.box) row.push_back(b);
        row.insert(row.end(), c.m1, c.m1 + 9);
        row.insert(row.end(), c.t1, c.t1 + 3);
        row.insert(row.end(), c.m2, c.m2 + 9);
        row.insert(row.end(), c.t2, c.t2 + 3);
        row.insert(row.end(), {c.sx, c.sy, c.cx, c.cy, 320.0, 240.0});
        rows.push_back(row);
    }
    const auto expect = oracle("box", rows);
    int seen[3] = {0, 0, 0};
    for (size_t i = 0; i < cases.size(); ++i) {
        const BoxCase& c = cases[i];
        const int r = psx_vr_box_visible(c.box, c.m1, c.t1, c.m2, c.t2, c.sx, c.sy, c.cx, c.cy, 320, 240);
        EXPECT_EQ(r, static_cast<int>(expect[i][0])) << i;
        // Answers are -1, 0 or 1, so adding 1 makes them indices: seen[1] counts invisible boxes
        // and seen[2] visible ones.
        ++seen[r + 1];
    }
    EXPECT_GT(seen[1], 20);  // both answers occur, so the planes are really tested
    EXPECT_GT(seen[2], 20);
}

TEST(VrGeometry, BoxVisibilityEdges) {
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double zero[3] = {0, 0, 0};
    const double ahead[3] = {0, 0, 1000};
    // Straddling the target's left edge (u = X/z + cx from the top-left corner).
    const int16_t left_edge[6] = {-700, -10, -10, -500, 10, 10};
    // At depth 1000 the box spans u from 256 * -0.7 + 160 = -19.2 to 256 * -0.5 + 160 = 32, so it
    // crosses u = 0 and part of it shows.
    EXPECT_EQ(psx_vr_box_visible(left_edge, id, ahead, id, zero, 256, 256, 160, 120, 320, 240), 1);
    const int16_t wholly_left[6] = {-1000, -10, -10, -900, 10, 10};
    // Here even the right side, at depth 1000, lands at 256 * -0.9 + 160 = -70.4, left of the
    // target.
    EXPECT_EQ(psx_vr_box_visible(wholly_left, id, ahead, id, zero, 256, 256, 160, 120, 320, 240), 0);
    const double behind[3] = {0, 0, -500};
    const int16_t small[6] = {-10, -10, -10, 10, 10, 10};
    EXPECT_EQ(psx_vr_box_visible(small, id, behind, id, zero, 256, 256, 160, 120, 320, 240), 0);
    const double far_z[3] = {0, 0, 65520};
    EXPECT_EQ(psx_vr_box_visible(small, id, far_z, id, zero, 256, 256, 160, 120, 320, 240), -1);  // |qz| reaches 65530
    const int16_t inverted[6] = {10, -10, -10, -10, 10, 10};
    // The minimum x of 10 exceeds the maximum of -10. This and the calls below expect -1, which
    // keeps unusable input apart from 0, a real answer that the box cannot be seen.
    EXPECT_EQ(psx_vr_box_visible(inverted, id, ahead, id, zero, 256, 256, 160, 120, 320, 240), -1);
    EXPECT_EQ(psx_vr_box_visible(small, id, ahead, id, zero, 0, 256, 160, 120, 320, 240), -1);
    EXPECT_EQ(psx_vr_box_visible(small, id, ahead, id, zero, 256, 256, kNaN, 120, 320, 240), -1);
    EXPECT_EQ(psx_vr_box_visible(small, id, ahead, id, zero, 256, 256, 160, 120, 320, 0), -1);
    EXPECT_EQ(psx_vr_box_visible(nullptr, id, ahead, id, zero, 256, 256, 160, 120, 320, 240), -1);
}

TEST(VrGeometry, RayBoxMatchesNumpy) {
    std::mt19937_64 rng(0x4a7);
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> n(0, 1);
    struct RayCase {
        double o[3], d[3];
        int16_t box[6];
    };
    std::vector<RayCase> cases;
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 400; ++i) {
        RayCase c{};
        for (int a = 0; a < 3; ++a) {
            c.o[a] = 2000 * u(rng) - 1000;
            // Some directions lie in a slab's plane: the parallel rule decides them.
            c.d[a] = u(rng) < 0.15 ? 0.0 : n(rng);
            const int lo = static_cast<int>(u(rng) * 1200) - 600;
            c.box[a] = static_cast<int16_t>(lo);
            c.box[a + 3] = static_cast<int16_t>(lo + 50 + static_cast<int>(u(rng) * 600));
        }
        // Aim half of the rays at the box's middle so hits are common.
        if (i % 2 == 0)
            for (int a = 0; a < 3; ++a) c.d[a] = (c.box[a] + c.box[a + 3]) / 2.0 - c.o[a] + 40 * n(rng);
        cases.push_back(c);
        std::vector<double> row(c.o, c.o + 3);
        row.insert(row.end(), c.d, c.d + 3);
        for (int16_t b : c.box) row.push_back(b);
        row.insert(row.end(), {0.0, 5000.0});
        rows.push_back(row);
    }
    const auto expect = oracle("ray", rows);
    int hits = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        // No hit can report -1, as the accepted range starts at 0, so the value shows whether a
        // miss wrote to t.
        double t = -1;
        const int r = psx_vr_ray_box(cases[i].o, cases[i].d, cases[i].box, 0, 5000, &t);
        // Fatal on purpose: past this point a hit here is also a hit in the script's row, so its
        // second number is a distance.
        ASSERT_EQ(r, static_cast<int>(expect[i][0])) << i;
        if (r) {
            ++hits;
            EXPECT_TRUE(close(t, expect[i][1])) << i << " " << t << " vs " << expect[i][1];
        } else {
            EXPECT_EQ(t, -1.0);
        }
    }
    EXPECT_GT(hits, 100);

    const int16_t box[6] = {-10, -10, -10, 10, 10, 10};
    const double inside[3] = {1, 2, 3}, dir[3] = {0.3, 0.4, 0.5};
    double t = -1;
    ASSERT_EQ(psx_vr_ray_box(inside, dir, box, 0, 100, &t), 1);
    // The origin is already in the box, so the ray entered it at a negative t; the answer is the
    // start of the allowed range, 0.
    EXPECT_EQ(t, 0.0);
    const double outside_slab[3] = {50, 0, -100}, along_z[3] = {0, 0, 1};
    // The ray runs along z at x = 50, outside the slab from -10 to 10, and with no x movement it
    // can never enter.
    EXPECT_EQ(psx_vr_ray_box(outside_slab, along_z, box, 0, 1000, &t), 0);
    // An empty range, 5 to 1, counts as a miss even though the origin is inside the box; so does
    // the infinite far limit below.
    EXPECT_EQ(psx_vr_ray_box(inside, dir, box, 5, 1, &t), 0);
    EXPECT_EQ(psx_vr_ray_box(inside, dir, box, 0, kInf, &t), 0);
    const int16_t inverted[6] = {10, -10, -10, -10, 10, 10};
    EXPECT_EQ(psx_vr_ray_box(inside, dir, inverted, 0, 100, &t), 0);
    // Still the 0.0 from the hit above: none of the four misses since then has touched it.
    EXPECT_EQ(t, 0.0);
}

}  // namespace
