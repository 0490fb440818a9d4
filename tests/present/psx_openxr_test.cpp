// The OpenXR front end without a runtime: its answers, the validation of every record, the
// overrides of input, hands and head pose, recentring and the surface copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gl/psx_openxr.h"

namespace {

// The front end under test is a set of free functions whose state outlives a single test, so the
// fixture resets it both before and after each one. An override, pose or test frame left behind
// would otherwise change the answers the next test reads.
class OpenXrFront : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        // Zeros and nulls close the frame that the surface test opens; the null overrides on the
        // next lines likewise mean "clear", not "bad record".
        psx_openxr_test_set_frame(0, 0, 0, nullptr, nullptr);
        psx_openxr_input_override(nullptr);
        psx_openxr_hands_override(nullptr);
        psx_openxr_pose_clear();
        psx_openxr_enable(0);
    }
};

// Builds a record that passes validation as it stands: unit quaternions, flags 3 and a height of
// 1.5 in every pose. Each test then spoils or changes one thing, so a refusal can be pinned on
// that edit.
OpenXrHands hands_record() {
    OpenXrHands h;
    // Fields not set below, such as predicted_time, must be zero and not stack garbage, since the
    // tests compare and validate whole records.
    std::memset(&h, 0, sizeof h);
    h.size = sizeof h;
    h.focused = 1;
    h.origin_valid = 1;
    h.origin_orientation[3] = 1;
    for (auto& hand : h.pose)
        for (OpenXrHandPose& p : hand) {
            p.active = 1;
            p.flags = 3;
            p.orientation[3] = 1;
            p.position[1] = 1.5f;
        }
    return h;
}

// Builds an accepted input record with every control active. Most values differ between hands and
// axes, so a swapped index shows up, and several sit exactly on the upper limit of 1.0, which must
// still be accepted.
OpenXrInput input_record() {
    OpenXrInput in;
    std::memset(&in, 0, sizeof in);
    in.size = sizeof in;
    in.focused = 1;
    in.active[0] = in.active[1] = 1;
    in.stick[0][0] = 0.5f, in.stick[0][1] = -0.25f, in.stick[1][0] = 1.0f, in.stick[1][1] = 1.0f;
    in.trigger[0] = 0.75f, in.trigger[1] = 1.0f;
    in.squeeze[0] = 0.5f, in.squeeze[1] = 0.25f;
    in.trigger_active[0] = in.trigger_active[1] = 1;
    in.squeeze_active[0] = in.squeeze_active[1] = 1;
    in.buttons[0] = 5, in.buttons[1] = 15;
    in.buttons_active[0] = 15, in.buttons_active[1] = 15;
    return in;
}

TEST_F(OpenXrFront, NotCompiledAnswers) {
    EXPECT_EQ(psx_openxr_enable(1), 0);
    OpenXrStats s;
    // The fill makes every byte nonzero, so a byte that psx_openxr_stats fails to write is counted
    // by the loop below.
    std::memset(&s, 0xCC, sizeof s);
    psx_openxr_stats(&s);
    ASSERT_NE(s.stage, nullptr);
    EXPECT_STREQ(s.stage, "not_compiled");
    EXPECT_EQ(s.last_failure, nullptr);
    // Everything apart from the stage is zero.
    OpenXrStats z = s;
    // The stage pointer is the one member expected to be set; it is cleared in the copy so that
    // the byte count covers only the rest.
    z.stage = nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&z);
    size_t nonzero = 0;
    for (size_t i = 0; i < sizeof z; ++i) nonzero += bytes[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_EQ(psx_openxr_session_active(), 0);
    // Switching off succeeds even where switching on is refused, which is what lets the fixture
    // call it unconditionally.
    EXPECT_EQ(psx_openxr_enable(0), 1);

    RenderPose v;
    // A refused view must leave the caller's record alone: struct_size still reads as four 0x5A
    // bytes afterwards.
    std::memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(psx_openxr_begin(320, 240, 100), 0);
    EXPECT_EQ(psx_openxr_view(0, &v), 0);
    EXPECT_EQ(v.struct_size, 0x5A5A5A5Au);
    EXPECT_EQ(psx_openxr_quad(1, 1, 1), 0);
    int called = 0;
    // The callback is passed as a lambda without captures, so it cannot see the local counter; a
    // static pointer gives it a way there. One call would turn called into 1.
    static int* s_called = nullptr;
    s_called = &called;
    EXPECT_EQ(psx_openxr_end(1, [](int, uint32_t, int, int) { return ++*s_called; }), 0);
    EXPECT_EQ(called, 0);
    // The two calls differ only in the third argument, and the answer follows it even with no
    // session.
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 1, 1), 1);
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 0, 1), 0);
    psx_openxr_stats(nullptr);  // nothing to copy into
}

