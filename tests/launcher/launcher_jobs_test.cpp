// Setup jobs with fake host callbacks on the real worker thread. The binary also runs under
// ThreadSanitizer: everything the worker and the window share goes through the job record's lock.
#include <atomic>
#include <chrono>
#include <thread>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_model_internal.h"
#include "launcher_fixture.h"
#include "mods/launcher_mod_provider.h"
#include "platform/env.h"

namespace {

using namespace launcher_test;

// Three positions steer fake_prepare: 0 holds it after its first report, 1 lets it send the second
// and holds it there, and 2 lets it finish. It is atomic because the test thread sets it while the
// worker spins on it, outside the job record's lock.
std::atomic<int> g_gate{0};      // the fake job waits until this is 1
// Raised by the fakes on the worker and read on the test thread. A count of 0 proves that a
// refused or still pending start reached no callback.
std::atomic<int> g_calls{0};
// A plain string without a lock, so it must not change while a job runs: the worker reads it in
// fake_prepare.
std::string g_output;            // written by the test before the job starts

// Stands in for a slow disc preparation. It stops after each progress report until g_gate moves
// on, so the test can look at a stage for as long as it likes without racing the worker.
int32_t fake_prepare(const char* in, char* out, int32_t out_size, char* error, int32_t error_size,
                     TessilLauncherCProgressFn progress, void* job) {
  (void)in;
  (void)error;
  (void)error_size;
  ++g_calls;
  progress(job, 0.25f, "");
  while (g_gate.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  progress(job, 0.75f, "Copying tracks");
  while (g_gate.load() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The output path is written only after the second wait, so the job cannot complete while the
  // test still checks the 0.75 stage.
  std::snprintf(out, size_t(out_size), "%s", g_output.c_str());
  return 1;
}

// Fails without reporting progress. The text it leaves in the error buffer is what the test later
// expects in job_error.
int32_t failing_bios(const char*, char* error, int32_t error_size, TessilLauncherCProgressFn, void*) {
  ++g_calls;
  std::snprintf(error, size_t(error_size), "compile failed");
  return 0;
}

// The path it hands back names no file the test made; the rebuild test only compares the text that
// arrives in prepared_path.
int32_t rebuild_ok(const char*, char* out, int32_t out_size, char*, int32_t, TessilLauncherCProgressFn, void*) {
  ++g_calls;
  std::snprintf(out, size_t(out_size), "/built/game.exe");
  return 1;
}

// Polls as the window does each frame until the job has been taken.
void poll_until_idle(LauncherModel* m) {
  // At most 5,000 rounds with a sleep of 1 ms each, so a stuck job fails the test after some
  // seconds instead of hanging the run.
  for (int i = 0; i < 5000 && m->job_running; ++i) {
    launcher_model_poll_prepare_disc(m);
    // Asked again after the poll, because that very poll may have taken the job and then no sleep
    // is needed.
    if (m->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A fatal assertion leaves only this helper; the calling test goes on with its own checks.
  ASSERT_EQ(m->job_running, 0) << "the job never finished";
}

// The fakes talk to the tests through globals, which outlive a single test, so each one starts
// from reset values.
class Jobs : public InTempDir {
protected:
  void SetUp() override {
    InTempDir::SetUp();
    // Open from the start: fake_prepare passes both waits at once unless a test sets the gate to 0
    // before it starts a job.
    g_gate = 2;
    g_calls = 0;
  }
};

// Two kinds of refusal: without the host callback a start returns 0 and leaves job_error empty,
// while a rebuild that has its callback but no ROM says what is missing.
TEST_F(Jobs, StartsNeedTheirCallbacksAndInputs) {
  auto m = new_model();
  TessilLauncherCGameInfo gi = psx_info();
  host_keeps_paths(&gi);
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  EXPECT_EQ(launcher_model_start_prepare_disc(m.get(), "/x/game.cue"), 0);
  EXPECT_EQ(launcher_model_start_rebuild(m.get()), 0);
  EXPECT_EQ(launcher_model_begin_bios_prepare(m.get()), 0);
  // This call returns nothing, so the refusal shows only in the confirmation staying closed.
  launcher_model_request_pgo_optimize(m.get());
  EXPECT_EQ(m->pgo_confirm_open, 0);
  EXPECT_EQ(m->job_running, 0);
  EXPECT_STREQ(m->job_error, "");

  gi.setup_offered = 1;
  gi.rebuild = rebuild_ok;
  auto r = new_model();
  launcher_model_init(r.get(), nullptr, &gi, nullptr);
  EXPECT_EQ(launcher_model_start_rebuild(r.get()), 0);
  EXPECT_STREQ(r->job_error, "Select a ROM before rebuilding.");
  EXPECT_EQ(g_calls.load(), 0);
}

TEST_F(Jobs, DiscPreparationReportsProgressAndLoadsItsOutput) {
  write_text(at("game.cue"), "FILE \"game.bin\" BINARY\n");
  write_text(at("prepared.bin"), std::string(4096, 'p'));
  g_output = at("prepared.bin");
  // Must come before the start. With the 2 from SetUp the worker could run through both reports
  // before the first poll, and the 0.25 stage would never be seen.
  g_gate = 0;
  auto m = new_model();
  TessilLauncherCGameInfo gi = psx_info();
  host_keeps_paths(&gi);
  gi.setup_offered = 1;
  gi.disc_prepare_progress = fake_prepare;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  ASSERT_EQ(launcher_model_start_prepare_disc(m.get(), at("game.cue").c_str()), 1);
  EXPECT_EQ(m->job_running, 1);
  // The three escaped bytes are the UTF-8 form of the ellipsis character.
  EXPECT_STREQ(m->job_text, "Preparing disc image\xE2\x80\xA6");
  EXPECT_EQ(launcher_model_start_rebuild(m.get()), 0) << "one job at a time";

  // A progress call with an empty text changes only the value.
  for (int i = 0; i < 5000 && m->job_progress < 0.0f; ++i) {
    // Progress reaches the window's fields through the poll. The value is negative until the first
    // report arrives, which is what ends this loop.
    launcher_model_poll_prepare_disc(m.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
  EXPECT_STREQ(m->job_text, "Preparing disc image\xE2\x80\xA6");
  // Frees the first wait only. The fake reports 0.75 and then stops again, so the checks below
  // meet a job that is certain to be still running.
  g_gate = 1;
  // The limit of 0.5 lies between the two reports: 0.25 keeps the loop going and 0.75 ends it.
  for (int i = 0; i < 5000 && m->job_progress < 0.5f; ++i) {
    launcher_model_poll_prepare_disc(m.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FLOAT_EQ(m->job_progress, 0.75f);
  EXPECT_STREQ(m->job_text, "Copying tracks");
  EXPECT_EQ(m->job_running, 1);

  g_gate = 2;
  poll_until_idle(m.get());
  // The finished job has replaced the chosen cue file with the path the callback wrote.
  EXPECT_STREQ(m->rom_path, g_output.c_str());
  EXPECT_STREQ(m->job_text, "Disc ready.");
  EXPECT_STREQ(m->job_error, "");
  EXPECT_EQ(m->media_confirmed, 1);
  // Once the job is taken, progress is back at -1, the value that stands for no known progress.
  EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
  // The second poll after completion finds nothing to take.
  std::snprintf(m->job_text, sizeof m->job_text, "untouched");
  launcher_model_poll_prepare_disc(m.get());
  EXPECT_STREQ(m->job_text, "untouched");
  EXPECT_EQ(g_calls.load(), 1);
}

TEST_F(Jobs, UnknownKindRunsAsDiscPreparation) {
  write_text(at("out.bin"), "x");
  g_output = at("out.bin");
  auto m = new_model();
  TessilLauncherCGameInfo gi = psx_info();
  host_keeps_paths(&gi);
  gi.setup_offered = 1;
  gi.disc_prepare_progress = fake_prepare;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  // Kind 9 goes to the same callback as a disc preparation. The input file need not exist, since
  // the fake ignores its input.
  ASSERT_EQ(lm_start_job_kind(m.get(), 9, "in.bin"), 1);
  poll_until_idle(m.get());
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_STREQ(m->rom_path, g_output.c_str());
  EXPECT_STREQ(m->job_text, "Disc ready.");
}

TEST_F(Jobs, FailedBiosPreparationPutsThePreviousChoiceBack) {
  auto m = new_model();
  TessilLauncherCGameInfo gi = psx_info();
  host_keeps_paths(&gi);
  gi.setup_offered = 1;
  gi.bios_prepare = failing_bios;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  // A switch from old.bin to new.bin waiting for its preparation.
  std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "new.bin");
  // Together with the line above and the flag below, this builds the pending state by hand: the
  // settings already name the new file, and the old name is kept aside for a failure.
  std::snprintf(m->bios_previous_path, sizeof m->bios_previous_path, "old.bin");
  m->bios_restore_pending = 1;
  ASSERT_EQ(launcher_model_begin_bios_prepare(m.get()), 1);
  EXPECT_STREQ(m->job_title, "Prepare this BIOS");
  poll_until_idle(m.get());
  EXPECT_STREQ(m->settings.bios_path, "old.bin");
  // The flag is dropped together with the restore, so the old path is put back once for this
  // failure.
  EXPECT_EQ(m->bios_restore_pending, 0);
  EXPECT_STREQ(m->job_error, "compile failed");
  // Title and text are emptied after the failure; the error alone stays for the window to show.
  EXPECT_STREQ(m->job_title, "");
  EXPECT_STREQ(m->job_text, "");

  // The same error is brought forward twice, then no more; a new one again.
  EXPECT_EQ(launcher_model_setup_error_reveal(m.get()), 1);
  // The count belongs to the text of the error: calls one and two answer 1 and the third 0. A
  // different text starts again at 1, and an empty one is never brought forward.
  EXPECT_EQ(launcher_model_setup_error_reveal(m.get()), 1);
  EXPECT_EQ(launcher_model_setup_error_reveal(m.get()), 0);
  std::snprintf(m->job_error, sizeof m->job_error, "another");
  EXPECT_EQ(launcher_model_setup_error_reveal(m.get()), 1);
  m->job_error[0] = '\0';
  EXPECT_EQ(launcher_model_setup_error_reveal(m.get()), 0);
}

TEST_F(Jobs, RebuildWithRestartAsksForARestart) {
  write_text(at("game.cue"), "x");
  auto m = new_model();
  TessilLauncherCGameInfo gi = psx_info();
  host_keeps_paths(&gi);
  gi.setup_offered = 1;
  gi.rebuild = rebuild_ok;
  gi.restart_after_build = 1;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  // A rebuild without a chosen game file is refused, so the ROM has to be set before the start.
  launcher_model_set_rom(m.get(), at("game.cue").c_str());
  ASSERT_EQ(launcher_model_start_rebuild(m.get()), 1);
  EXPECT_STREQ(m->job_text, "Building game\xE2\x80\xA6");
  poll_until_idle(m.get());
  EXPECT_STREQ(m->prepared_path, "/built/game.exe");
  // The space after the dash's bytes matters: a hex escape takes in every hex digit that follows
  // it directly.
  EXPECT_STREQ(m->job_text, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
  EXPECT_EQ(m->exit_request, 3);
}

// These steps finish inside the call itself, so the fields are checked at once, with no polling
// and without the fixture's gate.
TEST(JobsToolchain, StepsWithoutAWorker) {
  auto m = new_model();
  TessilLauncherCGameInfo gi = psx_info();
  host_keeps_paths(&gi);
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);
  launcher_model_start_ensure_toolchain(m.get());
  EXPECT_EQ(m->toolchain_ok, 1);
  EXPECT_EQ(m->setup_toolchain_done, 1);

  // Puts the model at a step where the toolchain is missing and may not be downloaded: it cannot
  // advance, and a start yields an error instead of a job.
  m->toolchain_step = 1;
  m->toolchain_ok = 0;
  m->toolchain_auto_download = 0;
  EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 0);
  launcher_model_start_ensure_toolchain(m.get());
  EXPECT_STREQ(m->job_error, "Toolchain install is not available in this build.");
  // Now a toolchain is present with known versions, so the update can be skipped, and a later
  // start keeps what is there without running a job.
  m->toolchain_ok = 1;
  m->toolchain_versions_known = 1;
  launcher_model_skip_toolchain_update(m.get());
  EXPECT_EQ(m->toolchain_keep_current, 1);
  EXPECT_STREQ(m->job_text, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
  launcher_model_start_ensure_toolchain(m.get());
  EXPECT_STREQ(m->job_text, "Using existing portable toolchain.");
  EXPECT_EQ(m->job_running, 0);
}

// ---- Mod content import: the provider's import slot as job kind 6 ----

struct ImportCall {
  void* user;
  std::string feature, resource, third, source, game;
};
// Has no lock of its own. The test reads it only after poll_until_idle has seen the job finish,
// and resets it only while none runs.
ImportCall g_import;            // written by the worker, read after the poll took the job
int32_t g_import_answer = 1;    // set before the job starts
std::string g_import_error;
int g_user_token = 0;

// Copies its arguments into strings, so they can be compared after the call, when the caller's
// buffers may be gone. Each text must be non-null, as std::string cannot be built from a null
// pointer.
int32_t fake_import(void* user, const char* feature, const char* resource, const char* third, const char* source,
                    const char* game, TessilLauncherCModProgressFn progress, void* job, char* error,
                    int32_t error_size) {
  ++g_calls;
  g_import = {user, feature, resource, third, source, game};
  progress(job, 0.5f, "Converting");
  // With no text set, the error buffer is left as it came; that is how the case with the fixed
  // failure message is reached.
  if (!g_import_error.empty()) std::snprintf(error, size_t(error_size), "%s", g_import_error.c_str());
  return g_import_answer;
}

// Only index 1 exists. Index 5 in the script test therefore selects a feature that cannot be
// looked up.
int32_t one_feature(void*, int32_t index, TessilLauncherCModFeature* out) {
  if (index != 1) return 0;
  std::memset(out, 0, sizeof *out);
  std::snprintf(out->id, sizeof out->id, "feat");
  std::snprintf(out->package_id, sizeof out->package_id, "pkg");
  return 1;
}

class ModImport : public Jobs {
protected:
  void SetUp() override {
    Jobs::SetUp();
    g_import = {};
    g_import_answer = 1;
    g_import_error.clear();
    table_.user = &g_user_token;
    table_.feature_resource_import = fake_import;
    table_.feature_get = one_feature;
    gi_ = psx_info();
    host_keeps_paths(&gi_);
    // The record points at the fixture's own table, so a test can clear a slot after the init and
    // the next import attempt meets the change.
    gi_.mod_provider = &table_;
    m_ = new_model();
    launcher_model_init(m_.get(), nullptr, &gi_, nullptr);
  }
  void load_game() {
    write_text(at("game.cue"), "FILE \"game.bin\" BINARY\n");
    launcher_model_set_rom(m_.get(), at("game.cue").c_str());
    ASSERT_TRUE(m_->rom_loaded);
  }
  // Declared before m_ because members are destroyed in reverse order: the model goes first, while
  // the table and game record it was given still exist.
  TessilLauncherCModProvider table_{};
  TessilLauncherCGameInfo gi_{};
  std::unique_ptr<LauncherModel> m_;
};

TEST_F(ModImport, RefusalsGoToTheModStatusAndStartNothing) {
  LauncherModel* m = m_.get();
  EXPECT_EQ(launcher_model_import_mod_resource(m, "feat", "res", "pkg", "/src/a.bin"), 0);
  EXPECT_STREQ(m->mod_status, "Select your game image before importing content.");
  load_game();
  // Both are one byte too long: 96 characters where 95 fit, and LAUNCHER_PATH_MAX where one byte
  // less fits.
  const std::string id96(96, 'i'), path_over(LAUNCHER_PATH_MAX, 'p');
  struct {
    const char *feature, *resource, *third, *source;
  } bad[] = {{id96.c_str(), "res", "pkg", "/a"}, {"feat", nullptr, "pkg", "/a"}, {"feat", "res", id96.c_str(), "/a"},
             {"feat", "res", "pkg", ""},         {"feat", "res", "pkg", nullptr}, {"feat", "res", "pkg", path_over.c_str()}};
  for (const auto& b : bad) {
    // Emptied each round, so a message left by the previous case cannot pass for this one's.
    m->mod_status[0] = '\0';
    EXPECT_EQ(launcher_model_import_mod_resource(m, b.feature, b.resource, b.third, b.source), 0);
    EXPECT_STREQ(m->mod_status, "The selected resource path is too long or invalid.");
    EXPECT_EQ(m->job_running, 0);
  }
  // 95 bytes and a source path of 4,095 bytes still fit; nothing runs until the frame's end.
  const std::string id95(95, 'i'), path_whole(LAUNCHER_PATH_MAX - 1, 'p');
  ASSERT_EQ(launcher_model_import_mod_resource(m, id95.c_str(), "res", "pkg", path_whole.c_str()), 1);
  launcher_model_start_pending_mod_import(m);
  poll_until_idle(m);
  EXPECT_EQ(g_import.feature, id95);
  EXPECT_EQ(g_import.source, path_whole);

  // A provider without the import slot: no job.
  table_.feature_resource_import = nullptr;
  EXPECT_EQ(launcher_model_import_mod_resource(m, "feat", "res", "pkg", "/a"), 0);
  EXPECT_EQ(m->job_running, 0);
}

TEST_F(ModImport, QueuedImportStartsAtTheFrameEndAndReports) {
  LauncherModel* m = m_.get();
  load_game();
  // A leftover error from an earlier job must disappear as soon as the import is queued.
  std::snprintf(m->job_error, sizeof m->job_error, "old failure");
  ASSERT_EQ(launcher_model_import_mod_resource(m, "feat", "res", "pkg", "/src/a.bin"), 1);
  EXPECT_EQ(m->job_running, 1);
  EXPECT_STREQ(m->job_title, "Importing game content");
  EXPECT_STREQ(m->job_text, "Checking your files and preparing content...");
  EXPECT_STREQ(m->job_error, "");
  EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
  EXPECT_EQ(launcher_model_import_mod_resource(m, "feat", "other", "pkg", "/src/b.bin"), 0) << "one job at a time";
  // Gives a worker started too early time to reach the fake, so that the count of 0 below means
  // something.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  launcher_model_poll_prepare_disc(m);
  EXPECT_EQ(g_calls.load(), 0) << "pending until the frame's end";
  EXPECT_EQ(m->job_running, 1);

  launcher_model_start_pending_mod_import(m);
  launcher_model_start_pending_mod_import(m);  // a second call finds nothing pending
  poll_until_idle(m);
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_EQ(g_import.user, &g_user_token);
  EXPECT_EQ(g_import.feature, "feat");
  EXPECT_EQ(g_import.resource, "res");
  EXPECT_EQ(g_import.third, "pkg");
  EXPECT_EQ(g_import.source, "/src/a.bin");
  EXPECT_EQ(g_import.game, at("game.cue"));
  EXPECT_STREQ(m->mod_status, "Content imported. Changes apply on PLAY.");
  EXPECT_STREQ(m->job_title, "");
  EXPECT_STREQ(m->job_text, "");

  // The patched copy of the game file is what the content is checked against; any non-zero
  // answer is success; failures carry the provider's text or the fixed one.
  std::snprintf(m->rom_patch_work_path, sizeof m->rom_patch_work_path, "/cache/patched.bin");
  struct {
    int32_t answer;
    const char* error;
    const char* status;
  } cases[] = {{7, "", "Content imported. Changes apply on PLAY."},
               {0, "That is not the soundtrack disc.", "That is not the soundtrack disc."},
               {0, "", "Content import failed; previous selection retained."}};
  for (const auto& c : cases) {
    g_import_answer = c.answer;
    // Safe to change without a lock here, because the previous round's job has been taken and the
    // next has not started.
    g_import_error = c.error;
    ASSERT_EQ(launcher_model_import_mod_resource(m, "feat", "res", "pkg", "/src/a.bin"), 1);
    launcher_model_start_pending_mod_import(m);
    poll_until_idle(m);
    EXPECT_EQ(g_import.game, "/cache/patched.bin");
    EXPECT_STREQ(m->mod_status, c.status) << c.answer;
  }
}

TEST_F(ModImport, ScriptSelectsAFeatureAndImportsForIt) {
  LauncherModel* m = m_.get();
  load_game();
  const std::string long_id(96, 'r');
  const std::string script =
      "mod-select:5;resource-import:res:/src/x.bin;mod-select:1;resource-import:" + long_id +
      ":/src/y.bin;resource-import:res:/src/a:b.bin";
  // Set before launcher_debug_init, which takes up the script. Each step then runs one command:
  // select 5, a refused import, select 1, an import refused for its long id, and one that is
  // accepted.
  cvx::platform::env_set("LNG_SCRIPT", script.c_str());
  testing::internal::CaptureStderr();
  launcher_debug_init();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(launcher_debug_step(nullptr, m));
  EXPECT_EQ(m->mod_feature_selected, 5);
  EXPECT_FALSE(launcher_debug_step(nullptr, m));
  EXPECT_EQ(m->job_running, 0) << "no feature at index 5";
  EXPECT_FALSE(launcher_debug_step(nullptr, m));
  EXPECT_EQ(m->mod_feature_selected, 1);
  EXPECT_FALSE(launcher_debug_step(nullptr, m));
  EXPECT_EQ(m->job_running, 0) << "an id of 96 characters";
  EXPECT_FALSE(launcher_debug_step(nullptr, m));
  ASSERT_EQ(m->job_running, 1);
  launcher_model_start_pending_mod_import(m);
  poll_until_idle(m);
  EXPECT_EQ(g_import.feature, "feat");
  EXPECT_EQ(g_import.resource, "res");
  EXPECT_EQ(g_import.third, "pkg");
  EXPECT_EQ(g_import.source, "/src/a:b.bin") << "the path is everything after the second colon";
  // The environment belongs to the whole process, so the script is removed before other tests run.
  cvx::platform::env_unset("LNG_SCRIPT");
}

}  // namespace
