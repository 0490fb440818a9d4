// The BIOS choice with fake host checks, and the launch state, views and Start-from choice.
#include <gtest/gtest.h>

#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_model_internal.h"
#include "launcher_fixture.h"

using namespace launcher_test;

namespace {

// The fake host's answers: by path, "" being the built-in BIOS.
struct BiosAnswer {
  // answer is what the verify callback returns, while usable and needs_prepare go into its result
  // record. An answer of 0 means the check itself failed, whatever the record says.
  int answer, usable, needs_prepare;
  const char* message;
};
// Both answers are shared by the tests of this fixture. A test that changes one puts {1, 1, 0, ""}
// back at its end, and uses EXPECT rather than ASSERT so that this line is reached.
BiosAnswer g_builtin{1, 1, 0, ""};
BiosAnswer g_file{1, 1, 0, ""};

// Null and "" both pick the built-in answer. The path is not opened, so a test steers the outcome
// through g_file alone, whatever bytes the BIOS file holds.
int fake_bios_verify(const char* path, TessilLauncherCBiosVerify* out) {
  const BiosAnswer& a = (path && *path) ? g_file : g_builtin;
  out->usable = a.usable;
  out->needs_prepare = a.needs_prepare;
  safe_copy(out->message, a.message);
  return a.answer;
}

class LauncherBios : public InTempDir {
protected:
  // Builds a model with a game file in the temp folder and no BIOS chosen. Without callbacks,
  // bios_verify stays null and the model has to judge the BIOS by itself.
  std::unique_ptr<LauncherModel> model(bool callbacks, bool setup = false) {
    TessilLauncherCGameInfo gi = psx_info();
    gi.bios_verify = callbacks ? fake_bios_verify : nullptr;
    gi.setup_offered = setup;
    gi.host_persists_paths = 1;
    write_text(at("game.cue"), "FILE");
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &gi, at("game.cue").c_str());
    return m;
  }
};

}  // namespace

TEST_F(LauncherBios, StatusTable) {
  auto m = model(false);
  EXPECT_TRUE(m->bios_usable);
  EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");

  m = model(false);
  launcher_model_set_bios_path(m.get(), at("nope.bin").c_str());
  EXPECT_FALSE(m->bios_usable);
  EXPECT_STREQ(m->bios_status, "BIOS file not found.");
  write_text(at("scph.bin"), "bios");
  // The bare name must resolve to the file at() names, so this relies on the fixture's folder
  // being the current one.
  launcher_model_set_bios_path(m.get(), "scph.bin");
  EXPECT_TRUE(m->bios_usable);
  EXPECT_EQ(std::string(m->settings.bios_path), at("scph.bin"));  // stored as a full path

  // Changed before the model is built, because init already runs the check on the built-in BIOS.
  // The message is empty, so the status seen is the model's own text.
  g_builtin = {0, 0, 0, ""};
  m = model(true);
  EXPECT_FALSE(m->bios_usable);
  EXPECT_STREQ(m->bios_status, "BIOS verification failed.");
  g_builtin = {1, 1, 0, ""};
}

// A file with usable 0 and needs_prepare 1 is neither taken nor refused: it waits in
// bios_pending_path behind a confirmation, and settings.bios_path keeps the old choice until the
// user answers.
TEST_F(LauncherBios, RetailBiosNeedsConfirmation) {
  g_builtin = {1, 1, 0, ""};
  g_file = {1, 0, 1, ""};
  auto m = model(true);
  write_text(at("retail.bin"), "bios");
  launcher_model_request_bios_path(m.get(), at("retail.bin").c_str());
  EXPECT_TRUE(m->bios_confirm_open);
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_EQ(std::string(m->bios_pending_path), at("retail.bin"));
  EXPECT_NE(std::string(m->bios_status).find("not compiled into the current build"), std::string::npos);
  // The same path again changes nothing.
  launcher_model_bios_confirm_cancel(m.get());
  EXPECT_FALSE(m->bios_confirm_open);
  // Cancelling brings back the status of the BIOS still in force, here the built-in one, in place
  // of the text about the pending file.
  EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");

  // Accepting in a host without setup jobs tries the new BIOS and returns to the previous one.
  launcher_model_request_bios_path(m.get(), at("retail.bin").c_str());
  launcher_model_bios_confirm_accept(m.get());
  EXPECT_FALSE(m->bios_confirm_open);
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_FALSE(m->bios_restore_pending);
  EXPECT_TRUE(m->bios_usable);

  // An unusable file is refused and the choice stays.
  g_file = {1, 0, 0, ""};
  // Only needs_prepare differs from the first request: with 0 there is nothing to confirm, so the
  // same unusable file ends in an error.
  launcher_model_request_bios_path(m.get(), at("retail.bin").c_str());
  EXPECT_TRUE(m->bios_error_shown);
  EXPECT_STREQ(m->bios_status, "That file is not a usable BIOS.");
  EXPECT_STREQ(m->settings.bios_path, "");
  g_file = {1, 1, 0, ""};
}

