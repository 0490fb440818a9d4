// Sector pacing under the speed settings, the scheduler query, the post-load boost, the
// turbo-loads gate and warm read routes.
#include "disc/cdrom_test_fixture.h"

#include <cstring>

#include "disc/cdrom_diag.h"
#include "disc/cdrom_dma.h"
#include "disc/disc_game_start.h"

using namespace cdrom_test;

namespace {

// Shared steps for the timing tests. The helpers are static and hold no drive of their own:
// commands go through exec() to the one drive the test has mounted. An ASSERT that fails inside a
// helper leaves only that helper, so the calling test still runs on after the failure.
class CdromTimingTest : public CdromTest {
protected:
    // Packs a number into two BCD digits, so 52 becomes 0x52. Valid for 0 to 99.
    static uint8_t b(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }
    static void setloc(uint32_t lba) {
        // Disc time starts 150 frames (two seconds) before sector 0. LBA 16 becomes 166, which is
        // 0 minutes, 2 seconds and 16 frames, sent as 00 02 16.
        const uint32_t a = lba + 150;
        ASSERT_EQ(exec(0x02, {b(a / 4500), b((a / 75) % 60), b(a % 75)}).code, 3);
    }
    static void start_read(uint32_t lba, uint8_t mode) {
        // Mode and target have to be in place before the last command starts the read, because the
        // mode decides the sector period.
        ASSERT_EQ(exec(0x0E, {mode}).code, 3);
        setloc(lba);
        ASSERT_EQ(exec(0x06).code, 3);
    }
    // The period the drive scheduled after the sector event of timing record `seq`.
    static int64_t period_after(uint64_t seq) {
        // Measures from the moment one sector event ran to the deadline set for the next, so a
        // late service of the next event does not distort the result. Record seq + 1 must already
        // exist; otherwise the result is -1, which matches no expected period.
        CdromTimingRecord a{}, n{};
        if (!cdrom_timing_record(seq, &a) || !cdrom_timing_record(seq + 1, &n)) return -1;
        return static_cast<int64_t>(n.due - a.event);
    }
    // Lets `n` sectors arrive, acknowledging each at once.
    static void take_sectors(int n) {
        for (int i = 0; i < n; ++i) {
            // A return of ~0ull means no interrupt came. Each sector has to be acknowledged before
            // the next wait, since a flag left set holds the timer back.
            ASSERT_NE(wait_irq(50'000'000, 16), ~0ull);
            ack();
        }
    }
};

}  // namespace

TEST_F(CdromTimingTest, SpeedSettingsShortenTheSectorPeriod) {
    struct Case {
        int divisor, rate;
        uint8_t mode;
        int64_t period;
    };
    // At divisor 1 the period is 225,792 cycles with mode bit 0x80 and twice that without. Divisor
    // 4 gives 225,792 / 4 = 56,448. Divisor 0 hands over to the instant rate: 564,480 / 32 =
    // 17,640. At rate 4096 the division would give 137, so the expected 500 is a lower limit on
    // the period.
    const Case cases[] = {
        {1, 32, 0x80, 225792}, {1, 32, 0x00, 451584}, {4, 32, 0x80, 56448}, {0, 32, 0x80, 17640},
        {0, 4096, 0x80, 500},  {4, 32, 0xC0, 225792},  // XA mode keeps the true rate
        {2, 32, 0x88, 225792},                          // so does the XA filter bit
    };
    mount();
    for (const Case& c : cases) {
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(c.rate);
        start_read(16, c.mode);
        // The total is also the number of the next record, so base names the first of the three
        // sectors. The third one is needed to supply the due time for base + 1.
        const uint64_t base = cdrom_timing_total();
        take_sectors(3);
        EXPECT_EQ(period_after(base), c.period) << c.divisor << " " << c.rate << " " << int(c.mode);
        EXPECT_EQ(period_after(base + 1), c.period) << c.divisor << " " << c.rate << " " << int(c.mode);
        // Pauses the read and takes the second response as well, so no interrupt of this case is
        // left over for the next one.
        exec(0x09);
        next();
    }
}

