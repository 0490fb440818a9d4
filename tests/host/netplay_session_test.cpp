// The host's netplay session steps against a stand-in for the absent netplay library: the
// barrier is inert without a session, admits when the library does, ends a stalled or broken
// match softly with the right reason, and the pad and pacing rules hold at their edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/netplay_session.h"
#include "machine/scheduler.h"
#include "netplay/netplay_messages.h"

namespace {

struct Double {
    int active = 1, running = 1, admit_after = -1, disconnect_at = -1, boot_mismatch_since = 0, loading = 0;
    int passes = 0, calls = 0;
    int32_t lead = 0;
    uint64_t now = 100000, step_ms = 1000;
    std::vector<uint16_t> staged;
    static Double* d;
};
Double* Double::d = nullptr;

NetplayLibraryOps ops() {
    NetplayLibraryOps o{};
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
    o.poll_admit = [] { return Double::d->passes++ == Double::d->admit_after ? 1 : 0; };
    o.wait_recv = [](int) { Double::d->now += Double::d->step_ms; };
    o.input_desync = [](uint32_t*, uint32_t*, uint32_t*) { return 0; };
    o.needs_local_sample = [] { return 1; };
    o.stage_local = [](const PsxNetPad* p) { Double::d->staged.push_back(p->buttons); };
    o.boot_mismatch_since_ms = [] { return Double::d->boot_mismatch_since; };
    o.shutdown = [] {};
    o.link_diag = [](char* b, size_t n) { std::snprintf(b, n, "no route"); };
    o.now_ms = [] { return Double::d->now; };
    o.sleep_ms = [](uint32_t) {};
    return o;
}

class NetplaySession : public ::testing::Test {
protected:
    void SetUp() override {
        Double::d = &lib;
        table = ops();
        netplay_session_set_library(&table);
        netplay_session_set_from_lobby(1);
        netplay_session_reset();
        psx_clear_return_to_lobby();
    }
    void TearDown() override {
        netplay_session_set_library(nullptr);
        netplay_session_set_from_lobby(0);
        ::unsetenv("PSX_NET_ADMIT_STALL_MS");
        netplay_session_reset();
        psx_clear_return_to_lobby();
        Double::d = nullptr;
    }
    Double lib;
    NetplayLibraryOps table{};
};

TEST_F(NetplaySession, WithoutASessionTheBarrierAsksOnceAndReturns) {
    lib.active = 0;
    netplay_barrier_admit(-1);
    EXPECT_EQ(lib.calls, 1);
    EXPECT_EQ(lib.passes, 0);
    EXPECT_TRUE(lib.staged.empty());
}

TEST_F(NetplaySession, TheBarrierStagesTheForcedPadUntilAdmitted) {
    lib.admit_after = 2;
    netplay_barrier_admit(0xFFFE);
    EXPECT_EQ(lib.passes, 3);
    EXPECT_EQ(lib.staged, (std::vector<uint16_t>{0xFFFE, 0xFFFE, 0xFFFE}));
    EXPECT_FALSE(psx_return_to_lobby_requested());
    EXPECT_STREQ(netplay_last_exit_text(), "");
}

TEST_F(NetplaySession, MatchesEndWithTheirReason) {
    const auto text = [](const char* reason) {
        const char* t = netplay_exit_reason_text(reason);
        return std::string(t ? t : "");
    };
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
        lib = Double{};
        lib.running = r.running;
        lib.loading = r.loading;
        lib.disconnect_at = r.disconnect_at;
        lib.boot_mismatch_since = r.boot_mismatch;
        if (r.stall_env) ::setenv("PSX_NET_ADMIT_STALL_MS", r.stall_env, 1);
        else ::unsetenv("PSX_NET_ADMIT_STALL_MS");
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
    EXPECT_EQ(netplay_hold_present_interval_ms(16.683), 17u);
    EXPECT_EQ(netplay_hold_present_interval_ms(40.0), 33u);
    EXPECT_EQ(netplay_hold_present_interval_ms(5.0), 8u);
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
        EXPECT_EQ(pad.axes[0], 0x80);
        EXPECT_EQ(pad.kind, 0);
        EXPECT_EQ(pad.valid, 1);
    }
    // A claimed south button (Cross) reads released; the digital flag keeps the sticks.
    const uint8_t sticks[4] = {10, 20, 30, 40};
    PsxNetPad pad{};
    capture_host_layer_pad(&pad, static_cast<uint16_t>(~(1u << 14)), sticks, 0, 1, 0, 1u << 0);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ(pad.axes[3], 40);
    capture_host_layer_pad(&pad, 0, sticks, 1, 1, 0, 0);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ(pad.axes[0], 0x80);
}

}  // namespace
