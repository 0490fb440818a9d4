// The host pause service, the pause loops and the save-state menu, driven in-process: a fake
// menu provider stands in for the provider menu, the synthetic input layer for keys and pads,
// its clock for time, and an exit seam records how the process would end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "debug/debug_input.h"
#include "disc/cdrom_tray.h"
#include "host/host_pause.h"
#include "host/host_pause_loops.h"
#include "host/pad_hooks.h"
#include "host/pad_sampling.h"
#include "host/relaunch.h"
#include "host/runtime_menu_host.h"
#include "host/session.h"
#include "host/video_live.h"
#include "osd/host_keymap.h"
#include "osd/host_osd.h"
#include "osd/psx_runtime_menu.h"
#include "platform/sdl_input.h"
#include "gl/present_cadence.h"
#include "state/frontend_hooks.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

// ---- A fake provider ----
int g_open = 0, g_set_open_calls = 0, g_last_set_open = -1, g_attach_ok = 1;
const PsxMenuHost* g_host = nullptr;
int fp_attach(void*, void*, void*, const PsxMenuHost* h) {
    g_host = h;
    return g_attach_ok;
}
int fp_is_open(void*) { return g_open; }
int fp_set_open(void*, int o) {
    ++g_set_open_calls;
    g_last_set_open = o;
    g_open = o;
    return 1;
}
const PsxMenuProvider kFake = {2, "fake", nullptr, fp_attach, nullptr, fp_is_open, fp_set_open, nullptr, nullptr};

std::vector<std::string> g_osd;
void on_event(PsxFrontendEvent e, int, int, int, const char* text) {
    if (e == PSX_FE_OSD && text) g_osd.push_back(text);
}
bool osd_has(const std::string& t) {
    for (const std::string& s : g_osd)
        if (s == t) return true;
    return false;
}

std::vector<std::pair<std::string, int>> g_exits;
void on_exit(const char* origin, int status) { g_exits.emplace_back(origin ? origin : "", status); }

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class HostPauseLoops : public ::testing::Test {
protected:
    void SetUp() override {
        sdl_input_test_begin();
        sdl_input_test_set_ticks(10000);
        host_osd_reset();
        host_keymap_load(nullptr);
        host_pause_loops_reset();
        host_pause_loops_set_exit(on_exit);
        psx_frontend_set_listener(on_event);
        g_osd.clear();
        g_exits.clear();
        g_open = 0, g_set_open_calls = 0, g_last_set_open = -1, g_attach_ok = 1;
        while (psx_host_pause_depth() > 0) psx_host_pause_pop();
        g_players[0] = psx_player_input_initial();
        g_players[1] = psx_player_input_initial();
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        // A windowed run, whatever kind of run a test of another suite left behind in the process
        // (a headless run attaches no menu).
        g_headless = 0;
        g_gl_active = 0;
        savestate_reset_configuration();
        savestate_configure(dir.path().c_str(), 0xB105u, 0x80010000u, "openbios", 0);
    }
    void TearDown() override {
        host_overlay_teardown();
        psx_menu_set_provider(nullptr);
        host_pause_loops_set_exit(nullptr);
        host_pause_loops_set_iteration_hook(nullptr);
        host_pause_loops_reset();
        // A menu a test left open keeps its pause and its shown state: later tests in the same
        // process would sample their pads under it.
        while (psx_host_pause_depth() > 0) psx_host_pause_pop();
        psx_savestate_menu_set_state(0, 0);
        psx_host_set_ui_capture(0);  // an open menu takes the mouse from the game
        psx_frontend_set_listener(nullptr);
        savestate_reset_configuration();
        g_gl_active = 0;
        g_headless = 0;
        sdl_input_test_end();
        psx_video_set_settings_path("");
    }
    // Attaches the fake provider as a windowless OpenGL session's menu.
    void attach() {
        ASSERT_EQ(psx_menu_set_provider(&kFake), 1);
        // A windowed OpenGL session, whatever kind of run a test before this one in the process
        // left behind (a headless run attaches no menu).
        g_gl_active = 1;
        g_headless = 0;
        const std::string prog = (dir.path() / "prog").string();
        const int32_t modes[2] = {1, 1};
        // The window records where the start read the player's settings; here, this folder.
        psx_video_set_settings_path((dir.path() / "settings.toml").string().c_str());
        tessil_overlay_setup(prog.c_str(), "disc.iso", 0, 0, modes);
        ASSERT_EQ(tessil_overlay_attached(), 1);
        ASSERT_NE(g_host, nullptr);
    }
    cvx_test::TempDir dir;
};

