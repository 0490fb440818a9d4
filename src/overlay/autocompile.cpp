// Autocompile runs and the publication of what they announce. A run: the watch thread reads
// the child's output and queues announced shards; the prepare thread maps one at a time off the
// emulation thread; the host frame commits at most one per frame and ends the run once the
// output is over and both queues are empty.
#include "overlay/autocompile.h"
#include "overlay/overlay_backend.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/psx_cycles.h"
#include "overlay/autocompile_command.h"
#include "overlay/autocompile_protocol.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "platform/end_request.h"
#include "platform/process.h"
#include "machine/host_profiler.h"
#include "platform/writable_folder.h"

using cvx::overlay::ShardResult;
using cvx::overlay::ToolchainOutput;

namespace {

// A command of exactly 8191 characters is accepted and one of 8192 is refused as a whole; the
// word-list form applies the same limit to its quoted text.
constexpr std::size_t kCommandMax = 8191;
// The prepare thread sleeps 100 ms between attempts, so a shard that cannot be mapped costs two
// sleeps, about 200 ms, on top of its three tries.
constexpr int kPrepareAttempts = 3;

// A run goes from idle to running in autocompile_request, to done when the prepare thread finds
// the output over and nothing left to map, and back to idle only in autocompile_poll_main or at
// shutdown. Done does not mean published: one mapped shard may still be waiting in the ready
// queue.
enum State : int { kIdle = 0, kRunning = 1, kDone = 2 };

// One announced shard. In the raw queue published is null and only the path counts; in the ready
// queue it holds the mapped image, which must end in exactly one of
// overlay_loader_commit_published or overlay_loader_discard_prepared.
struct Request {
  std::string path;
  OverlayPublished* published = nullptr;
};

// All state of the provider. The configuration fields are not touched by the two worker threads;
// the queues, the flags stop and input_done, the prepare counters and the output are shared with
// them and belong under lock. The state is atomic so that the host can test it without taking the
// lock.
struct Autocompile {
  // Configuration.
  std::string command;
  std::vector<std::string> argv;  // argv[0] resolved; empty when the command cannot run
  std::string working_directory, cache_dir, captures_path;
  std::string degraded_reason;
  bool degraded_reported = false;
  bool sealed = false;
  bool lock_ready = false;

  std::mutex lock;
  // Serves every wait of the prepare thread: a new raw entry, the end of the output, a finished
  // commit, a discard and a stop. Its waits therefore recheck their conditions in loops.
  std::condition_variable publish_cv;
  std::atomic<int> state{kIdle};
  cvx::platform::ChildProcess child;
  // The run's own temporary folder (its TMPDIR), removed once the run has ended however it
  // ended: what a compiler killed mid-run left there goes with it.
  std::string run_tmp;
  std::thread watch, prepare;
  ToolchainOutput output;
  std::atomic<int> exit_code{-1};
  bool timed_out = false;

  std::deque<Request> raw, ready;
  bool stop = false, input_done = false;
  // Both count work done with the lock released: preparing while the loader maps an image,
  // commit_active while the host commits one. While either is set, publish_discard_all refuses and
  // the end of the run is put off.
  int preparing = 0, commit_active = 0;
  uint32_t ready_count = 0, ready_highwater = 0;
  uint64_t prepare_count = 0, prepare_fail = 0, prepare_retry = 0, prepare_giveup = 0;
  uint64_t prepare_total_us = 0, prepare_max_us = 0, prepare_last_us = 0;
  uint32_t drops = 0, load_failures = 0;

