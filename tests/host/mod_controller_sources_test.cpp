// Mod controller sources, pad transforms, the resolver and the hand-off to the serial port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/mod_controller_sources.h"
#include "sio/sio.h"
#include "sio/sio_pad.h"
#include "sio/sio_test_util.h"

namespace {

// Follows a pad from mod callbacks to the serial port. A registered source is sampled once per
// frame, pad_ext_resolve combines it with the local device, a registered transform may rewrite the
// result, and psx_pad_apply_to_sio hands the finished PsxNetPad on. The test callbacks answer from
// the g_source and g_xf globals, which tests set before each call. Registrations outlive a test
// and a removed one owes a neutral frame, so the fixture drains both ports before and after.
// Button words are active low: 0xFFFF means nothing is pressed.
int g_source_calls;
DAZOvoControllerState g_source_state;
int g_source_answer;
DAZOvoPadOutput g_xf_out;
int g_xf_answer;
// A copy, so tests can look at the frame after the transform call has returned.
DAZOvoPadFrame g_xf_seen;

// Writes the state even when the answer is 0, which lets a test show that a zero answer wins over
// pressed buttons.
int test_source(unsigned, DAZOvoControllerState* st) {
    ++g_source_calls;
    *st = g_source_state;
    return g_source_answer;
}

// Leaves out untouched when the answer is 0, so whatever the caller filled in beforehand becomes
// the result.
int test_transform(const DAZOvoPadFrame* frame, DAZOvoPadOutput* out, const DAZOvoPadTransform*, unsigned) {
    g_xf_seen = *frame;
    if (g_xf_answer) *out = g_xf_out;
    return g_xf_answer;
}

// Bit n of allowed permits pad type n, and initial is a type number: 0x9 permits types 0 and 3. 24
// is the struct size that registration expects.
DAZOvoPadTransform transform(uint32_t allowed, uint32_t initial) { return {24, allowed, initial, test_transform}; }

class ModControllerSources : public ::testing::Test {
protected:
    void SetUp() override {
        g_source_calls = 0;
        g_source_state = {28, 0xFFFF, 128, 128, 128, 128, 1};
        g_source_answer = 1;
        g_xf_answer = 1;
        g_xf_out = {40, 0xFFFF, 1, 128, 128, 128, 128, 0, 0, 0};
        drain();
    }
    void TearDown() override { drain(); }
    // Removes everything and takes the owed neutral frames, so the next test starts clean.
    static void drain() {
        // Resetting alone is not enough: a removed registration still delivers one neutral frame
        // on its port. The loop takes it for both ports, and the last begin step opens a new frame
        // so that no cached sample is left for the test.
        mod_controller_source_reset();
        mod_pad_transform_reset();
        DAZOvoControllerState st;
        DAZOvoPadFrame frame{};
        DAZOvoPadOutput out;
        for (unsigned port = 0; port < 2; ++port) {
            mod_controller_source_begin_frame();
            mod_controller_source_sample(port, &st, nullptr);
            mod_pad_transform_run(port, &frame, nullptr, &out);
        }
        mod_controller_source_begin_frame();
    }
};

TEST_F(ModControllerSources, SourceIsSampledOncePerFrameAndValidated) {
    // Ports are 0 and 1; 2 is the first one refused.
    ASSERT_EQ(psx_mod_set_controller_source(2, test_source), 0);
    ASSERT_EQ(psx_mod_set_controller_source(0, test_source), 1);
    EXPECT_EQ(mod_controller_source_present(0), 1);
    EXPECT_EQ(mod_controller_source_connected(0), 1);
    g_source_state = {28, 0xBFFF, 0, 255, 10, 20, 0};  // digital: sticks forced to centre
    DAZOvoControllerState st{};
    // A value the call would not produce, so the 0 checked below must have been written by it.
    int released = 7;
    ASSERT_EQ(mod_controller_source_sample(0, &st, &released), 1);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(st.buttons, 0xBFFFu);
    EXPECT_EQ(st.lx, 128u);
    EXPECT_EQ(st.ly, 128u);
    // Changed in the middle of a frame: the source is not asked again until the next begin step,
    // so this word shows up only after it.
    g_source_state.buttons = 0xFFFF;
    ASSERT_EQ(mod_controller_source_sample(0, &st, &released), 1);
    EXPECT_EQ(st.buttons, 0xBFFFu);  // the cached state of this frame
    EXPECT_EQ(g_source_calls, 1);
    mod_controller_source_begin_frame();
    mod_controller_source_sample(0, &st, &released);
    EXPECT_EQ(st.buttons, 0xFFFFu);
    EXPECT_EQ(g_source_calls, 2);

    // A zero answer and each kind of invalid state deliver the neutral state.
    const DAZOvoControllerState bad[] = {
        {32, 0xBFFF, 128, 128, 128, 128, 1}, {28, 0x10000, 128, 128, 128, 128, 1},
        {28, 0xBFFF, 256, 128, 128, 128, 1}, {28, 0xBFFF, 128, 128, 128, 128, 2},
    };
    testing::internal::CaptureStderr();
    for (const auto& b : bad) {
        g_source_state = b;
        mod_controller_source_begin_frame();
        // A bad state still returns 1: the source keeps its port and delivers a neutral pad
        // instead of vanishing.
        ASSERT_EQ(mod_controller_source_sample(0, &st, &released), 1);
        EXPECT_EQ(st.buttons, 0xFFFFu);
        EXPECT_EQ(st.analog, 1u);
    }
    testing::internal::GetCapturedStderr();
    g_source_answer = 0;
    g_source_state = {28, 0xBFFF, 128, 128, 128, 128, 1};
    mod_controller_source_begin_frame();
    mod_controller_source_sample(0, &st, &released);
    EXPECT_EQ(st.buttons, 0xFFFFu);
    EXPECT_EQ(mod_controller_source_sample(0, nullptr, &released), 0);
    // Only port 0 has a source, so port 1 reports none.
    EXPECT_EQ(mod_controller_source_sample(1, &st, &released), 0);
}

TEST_F(ModControllerSources, InvalidStateMessagesAreRateLimited) {
    psx_mod_set_controller_source(1, test_source);
    g_source_state.struct_size = 32;
    DAZOvoControllerState st;
    testing::internal::CaptureStderr();
    // The message appears on the 1st, 601st and 1201st bad frame, so 1201 frames are the fewest
    // that give three lines and show the spacing of 600 twice.
    for (int i = 0; i < 1201; ++i) {
        mod_controller_source_begin_frame();
        mod_controller_source_sample(1, &st, nullptr);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // The message counts players from 0, so "player 1" is port 1. Each search starts one character
    // after the last match, or it would find the same line forever.
    for (size_t at = err.find("corvantix: mod controller source (player 1)"); at != std::string::npos;
         at = err.find("corvantix: mod controller source", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    EXPECT_NE(err.find("(struct_size 32, expected 28;"), std::string::npos);
    EXPECT_NE(err.find("delivering neutral (601 so far)"), std::string::npos);
    EXPECT_NE(err.find("delivering neutral (1201 so far)"), std::string::npos);
}

TEST_F(ModControllerSources, RemovedSourceOwesExactlyOneReleasedFrame) {
    psx_mod_set_controller_source(0, test_source);
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 2), 0);
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 0), 1);
    // A disconnected source stays registered; only the removal below makes the connection call
    // fail.
    EXPECT_EQ(mod_controller_source_connected(0), 0);
    psx_mod_set_controller_source(0, nullptr);
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 1), 0);

    struct Calls {
        int release = 0, capture = 0;
    } calls;
    PadExtOps ops{};
    ops.user = &calls;
    ops.source_sample = [](void*, int port, DAZOvoControllerState* st, int* rel) {
        return mod_controller_source_sample(static_cast<unsigned>(port), st, rel);
    };
    ops.source_release = [](void* u, int, PsxNetPad* pad) {
        ++static_cast<Calls*>(u)->release;
        *pad = PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    };
    ops.capture_local = [](void* u, int, PsxNetPad*, int) {
        ++static_cast<Calls*>(u)->capture;
        // The local device has nothing to offer, so once the released frame is used up the
        // resolver returns 0.
        return 0;
    };
    PsxNetPad pad{};
    mod_controller_source_begin_frame();
    EXPECT_EQ(pad_ext_resolve(&ops, 0, &pad), 1);
    EXPECT_EQ(calls.release, 1);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    mod_controller_source_begin_frame();
    // Over both frames the release and the local capture each ran once, so the released frame is
    // given a single time and then the local device is asked.
    EXPECT_EQ(pad_ext_resolve(&ops, 0, &pad), 0);  // nothing from the next frame on
    EXPECT_EQ(calls.release, 1);
    EXPECT_EQ(calls.capture, 1);
}

