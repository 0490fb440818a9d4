// The local mouse policy with scripted time, and its binding fed with synthetic events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/keyboard_bindings.h"
#include "host/local_mouse.h"
#include "host/local_mouse_policy.h"
#include "platform/sdl_input.h"

namespace {

// Runs the local mouse policy on two levels. The first fixture calls psx::LocalMousePolicy
// directly, passes every time as an argument and records its callbacks in a Host; the second sends
// SdlInputEvent values through the psx_local_mouse functions, whose clock reads g_now_ns. Both
// install the kMod table or a copy of it, whose callbacks read g_allowed and g_answer and append
// to g_events, so each SetUp restores those globals. A test runs a frame with an open gate before
// it expects a click to capture. Policy times are nanoseconds, written as milliseconds times kMs.
constexpr uint64_t kMs = 1000000;

// The table's callbacks are lambdas without captures, so what they record and what they answer has
// to live in globals.
std::vector<DAZOvoMouseEvent> g_events;
bool g_allowed = true;
// The last two values are the rx and ry that the tests expect back; both differ from the resting
// 0x80, so a stick the policy overwrote is easy to tell from an untouched one.
DAZOvoMouseSample g_answer{16, 1, 0x20, 0xE0};

const DAZOvoMousePolicy kMod{32, 1, [](unsigned) { return g_allowed ? 1 : 0; },
                             [](const DAZOvoMouseEvent* e) { g_events.push_back(*e); },
                             [](unsigned long long, DAZOvoMouseSample* s) { *s = g_answer; }};

// Reduces the recorded events to their kinds, so one comparison checks number and order. In these
// tests a capture sends 1, its end or suspension 0, motion 2, the start of a hold 3 and its end 4.
std::vector<uint32_t> kinds() {
    std::vector<uint32_t> k;
    for (const auto& e : g_events) k.push_back(e.kind);
    return k;
}

// Receives the policy's callbacks through their void* argument, so a test can see capture,
// suppression and notices without a window.
struct Host {
    bool capture_ok = true;
    bool capture_on = false;
    std::vector<psx::MouseControl> suppressed;
    std::vector<std::string> notices;
};

// Tests start from this state and change a single field, so a refused click has exactly one cause.
psx::LocalMouseHost open_gate() {
    psx::LocalMouseHost h;
    h.live = h.focused = h.pad_valid = h.pad_analog = 1;
    return h;
}

// GoogleTest builds a new fixture object for each test, so policy_ and host_ start fresh, while
// the globals behind kMod do not.
class LocalMousePolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_allowed = true;
        g_answer = DAZOvoMouseSample{16, 1, 0x20, 0xE0};
        ASSERT_TRUE(policy_.install(&kMod));
        // Drops anything that install may have sent, so the tests count only events of their own
        // steps.
        g_events.clear();
    }
    // One frame at t ms with the given host state.
    void frame(uint64_t t_ms, const psx::LocalMouseHost& h = open_gate()) { policy_.update(t_ms * kMs, h); }
    // Both times are equal, so the press arrives without any delay and cannot be refused for its
    // age.
    bool click(uint64_t t_ms) { return policy_.control(t_ms * kMs, t_ms * kMs, psx::kMouseLeft, true, false); }
    bool release(uint64_t t_ms) { return policy_.control(t_ms * kMs, t_ms * kMs, psx::kMouseLeft, false, false); }

    Host host_;
    psx::LocalMousePolicy policy_{
        &host_,
        [](void* u, bool on) {
            auto* h = static_cast<Host*>(u);
            // Only switching capture on can fail; switching it off is recorded whatever capture_ok
            // says.
            if (on && !h->capture_ok) return false;
            h->capture_on = on;
            return true;
        },
        [](void* u, psx::MouseControl c) { static_cast<Host*>(u)->suppressed.push_back(c); },
        [](void* u, const char* t) { static_cast<Host*>(u)->notices.push_back(t); }};
};