  uint64_t runs = 0, fails = 0, rescans = 0, consecutive_fails = 0, retry_at_ms = 0;
  uint64_t runs_with_result = 0, units_compiled = 0, units_failed = 0, units_skipped = 0, stopped_at_quit = 0;
  int last_exit = -1;
};

Autocompile* g = new Autocompile;  // never freed: threads may still be joined at exit
uint64_t (*s_clock)(void) = nullptr;
uint32_t s_time_limit_ms = 0;

// The test clock drives only the retry back-off and the retry time in the status reply. The run's
// time limit in watch_main reads steady_clock directly, so a fake clock does not shorten a run.
uint64_t now_ms() {
  if (s_clock) return s_clock();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The first reason wins and later calls change nothing. As a set reason is not rewritten, the
// pointer handed out by autocompile_degraded_reason stays valid until the test reset replaces the
// whole object.
void set_degraded(const std::string& reason) {
  // Kept whole: the reasons name paths, and one cut mid-path names another.
  if (g->degraded_reason.empty()) g->degraded_reason = reason;
}

// Failed start or run: back-off of 1 s, doubling to 256 s, then 300 s; the warning once per
// process at the third consecutive failure.
void count_failure() {
  ++g->fails;
  // The count stops at 31, while the total in fails goes on growing.
  if (g->consecutive_fails <= 30) ++g->consecutive_fails;
  const uint64_t n = g->consecutive_fails;
  uint64_t delay = 300000;
  if (n == 1) delay = 1000;
  else if (n < 20) delay = std::min<uint64_t>(1000ull << (n - 1), 300000);
  g->retry_at_ms = now_ms() + delay;
  if (g->consecutive_fails >= 3 && !g->degraded_reported) {
    g->degraded_reported = true;
    char buf[640];
    std::snprintf(buf, sizeof buf,
                  "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native code, so "
                  "overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in game.toml: every path "
                  "in it must resolve from the process working directory.",
                  static_cast<unsigned>(g->consecutive_fails), g->last_exit);
    set_degraded(buf);
    std::string tail;
    {
      std::lock_guard<std::mutex> hold(g->lock);
      tail = g->output.tail.size() > 8191 ? g->output.tail.substr(g->output.tail.size() - 8191) : g->output.tail;
    }
    std::printf("corvantix: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
                "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
                "  frame times will be far worse than this build is capable of.\n"
                "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
                "  process working directory, and the reriduiler and tools/compile_overlays.py it names must exist.\n"
                "  Last compiler output:\n%s%s",
                static_cast<unsigned>(g->consecutive_fails), g->last_exit,
                tail.empty() ? "    (no output captured)\n" : tail.c_str(),
                !tail.empty() && tail.back() != '\n' ? "\n" : "");
    std::fflush(stdout);
  }
}

// The value after a flag such as "--reriduiler" in the word list ("--flag value" or
// "--flag=value").
std::string flag_value(const std::vector<std::string>& words, const std::string& flag) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == flag && i + 1 < words.size()) return words[i + 1];
    if (words[i].rfind(flag + "=", 0) == 0) return words[i].substr(flag.size() + 1);
  }
  return {};
}

// Needs at least one word, as words[0] is read at once. Only an unresolved program leaves argv
// empty, which turns each later start into a counted failure; a missing path behind a flag is
// reported, but argv stays set and runs are still tried.
void check_words(std::vector<std::string> words) {
  const char* path = std::getenv("PATH");
  const std::string resolved = cvx::overlay::resolve_program(words[0], path ? path : "");
  if (resolved.empty()) {
    set_degraded("overlay autocompile interpreter \"" + words[0] +
                 "\" does not resolve on PATH; every compile run will fail and overlay execution will stay in the "
                 "interpreter.");
    std::printf("corvantix: overlay autocompile interpreter '%s' does not resolve on PATH \xE2\x80\x94 every compile run will fail.\n",
                words[0].c_str());
  } else {
    std::printf("corvantix: overlay autocompile interpreter: %s\n", resolved.c_str());
    words[0] = resolved;
    g->argv = words;
  }
  for (const char* flag : {"--reriduiler", "--runtime-include"}) {
    const std::string value = flag_value(words, flag);
    if (value.empty()) continue;
    // The child starts in the working directory, so a relative value is looked up there: "tools/x"
    // with the working directory "/opt/g" is tested as "/opt/g/tools/x".
    const std::string full =
        value[0] == '/' || g->working_directory.empty() ? value : g->working_directory + "/" + value;
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) {
      set_degraded(std::string("overlay autocompile cannot start: ") + flag + " \"" + value + "\" does not exist (resolved to \"" +
                   full + "\"). Every compile will fail and overlay execution will stay in the interpreter. Fix the path in "
                   "[runtime] overlay_autocompile_cmd, or build the reriduiler where it points.");
      std::printf("corvantix: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
                  "  Every overlay compile will fail and execution will stay in the interpreter.\n"
                  "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n",
                  flag, value.c_str(), full.c_str());
    }
  }
  std::fflush(stdout);
}