// Each case installs a marked good record, offers an edited one, then reads back. This checks the
// answer and also that a refusal has no side effect.
TEST_F(OpenXrFront, HandsOverrideValidation) {
    struct Case {
        const char* what;
        void (*edit)(OpenXrHands&);
        int ok;
    };
    // The origin's quaternion has a wide tolerance: w = 1.2 gives a squared norm of 1.44 and
    // passes, w = 2 gives 4 and fails. With origin_valid at 0 a finite bad value is ignored, but
    // NaN is still refused. A pose's zero quaternion matters with flags 3 and not with flags 4.
    const Case cases[] = {
        {"valid", [](OpenXrHands&) {}, 1},
        {"origin norm^2 4", [](OpenXrHands& h) { h.origin_orientation[3] = 2; }, 0},
        {"origin norm^2 1.44", [](OpenXrHands& h) { h.origin_orientation[3] = 1.2; }, 1},
        {"size 239", [](OpenXrHands& h) { h.size = 239; }, 0},
        {"focused 2", [](OpenXrHands& h) { h.focused = 2; }, 0},
        {"origin position 100.5", [](OpenXrHands& h) { h.origin_position[0] = 100.5; }, 0},
        {"origin NaN while not valid", [](OpenXrHands& h) { h.origin_valid = 0, h.origin_orientation[0] = NAN; }, 0},
        {"bad origin ignored while not valid", [](OpenXrHands& h) { h.origin_valid = 0, h.origin_orientation[3] = 9; }, 1},
        {"pose flags 16", [](OpenXrHands& h) { h.pose[1][0].flags = 16; }, 0},
        {"pose active 2", [](OpenXrHands& h) { h.pose[0][1].active = 2; }, 0},
        {"pose position inf", [](OpenXrHands& h) { h.pose[0][0].position[2] = INFINITY; }, 0},
        {"pose orientation zero with flags 1", [](OpenXrHands& h) { h.pose[1][1].orientation[3] = 0; }, 0},
        {"pose orientation zero without flags", [](OpenXrHands& h) { h.pose[1][1].orientation[3] = 0, h.pose[1][1].flags = 4; }, 1},
    };
    for (const Case& c : cases) {
        psx_openxr_hands_override(nullptr);
        OpenXrHands h = hands_record();
        // 0.125 is exact in binary and differs from the 0 in hands_record, so the equality test
        // below tells the two records apart without rounding.
        h.pose[0][0].position[0] = 0.125f;  // marks the first accepted override
        ASSERT_EQ(psx_openxr_hands_override(&h), 1);
        OpenXrHands bad = hands_record();
        c.edit(bad);
        EXPECT_EQ(psx_openxr_hands_override(&bad), c.ok) << c.what;
        OpenXrHands got;
        // The caller states the size before reading; a record with the wrong size gets 0 and no
        // snapshot.
        got.size = sizeof got;
        ASSERT_EQ(psx_openxr_hands(&got), 1);
        // Holds for refused cases too, because the marked override is still in force.
        EXPECT_EQ(got.synthetic, 1u);
        if (!c.ok) {
            EXPECT_EQ(got.pose[0][0].position[0], 0.125f) << c.what << ": the previous override stays";
        }
    }
    EXPECT_EQ(psx_openxr_hands_override(nullptr), 1);
}

