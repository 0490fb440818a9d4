// Presentation scene drawing: near-plane and screen clipping, the fan of what survives, which
// interpolation a clip point's attributes use, and the inputs that fail a whole call.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "present/presentation_draw.h"

namespace {

// Screen position fx x / z + cx with fx = fy = 100 and the centre at (160, 120).
PresentationView pinhole() {
    // Value-initialising leaves the camera position, the matrix and the mode at zero. The
    // quaternion is stored w first, so a 1 in rotation[0] means no turn, and sample coordinates in
    // these tests are already relative to the camera.
    PresentationView v{};
    v.pose.rotation[0] = 1.0;
    v.pose.scale[0] = v.pose.scale[1] = v.pose.scale[2] = 1.0;
    v.fx = v.fy = 100.0;
    v.cx = 160.0;
    v.cy = 120.0;
    // A depth equal to this still counts as in front: the tests that place samples at z 1 expect
    // them drawn, while 0.99 is cut away.
    v.near_depth = 1.0;
    return v;
}

// The order is left, top, right, bottom, in the same units as cx and cy, so the pinhole centre
// lies in the middle.
constexpr PresentationBounds kScreen{0.0, 0.0, 320.0, 240.0};

// The defaults give opaque black: alpha is the top byte of the colour and red the lowest. Item id,
// resource and flags have to agree within a triangle, which is why they default to the same values
// for each corner.
PresentationSample sample(double x, double y, double z, float u = 0.0f, uint32_t color = 0xff000000u,
                          uint64_t id = 1, uint32_t flags = 0) {
    PresentationSample s{};
    s.item_id = id;
    s.resource_index = 2;
    s.x = x;
    s.y = y;
    s.z = z;
    s.u = u;
    s.v = 0.5f;
    s.color = color;
    s.flags = flags;
    return s;
}

// Owns one drawing object for the length of a test and destroys it at scope end. The handle stays
// public so that tests can also call the C functions directly and look at its fields.
struct Draw {
    PresentationDraw* d;
    Draw(uint32_t samples = 64, uint32_t tris = 64) : d(psx_presentation_draw_create(samples, tris)) {}
    ~Draw() { psx_presentation_draw_destroy(d); }
    // Draws through the pinhole view and returns a copy of the triangles, so a result outlives the
    // next draw on the same object. An empty vector can mean a failed call or a valid draw with
    // nothing left, and `ok` tells the two apart.
    std::vector<PresentationTriangle> run(const std::vector<PresentationSample>& s, int* ok,
                                          const PresentationBounds& b = kScreen) {
        const PresentationView v = pinhole();
        *ok = psx_presentation_draw_samples(d, s.data(), static_cast<uint32_t>(s.size()), &v, &b);
        uint32_t n = 99;
        const PresentationTriangle* t = psx_presentation_draw_triangles(d, &n);
        return t ? std::vector<PresentationTriangle>(t, t + n) : std::vector<PresentationTriangle>{};
    }
};

// Both capacities have a lower limit of 1, and 16777217 (2^24 + 1) is refused for either. Each bad
// value is paired with a good one so that the refusal can be pinned on it.
TEST(PresentationDraw, Capacities) {
    EXPECT_EQ(psx_presentation_draw_create(0, 1), nullptr);
    EXPECT_EQ(psx_presentation_draw_create(1, 0), nullptr);
    EXPECT_EQ(psx_presentation_draw_create(16777217, 1), nullptr);
    EXPECT_EQ(psx_presentation_draw_create(1, 16777217), nullptr);
    PresentationDraw* d = psx_presentation_draw_create(1, 1);
    ASSERT_NE(d, nullptr);
    // Starts non-zero so that the 0 expected below shows the count is written even when no
    // triangles are offered.
    uint32_t n = 5;
    EXPECT_EQ(psx_presentation_draw_triangles(d, &n), nullptr) << "nothing drawn yet";
    EXPECT_EQ(n, 0u);
    psx_presentation_draw_destroy(d);
    psx_presentation_draw_destroy(nullptr);
    EXPECT_EQ(psx_presentation_draw_triangles(nullptr, &n), nullptr);
    EXPECT_EQ(psx_presentation_draw_triangles(nullptr, nullptr), nullptr);
}

TEST(PresentationDraw, NearPlane) {
    Draw d;
    int ok = 0;
    // All three depths are below near_depth 1. Nothing is left to draw, yet this is a success and
    // not an error.
    auto tris = d.run({sample(0, 0, 0.5), sample(1, 0, 0.9), sample(0, 1, 0.99)}, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(tris.empty()) << "wholly behind the near plane";
    // The returned pointer separates the two empty outcomes: non-null after a valid draw with zero
    // triangles, null after a failed one. The count argument may be null.
    EXPECT_NE(psx_presentation_draw_triangles(d.d, nullptr), nullptr) << "a valid draw without triangles";

    // One vertex behind: the quadrilateral I01, v1, v2, I20 as two triangles from I01.
    tris = d.run({sample(0, 0, 0.5), sample(1, 0, 2), sample(0, 1, 2)}, &ok);
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(tris.size(), 2u);
    // The edge from (0, 0, 0.5) to (1, 0, 2) reaches depth 1 at (1 - 0.5) / (2 - 0.5) = 1/3 of its
    // length.
    const PresentationDrawVertex& i01 = tris[0].vertices[0];
    EXPECT_NEAR(i01.x_w, 160.0 + 100.0 / 3.0, 1e-9);  // (1/3, 0, 1) on the edge
    EXPECT_NEAR(i01.y_w, 120.0, 1e-9);
    EXPECT_NEAR(i01.inv_w, 1.0, 1e-12);
    // Compared exactly, not within a tolerance: both triangles of the fan must start from the very
    // same clip point, or a gap could open between them.
    EXPECT_EQ(tris[1].vertices[0].x_w, i01.x_w);
    EXPECT_EQ(tris[1].vertices[0].y_w, i01.y_w);
    // x_w is the plain screen position, not scaled by inv_w: (1, 0, 2) gives 160 + 100 * 1 / 2 =
    // 210 while inv_w is 1 / 2.
    EXPECT_DOUBLE_EQ(tris[0].vertices[1].x_w, 210.0);
    EXPECT_DOUBLE_EQ(tris[0].vertices[2].y_w, 170.0);
    EXPECT_DOUBLE_EQ(tris[0].vertices[1].inv_w, 0.5);
    EXPECT_EQ(tris[1].vertices[1].x_w, tris[0].vertices[2].x_w);
    // The closing edge runs from (0, 1, 2) back to (0, 0, 0.5) and meets depth 1 after 2/3 of its
    // length, where y has dropped to 1/3.
    EXPECT_NEAR(tris[1].vertices[2].x_w, 160.0, 1e-9);  // (0, 1/3, 1)
    EXPECT_NEAR(tris[1].vertices[2].y_w, 120.0 + 100.0 / 3.0, 1e-9);
    for (const auto& t : tris) {
        EXPECT_EQ(t.item_id, 1u);
        EXPECT_EQ(t.resource_index, 2u);
        EXPECT_FLOAT_EQ(t.vertices[0].alpha, 1.0f);
    }
}

TEST(PresentationDraw, ATriangleCoveringTheScreenIsCutToItsRectangle) {
    Draw d;
    int ok = 0;
    // On screen the corners are (-840, -880), (2160, -880) and (-840, 2120). The long side follows
    // x + y = 1280, well beyond the far screen corner at 320 + 240 = 560, so the whole screen lies
    // inside the triangle.
    const auto tris = d.run({sample(-10, -10, 1), sample(20, -10, 1), sample(-10, 20, 1)}, &ok);
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(tris.size(), 2u);
    // The two triangles have six vertices but share two corners. Collecting them in a set leaves
    // the four distinct ones and keeps the test independent of where the fan starts.
    std::set<std::pair<long, long>> corners;
    for (const auto& t : tris)
        for (const auto& v : t.vertices) {
            // Checked before rounding, because lround alone would turn a misplaced 319.6 into a
            // correct-looking 320.
            EXPECT_NEAR(v.x_w, std::round(v.x_w), 1e-9);
            EXPECT_NEAR(v.y_w, std::round(v.y_w), 1e-9);
            corners.insert({std::lround(v.x_w), std::lround(v.y_w)});
        }
    const std::set<std::pair<long, long>> want{{0, 0}, {320, 0}, {320, 240}, {0, 240}};
    EXPECT_EQ(corners, want);
    // Smaller bounds cut it to those.
    const auto inner = d.run({sample(-10, -10, 1), sample(20, -10, 1), sample(-10, 20, 1)}, &ok,
                             PresentationBounds{100, 50, 110, 60});
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(inner.size(), 2u);
    for (const auto& t : inner)
        for (const auto& v : t.vertices) {
            EXPECT_TRUE(std::fabs(v.x_w - 100) < 1e-9 || std::fabs(v.x_w - 110) < 1e-9) << v.x_w;
            EXPECT_TRUE(std::fabs(v.y_w - 50) < 1e-9 || std::fabs(v.y_w - 60) < 1e-9) << v.y_w;
        }
}

TEST(PresentationDraw, ClipPointAttributesOnAnEdgeRecedingInDepth) {
    // The edge from (0, 0, 1) (screen x 160) to (-6, 0, 3) (screen x -40) leaves the screen at x 0:
    // 4/7 of the way in space, 0.8 of the way on screen.
    for (uint32_t flags : {0u, 4u}) {
        // With t the fraction in space, the screen x is 160 - 600t / (1 + 2t), which is 0 at t =
        // 160 / 280 = 4/7. On screen the same point is 160 of the 200 units from 160 to -40, hence
        // 0.8.
        Draw d;
        int ok = 0;
        const auto tris = d.run({sample(0, 0, 1, 0.0f, 0xff000000u, 1, flags),
                                 sample(-6, 0, 3, 1.0f, 0xff0000ffu, 1, flags),
                                 sample(0, 1, 1, 0.0f, 0xff000000u, 1, flags)},
                                &ok);
        ASSERT_EQ(ok, 1);
        // The clip point is found by its position (0, 120), since the vertex order is not part of
        // what is tested. The other edge that leaves the screen crosses x 0 at y 140, so the match
        // is unambiguous.
        const PresentationDrawVertex* clip = nullptr;
        for (const auto& t : tris)
            for (const auto& v : t.vertices)
                if (std::fabs(v.x_w) < 1e-9 && std::fabs(v.y_w - 120.0) < 1e-9) clip = &v;
        ASSERT_NE(clip, nullptr) << "flags " << flags;
        // The reciprocal of depth is linear on screen: 1 + 0.8 * (1/3 - 1) = 7/15, which agrees
        // with the depth 1 + 2 * 4/7 = 15/7 in space.
        EXPECT_NEAR(clip->inv_w, 7.0 / 15.0, 1e-12);
        // Flag value 4 switches texture coordinates to the screen fraction. Without it they follow
        // the fraction in space, which is perspective-correct.
        EXPECT_NEAR(clip->u, flags ? 0.8 : 4.0 / 7.0, 1e-6) << "flags " << flags;
        EXPECT_NEAR(clip->red, 0.8, 1e-6) << "colours are always screen-linear";
        EXPECT_FLOAT_EQ(clip->green, 0.0f);
        EXPECT_FLOAT_EQ(clip->v, 0.5f);
        EXPECT_EQ(tris[0].flags, flags);
    }
}

TEST(PresentationDraw, BadInputFailsTheWholeCall) {
    const std::vector<PresentationSample> good{sample(0, 0, 2), sample(1, 0, 2), sample(0, 1, 2)};
    // Each case spoils one sample through a lambda without captures, which is what lets it convert
    // to a plain function pointer.
    struct Case {
        const char* what;
        int index;  // sample of the second triangle to spoil
        void (*spoil)(PresentationSample&);
    } cases[] = {
        {"another item id", 2, [](PresentationSample& s) { s.item_id = 2; }},
        {"item id 0", 0, [](PresentationSample& s) { s.item_id = 0; }},
        {"another resource", 1, [](PresentationSample& s) { s.resource_index = 3; }},
        {"other flags", 1, [](PresentationSample& s) { s.flags = 4; }},
        {"flags 8", 0, [](PresentationSample& s) { s.flags = 8; }},
        {"NaN position", 1, [](PresentationSample& s) { s.y = std::numeric_limits<double>::quiet_NaN(); }},
        {"infinite v", 2, [](PresentationSample& s) { s.v = INFINITY; }},
        {"projection overflows", 2, [](PresentationSample& s) { s.x = 1.7e307; }},
    };
    for (const Case& c : cases) {
        Draw d;
        // Starts at 1 so that the 0 expected below must come from the call.
        int ok = 1;
        std::vector<PresentationSample> s = good;
        s.insert(s.end(), good.begin(), good.end());
        // The first three samples stay good, so index 1 spoils s[4]. In the overflow case 1.7e307
        // is itself finite; multiplying by fx 100 and dividing by depth 2 gives 8.5e308, above the
        // largest double.
        c.spoil(s[3 + c.index]);
        const auto tris = d.run(s, &ok);
        EXPECT_EQ(ok, 0) << c.what;
        EXPECT_TRUE(tris.empty()) << c.what << ": the first triangle is not offered either";
        EXPECT_EQ(d.d->valid, 0u) << c.what;
    }

    // Six sample slots hold two triangles, which lets nine samples, a valid multiple of three,
    // fail on capacity alone.
    Draw d(6, 64);
    int ok = 0;
    const PresentationView v = pinhole();
    EXPECT_EQ(d.run(good, &ok).size(), 1u);
    EXPECT_EQ(psx_presentation_draw_samples(d.d, good.data(), 4, &v, &kScreen), 0) << "4 samples";
    std::vector<PresentationSample> nine = good;
    for (int i = 0; i < 2; ++i) nine.insert(nine.end(), good.begin(), good.end());
    EXPECT_EQ(psx_presentation_draw_samples(d.d, nine.data(), 9, &v, &kScreen), 0) << "capacity 6";
    EXPECT_EQ(psx_presentation_draw_samples(d.d, nullptr, 3, &v, &kScreen), 0);
    EXPECT_EQ(psx_presentation_draw_samples(d.d, good.data(), 3, nullptr, &kScreen), 0);
    EXPECT_EQ(psx_presentation_draw_samples(d.d, good.data(), 3, &v, nullptr), 0);
    EXPECT_EQ(psx_presentation_draw_samples(nullptr, good.data(), 3, &v, &kScreen), 0);
    // In turn: no width, bottom above top, a NaN edge and an infinite edge.
    const PresentationBounds bad_bounds[] = {{0, 0, 0, 240}, {0, 240, 320, 10}, {NAN, 0, 320, 240}, {0, 0, INFINITY, 240}};
    for (const auto& b : bad_bounds) EXPECT_EQ(psx_presentation_draw_samples(d.d, good.data(), 3, &v, &b), 0);
    PresentationView flat = v;
    flat.fx = 0.0;
    EXPECT_EQ(psx_presentation_draw_samples(d.d, good.data(), 3, &flat, &kScreen), 0);
    // Starts again from the good view so that the near depth is the one bad value.
    flat = v;
    flat.near_depth = -1.0;
    EXPECT_EQ(psx_presentation_draw_samples(d.d, good.data(), 3, &flat, &kScreen), 0);
    // The triangle from the successful run above is no longer offered once a later call has
    // failed.
    EXPECT_EQ(psx_presentation_draw_triangles(d.d, nullptr), nullptr);
    EXPECT_EQ(psx_presentation_draw_samples(d.d, nullptr, 0, &v, &kScreen), 1) << "no samples: valid, empty";

    // The near clip makes two triangles: one slot is not enough.
    Draw small(3, 1);
    // Running out of triangle slots fails the whole call; the one triangle that would fit is not
    // kept.
    EXPECT_TRUE(small.run({sample(0, 0, 0.5), sample(1, 0, 2), sample(0, 1, 2)}, &ok).empty());
    EXPECT_EQ(ok, 0);
}

TEST(PresentationDraw, BuildSamplesTheScenesAndDrawsThem) {
    PresentationScene* prev = psx_presentation_scene_create(2, 6, 1, 4);
    PresentationScene* cur = psx_presentation_scene_create(2, 6, 1, 4);
    ASSERT_TRUE(prev && cur);
    const PresentationView view = pinhole();
    PresentationVertex v[3] = {{0, 0, 2, 0, 0, 0xff0000ffu}, {1, 0, 2, 1, 0, 0xff00ff00u}, {0, 1, 2, 0, 1, 0xffff0000u}};
    PresentationItem it{};
    it.id = 8;
    it.pose.rotation[0] = 1.0;
    it.pose.scale[0] = it.pose.scale[1] = it.pose.scale[2] = 1.0;
    // The item points at the local array. Both scenes can take the same item because appending
    // stores the vertices in the scene.
    it.vertices = v;
    it.vertex_count = 3;
    for (PresentationScene* s : {prev, cur}) {
        // Both frames use epoch 1 and the previous one has the earlier time. Blending depends on
        // both conditions.
        ASSERT_EQ(psx_presentation_scene_begin(s, 1, s == prev ? 10 : 20, &view), 1);
        uint32_t idx = 0;
        ASSERT_EQ(psx_presentation_scene_resource(s, "ab", 2, &idx), 1);
        ASSERT_EQ(psx_presentation_scene_append(s, &it), 1);
        ASSERT_EQ(psx_presentation_scene_seal(s), 1);
        // Changed after the previous scene was sealed, so only the current scene, built second,
        // sees x offset 2.
        it.pose.position[0] = 2.0;  // moves 2 to the right in the current frame
    }
    // Three sample slots are exactly what the one triangle needs.
    Draw d(3, 4);
    ASSERT_EQ(psx_presentation_draw_build(d.d, prev, cur, 0.5, &kScreen), 1);
    uint32_t n = 0;
    const PresentationTriangle* t = psx_presentation_draw_triangles(d.d, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(t[0].item_id, 8u);
    EXPECT_DOUBLE_EQ(t[0].vertices[0].x_w, 160.0 + 100.0 * 1.0 / 2.0) << "half way: x 1 at depth 2";
    EXPECT_DOUBLE_EQ(t[0].vertices[0].inv_w, 0.5);
    EXPECT_FLOAT_EQ(t[0].vertices[1].green, 1.0f);
    EXPECT_FLOAT_EQ(t[0].vertices[2].v, 1.0f);
    EXPECT_EQ(d.d->samples[0].interpolated, 1u);

    // Left equals right, so the bounds are empty. The failure also withdraws the triangle that the
    // build above produced.
    const PresentationBounds empty{5, 5, 5, 6};
    EXPECT_EQ(psx_presentation_draw_build(d.d, prev, cur, 0.5, &empty), 0);
    EXPECT_EQ(psx_presentation_draw_triangles(d.d, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(psx_presentation_draw_build(d.d, prev, cur, 2.0, &kScreen), 0) << "phase out of range";
    EXPECT_EQ(psx_presentation_draw_build(d.d, prev, nullptr, 0.5, &kScreen), 0);
    Draw tight(2, 4);
    EXPECT_EQ(psx_presentation_draw_build(tight.d, prev, cur, 0.5, &kScreen), 0) << "two sample slots";
    psx_presentation_scene_destroy(prev);
    psx_presentation_scene_destroy(cur);
}

}  // namespace
