// Presentation scenes: capacities, the latched building errors, which items blend between two
// frames, poses from matrices at their limits, and the display-rate timing helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gl/presentation_scene.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// No turn (the quaternion is stored w first), no offset and unit scale. The scale has to be set
// because a zero scale is refused.
PresentationPose identity_pose() {
    PresentationPose p{};
    p.rotation[0] = 1.0;
    p.scale[0] = p.scale[1] = p.scale[2] = 1.0;
    return p;
}

// The matrix and mode stay at zero. In mode 0 the scene ignores the given matrix and stores the
// identity.
PresentationView simple_view() {
    PresentationView v{};
    v.pose = identity_pose();
    v.fx = v.fy = 100.0;
    v.cx = 160.0;
    v.cy = 120.0;
    v.near_depth = 0.1;
    return v;
}

// Owns a scene for the length of a test. The conversion operator lets it be passed straight to the
// C functions, while s.s reaches the fields inside.
struct Scene {
    PresentationScene* s;
    explicit Scene(uint32_t items = 8, uint32_t verts = 64, uint32_t res = 4, uint64_t data = 64)
        : s(psx_presentation_scene_create(items, verts, res, data)) {}
    ~Scene() { psx_presentation_scene_destroy(s); }
    operator PresentationScene*() const { return s; }
};

// A triangle item whose three vertices are offset by `shift` along x.
struct Tri {
    // The item points into this array, so a Tri must stay in place while it is being appended.
    // That is why frames are built from pointers to Tri and not from copies.
    PresentationVertex v[3];
    PresentationItem item{};
    explicit Tri(uint64_t id, double shift = 0.0, uint32_t flags = 0) {
        for (int i = 0; i < 3; ++i) {
            // Position, u and colour differ from vertex to vertex, so a mixed-up order would show
            // in the results.
            v[i] = PresentationVertex{shift + i, 1.0 * i, 5.0, 0.25f * i, 0.5f, 0x11223344u + i};
        }
        item.id = id;
        item.pose = identity_pose();
        item.vertices = v;
        item.vertex_count = 3;
        item.flags = flags;
    }
};

// Begins a frame with one resource (index 0) and the given items, then seals it.
void build_frame(PresentationScene* s, uint64_t epoch, uint64_t time, const PresentationView& view,
                 std::vector<Tri*> tris) {
    ASSERT_EQ(psx_presentation_scene_begin(s, epoch, time, &view), 1);
    // Starts at 77 so that the 0 expected below shows the call wrote the index.
    uint32_t idx = 77;
    // sizeof counts the terminating zero, so the resource takes four of the scene's data bytes.
    const char bytes[] = "tex";
    ASSERT_EQ(psx_presentation_scene_resource(s, bytes, sizeof bytes, &idx), 1);
    ASSERT_EQ(idx, 0u);
    // Added after the resource, because appending refuses an item whose resource index is not yet
    // below the resource count. Items keep the order of the vector.
    for (Tri* t : tris) ASSERT_EQ(psx_presentation_scene_append(s, &t->item), 1);
    ASSERT_EQ(psx_presentation_scene_seal(s), 1);
}

// The hash table is the smallest power of two that is at least twice the item capacity: 3 items
// need 6 and get 8, 4 get 8, 5 need 10 and get 16. Items stop at 2^20 and vertices at 2^24, and
// each of the four capacities must be at least 1.
TEST(PresentationScene, CapacitiesAndHashTableSize) {
    struct Case {
        uint32_t items, verts, res;
        uint64_t data;
        bool ok;
        uint32_t hash;
    } cases[] = {
        {1, 1, 1, 1, true, 2},
        {3, 3, 1, 1, true, 8},
        {4, 3, 1, 1, true, 8},
        {5, 3, 1, 1, true, 16},
        {0, 3, 1, 1, false, 0},
        {1u << 20, 3, 1, 1, true, 1u << 21},
        {(1u << 20) + 1, 3, 1, 1, false, 0},
        {1, 0, 1, 1, false, 0},
        {1, 16777216, 1, 1, true, 2},
        {1, 16777217, 1, 1, false, 0},
        {1, 3, 0, 1, false, 0},
        {1, 3, (1u << 20) + 1, 1, false, 0},
        {1, 3, 1, 0, false, 0},
    };
    for (const Case& c : cases) {
        PresentationScene* s = psx_presentation_scene_create(c.items, c.verts, c.res, c.data);
        EXPECT_EQ(s != nullptr, c.ok) << c.items << " items, " << c.verts << " vertices";
        if (s) {
            EXPECT_EQ(s->hash_size, c.hash);
            EXPECT_EQ(s->vertex_capacity, c.verts);
            EXPECT_EQ(psx_presentation_scene_vertices(s), 0u) << "nothing sealed yet";
        }
        // Also reached with null for the refused capacities, which destroy accepts.
        psx_presentation_scene_destroy(s);
    }
    psx_presentation_scene_destroy(nullptr);
}

