// Lid cycles, the multi-disc roster, temporary mounts for state loads and the disc-tray front end.
#include "disc/cdrom_test_fixture.h"

#include "disc/cdrom_tray.h"
#include "disc/disc_change_services.h"

using namespace cdrom_test;

namespace {

// Written by hook() and read by the tests. File scope is needed because the hook is a plain
// function.
int s_hook_calls = 0, s_hook_disc = 0, s_hook_prev = 0;

// Adds a second disc folder to the base fixture and clears the roster, scope and tray state that
// would otherwise carry over from one test to the next.
class CdromTrayTest : public CdromTest {
protected:
    cvx_test::TempDir dir2;
    // The roster struct takes bare character pointers, so the path text lives in members that
    // outlast two_discs() and can be used again when a test builds its own roster.
    std::string a, b;
    // Disc 1 is the image mount() has already put in the drive and disc 2 is the one made in dir2.
    // The final 1 marks disc 1 as selected, in line with what is mounted.
    void two_discs() {
        mount();
        ASSERT_GT(disc_test::make_disc(dir2.path(), "--volid OTHER"), 0u);
        a = (dir / "disc.cue").string();
        b = (dir2 / "disc.cue").string();
        CdromDiscRoster r{};
        r.paths[0] = a.c_str();
        r.paths[1] = b.c_str();
        cdrom_disc_roster_set(&r, 2, 1);
    }
    // Undoes the tray settings before the base fixture takes down the drive. The notice callback
    // is not among them, so a test that installs one has to clear it itself.
    void TearDown() override {
        cdrom_disc_roster_set(nullptr, 0, 0);
        cdrom_disc_scope_tokens_set(nullptr, 0);
        psx_disc_tray_set_host_hook(nullptr, nullptr);
        psx_disc_tray_reset_session();
        savestate_set_disc_scope(0);
        // The hook's counts belong to the test that installed it, whatever order tests run in.
        s_hook_calls = s_hook_disc = s_hook_prev = 0;
        CdromTest::TearDown();
    }
};

void hook(void*, int disc, const char*, int previous) {
    ++s_hook_calls;
    s_hook_disc = disc;
    s_hook_prev = previous;
}

}  // namespace

TEST_F(CdromTrayTest, LidCycleReportsOpenThenShellBitOnce) {
    mount();
    begin_tray_open_cycle();
    auto r = next();
    EXPECT_EQ(r.code, 5);
    // The lid interrupt is an error response: code 5 with status 0x11 and error byte 0x08. Until
    // the lid closes the drive reports no disc, and a read command also fails with code 5.
    EXPECT_EQ(r.bytes, bytes({0x11, 0x08}));
    EXPECT_FALSE(cdrom_has_disc());
    EXPECT_EQ(exec(0x06).code, 5);
    // 67,737,600 cycles are two seconds at 33,868,800 per second, the time the lid stays open. The
    // extra 20,000 carry the run past the closing.
    run(67'737'600 + 20'000, 4096);
    EXPECT_TRUE(cdrom_has_disc());
    // The first status after closing is 0x12: 0x10 for the shell having been open and 0x02 for the
    // motor. Reading it clears the shell bit, so the second reads 0x02.
    EXPECT_EQ(exec(0x01).bytes, bytes({0x12}));
    EXPECT_EQ(exec(0x01).bytes, bytes({0x02}));
}

TEST_F(CdromTrayTest, LidOpenWaitsForTheAcknowledge) {
    mount();
    // The response is raised but not acknowledged when the lid opens. It must keep its byte 0x02,
    // and the lid's code 5 may arrive only after the acknowledge, or the game would lose an
    // answer.
    command(0x01);
    ASSERT_NE(wait_irq(), ~0ull);
    begin_tray_open_cycle();
    EXPECT_EQ(response(), bytes({0x02}));
    ack();
    const auto r = next();
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.bytes, bytes({0x11, 0x08}));
}

