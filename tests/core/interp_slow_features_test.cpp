// The "slow features armed" word: each feature's own setter keeps its bit, so the fast path's
// one read answers what asking every switch would; verify mode names a switch changed behind the
// word's back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "config/game_options.h"
#include "core/interp/interp_fast.h"
#include "core/interp/interp.h"
#include "core/interp/interp_fast_internal.h"
#include "machine/lockstep.h"
#include "machine/slow_features.h"
#include "debug/cpu_probes.h"
#include "gte/pgxp.h"
#include "machine/cycle_scale.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "mods/mod_patch_sites.h"
#include "support/machine_fixture.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_cull_tables.h"

namespace {

// Checks g_psx_interp_slow_armed, the single word the fast interpreter path reads to learn whether
// a slow feature is on. The table-driven test arms and disarms one feature at a time, comparing
// the word with the expected bits and with the value recomputed from the switches. The other tests
// cover the first instruction fetch, the bit names and verify mode, which must stop on a stale
// word. The switches are process globals, so every case has to undo what it armed, and the fixture
// recomputes the word before and after each test.
class SlowFeatures : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_icache_reset();  // resolves the cache model, as the first fetch would
        // Must follow the cache reset: an unresolved cache model has a bit of its own, and the
        // first table case requires the word to be 0.
        psx_slow_features_refresh();
    }
    void TearDown() override {
        g_psx_interp_fast_verify = -1;
        psx_slow_features_refresh();
    }
};