TEST_F(OpenXrFront, HandSnapshotsAndSequences) {
    OpenXrHands got;
    // One byte short of the 240 the record takes, so it must be refused.
    got.size = 239;
    EXPECT_EQ(psx_openxr_hands(&got), 0);
    EXPECT_EQ(psx_openxr_hands(nullptr), 0);
    got.size = sizeof got;
    ASSERT_EQ(psx_openxr_hands(&got), 1);
    EXPECT_EQ(got.size, 240u);
    // With no override in force the age reads as all ones, not as 0, which would look like a fresh
    // pose.
    EXPECT_EQ(got.age_ms, 0xFFFFFFFFu);
    EXPECT_EQ(got.synthetic, 0u);
    // Sequences are compared with this starting value and not with fixed numbers, so the test does
    // not depend on what ran before it.
    const uint64_t seq0 = got.sequence;

    // Recentring returns the new sequence, and the next snapshot must carry that same number so a
    // caller can match the two.
    const uint64_t seq1 = psx_openxr_recenter();
    EXPECT_GT(seq1, seq0);
    ASSERT_EQ(psx_openxr_hands(&got), 1);
    EXPECT_EQ(got.sequence, seq1);

    // Unfocused: accepted, but no pose survives.
    OpenXrHands h = hands_record();
    h.focused = 0;
    // A recognisable value that shows the unfocused record was really taken in, although its poses
    // are dropped.
    h.predicted_time = 77;
    ASSERT_EQ(psx_openxr_hands_override(&h), 1);
    ASSERT_EQ(psx_openxr_hands(&got), 1);
    EXPECT_GT(got.sequence, seq1);
    EXPECT_EQ(got.predicted_time, 77u);
    for (auto& hand : got.pose)
        for (OpenXrHandPose& p : hand) {
            OpenXrHandPose zero;
            std::memset(&zero, 0, sizeof zero);
            // The whole pose is compared, so active and flags must be cleared along with the
            // position of 1.5.
            EXPECT_EQ(0, std::memcmp(&p, &zero, sizeof p));
        }
    // Focused: only the inactive pose is cleared.
    h = hands_record();
    h.pose[1][0].active = 0;
    ASSERT_EQ(psx_openxr_hands_override(&h), 1);
    ASSERT_EQ(psx_openxr_hands(&got), 1);
    EXPECT_EQ(got.pose[1][0].flags, 0u);
    EXPECT_EQ(got.pose[1][1].flags, 3u);
    EXPECT_EQ(got.pose[0][0].position[1], 1.5f);
}

TEST_F(OpenXrFront, InputOverrideValidation) {
    struct Case {
        const char* what;
        void (*edit)(OpenXrInput&);
        int ok;
    };
    // Stick axes are limited one by one: (1, 1) has a length of about 1.41 and still passes.
    // Button masks hold four bits, so 15 is the largest value and 16 the first refused. Sequence
    // and synthetic may hold anything, since the front end fills in its own on reading.
    const Case cases[] = {
        {"trigger 1.0001", [](OpenXrInput& in) { in.trigger[1] = 1.0001f; }, 0},
        {"stick (1, 1)", [](OpenXrInput& in) { in.stick[0][0] = in.stick[0][1] = 1; }, 1},
        {"stick -1.01", [](OpenXrInput& in) { in.stick[1][1] = -1.01f; }, 0},
        {"squeeze NaN", [](OpenXrInput& in) { in.squeeze[0] = NAN; }, 0},
        {"trigger -0.1", [](OpenXrInput& in) { in.trigger[0] = -0.1f; }, 0},
        {"size 95", [](OpenXrInput& in) { in.size = 95; }, 0},
        {"active 2", [](OpenXrInput& in) { in.active[1] = 2; }, 0},
        {"buttons 16", [](OpenXrInput& in) { in.buttons[0] = 16; }, 0},
        {"buttons_active 16", [](OpenXrInput& in) { in.buttons_active[1] = 16; }, 0},
        {"squeeze_active 2", [](OpenXrInput& in) { in.squeeze_active[1] = 2; }, 0},
        {"sequence and synthetic are free", [](OpenXrInput& in) { in.sequence = ~0ull, in.synthetic = 9; }, 1},
    };
    for (const Case& c : cases) {
        OpenXrInput good = input_record();
        // Differs from the 0.75 in input_record, so a refused record that leaked through would be
        // seen.
        good.trigger[0] = 0.125f;
        ASSERT_EQ(psx_openxr_input_override(&good), 1);
        OpenXrInput in = input_record();
        c.edit(in);
        EXPECT_EQ(psx_openxr_input_override(&in), c.ok) << c.what;
        OpenXrInput got;
        got.size = sizeof got;
        ASSERT_EQ(psx_openxr_input(&got), 1);
        if (!c.ok) {
            EXPECT_EQ(got.trigger[0], 0.125f) << c.what << ": the previous override stays";
        }
    }
}