TEST_F(HostPauseLoops, SetUpKeepsTheFallbackWhenTheProviderCannotServe) {
    ASSERT_EQ(psx_menu_set_provider(&kFake), 1);
    const int32_t modes[2] = {1, 1};
    g_gl_active = 0;  // software renderer
    tessil_overlay_setup("prog", "disc.iso", 0, 0, modes);
    EXPECT_EQ(tessil_overlay_attached(), 0);
    g_gl_active = 1;
    setenv("PSX_OVERLAY", "0", 1);
    tessil_overlay_setup("prog", "disc.iso", 0, 0, modes);
    unsetenv("PSX_OVERLAY");
    EXPECT_EQ(tessil_overlay_attached(), 0);
    g_attach_ok = 0;  // the provider refuses
    tessil_overlay_setup("prog", "disc.iso", 0, 0, modes);
    EXPECT_EQ(tessil_overlay_attached(), 0);
    EXPECT_EQ(psx_runtime_menu_fallback_enabled(), 1);
    g_attach_ok = 1;
    testing::internal::CaptureStdout();
    tessil_overlay_setup("prog", "disc.iso", 0, 0, modes);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tessil_overlay_attached(), 1);
    EXPECT_EQ(psx_runtime_menu_fallback_enabled(), 0);
    EXPECT_NE(out.find("corvantix: in-game menu ready (fake)"), std::string::npos) << out;
    EXPECT_EQ(g_host->default_selection, 0);  // an installed provider is not the built-in default
    host_overlay_teardown();
    EXPECT_EQ(psx_runtime_menu_fallback_enabled(), 1);
}

// The menu's launcher-style pages offer frame interpolation when the title does, as the launcher
// window at start-up did: the menu set-up hands it on from the session (it read "not offered"
// in game whatever the title said). The render pipeline's rows are always offered in game.
TEST_F(HostPauseLoops, MenuPagesOfferWhatTheTitleOffers) {
    const struct {
        bool interpolation, pipeline;
    } titles[] = {{true, true}, {true, false}, {false, true}};
    for (const auto& t : titles) {
        SCOPED_TRACE(std::to_string(t.interpolation) + " " + std::to_string(t.pipeline));
        CorvantixV4::SessionSetup st;
        st.offer_frame_interpolation = t.interpolation;
        st.offer_render_pipeline = t.pipeline;
        tessil_overlay_set_title_offers(CorvantixV4::launcher_title_offers(st));
        attach();
        TessilLauncherCGameInfo gi{};
        g_host->launcher_game_info(&gi);
        EXPECT_EQ(gi.frame_interpolation_offered, t.interpolation ? 1 : 0);
        EXPECT_EQ(gi.render_pipeline_offered, 1);
        host_overlay_teardown();
    }
    tessil_overlay_set_title_offers({});
}

TEST_F(HostPauseLoops, ServiceAppliesTheNewestPostsOnceAndHoldsThePause) {
    attach();
    // Two volume posts before one pass: the newer wins.
    ASSERT_EQ(g_host->session_set(2, 30), 1);
    ASSERT_EQ(g_host->session_set(2, 60), 1);
    host_pause_service();
    EXPECT_EQ(host_volume_get(), 60);
    host_volume_set(10);
    host_pause_service();  // taken once: nothing more happens
    EXPECT_EQ(host_volume_get(), 10);

    // The menu asks for a pause while open: one "overlay" reason, dropped when it closes.
    g_open = 1;
    g_host->set_paused(1);
    host_pause_service();
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    g_open = 0;
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
}

