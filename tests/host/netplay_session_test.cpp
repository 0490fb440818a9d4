// The host's netplay session steps against a stand-in for the absent netplay library: the
// barrier is inert without a session, admits when the library does, ends a stalled or broken
// match softly with the right reason, and the pad and pacing rules hold at their edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/gpu_render.h"
#include "gpu/sw/sw_renderer.h"
#include "host/controller_policy.h"
#include "host/netplay_admission.h"
#include "host/netplay_session.h"
#include "host/pad_sampling.h"
#include "machine/scheduler.h"
#include "netplay/netplay_glue.h"
#include "netplay/netplay_messages.h"
#include "gl/present_cadence.h"
#include "platform/sdl_input.h"
#include "sio/sio_pad.h"

namespace {

// Drives the netplay barrier and the functions around it through a library table that answers from
// one record. The table's functions cannot capture, so they reach the record through a static
// pointer that SetUp sets first and TearDown clears last. Time is scripted: every admission poll
// counts a pass and every wait moves the clock by step_ms, so at the default 1000 ms a 90 second
// limit takes about 90 passes. A test fills in the record, calls the barrier and reads the staged
// pads, exit text or lobby request. Session state and environment variables outlive a test and
// must be reset.
struct Double {
    // admit_after and disconnect_at are compared with the pass counter, which starts at 0, so -1
    // means it does not happen. admit_after = 2 refuses passes 0 and 1 and admits on the third.
    int active = 1, running = 1, admit_after = -1, disconnect_at = -1, boot_mismatch_since = 0, loading = 0;
    int passes = 0, calls = 0;
    int32_t lead = 0;
    uint64_t now = 100000, step_ms = 1000;
    std::vector<uint16_t> staged;
    std::vector<PsxNetPad> staged_pads;
    int tip_holding = 0, presents = 0, present_ok = 1;
    int spectator = 0, profile_failed = 0, profile_ready = 1, selection = 1, settlement = 1;
    uint64_t settle_cycles = 0;
    uint32_t settle_tick = 0;
    int replay_ticks = 0, flushes = 0;
    static Double* d;
};
Double* Double::d = nullptr;

// Builds the complete table; tests that replace single entries assign a new one afterwards to get
// the defaults back.
NetplayLibraryOps ops() {
    NetplayLibraryOps o{};
    // The comma counts the call and then returns the flag, so a test can check how often the
    // session was asked.
    o.active = [] { return ++Double::d->calls, Double::d->active; };
    o.running = [] { return Double::d->running; };
    o.pump = [] {};
    o.touch_liveness = [] {};
    o.peer_disconnected = [](uint32_t) { return Double::d->passes == Double::d->disconnect_at ? 1 : 0; };
    o.liveness_timeout_ms = [] { return 1500; };
    o.in_load_barrier = [] { return Double::d->loading; };
    o.consume_load_apply_failed = [] { return 0; };
    o.wait_info = [](char* stall, size_t size, uint32_t* tick, int32_t* lead) {
        std::snprintf(stall, size, "in");
        *tick = 7;
        *lead = Double::d->lead;
    };
    // Compares before it counts, so passes ends one above the index of the admitted pass.
    o.poll_admit = [] { return Double::d->passes++ == Double::d->admit_after ? 1 : 0; };
    o.wait_recv = [](int) { Double::d->now += Double::d->step_ms; };
    o.input_desync = [](uint32_t*, uint32_t*, uint32_t*) { return 0; };
    // Always wants a sample, so the barrier stages one pad on each pass.
    o.needs_local_sample = [] { return 1; };
    o.stage_local = [](const PsxNetPad* p) {
        Double::d->staged.push_back(p->buttons);
        Double::d->staged_pads.push_back(*p);
    };
    o.boot_mismatch_since_ms = [] { return Double::d->boot_mismatch_since; };
    o.shutdown = [] {};
    o.link_diag = [](char* b, size_t n) { std::snprintf(b, n, "no route"); };
    o.now_ms = [] { return Double::d->now; };
    o.sleep_ms = [](uint32_t) {};
    o.tip_holding = [] { return Double::d->tip_holding; };
    o.media_kf_busy = [] { return 0; };
    o.fmv_media_active = [] { return 0; };
    o.rb_active = [] { return 0; };
    o.rb_resimulating = [] { return 0; };
    o.is_spectator = [] { return Double::d->spectator; };
    o.profile_failed = [] { return Double::d->profile_failed; };
    o.profile_ready = [] { return Double::d->profile_ready; };
    o.profile_selection = [](PsxHostMatch* m) {
        std::snprintf(m->name, sizeof m->name, "linux-x64-interp");
        m->revision = 3;
        // Bytes 0 to 31 give the digest text 00 01 02 up to 1f, which the settlement test expects
        // in the log.
        for (int i = 0; i < 32; ++i) m->selection_digest[i] = static_cast<uint8_t>(i);
        return Double::d->selection;
    };
    o.initial_settlement = [](uint64_t* cycles, uint32_t* tick) {
        *cycles = Double::d->settle_cycles;
        *tick = Double::d->settle_tick;
        return Double::d->settlement;
    };
    o.take_replay_ticks = [] { return Double::d->replay_ticks; };
    o.flush_resume = [] { ++Double::d->flushes; };
    return o;
}

class NetplaySession : public ::testing::Test {
protected:
    void SetUp() override {
        Double::d = &lib;
        table = ops();
        // The session keeps using this table by address: tests change entries later without
        // registering again. It must therefore be taken out before the fixture goes away.
        netplay_session_set_library(&table);
        netplay_session_set_presenter([] { return ++Double::d->presents, Double::d->present_ok; });
        // With a lobby to return to, a match that ends raises the lobby request; without one it
        // ends the run through the exit hook.
        netplay_session_set_from_lobby(1);
        netplay_session_reset();
        psx_clear_return_to_lobby();
    }
    void TearDown() override {
        // Comes before Double::d is cleared, since the functions in the table dereference it.
        netplay_session_set_library(nullptr);
        netplay_session_set_presenter(nullptr);
        netplay_session_set_from_lobby(0);
        // The settings from here on are globals that single tests change. They are put back for
        // every test, so the order of tests does not matter.
        g_headless = 0;
        g_controller_mode_locked = 0;
        g_players[0] = psx_player_input_initial();
        g_players[1] = psx_player_input_initial();
        sio_set_multitap(0);
        sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
        CorvantixV4::netplay_admission_state().content_negotiation = false;
        g_frame_period_ms = PSX_NTSC_FRAME_PERIOD_MS;
        ::unsetenv("PSX_NET_ADMIT_STALL_MS");
        // Runs once the stall variable is unset: the reset is what picks up environment settings,
        // so done earlier it would keep this test's limit.
        netplay_session_reset();
        psx_clear_return_to_lobby();
        Double::d = nullptr;
    }
    Double lib;
    NetplayLibraryOps table{};
};

TEST_F(NetplaySession, WithoutASessionTheBarrierAsksOnceAndReturns) {
    lib.active = 0;
    // -1 means no forced button word.
    netplay_barrier_admit(-1);
    EXPECT_EQ(lib.calls, 1);
    EXPECT_EQ(lib.passes, 0);
    EXPECT_TRUE(lib.staged.empty());
}

TEST_F(NetplaySession, TheBarrierStagesTheForcedPadUntilAdmitted) {
    lib.admit_after = 2;
    netplay_barrier_admit(0xFFFE);
    EXPECT_EQ(lib.passes, 3);
    // Three entries for three passes: a pad is offered on the admitted pass as well as on the two
    // refused ones.
    EXPECT_EQ(lib.staged, (std::vector<uint16_t>{0xFFFE, 0xFFFE, 0xFFFE}));
    EXPECT_FALSE(psx_return_to_lobby_requested());
    EXPECT_STREQ(netplay_last_exit_text(), "");
}

TEST_F(NetplaySession, MatchesEndWithTheirReason) {
    // The barrier stores the text for the player, not the reason's name, so both sides of the
    // comparison go through the same lookup.
    const auto text = [](const char* reason) {
        const char* t = netplay_exit_reason_text(reason);
        return std::string(t ? t : "");
    };
    // min_passes guards against a match that ends for the right reason but too early. At 1000 ms a
    // pass, a 90 second bound cannot be reached in fewer than 90 passes.
    struct Row {
        const char* name;
        int running, loading, disconnect_at, boot_mismatch, lead_rises;
        const char* stall_env;
        const char* reason;
        int min_passes;
    } rows[] = {
        {"admit stall at the 2000 ms limit", 1, 0, -1, 0, 0, "2000", "netplay_admit_stall", 2},
        {"a rising lead restarts the stall clock", 1, 0, -1, 0, 1, "2000", "netplay_link_stall", 20},
        {"link never up for 90 s", 0, 0, -1, 0, 0, nullptr, "netplay_link_stall", 90},
        {"state barrier for 90 s", 1, 1, -1, 0, 0, nullptr, "netplay_load_stall", 90},
        {"peer gone", 1, 0, 3, 0, 0, nullptr, "netplay_peer_disconnect", 3},
        {"peer gone during a boot mismatch", 1, 0, 0, 99999, 0, nullptr, "netplay_boot_mismatch", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Assigned in place, so Double::d still points at the same object.
        lib = Double{};
        lib.running = r.running;
        lib.loading = r.loading;
        lib.disconnect_at = r.disconnect_at;
        // In the last row the peer is already gone on pass 0, but a mismatch was noted 1 ms before
        // the clock's start at 100000, so that cause is reported instead of the lost peer.
        lib.boot_mismatch_since = r.boot_mismatch;
        if (r.stall_env) ::setenv("PSX_NET_ADMIT_STALL_MS", r.stall_env, 1);
        else ::unsetenv("PSX_NET_ADMIT_STALL_MS");
        // Has to follow the environment change, as the stall limit is read again after a reset.
        netplay_session_reset();
        psx_clear_return_to_lobby();
        if (r.lead_rises) {
            // The lead rises on every pass: the stall clock never reaches its limit, so only the
            // 90 s link bound could end it; the library stops running after 30 passes.
            table.wait_info = [](char* stall, size_t size, uint32_t* tick, int32_t* lead) {
                std::snprintf(stall, size, "in");
                *tick = 7;
                *lead = ++Double::d->lead;
            };
            table.running = [] { return Double::d->passes < 30 ? 1 : 0; };
        } else {
            table = ops();
        }
        testing::internal::CaptureStderr();
        netplay_barrier_admit(-1);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(psx_return_to_lobby_requested());
        EXPECT_EQ(netplay_last_exit_text(), text(r.reason));
        EXPECT_GE(lib.passes, r.min_passes);
        table = ops();
    }
}

// Starts at a value other than the expected 0, so a 0 proves that the hook ran.
int g_exit_status = -1;

TEST_F(NetplaySession, OutsideTheLobbyASoftExitEndsTheRunWithItsText) {
    netplay_session_set_from_lobby(0);
    // The hook returns instead of ending the process, which lets the test go on after the exit.
    netplay_session_set_exit([](int status) { g_exit_status = status; });
    lib.disconnect_at = 0;
    testing::internal::CaptureStderr();
    netplay_barrier_admit(-1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_exit_status, 0);
    EXPECT_FALSE(psx_return_to_lobby_requested());
    const char* text = netplay_exit_reason_text("netplay_peer_disconnect");
    ASSERT_NE(text, nullptr);
    EXPECT_NE(err.find(std::string("corvantix: ") + text + "\n"), std::string::npos) << err;
    // The text of that exit does not cut a later wait short.
    lib.disconnect_at = -1;
    lib.passes = 0;
    lib.admit_after = 1;
    lib.staged.clear();
    netplay_barrier_admit(0xFFFF);
    // Two passes again, so the barrier waited normally although the earlier exit text was still
    // stored.
    EXPECT_EQ(lib.staged.size(), 2u);
    // TearDown does not remove the exit hook, so the test does it.
    netplay_session_set_exit(nullptr);
}

TEST_F(NetplaySession, StallLimitAndHeldPresentIntervalAtTheirEdges) {
    const struct {
        const char* env;
        uint32_t ms;
    } limits[] = {{nullptr, 20000}, {"1999", 20000}, {"2000", 2000}, {"600000", 600000}, {"600001", 20000}, {"2e3", 20000}};
    for (const auto& l : limits) {
        if (l.env) ::setenv("PSX_NET_ADMIT_STALL_MS", l.env, 1);
        else ::unsetenv("PSX_NET_ADMIT_STALL_MS");
        netplay_session_reset();
        EXPECT_EQ(netplay_admit_stall_limit_ms(), l.ms) << (l.env ? l.env : "(unset)");
    }
    EXPECT_EQ(netplay_held_present_interval_ms(16.683), 17u);
    // The interval follows the frame period but stays between 8 and 33 ms: 40 is cut to 33 and 5
    // is raised to 8.
    EXPECT_EQ(netplay_held_present_interval_ms(40.0), 33u);
    EXPECT_EQ(netplay_held_present_interval_ms(5.0), 8u);
}

TEST_F(NetplaySession, HostLayerPadFoldsTheLeftStickAndReleasesClaimedButtons) {
    const struct {
        uint8_t x, y;
        uint16_t pressed;  // active-low bits that must read pressed
        uint16_t released;
    } rows[] = {
        {116, 128, 0, 1u << 7}, {115, 128, 1u << 7, 0},    {140, 128, 0, 1u << 5},
        {141, 128, 1u << 5, 0}, {128, 115, 1u << 4, 1u << 6}, {128, 141, 1u << 6, 1u << 4},
    };
    for (const auto& r : rows) {
        const uint8_t sticks[4] = {r.x, r.y, 128, 128};
        PsxNetPad pad{};
        capture_host_layer_pad(&pad, 0xFFFF, sticks, 0, 0, 0, 0);
        EXPECT_EQ(pad.buttons & r.pressed, 0) << int(r.x) << "," << int(r.y);
        EXPECT_EQ(pad.buttons & r.released, r.released) << int(r.x) << "," << int(r.y);
        // The stick's position now lives in the buttons, so the axis is centred and does not count
        // twice.
        EXPECT_EQ(pad.axes[0], 0x80);
        EXPECT_EQ(pad.kind, 0);
        EXPECT_EQ(pad.valid, 1);
    }
    // A claimed south button (Cross) reads released; the digital flag keeps the sticks.
    const uint8_t sticks[4] = {10, 20, 30, 40};
    PsxNetPad pad{};
    // The last argument is a mask of host buttons claimed elsewhere; bit 0 is the south button and
    // takes the Cross press out of the word.
    capture_host_layer_pad(&pad, static_cast<uint16_t>(~(1u << 14)), sticks, 0, 1, 0, 1u << 0);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ(pad.axes[3], 40);
    // A word of 0 has every button pressed. With the fourth argument set, buttons and sticks come
    // out neutral even though the digital flag would keep the sticks.
    capture_host_layer_pad(&pad, 0, sticks, 1, 1, 0, 0);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ(pad.axes[0], 0x80);
}

TEST_F(NetplaySession, HostLayerPadFollowsThePortsModeOrTheConfiguredType) {
    // A stick pushed left and up: copied sticks keep 10/20, folded ones press Left and Up.
    const uint8_t sticks[4] = {10, 20, 200, 210};
    constexpr uint16_t kLeftUp = (1u << 7) | (1u << 4);
    const struct {
        const char* name;
        int locked, multitap, multitap_analog, port_analog, type, digital;
        bool copied;
        int kind;
    } rows[] = {
        {"live, port analog", 0, 0, 0, 1, 2, 0, true, 1},
        {"live, port digital, digital flag", 0, 0, 0, 0, 1, 1, true, 0},
        {"live, port digital", 0, 0, 0, 0, 1, 0, false, 0},
        {"locked mode, digital type", 1, 0, 0, 1, 2, 0, false, 0},
        {"locked mode, digital type, digital flag", 1, 0, 0, 1, 2, 1, true, 0},
        {"locked mode, analog type", 1, 0, 0, 0, 1, 0, true, 1},
        {"locked mode, NeGcon type", 1, 0, 0, 0, 3, 0, true, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        g_controller_mode_locked = r.locked;
        sio_set_multitap(r.multitap);
        sio_set_multitap_analog(r.multitap_analog);
        sio_set_pad_analog(0, r.port_analog, 0x80, 0x80, 0x80, 0x80);
        g_players[0].pad_mode = r.type;
        PsxNetPad pad{};
        capture_host_layer_pad(&pad, 0xFFFF, sticks, 0, r.digital, 0, 0);
        EXPECT_EQ(pad.kind, r.kind);
        EXPECT_EQ(pad.valid, 1);
        if (r.copied) {
            EXPECT_EQ(pad.axes[0], 10);
            EXPECT_EQ(pad.axes[3], 210);
            EXPECT_EQ(pad.buttons, 0xFFFF);
        } else {
            EXPECT_EQ(pad.axes[0], 0x80);
            EXPECT_EQ(pad.axes[3], 0x80);
            // Left and Up are bits 7 and 4, so the word is 0xFF6F. The right stick is far off
            // centre too but presses nothing.
            EXPECT_EQ(pad.buttons, static_cast<uint16_t>(0xFFFF & ~kLeftUp));
        }
    }
}

TEST_F(NetplaySession, TheBarrierStagesThePadThisInstanceOwns) {
    constexpr uint16_t kLeft = 1u << 7, kDown = 1u << 6, kCross = 1u << 14;
    const struct {
        const char* name;
        int headless, negotiation, forced, type, port_analog;
        uint16_t buttons;
        uint8_t x, y;
        int kind;
    } rows[] = {
        // No host pad headless: a neutral analog pad, or under negotiation the released pad of
        // the player's type.
        {"headless, no host pad", 1, 0, -1, 2, 0, 0xFFFF, 0x80, 0x80, 1},
        {"headless, negotiation, digital type", 1, 1, -1, 2, 0, 0xFFFF, 0x80, 0x80, 0},
        // A forced word: analog type moves the left stick with the d-pad.
        {"forced Left+Down, analog type", 0, 0, 0xFFFF & ~(kLeft | kDown), 1, 0, 0xFFFF & ~(kLeft | kDown), 0, 255, 1},
        {"forced Left, analog type, port analog", 0, 0, 0xFFFF & ~kLeft, 1, 1, 0xFFFF & ~kLeft, 0, 128, 2},
        {"forced Cross, digital type", 0, 0, 0xFFFF & ~kCross, 2, 0, 0xFFFF & ~kCross, 0x80, 0x80, 0},
        {"forced Cross, digital type, port analog", 0, 0, 0xFFFF & ~kCross, 2, 1, 0xFFFF & ~kCross, 0x80, 0x80, 2},
        {"forced, NeGcon type", 0, 0, 0xFFFF, 3, 0, 0xFFFF, 0x80, 0x80, 3},
        // In a window without a device on either player: a neutral analog pad.
        {"no devices", 0, 0, -1, 1, 0, 0xFFFF, 0x80, 0x80, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        g_headless = r.headless;
        CorvantixV4::netplay_admission_state().content_negotiation = r.negotiation != 0;
        g_players[0] = psx_player_input_initial();
        g_players[1] = psx_player_input_initial();
        // Both players lose their device, so a pad plugged into the test machine cannot slip into
        // the result.
        g_players[0].kind = g_players[1].kind = PSX_PLAYER_NONE;
        g_players[0].pad_mode = r.type;
        sio_set_pad_analog(0, r.port_analog, 0x80, 0x80, 0x80, 0x80);
        lib.staged_pads.clear();
        // The pass counter runs on between rows. Only from 0 does admit_after = 0 admit at once
        // and stage exactly one pad.
        lib.passes = 0;
        lib.admit_after = 0;
        netplay_barrier_admit(r.forced);
        ASSERT_EQ(lib.staged_pads.size(), 1u);
        const PsxNetPad& pad = lib.staged_pads[0];
        EXPECT_EQ(pad.buttons, r.buttons);
        EXPECT_EQ(pad.axes[0], r.x);
        EXPECT_EQ(pad.axes[1], r.y);
        EXPECT_EQ(pad.axes[2], 0x80);
        EXPECT_EQ(pad.kind, r.kind);
        EXPECT_EQ(pad.valid, 1);
    }
}

TEST_F(NetplaySession, HeldPresentsArePacedAndShownOnlyInASession) {
    // 16.683 ms frames: at most one held present per 17 ms; a present that shows nothing is
    // not recorded as one.
    ::setenv("PSX_NETPLAY_TIMING", "1", 1);
    netplay_session_reset();
    // Shown at 0, 17 and 34. The calls at 10 and 16 come too soon after 0, and the one at 20 is
    // only 3 ms after 17.
    for (const uint64_t t : {0, 10, 16, 17, 20, 34}) {
        lib.now = 100000 + t;
        netplay_hold_last_present_tick();
    }
    EXPECT_EQ(lib.presents, 3);
    uint32_t gaps[8];
    ASSERT_EQ(netplay_take_present_gaps(gaps, 8), 2u);
    EXPECT_EQ(gaps[0], 17u);
    EXPECT_EQ(gaps[1], 17u);
    // The presenter is still called but reports that nothing was shown, so no gap is recorded.
    lib.present_ok = 0;
    lib.now += 100;
    netplay_hold_last_present_tick();
    EXPECT_EQ(netplay_take_present_gaps(gaps, 8), 0u);
    // The barrier shows the last picture again while the rollback tip is held.
    lib.present_ok = 1;
    lib.presents = 0;
    lib.tip_holding = 1;
    lib.admit_after = 3;
    // Every wait takes 20 ms, longer than the 17 ms interval, so each of the three refused passes
    // may show the picture once.
    lib.step_ms = 20;
    netplay_barrier_admit(0xFFFF);
    EXPECT_EQ(lib.presents, 3);
    // Without a session nothing is shown.
    lib.active = 0;
    lib.presents = 0;
    lib.now += 1000;
    netplay_hold_last_present_tick();
    EXPECT_EQ(lib.presents, 0);
    ::unsetenv("PSX_NETPLAY_TIMING");
}

TEST_F(NetplaySession, TimedFramesAndPresentGapsReachTheFpsLine) {
    char line[160];
    // Off: nothing, whatever was admitted.
    lib.admit_after = 0;
    netplay_barrier_admit(0xFFFF);
    // With timing off the line is set to an empty string rather than left alone.
    EXPECT_EQ(netplay_take_timing_suffix(line, sizeof line), 0);
    EXPECT_STREQ(line, "");

    ::setenv("PSX_NETPLAY_TIMING", "1", 1);
    netplay_session_reset();
    // Three admitted frames: the first only marks where guest time starts; 20 present gaps of
    // 1..20 ms put the p95 at the 19th smallest.
    for (int f = 0; f < 3; ++f) {
        // Starts the pass count over, so every call is admitted on its first pass.
        lib.passes = 0;
        lib.admit_after = 0;
        netplay_barrier_admit(0xFFFF);
    }
    // The first call, with g = 0, only sets the starting time. The next 20 give the gaps 1 to 20.
    for (uint32_t g = 0; g <= 20; ++g) {
        lib.now += g;
        netplay_note_present();
    }
    // One replayed tick over the two counted frames gives the 50% below.
    lib.replay_ticks = 1;
    ASSERT_GT(netplay_take_timing_suffix(line, sizeof line), 0);
    const std::string text = line;
    // A match at position 0 means the text starts with this part, so it can be appended to the FPS
    // line directly.
    EXPECT_EQ(text.rfind(" | guest=", 0), 0u) << text;
    EXPECT_NE(text.find(" ms/f admit="), std::string::npos) << text;
    EXPECT_NE(text.find(" ms/f replay=50% present_gap_p95=19 ms max=20 ms (n=2)"), std::string::npos) << text;
    // Taking it resets the counters and the gaps.
    EXPECT_EQ(netplay_take_timing_suffix(line, sizeof line), 0);
    uint32_t gaps[4];
    EXPECT_EQ(netplay_take_present_gaps(gaps, 4), 0u);
    ::unsetenv("PSX_NETPLAY_TIMING");
}

TEST_F(NetplaySession, WindowEventsWhileWaiting) {
    const struct {
        int type, scancode, down;
        const char* reason;
    } rows[] = {
        {SDL_INPUT_EV_QUIT, 0, 0, "sdl_window_close"},
        {SDL_INPUT_EV_KEY, 41, 1, "netplay_barrier_escape"},
        {SDL_INPUT_EV_KEY, 41, 0, nullptr},
        {SDL_INPUT_EV_KEY, 40, 1, nullptr},
        {SDL_INPUT_EV_MOUSE_BUTTON, 0, 1, nullptr},
    };
    for (const auto& r : rows) {
        SdlInputEvent e{};
        e.type = r.type;
        e.scancode = r.scancode;
        e.down = r.down;
        const char* got = netplay_barrier_event(&e);
        // A null result is turned into "(none)", so both sides can be compared and printed as
        // strings.
        EXPECT_STREQ(got ? got : "(none)", r.reason ? r.reason : "(none)") << r.type << "/" << r.scancode;
    }
    // In a window the barrier hands the rollback layer its flush on every waiting pass.
    lib.admit_after = 2;
    netplay_barrier_admit(0xFFFF);
    // The two refused passes flush once each; the admitted third does not.
    EXPECT_EQ(lib.flushes, 2);
}

TEST_F(NetplaySession, HostProfileSettlementBeforeTheGuestRuns) {
    const struct {
        const char* name;
        int spectator, failed, ready, selection, settlement;
        uint64_t cycles, settle_cycles;
        uint32_t tick, settle_tick;
        const char* refusal;  // null: settled
        const char* line;
    } rows[] = {
        {"player before the guest", 0, 0, 1, 1, 1, 0, 0, 0, 0, nullptr,
         "corvantix: host profile settled profile=linux-x64-interp revision=3 "
         "selected_sha256=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f cycles=0 sim_tick=0 "
         "before-enter-guest=1\n"},
        {"spectator at its settlement tick", 1, 0, 1, 1, 1, 0, 0, 5, 42, nullptr, "cycles=0 sim_tick=42 before-enter-guest=1\n"},
        {"profile failed", 0, 1, 1, 1, 1, 0, 0, 0, 0, "The host simulation agreement did not settle before gameplay.", ""},
        {"not ready", 0, 0, 0, 1, 1, 0, 0, 0, 0, "The host simulation agreement did not settle before gameplay.", ""},
        {"no selection", 0, 0, 1, 0, 1, 0, 0, 0, 0, "The host simulation agreement did not settle before gameplay.", ""},
        {"spectator without settlement", 1, 0, 1, 1, 0, 0, 0, 0, 0,
         "The observer did not settle its host profile before local guest execution.", ""},
        {"spectator settled after cycles", 1, 0, 1, 1, 1, 0, 7, 0, 0,
         "The observer did not settle its host profile before local guest execution.", ""},
        {"player after cycles ran", 0, 0, 1, 1, 1, 1, 0, 0, 0,
         "The host simulation agreement was reached after guest execution.", ""},
        {"player at a later tick", 0, 0, 1, 1, 1, 0, 0, 1, 0,
         "The host simulation agreement was reached after guest execution.", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        lib.spectator = r.spectator;
        lib.profile_failed = r.failed;
        lib.profile_ready = r.ready;
        lib.selection = r.selection;
        lib.settlement = r.settlement;
        lib.settle_cycles = r.settle_cycles;
        lib.settle_tick = r.settle_tick;
        // Text left from before, to show that a success clears it.
        std::string out = "stale";
        testing::internal::CaptureStderr();
        const bool ok = psx_log_required_host_profile_settled(r.cycles, r.tick, &out);
        const std::string err = testing::internal::GetCapturedStderr();
        if (r.refusal) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(out, r.refusal);
            // A refusal is reported only through the string; nothing may look like a settled
            // profile in the log.
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(out, "");
            EXPECT_NE(err.find(r.line), std::string::npos) << err;
        }
    }
}

TEST_F(NetplaySession, ForcedSoftwareGpuRetriesUntilItCanPresent) {
    // No renderer and no window: the software rasteriser becomes the authority at scale 1, but
    // without a present path the lock stays off and the next call tries again.
    gr_set_backend(0);
    // Starts at 2, so the scale of 1 checked below must come from the call.
    gr_set_scale(2);
    sw_set_faithful_authority(0);
    // The second round sees the message again, which it could not if the first had locked or given
    // up.
    for (int call = 0; call < 2; ++call) {
        testing::internal::CaptureStderr();
        psx_frontend_netplay_force_sw_gpu();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("corvantix: netplay SW GPU forced but present path failed (expect black/empty window "
                           "\xE2\x80\x94 will retry)\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(netplay_sw_gpu_locked(), 0);
        EXPECT_EQ(sw_faithful_authority(), 1);
        EXPECT_EQ(gr_backend(), 0);
        EXPECT_EQ(gr_scale(), 1);
    }
    // The authority flag is global and TearDown does not touch it.
    sw_set_faithful_authority(0);
}

}  // namespace