TEST(PresentationScene, RefusedViewsLatchTheErrorUntilTheNextBegin) {
    // One scene serves all the cases, so each begin runs on a scene still holding the error of the
    // case before.
    Scene s;
    struct Case {
        const char* what;
        void (*spoil)(PresentationView&);
    } cases[] = {
        {"zero quaternion", [](PresentationView& v) { v.pose.rotation[0] = 0.0; }},
        {"tiny quaternion", [](PresentationView& v) { v.pose.rotation[0] = 9.9e-13; }},
        {"camera scale", [](PresentationView& v) { v.pose.scale[1] = 2.0; }},
        {"fx 0", [](PresentationView& v) { v.fx = 0.0; }},
        {"fy negative", [](PresentationView& v) { v.fy = -1.0; }},
        {"near NaN", [](PresentationView& v) { v.near_depth = kNaN; }},
        {"cx infinite", [](PresentationView& v) { v.cx = HUGE_VAL; }},
        {"mode 2", [](PresentationView& v) { v.mode = 2; }},
        {"singular matrix", [](PresentationView& v) {
             // The matrix is checked because mode is 1. Its last row is zero, so it cannot be
             // inverted.
             v.mode = 1;
             const double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
             std::memcpy(v.matrix, m, sizeof m);
         }},
        {"mirroring matrix", [](PresentationView& v) {
             v.mode = 1;
             // The determinant is -1: invertible, but it turns the handedness round, which is
             // refused as well.
             const double m[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
             std::memcpy(v.matrix, m, sizeof m);
         }},
    };
    Tri t(1);
    for (const Case& c : cases) {
        // Starts from a good view each time, so the spoiled field is the one reason for the
        // refusal.
        PresentationView v = simple_view();
        c.spoil(v);
        EXPECT_EQ(psx_presentation_scene_begin(s, 1, 1, &v), 0) << c.what;
        EXPECT_EQ(s.s->error, 1u) << c.what;
        uint32_t idx = 0;
        // The resource itself is fine. It is refused because the failed begin left its error set,
        // and the seal fails for the same reason.
        EXPECT_EQ(psx_presentation_scene_resource(s, "x", 1, &idx), 0) << c.what;
        EXPECT_EQ(psx_presentation_scene_seal(s), 0) << c.what;
    }
    EXPECT_EQ(psx_presentation_scene_begin(s, 1, 1, nullptr), 0);
    // A good view: normalised and with the identity matrix stored for mode 0.
    PresentationView v = simple_view();
    // The quaternion (0, 0, 0, 2) is a half-turn about z of length 2. The scene stores it at unit
    // length, so the last component becomes 1.
    v.pose.rotation[0] = 0.0;
    v.pose.rotation[3] = 2.0;
    v.matrix[0] = 7.0;  // ignored in mode 0
    ASSERT_EQ(psx_presentation_scene_begin(s, 1, 1, &v), 1);
    EXPECT_EQ(s.s->error, 0u);
    EXPECT_EQ(s.s->view.pose.rotation[3], 1.0);
    // The view came in with mode 0 but is stored as mode 1 with the identity matrix, so a stored
    // view has a usable matrix either way.
    EXPECT_EQ(s.s->view.mode, 1u);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s.s->view.matrix[i], identity[i]);
    // A frame without resources or items may be sealed.
    EXPECT_EQ(psx_presentation_scene_seal(s), 1);
}