TEST_F(ModControllerSources, TransformRegistrationIsChecked) {
    // In order: initial type 0 not permitted by 0x2; a valid pair; no type permitted; a bit above
    // type 3; initial type 4 out of range; a wrong struct size; no callback.
    const struct { DAZOvoPadTransform xf; int accepted; } cases[] = {
        {transform(0x2, 0), 0}, {transform(0x9, 3), 1}, {transform(0x0, 0), 0},
        {transform(0x10, 0), 0}, {transform(0x1, 4), 0}, {{20, 0x1, 0, test_transform}, 0},
        {{24, 0x1, 0, nullptr}, 0},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        EXPECT_EQ(psx_mod_set_pad_transform(1, &c.xf), c.accepted) << c.xf.allowed_types << " " << c.xf.initial_type;
        // Removes an accepted transform again, so each row starts with an empty port.
        psx_mod_set_pad_transform(1, nullptr);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvantix: mod pad transform (player 1) rejected: struct_size 24 (expected 24), callback set, "
                       "allowed_types 0x2, initial_type 0\n"),
              std::string::npos);
    EXPECT_NE(err.find("callback NULL"), std::string::npos);
    const DAZOvoPadTransform ok = transform(0x9, 3);
    EXPECT_EQ(psx_mod_set_pad_transform(2, &ok), 0);
    // 0xFFFFFFFF stands for no transform, because 0 is a real type.
    EXPECT_EQ(mod_pad_transform_initial_type(0), 0xFFFFFFFFu);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &ok), 1);
    EXPECT_EQ(mod_pad_transform_initial_type(0), 3u);
}

