// The presentation scene's pose math against scipy's rotations and numpy: blending two frames
// (camera and item) through sampling, and poses built from matrices with their point transforms,
// over a few hundred random cases that tests/present/presentation_oracle.py writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gl/presentation_scene.h"
#include "support/machine_fixture.h"

namespace {

// An absolute tolerance, used for positions, scales and quaternion components alike.
constexpr double kTol = 1e-9;

// One line of the case file: a kind, the input numbers, an arrow, then the expected numbers. What
// each number means depends on the kind and is unpacked in the tests.
struct OracleCase {
    std::string kind;
    std::vector<double> in, want;
};

// Runs the script with a seed and a count and parses the file it writes. A failing script is
// reported here with EXPECT, because ASSERT cannot be used in a function that returns a value; the
// callers then stop on the number of cases.
std::vector<OracleCase> run_oracle(int seed, int count) {
    // Declared first so that the directory object is still alive while the file is being read.
    cvx_test::TempDir dir;
    const std::string out = (dir / "cases.txt").string();
    const std::string cmd = std::string(CVX_PYTHON3) + " " + CVX_SOURCE_DIR "/tests/present/presentation_oracle.py " +
                            out + " " + std::to_string(seed) + " " + std::to_string(count);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd << " (needs python3-numpy and python3-scipy)";
    std::vector<OracleCase> cases;
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream ls(line);
        OracleCase c;
        ls >> c.kind;
        std::string tok;
        // Numbers go to `in` until the arrow is seen and to `want` afterwards. The arrow itself is
        // skipped, never parsed as a number.
        bool after = false;
        while (ls >> tok) {
            if (tok == "->") {
                after = true;
                continue;
            }
            (after ? c.want : c.in).push_back(std::strtod(tok.c_str(), nullptr));
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

// Quaternions q and -q are one rotation.
double quat_distance(const double* a, const double* b) {
    // Takes the largest component difference from b and from -b and returns the smaller. For (1,
    // 0, 0, 0) against (-1, 0, 0, 0) these are 2 and 0, so the distance is 0.
    double plus = 0, minus = 0;
    for (int i = 0; i < 4; ++i) {
        plus = std::fmax(plus, std::fabs(a[i] - b[i]));
        minus = std::fmax(minus, std::fabs(a[i] + b[i]));
    }
    return std::fmin(plus, minus);
}

// Takes three position values, four quaternion values and a 3 x 3 matrix. The scale stays at 1
// because a scene refuses a scaled camera, and the lens values are constants because frames with
// different ones do not blend.
PresentationView view_of(const double* pos, const double* quat, const double* L) {
    PresentationView v{};
    for (int i = 0; i < 3; ++i) {
        v.pose.position[i] = pos[i];
        v.pose.scale[i] = 1.0;
    }
    for (int i = 0; i < 4; ++i) v.pose.rotation[i] = quat[i];
    v.fx = 500.0;
    v.fy = 480.0;
    v.cx = 160.0;
    v.cy = 120.0;
    v.near_depth = 0.05;
    for (int i = 0; i < 9; ++i) v.matrix[i] = L[i];
    // Mode 1 makes the scene use the matrix; in mode 0 it would be ignored.
    v.mode = 1;
    return v;
}

// Unpacks ten consecutive numbers: position at 0 to 2, quaternion at 3 to 6, scale at 7 to 9.
PresentationPose pose_of(const double* p) {
    PresentationPose pose{};
    for (int i = 0; i < 3; ++i) pose.position[i] = p[i];
    for (int i = 0; i < 4; ++i) pose.rotation[i] = p[3 + i];
    for (int i = 0; i < 3; ++i) pose.scale[i] = p[7 + i];
    return pose;
}

TEST(PresentationOracle, BlendedCameraAndItemsMatchScipySlerp) {
    const auto cases = run_oracle(20261219, 300);
    // A count of 300 yields 300 cases of each of the two kinds. This check also stops the test
    // when the script produced nothing.
    ASSERT_EQ(cases.size(), 600u);
    // Room for just one triangle and one resource. The same two scenes serve each case, since
    // every begin starts a new frame.
    PresentationScene* prev = psx_presentation_scene_create(1, 3, 1, 16);
    PresentationScene* cur = psx_presentation_scene_create(1, 3, 1, 16);
    ASSERT_TRUE(prev && cur);
    int checked = 0;
    for (const OracleCase& c : cases) {
        if (c.kind != "blend") continue;
        // The inputs are the phase, two cameras of 7, two matrices of 9, two item poses of 10 and
        // two sets of 9 vertex coordinates: 1 + 14 + 18 + 20 + 18 = 71. The 16 expected values are
        // a position, a quaternion and three points.
        ASSERT_EQ(c.in.size(), 71u);
        ASSERT_EQ(c.want.size(), 16u);
        const double phase = c.in[0];
        const double* cam0 = &c.in[1];
        const double* cam1 = &c.in[8];
        const double* L0 = &c.in[15];
        const double* L1 = &c.in[24];
        const double* item0 = &c.in[33];
        const double* item1 = &c.in[43];
        const double* verts0 = &c.in[53];
        const double* verts1 = &c.in[62];
        PresentationScene* scenes[2] = {prev, cur};
        const double* cams[2] = {cam0, cam1};
        const double* Ls[2] = {L0, L1};
        const double* items[2] = {item0, item1};
        const double* verts[2] = {verts0, verts1};
        for (int s = 0; s < 2; ++s) {
            const PresentationView view = view_of(cams[s], cams[s] + 3, Ls[s]);
            // Both frames share epoch 9, with times 1000 and 1016, so the first qualifies as the
            // previous frame of the second.
            ASSERT_EQ(psx_presentation_scene_begin(scenes[s], 9, 1000 + s * 16, &view), 1);
            uint32_t res = 99;
            const uint8_t bytes[4] = {1, 2, 3, 4};
            ASSERT_EQ(psx_presentation_scene_resource(scenes[s], bytes, 4, &res), 1);
            PresentationVertex vx[3]{};
            for (int k = 0; k < 3; ++k) {
                vx[k].x = verts[s][k * 3];
                vx[k].y = verts[s][k * 3 + 1];
                vx[k].z = verts[s][k * 3 + 2];
            }
            PresentationItem it{};
            it.id = 42;
            // The same key and id in both frames are needed for the two items to be matched.
            it.match_keys[0] = 5;
            it.pose = pose_of(items[s]);
            it.vertices = vx;
            it.vertex_count = 3;
            it.resource_index = res;
            ASSERT_EQ(psx_presentation_scene_append(scenes[s], &it), 1);
            ASSERT_EQ(psx_presentation_scene_seal(scenes[s]), 1);
        }
        PresentationView out{};
        PresentationSample samples[3]{};
        ASSERT_EQ(psx_presentation_scene_sample(prev, cur, phase, &out, samples, 3), 1);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.pose.position[i], c.want[i], kTol) << "case " << checked;
        EXPECT_LT(quat_distance(out.pose.rotation, &c.want[3]), kTol) << "camera rotation, case " << checked;
        // The matrix is blended element by element, simple enough to be worked out here rather
        // than taken from the case file.
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(out.matrix[i], (1 - phase) * L0[i] + phase * L1[i], kTol);
        for (int k = 0; k < 3; ++k) {
            // Shows that the items really were blended. An item that cannot be matched would be
            // sampled from the current frame without an error.
            EXPECT_EQ(samples[k].interpolated, 1u);
            // The points follow the camera's seven numbers, so vertex 2 is at want[13] to
            // want[15].
            EXPECT_NEAR(samples[k].x, c.want[7 + k * 3], kTol) << "case " << checked << " vertex " << k;
            EXPECT_NEAR(samples[k].y, c.want[8 + k * 3], kTol) << "case " << checked << " vertex " << k;
            EXPECT_NEAR(samples[k].z, c.want[9 + k * 3], kTol) << "case " << checked << " vertex " << k;
        }
        ++checked;
    }
    // Guards against the filter on kind skipping cases unnoticed.
    EXPECT_EQ(checked, 300);
    psx_presentation_scene_destroy(prev);
    psx_presentation_scene_destroy(cur);
}

TEST(PresentationOracle, PosesFromMatricesAndTheirPointTransformsMatchNumpy) {
    const auto cases = run_oracle(4242, 300);
    ASSERT_EQ(cases.size(), 600u);
    int checked = 0, mirrored = 0;
    for (const OracleCase& c : cases) {
        if (c.kind != "matrix") continue;
        // The inputs are the rigid flag, nine matrix entries, a position and a point: 1 + 9 + 3 +
        // 3 = 16.
        ASSERT_EQ(c.in.size(), 16u);
        ASSERT_EQ(c.want.size(), 14u);
        const int rigid = static_cast<int>(c.in[0]);
        const double* M = &c.in[1];
        const double* pos = &c.in[10];
        const double* point = &c.in[13];
        PresentationPose pose{};
        ASSERT_EQ(psx_presentation_pose_from_matrix(&pose, M, pos, rigid), 1) << "case " << checked;
        // In the expected values the quaternion starts at index 1, the scales at 5, the forward
        // point at 8 and the inverse point at 11.
        EXPECT_LT(quat_distance(pose.rotation, &c.want[1]), kTol) << "case " << checked;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(pose.scale[i], c.want[5 + i], kTol) << "case " << checked;
            // Exact, because the position is passed through without arithmetic.
            EXPECT_EQ(pose.position[i], pos[i]);
        }
        // A mirroring matrix gets its negative sign on the x scale, whichever axis it flips, so
        // this one component is enough to count mirrors.
        mirrored += pose.scale[0] < 0;
        double fwd[3], inv[3];
        // The third argument selects the direction. Both calls start from the same point, so the
        // inverse is checked by itself and not as a round trip.
        ASSERT_EQ(psx_presentation_pose_point(&pose, point, 0, fwd), 1);
        ASSERT_EQ(psx_presentation_pose_point(&pose, point, 1, inv), 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(fwd[i], c.want[8 + i], kTol) << "forward, case " << checked;
            EXPECT_NEAR(inv[i], c.want[11 + i], kTol) << "inverse, case " << checked;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 300);
    EXPECT_GT(mirrored, 0) << "the random scales include mirrors";
}

}  // namespace