TEST(PresentationScene, RefusedItemsAndResourcesLatchTheError) {
    struct Case {
        const char* what;
        void (*spoil)(Tri&);
    } cases[] = {
        {"id 0", [](Tri& t) { t.item.id = 0; }},
        {"no vertices", [](Tri& t) { t.item.vertices = nullptr; }},
        {"4 vertices", [](Tri& t) { t.item.vertex_count = 4; }},
        {"0 vertices", [](Tri& t) { t.item.vertex_count = 0; }},
        {"resource index = resource count", [](Tri& t) { t.item.resource_index = 1; }},
        {"flags 8", [](Tri& t) { t.item.flags = 8; }},
        {"scale 0", [](Tri& t) { t.item.pose.scale[2] = 0.0; }},
        {"NaN position", [](Tri& t) { t.item.pose.position[0] = kNaN; }},
        {"vertex NaN", [](Tri& t) { t.v[2].z = kNaN; }},
        {"vertex u infinite", [](Tri& t) { t.v[1].u = INFINITY; }},
    };
    for (const Case& c : cases) {
        Scene s;
        const PresentationView view = simple_view();
        ASSERT_EQ(psx_presentation_scene_begin(s, 1, 1, &view), 1);
        uint32_t idx = 0;
        // One resource makes index 0 valid and index 1, equal to the count, the first invalid one.
        ASSERT_EQ(psx_presentation_scene_resource(s, "ab", 2, &idx), 1);
        Tri bad(5);
        c.spoil(bad);
        // The vertex count has to be a multiple of three and not zero, so 3 and 6 are taken while
        // 4 and 0 are refused. Vertices are checked along with the item, so a NaN in the third one
        // refuses it whole.
        EXPECT_EQ(psx_presentation_scene_append(s, &bad.item), 0) << c.what;
        // Would be accepted on its own. It fails here because of the error left by the item before
        // it.
        Tri good(6);
        EXPECT_EQ(psx_presentation_scene_append(s, &good.item), 0) << c.what << ": the error latched";
        EXPECT_EQ(psx_presentation_scene_seal(s), 0) << c.what;
        // Nothing of the refused items remains in the counts.
        EXPECT_EQ(s.s->item_count, 0u) << c.what;
        EXPECT_EQ(s.s->vertex_count, 0u) << c.what;
    }

    // A repeated id fails the seal; the next begin clears the error.
    Scene s;
    const PresentationView view = simple_view();
    ASSERT_EQ(psx_presentation_scene_begin(s, 1, 1, &view), 1);
    uint32_t idx = 0;
    ASSERT_EQ(psx_presentation_scene_resource(s, "ab", 2, &idx), 1);
    // The two triangles differ in position but share id 9. The second append is already refused,
    // before the seal.
    Tri a(9), b(9, 3.0);
    EXPECT_EQ(psx_presentation_scene_append(s, &a.item), 1);
    EXPECT_EQ(psx_presentation_scene_append(s, &b.item), 0);
    EXPECT_EQ(psx_presentation_scene_seal(s), 0);
    EXPECT_EQ(psx_presentation_scene_vertices(s), 0u);
    Tri c(10);
    // Uses id 9 again: the ids of the abandoned frame are forgotten when a new one begins.
    build_frame(s, 1, 3, view, {&a, &c});
    EXPECT_EQ(psx_presentation_scene_vertices(s), 6u);
    // Vertices of all items lie one after another in a single array, so the second triangle starts
    // at index 3.
    EXPECT_EQ(s.s->items[1].first_vertex, 3u);
    EXPECT_EQ(s.s->items[1].item.vertices, s.s->vertices + 3) << "the scene keeps its own vertices";
}

