// Requests and the poll, driven directly on a stopped machine with a fake clock and doubles for
// the mod hook and the on-screen display.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "debug/write_trace.h"
#include "disc/cdrom_tray.h"
#include "machine/memory.h"
#include "mods/mod_dispatch_hooks.h"
#include "machine/mod_entry.h"
#include "state/boot_state.h"
#include "state/frontend_hooks.h"
#include "machine/host_polls.h"
#include "state/savestate.h"
#include "support/booted_machine.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
// kBios and kEntry go to savestate_configure in SetUp and again to boot_state_save_buffer in the
// tests that build a blob by hand, so both routes give the state the same identity.
constexpr uint32_t kBios = 0xB105u;
constexpr uint32_t kEntry = 0x80010000u;
// Passed both as the CPU's own PC and as the poll's hint, which lets one poll finish a save. The
// two-second test withholds both.
constexpr uint32_t kPc = 0x80010040u;

// Stands in for a function-entry hook running: the depth the dispatcher raises around one.
void set_in_mod_hook(bool on) {
    // The whole context is read first and written back with one field changed, so whatever else it
    // holds survives the switch.
    CorvantixV4::FunctionEntryContext c;
    CorvantixV4::mod_runtime_function_entry_context_save(&c);
    c.function_entry_depth = on ? 1 : 0;
    CorvantixV4::mod_runtime_function_entry_context_restore(&c);
}

// Time stands still unless a test writes g_now, which makes the save's time limit exact instead of
// dependent on how fast the host runs.
uint64_t g_now = 1000;
uint64_t fake_now() { return g_now; }

std::vector<std::string> g_events;
// Flattens an event to "event a b c text" for comparison as one string. A null text prints as
// nothing but the space before it stays, hence expected strings such as "0 0 1 1 " with a trailing
// blank.
void on_event(PsxFrontendEvent e, int a, int b, int c, const char* text) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%d %d %d %d %s", static_cast<int>(e), a, b, c, text ? text : "");
    g_events.push_back(buf);
}

// The save-state settings, the clock, the listener and the mod context are process-wide, so each
// test starts from a reset and puts them back afterwards. Tests queue a request and then call
// savestate_poll themselves; the request call only queues, and the poll does the work and raises
// the completion event.
class Requests : public ::testing::Test {
protected:
    void SetUp() override {
        m.run_until(5);
        savestate_reset_configuration();
        savestate_set_clock(fake_now);
        psx_frontend_set_listener(on_event);
        g_events.clear();
        g_now = 1000;
        savestate_configure(dir.path().c_str(), kBios, kEntry, "openbios", 0);
    }
    void TearDown() override {
        // TearDown also runs after a fatal assertion, so a test that stops with the hook depth
        // raised does not make later tests' saves wait.
        set_in_mod_hook(false);
        psx_frontend_set_listener(nullptr);
        savestate_set_clock(nullptr);
        savestate_reset_configuration();
    }
    // A negative disc means the scope in force at the time of the call. A test that has changed
    // scope since the save must name the disc, as slot_file(5, 3) does.
    std::string slot_file(int slot, int disc = -1) {
        char buf[600];
        savestate_slot_file_path(slot, disc < 0 ? savestate_disc_scope() : disc, "pst", buf, sizeof buf);
        return buf;
    }
    cvx_test::TempDir dir;
    cvx_test::BootedMachine m;
};

TEST_F(Requests, ASaveWaitsForAModHookThenProceeds) {
    ASSERT_EQ(savestate_request_save(1), 1);
    // The request is accepted before the depth is raised. The first poll must therefore keep it
    // pending and report the reason, and the second, at depth 0, must carry it out without a new
    // request.
    set_in_mod_hook(true);
    m.cpu.pc = kPc;
    savestate_poll(&m.cpu, kPc);
    char json[256];
    savestate_status_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"wait\":\"mod_callback\""), std::string::npos) << json;
    EXPECT_FALSE(fs::exists(slot_file(1)));
    set_in_mod_hook(false);
    savestate_poll(&m.cpu, kPc);
    EXPECT_TRUE(fs::exists(slot_file(1)));
    EXPECT_EQ(savestate_last_save_pc(), kPc);
    // Completion events read: event 0, operation (0 save, 1 load), slot, success. This one is a
    // save to slot 1 that worked.
    EXPECT_EQ(g_events.back(), "0 0 1 1 ");

    // The status fragment wrapped in braces is JSON.
    savestate_status_json(json, sizeof json);
    std::string out;
    // The fragment has no braces of its own, so the shell argument adds them. A real parser
    // catches a stray comma or quote that a substring search would miss, and repr shows that the
    // wait reason is empty again after the save.
    ASSERT_EQ(cvx_test::run_command("python3 -c 'import json,sys; d=json.loads(sys.argv[1]); print(d[\"generation\"] > 0, "
                                    "d[\"pending\"], d[\"last_op\"], d[\"last_slot\"], repr(d[\"wait\"]))' '{" +
                                        std::string(json) + "}'",
                                    &out),
              0);
    EXPECT_EQ(out, "True 0 save 1 ''\n");
}