// A path longer than any the system opens is left out and named; a long one that fits (a disc
// of a deep install folder) is kept whole.
TEST_F(CdromTrayTest, RosterSkipsNullAndOverlongPaths) {
    // 4,096 characters is one more than the limit of 4,095. The deep path has 1,119 and must come
    // back unshortened.
    const std::string longp(4096, 'x'), deep = "/" + std::string(1100, 'd') + "/Game (Disc 2).cue";
    CdromDiscRoster r{};
    r.paths[0] = "A";
    r.paths[1] = nullptr;
    r.paths[2] = longp.c_str();
    r.paths[3] = "B";
    r.paths[4] = deep.c_str();
    testing::internal::CaptureStderr();
    cdrom_disc_roster_set(&r, 5, 2);
    const std::string said = testing::internal::GetCapturedStderr();
    // The message says disc 3 because it counts the caller's slots, index 2 here, and not the
    // positions left after skipping.
    EXPECT_NE(said.find("corvantix: disc 3 of the set: the path " + longp + " is too long (4095 bytes at most)"),
              std::string::npos);
    // Kept entries close up: A, B and the deep path become discs 1, 2 and 3, and asking for a
    // fourth gives null.
    EXPECT_EQ(cdrom_disc_roster_count(), 3);
    EXPECT_STREQ(cdrom_disc_roster_path(1), "A");
    EXPECT_STREQ(cdrom_disc_roster_path(2), "B");
    EXPECT_EQ(std::string(cdrom_disc_roster_path(3)), deep);
    EXPECT_EQ(cdrom_disc_roster_path(4), nullptr);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    testing::internal::CaptureStderr();
    // Five slots are passed but three survive, so 4 is out of range and the selection falls to 0,
    // meaning none. The capture keeps the repeated warning out of the test output.
    cdrom_disc_roster_set(&r, 5, 4);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cdrom_disc_selected(), 0);
}

TEST_F(CdromTrayTest, CycleResultsAndLog) {
    two_discs();
    psx_disc_tray_set_host_hook(hook, nullptr);
    // Tokens go by disc: disc 1 gets 7, while the 0 for disc 2 falls back to its number.
    const int32_t tokens[2] = {7, 0};
    cdrom_disc_scope_tokens_set(tokens, 2);
    // The arguments are the disc and the origin. Disc 3 is outside the roster of two, so the
    // result is 2 and the hook is not called, which is why the count below is 1.
    EXPECT_EQ(psx_disc_tray_cycle(3, 1), 2);
    EXPECT_EQ(psx_disc_tray_cycle(2, 1), 0);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(savestate_get_disc_scope(), 2);  // token 0: the disc number
    EXPECT_EQ(s_hook_calls, 1);
    EXPECT_EQ(s_hook_disc, 2);
    EXPECT_EQ(s_hook_prev, 1);
    // No drive time passes between the two changes, so this also shows that a change is accepted
    // straight after another.
    EXPECT_EQ(psx_disc_tray_cycle(1, 3), 0);
    EXPECT_EQ(savestate_get_disc_scope(), 7);
    const PsxDiscTrayLogRecord* log = nullptr;
    const uint64_t n = psx_disc_tray_log(&log);
    // Guards the subtractions below, which would wrap around on an unsigned count under 3.
    ASSERT_GE(n, 3u);
    // The log is a ring and n counts all records written, so the modulo finds the slot. The last
    // three are the failed change, the change to disc 2 and the return to disc 1; a failed attempt
    // is logged too, with the same disc before and after.
    const PsxDiscTrayLogRecord& r0 = log[(n - 3) % PSX_DISC_TRAY_LOG_SIZE];
    const PsxDiscTrayLogRecord& r1 = log[(n - 2) % PSX_DISC_TRAY_LOG_SIZE];
    EXPECT_EQ(r0.result, 2);
    EXPECT_EQ(r0.disc_before, 1);
    EXPECT_EQ(r0.disc_after, 1);
    EXPECT_EQ(r1.disc_before, 1);
    EXPECT_EQ(r1.disc_after, 2);
    EXPECT_EQ(log[(n - 1) % PSX_DISC_TRAY_LOG_SIZE].origin, 3);
    EXPECT_STREQ(psx_disc_tray_result_name(7), "unknown");
    EXPECT_STREQ(psx_disc_tray_result_name(4), "open_failed");
    EXPECT_STREQ(psx_disc_tray_origin_name(6), "auto");
    EXPECT_STREQ(psx_disc_tray_origin_name(0), "unknown");
}