TEST_F(ModControllerSources, TransformOutputIsValidatedAndRemovalOwesNeutral) {
    const DAZOvoPadTransform xf = transform(0x1, 0);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &xf), 1);
    const DAZOvoPadFrame frame{44, 0, 0xFFF7, {1, 2, 3, 4}, 0, 0, 0, 0};
    DAZOvoPadOutput out{};
    // A zero answer still counts as a run: the output keeps the frame's own word 0xFFF7 and its
    // first axis 1.
    g_xf_answer = 0;
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFF7u);  // unchanged pre-fill
    EXPECT_EQ(out.lx, 1u);
    g_xf_answer = 1;
    g_xf_out = {40, 0x1234, 0, 9, 9, 9, 9, 0, 0, 0};
    mod_pad_transform_run(0, &frame, nullptr, &out);
    EXPECT_EQ(out.buttons, 0x1234u);
    // 0x1 permits type 0 only. The word 0x1234 was accepted a moment ago, but one bad field
    // replaces the whole output with neutral.
    g_xf_out.type = 2;  // not among the allowed types
    testing::internal::CaptureStderr();
    mod_pad_transform_run(0, &frame, nullptr, &out);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.buttons, 0xFFFFu);
    EXPECT_EQ(out.lx, 128u);
    EXPECT_NE(err.find("returned an invalid frame (struct_size 40, type 2, buttons 0x1234); delivering neutral (1 so far)"),
              std::string::npos);

    // Removal owes one neutral frame, so that buttons held by the transform are let go; the second
    // run finds nothing and returns 0.
    psx_mod_set_pad_transform(0, nullptr);
    EXPECT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFFu);
    EXPECT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 0);
}