// A run's temporary folder and everything in it, never following a link out of it.
void remove_run_folder(const std::string& folder) {
  if (folder.empty()) return;
  // The error_code form reports through ec instead of throwing. This also runs on the watch
  // thread, where an exception leaving the thread function would end the process.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// A fresh private folder for one run's temporaries, inside `parent`; empty when none can be made.
std::string make_run_folder(const std::string& parent) {
  std::string name = parent + "/run-XXXXXX";
  // mkdtemp writes the chosen name over the six X characters in place, which is why name is
  // returned afterwards. The parent folder must already exist.
  if (!::mkdtemp(name.data())) return {};
  return name;
}

// Body of the watch thread. It reads the child's output until end of file, an error or the time
// limit, then reaps the child, and only as its last act reports input_done, on which the prepare
// thread ends the run.
void watch_main() {
  HostSpanScope child(HOST_SPAN_AC_CHILD);  // the child's lifetime, with its exit code
  const uint32_t limit = s_time_limit_ms ? s_time_limit_ms : AUTOCOMPILE_TIME_LIMIT_MS;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  char buf[1024];
  bool timed_out = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{g->child.output_fd, POLLIN, 0};
    // Waits at most one second at a time and then works out the remaining time again. With 2500 ms
    // left the waits are 1000, 1000 and 500 ms, after which the limit applies.
    const int pr = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (pr < 0 && errno == EINTR) continue;
    if (pr < 0) break;
    if (pr == 0) continue;
    const ssize_t n = ::read(g->child.output_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::vector<std::string> published;
    // Taken only after the blocking read, so the host and the prepare thread are not held up while
    // the child is silent. It covers both the parser's state and the raw queue.
    std::lock_guard<std::mutex> hold(g->lock);
    g->output.feed(buf, static_cast<std::size_t>(n), &published);
    for (std::string& path : published) {
      g->raw.push_back(Request{std::move(path), nullptr});
      g->publish_cv.notify_one();
    }
  }
  if (timed_out) cvx::platform::kill_child_group(g->child);
  // Shutdown may kill the child while it is alive: it reads the id under the lock, and the id
  // is given up only once the child has ended (a zombie's id is never reused).
  cvx::platform::await_child_exit(g->child);
  cvx::platform::ChildProcess ended;
  std::string run_tmp;
  {
    std::lock_guard<std::mutex> hold(g->lock);
    // The child is moved out of the shared state under the lock, so from here a shutdown sees no
    // pid and does not signal an id that is about to be given up. The folder name is taken along
    // so that it is removed once, after the child is reaped.
    ended = g->child;
    g->child = {};
    run_tmp.swap(g->run_tmp);
  }
  // What the command started in its group and left running goes with it, before the id is given
  // up (its group's id stays reserved until the child is reaped).
  cvx::platform::kill_child_group(ended);
  cvx::platform::forget_stoppable_child(ended.pid);
  const int code = cvx::platform::wait_child(&ended);
  remove_run_folder(run_tmp);
  child.detail = static_cast<uint32_t>(code);
  std::lock_guard<std::mutex> hold(g->lock);
  g->output.finish();
  if (timed_out) {
    char note[160];
    std::snprintf(note, sizeof note, "\ncorvantix: overlay autocompile run timed out after %u ms; its process group was killed\n",
                  limit);
    g->output.tail += note;
    g->timed_out = true;
  }
  g->exit_code = code;
  // Set in the same locked section as the finished output and the exit code, and after them, so
  // whoever sees input_done also sees the final result of the run.
  g->input_done = true;
  g->publish_cv.notify_all();
}

// Body of the prepare thread. It holds the lock except while the loader maps an image, and keeps
// at most one image mapped ahead: the next shard is not taken up until the host has committed the
// previous one.
void prepare_main() {
  std::unique_lock<std::mutex> hold(g->lock);
  for (;;) {
    if (g->stop) return;
    while (g->raw.empty()) {
      if (g->input_done) {
        // Reached only with the raw queue empty and the output over. The last image may still sit
        // in the ready queue, so the host checks the queues again before it ends the run.
        g->state = kDone;
        return;
      }
      g->publish_cv.wait(hold);
      if (g->stop) return;
    }
    while (!g->ready.empty() || g->commit_active > 0) {
      g->publish_cv.wait(hold);
      if (g->stop) return;
    }
    // The wait above gives up the lock, and publish_discard_all may have emptied the raw queue
    // meanwhile; taking the front of an empty deque would be undefined.
    if (g->raw.empty()) continue;
    Request req = std::move(g->raw.front());
    g->raw.pop_front();
    // Raised before the lock is released, so that for the whole of the mapping publish_discard_all
    // refuses and the host does not take the run for finished.
    ++g->preparing;
    hold.unlock();
    OverlayPublished* pub = nullptr;
    uint64_t us = 0;
    for (int attempt = 1; attempt <= kPrepareAttempts; ++attempt) {
      const auto t0 = std::chrono::steady_clock::now();
      HostSpanScope span(HOST_SPAN_AC_PREPARE_IMAGE);
      pub = overlay_loader_prepare_published(req.path.c_str());
      span.detail = pub ? 1u : 0u;
      // Overwritten on each attempt, so the timing totals count only the last attempt of a shard
      // and neither the earlier ones nor the sleeps between them.
      us = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
      if (pub || attempt == kPrepareAttempts) break;
      {
        std::lock_guard<std::mutex> h(g->lock);
        ++g->prepare_retry;
        if (g->stop) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    hold.lock();
    --g->preparing;
    ++g->prepare_count;
    g->prepare_total_us += us;
    g->prepare_last_us = us;
    g->prepare_max_us = std::max(g->prepare_max_us, us);
    if (!pub) {
      ++g->prepare_fail;
      ++g->prepare_giveup;
      ++g->load_failures;
      continue;
    }
    while (!g->stop && !g->ready.empty()) g->publish_cv.wait(hold);
    // A stop that arrives after the mapping leaves this thread as the image's only holder, since
    // it is in no queue yet; it must be discarded here. The lock is released first so that the
    // loader is not called under it.
    if (g->stop) {
      hold.unlock();
      overlay_loader_discard_prepared(pub);
      return;
    }
    req.published = pub;
    g->ready.push_back(std::move(req));
    g->ready_count = 1;
    g->ready_highwater = std::max<uint32_t>(g->ready_highwater, 1);
  }
}

// Must be called without the lock, because both threads need it to finish. Threads that were never
// started, or were joined before, are skipped.
void join_threads() {
  if (g->prepare.joinable()) g->prepare.join();
  if (g->watch.joinable()) g->watch.join();
}

void add_result_totals(const ShardResult& r) {
  g->units_failed += r.failed;
  g->units_compiled += r.ok;
  g->units_skipped += r.skipped;
  ++g->runs_with_result;
}

void escape_into(std::string* out, const std::string& text, std::size_t room) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    char piece[8];
    if (c == '"' || c == '\\') std::snprintf(piece, sizeof piece, "\\%c", ch);
    else if (c == '\n') std::snprintf(piece, sizeof piece, "\\n");
    else if (c == '\t') std::snprintf(piece, sizeof piece, "\\t");
    else if (c == '\r') continue;
    else if (c < 0x20 || c >= 0x80) std::snprintf(piece, sizeof piece, "\\u%04x", c);
    else std::snprintf(piece, sizeof piece, "%c", ch);
    // Stops between whole pieces, so an escape is not cut in half, and keeps 8 bytes in hand: with
    // a room of 100, plain characters are added until out holds 92. A room of 0 adds nothing.
    if (out->size() + std::strlen(piece) + 8 > room) break;
    *out += piece;
  }
}

}  // namespace