TEST_F(CdromTimingTest, UnacknowledgedSectorHoldsAcceleratedTimerForOneTruePeriod) {
    mount();
    cdrom_set_speed(2);
    start_read(16, 0x00);
    ASSERT_NE(wait_irq(), ~0ull);  // INT1, left unacknowledged
    // The sector just raised is already recorded, hence the minus one.
    const uint64_t base = cdrom_timing_total() - 1;
    // The expected gap is 451,584 + 225,792 = 677,376 cycles, so this run is long enough for the
    // second event to be recorded.
    run(2'000'000);
    CdromTimingRecord first{}, second{};
    ASSERT_TRUE(cdrom_timing_record(base, &first));
    ASSERT_TRUE(cdrom_timing_record(base + 1, &second));
    // The timer stood still for one true single-speed period while the flag was set, then ran
    // its shortened period.
    EXPECT_NEAR(static_cast<double>(second.event - first.event), 451584.0 + 225792.0, 512.0);
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_GT(s.consumer_waits, 0u);
    EXPECT_EQ(s.held_dataready, 1);
}

TEST_F(CdromTimingTest, GameSpeedAppliesOnceTheGameStarts) {
    mount();
    // Only stores the value: the current speed stays 1 until the game start is notified.
    cdrom_set_game_speed(4);
    EXPECT_EQ(cdrom_get_speed(), 1);
    cdrom_notify_game_started();
    EXPECT_EQ(cdrom_get_speed(), 4);
    cdrom_init((dir / "disc.cue").string().c_str());
    EXPECT_EQ(cdrom_get_speed(), 1);  // every reset boots at real speed
    EXPECT_EQ(cdrom_get_game_speed(), 4);
    // The instant rate is clamped to 1..4096, and the setter returns the value it kept.
    EXPECT_EQ(cdrom_set_instant_rate(0), 1);
    EXPECT_EQ(cdrom_get_instant_rate(), 1);
    cdrom_set_instant_rate(100000);
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
}

TEST_F(CdromTimingTest, CyclesToIrqReportsTheNearestDeadline) {
    mount();
    // The argument is an interrupt mask. An empty mask matches nothing, and 0xFFFFFFFF is the
    // answer for no deadline. The drive answers to bit 0x4, so 0xFB, which leaves out that bit
    // alone of the low eight, finds nothing even with a command pending.
    EXPECT_EQ(cdrom_cycles_to_irq(0), 0xFFFFFFFFu);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu);  // idle
    command(0x01);
    EXPECT_NEAR(static_cast<double>(cdrom_cycles_to_irq(0x4)), 5000.0, 4.0);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFB), 0xFFFFFFFFu);
    ASSERT_NE(wait_irq(), ~0ull);
    ack();
    // This command answers twice. After the first answer is acknowledged, the query must report
    // the second.
    command(0x1A);
    ASSERT_NE(wait_irq(), ~0ull);
    ack();
    const uint32_t to_second = cdrom_cycles_to_irq(0x4);
    // The window is centred on 33,868 - 5,000 = 28,868: by now the first response has used up
    // about 5,000 cycles of the second one's delay.
    EXPECT_GT(to_second, 33868u - 6000u);
    EXPECT_LT(to_second, 33868u - 4000u);
}

TEST_F(CdromTimingTest, PostLoadBoostCapsLongDelays) {
    mount();
    exec(0x1E);  // ReadTOC: 30,000,000 cycles
    // The second response is still far off at this point, and the boost must pull that already
    // scheduled deadline in to 4,096 cycles or less.
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_LE(cdrom_cycles_to_irq(0x4), 4096u);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    // Twenty calls more than the 180 needed, which also shows that the counter stops at zero
    // instead of going negative.
    for (int i = 0; i < 200; ++i) cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
}

TEST_F(CdromTimingTest, TurboGateEngagesOnFortiethReadingFrameAndHolds) {
    TurboLoadsGate g;
    turbo_loads_gate_reset(&g);
    int engaged_at = -1;
    // The frame index starts at 0, so the fortieth reading frame is 39. The limit of 60 ends the
    // loop if the gate never engages.
    for (int f = 0; f < 60 && engaged_at < 0; ++f)
        if (turbo_loads_gate_step(&g, 1, 0, 10)) engaged_at = f;
    EXPECT_EQ(engaged_at, 39);
    EXPECT_EQ(turbo_loads_gate_window_reads(&g), 40);
    int held = 0;
    while (turbo_loads_gate_step(&g, 0, 0, 10)) ++held;
    // Ten steps without reading still return true, equal to the last argument, and the eleventh
    // releases the gate and clears its window.
    EXPECT_EQ(held, 10);
    EXPECT_EQ(g.engaged, 0);
    EXPECT_EQ(g.window, 0u);
}