TEST(PresentationScene, StorageLimitsAndResourceData) {
    // Room for two items, six vertices, two resources and eight data bytes, so each limit can be
    // reached with a few calls.
    Scene s(2, 6, 2, 8);
    const PresentationView view = simple_view();
    ASSERT_EQ(psx_presentation_scene_begin(s, 1, 1, &view), 1);
    uint32_t idx = 0;
    EXPECT_EQ(psx_presentation_scene_resource(s, "", 0, &idx), 0) << "zero length";
    // Every refusal latches the error, so a fresh begin is needed before the next limit can be
    // tested by itself.
    ASSERT_EQ(psx_presentation_scene_begin(s, 1, 1, &view), 1);
    EXPECT_EQ(psx_presentation_scene_resource(s, "abcdef", 6, nullptr), 0) << "no index";
    ASSERT_EQ(psx_presentation_scene_begin(s, 1, 1, &view), 1);
    ASSERT_EQ(psx_presentation_scene_resource(s, "abcdef", 6, &idx), 1);
    EXPECT_EQ(psx_presentation_scene_resource_data(s, 0, nullptr), nullptr) << "not sealed";
    // Six bytes are in use, and three more would make nine.
    EXPECT_EQ(psx_presentation_scene_resource(s, "xyz", 3, &idx), 0) << "8 data bytes";
    ASSERT_EQ(psx_presentation_scene_begin(s, 1, 1, &view), 1);
    ASSERT_EQ(psx_presentation_scene_resource(s, "abcdef", 6, &idx), 1);
    // 6 + 2 = 8 bytes fills the data storage exactly, which is allowed.
    ASSERT_EQ(psx_presentation_scene_resource(s, "gh", 2, &idx), 1);
    EXPECT_EQ(idx, 1u);
    EXPECT_EQ(psx_presentation_scene_resource(s, "i", 1, &idx), 0) << "two entries";
    ASSERT_EQ(psx_presentation_scene_begin(s, 1, 1, &view), 1);
    ASSERT_EQ(psx_presentation_scene_resource(s, "abcdef", 6, &idx), 1);
    ASSERT_EQ(psx_presentation_scene_resource(s, "gh", 2, &idx), 1);
    Tri a(1), b(2), c(3);
    ASSERT_EQ(psx_presentation_scene_append(s, &a.item), 1);
    ASSERT_EQ(psx_presentation_scene_append(s, &b.item), 1);
    EXPECT_EQ(psx_presentation_scene_append(s, &c.item), 0) << "six vertices, two items";
    ASSERT_EQ(psx_presentation_scene_begin(s, 1, 1, &view), 1);
    ASSERT_EQ(psx_presentation_scene_resource(s, "abcdef", 6, &idx), 1);
    ASSERT_EQ(psx_presentation_scene_resource(s, "gh", 2, &idx), 1);
    // Index 1 is the last valid one here. The same triangle was refused in the frame before, for
    // lack of room.
    c.item.resource_index = 1;
    ASSERT_EQ(psx_presentation_scene_append(s, &c.item), 1);
    ASSERT_EQ(psx_presentation_scene_seal(s), 1);
    // Starts at 99 so that both the 2 for a valid index and the 0 for an invalid one must have
    // been written.
    uint64_t size = 99;
    const void* p = psx_presentation_scene_resource_data(s, 1, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(std::memcmp(p, "gh", 2), 0);
    EXPECT_EQ(psx_presentation_scene_resource_data(s, 2, &size), nullptr);
    EXPECT_EQ(size, 0u);
    // A sealed scene takes no more items, although there is still room for one.
    EXPECT_EQ(psx_presentation_scene_append(s, &a.item), 0) << "sealed";
}

// Compares exactly, for cases where the sampled view should be a plain copy and no arithmetic may
// touch it. That is also why the quaternion's sign has to match.
void expect_same_view(const PresentationView& a, const PresentationView& b, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.pose.position[i], b.pose.position[i]) << what;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.pose.rotation[i], b.pose.rotation[i]) << what;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.matrix[i], b.matrix[i]) << what;
    EXPECT_EQ(a.fx, b.fx) << what;
    EXPECT_EQ(a.near_depth, b.near_depth) << what;
}

// Gives each sampling test an empty previous and current scene, a common view, and room for
// sixteen samples.
struct PresentationSampling : ::testing::Test {
    Scene prev, cur;
    PresentationView view = simple_view();
    PresentationSample out[16]{};
    PresentationView vout{};
};

TEST_F(PresentationSampling, PhaseZeroPutsBlendedVerticesAtThePreviousPositionsWithCurrentAttributes) {
    Tri p(1, 0.0), c(1, 10.0);
    // Gives the previous frame its own u and colour, so the output shows which frame the
    // attributes were taken from.
    for (auto& v : p.v) {
        v.u = 9.0f;
        v.color = 0xdeadbeefu;
    }
    PresentationView v0 = view, v1 = view;
    // With the item at z 5, its depth is 5 in the previous frame and 7 in the current one.
    v1.pose.position[2] = -2.0;  // the camera moves back
    build_frame(prev, 3, 100, v0, {&p});
    build_frame(cur, 3, 200, v1, {&c});
    ASSERT_EQ(psx_presentation_scene_sample(prev, cur, 0.0, &vout, out, 3), 1);
    EXPECT_EQ(vout.pose.position[2], 0.0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out[k].interpolated, 1u);
        EXPECT_EQ(out[k].x, p.v[k].x);
        EXPECT_EQ(out[k].z, 5.0);
        EXPECT_EQ(out[k].u, c.v[k].u);
        EXPECT_EQ(out[k].color, c.v[k].color);
        EXPECT_EQ(out[k].vertex_index, static_cast<uint32_t>(k));
        EXPECT_EQ(out[k].item_id, 1u);
    }
    ASSERT_EQ(psx_presentation_scene_sample(prev, cur, 0.5, &vout, out, 3), 1);
    // Vertex 1 moves from x 1 to x 11, and half way is 6. The camera is then at z -1, which makes
    // the depth 5 + 1 = 6.
    EXPECT_DOUBLE_EQ(out[1].x, 6.0);
    EXPECT_DOUBLE_EQ(out[1].z, 6.0) << "half way back";
    ASSERT_EQ(psx_presentation_scene_sample(prev, cur, 1.0, &vout, out, 3), 1);
    EXPECT_EQ(out[2].x, 12.0);
    EXPECT_EQ(out[2].z, 7.0);
}