extern "C" {

void autocompile_configure(const char* command, const char* working_directory) {
  if (g->sealed) return;
  const std::string cmd = command ? command : "";
  // Paths are held whole: one cut to fit would be another folder, where the compile would run
  // and its temporaries would be made.
  g->working_directory = working_directory ? working_directory : "";
  // Cleared before any check, so a refused or unreadable command cannot leave the previous
  // command's words ready to run.
  g->argv.clear();
  if (cmd.size() > kCommandMax) {
    std::fprintf(stderr,
                 "corvantix: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile DISABLED. Shorten "
                 "the command (an @file for long --force-interior lists) instead of relying on truncation.\n",
                 cmd.size(), kCommandMax);
    g->command.clear();
    return;
  }
  g->command = cmd;
  // Set even for an empty command. Until then autocompile_poll_main and autocompile_shutdown
  // return at once.
  g->lock_ready = true;
  if (!g->working_directory.empty() && cvx::overlay::has_control_character(g->working_directory)) {
    set_degraded("overlay autocompile working directory holds a control character; autocompile disabled.");
    g->command.clear();
    return;
  }
  if (g->command.empty()) return;
  std::vector<std::string> words;
  std::string error;
  if (!cvx::overlay::split_command_words(g->command, &words, &error)) {
    set_degraded("overlay autocompile command cannot be read: " + error +
                 "; every compile run will fail and overlay execution will stay in the interpreter.");
    std::printf("corvantix: overlay autocompile command cannot be read: %s\n", error.c_str());
    // The command text stays set while argv is empty, so autocompile_configured still answers 1
    // and each request counts as a failed start with back-off.
    return;
  }
  check_words(std::move(words));
}

}  // extern "C"

namespace cvx::overlay {

void autocompile_configure_words(const std::vector<std::string>& words, const std::string& working_directory) {
  std::string text;
  for (const std::string& w : words) {
    if (has_control_character(w)) {
      set_degraded("overlay autocompile command holds a control character; autocompile disabled.");
      return;
    }
    // Kept only for status and length: the words themselves are what runs.
    text += (text.empty() ? "\"" : " \"") + w + "\"";
  }
  // The null command clears the old command and words and stores the working directory. The new
  // words are then installed directly, without passing through the splitter, so a word holding
  // spaces stays one argument.
  autocompile_configure(nullptr, working_directory.c_str());
  if (words.empty() || text.size() > kCommandMax || g->sealed) return;
  g->command = text;
  check_words(words);
}

}  // namespace cvx::overlay