TEST_F(OpenXrFront, InputSnapshots) {
    OpenXrInput got;
    got.size = 97;
    EXPECT_EQ(psx_openxr_input(&got), 0);
    got.size = sizeof got;
    ASSERT_EQ(psx_openxr_input(&got), 1);
    EXPECT_EQ(got.synthetic, 0u);
    const uint64_t seq = got.sequence;

    OpenXrInput in = input_record();
    // Each kind of control has its own gate. Clearing active for hand 1 zeroes its stick, yet its
    // squeeze of 0.25 and buttons of 15 survive below because their own flags stay set.
    in.active[1] = 0;
    in.squeeze_active[0] = 0;
    in.buttons_active[0] = 4;
    ASSERT_EQ(psx_openxr_input_override(&in), 1);
    ASSERT_EQ(psx_openxr_input(&got), 1);
    // Exactly one step: the accepted override advances the sequence, and the reads around it do
    // not.
    EXPECT_EQ(got.sequence, seq + 1);
    EXPECT_EQ(got.synthetic, 1u);
    EXPECT_EQ(got.stick[0][0], 0.5f);
    EXPECT_EQ(got.stick[0][1], -0.25f);
    EXPECT_EQ(got.stick[1][0], 0.0f);
    EXPECT_EQ(got.stick[1][1], 0.0f);
    EXPECT_EQ(got.squeeze[0], 0.0f);
    EXPECT_EQ(got.squeeze[1], 0.25f);
    EXPECT_EQ(got.buttons[0], 4u);  // 5 & 4
    EXPECT_EQ(got.buttons[1], 15u);
    OpenXrInput snap;
    // This call needs no size set beforehand and must return the very bytes of the last read.
    psx_openxr_input_snapshot(&snap);
    EXPECT_EQ(0, std::memcmp(&snap, &got, sizeof snap));

    // Unfocused: controller state is withheld and the hands are reset.
    OpenXrHands h = hands_record();
    ASSERT_EQ(psx_openxr_hands_override(&h), 1);
    // The hands override is cleared before the baseline is read, so the later rise in sequence
    // comes from the input losing focus and not from this call.
    psx_openxr_hands_override(nullptr);
    OpenXrHands before;
    before.size = sizeof before;
    psx_openxr_hands(&before);
    in.focused = 0;
    ASSERT_EQ(psx_openxr_input_override(&in), 1);
    ASSERT_EQ(psx_openxr_input(&got), 1);
    EXPECT_EQ(got.stick[0][0], 0.0f);
    EXPECT_EQ(got.trigger[0], 0.0f);
    EXPECT_EQ(got.buttons[1], 0u);
    // Only the control values are withheld; the active flag still passes through.
    EXPECT_EQ(got.active[0], 1u);
    OpenXrHands after;
    after.size = sizeof after;
    psx_openxr_hands(&after);
    EXPECT_GT(after.sequence, before.sequence);

    // Shutdown forgets the snapshot but keeps the override data... which a null clears.
    psx_openxr_shutdown();
    psx_openxr_input_snapshot(&snap);
    EXPECT_EQ(snap.sequence, 0u);
    ASSERT_EQ(psx_openxr_input(&got), 1);
    EXPECT_EQ(got.synthetic, 0u) << "the override flag goes with the shutdown";
}