TEST_F(HostPauseLoops, FailedDiscRequestKeepsTheMenuOpen) {
    attach();
    MenuHostServices svc{};
    svc.disc_count = [] { return 2; };
    menu_host_set_services(&svc);
    ASSERT_EQ(g_host->disc_insert(2), 0);
    testing::internal::CaptureStdout();
    host_pause_service();  // the drive has no roster: the tray refuses
    const std::string out = testing::internal::GetCapturedStdout();
    menu_host_set_services(nullptr);
    EXPECT_TRUE(osd_has("Disc unavailable. Check files and choose again."));
    EXPECT_EQ(g_last_set_open, 1);
    EXPECT_NE(out.find("corvantix: in-game menu disc 2 -> 1"), std::string::npos) << out;
    // The menu that opens again is told why, once.
    ASSERT_NE(g_host->disc_refusal, nullptr);
    EXPECT_STREQ(g_host->disc_refusal(), "Disc unavailable. Check files and choose again.");
    EXPECT_STREQ(g_host->disc_refusal(), "");
}

// A disc the tray would refuse (its image cut short) is not posted at all: the insert answers the
// refusal at once, with the tray's own words for the menu to show.
TEST_F(HostPauseLoops, ADiscTheTrayWouldRefuseIsAnsweredAtOnce) {
    attach();
    MenuHostServices svc{};
    svc.disc_count = [] { return 2; };
    svc.insert_refusal = [](int n) {
        return n == 2 ? "Disc 2 was not inserted: The disc image is cut short. Disc 1 stays in the drive." : "";
    };
    menu_host_set_services(&svc);
    testing::internal::CaptureStdout();
    const int refused = g_host->disc_insert(2);
    const std::string why = g_host->disc_refusal();
    host_pause_service();  // nothing was posted: no tray change is tried
    const std::string out = testing::internal::GetCapturedStdout();
    const int taken = g_host->disc_insert(1);
    menu_host_set_services(nullptr);
    EXPECT_EQ(refused, PSX_DISC_TRAY_REFUSED);
    EXPECT_EQ(why, "Disc 2 was not inserted: The disc image is cut short. Disc 1 stays in the drive.");
    EXPECT_EQ(out.find("in-game menu disc 2 ->"), std::string::npos) << out;
    EXPECT_NE(out.find("corvantix: in-game menu disc 2 refused: " + why), std::string::npos) << out;
    EXPECT_EQ(taken, 0);
}

TEST_F(HostPauseLoops, StateRequestsSaveAndLoadTheEncodedSlot) {
    attach();
    // (3 + 1) | 0x100 saves slot 3: queued with the save-state service.
    ASSERT_EQ(g_host->state_save(3), 1);
    host_pause_service();
    EXPECT_EQ(savestate_pending(), 1);
    cancel_pending_states();
    // 4 alone loads slot 3.
    char path[600];
    ASSERT_GT(savestate_slot_path(3, path, sizeof path), 0);
    fs::create_directories(fs::path(path).parent_path());
    { std::ofstream(path, std::ios::binary) << "state"; }
    ASSERT_EQ(g_host->state_load(3), 1);
    host_pause_service();
    EXPECT_EQ(savestate_pending(), 1);
    EXPECT_NE(g_savestate_input_guard_max_until, 0u);  // a load arms the input guard at once
    cancel_pending_states();
}

TEST_F(HostPauseLoops, LauncherRecordWritesSettingsOnlyWhenSomethingChanged) {
    attach();
    const fs::path settings = dir.path() / "settings.toml";
    TessilLauncherCSettings rec;
    std::memset(&rec, 0, sizeof rec);
    host_volume_set(40);
    g_host->launcher_settings_get(&rec);
    ASSERT_EQ(rec.volume, 40);
    g_host->launcher_settings_apply(&rec);
    host_pause_service();
    EXPECT_FALSE(fs::exists(settings));  // identical to the live state: nothing written

    rec.volume = 70;
    g_host->launcher_settings_apply(&rec);
    host_pause_service();
    EXPECT_EQ(host_volume_get(), 70);
    ASSERT_TRUE(fs::exists(settings));
    const CorvantixV4::UserSettings us = CorvantixV4::load_user_settings(settings);
    EXPECT_TRUE(us.has_volume);
    EXPECT_EQ(us.volume, 70);

    // A hand-edited file that does not parse is never rewritten; the live change still applies.
    { std::ofstream(settings) << "[audio\nvolume = \n"; }
    const std::string before = slurp(settings);
    rec.volume = 20;
    g_host->launcher_settings_apply(&rec);
    host_pause_service();
    EXPECT_EQ(host_volume_get(), 20);
    EXPECT_EQ(slurp(settings), before);
}