TEST_F(LauncherBios, PlayBlockAndRegenerationBlockers) {
  g_file = {1, 0, 1, "needs preparing"};
  auto m = model(true, /*setup=*/true);
  write_text(at("retail.bin"), "bios");
  // The setup argument only offers setup; the model is put into the running state by hand.
  m->setup_active = 1;
  launcher_model_request_bios_path(m.get(), at("retail.bin").c_str());  // applied at once during setup
  EXPECT_TRUE(m->bios_restore_pending);
  EXPECT_TRUE(m->bios_needs_prepare);
  EXPECT_TRUE(launcher_model_bios_blocks_play(m.get()));
  // A refused disc is the problem shown: the BIOS does not block.
  m->disc_verdict = 3;
  EXPECT_FALSE(launcher_model_bios_blocks_play(m.get()));
  // Back to an accepted disc, so that the steps below start with the BIOS as the one problem.
  m->disc_verdict = 1;

  // The steps run in order on one model and build on each other, so moving or dropping one changes
  // what the later ones see. Their order also shows which blocker is reported first when several
  // apply.
  struct Step {
    void (*arrange)(LauncherModel*);
    const char* blocker;
  };
  const Step steps[] = {
      {[](LauncherModel* mm) { mm->job_running = 1; }, "Wait for the current job to finish"},
      {[](LauncherModel* mm) { mm->job_running = 0; }, "Generate is unavailable (project/SDK not found)"},
      {[](LauncherModel* mm) {
         mm->disc_prepare = [](const char*, char*, int32_t, char*, int32_t) { return 1; };
         safe_copy(mm->rom_size_text, "--");
       },
       "Select a disc image first"},
      {[](LauncherModel* mm) {
         safe_copy(mm->rom_size_text, "1.00 MB (8 Mbit)");
         // Static because the model is given the array's address and reads it after this lambda
         // has returned.
         static const TessilLauncherCDisc discs[2] = {{1, nullptr, "/nonexistent/a.cue"}, {2, nullptr, "/nonexistent/b.cue"}};
         mm->discs = discs;
         mm->disc_count = 2;
       },
       "Locate every disc of the set first"},
      {[](LauncherModel* mm) {
         // The disc set has to go first, or its missing files would still be reported instead of
         // the refused disc.
         mm->disc_count = 0;
         mm->discs = nullptr;
         mm->disc_verdict = 3;
       },
       "Disc image not accepted"},
      {[](LauncherModel* mm) { mm->disc_verdict = 1; }, nullptr},
      {[](LauncherModel* mm) {
         // The disc is refused again, yet nothing blocks: with bios_prepare set, the BIOS can be
         // prepared without an accepted disc.
         mm->disc_verdict = 3;
         mm->bios_prepare = [](const char*, char*, int32_t, TessilLauncherCProgressFn, void*) { return 1; };
       },
       nullptr},
  };
  for (const Step& s : steps) {
    s.arrange(m.get());
    const char* got = launcher_model_setup_bios_regen_blocker(m.get());
    if (s.blocker) EXPECT_STREQ(got, s.blocker);
    else EXPECT_EQ(got, nullptr);
  }
  g_file = {1, 1, 0, ""};
}

namespace {
// Global because lobby_view_hook is a plain function pointer, so the lambda given to it cannot
// capture a local.
std::vector<std::pair<int, int>> g_hook_calls;
}

TEST(LauncherLaunch, StateViewsAndStart) {
  auto m = new_model();
  TessilLauncherCGameInfo gi = psx_info();
  // A table without entries: the model may read it (the lobby server's name) but finds nothing.
  static TessilLauncherCNetplayCallbacks netplay_table{};
  gi.netplay_offered = 1;
  gi.netplay = &netplay_table;
  gi.lobby_view_hook = [](int32_t entering, int32_t view) { g_hook_calls.emplace_back(entering, view); };
  launcher_model_init(m.get(), nullptr, &gi, nullptr);

  launcher_model_launch_request(m.get());
  // A second request while one is pending must leave the state at 1.
  launcher_model_launch_request(m.get());
  EXPECT_EQ(m->launch_state, 1);
  // The first poll after a request answers false, and so does each poll while exit_request is 2.
  // Once that is 0 again, the next poll is due.
  EXPECT_FALSE(launcher_model_launch_due(m.get()));
  m->exit_request = 2;
  EXPECT_FALSE(launcher_model_launch_due(m.get()));
  EXPECT_FALSE(launcher_model_launch_due(m.get()));
  m->exit_request = 0;
  EXPECT_TRUE(launcher_model_launch_due(m.get()));
  launcher_model_launch_finish(m.get(), 0);
  EXPECT_FALSE(launcher_model_launch_announced(m.get()));

  // Drops calls made before this point, so that the exact list below can be compared.
  g_hook_calls.clear();
  launcher_model_set_view(m.get(), 3);
  launcher_model_set_view(m.get(), 7);
  // One call for two changes: going from view 0 to 3 enters the lobby, while 3 to 7 stays inside
  // it and is not reported. Returning to 0 then reports {0, 0}.
  EXPECT_EQ(g_hook_calls, (std::vector<std::pair<int, int>>{{1, 3}}));
  launcher_model_set_view(m.get(), 0);
  EXPECT_EQ(g_hook_calls.back(), std::make_pair(0, 0));
  launcher_model_set_view(m.get(), 12);
  EXPECT_EQ(m->view, 0);

  // The result is the new scroll offset. An item from 100 to 110 ends 10 below a window of 50 to
  // 100, giving 0 + 10; one from 30 to 40 starts 20 above it, giving 0 - 20.
  EXPECT_FLOAT_EQ(launcher_model_scroll_into_view(100, 110, 50, 100, 0), 10.0f);
  EXPECT_FLOAT_EQ(launcher_model_scroll_into_view(30, 40, 50, 100, 0), -20.0f);

  // A replay entry on another system selects nothing.
  TessilLauncherCGameInfo cart = cart_info();
  auto other = new_model();
  launcher_model_init(other.get(), nullptr, &cart, nullptr);
  LauncherStartEntry e;
  std::memset(&e, 0, sizeof e);
  e.kind = 2;
  launcher_model_set_start_entries(other.get(), &e, 1, nullptr);
  other->start_count = 1;  // even with the list filled in by hand
  launcher_model_select_start(other.get(), 0);
  EXPECT_EQ(other->start_selected, -1);
}