TEST_F(Requests, ASaveWithoutASafePointFailsAfterTwoSeconds) {
    ASSERT_EQ(savestate_request_save(2), 1);
    ASSERT_EQ(savestate_request_load(2), 1) << "a load queued behind the save";
    CPUState lost = m.cpu;
    // The return address is cleared along with the PC, so neither register offers an address to
    // resume from.
    lost.pc = 0;
    lost.gpr[31] = 0;
    testing::internal::CaptureStderr();
    // Hint 0 and no usable CPU PC: only the machine's own last check PCs could serve, and the
    // save needs a PC the check itself vouches for.
    for (g_now = 1000; g_now < 3000; g_now += 500) savestate_poll(&lost, 0);
    std::string err = testing::internal::GetCapturedStderr();
    // The request was made at 1000 and the loop polled at 1000, 1500, 2000 and 2500. At most 1500
    // ms have passed, so the save must still be waiting.
    EXPECT_EQ(savestate_pending(), 1);
    size_t n = 0;
    for (size_t p = err.find("deferring slot 2"); p != std::string::npos; p = err.find("deferring slot 2", p + 1)) ++n;
    // Four polls deferred the save but only one line may be printed; otherwise a waiting save
    // would flood the log at each interrupt check.
    EXPECT_EQ(n, 1u) << err;
    testing::internal::CaptureStderr();
    // Exactly 2000 ms after the request: the limit is inclusive, so this poll gives up.
    g_now = 3000;
    savestate_poll(&lost, 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: SAVE FAILED slot 2 — no safe resume PC"), std::string::npos) << err;
    EXPECT_EQ(savestate_take_save_failed(), 1);
    // Looks at the first event, not the last, because the load queued behind the save may report
    // something of its own.
    EXPECT_EQ(g_events.front(), "0 0 2 0 ");
    EXPECT_FALSE(fs::exists(slot_file(2)));
}

TEST_F(Requests, RefusalsQueueNothing) {
    // Slots run from 0 to 12, so 13 is the first number out of range.
    EXPECT_EQ(savestate_request_save(13), 0);
    EXPECT_TRUE(g_events.empty()) << "slot 13: no message, no refusal";
    // Each setup puts the module into one refusing state, and the end of the loop body undoes all
    // three kinds, so a row never sees the block left by the one before.
    const struct {
        const char* name;
        std::function<void()> setup;
        const char* text;
    } rows[] = {
        {"invalid content scope", [] { savestate_set_content_scope("XYZ"); },
         "Save states require a verified content plan"},
        {"title blocked", [] { savestate_set_title_blocked(1); }, "Save states are unavailable in this game mode"},
        {"not configured", [] { savestate_reset_configuration(); }, "Save states are not available yet"},
    };
    for (const auto& r : rows) {
        g_events.clear();
        r.setup();
        EXPECT_EQ(savestate_request_save(1), 0) << r.name;
        EXPECT_EQ(savestate_request_load(1), 0) << r.name;
        EXPECT_EQ(savestate_pending(), 0) << r.name;
        // One message for the save and one for the load: a refusal is announced at the request,
        // with no poll needed.
        ASSERT_EQ(g_events.size(), 2u) << r.name;
        EXPECT_EQ(g_events[0], std::string("1 0 1 3000 ") + r.text) << r.name;
        savestate_set_content_scope(nullptr);
        savestate_set_title_blocked(0);
        savestate_configure(dir.path().c_str(), kBios, kEntry, "openbios", 0);
    }
    // Title block cancels what is pending.
    ASSERT_EQ(savestate_request_save(4), 1);
    savestate_set_title_blocked(1);
    EXPECT_EQ(savestate_pending(), 0);
    // A cancelled save counts as failed, so a caller waiting on the result is not left hanging.
    EXPECT_EQ(savestate_take_save_failed(), 1);
}

TEST_F(Requests, AStateOfAnotherDiscThatCannotBeMountedChangesNothing) {
    const int roster[] = {1, 2, 3};
    savestate_set_disc_roster(roster, 3);
    savestate_set_disc_scope(3);
    m.cpu.pc = kPc;
    ASSERT_EQ(savestate_request_save(5), 1);
    savestate_poll(&m.cpu, kPc);
    ASSERT_TRUE(fs::exists(slot_file(5, 3)));
    // Disc 2 has no file for slot 5, so the lookup falls back to disc 3's. No disc images are
    // registered with the drive in this test, which is what makes the mount fail.
    savestate_set_disc_scope(2);
    EXPECT_EQ(savestate_slot_disc(5), 3);

    const uint32_t ram = cvx_test::ram_crc();
    const CPUState before = m.cpu;
    memory_get_ram_ptr()[0x100] ^= 0xFF;  // the loaded state would undo this
    const uint32_t changed = cvx_test::ram_crc();
    ASSERT_NE(changed, ram);
    g_events.clear();
    ASSERT_EQ(savestate_request_load(5), 1);
    savestate_poll(&m.cpu, kPc);
    EXPECT_EQ(cvx_test::ram_crc(), changed);
    // Everything but GTE data register 31, which a load derives from register 30.
    EXPECT_EQ(std::memcmp(&m.cpu, &before, offsetof(CPUState, cop2_data) + 31 * 4), 0);
    // The comparison above ends 31 * 4 = 124 bytes into cop2_data, covering registers 0 to 30, so
    // the control registers need a check of their own.
    EXPECT_EQ(std::memcmp(m.cpu.cop2_ctrl, before.cop2_ctrl, sizeof before.cop2_ctrl), 0);
    EXPECT_EQ(savestate_disc_scope(), 2);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events.back(), "1 1 5 3000 This state needs disc 3, which could not be mounted");
    EXPECT_EQ(savestate_take_load_failed(), 1);
}