TEST_F(HostPauseLoops, ExitRequestsEndTheProcessAsTheyShould) {
    attach();
    g_host->request_exit(0);  // quit
    host_pause_service();
    ASSERT_EQ(g_exits.size(), 1u);
    EXPECT_EQ(g_exits[0], (std::pair<std::string, int>{"menu_quit", 0}));

    // A relaunch that cannot start is a failure: status 1, never 0.
    g_exits.clear();
    psx_relaunch_testing_set_target("/nonexistent/relaunch-target");
    setenv("PSX_LOAD_SLOT", "3", 1);
    g_host->session_set(5, 1);  // cold restart
    g_host->request_exit(2);    // relaunch into the game
    testing::internal::CaptureStderr();
    host_pause_service();
    const std::string err = testing::internal::GetCapturedStderr();
    psx_relaunch_testing_set_target(nullptr);
    ASSERT_EQ(g_exits.size(), 2u);
    EXPECT_EQ(g_exits[0].first, "menu_relaunch");
    EXPECT_EQ(g_exits[1], (std::pair<std::string, int>{"relaunch_failed", 1}));
    EXPECT_NE(err.find("corvantix: relaunch failed ("), std::string::npos) << err;
    const char* slot = std::getenv("PSX_LOAD_SLOT");
    EXPECT_TRUE(slot && !*slot);  // a cold restart clears it for the child
    unsetenv("PSX_LOAD_SLOT");
}

TEST_F(HostPauseLoops, DiscInsertHookPersistsUnlessTheFileIsBroken) {
    const fs::path settings = dir.path() / "settings.toml";
    HostDiscSession s{};
    s.settings_path = settings.string();
    host_disc_insert_hook(&s, 2, "/discs/two.cue", 1);
    EXPECT_EQ(s.disc, 2);
    EXPECT_EQ(s.disc_path, "/discs/two.cue");
    EXPECT_TRUE(osd_has("Disc 2 inserted"));
    const CorvantixV4::UserSettings us = CorvantixV4::load_user_settings(settings);
    EXPECT_TRUE(us.has_disc_selected);
    EXPECT_EQ(us.disc_selected, 2);
    EXPECT_EQ(us.disc_path, fs::path("/discs/two.cue"));

    { std::ofstream(settings) << "[disc\nselected = 1\n"; }
    const std::string before = slurp(settings);
    host_disc_insert_hook(&s, 1, "/discs/one.cue", 2);
    EXPECT_EQ(slurp(settings), before);
    EXPECT_EQ(s.disc, 1);
}

TEST_F(HostPauseLoops, PauseLoopRunsUntilTheStackEmptiesAndArmsTheGuard) {
    g_headless = 1;
    ASSERT_EQ(psx_host_pause_push("debug"), 1);
    static int iterations = 0;
    iterations = 0;
    host_pause_loops_set_iteration_hook([] {
        if (++iterations == 5) psx_host_pause_pop();
    });
    host_pause_loop();
    EXPECT_EQ(iterations, 5);
    EXPECT_NE(g_savestate_input_guard_max_until, 0u);
    EXPECT_EQ(savestate_input_guard_active(), 1);  // within the first 90 ms
}

TEST_F(HostPauseLoops, NetplayRefusesEveryPause) { EXPECT_EQ(host_pause_refuse_netplay("overlay"), 0); }

// ---- Save-state menu ----

SdlInputEvent key(int32_t k, bool down = true, uint32_t mod = 0, int32_t sc = 0) {
    SdlInputEvent e{};
    e.type = SDL_INPUT_EV_KEY;
    e.key = k;
    e.scancode = sc;
    e.mod = mod;
    e.down = down ? 1 : 0;
    return e;
}
constexpr int32_t kF7 = 0x40000040, kLeft = 0x40000050, kRight = 0x4000004F, kReturn = 13;