TEST_F(CdromTimingTest, LoadQueries) {
    mount();
    start_read(16, 0x80);
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    EXPECT_EQ(cdrom_data_read_active(), 1);
    EXPECT_EQ(cdrom_data_load_read_now(), 1);
    EXPECT_EQ(cdrom_fmv_stream_pending(), 0);
    // Only the mode byte changes here, by adding bit 0x40. The queries go by the current mode, so
    // what counted as a data load now counts as a stream.
    exec(0x0E, {0xC0});
    EXPECT_EQ(cdrom_xa_mode_enabled(), 1);
    EXPECT_EQ(cdrom_data_load_read_now(), 0);
    EXPECT_EQ(cdrom_fmv_stream_pending(), 1);
}

TEST_F(CdromTimingTest, WarmRouteMatchingAndPacing) {
    mount();
    const int32_t keys[2] = {200, 300};
    // Start sector 100, then the two keys in order, with a rate of 64.
    cdrom_register_warm_route(100, keys, 2, 64);
    char json[1024];
    // Finds the quoted key and skips its length plus 3 for the two quotes and the colon, then
    // reads the number there. The key must be present in the JSON.
    auto stat = [&](const char* key) {
        cdrom_warm_route_stats_json(json, sizeof json);
        const std::string s(json);
        const size_t p = s.find(std::string("\"") + key + "\":");
        return std::stoll(s.substr(p + std::strlen(key) + 3));
    };
    setloc(100);
    // Seeking to the start sector arms the route, the first key makes it active, and each further
    // key moves next_entry on. Repeating the key just matched is tolerated: it neither advances
    // nor counts as a mismatch.
    EXPECT_EQ(stat("armed"), 1);
    setloc(200);
    EXPECT_EQ(stat("active"), 1);
    EXPECT_EQ(stat("next_entry"), 1);
    setloc(300);
    EXPECT_EQ(stat("next_entry"), 2);
    setloc(300);
    EXPECT_EQ(stat("next_entry"), 2);
    EXPECT_EQ(stat("mismatches"), 0);

    // Sectors come every 564,480 / 64 = 8820 cycles even at divisor 1.
    exec(0x0E, {0x80});
    exec(0x06);
    const uint64_t base = cdrom_timing_total();
    take_sectors(3);
    EXPECT_EQ(period_after(base), 8820);
    // Disabling returns to the divisor's pacing at the next sector.
    cdrom_warm_route_set_enabled(0);
    const uint64_t later = cdrom_timing_total();
    take_sectors(2);
    EXPECT_EQ(period_after(later), 225792);

    cdrom_warm_route_set_enabled(1);
    setloc(100);
    // A wrong seek while armed drops the route before it becomes active, so it adds a mismatch but
    // no match.
    setloc(250);  // not key[0]
    EXPECT_EQ(stat("mismatches"), 1);
    EXPECT_EQ(stat("armed"), 0);
    EXPECT_EQ(stat("active"), 0);
    setloc(100);
    setloc(200);
    // Here the route is already active and expects 300. The wrong seek ends it, yet the match
    // counted at 200 stays, which makes two with the one from the first pass.
    setloc(400);
    EXPECT_EQ(stat("mismatches"), 2);
    EXPECT_EQ(stat("active"), 0);
    EXPECT_EQ(stat("matches"), 2);
}

TEST_F(CdromTimingTest, WarmRouteRegistrationRefusesBadInput) {
    // The array really has 65 entries, so the fourth call below is refused for its count and not
    // for reading past the end.
    const int32_t keys[65] = {};
    cdrom_register_warm_route(-1, keys, 1, 10);
    cdrom_register_warm_route(1, nullptr, 1, 10);
    cdrom_register_warm_route(1, keys, 0, 10);
    cdrom_register_warm_route(1, keys, 65, 10);
    char json[512];
    cdrom_warm_route_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"routes\":0"), std::string::npos);
    EXPECT_EQ(cdrom_warm_route_stats_json(nullptr, 10), 0);
    // Twenty different start sectors fill the table to its limit of 16, and the rate 99,999 is cut
    // to 4,096.
    for (int i = 0; i < 20; ++i) cdrom_register_warm_route(i, keys, 1, 99999);
    cdrom_warm_route_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"routes\":16"), std::string::npos);
    EXPECT_NE(std::string(json).find("\"rate\":4096"), std::string::npos);
}
