// The one door every in-place write goes through: a private temporary, then one rename.
#include <gtest/gtest.h>
#include <csignal>
#include <sys/file.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/lock_file.h"
#include "platform/stale_leftovers.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using namespace cvx::platform;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}


void age(const fs::path& p, int seconds) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

TEST(PrivateTemporary, NamesCarryThePidAndARandomPartAndParseBack) {
  cvx_test::TempDir dir;
  const std::string target = (dir.path() / "slot.pst").string();
  const struct {
    std::string stem;      // as a caller gives it
    std::string expected;  // the stem the name carries
  } rows[] = {{"", target},
              {target + ".tmp", target},
              {target + "." + std::to_string(::getpid()) + ".tmp", target},
              {target + ".part", target + ".part"}};
  for (const auto& r : rows) {
    PrivateTemporary a, b;
    ASSERT_TRUE(a.create(target, nullptr, r.stem));
    ASSERT_TRUE(b.create(target, nullptr, r.stem));
    EXPECT_NE(a.path(), b.path()) << "two writers of one target in one process never share a name";
    std::string stem;
    long pid = 0;
    ASSERT_TRUE(parse_private_temporary(fs::path(a.path()).filename().string(), &stem, &pid)) << a.path();
    EXPECT_EQ(stem, fs::path(r.expected).filename().string());
    EXPECT_EQ(pid, static_cast<long>(::getpid()));
    EXPECT_TRUE(temporary_owner_running(fs::path(a.path()).filename().string()));
  }
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{}) << "discarded temporaries are removed";
  // Names of other writers: the pid they carry, or none.
  const struct {
    const char* name;
    long pid;
  } names[] = {{"x.pst.123.0a1b.tmp", 123},   {"abc.tmp.456", 456},   {"card.mcd.tmp.789.3", 789},
               {"x.pst.tmp", 0},              {"x.crvnpl.tmpAbC123", 0}, {"x.pst.12a.ff.tmp", 0},
               {"x.pst.123.XYZ.tmp", 0}};
  for (const auto& n : names) EXPECT_EQ(temporary_owner_pid(n.name), n.pid) << n.name;
}