TEST_F(Requests, AStateOfAnotherDiscMountsThatDisc) {
    const std::string demo = (fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso").string();
    CdromDiscRoster discs{};
    discs.paths[0] = demo.c_str();
    // Both entries name the same image; the test needs a disc 1 that can be mounted, not two
    // different discs.
    discs.paths[1] = demo.c_str();
    cdrom_disc_roster_set(&discs, 2, 1);
    const int roster[] = {1, 2};
    savestate_set_disc_roster(roster, 2);
    savestate_set_disc_scope(1);
    m.cpu.pc = kPc;
    ASSERT_EQ(savestate_request_save(6), 1);
    savestate_poll(&m.cpu, kPc);
    savestate_set_disc_scope(2);
    memory_get_ram_ptr()[0x300] ^= 0x11;
    testing::internal::CaptureStderr();
    ASSERT_EQ(savestate_request_load(6), 1);
    savestate_poll(&m.cpu, kPc);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: slot 6 mounted disc 1 for its state"), std::string::npos) << err;
    // A successful mount moves the scope from 2 to the state's disc, so later saves go to the
    // files of the disc now in the drive.
    EXPECT_EQ(savestate_disc_scope(), 1);
    EXPECT_EQ(savestate_take_load_completed(), 1);
    // TearDown does not touch the drive's roster, which was filled with pointers into the local
    // string demo, so it is emptied before that string goes.
    cdrom_disc_roster_set(nullptr, 0, 0);
}

TEST_F(Requests, ALoadWhoseRestoredPcIsTheRomVectorIsRolledBack) {
    m.cpu.pc = 0xBFC00180u;  // saved as is through a blob, then queued
    uint8_t* blob = nullptr;
    size_t len = 0;
    ASSERT_EQ(boot_state_save_buffer(&m.cpu, kBios, kEntry, &blob, &len), 1);
    // The blob keeps the ROM PC while the live machine gets a usable one and a changed RAM byte.
    // If the load were left half applied, the RAM checksum or the PC below would show it.
    m.cpu.pc = kPc;
    memory_get_ram_ptr()[0x200] ^= 0x55;
    const uint32_t ram = cvx_test::ram_crc();
    const CPUState before = m.cpu;
    ASSERT_EQ(savestate_request_load_blob_protocol(blob, len), 1);
    // Freed before the poll that reads it: the request has to hold its own copy of the bytes.
    std::free(blob);
    testing::internal::CaptureStderr();
    savestate_poll(&m.cpu, kPc);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boot_state: reject restored resume pc=0xBFC00180"), std::string::npos) << err;
    EXPECT_EQ(cvx_test::ram_crc(), ram);
    EXPECT_EQ(std::memcmp(m.cpu.gpr, before.gpr, sizeof before.gpr), 0);
    EXPECT_EQ(m.cpu.pc, kPc);
    EXPECT_EQ(savestate_take_load_failed(), 1);
}

TEST_F(Requests, AnAnchorIsSavedLoadedAndHandedOverOnce) {
    m.cpu.pc = kPc;
    ASSERT_EQ(savestate_request_anchor(nullptr, 0), 1);
    EXPECT_EQ(savestate_request_anchor(nullptr, 0), 0) << "one at a time";
    savestate_poll(&m.cpu, kPc);  // saves the anchor and queues its quiet load
    savestate_poll(&m.cpu, kPc);  // loads it
    uint8_t* blob = nullptr;
    size_t len = 0;
    // Room for two memory card images of 131072 bytes each.
    std::vector<uint8_t> cards(2 * 131072);
    uint32_t mask = 99;
    ASSERT_EQ(savestate_take_anchor(&blob, &len, cards.data(), &mask), 1);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(boot_state_check_buffer(blob, len, kBios, kEntry, nullptr, 0), 1);
    // The anchor's buffer belongs to the caller once it is taken.
    std::free(blob);
    EXPECT_EQ(savestate_take_anchor(&blob, &len, cards.data(), &mask), 0) << "read once";
    // rfind with position 0 matches only at the start, so this is a prefix test for completion
    // events (event 0).
    for (const std::string& e : g_events) EXPECT_EQ(e.rfind("0 ", 0), std::string::npos) << "quiet: " << e;

    // The title block ends a pending anchor with -1.
    ASSERT_EQ(savestate_request_anchor(nullptr, 0), 1);
    savestate_set_title_blocked(1);
    EXPECT_EQ(savestate_take_anchor(&blob, &len, cards.data(), &mask), -1);
}

TEST_F(Requests, AQuietBlobLoadThatFailsTellsTheFrontendNothing) {
    m.cpu.pc = kPc;
    std::vector<uint8_t> junk(100, 0x42);
    std::memcpy(junk.data(), "BXSP", 4);
    // The request itself succeeds; the refusal comes from the poll, and shows only in the take
    // flag.
    ASSERT_EQ(savestate_request_load_blob_quiet(junk.data(), junk.size()), 1);
    g_events.clear();
    savestate_poll(&m.cpu, kPc);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    EXPECT_TRUE(g_events.empty());
}

}  // namespace