TEST_F(SlowFeatures, EachSetterKeepsItsBit) {
    // Static, so the captureless lambdas can name it and the state saved by a begin call is still
    // there for the matching end call.
    static PsxCycleTimeSave s_save;
    struct Case {
        const char* name;
        uint32_t bits;  // what arming sets
        std::function<void()> arm, disarm;
    } cases[] = {
        {"pgxp", PSX_SLOW_PGXP, [] { pgxp_set_enabled(1); }, [] { pgxp_set_enabled(0); }},
        {"pgxp suppressed", 0, [] { pgxp_set_enabled(1); pgxp_suppress_begin(); },
         [] { pgxp_suppress_end(); pgxp_set_enabled(0); }},
        {"draw-distance clamp", PSX_SLOW_DRAW_DISTANCE,
         [] {
             // Static storage keeps the site alive after the arm lambda returns, until the disarm
             // lambda withdraws it.
             static const PsxDrawDistanceClampSite site{0x80010000u, 0x0085102Au, 4, 1000};
             psx_draw_distance_set_clamp_sites(&site, 1);
             psx_mod_set_draw_distance_clamp(1);
         },
         [] {
             // Undone in reverse order: the clamp goes off before its site table is taken away.
             psx_mod_set_draw_distance_clamp(0);
             psx_draw_distance_set_clamp_sites(nullptr, 0);
         }},
        {"immediate patches", PSX_SLOW_MOD_IMMEDIATE,
         [] {
             PsxModImmediateSite imm{};
             imm.address = 0x80010008u;
             imm.expected = 0x24060001u;
             imm.group = 3;
             imm.value_count = 2;
             psx_mod_immediate_set_sites(&imm, 1);
             // The selector is chosen inside an activation, which is opened inside a session. Its
             // group, 3, is the one the site above carries.
             psx_mod_immediate_begin_session(0);
             psx_mod_immediate_begin_activation();
             psx_mod_set_immediate_selector(3, 2);
             psx_mod_immediate_end_activation();
         },
         [] {
             psx_mod_immediate_reset();
             psx_mod_immediate_set_sites(nullptr, 0);
         }},
        {"lockstep recording", PSX_SLOW_LOCKSTEP, [] { ls_shadow_record_begin(); },
         [] { ls_shadow_record_end(nullptr, nullptr); }},
        {"lockstep replay", PSX_SLOW_LOCKSTEP | PSX_SLOW_REPLAY,
         [] {
             ls_shadow_record_begin();
             ls_shadow_record_end(nullptr, nullptr);
             // A replay needs a finished recording, hence the begin and end pair first. A failed
             // ASSERT leaves only this lambda, so the loop still goes on to compare the word.
             ASSERT_EQ(ls_shadow_replay_begin(), 1);
         },
         [] { ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"lockstep aborted", PSX_SLOW_LOCKSTEP, [] { ls_shadow_record_begin(); }, [] { ls_shadow_abort(); }},
        {"conservative stepping", PSX_SLOW_CONSERVATIVE,
         [] {
             setenv("PSX_EVENT_STEP_CONSERVATIVE", "1", 1);
             psx_event_step_conservative_env_init();
         },
         [] {
             unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
             g_event_step_conservative = 0;  // no setter turns it off: the program keeps it for the run
             // Writing the global directly leaves the word untouched, so it is recomputed here;
             // otherwise the check for 0 after disarming would fail.
             psx_slow_features_refresh();
         }},
        {"uncharged window", PSX_SLOW_FROZEN_TIME, [] { ASSERT_EQ(psx_cycle_uncharged_begin(&s_save, 0), 1); },
         [] { psx_cycle_uncharged_end(&s_save); }},
        {"render pass", PSX_SLOW_FROZEN_TIME | PSX_SLOW_RENDER_PASS,
         [] { ASSERT_EQ(psx_cycle_freeze_begin(&s_save, 0, nullptr), 1); }, [] { psx_cycle_freeze_end(&s_save); }},
        {"cycle scale", PSX_SLOW_CYCLE_SCALE, [] { psx_guest_cycle_scale_set(2); },
         [] { psx_guest_cycle_scale_set(1); }},
        {"widescreen sites", PSX_SLOW_WIDESCREEN,
         [] {
             static const uint32_t site = 0x80010010u;
             psx_ws_set_backdrop_sites(&site, 1);
         },
         [] { cvx_ws::reset_cull_tables(); }},
        {"cycle watch", PSX_SLOW_DEBUG_TRAPS, [] { cyc_watch_arm(0x80010000u, 0, 1); },
         [] { cyc_watch_observe(0x80010000u); }},  // its last hit disarms it
        {"unresolved instruction cache", PSX_SLOW_ICACHE_UNRESOLVED,
         [] {
             g_psx_icache_active = -1;  // as at start-up: nothing but the first fetch resolves it
             psx_slow_features_refresh();
         },
         [] { psx_icache_reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bit left over from an earlier case would spoil the comparisons that follow, so the
        // test stops here.
        ASSERT_EQ(g_psx_interp_slow_armed, 0u);
        c.arm();
        EXPECT_EQ(g_psx_interp_slow_armed, c.bits);
        // Recomputing from the switches catches a setter that changes the word but not its switch,
        // or the reverse.
        EXPECT_EQ(g_psx_interp_slow_armed, psx_slow_features_from_switches());
        EXPECT_EQ(psx_interp_slow_features_armed(), c.bits != 0);
        c.disarm();
        EXPECT_EQ(g_psx_interp_slow_armed, 0u);
        EXPECT_EQ(psx_slow_features_from_switches(), 0u);
        // Comes after both checks, so that recomputing cannot hide a bit the disarm step failed to
        // clear.
        psx_slow_features_refresh();
    }
}

TEST_F(SlowFeatures, FirstFetchResolvesTheCacheModel) {
    g_psx_icache_active = -1;
    psx_slow_features_refresh();
    ASSERT_EQ(g_psx_interp_slow_armed, static_cast<uint32_t>(PSX_SLOW_ICACHE_UNRESOLVED));
    CPUState cpu{};
    psx_icache_fetch(&cpu, 0x80010000u);
    // Either resolved state is accepted, on or off. With no refresh in between, the fetch itself
    // has to clear the bit.
    EXPECT_GE(g_psx_icache_active, 0);
    EXPECT_EQ(g_psx_interp_slow_armed, 0u);
}

TEST_F(SlowFeatures, EveryBitHasAName) {
    // Relies on the feature bits being contiguous from bit 0; a feature added without a name fails
    // with its index.
    for (uint32_t i = 0; i < PSX_SLOW_FEATURE_COUNT; ++i) EXPECT_STRNE(psx_slow_feature_name(1u << i), "?") << i;
    EXPECT_STREQ(psx_slow_feature_name(0), "?");
    // Two bits together have no name: the lookup wants exactly one.
    EXPECT_STREQ(psx_slow_feature_name(PSX_SLOW_PGXP | PSX_SLOW_REPLAY), "?");
}

using SlowFeaturesDeathTest = SlowFeatures;

// A switch written without its setter leaves the word stale; the fast path would run while the
// feature needs the plain path. Verify mode stops at the next run and names the feature.
TEST_F(SlowFeaturesDeathTest, VerifyModeNamesASwitchChangedBehindTheWord) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        std::function<void()> poke;
        const char* message;
    } cases[] = {
        {[] { g_psx_guest_time_frozen = 1; }, "slow features word, field frozen time"},
        {[] { g_precise_mode = 1; }, "slow features word, field precise mode"},
        {[] { g_psx_gcs_recip_q16 = 0x8000u; }, "slow features word, field cycle scale"},
    };
    for (const auto& c : cases) {
        const auto stale_run = [&c] {
            // Runs in the death test's child process, so neither verify mode nor the poked switch
            // reaches the parent, and the next case starts from unchanged globals.
            g_psx_interp_fast_verify = 1;
            c.poke();
            CPUState cpu{};
            cvx_interp::fast_run(&cpu, 0x80010000u, 0, 16, false);
        };
        EXPECT_DEATH(stale_run(), c.message);
    }
    // Kept by its setter, the same switch just turns the fast path off.
    g_psx_interp_fast_verify = 1;
    psx_guest_cycle_scale_set(2);
    CPUState cpu{};
    // Even with verify mode on this does not abort, since word and switch agree. A count of 0
    // means the fast path executed nothing.
    EXPECT_EQ(cvx_interp::fast_run(&cpu, 0x80010000u, 0, 16, false).count, 0u);
    // Restored before TearDown, whose refresh would otherwise derive the cycle scale bit again and
    // carry it into the next test.
    psx_guest_cycle_scale_set(1);
}

}  // namespace