// Items are paired by id and must agree in match keys, vertex count, bit 2 of the flags and the
// signs of their scales. Bit 0 prevents blending when the current item has it and is ignored in
// the previous one; bit 1 prevents it in either.
TEST_F(PresentationSampling, WhichItemsBlend) {
    struct Case {
        const char* what;
        void (*prev)(Tri&);
        void (*cur)(Tri&);
        bool blended;
    } cases[] = {
        {"plain", [](Tri&) {}, [](Tri&) {}, true},
        {"bit 2 in both", [](Tri& t) { t.item.flags = 4; }, [](Tri& t) { t.item.flags = 4; }, true},
        {"bit 0 in the previous", [](Tri& t) { t.item.flags = 1; }, [](Tri&) {}, true},
        {"bit 0 in the current", [](Tri&) {}, [](Tri& t) { t.item.flags = 1; }, false},
        {"bit 1 in the current", [](Tri&) {}, [](Tri& t) { t.item.flags = 2; }, false},
        {"bit 1 in the previous", [](Tri& t) { t.item.flags = 2; }, [](Tri&) {}, false},
        {"bit 2 differs", [](Tri&) {}, [](Tri& t) { t.item.flags = 4; }, false},
        {"match key differs", [](Tri& t) { t.item.match_keys[1] = 1; }, [](Tri&) {}, false},
        {"another id", [](Tri& t) { t.item.id = 2; }, [](Tri&) {}, false},
        {"mirrored", [](Tri&) {}, [](Tri& t) { t.item.pose.scale[1] = -1.0; }, false},
        {"mirrored in both", [](Tri& t) { t.item.pose.scale[1] = -2.0; }, [](Tri& t) { t.item.pose.scale[1] = -1.0; },
         true},
    };
    for (const Case& c : cases) {
        // The first vertex is at x 0 in the previous frame and at 10 in the current one. Sampling
        // at phase 0 therefore gives 0 for a blended item and 10 for one taken from the current
        // frame.
        Tri p(1, 0.0), q(1, 10.0);
        c.prev(p);
        c.cur(q);
        // Epoch, time order and view all allow blending, so the outcome depends on the items
        // alone.
        build_frame(prev, 3, 100, view, {&p});
        build_frame(cur, 3, 200, view, {&q});
        ASSERT_EQ(psx_presentation_scene_sample(prev, cur, 0.0, &vout, out, 3), 1) << c.what;
        const double want_x = c.blended ? 0.0 : 10.0;
        EXPECT_EQ(out[0].x, want_x) << c.what;
        EXPECT_EQ(out[0].interpolated, c.blended ? 1u : 0u) << c.what;
        EXPECT_EQ(out[0].flags, q.item.flags) << c.what;
    }
    // A different vertex count never blends.
    Tri p(1, 0.0), q(1, 10.0), q2(2, 20.0);
    // The same triangle twice: only the count differs, while id, keys and flags still match.
    PresentationVertex six[6] = {q.v[0], q.v[1], q.v[2], q.v[0], q.v[1], q.v[2]};
    q.item.vertices = six;
    q.item.vertex_count = 6;
    build_frame(prev, 3, 100, view, {&p});
    build_frame(cur, 3, 200, view, {&q, &q2});
    ASSERT_EQ(psx_presentation_scene_sample(prev, cur, 0.0, &vout, out, 9), 1);
    EXPECT_EQ(out[0].interpolated, 0u);
    // Samples follow each other item by item, so the second item starts after the six vertices of
    // the first.
    EXPECT_EQ(out[6].item_id, 2u);
    EXPECT_EQ(out[6].x, 20.0);
}

TEST_F(PresentationSampling, PreviousFramesThatCannotBlendGiveExactlyTheCurrentFrame) {
    // The previous frame needs the same epoch, a strictly earlier time and the same lens values.
    // Each case breaks one of these.
    struct Case {
        const char* what;
        uint64_t epoch, time;
        void (*spoil)(PresentationView&);
    } cases[] = {
        {"another epoch", 4, 100, [](PresentationView&) {}},
        {"same time", 3, 200, [](PresentationView&) {}},
        {"newer", 3, 300, [](PresentationView&) {}},
        {"other fx", 3, 100, [](PresentationView& v) { v.fx = 101.0; }},
        {"other near", 3, 100, [](PresentationView& v) { v.near_depth = 0.2; }},
    };
    PresentationView moved = view;
    // The current camera is at x 4, so the item at 10 is sampled at 6. Blending at phase 0.25
    // would have put the item at 2.5 and the camera at 1, giving 1.5.
    moved.pose.position[0] = 4.0;
    Tri q(1, 10.0);
    build_frame(cur, 3, 200, moved, {&q});
    for (const Case& c : cases) {
        PresentationView v = view;
        c.spoil(v);
        Tri p(1, 0.0);
        build_frame(prev, c.epoch, c.time, v, {&p});
        ASSERT_EQ(psx_presentation_scene_sample(prev, cur, 0.25, &vout, out, 3), 1) << c.what;
        expect_same_view(vout, cur.s->view, c.what);
        EXPECT_EQ(out[0].x, 6.0) << c.what;
        EXPECT_EQ(out[0].interpolated, 0u) << c.what;
    }
    // A missing previous scene is allowed and gives the current frame. A missing current scene is
    // refused, as the next test shows.
    ASSERT_EQ(psx_presentation_scene_sample(nullptr, cur, 0.25, &vout, out, 3), 1);
    EXPECT_EQ(out[0].x, 6.0);
    // An unsealed previous scene does not blend either.
    Tri p(1, 0.0);
    // Epoch, time and view would all fit. The missing seal is what prevents blending.
    ASSERT_EQ(psx_presentation_scene_begin(prev, 3, 100, &view), 1);
    ASSERT_EQ(psx_presentation_scene_sample(prev, cur, 0.25, &vout, out, 3), 1);
    EXPECT_EQ(out[0].interpolated, 0u);
}