namespace {

// The debug server hears of every successful load (its fingerprint reset waits for one), and of
// no failed one.
TEST_F(Requests, OnlyASuccessfulLoadReachesTheDebugServer) {
    m.cpu.pc = 0xBFC00180u;  // a state whose resume PC is the ROM vector is refused at load
    uint8_t* blob = nullptr;
    size_t len = 0;
    ASSERT_EQ(boot_state_save_buffer(&m.cpu, kBios, kEntry, &blob, &len), 1);
    m.cpu.pc = kPc;
    debug_server_request_fp_reset_on_load();
    ASSERT_EQ(savestate_request_load_blob_protocol(blob, len), 1);
    std::free(blob);
    testing::internal::CaptureStderr();
    savestate_poll(&m.cpu, kPc);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(savestate_take_load_failed(), 1);
    // A return of 1 means a reset was still armed, and the call uses it up, so it is armed afresh
    // before the load that succeeds.
    EXPECT_EQ(write_trace_note_savestate_loaded(), 1) << "the failed load left the reset armed";

    ASSERT_EQ(savestate_request_save(4), 1);
    savestate_poll(&m.cpu, kPc);
    debug_server_request_fp_reset_on_load();
    ASSERT_EQ(savestate_request_load(4), 1);
    testing::internal::CaptureStderr();
    savestate_poll(&m.cpu, kPc);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(write_trace_note_savestate_loaded(), 0) << "the load itself ran the reset";
}

}  // namespace
