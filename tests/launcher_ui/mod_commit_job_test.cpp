// The launch commit job and its preparation tracker against a fake mod provider: PLAY with and
// without preparation, the idle preparation's failure memory, the progress callback's rules, the
// worker's error texts, cancel and close during a run. Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/mod_commit_job.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;

namespace {

// A provider whose answers the test sets; counts its calls.
struct Fake {
  // 1 is success and 0 is failure. After a failure the job asks the error slot for its text.
  int commit_result = 1;
  const char* error_text = nullptr;
  int status = 0;
  int throw_revision = 0;  // 1 std exception, 2 anything else
  int throw_status = 0;
  int throw_commit = 0;
  // An unchanged revision, path and provider let the idle check skip a second status question.
  uint64_t rev = 7;
  bool progress_waits_for_cancel = false;
  // The commit callbacks run on the worker while the test thread reads the counters, so they are
  // atomic.
  std::atomic<int> commits{0}, statuses{0}, revisions{0};

  TessilLauncherCModProvider table{};

  // The table points back at this object, so it must outlive every run it is used for. Without
  // `prepares` the preparation slots stay null and PLAY commits directly.
  explicit Fake(bool prepares) {
    table.user = this;
    table.commit = [](void* u, const char*) -> int32_t {
      Fake* f = static_cast<Fake*>(u);
      // Counted before the throw, so a call that raises is still seen by the test.
      ++f->commits;
      if (f->throw_commit == 1) throw std::runtime_error("disk full");
      if (f->throw_commit == 2) throw 42;
      return f->commit_result;
    };
    table.error = [](void* u) { return static_cast<Fake*>(u)->error_text; };
    if (!prepares) return;
    table.prepare_version = 1;
    table.prepare_status = [](void* u, const char*) -> int32_t {
      Fake* f = static_cast<Fake*>(u);
      ++f->statuses;
      // An exception with an empty message, for which the default error text has to be used.
      if (f->throw_status == 1) throw std::runtime_error("");
      if (f->throw_status == 2) throw 1;
      return f->status;
    };
    table.prepare_revision = [](void* u) -> uint64_t {
      Fake* f = static_cast<Fake*>(u);
      ++f->revisions;
      if (f->throw_revision == 1) throw std::runtime_error("revision store unreadable");
      if (f->throw_revision == 2) throw 1;
      return f->rev;
    };
  }
  // Adds the progress variant next to the plain commit slot. Both raise the same counter, so tests
  // check the number of runs whichever slot is called.
  void with_progress() {
    table.commit_with_progress = [](void* u, const char*, int32_t (*report)(void*, float, const char*),
                                    void* ctx) -> int32_t {
      Fake* f = static_cast<Fake*>(u);
      ++f->commits;
      if (!report(ctx, 0.25f, "Extracting")) return 0;
      // Keeps the worker busy until report returns 0 after a cancel, so a test can act during a
      // run without guessing at timing.
      while (f->progress_waits_for_cancel) {
        if (!report(ctx, -1.0f, "Waiting")) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return f->commit_result;
    };
  }
};

// Fixture with a loaded game, an idle tracker and a text recorder. A test's own Fake is destroyed
// before TearDown runs, so any worker the test starts must have ended by the time the test
// returns.
class CommitJob : public ::testing::Test {
protected:
  LauncherTheme theme_{};
  void SetUp() override {
    cvx::test::headless_ui_open(&theme_, ImVec2(1000, 700));
    model_ = std::make_unique<LauncherModel>();
    std::memset(static_cast<void*>(model_.get()), 0, sizeof *model_);
    model_->rom_loaded = 1;
    std::strcpy(model_->rom_path, "/games/demo.cue");
    model_->mod_status[0] = '\0';
    prep_ = std::make_unique<LauncherModPreparation>();
    // launch_play_now receives just the model and reaches the tracker through this global.
    s_launch_commit = prep_.get();
    launcher_i18n_set_text_hook([](const char* t, void* ctx) { static_cast<CommitJob*>(ctx)->texts_.push_back(t); },
                                this);
  }
  void TearDown() override {
    launcher_i18n_set_text_hook(nullptr, nullptr);
    // The global is cleared before the tracker it points to is destroyed, so it never dangles.
    s_launch_commit = nullptr;
    prep_.reset();
    cvx::test::headless_ui_close();
  }
  // Draws the commit window alone for one frame. close_wanted is true when the player has asked to
  // close the launcher.
  void window(bool close_wanted) {
    texts_.clear();
    ImGui::NewFrame();
    draw_launch_commit_window(prep_.get(), close_wanted);
    ImGui::Render();
  }
  bool shown(const std::string& t) const {
    for (const auto& s : texts_) {
      if (s == t) return true;
    }
    return false;
  }
  // Runs the armed job to its end on its worker thread.
  void run_to_end() {
    // A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_TRUE(prep_->job.start_pending);
    launch_commit_start_pending(prep_.get(), false);
    while (!prep_->job.finished.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::unique_ptr<LauncherModel> model_;
  std::unique_ptr<LauncherModPreparation> prep_;
  std::vector<std::string> texts_;
};

}  // namespace

TEST_F(CommitJob, PlayWithoutPreparationCommitsAtOnce) {
  Fake fake(false);
  model_->mod_provider = &fake.table;
  // With no preparation slots the commit runs inside this call: the game is requested at once and
  // no job is armed.
  EXPECT_TRUE(launch_play_now(model_.get()));
  EXPECT_EQ(model_->exit_request, 1);
  EXPECT_EQ(fake.commits.load(), 1);
  EXPECT_FALSE(launch_commit_active());
  EXPECT_FALSE(prep_->job.start_pending);

  // A failing commit with an empty error text: the Mods view with the default text, no game.
  model_->exit_request = 0;
  // The call returns false, no exit is requested and view 4 opens with the error. An empty error
  // text is replaced by the default one.
  fake.commit_result = 0;
  fake.error_text = "";
  EXPECT_FALSE(launch_play_now(model_.get()));
  EXPECT_EQ(model_->exit_request, 0);
  EXPECT_EQ(model_->view, 4);
  EXPECT_STREQ(model_->mod_status, "The mod operation failed.");
}

TEST_F(CommitJob, ReadyContentStartsTheGameInTheSameFrame) {
  Fake fake(true);
  // Status 1 means that the content is ready. PLAY then needs no commit, and the old status text
  // is cleared.
  fake.status = 1;
  model_->mod_provider = &fake.table;
  std::strcpy(model_->mod_status, "old");
  EXPECT_TRUE(launch_play_now(model_.get()));
  EXPECT_EQ(model_->exit_request, 1);
  EXPECT_EQ(fake.commits.load(), 0);
  EXPECT_EQ(fake.statuses.load(), 1);
  EXPECT_FALSE(launch_commit_active());
  EXPECT_STREQ(model_->mod_status, "");
}

TEST_F(CommitJob, PlayArmsAPreparationAndPlaysWhenItSucceeds) {
  Fake fake(true);
  // Status 0 means that work is needed. PLAY still returns true, but exit_request stays 0 until
  // the worker has succeeded and settle has run.
  fake.status = 0;
  model_->mod_provider = &fake.table;
  EXPECT_TRUE(launch_play_now(model_.get()));
  EXPECT_EQ(model_->exit_request, 0);
  EXPECT_TRUE(launch_commit_active());
  EXPECT_EQ(prep_->job.game_path, "/games/demo.cue");
  // PLAY again while the run is armed starts nothing new.
  EXPECT_TRUE(launch_play_now(model_.get()));
  EXPECT_EQ(fake.statuses.load(), 1);
  run_to_end();
  // Settle belongs after the worker has finished. It turns success into kPlay, requests the game
  // and ends the active state.
  EXPECT_EQ(launch_commit_settle(model_.get(), prep_.get(), false), CommitOutcome::kPlay);
  EXPECT_EQ(model_->exit_request, 1);
  EXPECT_FALSE(launch_commit_active());
  EXPECT_EQ(fake.commits.load(), 1);
}

TEST_F(CommitJob, ThrowingRevisionIsReportedOnceUntilPathOrProviderChanges) {
  Fake fake(true);
  fake.throw_revision = 1;
  model_->mod_provider = &fake.table;
  launch_commit_idle(model_.get(), prep_.get());
  EXPECT_STREQ(model_->mod_status, "revision store unreadable");
  EXPECT_EQ(model_->view, 4);
  EXPECT_TRUE(prep_->failed);
  // The failure is remembered for this path and provider, so three more idle calls leave the
  // revision counter at 1.
  for (int i = 0; i < 3; ++i) launch_commit_idle(model_.get(), prep_.get());
  EXPECT_EQ(fake.revisions.load(), 1);

  // A new path makes the remembered failure void, and the revision is read a second time.
  std::strcpy(model_->rom_path, "/games/other.cue");
  launch_commit_idle(model_.get(), prep_.get());
  EXPECT_EQ(fake.revisions.load(), 2);

  Fake second(true);
  // Something other than a std::exception has no message, so a fixed sentence is shown.
  second.throw_revision = 2;
  model_->mod_provider = &second.table;
  launch_commit_idle(model_.get(), prep_.get());
  EXPECT_EQ(second.revisions.load(), 1);
  EXPECT_STREQ(model_->mod_status, "The mod preparation callback raised an exception.");

  // Once the revision reads, an unchanged observation asks nothing more.
  second.throw_revision = 0;
  second.status = 1;
  std::strcpy(model_->rom_path, "/games/third.cue");
  launch_commit_idle(model_.get(), prep_.get());
  // Path, provider and revision are the same as in the call before, so the status question is not
  // repeated.
  launch_commit_idle(model_.get(), prep_.get());
  EXPECT_EQ(second.statuses.load(), 1);
  EXPECT_STREQ(model_->mod_status, "");
}

TEST_F(CommitJob, StatusAnswersAndExceptionsBecomeOneErrorText) {
  struct Case {
    int status, throw_status;
    const char* error_text;
    const char* expected;
  };
  // Status 5 and -1 are not known answers and count as errors. The text comes from the provider,
  // or from the default if that is empty. A thrown exception gives its message, and an empty
  // message falls back to the same default.
  const Case cases[] = {
      {5, 0, "provider says no", "provider says no"},
      {-1, 0, "", "The mod operation failed."},
      {0, 1, nullptr, "The mod operation failed."},
      {0, 2, nullptr, "The mod preparation callback raised an exception."},
  };
  for (const Case& c : cases) {
    Fake fake(true);
    fake.status = c.status;
    fake.throw_status = c.throw_status;
    fake.error_text = c.error_text;
    LauncherModPreparation prep;
    // 3 is the error answer. No job is running afterwards, so a failed status question never
    // starts a commit.
    EXPECT_EQ(prep.request(&fake.table, "/games/demo.cue", true), 3) << c.expected;
    EXPECT_STREQ(prep.error, c.expected);
    EXPECT_FALSE(prep.job.running);
  }
}

TEST_F(CommitJob, ProgressReportRules) {
  LauncherModCommitJob job;
  struct Case {
    float fraction;
    const char* text;
    float stored;
    const char* stored_text;
  };
  // Fractions from 0 to 1 are kept, both ends included. 1.5, -0.2 and NaN become -1, which means
  // progress of unknown length. A null text is stored as an empty one.
  const Case cases[] = {{0.5f, "Half", 0.5f, "Half"},       {1.5f, "Over", -1.0f, "Over"},
                        {-0.2f, "Under", -1.0f, "Under"},   {NAN, "NaN", -1.0f, "NaN"},
                        {1.0f, nullptr, 1.0f, ""},          {0.0f, "", 0.0f, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(LauncherModCommitJob::report(&job, c.fraction, c.text), 1);
    float p = 0;
    std::string t;
    job.snapshot(&p, &t);
    EXPECT_EQ(p, c.stored);
    EXPECT_EQ(t, c.stored_text);
  }
  // The 3000 characters are cut to 1023, followed by the terminator.
  const std::string longer(3000, 'x');
  LauncherModCommitJob::report(&job, 0.1f, longer.c_str());
  EXPECT_EQ(std::strlen(job.progress_text), 1023u);
  job.cancel_requested = true;
  // After a cancel, report returns 0 and stores nothing, so the progress stays at 0.1.
  EXPECT_EQ(LauncherModCommitJob::report(&job, 0.9f, "late"), 0);
  EXPECT_EQ(job.progress, 0.1f);
}

TEST_F(CommitJob, IndeterminateAndClearedTextInTheWindow) {
  Fake fake(true);
  fake.with_progress();
  // The run is armed but never started, so report can be called from the test thread with no
  // worker involved.
  ASSERT_TRUE(prep_->arm(&fake.table, "/games/demo.cue"));
  LauncherModCommitJob::report(&prep_->job, 1.5f, nullptr);
  window(false);
  EXPECT_TRUE(shown("Preparing your game..."));
  EXPECT_TRUE(shown("Checking and preparing your selected content. Please wait."));
  EXPECT_TRUE(shown("Cancel"));
  EXPECT_EQ(prep_->job.progress, -1.0f);
  EXPECT_STREQ(prep_->job.progress_text, "");
}

TEST_F(CommitJob, WorkerErrorTexts) {
  struct Case {
    int commit_result, throw_commit;
    const char* error_text;
    const char* expected;
  };
  // The first three rows fail by returning 0 and take the provider's text or the default. The last
  // two throw, so their commit_result of 1 is never returned.
  const Case cases[] = {
      {0, 0, "", "The mod operation failed."},
      {0, 0, nullptr, "The mod operation failed."},
      {0, 0, "no space", "no space"},
      {1, 1, nullptr, "disk full"},
      {1, 2, nullptr, "The mod operation raised an exception."},
  };
  for (const Case& c : cases) {
    Fake fake(true);
    fake.commit_result = c.commit_result;
    fake.throw_commit = c.throw_commit;
    fake.error_text = c.error_text;
    LauncherModPreparation prep;
    ASSERT_TRUE(prep.arm(&fake.table, "/games/demo.cue"));
    prep.job.start();
    prep.job.worker.join();
    EXPECT_TRUE(prep.job.finished.load());
    EXPECT_FALSE(prep.job.succeeded.load());
    EXPECT_STREQ(prep.job.error, c.expected);
  }
  // The failure reaches the Mods view and ends the launch.
  Fake fake(true);
  fake.commit_result = 0;
  fake.error_text = "";
  model_->mod_provider = &fake.table;
  ASSERT_TRUE(prep_->arm(&fake.table, "/games/demo.cue"));
  // The run was meant to start the game, yet after a failure exit_request must stay 0.
  prep_->launch_after = true;
  run_to_end();
  EXPECT_EQ(launch_commit_settle(model_.get(), prep_.get(), false), CommitOutcome::kFailed);
  EXPECT_STREQ(model_->mod_status, "The mod operation failed.");
  EXPECT_EQ(model_->view, 4);
  EXPECT_EQ(model_->exit_request, 0);
}

TEST_F(CommitJob, ClosingDuringARunCancelsAndCloses) {
  Fake fake(true);
  fake.with_progress();
  fake.progress_waits_for_cancel = true;
  model_->mod_provider = &fake.table;
  ASSERT_TRUE(prep_->arm(&fake.table, "/games/demo.cue"));
  prep_->launch_after = true;
  launch_commit_start_pending(prep_.get(), false);
  // Drawing the window with the close wish requests the cancel. The worker's next report then
  // returns 0 and its loop ends.
  window(true);
  EXPECT_TRUE(shown("Closing when preparation finishes."));
  EXPECT_TRUE(prep_->job.cancel_requested.load());
  while (!prep_->job.finished.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The close wish decides the outcome: the canceled run gives kClose here, where
  // CancelEndsAsFailure gets kFailed.
  EXPECT_EQ(launch_commit_settle(model_.get(), prep_.get(), true), CommitOutcome::kClose);
  EXPECT_EQ(model_->exit_request, 0);
  EXPECT_FALSE(launch_commit_active());
}

TEST_F(CommitJob, CancelEndsAsFailure) {
  Fake fake(true);
  fake.with_progress();
  fake.progress_waits_for_cancel = true;
  ASSERT_TRUE(prep_->arm(&fake.table, "/games/demo.cue"));
  prep_->launch_after = true;
  launch_commit_start_pending(prep_.get(), false);
  // Waits for the first progress text, so that the cancel reaches a worker which is already inside
  // its callback.
  for (std::string t; t.empty();) {
    prep_->job.snapshot(nullptr, &t);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  prep_->job.cancel_requested = true;
  window(false);
  EXPECT_TRUE(shown("Canceling preparation..."));
  while (!prep_->job.finished.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(launch_commit_settle(model_.get(), prep_.get(), false), CommitOutcome::kFailed);
  // A canceled run has its own message in place of the provider's error or the default text.
  EXPECT_STREQ(model_->mod_status, "Preparation canceled.");
  EXPECT_EQ(model_->exit_request, 0);
}

TEST_F(CommitJob, DestroyingARunningTrackerCancelsAndJoins) {
  Fake fake(true);
  fake.with_progress();
  fake.progress_waits_for_cancel = true;
  auto prep = std::make_unique<LauncherModPreparation>();
  ASSERT_TRUE(prep->arm(&fake.table, "/games/demo.cue"));
  prep->job.start();
  prep.reset();  // returns only after the worker saw the cancel
  // The worker has been joined, so the count is final: it entered the commit exactly once.
  EXPECT_EQ(fake.commits.load(), 1);
}