TEST_F(OpenXrFront, HeadPoseOverride) {
    // Both limits are inclusive: 90 degrees and 10 units pass, and the smallest step tried beyond
    // them fails.
    EXPECT_EQ(psx_openxr_pose_pitch_override(90), 1);
    EXPECT_EQ(psx_openxr_pose_pitch_override(90.5), 0);
    EXPECT_EQ(psx_openxr_pose_pitch_override(NAN), 0);
    EXPECT_EQ(psx_openxr_pose_override(0, 10, 0), 1);
    EXPECT_EQ(psx_openxr_pose_override(0, 10.01, 0), 0);
    // Replaces the (0, 10, 0) accepted above and does not add to it: the first eye's y becomes 2 -
    // 0.25 = 1.75.
    ASSERT_EQ(psx_openxr_pose_override(0.5, -0.25, 1), 1);
    ASSERT_EQ(psx_openxr_pose_pitch_override(30), 1);
    // Quaternions are in x, y, z, w order. The second is a unit one, as 0.36 + 0.64 = 1, and turns
    // about y so that the order of multiplication matters.
    float q[2][4] = {{0, 0, 0, 1}, {0, 0.6f, 0, 0.8f}};
    float p[2][3] = {{1, 2, 3}, {-1, 0, 0}};
    psx_openxr_pose_bob(q, p);
    EXPECT_FLOAT_EQ(p[0][0], 1.5f);
    EXPECT_FLOAT_EQ(p[0][1], 1.75f);
    EXPECT_FLOAT_EQ(p[1][2], 1.0f);
    // A quaternion holds half the angle, so a pitch of 30 degrees uses 15 degrees, or pi / 12: s
    // is about 0.259 and c about 0.966.
    const double s = std::sin(M_PI / 12), c = std::cos(M_PI / 12);
    EXPECT_NEAR(q[0][0], s, 1e-6);
    EXPECT_NEAR(q[0][3], c, 1e-6);
    // r q for q = (0, 0.6, 0, 0.8): y' = c y, z' = s y, w' = c w, x' = s w.
    EXPECT_NEAR(q[1][0], s * 0.8, 1e-6);
    EXPECT_NEAR(q[1][1], c * 0.6, 1e-6);
    // The positive sign fixes the order: the pitch is applied on the left. Multiplying the other
    // way round would give -s * 0.6.
    EXPECT_NEAR(q[1][2], s * 0.6, 1e-6);
    EXPECT_NEAR(q[1][3], c * 0.8, 1e-6);
    psx_openxr_pose_clear();
    psx_openxr_pose_bob(q, p);
    // An override still in force would have added another 0.5 and given 2.0.
    EXPECT_FLOAT_EQ(p[0][0], 1.5f);
}

// The record only borrows the pixels, so the vector must outlive it and must not be reallocated
// while the record is in use. Index and flags stay 0 from the memset.
OpenXrSurface surface_record(const std::vector<uint8_t>& px, uint32_t w, uint32_t h) {
    OpenXrSurface s;
    std::memset(&s, 0, sizeof s);
    s.size = sizeof s;
    s.width = w, s.height = h;
    s.position[2] = -1;
    s.orientation[3] = 1;
    s.width_m = s.height_m = 0.5f;
    s.pixels = px.data();
    return s;
}