extern "C" {

void autocompile_set_cache_paths(const char* cache_dir, const char* captures_path) {
  if (g->sealed) return;
  g->cache_dir = cache_dir ? cache_dir : "";
  g->captures_path = captures_path ? captures_path : "";
}

// Returns 0 only for a proven mismatch. A missing folder, file, name or number, or a codegen hash
// of 0, all count as agreement, because nothing could be compared.
int autocompile_check_toolchain_hash(const char* toolchain_dir, uint32_t codegen_hash) {
  if (!toolchain_dir || !*toolchain_dir || codegen_hash == 0) return 1;
  const std::string file = std::string(toolchain_dir) + "/overlay_codegen_hash.h";
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return 1;
  char buf[1024];
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  // The read leaves one byte spare for this terminator, which strstr and strtoul need. Only the
  // first 1023 bytes of the header are searched.
  buf[n] = 0;
  const char* key = std::strstr(buf, "PSX_OVERLAY_CODEGEN_HASH");
  if (!key) return 1;
  key += std::strlen("PSX_OVERLAY_CODEGEN_HASH");
  char* end = nullptr;
  // Base 0 accepts both 0x and decimal forms. If no digits follow the name, end stays at key and
  // the check is given up.
  const unsigned long value = std::strtoul(key, &end, 0);
  if (end == key) return 1;
  if (value == codegen_hash) return 1;
  char hashes[96];
  std::snprintf(hashes, sizeof hashes, "0x%08lx but this runtime was built with 0x%08x", value, codegen_hash);
  // The file named whole, however deep the install.
  set_degraded("stale overlay toolchain: " + file + " names codegen hash " + hashes +
               ", so compiled shards would land in a cache directory the runtime never reads and every overlay would "
               "stay interpreted. Restage overlay_toolchain/ from the framework this runtime was built against "
               "(corvantix_cli.py rebuild, or tools/release_stage.py).");
  return 0;
}

int autocompile_toolchain_available(void) {
  // Worked out on the first call and kept for the life of the process, so a later change of PATH
  // is not noticed.
  static const int answer = [] {
    const char* path = std::getenv("PATH");
    if (!path) return 0;
    for (const char* name : {"gcc", "cc", "clang"})
      if (!cvx::overlay::resolve_program(name, path).empty()) return 1;
    return 0;
  }();
  return answer;
}

int autocompile_configured(void) { return !g->sealed && !g->command.empty() ? 1 : 0; }
// A done run still counts as busy until autocompile_poll_main has joined its threads, so a host
// that stops polling cannot start another run.
int autocompile_busy(void) { return g->state.load() != kIdle ? 1 : 0; }
int autocompile_failure_count(void) { return static_cast<int>(g->fails); }
const char* autocompile_degraded_reason(void) {
  return g->degraded_reason.empty() ? nullptr : g->degraded_reason.c_str();
}

// Returns 1 only when the child and both threads are running. Refusals because of a seal, an empty
// command, a running job, the back-off or busy queues return 0 without counting a failure; a start
// that was tried and went wrong counts one.
int autocompile_request(void) {
  if (g->sealed || g->command.empty() || g->state.load() != kIdle) return 0;
  if (g->retry_at_ms && now_ms() < g->retry_at_ms) return 0;
  // Drops what an earlier run left queued. It must succeed before the counters are reset, since a
  // shard still being mapped or committed would go on updating them.
  if (!publish_discard_all()) return 0;
  const HostSpanScope span(HOST_SPAN_AC_REQUEST);
  if (g->argv.empty()) {  // the interpreter did not resolve: the start fails
    count_failure();
    return 0;
  }
  {
    std::lock_guard<std::mutex> hold(g->lock);
    g->drops = g->load_failures = 0;
    g->prepare_count = g->prepare_fail = g->prepare_retry = g->prepare_giveup = 0;
    g->prepare_total_us = g->prepare_max_us = g->prepare_last_us = 0;
    g->ready_count = g->ready_highwater = 0;
    g->stop = g->input_done = false;
    g->output.reset_run();
    g->exit_code = -1;
    g->timed_out = false;
  }
  // The child's own environment block: nothing is set in ours while other threads run.
  std::vector<std::string> extra;
  if (!g->cache_dir.empty()) extra.push_back("PSX_OVERLAY_CACHE_DIR=" + g->cache_dir);
  if (!g->captures_path.empty()) extra.push_back("PSX_OVERLAY_CAPTURES=" + g->captures_path);
  extra.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
  extra.push_back("PSX_OVERLAY_FLAVOR=4");
  extra.push_back("PSX_OVERLAY_ARCH_ABI=linux-x64");
  std::string run_tmp;
  if (!g->cache_dir.empty()) {
    const std::string tmp = g->cache_dir + "/tmp";
    if (!cvx::platform::make_player_folders(tmp, 0700) || (run_tmp = make_run_folder(tmp)).empty()) {
      count_failure();
      return 0;
    }
    for (const char* v : {"TEMP=", "TMP=", "TMPDIR="}) extra.push_back(v + run_tmp);
  }
  cvx::platform::ChildOptions options;
  options.environment = cvx::platform::environment_with(extra);
  options.working_directory = g->working_directory;
  options.below_normal_priority = true;
  if (cvx::platform::start_child(g->argv, options, &g->child) != 0) {
    remove_run_folder(run_tmp);
    count_failure();
    return 0;
  }
  // Noted for a process that ends without the shutdown (the signal thread's last resort): its
  // group is killed on the way out rather than left compiling.
  cvx::platform::note_stoppable_child(g->child.pid);
  g->run_tmp = run_tmp;
  // Set before the threads exist: a very short run can reach done at once, and storing running
  // afterwards would overwrite that and leave the run without an end. The folder name is stored
  // first for the same reason, as the watch thread takes it.
  g->state = kRunning;
  ++g->runs;
  // Creating a std::thread can throw. If the second one fails, the prepare thread is already
  // waiting and must be stopped and joined, and with no watch thread the child has to be killed
  // and reaped here.
  try {
    g->prepare = std::thread(prepare_main);
    g->watch = std::thread(watch_main);
  } catch (...) {
    cvx::platform::kill_child_group(g->child);
    cvx::platform::forget_stoppable_child(g->child.pid);
    cvx::platform::wait_child(&g->child);
    remove_run_folder(g->run_tmp);
    g->run_tmp.clear();
    {
      std::lock_guard<std::mutex> hold(g->lock);
      g->stop = true;
      g->publish_cv.notify_all();
    }
    join_threads();
    g->state = kIdle;
    count_failure();
    return 0;
  }
  return 1;
}

// One step per host frame: commit at most one mapped shard, then end the run if it is done and
// nothing is pending. The last commit and the end of the run can fall in the same call.
void autocompile_poll_main(void) {
  if (g->sealed || !g->lock_ready) return;
  Request req;
  bool have = false;
  {
    std::lock_guard<std::mutex> hold(g->lock);
    if (!g->ready.empty()) {
      req = std::move(g->ready.front());
      g->ready.pop_front();
      --g->ready_count;
      // Keeps the prepare thread from mapping the next shard while the commit below runs without
      // the lock; the notify after the commit releases it.
      ++g->commit_active;
      have = true;
    }
  }
  if (have) {
    HostSpanScope span(HOST_SPAN_PUBLISH_COMMIT);
    const int rc = overlay_loader_commit_published(req.published);
    span.detail = static_cast<uint32_t>(rc);
    std::lock_guard<std::mutex> hold(g->lock);
    // Only a positive result or -2 is kept out of the failures. A single counted failure makes the
    // whole run count as failed, even with exit code 0.
    if (rc <= 0 && rc != -2) ++g->load_failures;
    if (g->commit_active > 0) --g->commit_active;
    g->publish_cv.notify_all();
    ++g->rescans;
  }
  if (g->state.load() != kDone) return;
  {
    std::lock_guard<std::mutex> hold(g->lock);
    if (!g->raw.empty() || !g->ready.empty() || g->preparing || g->commit_active) return;
  }
  {
    const HostSpanScope span(HOST_SPAN_AC_DONE_JOIN);
    // The watch thread set input_done in its final locked section and the prepare thread returns
    // right after setting done, so these joins wait only for threads that are already leaving.
    join_threads();
  }
  ShardResult result;
  bool have_result;
  bool clean;
  {
    std::lock_guard<std::mutex> hold(g->lock);
    have_result = g->output.result_seen;
    result = g->output.result;
    // If no result line was recognised as the output came in, the kept tail is searched. A run
    // without a result from either counts as failed, whatever its exit code.
    if (!have_result) have_result = g->output.result_from_tail(&result);
    if (have_result) add_result_totals(result);
    g->last_exit = g->exit_code.load();
    clean = have_result && result.failed == 0 && g->drops == 0 && g->load_failures == 0 && g->output.parse_failures == 0 &&
            g->exit_code.load() == 0 && !g->timed_out;
    if (have_result) {
      g->output.result = result;
      // Stored back so that the status reply goes on showing the last run's counts while idle. The
      // shutdown does not add them again, because it adds totals only when it found a run in
      // progress.
      g->output.result_seen = true;
    }
  }
  g->state = kIdle;
  overlay_loader_rescan();
  ++g->rescans;
  if (clean) {
    g->consecutive_fails = 0;
    g->retry_at_ms = 0;
  } else {
    count_failure();
  }
}

// Returns 0 and changes nothing while a shard is being mapped or committed. Otherwise both queues
// are swapped out under the lock and the mapped images are freed after it is released; raw entries
// own no image and are just dropped.
int publish_discard_all(void) {
  std::deque<Request> raw, ready;
  {
    std::lock_guard<std::mutex> hold(g->lock);
    if (g->preparing || g->commit_active) return 0;
    raw.swap(g->raw);
    ready.swap(g->ready);
    g->ready_count = 0;
    g->publish_cv.notify_all();
  }
  for (Request& r : ready) overlay_loader_discard_prepared(r.published);
  return 1;
}

void autocompile_shutdown(void) {
  if (!g->lock_ready) return;
  // Read before the threads are stopped, as it decides below whether an unfinished run is to be
  // counted and its result added.
  const int state = g->state.load();
  {
    std::lock_guard<std::mutex> hold(g->lock);
    g->stop = true;
    g->publish_cv.notify_all();
    // Killing the group closes its end of the output, which brings the watch thread out of its
    // loop; otherwise the join below could wait for the rest of the compile. The pid is positive
    // only until the watch thread has taken the child over.
    if (g->child.pid > 0) cvx::platform::kill_child_group(g->child);
  }
  join_threads();
  {
    std::lock_guard<std::mutex> hold(g->lock);
    g->stop = false;
    // Both threads are gone, so nothing is being prepared; a count left above zero would make
    // publish_discard_all refuse and keep the queued images.
    g->preparing = 0;
  }
  publish_discard_all();
  if (state != kIdle) {
    if (state == kRunning) ++g->stopped_at_quit;
    std::lock_guard<std::mutex> hold(g->lock);
    if (g->output.result_seen) {
      add_result_totals(g->output.result);
      g->output.result_seen = false;
    }
  }
  g->state = kIdle;
}

// Changes the seal only when no run, thread, child or queued shard exists, and otherwise returns 0
// with the seal unchanged. While sealed, configuration, requests and polling do nothing. Asking
// for the present setting succeeds at once.
int autocompile_session_set_interpreted(int on) {
  const bool want = on != 0;
  if (g->sealed == want) return 1;
  if (g->state.load() != kIdle || g->watch.joinable() || g->prepare.joinable()) return 0;
  std::lock_guard<std::mutex> hold(g->lock);
  if (g->child.pid > 0 || !g->raw.empty() || !g->ready.empty() || g->preparing || g->commit_active) return 0;
  g->sealed = want;
  return 1;
}

int autocompile_session_interpreted_sealed(void) { return g->sealed ? 1 : 0; }

// Seals this provider and the loader together or not at all, and only before the first emulated
// cycle. If the loader refuses, the seal just set here is taken back.
int code_provider_session_seal_interpreted(void) {
  if (g->sealed && overlay_loader_session_interpreted_sealed()) return 1;
  if (psx_cycle_count != 0 || !overlay_loader_session_can_seal_interpreted()) return 0;
  if (!autocompile_session_set_interpreted(1)) return 0;
  if (!overlay_loader_session_set_interpreted(1)) {
    autocompile_session_set_interpreted(0);
    return 0;
  }
  return 1;
}

int code_provider_session_end_interpreted(void) {
  if (!g->sealed && !overlay_loader_session_interpreted_sealed()) return 1;
  // The two seals can differ on entry, for instance with only the loader sealed, so a failed
  // release restores the value found here rather than assuming 1.
  const bool was = g->sealed;
  if (!autocompile_session_set_interpreted(0)) return 0;
  if (!overlay_loader_session_set_interpreted(0)) {
    autocompile_session_set_interpreted(was ? 1 : 0);
    return 0;
  }
  return 1;
}

int code_provider_session_interpreted_sealed(void) {
  return g->sealed && overlay_loader_session_interpreted_sealed() ? 1 : 0;
}

// The initialisers are positional, so their order must follow the fields of CodeProviderOps.
static const CodeProviderOps s_gcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                                      autocompile_poll_main, autocompile_failure_count};