TEST_F(CdromTrayTest, CycleWithoutRosterAndFailedOpen) {
    mount();
    // Without a roster a numbered disc cannot be chosen, but disc 0, which re-inserts the current
    // one, still works and opens the lid.
    EXPECT_EQ(psx_disc_tray_cycle(1, 1), 1);
    EXPECT_EQ(psx_disc_tray_cycle(0, 2), 0);  // re-insert
    EXPECT_FALSE(cdrom_has_disc());
    EXPECT_EQ(next().code, 5);
    std::string missing = (dir / "gone.cue").string();
    std::string here = (dir / "disc.cue").string();
    CdromDiscRoster r{};
    r.paths[0] = here.c_str();
    r.paths[1] = missing.c_str();
    cdrom_disc_roster_set(&r, 2, 1);
    run(67'737'600 + 20'000, 4096);  // the re-insert's lid closes on disc 1
    ASSERT_TRUE(cdrom_has_disc());
    const uint32_t sectors = cdrom_mounted_sector_count();
    // A disc whose image does not open is not inserted: the drive keeps disc 1 (no lid cycle, the
    // same reader, still selected), and the player is told so with the disc it was about.
    static int s_notice_disc;
    // Static because the callback is a lambda without captures, which can reach static variables
    // but not ordinary locals.
    static std::string s_notice_text;
    // A static local keeps its value if the test is repeated in one process, so it is set back
    // before use.
    s_notice_disc = 0;
    psx_disc_tray_set_notice([](int disc, const char* text) {
        s_notice_disc = disc;
        s_notice_text = text;
    });
    // Result 4 is open_failed. The checks after it compare drive, selection and log with the state
    // before the attempt.
    EXPECT_EQ(psx_disc_tray_cycle(2, 1), 4);
    psx_disc_tray_set_notice(nullptr);
    EXPECT_EQ(cdrom_disc_selected(), 1);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 1);
    EXPECT_TRUE(cdrom_has_disc());
    EXPECT_EQ(cdrom_lid_is_open(), 0);
    EXPECT_EQ(cdrom_mounted_sector_count(), sectors);
    const std::string said = "Disc 2 was not inserted: its image could not be opened. Disc 1 stays in the drive.";
    EXPECT_EQ(s_notice_disc, 2);
    EXPECT_EQ(s_notice_text, said);
    EXPECT_EQ(psx_disc_tray_refusal(), said);
    const PsxDiscTrayLogRecord* ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    const PsxDiscTrayLogRecord& last = ring[(total - 1) % PSX_DISC_TRAY_LOG_SIZE];
    EXPECT_EQ(last.disc_before, 1);
    EXPECT_EQ(last.disc_after, 1);
    EXPECT_EQ(last.rewind_discarded, 0) << "the drive kept its disc: its rewind history stays";
    EXPECT_NE(exec(0x01).bytes[0] & 0x02, 0) << "the motor still spins disc 1";
}

TEST_F(CdromTrayTest, AutoPollTriesOncePerEpisode) {
    two_discs();
    const PsxDiscTrayLogRecord* log = nullptr;
    const uint64_t before = psx_disc_tray_log(&log);
    // -1 means that no change was attempted; any other value is the result of the change.
    EXPECT_EQ(psx_disc_tray_auto_poll(1, 1), -1);  // already selected
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 0), -1);  // not allowed
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), 0);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1);
    // Four polls leave exactly one new record. The old total is also its index, so before % size
    // finds it.
    EXPECT_EQ(psx_disc_tray_log(&log), before + 1);
    EXPECT_EQ(log[before % PSX_DISC_TRAY_LOG_SIZE].origin, 6);
}