// A second install is refused even for the table already in place. Each bad table is copied from
// kMod again before one field is changed, so every refusal tests that field alone.
TEST_F(LocalMousePolicyTest, InstallIsCheckedAndOnlyOnce) {
    EXPECT_FALSE(policy_.install(&kMod));
    psx::LocalMousePolicy other(nullptr, nullptr, nullptr, nullptr);
    DAZOvoMousePolicy bad = kMod;
    EXPECT_FALSE(other.install(nullptr));
    bad.struct_size = 24;
    EXPECT_FALSE(other.install(&bad));
    bad = kMod;
    bad.hold_mode = 3;
    EXPECT_FALSE(other.install(&bad));
    bad = kMod;
    bad.sample = nullptr;
    EXPECT_FALSE(other.install(&bad));
    // None of the installs on this object succeeded, and without a policy the capture option is
    // refused too.
    EXPECT_FALSE(other.persistent_capture(true));
}

TEST_F(LocalMousePolicyTest, AClickCapturesOnlyThroughTheGate) {
    const struct {
        const char* why;
        psx::LocalMouseHost host;
        bool allowed;
    } closed[] = {
        {"digital pad", [] { auto h = open_gate(); h.pad_analog = 0; return h; }(), true},
        {"right stick deflected", [] { auto h = open_gate(); h.right_stick_active = 1; return h; }(), true},
        {"Start held", [] { auto h = open_gate(); h.start_held = 1; return h; }(), true},
        {"no focus", [] { auto h = open_gate(); h.focused = 0; return h; }(), true},
        {"the mod says no", open_gate(), false},
    };
    // Each row takes 10 ms, which keeps frames well under the 250 ms gap limit, so only the row's
    // own reason can refuse the click. Five rows bring t to 1050.
    uint64_t t = 1000;
    for (const auto& c : closed) {
        g_allowed = c.allowed;
        frame(t, c.host);
        EXPECT_FALSE(click(t + 1)) << c.why;
        EXPECT_FALSE(policy_.captured()) << c.why;
        // Lets the button go again, so the click of the next row is a new press.
        release(t + 2);
        t += 10;
    }
    g_allowed = true;
    frame(t);
    g_events.clear();
    EXPECT_TRUE(click(t + 1));
    EXPECT_TRUE(policy_.captured());
    EXPECT_TRUE(host_.capture_on);
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{1}));
    // One entry in the list also proves that the refused clicks above suppressed nothing: native
    // controls keep a click that does not capture.
    EXPECT_EQ(host_.suppressed, (std::vector<psx::MouseControl>{psx::kMouseLeft}));

    // Without persistent capture the release ends it, and events before it become stale.
    g_events.clear();
    EXPECT_TRUE(release(t + 5));
    EXPECT_FALSE(policy_.captured());
    EXPECT_FALSE(host_.capture_on);
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{0}));
    // The release came at 1055 ms, and that moment becomes the lower bound for later events.
    EXPECT_EQ(policy_.valid_since(), (t + 5) * kMs);
}

TEST_F(LocalMousePolicyTest, PersistentCaptureAndTransitions) {
    ASSERT_TRUE(policy_.persistent_capture(true));
    frame(1000);
    ASSERT_TRUE(click(1001));
    release(1002);
    EXPECT_TRUE(policy_.captured());  // persistent: the release keeps it
    auto start = open_gate();
    start.start_held = 1;
    frame(1010, start);
    EXPECT_FALSE(policy_.captured());  // without capture across transitions Start drops it

    ASSERT_TRUE(policy_.capture_across_transitions(true));
    // The last frame had Start held, so an open frame has to come before the next click can
    // capture.
    frame(1020);
    ASSERT_TRUE(click(1021));
    release(1022);
    g_events.clear();
    frame(1030, start);
    EXPECT_TRUE(policy_.captured());
    EXPECT_TRUE(policy_.suspended());
    // Suspending leaves captured() true but sends the mod the same kind 0 as a real end.
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{0}));
    frame(1040);
    EXPECT_TRUE(policy_.captured());
    EXPECT_FALSE(policy_.suspended());  // resumed without a new click

    // A gap over 250 ms suspends with both flags (the soft gate holds)...
    frame(1300);
    EXPECT_TRUE(policy_.captured());
    // ...and drops without them.
    ASSERT_TRUE(policy_.capture_across_transitions(false));
    frame(1400);
    ASSERT_TRUE(click(1401));
    // This frame comes 300 ms after the one at 1400, over the limit; the step from 1300 to 1400
    // was only 100 ms.
    frame(1700);
    EXPECT_FALSE(policy_.captured());
}