// The crash path's form of the same temporary: a name the sweeps know, made exclusively, and a
// buffer too small for the name refused before anything is created.
TEST(PrivateTemporary, TheSignalSafeFormMakesTheSameKindOfName) {
  cvx_test::TempDir dir;
  const std::string target = (dir.path() / "psx_last_run_report.json").string();
  char a[4200], b[4200];
  const int fa = create_private_temporary_fd(target.c_str(), a, sizeof a);
  const int fb = create_private_temporary_fd(target.c_str(), b, sizeof b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_STRNE(a, b);
  std::string stem;
  long pid = 0;
  ASSERT_TRUE(parse_private_temporary(fs::path(a).filename().string(), &stem, &pid)) << a;
  EXPECT_EQ(stem, "psx_last_run_report.json");
  EXPECT_EQ(pid, static_cast<long>(::getpid()));
  struct stat st {};
  ASSERT_EQ(::fstat(fa, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  ::close(fa);
  ::close(fb);
  ::unlink(a);
  ::unlink(b);
  char small[16];
  errno = 0;
  EXPECT_EQ(create_private_temporary_fd(target.c_str(), small, sizeof small), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
}

// Whatever stands at a name an older writer used (a FIFO no one reads, a link to a file the
// player cares about) is neither opened nor followed, and the write finishes at once.
TEST(PrivateTemporary, PlantedFifoAndLinkAtOldNamesAreLeftAlone) {
  cvx_test::TempDir dir;
  const fs::path target = dir.path() / "slot.pst", victim = dir.path() / "victim.txt";
  put(victim, "precious");
  const std::string pid = std::to_string(::getpid());
  const std::vector<std::string> planted_fifos = {target.string() + ".tmp", target.string() + "." + pid + ".tmp"};
  const fs::path link = target.string() + ".tmp.link";
  for (const auto& f : planted_fifos) ASSERT_EQ(::mkfifo(f.c_str(), 0666), 0);
  fs::create_symlink(victim, link);
  for (const std::string& stem : {std::string(), target.string() + ".tmp"}) {
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    ASSERT_TRUE(replace_file_contents(target.string(), "new state", &error)) << error;
    ASSERT_TRUE(atomic_replace_file(target.string(), stem.empty() ? target.string() + ".tmp" : stem, "newer", &error))
        << error;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(slurp(target), "newer");
  }
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(link));
  for (const auto& f : planted_fifos) EXPECT_TRUE(fs::is_fifo(f)) << f;
  // The older helper that writes a named file refuses both rather than block or follow.
  for (const std::string& at : {planted_fifos[0], link.string()}) {
    std::string error;
    EXPECT_FALSE(write_file_synced(at, "x", &error)) << at;
  }
  EXPECT_EQ(slurp(victim), "precious");
}

TEST(PrivateTemporary, KeepsTheTargetsModeAndCleansUpAFailedReplace) {
  cvx_test::TempDir dir;
  const fs::path target = dir.path() / "settings.toml";
  put(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(replace_file_contents(target.string(), "new"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A folder with something in it cannot be replaced by a file: the rename fails, the
  // temporary goes, the folder stays.
  const fs::path occupied = dir.path() / "occupied";
  fs::create_directory(occupied);
  put(occupied / "inner", "keep");
  std::string error;
  EXPECT_FALSE(replace_file_contents(occupied.string(), "data", &error));
  EXPECT_NE(error.find("rename"), std::string::npos) << error;
  EXPECT_EQ(slurp(occupied / "inner"), "keep");
  // A streamed write that is discarded leaves nothing either.
  {
    PrivateTemporary t;
    ASSERT_TRUE(t.create(target.string()));
    std::fputs("half", t.stream());
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"occupied", "settings.toml"}));
  EXPECT_EQ(slurp(target), "new");
}

// Writers racing on one target, as threads of one process and as two processes: every read of
// the target sees one writer's whole contents, and nothing is left beside it.
TEST(PrivateTemporary, RacingWritersAlwaysLeaveAWholeTarget) {
  cvx_test::TempDir dir;
  const fs::path target = dir.path() / "slot01.pst";
  auto contents = [](int writer) { return std::string(64 * 1024 + writer * 997, static_cast<char>('a' + writer)); };
  auto whole = [&](const std::string& s) {
    for (int w = 0; w < 6; ++w)
      if (s == contents(w)) return true;
    return false;
  };
  put(target, contents(0));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      if (!whole(slurp(target))) ++torn;
      ++reads;
    }
  });
  std::vector<pid_t> children;
  for (int c = 4; c < 6; ++c) {
    const pid_t child = ::fork();
    if (child == 0) {
      bool ok = true;
      for (int i = 0; i < 150; ++i) ok = replace_file_contents(target.string(), contents(c), nullptr, false) && ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  std::vector<std::thread> writers;
  std::atomic<int> failed{0};
  for (int w = 1; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 150; ++i)
        if (!replace_file_contents(target.string(), contents(w), nullptr, false)) ++failed;
    });
  for (auto& t : writers) t.join();
  for (pid_t c : children) {
    int status = 0;
    ::waitpid(c, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  done = true;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_TRUE(whole(slurp(target)));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"slot01.pst"});
}

// A sweep takes only what a killed writer left: old enough, and its process gone.
TEST(PrivateTemporary, SweepsSpareYoungTemporariesAndLiveWriters) {
  cvx_test::TempDir dir;
  const std::string mine = std::to_string(::getpid()), gone = std::to_string(cvx_test::dead_pid());
  const struct {
    std::string name;
    int age_seconds;
    bool swept;
  } rows[] = {
      {"state_1_slot01.pst." + gone + ".00ff.tmp", 900, true},
      {"state_1_slot01.pst." + gone + ".00fe.tmp", 30, false},
      {"state_1_slot01.pst." + mine + ".00fd.tmp", 900, false},
      {"0123abcd.tmp." + gone, 900, true},
      {"0123abcd.tmp." + mine, 900, false},
      {"run.crvnpl.tmpQx81Za", 900, true},
      {"run.crvnpl.tmpQx81Zb", 30, false},
  };
  for (const auto& r : rows) {
    put(dir.path() / r.name, "x");
    age(dir.path() / r.name, r.age_seconds);
  }
  const int removed = remove_stale_leftovers_matching(
      dir.path().string(), [](const std::string& n) { return n.find(".tmp") != std::string::npos; },
      kStaleTemporarySeconds);
  int expected = 0;
  for (const auto& r : rows) {
    EXPECT_EQ(fs::exists(dir.path() / r.name), !r.swept) << r.name;
    expected += r.swept ? 1 : 0;
  }
  EXPECT_EQ(removed, expected);
}

// A lock file: one holder at a time across processes, taken over when its holder is gone, never
// made through a link or opened as a FIFO.
TEST(HeldLock, OneHolderAtATimeAndNothingPlantedIsFollowed) {
  cvx_test::TempDir dir;
  const std::string lock = (dir.path() / "r.crvnpl.lock").string();
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(to_child[1]);
    HeldLock held;
    const char got = held.acquire(lock) == HeldLock::Result::kHeld ? 'y' : 'n';
    (void)!::write(from_child[1], &got, 1);
    char go;
    (void)!::read(to_child[0], &go, 1);  // held until the parent says
    ::_exit(0);
  }
  ::close(to_child[0]);
  char got = 0;
  ASSERT_EQ(::read(from_child[0], &got, 1), 1);
  ASSERT_EQ(got, 'y');
  HeldLock mine;
  EXPECT_EQ(mine.acquire(lock), HeldLock::Result::kBusy) << "another process holds it";
  // The holder ends without letting go (as a kill would): the lock is free and taken over.
  ::close(to_child[1]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(mine.acquire(lock), HeldLock::Result::kHeld);
  EXPECT_EQ(mine.acquire(lock), HeldLock::Result::kHeld) << "taking what is held again";
  mine.release();
  EXPECT_FALSE(fs::exists(lock)) << "the file goes with its holder";

  const fs::path victim = dir.path() / "victim";
  put(victim, "precious");
  fs::create_symlink(victim, lock);
  std::string why;
  EXPECT_EQ(mine.acquire(lock, &why), HeldLock::Result::kFailed);
  EXPECT_EQ(slurp(victim), "precious");
  fs::remove(lock);
  ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
  EXPECT_EQ(mine.acquire(lock, &why), HeldLock::Result::kFailed) << "a FIFO is refused without waiting";
  EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
}

// A file a process holds is not removed by another (nor by its own remover); once let go it is.
// A link or a FIFO at the name is neither held nor removed, and what a link names is untouched.
TEST(SharedFileHold, AHeldFileStaysAndNothingPlantedIsFollowed) {
  cvx_test::TempDir dir;
  const std::string image = (dir.path() / "disc.bin").string();
  put(image, "image");
  int from_child[2], to_child[2];
  ASSERT_EQ(::pipe(from_child), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(to_child[1]);
    SharedFileHold held;
    const char got = held.hold(image) ? 'y' : 'n';
    (void)!::write(from_child[1], &got, 1);
    char go;
    (void)!::read(to_child[0], &go, 1);
    ::_exit(0);
  }
  ::close(to_child[0]);
  char got = 0;
  ASSERT_EQ(::read(from_child[0], &got, 1), 1);
  ASSERT_EQ(got, 'y');
  SharedFileHold mine;
  EXPECT_TRUE(mine.hold(image)) << "holders share it";
  EXPECT_FALSE(remove_file_unless_held(image)) << "held by another process";
  ::close(to_child[1]);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(remove_file_unless_held(image)) << "held by this one";
  mine.release();
  EXPECT_TRUE(remove_file_unless_held(image));
  EXPECT_FALSE(fs::exists(image));
  EXPECT_TRUE(remove_file_unless_held(image)) << "nothing there is nothing to keep";

  const fs::path victim = dir.path() / "victim";
  put(victim, "precious");
  fs::create_symlink(victim, image);
  EXPECT_FALSE(mine.hold(image));
  EXPECT_FALSE(remove_file_unless_held(image));
  EXPECT_EQ(slurp(victim), "precious");
  fs::remove(image);
  ASSERT_EQ(::mkfifo(image.c_str(), 0644), 0);
  EXPECT_FALSE(mine.hold(image)) << "a FIFO is refused without waiting";
  EXPECT_FALSE(remove_file_unless_held(image));
}

// A hold that fails because a remover has the file locked says so (busy): the file is on its
// way out and is not booted. A hold that fails for any other reason (nothing there, a FIFO) is
// not busy.
TEST(SharedFileHold, AFailedHoldTellsARemoverFromNothingThere) {
  cvx_test::TempDir dir;
  const std::string image = (dir.path() / "disc.bin").string();
  SharedFileHold hold;
  EXPECT_FALSE(hold.hold(image));
  EXPECT_FALSE(hold.busy()) << "nothing there";
  put(image, "image");
  int from_child[2];
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Another process's lock: flock locks of one process's descriptors do not conflict here.
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    const char got = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!::write(from_child[1], &got, 1);
    ::pause();
    ::_exit(0);
  }
  char got = 0;
  ASSERT_EQ(::read(from_child[0], &got, 1), 1);
  ASSERT_EQ(got, 'y');
  EXPECT_FALSE(hold.hold(image));
  EXPECT_TRUE(hold.busy()) << "a remover has it";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(hold.hold(image));
  EXPECT_FALSE(hold.busy());
}

}  // namespace