TEST_F(OpenXrFront, SurfacesAreValidatedAndCopiedOnlyIntoAnOpenFrame) {
    std::vector<uint8_t> px(8 * 4 * 4, 0x33);
    const OpenXrSurface good = surface_record(px, 8, 4);
    struct Case {
        const char* what;
        void (*edit)(OpenXrSurface&);
        int ok;
    };
    // The quaternion tolerance is much tighter here than for the hands' origin: a squared norm of
    // 1.009 passes and 1.02 fails.
    const Case cases[] = {
        {"valid", [](OpenXrSurface&) {}, 1},
        {"size 63", [](OpenXrSurface& s) { s.size = 63; }, 0},
        {"index 2", [](OpenXrSurface& s) { s.index = 2; }, 0},
        {"width 1025", [](OpenXrSurface& s) { s.width = 1025; }, 0},
        {"height 0", [](OpenXrSurface& s) { s.height = 0; }, 0},
        {"flags 2", [](OpenXrSurface& s) { s.flags = 2; }, 0},
        {"position 100.5", [](OpenXrSurface& s) { s.position[0] = 100.5f; }, 0},
        {"norm^2 1.02", [](OpenXrSurface& s) { s.orientation[3] = std::sqrt(1.02f); }, 0},
        {"norm^2 1.009", [](OpenXrSurface& s) { s.orientation[3] = std::sqrt(1.009f); }, 1},
        {"width_m 0.0009", [](OpenXrSurface& s) { s.width_m = 0.0009f; }, 0},
        {"height_m 2.01", [](OpenXrSurface& s) { s.height_m = 2.01f; }, 0},
        {"no pixels", [](OpenXrSurface& s) { s.pixels = nullptr; }, 0},
    };
    for (const Case& c : cases) {
        OpenXrSurface s = good;
        c.edit(s);
        EXPECT_EQ(psx_openxr_surface_valid(&s), c.ok) << c.what;
    }
    EXPECT_EQ(psx_openxr_surface_valid(nullptr), 0);

    // No session: a valid surface is refused and nothing is kept.
    OpenXrSurface got;
    // Passing validation is not enough; the same record is taken further down once a frame is
    // open.
    EXPECT_EQ(psx_openxr_surface(&good), 0);
    EXPECT_EQ(psx_openxr_surface_get(0, &got), 0);

    // A frame a runtime would have opened: the pixels are copied, not borrowed.
    psx_openxr_test_set_frame(1, 1, 0, nullptr, nullptr);
    ASSERT_EQ(psx_openxr_surface(&good), 1);
    // Assigning the same number of bytes overwrites the vector in place, so a borrowed pointer
    // would now read 0x77 and not 0x33.
    px.assign(px.size(), 0x77);
    ASSERT_EQ(psx_openxr_surface_get(0, &got), 1);
    EXPECT_NE(got.pixels, static_cast<const void*>(px.data()));
    EXPECT_EQ(static_cast<const uint8_t*>(got.pixels)[0], 0x33);
    // Slot 1 is a valid index that was never filled and slot 2 is out of range; both simply answer
    // 0.
    EXPECT_EQ(psx_openxr_surface_get(1, &got), 0);
    EXPECT_EQ(psx_openxr_surface_get(2, &got), 0);
    OpenXrStats st;
    psx_openxr_stats(&st);
    // The surface refused before the frame was opened is not counted.
    EXPECT_EQ(st.surface_uploads, 1u);
    // A larger surface grows the copy.
    std::vector<uint8_t> big(64 * 32 * 4, 0x44);
    // Uses slot 0 again, growing it from 8 * 4 * 4 = 128 bytes to 64 * 32 * 4 = 8192. Reading the
    // last byte below shows that the copy reached the new end.
    OpenXrSurface b = surface_record(big, 64, 32);
    ASSERT_EQ(psx_openxr_surface(&b), 1);
    ASSERT_EQ(psx_openxr_surface_get(0, &got), 1);
    EXPECT_EQ(got.width, 64u);
    EXPECT_EQ(static_cast<const uint8_t*>(got.pixels)[64 * 32 * 4 - 1], 0x44);
    // Shutdown lets go of the copies.
    psx_openxr_shutdown();
    EXPECT_EQ(psx_openxr_surface_get(0, &got), 0);
}

}  // namespace