TEST_F(HostPauseLoops, SaveStateMenuIgnoresItsHeldOpeningKey) {
    savestate_menu_toggle_key(kF7);
    ASSERT_EQ(savestate_menu_is_open(), 1);
    SdlInputEvent e = key(kF7, true, 0, 64);
    savestate_menu_loop_key(&e);  // still the opening press
    EXPECT_EQ(savestate_menu_is_open(), 1);
    e = key(kF7, false, 0, 64);
    savestate_menu_loop_key(&e);
    e = key(kF7, true, 0, 64);
    savestate_menu_loop_key(&e);
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_TRUE(osd_has("Save states closed"));
}

TEST_F(HostPauseLoops, SaveStateMenuNavigationWrapsAndRepeats) {
    savestate_menu_toggle_key(kF7);
    ASSERT_EQ(savestate_menu_selected(), 0);
    SdlInputEvent e = key(kLeft);
    savestate_menu_loop_key(&e);
    savestate_menu_loop_step(10000);
    EXPECT_EQ(savestate_menu_selected(), 11);
    e = key(kRight);
    savestate_menu_loop_key(&e);
    savestate_menu_loop_step(10010);
    EXPECT_EQ(savestate_menu_selected(), 0);
    // A held arrow steps every 160 ms.
    sdl_input_test_set_key(79, 1);
    savestate_menu_loop_step(10100);  // same direction, 90 ms later: no step
    EXPECT_EQ(savestate_menu_selected(), 0);
    savestate_menu_loop_step(10170);
    EXPECT_EQ(savestate_menu_selected(), 1);
    // Both directions at once: right.
    sdl_input_test_set_key(80, 1);
    savestate_menu_loop_step(10400);
    EXPECT_EQ(savestate_menu_selected(), 2);
    sdl_input_test_set_key(79, 0);
    sdl_input_test_set_key(80, 0);
    savestate_menu_loop_step(10500);
    EXPECT_EQ(savestate_menu_selected(), 2);
}

TEST_F(HostPauseLoops, EveryQueuedArrowPressMovesOnce) {
    savestate_menu_toggle_key(kF7);
    // Two taps inside one loop iteration, both released before the step: two slots.
    SdlInputEvent e = key(kRight);
    savestate_menu_loop_key(&e);
    savestate_menu_loop_key(&e);
    savestate_menu_loop_step(10000);
    EXPECT_EQ(savestate_menu_selected(), 2);
    // A press still held when the step reads the keyboard counts once, then repeats only later.
    sdl_input_test_set_key(79, 1);
    savestate_menu_loop_key(&e);
    savestate_menu_loop_step(10010);
    EXPECT_EQ(savestate_menu_selected(), 3);
    savestate_menu_loop_step(10100);
    EXPECT_EQ(savestate_menu_selected(), 3);
    sdl_input_test_set_key(79, 0);
    savestate_menu_loop_step(10110);
    e = key(kLeft);
    savestate_menu_loop_key(&e);
    savestate_menu_loop_step(10120);
    EXPECT_EQ(savestate_menu_selected(), 2);
}

TEST_F(HostPauseLoops, StickLimitIsExclusive) {
    const int pad = sdl_input_test_add_gamepad();
    g_players[0].gamepad = sdl_input_gamepad_open(pad);
    savestate_menu_toggle_key(kF7);
    sdl_input_test_set_gamepad_axis(pad, 0, -16000);
    savestate_menu_loop_step(10000);
    EXPECT_EQ(savestate_menu_selected(), 0);
    sdl_input_test_set_gamepad_axis(pad, 0, -16001);
    savestate_menu_loop_step(10200);
    EXPECT_EQ(savestate_menu_selected(), 11);
    sdl_input_test_set_gamepad_axis(pad, 0, 16001);
    savestate_menu_loop_step(10400);
    EXPECT_EQ(savestate_menu_selected(), 0);
    g_players[0].gamepad = -1;
}