// A resolver host whose local device is a fixed pad.
struct LocalHost {
    PsxNetPad local{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    // Non-zero makes the resolver treat the frame as guarded.
    int guard = 0;
    int mouse_resets = 0;
};

// Stores the raw pointer as user data, so the LocalHost has to outlive the table. The source hooks
// stay null, which leaves the local device as the only input.
PadExtOps local_ops(LocalHost* h) {
    PadExtOps ops{};
    ops.user = h;
    ops.guard_active = [](void* u) { return static_cast<LocalHost*>(u)->guard; };
    ops.capture_local = [](void* u, int, PsxNetPad* pad, int) {
        *pad = static_cast<LocalHost*>(u)->local;
        return 1;
    };
    ops.mouse_reset = [](void* u) { ++static_cast<LocalHost*>(u)->mouse_resets; };
    ops.pad_transform = [](void*, int port, const DAZOvoPadFrame* f, const DAZOvoPadOutput* in, DAZOvoPadOutput* out) {
        return mod_pad_transform_run(static_cast<unsigned>(port), f, in, out);
    };
    return ops;
}

TEST_F(ModControllerSources, TransformRewritesThePadUnlessGuarded) {
    const DAZOvoPadTransform xf = transform(0xF, 0);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &xf), 1);
    LocalHost host;
    host.local = PsxNetPad{0xFFFE, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    const PadExtOps ops = local_ops(&host);
    const struct {
        DAZOvoPadOutput out;
        int guard;
        uint16_t buttons;
        uint8_t kind;
        std::vector<uint8_t> axes;
    } cases[] = {
        {{40, 0xBFFF, 1, 10, 20, 30, 40, 1, 2, 3}, 0, 0xBFFF, 1, {10, 20, 30, 40}},
        {{40, 0xBFFF, 3, 10, 20, 30, 40, 1, 2, 3}, 0, 0xBFFF, 3, {10, 3, 1, 2}},
        {{40, 0xBFFF, 0, 10, 20, 30, 40, 1, 2, 3}, 0, 0xBFFF, 0, {0x80, 0x80, 0x80, 0x80}},
        {{40, 0xBFFF, 1, 10, 20, 30, 40, 1, 2, 3}, 1, 0xFFFF, 1, {0x80, 0x80, 0x80, 0x80}},
        {{40, 0xBFFF, 3, 10, 20, 30, 40, 1, 2, 3}, 1, 0xFFFF, 3, {0x80, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        g_xf_out = c.out;
        host.guard = c.guard;
        PsxNetPad pad{};
        ASSERT_EQ(pad_ext_resolve(&ops, 0, &pad), 1);
        EXPECT_EQ(pad.buttons, c.buttons) << int(c.out.type) << " " << c.guard;
        EXPECT_EQ(pad.kind, c.kind);
        EXPECT_EQ(std::vector<uint8_t>(pad.axes, pad.axes + 4), c.axes) << int(c.out.type) << " " << c.guard;
        EXPECT_EQ(g_xf_seen.buttons, 0xFFFEu);
        // Flag 8 marks frames in which a source took part; here only the local pad did.
        EXPECT_EQ(g_xf_seen.flags & 8u, 0u);
    }
    // Guarded frames and NeGcon pads reset the local mouse on port 0.
    EXPECT_EQ(host.mouse_resets, 3);
}

TEST_F(ModControllerSources, TransformOverAFinishedFrame) {
    // No transform: the frame stays as it is.
    PsxNetPad pad{0xFFFE, {1, 2, 3, 4}, 1, 1};
    EXPECT_EQ(mod_pad_transform_apply(0, &pad), 0);
    EXPECT_EQ(pad.buttons, 0xFFFE);
    EXPECT_EQ(pad.axes[3], 4);
    const DAZOvoPadTransform xf = transform(0xF, 0);
    ASSERT_EQ(psx_mod_set_pad_transform(1, &xf), 1);
    g_xf_out = {40, 0xBFFF, 3, 10, 20, 30, 40, 1, 2, 3};
    EXPECT_EQ(mod_pad_transform_apply(1, &pad), 1);
    // The transform saw the frame as it was and its NeGcon answer is packed as the pad carries it.
    EXPECT_EQ(g_xf_seen.port, 1u);
    EXPECT_EQ(g_xf_seen.buttons, 0xFFFEu);
    EXPECT_EQ(g_xf_seen.axes[0], 1u);
    EXPECT_EQ(pad.buttons, 0xBFFF);
    EXPECT_EQ(pad.kind, 3);
    EXPECT_EQ(std::vector<uint8_t>(pad.axes, pad.axes + 4), (std::vector<uint8_t>{10, 3, 1, 2}));
    // There is no port 2, so the pad is left to the caller and 0 is returned.
    EXPECT_EQ(mod_pad_transform_apply(2, &pad), 0);
}

TEST_F(ModControllerSources, SourceButtonsCombineWithTheLocalDevice) {
    psx_mod_set_controller_source(1, test_source);
    g_source_state = {28, 0xEFFF, 1, 2, 3, 4, 1};
    const DAZOvoPadTransform xf = transform(0x3, 1);
    psx_mod_set_pad_transform(1, &xf);
    // The transform declines, so the checks below see the combined pad itself, while g_xf_seen
    // still records what it was offered.
    g_xf_answer = 0;
    LocalHost host;
    host.local.buttons = 0xBFFF;
    PadExtOps ops = local_ops(&host);
    ops.source_sample = [](void*, int port, DAZOvoControllerState* st, int* rel) {
        return mod_controller_source_sample(static_cast<unsigned>(port), st, rel);
    };
    // Fills kind, axes and valid but not the buttons, so the word checked below can only come from
    // the resolver.
    ops.source_resolve = [](void*, int, const DAZOvoControllerState* st, int, PsxNetPad* pad) {
        pad->kind = 1;
        pad->axes[0] = static_cast<uint8_t>(st->lx), pad->axes[1] = static_cast<uint8_t>(st->ly);
        pad->axes[2] = static_cast<uint8_t>(st->rx), pad->axes[3] = static_cast<uint8_t>(st->ry);
        pad->valid = 1;
    };
    PsxNetPad pad{};
    ASSERT_EQ(pad_ext_resolve(&ops, 1, &pad), 1);
    // Active-low words combine with AND: 0xEFFF & 0xBFFF = 0xAFFF, so a button pressed on either
    // side stays pressed.
    EXPECT_EQ(pad.buttons, 0xAFFF);
    EXPECT_EQ(pad.axes[3], 4);
    EXPECT_EQ(g_xf_seen.flags & 8u, 8u);
}

TEST_F(ModControllerSources, NormalizeSnapsNearCentreAxes) {
    // Axes less than 24 from the centre 128 snap to it: 150 is 22 away and 105 is 23, while 152
    // and 104 are exactly 24 away and stay.
    PsxNetPad analog{0xFFFF, {150, 152, 104, 105}, 1, 0};
    psx_netplay_normalize_pad(&analog);
    EXPECT_EQ(std::vector<uint8_t>(analog.axes, analog.axes + 4), (std::vector<uint8_t>{128, 152, 104, 128}));
    EXPECT_EQ(analog.valid, 1);
    // An unknown kind falls back to digital, and a digital pad has centred axes whatever it
    // carried.
    PsxNetPad odd{0xFFFF, {1, 2, 3, 4}, 7, 0};
    psx_netplay_normalize_pad(&odd);
    EXPECT_EQ(odd.kind, 0);
    EXPECT_EQ(std::vector<uint8_t>(odd.axes, odd.axes + 4), (std::vector<uint8_t>{0x80, 0x80, 0x80, 0x80}));
    // Only the first axis, the twist, snaps; the others are button pressures, for which 128 is no
    // centre.
    PsxNetPad negcon{0xFFFF, {120, 120, 120, 120}, 3, 0};
    psx_netplay_normalize_pad(&negcon);
    EXPECT_EQ(std::vector<uint8_t>(negcon.axes, negcon.axes + 4), (std::vector<uint8_t>{128, 120, 120, 120}));
    psx_netplay_normalize_pad(nullptr);

    // All gates at zero means live. A single set flag is enough to stop it, and a null pointer
    // counts as not live.
    PadExtLiveGates gates{};
    EXPECT_EQ(pad_ext_live(&gates), 1);
    gates.flag[10] = 1;
    EXPECT_EQ(pad_ext_live(&gates), 0);
    EXPECT_EQ(pad_ext_live(nullptr), 0);
}

TEST_F(ModControllerSources, ApplyingAFrameReachesTheSerialPort) {
    sio_test::boot();
    sio_set_pad_connected(0, 1);
    const PsxNetPad analog{0xBFFF, {0x11, 0x22, 0x33, 0x44}, 1, 1};
    psx_pad_apply_to_sio(0, &analog);
    uint8_t pkt[34];
    ASSERT_EQ(sio_read_pad_packet(0, pkt), 8);
    EXPECT_EQ(pkt[1], 0x73);
    EXPECT_EQ(pkt[2] | (pkt[3] << 8), 0xBFFF);
    // The packet carries the right stick before the left, the reverse of the pad's axes. The
    // button word sits in bytes 2 and 3, low byte first.
    EXPECT_EQ(std::vector<uint8_t>(pkt + 4, pkt + 8), (std::vector<uint8_t>{0x33, 0x44, 0x11, 0x22}));

    // NeGcon axes (twist, L, I, II) land as the stick's X and the I, II, L bytes.
    const PsxNetPad negcon{0xFFFF, {0x90, 0x10, 0x20, 0x30}, 3, 1};
    psx_pad_apply_to_sio(0, &negcon);
    ASSERT_EQ(sio_read_pad_packet(0, pkt), 8);
    EXPECT_EQ(pkt[1], 0x23);
    EXPECT_EQ(std::vector<uint8_t>(pkt + 4, pkt + 8), (std::vector<uint8_t>{0x90, 0x20, 0x30, 0x10}));

    // A kind above 3 is requested as digital; updating the input alone leaves the kind.
    const PsxNetPad odd{0xFFFE, {0x80, 0x80, 0x80, 0x80}, 5, 1};
    psx_pad_apply_to_sio(0, &odd);
    // Four bytes are a digital packet without stick data.
    EXPECT_EQ(sio_read_pad_packet(0, pkt), 4);
    // The pad passed in is analog, yet the packet stays four bytes long and only the button word
    // changes.
    psx_pad_update_input(0, &analog);
    EXPECT_EQ(sio_read_pad_packet(0, pkt), 4);
    EXPECT_EQ(pkt[2] | (pkt[3] << 8), 0xBFFF);
    psx_pad_apply_to_sio(2, &analog);
    psx_pad_apply_to_sio(0, nullptr);
}

}  // namespace