// The same table is returned whatever the arguments say; backend and gcc_available only go to the
// tier choice.
const CodeProviderOps* code_provider_init(const char* backend, int gcc_available) {
  // A session sealed to the interpreter keeps the tier it started with.
  if (!code_provider_session_interpreted_sealed()) overlay_backend_resolve(backend, gcc_available);
  return &s_gcc;
}

const void* code_provider_active(void) { return &s_gcc; }

// Copies the shared numbers under the lock and formats them after releasing it. The return value
// is snprintf's: a value of size or more means that the reply was cut.
int autocompile_status_json(char* out, size_t size) {
  std::string reason, tail;
  // The reason comes out whole (it names paths); the output tail, already only the last of the
  // output, gives way so that the whole reply fits.
  escape_into(&reason, g->degraded_reason, static_cast<std::size_t>(-1) / 2);
  constexpr std::size_t kRestOfReply = 1536;  // the keys and numbers around the two texts
  // With a size of 8192 and a reason of 300 bytes the tail may use the full 2048; with 2048 and
  // 200 it gets 2048 - 200 - 1536 = 312. Where nothing remains the room is 0 and the tail comes
  // out empty.
  const std::size_t tail_room =
      size > reason.size() + kRestOfReply ? std::min<std::size_t>(2048, size - reason.size() - kRestOfReply) : 0;
  uint32_t ready = 0, highwater = 0;
  int preparing = 0;
  uint64_t pc = 0, pf = 0, pr = 0, pg = 0, pt = 0, pm = 0, pl = 0;
  ShardResult r;
  bool seen = false;
  {
    std::lock_guard<std::mutex> hold(g->lock);
    ready = g->ready_count;
    highwater = g->ready_highwater;
    preparing = g->preparing;
    pc = g->prepare_count, pf = g->prepare_fail, pr = g->prepare_retry, pg = g->prepare_giveup;
    pt = g->prepare_total_us, pm = g->prepare_max_us, pl = g->prepare_last_us;
    r = g->output.result;
    seen = g->output.result_seen;
    const std::string& t = g->output.tail;
    escape_into(&tail, t.size() > 900 ? t.substr(t.size() - 900) : t, tail_room);
  }
  // Outgoing-overlay snapshots written on the emulation thread, and ones lost: a store that
  // cannot be written shows here rather than only as stalls.
  uint64_t at_cap = 0, lost = 0;
  overlay_capture_counts(&at_cap, &lost);
  static const char* names[] = {"idle", "running", "done"};
  const uint64_t now = now_ms();
  const uint64_t retry = g->retry_at_ms > now ? g->retry_at_ms - now : 0;
  const int n = std::snprintf(
      out, size,
      "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%llu,\"fails\":%llu,"
      "\"rescans\":%llu,\"last_exit\":%d,\"consecutive_fails\":%llu,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
      "\"shard_skipped\":%u,\"shard_fail_total\":%llu,\"shard_result_seen\":%d,\"publish_ready\":%u,"
      "\"publish_ready_highwater\":%u,\"publish_preparing\":%d,\"publish_prepare_count\":%llu,\"publish_prepare_fail\":%llu,"
      "\"publish_prepare_retry\":%llu,\"publish_prepare_giveup\":%llu,\"publish_prepare_total_us\":%llu,"
      "\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\","
      "\"capture_committed_at_cap\":%llu,\"capture_lost\":%llu}",
      g->degraded_reason.empty() ? 0 : 1, reason.c_str(), autocompile_configured(), names[g->state.load() % 3],
      (unsigned long long)g->runs, (unsigned long long)g->fails, (unsigned long long)g->rescans, g->last_exit,
      (unsigned long long)g->consecutive_fails, (unsigned long long)retry, r.ok, r.failed, r.skipped,
      (unsigned long long)g->units_failed, seen ? 1 : 0, ready, highwater, preparing, (unsigned long long)pc,
      (unsigned long long)pf, (unsigned long long)pr, (unsigned long long)pg, (unsigned long long)pt, (unsigned long long)pm,
      (unsigned long long)pl, tail.c_str(), (unsigned long long)at_cap, (unsigned long long)lost);
  return n;
}

void autocompile_set_clock_for_tests(uint64_t (*clock)(void)) { s_clock = clock; }
void autocompile_set_time_limit_for_tests(uint32_t ms) { s_time_limit_ms = ms; }

void autocompile_reset_for_tests(void) {
  // The threads must be joined before the object is deleted, because they use its lock and
  // destroying a joinable std::thread ends the process. The test clock and time limit live outside
  // the object and keep their values.
  autocompile_shutdown();
  Autocompile* old = g;
  g = new Autocompile;
  delete old;
}

}  // extern "C"