TEST_F(LocalMousePolicyTest, MotionFreshnessAndSamples) {
    ASSERT_TRUE(policy_.persistent_capture(true));
    frame(1000);
    ASSERT_TRUE(click(1001));
    g_events.clear();
    policy_.motion(1002 * kMs, 1003 * kMs, 0, 0);  // recorded, not forwarded
    policy_.motion(1003 * kMs, 1003 * kMs, 4, -2);
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{2}));
    EXPECT_EQ(g_events.back().x, 4);
    unsigned char rx = 0x80, ry = 0x80;
    policy_.sample(1004 * kMs, rx, ry);
    EXPECT_EQ(rx, 0x20);
    EXPECT_EQ(ry, 0xE0);
    // The sample's fields are wider than the stick bytes they fill, so 300 can be stored here but
    // exceeds the 255 a stick can carry.
    g_answer.rx = 300;  // an invalid answer ends the capture
    policy_.sample(1005 * kMs, rx, ry);
    EXPECT_FALSE(policy_.captured());
    // Without this release the click at 1011 would not be a new press.
    release(1006);

    frame(1010);
    ASSERT_TRUE(click(1011));
    // The first time is when the motion happened, the second when it is handled. Motion this late
    // ends the capture as a whole, even a persistent one.
    policy_.motion(1011 * kMs, 1311 * kMs, 1, 1);  // 300 ms old
    EXPECT_FALSE(policy_.captured());
}

TEST_F(LocalMousePolicyTest, HoldControl) {
    ASSERT_TRUE(policy_.persistent_capture(true));
    frame(1000);
    // Pressed before the capture: no hold until it was released once.
    policy_.control(1000 * kMs, 1000 * kMs, psx::kMouseRight, true, false);
    ASSERT_TRUE(click(1001));
    g_events.clear();
    // The button has not gone up since before the capture, so this repeated press must not start a
    // hold.
    policy_.control(1002 * kMs, 1002 * kMs, psx::kMouseRight, true, false);
    EXPECT_FALSE(policy_.holding());
    policy_.control(1003 * kMs, 1003 * kMs, psx::kMouseRight, false, false);
    policy_.control(1004 * kMs, 1004 * kMs, psx::kMouseRight, true, false);
    EXPECT_TRUE(policy_.holding());
    policy_.control(1005 * kMs, 1005 * kMs, psx::kMouseRight, false, false);
    // Only the press at 1004 and the release at 1005 produced events; the release at 1003 just
    // made the button usable again.
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{3, 4}));

    // Bound to a pad input: one notice, and no hold starts.
    auto bound = open_gate();
    bound.hold_bound = 1;
    frame(1010, bound);
    frame(1011, bound);
    EXPECT_EQ(host_.notices, (std::vector<std::string>{"Mouse hold disabled: control is bound to P1"}));
    policy_.control(1012 * kMs, 1012 * kMs, psx::kMouseRight, true, false);
    EXPECT_FALSE(policy_.holding());
}