TEST_F(PresentationSampling, RefusedSamplings) {
    Tri p(1, 0.0), q(1, 10.0);
    build_frame(prev, 3, 100, view, {&p});
    build_frame(cur, 3, 200, view, {&q});
    // The phase must lie between 0 and 1. Both ends are allowed, as the phase 0 and phase 1
    // samplings above show.
    const double phases[] = {-0.01, 1.01, kNaN, INFINITY};
    for (double ph : phases) EXPECT_EQ(psx_presentation_scene_sample(prev, cur, ph, &vout, out, 3), 0) << ph;
    EXPECT_EQ(psx_presentation_scene_sample(prev, cur, 0.5, &vout, out, 2), 0) << "capacity below 3 vertices";
    EXPECT_EQ(psx_presentation_scene_sample(prev, cur, 0.5, nullptr, out, 3), 0);
    EXPECT_EQ(psx_presentation_scene_sample(prev, cur, 0.5, &vout, nullptr, 3), 0);
    EXPECT_EQ(psx_presentation_scene_sample(prev, nullptr, 0.5, &vout, out, 3), 0);

    // Matrices valid in both frames whose blend is singular half way (the identity and a half-turn
    // about z): that sampling fails after the view is written and before any sample.
    PresentationView a = view, b = view;
    a.mode = b.mode = 1;
    const double ma[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double mb[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    std::memcpy(a.matrix, ma, sizeof ma);
    std::memcpy(b.matrix, mb, sizeof mb);
    build_frame(prev, 3, 100, a, {&p});
    build_frame(cur, 3, 200, b, {&q});
    // At 0.25 the first diagonal entry is 0.75 - 0.25 = 0.5, still invertible. At 0.5 it is 0.5 -
    // 0.5 = 0, which makes the blended matrix singular.
    ASSERT_EQ(psx_presentation_scene_sample(prev, cur, 0.25, &vout, out, 3), 1);
    // Clears the id left by the successful sampling, so a 0 after the next call means that the
    // sample was not touched.
    out[0].item_id = 0;
    EXPECT_EQ(psx_presentation_scene_sample(prev, cur, 0.5, &vout, out, 3), 0);
    EXPECT_EQ(vout.matrix[0], 0.0) << "the view was written";
    EXPECT_EQ(out[0].item_id, 0u) << "no sample was";

    // An overflowing vertex fails the call; the samples before it stay written.
    Tri big(2, 0.0);
    // The vertex and the scale are both finite, so the scene accepts and seals them. Their
    // product, 1e600, overflows when the item is sampled.
    big.v[1].x = 1e300;
    big.item.pose.scale[0] = 1e300;
    build_frame(cur, 3, 200, view, {&q, &big});
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(psx_presentation_scene_sample(nullptr, cur, 0.0, &vout, out, 6), 0);
    // The first triangle fills samples 0 to 2. The big item's first vertex has x 0 and does not
    // overflow, so sample 3 is written before sample 4 fails.
    EXPECT_EQ(out[3].item_id, 2u) << "the first vertex of the overflowing item";
    EXPECT_EQ(out[4].item_id, 0u);
}

// The scales are the lengths of the matrix columns, with the sign of a mirror put on x. A rigid
// matrix may be off by up to about 1/256 (0.0039) in column length and still gets scale 1; without
// that flag the columns may be scaled but must be nearly perpendicular. Column 0 of the
// overflowing case has length 1.5e308 times the root of 2, above the largest double.
TEST(PresentationPose, FromMatrixLimits) {
    const double pos[3] = {1, 2, 3};
    struct Case {
        const char* what;
        double m[9];
        int rigid;
        bool ok;
        double scale_x;
    } cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, true, 1.0},
        {"rigid within 1/256", {1.0039, 0, 0, 0, 1, 0, 0, 0, 0.9962}, 1, true, 1.0},
        {"rigid beyond 1/256", {1.004, 0, 0, 0, 1, 0, 0, 0, 1}, 1, false, 0},
        {"scaled", {2, 0, 0, 0, 3, 0, 0, 0, 4}, 0, true, 2.0},
        {"mirror", {-2, 0, 0, 0, 1, 0, 0, 0, 1}, 0, true, -2.0},
        {"mirror in y", {2, 0, 0, 0, -1, 0, 0, 0, 1}, 0, true, -2.0},
        {"rigid mirror", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, false, 0},
        {"skewed 0.0019", {1, 0.0019, 0, 0, 1, 0, 0, 0, 1}, 0, true, 1.0},
        {"skewed 0.0021", {1, 0.0021, 0, 0, 1, 0, 0, 0, 1}, 0, false, 0},
        {"zero column", {0, 0, 0, 0, 1, 0, 0, 0, 1}, 0, false, 0},
        {"tiny column", {1e-13, 0, 0, 0, 1, 0, 0, 0, 1}, 0, false, 0},
        {"NaN", {1, 0, 0, 0, kNaN, 0, 0, 0, 1}, 0, false, 0},
        {"overflowing length", {1.5e308, 0, 0, 1.5e308, 1, 0, 0, 0, 1}, 0, false, 0},
    };
    for (const Case& c : cases) {
        PresentationPose pose = identity_pose();
        // A marker that the given position, with x 1, would overwrite. If it survives, a refused
        // matrix left the output alone.
        pose.position[0] = 99.0;
        EXPECT_EQ(psx_presentation_pose_from_matrix(&pose, c.m, pos, c.rigid), c.ok ? 1 : 0) << c.what;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(pose.scale[0], c.scale_x) << c.what;
            EXPECT_EQ(pose.position[2], 3.0) << c.what;
        } else {
            EXPECT_EQ(pose.position[0], 99.0) << c.what << ": the output is kept";
        }
    }
    const double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double bad_pos[3] = {0, INFINITY, 0};
    PresentationPose pose;
    EXPECT_EQ(psx_presentation_pose_from_matrix(&pose, m, bad_pos, 1), 0);
    EXPECT_EQ(psx_presentation_pose_from_matrix(nullptr, m, pos, 1), 0);
    EXPECT_EQ(psx_presentation_pose_from_matrix(&pose, nullptr, pos, 1), 0);
    // Half-turns about each axis take the three non-trace branches.
    const double turns[3][9] = {{1, 0, 0, 0, -1, 0, 0, 0, -1}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {-1, 0, 0, 0, -1, 0, 0, 0, 1}};
    // A half-turn has w 0 and a unit component on its own axis. The absolute value is compared
    // because either sign describes the same turn.
    for (int axis = 0; axis < 3; ++axis) {
        ASSERT_EQ(psx_presentation_pose_from_matrix(&pose, turns[axis], pos, 1), 1);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::fabs(pose.rotation[i]), i == axis + 1 ? 1.0 : 0.0, 1e-15);
    }
}