TEST_F(CdromTrayTest, RestoreMountIsUndoneOnFailure) {
    two_discs();
    const uint32_t sectors = cdrom_mounted_sector_count();
    // Returns 1 when the temporary mount was made. A second begin while one is open returns 0 and
    // leaves the first in force.
    EXPECT_EQ(cdrom_disc_restore_begin(2), 1);
    EXPECT_EQ(cdrom_disc_restore_begin(2), 0);  // already open
    // Ending with 0 puts disc 1 back. Ending with 1, further down, keeps disc 2 both mounted and
    // selected.
    cdrom_disc_restore_end(0);
    EXPECT_EQ(cdrom_disc_selected(), 1);
    EXPECT_EQ(cdrom_mounted_sector_count(), sectors);
    EXPECT_EQ(cdrom_disc_restore_begin(2), 1);
    cdrom_disc_restore_end(1);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 2);
    EXPECT_EQ(psx_disc_tray_disc_count(), 2);
    EXPECT_EQ(cdrom_disc_restore_begin(3), 0);
}

namespace {
// At file scope so that the captureless notice lambda can write to it.
std::string s_notice;
}  // namespace

// A cut copy in the roster is refused at the change: the disc in the drive stays mounted and
// selected, no insert is announced, the player is told why, and the log says "refused".
TEST_F(CdromTrayTest, CutDiscIsRefusedAtTheChangeAndTheDiscInTheDriveStays) {
    two_discs();
    const uint32_t sectors = cdrom_mounted_sector_count();
    const std::vector<uint8_t> whole = disc_test::read_bytes(dir2 / "disc.iso");
    // Keeps 20 sectors of 2,048 bytes. The ISO volume descriptor is in sector 16, so the declared
    // size can still be read and compared with what is there.
    disc_test::write_bytes(dir2 / "cut.iso", std::vector<uint8_t>(whole.begin(), whole.begin() + 20 * 2048));
    const std::string cut = (dir2 / "cut.iso").string();
    CdromDiscRoster r{};
    r.paths[0] = a.c_str();
    r.paths[1] = cut.c_str();
    cdrom_disc_roster_set(&r, 2, 1);
    s_hook_calls = 0;
    psx_disc_tray_set_host_hook(hook, nullptr);
    psx_disc_tray_set_notice([](int, const char* text) { s_notice = text; });
    EXPECT_EQ(psx_disc_tray_cycle(2, PSX_DISC_TRAY_ORIGIN_DEBUG_SELECT), PSX_DISC_TRAY_REFUSED);
    psx_disc_tray_set_notice(nullptr);
    const std::string said = "Disc 2 was not inserted: The disc image is cut short: it holds 20 sectors, its volume "
                             "declares " + std::to_string(whole.size() / 2048) + ". Disc 1 stays in the drive.";
    EXPECT_EQ(s_notice, said);
    EXPECT_EQ(psx_disc_tray_refusal(), said);
    EXPECT_EQ(cdrom_disc_selected(), 1);
    EXPECT_EQ(cdrom_mounted_sector_count(), sectors);
    EXPECT_TRUE(cdrom_has_disc()) << "no lid cycle: the disc never left the drive";
    EXPECT_EQ(s_hook_calls, 0);
    const PsxDiscTrayLogRecord* ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    ASSERT_GT(total, 0u);
    EXPECT_STREQ(psx_disc_tray_result_name(ring[(total - 1) % PSX_DISC_TRAY_LOG_SIZE].result), "refused");
    // The whole disc at the same place goes in.
    r.paths[1] = b.c_str();
    // Replaces only the second path, so the same disc number now leads to a whole image. The
    // successful change must also empty the refusal text left by the failed one.
    cdrom_disc_roster_set(&r, 2, 1);
    EXPECT_EQ(psx_disc_tray_cycle(2, PSX_DISC_TRAY_ORIGIN_DEBUG_SELECT), PSX_DISC_TRAY_OK);
    EXPECT_STREQ(psx_disc_tray_refusal(), "");
    EXPECT_EQ(cdrom_disc_selected(), 2);
}