TEST_F(LocalMousePolicyTest, AFailedCaptureIsReportedOnce) {
    host_.capture_ok = false;
    frame(1000);
    // The click counts as consumed even though the capture failed.
    EXPECT_TRUE(click(1001));
    EXPECT_FALSE(policy_.captured());
    release(1002);
    frame(1003);
    // Fails a second time, which must not add another notice.
    click(1004);
    EXPECT_EQ(host_.notices, (std::vector<std::string>{"Mouse capture failed; native controls remain active"}));
    // Escape while captured ends it and is consumed.
    host_.capture_ok = true;
    release(1005);
    ASSERT_TRUE(policy_.persistent_capture(true));
    frame(1006);
    ASSERT_TRUE(click(1007));
    // Persistent capture is on here, so Escape works where a mouse release would not.
    EXPECT_TRUE(policy_.control(1008 * kMs, 1008 * kMs, psx::kMouseEscape, true, false));
    EXPECT_FALSE(policy_.captured());
}

// ---- The binding ----

SdlInputEvent ev(int type, int button, int down, bool in_window, uint64_t t_ms) {
    SdlInputEvent e{};
    e.type = type;
    e.button = button;
    e.down = down;
    e.in_window = in_window;
    e.time_ms = t_ms;
    return e;
}

uint64_t g_now_ns = 0;

// The binding is made of free functions whose state outlives a test, so it is cleared both before
// and after each one, and the scripted clock is taken out again.
class LocalMouseBinding : public ::testing::Test {
protected:
    void SetUp() override {
        sdl_input_test_begin();
        sdl_input_test_set_window(1, 1, 640, 480);
        psx_keybinds_reset_all();
        psx_local_mouse_clear();
        psx_local_mouse_test_clock([] { return g_now_ns; });
        g_events.clear();
        g_allowed = true;
        g_answer = DAZOvoMouseSample{16, 1, 0x20, 0xE0};
    }
    void TearDown() override {
        psx_local_mouse_clear();
        psx_local_mouse_test_clock(nullptr);
        sdl_input_test_end();
    }
    // A frame: the begin step and port 1's fold with an analog pad at rest.
    void frame(uint64_t t_ms, uint8_t* rx = nullptr, uint8_t* ry = nullptr) {
        // The clock has to move before the begin step, since the binding reads the frame's time
        // from it.
        g_now_ns = t_ms * kMs;
        psx_local_mouse_begin(window_, 1);
        // Callers that pass their own bytes can see what the fold did to the sticks; otherwise
        // these centred ones absorb it.
        uint8_t x = 0x80, y = 0x80;
        psx_local_mouse_pad(1, 1, 0xFFFF, rx ? rx : &x, ry ? ry : &y);
    }
    // Points to no object, so it can serve only as a non-null handle.
    void* window_ = reinterpret_cast<void*>(0x1000);
};

TEST_F(LocalMouseBinding, WithoutAPolicyOnlySuppressedControlsAreConsumed) {
    uint8_t rx = 0x90, ry = 0x70;
    psx_local_mouse_begin(window_, 1);
    psx_local_mouse_pad(1, 1, 0xFFFF, &rx, &ry);
    EXPECT_EQ(rx, 0x90);
    EXPECT_EQ(ry, 0x70);
    auto press = ev(SDL_INPUT_EV_MOUSE_BUTTON, 1, 1, true, 10);
    EXPECT_FALSE(psx_local_mouse_event(&press));
    // 513 is the code under which the binding looks up mouse button 1; with the mark set, the same
    // press that passed through before is consumed.
    psx_keybinds_suppress_control(1, 513);
    EXPECT_TRUE(psx_local_mouse_event(&press));
    auto up = ev(SDL_INPUT_EV_MOUSE_BUTTON, 1, 0, true, 11);
    EXPECT_TRUE(psx_local_mouse_event(&up));  // the release clears the mark
    EXPECT_FALSE(psx_keybinds_control_suppressed(1, 513));
    EXPECT_FALSE(psx_local_mouse_event(&up));
}