TEST(PresentationPose, PointTransforms) {
    PresentationPose pose = identity_pose();
    pose.position[0] = 1.0;
    pose.rotation[0] = 2.0;  // not normalised: the transform normalises
    pose.scale[1] = -2.0;
    const double p[3] = {1, 1, 1};
    double out[3];
    ASSERT_EQ(psx_presentation_pose_point(&pose, p, 0, out), 1);
    // Forward scales, rotates and then adds the position: x is 1 * 1 + 1 = 2 and y is 1 * -2 = -2.
    // The inverse undoes this in reverse order, giving x (1 - 1) / 1 = 0 and y 1 / -2 = -0.5.
    EXPECT_EQ(out[0], 2.0);
    EXPECT_EQ(out[1], -2.0);
    ASSERT_EQ(psx_presentation_pose_point(&pose, p, 1, out), 1);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], -0.5);
    // Tiny but not zero, so the pose itself passes. The inverse divides by it, and 1 / 1e-310 is
    // beyond the range of a double.
    pose.scale[2] = 1e-310;
    ASSERT_EQ(psx_presentation_pose_point(&pose, p, 1, out), 0) << "overflows in z";
    EXPECT_EQ(out[0], 0.0) << "written before the failure";
    const double bad[3] = {kNaN, 0, 0};
    // Restored so that the NaN point is the only reason left for the next call to fail.
    pose.scale[2] = 1.0;
    EXPECT_EQ(psx_presentation_pose_point(&pose, bad, 0, out), 0);
    pose.rotation[0] = 0.0;
    EXPECT_EQ(psx_presentation_pose_point(&pose, p, 0, out), 0) << "invalid pose";
    // A quaternion whose squared length overflows is still a rotation (a half-turn about z here).
    pose = identity_pose();
    pose.rotation[0] = 0.0;
    // The square, 1e400, does not fit a double, so a length taken from the plain sum of squares
    // would be infinite.
    pose.rotation[3] = 1e200;
    const double x1[3] = {1, 0, 0};
    ASSERT_EQ(psx_presentation_pose_point(&pose, x1, 0, out), 1);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(out[1], 0.0);
}