TEST_F(HostPauseLoops, ReturnLoadsShiftReturnSaves) {
    savestate_menu_toggle_key(kF7);
    for (int i = 0; i < 3; ++i) {
        SdlInputEvent e = key(kRight);
        savestate_menu_loop_key(&e);
        savestate_menu_loop_step(10000 + 200 * i);
    }
    ASSERT_EQ(savestate_menu_selected(), 3);
    SdlInputEvent e = key(kReturn);
    savestate_menu_loop_key(&e);  // load of an empty slot: refused, the menu stays
    EXPECT_TRUE(osd_has("Slot 3 is empty"));  // the number its file carries
    EXPECT_EQ(savestate_menu_is_open(), 1);
    e = key(kReturn, true, 0x0001);
    savestate_menu_loop_key(&e);  // Shift+Return saves: queued, the menu closes
    EXPECT_EQ(savestate_pending(), 1);
    EXPECT_EQ(savestate_menu_is_open(), 0);
    cancel_pending_states();
}

TEST_F(HostPauseLoops, UnavailabilityTextFollowsTheTitleBlock) {
    int open = 0, sel = 0, unavailable = 0;
    savestate_menu_sync_overlay();
    psx_savestate_menu_get_state(&open, &sel, &unavailable);
    EXPECT_EQ(unavailable, 0);
    psx_mod_set_savestate_blocked(1);
    savestate_menu_sync_overlay();
    psx_savestate_menu_get_state(&open, &sel, &unavailable);
    EXPECT_EQ(unavailable, 1);
    EXPECT_EQ(savestate_submit_slot(2, 1), 0);
    EXPECT_TRUE(osd_has("Save states are unavailable in this game mode"));
    psx_mod_set_savestate_blocked(0);
}

TEST_F(HostPauseLoops, NotificationTexts) {
    struct Case {
        int is_load, slot, ok;
        const char* text;
    } cases[] = {{0, 3, 1, "Saved slot 3"},       {0, 12, 1, "Quick saved"},      {1, 3, 1, "Loaded slot 3"},
                 {1, 12, 1, "Quick loaded"},      {1, 3, 0, "Load failed slot 3"}, {1, 12, 0, "Quick load failed"},
                 {0, 3, 0, "Save failed slot 3"}, {0, 12, 0, "Quick save failed"}, {0, 0, 1, "Saved slot 0"}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        psx_frontend_on_savestate_notify(c.is_load, c.slot, c.ok);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("corvantix: osd: ") + c.text + "\n"), std::string::npos) << out;
    }
    EXPECT_EQ(savestate_submit_slot(12, 0), 0);
    EXPECT_TRUE(osd_has("No quick save exists"));
    testing::internal::CaptureStdout();
    psx_frontend_on_savestate_refused(1, 2, "Save states are not available yet");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("corvantix: osd: Save states are not available yet"), std::string::npos) << out;
}

TEST_F(HostPauseLoops, InputGuardAfterALoad) {
    const int pad = sdl_input_test_add_gamepad();
    sdl_input_test_set_gamepad_button(pad, SDL_INPUT_BUTTON_SOUTH, 1);  // Cross held through the load
    psx_frontend_on_savestate_notify(1, 3, 1);
    EXPECT_EQ(savestate_input_guard_active(), 1);
    sdl_input_test_set_ticks(10100);
    EXPECT_EQ(savestate_input_guard_active(), 1);  // past 90 ms but still held
    sdl_input_test_set_gamepad_button(pad, SDL_INPUT_BUTTON_SOUTH, 0);
    EXPECT_EQ(savestate_input_guard_active(), 0);  // released: the guard ends

    psx_frontend_on_savestate_notify(1, 3, 1);
    sdl_input_test_set_gamepad_button(pad, SDL_INPUT_BUTTON_SOUTH, 1);
    sdl_input_test_set_ticks(10100 + 699);
    EXPECT_EQ(savestate_input_guard_active(), 1);
    sdl_input_test_set_ticks(10100 + 700);
    EXPECT_EQ(savestate_input_guard_active(), 0);  // held too long: the button goes through
}