TEST_F(LocalMouseBinding, EventsReachThePolicy) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&kMod), 1);
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&kMod), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "corvantix: local mouse policy rejected (null/invalid, struct_size 32 expected 32, or one is already "
                  "registered)"),
              std::string::npos);
    // The option takes 0 or 1, not any non-zero value.
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(2), 0);
    EXPECT_EQ(psx_local_mouse_installed(), 1);
    frame(1000);
    // A press outside the window does not capture; one inside does.
    auto outside = ev(SDL_INPUT_EV_MOUSE_BUTTON, 1, 1, false, 1000);
    EXPECT_FALSE(psx_local_mouse_event(&outside));
    auto up = ev(SDL_INPUT_EV_MOUSE_BUTTON, 1, 0, false, 1000);
    psx_local_mouse_event(&up);
    // Keeps the polled button state in line with the press event that follows.
    sdl_input_test_set_mouse(1, 0, 0);
    auto press = ev(SDL_INPUT_EV_MOUSE_BUTTON, 1, 1, true, 1001);
    g_now_ns = 1001 * kMs;
    EXPECT_TRUE(psx_local_mouse_event(&press));
    g_events.clear();
    // Touch-made motion never arrives; mouse motion does.
    auto touch = ev(SDL_INPUT_EV_MOUSE_MOTION, 0, 0, true, 1001);
    touch.touch = 1;
    touch.x = 5;
    psx_local_mouse_event(&touch);
    EXPECT_TRUE(g_events.empty());
    // Differs from the touch event in one flag, so that flag alone decides what is forwarded.
    auto motion = touch;
    motion.touch = 0;
    psx_local_mouse_event(&motion);
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{2}));
    uint8_t rx = 0x80, ry = 0x80;
    frame(1002, &rx, &ry);
    EXPECT_EQ(rx, 0x20);
    // A release outside the window still ends the (non-persistent) capture.
    auto release = ev(SDL_INPUT_EV_MOUSE_BUTTON, 1, 0, false, 1003);
    g_now_ns = 1003 * kMs;
    EXPECT_TRUE(psx_local_mouse_event(&release));
    rx = 0x80;
    frame(1004, &rx, &ry);
    EXPECT_EQ(rx, 0x80);
}

TEST_F(LocalMouseBinding, MinimisingResetsAndAMissedAltReleaseArrives) {
    DAZOvoMousePolicy alt = kMod;
    // With mode 2 the hold is on the Alt key (SDL scancode 226) instead of the right button that
    // kMod uses.
    alt.hold_mode = 2;
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&alt), 1);
    ASSERT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 1);
    frame(1000);
    sdl_input_test_set_mouse(1, 0, 0);
    auto press = ev(SDL_INPUT_EV_MOUSE_BUTTON, 1, 1, true, 1000);
    ASSERT_TRUE(psx_local_mouse_event(&press));
    sdl_input_test_set_mouse(0, 0, 0);
    auto alt_down = ev(SDL_INPUT_EV_KEY, 0, 1, true, 1001);
    alt_down.scancode = 226;
    sdl_input_test_set_key(226, 1);
    g_now_ns = 1001 * kMs;
    psx_local_mouse_event(&alt_down);
    g_events.clear();
    sdl_input_test_set_key(226, 0);  // released while no events were read
    // The frame compares the polled key state with the hold it knows, so a release that never came
    // as an event still ends it.
    frame(1002);
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{4}));
    g_events.clear();
    auto away = ev(SDL_INPUT_EV_WINDOW_AWAY, 0, 0, true, 1003);
    // The event is not consumed, so others can handle it, yet it ends even a persistent capture.
    EXPECT_FALSE(psx_local_mouse_event(&away));
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{0}));
    uint8_t rx = 0x80, ry = 0x80;
    frame(1004, &rx, &ry);
    EXPECT_EQ(rx, 0x80);  // the capture ended
}

}  // namespace