// The phase is (now - prev) / (cur - prev), held at 1 once `now` has passed `cur`: 175 between 100
// and 200 gives 0.75 and 250 gives 1. It is refused before `earliest`, before `prev`, or when
// `prev` is not below `cur`.
TEST(PresentationTiming, PhaseAndExtraSlot) {
    struct PhaseCase {
        uint64_t prev, cur, earliest, now;
        bool ok;
        double phase;
    } phases[] = {
        {100, 200, 150, 120, false, 0}, {100, 200, 150, 150, true, 0.5}, {100, 200, 150, 250, true, 1.0},
        {100, 200, 0, 100, true, 0.0},  {100, 200, 0, 99, false, 0},     {200, 200, 0, 200, false, 0},
        {300, 200, 0, 250, false, 0},   {100, 200, 0, 175, true, 0.75},
    };
    for (const PhaseCase& c : phases) {
        // A value no phase can have, so a refused call is seen to leave the output alone.
        double ph = -7.0;
        EXPECT_EQ(psx_presentation_phase(c.prev, c.cur, c.earliest, c.now, &ph), c.ok ? 1 : 0) << c.now;
        EXPECT_EQ(ph, c.ok ? c.phase : -7.0) << c.now;
    }
    EXPECT_EQ(psx_presentation_phase(100, 200, 0, 150, nullptr), 0);

    // Slot n is at start + n * interval, its deadline is a quarter interval later, and its phase
    // runs from 0.5 to 1 over the frame. For 1000 long and interval 300, slot 2 is at 600 with
    // deadline 675 and phase 0.5 + 0.5 * 0.6 = 0.8. Slot 3 at 900 leaves 100, less than half an
    // interval, and is refused. Slots count from 1. The last row checks that times near the 64-bit
    // limit do not wrap.
    struct SlotCase {
        uint64_t start, end, interval;
        uint32_t n;
        bool ok;
        uint64_t time, deadline;
        double phase;
    } slots[] = {
        {0, 1000, 300, 3, false, 0, 0, 0},
        {0, 1000, 300, 2, true, 600, 675, 0.8},
        {0, 1000, 300, 1, true, 300, 375, 0.65},
        {0, 1000, 300, 4, false, 0, 0, 0},
        {0, 1000, 0, 1, false, 0, 0, 0},
        {0, 1000, 300, 0, false, 0, 0, 0},
        {1000, 1000, 300, 1, false, 0, 0, 0},
        {1000, 10, 300, 1, false, 0, 0, 0},
        // A 120 Hz display under a 60 Hz game: one extra picture half way.
        {5000000, 5000000 + 16666667, 8333333, 1, true, 5000000 + 8333333, 5000000 + 8333333 + 2083333,
         0.5 + 0.5 * 8333333.0 / 16666667.0},
        {5000000, 5000000 + 16666667, 8333333, 2, false, 0, 0, 0},
        {0, UINT64_MAX, UINT64_MAX / 3, 2, true, UINT64_MAX / 3 * 2, UINT64_MAX / 3 * 2 + UINT64_MAX / 12,
         0.5 + 0.5 * (2.0 / 3.0)},
    };
    for (const SlotCase& c : slots) {
        PresentationExtraSlot s{7, 7, 7.0};
        EXPECT_EQ(psx_presentation_extra_slot(c.start, c.end, c.interval, c.n, &s), c.ok ? 1 : 0)
            << c.interval << " n " << c.n;
        if (c.ok) {
            EXPECT_EQ(s.time, c.time);
            EXPECT_EQ(s.deadline, c.deadline);
            EXPECT_DOUBLE_EQ(s.phase, c.phase);
        } else {
            // The slot still holds its starting value, so a refusal writes no time.
            EXPECT_EQ(s.time, 7u);
        }
    }
    EXPECT_EQ(psx_presentation_extra_slot(0, 1000, 300, 2, nullptr), 0);
}

}  // namespace