TEST_F(HostPauseLoops, SaveStateLoopClosesOnCircleAndArmsTheGuard) {
    // Headless, the debug server's host pad is player 1's pad.
    g_headless = 1;
    debug_input_reset();
    handle_set_input(1, "{\"layer\":\"host\",\"buttons\":\"0xFFFF\"}");
    savestate_menu_toggle_key(0);
    static int it = 0;
    it = 0;
    host_pause_loops_set_iteration_hook([] {
        ++it;
        if (it == 3) handle_set_input(1, "{\"layer\":\"host\",\"buttons\":\"0xDFFF\"}");  // Circle
        if (it > 100) savestate_menu_toggle_key(0);  // a runaway loop ends the test
    });
    savestate_menu_host_pause_loop();
    debug_input_reset();
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_EQ(it, 3);
    EXPECT_TRUE(osd_has("Save states closed"));
    EXPECT_NE(g_savestate_input_guard_max_until, 0u);
}

// ---- Runtime menu loop ----

int host_get(void*, int, int* v) {
    *v = 1;
    return 1;
}
int host_set(void*, int, int) { return 1; }
const RuntimeMenuHost kHost = {nullptr, host_get, host_set, nullptr};

TEST_F(HostPauseLoops, RuntimeMenuLoopIgnoresButtonsHeldAtOpenAndClosesOnTheChord) {
    g_headless = 1;
    psx_runtime_menu_reset();
    psx_runtime_menu_set_host(&kHost);
    ASSERT_NE(psx_runtime_menu_init(), nullptr);
    const int pad = sdl_input_test_add_gamepad();
    g_players[0].kind = PSX_PLAYER_GAMEPAD;
    g_players[0].gamepad = sdl_input_gamepad_open(pad);
    // The chord that opened it is still held, and so is East (back).
    sdl_input_test_set_gamepad_button(pad, SDL_INPUT_BUTTON_BACK, 1);
    sdl_input_test_set_gamepad_button(pad, SDL_INPUT_BUTTON_LEFT_STICK, 1);
    sdl_input_test_set_gamepad_button(pad, SDL_INPUT_BUTTON_EAST, 1);
    runtime_menu_poll_chord();
    ASSERT_EQ(psx_runtime_menu_is_open(), 1);
    static int it = 0, p = 0;
    it = 0;
    p = pad;
    host_pause_loops_set_iteration_hook([] {
        ++it;
        if (it == 5) {  // everything released: the menu is still open
            EXPECT_EQ(psx_runtime_menu_is_open(), 1);
            sdl_input_test_set_gamepad_button(p, SDL_INPUT_BUTTON_BACK, 0);
            sdl_input_test_set_gamepad_button(p, SDL_INPUT_BUTTON_LEFT_STICK, 0);
            sdl_input_test_set_gamepad_button(p, SDL_INPUT_BUTTON_EAST, 0);
        }
        if (it == 8) {
            EXPECT_EQ(psx_runtime_menu_is_open(), 1);
            sdl_input_test_set_gamepad_button(p, SDL_INPUT_BUTTON_BACK, 1);
            sdl_input_test_set_gamepad_button(p, SDL_INPUT_BUTTON_LEFT_STICK, 1);
        }
        if (it > 50) psx_runtime_menu_close();  // a runaway loop ends the test
    });
    runtime_menu_host_loop();
    EXPECT_EQ(it, 8);  // the chord pressed in iteration 8 closes it there
    EXPECT_EQ(runtime_menu_chord_was, 1);  // still held: the host frame does not reopen it
    runtime_menu_poll_chord();
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    g_players[0].gamepad = -1;
    psx_runtime_menu_reset();
}

TEST_F(HostPauseLoops, RuntimeMenuKeysMapToInputs) {
    psx_runtime_menu_reset();
    psx_runtime_menu_set_host(&kHost);
    ASSERT_NE(psx_runtime_menu_init(), nullptr);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    SdlInputEvent e = key(0x40000051);  // Down
    EXPECT_EQ(runtime_menu_loop_key(&e), 0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 1);
    // The OpenLauncher key (F10) closes on its first press only.
    e = key(0x40000043, true, 0, 67);
    e.repeat = 1;
    EXPECT_EQ(runtime_menu_loop_key(&e), 0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 1);
    e.repeat = 0;
    EXPECT_EQ(runtime_menu_loop_key(&e), 1);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    e = key(27);  // Escape: back at the top level closes
    runtime_menu_loop_key(&e);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    psx_runtime_menu_reset();
}

}  // namespace
