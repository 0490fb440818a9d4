// Cover download. The answer comes from the web, so it is treated as hostile until proven a
// picture: curl may only speak HTTPS (also across redirects), the file must have a sane size and
// a PNG or JPEG header whose walk is bounded, and only then does it replace the destination, by
// an atomic rename of the synced part file. curl runs from an argument array (posix_spawn), never
// through a shell, under a watchdog that kills and reaps it.
#include "launcher/cover_fetch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"

// Turns a URL template and a list of disc serials into one saved cover. The synchronous path
// normalises each serial, builds its URL, fetches to a part file beside the destination, checks
// the picture and renames it, stopping at the first success. The job calls run that same path on a
// detached thread: start copies the inputs into the single global job, and poll and take_finished
// read the outcome under g_cover_lock. Only one job runs at a time, which lets the thread read its
// inputs without the lock.
extern char** environ;

namespace {

constexpr const char* kDefaultCurl = "/usr/bin/curl";
constexpr int kWatchdogMs = 30000;
// Besides ruling out stubs, this minimum keeps the fixed header reads in
// launcher_cover_check_file, up to byte 23, inside the data.
constexpr std::size_t kMinCoverBytes = 1024;
constexpr std::size_t kMaxCoverBytes = 8388608;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Leaves out '%', '?', ':', '@' and braces, so a URL has no query, port or user part, and a brace
// passes only as part of the placeholder.
bool is_url_char(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '/' || c == '_'; }

constexpr const char kHttps[] = "https://";
constexpr std::size_t kHttpsLen = sizeof(kHttps) - 1;
constexpr const char kPlaceholder[] = "{serial}";
constexpr std::size_t kPlaceholderLen = sizeof(kPlaceholder) - 1;

void unlink_quiet(const std::string& p) { ::unlink(p.c_str()); }

// The tool must be an executable regular file.
bool executable_file(const char* path) {
  struct stat st {};
  return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

bool read_small(const std::string& path, char* buf, std::size_t cap, std::size_t* got) {
  // O_NONBLOCK keeps the open from hanging if the path turns out to be a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  *got = 0;
  while (*got < cap) {
    const ssize_t n = ::read(fd, buf + *got, cap - *got);
    if (n <= 0) break;
    *got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

unsigned be16(const unsigned char* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }
unsigned be32(const unsigned char* p) {
  return static_cast<unsigned>(p[0]) << 24 | static_cast<unsigned>(p[1]) << 16 | static_cast<unsigned>(p[2]) << 8 | p[3];
}

// Walks the marker segments up to the frame header, which holds the size. After the two start
// bytes, FF E0 with length 16 at position 2 moves on to 2 + 2 + 16 = 20. Each step advances by at
// least one byte, and the step limit bounds a file full of fill bytes.
bool jpeg_size(const std::vector<unsigned char>& d, unsigned* w, unsigned* h) {
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  std::size_t pos = 2;
  for (int step = 0; step < 4096; ++step) {
    if (pos + 2 > d.size() || d[pos] != 0xFF) return false;
    const unsigned m = d[pos + 1];
    if (m == 0xFF) {
      pos += 1;
      continue;
    }
    if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      pos += 2;
      continue;
    }
    // A second start marker, the end marker or the start of scan data before any frame header
    // means there is no size to find.
    if (m == 0x00 || (m >= 0xD8 && m <= 0xDA)) return false;
    if (pos + 4 > d.size()) return false;
    const std::size_t len = be16(&d[pos + 2]);
    // The length counts its own two bytes, so less than 2 is malformed; the whole segment must lie
    // in the data.
    if (len < 2 || pos + 2 + len > d.size()) return false;
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      if (len < 8) return false;
      const unsigned char* s = &d[pos + 4];
      const unsigned comps = s[5];
      // After the length come one precision byte, height, width and the component count, then
      // three bytes per component. Three components therefore need a length of 3 * 3 + 8 = 17.
      if (comps < 1 || comps > 4 || len != 3 * comps + 8) return false;
      *h = be16(s + 1);
      *w = be16(s + 3);
      return true;
    }
    // 0xC4, 0xC8 and 0xCC lie in the frame header range but are not frame headers, so they are
    // skipped; the other frame types are refused.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return false;
    pos += 2 + len;
  }
  return false;
}

// State is 0 before any job, 1 while the thread runs and 2 once result and saved_serial are valid.
// The finished flag is separate so that it can be taken once while the result stays readable.
struct CoverJob {
  char tmpl[400] = {};
  char serials[4][16] = {};
  int serial_count = 0;
  std::string destination;  // whole: a cover saved at a cut path would land in another file
  LauncherCoverFetchFn fetch = nullptr;
  void* context = nullptr;
  char saved_serial[16] = {};
  int result = 0;
  int state = 0;
  int finished = 0;
};

std::mutex g_cover_lock;
CoverJob g_cover_job;

// The fetch runs without the lock, so polling does not wait for the network. The lock is taken
// only to publish, with all result fields set together.
void cover_thread_main(CoverJob* job) {
  const char* list[4];
  for (int i = 0; i < job->serial_count; ++i) list[i] = job->serials[i];
  char saved[11] = {};
  const int result = launcher_cover_fetch_sync(job->tmpl, list, job->serial_count, job->destination.c_str(), job->fetch,
                                               job->context, saved);
  std::lock_guard<std::mutex> lock(g_cover_lock);
  job->result = result;
  std::snprintf(job->saved_serial, sizeof job->saved_serial, "%s", saved);
  job->state = 2;
  job->finished = 1;
}

}  // namespace

extern "C" {

// Brings a serial to the form AAAA-00000: "slus_012.34" loses the underscore and the dot and
// becomes "SLUS-01234". The output needs 11 bytes and must not be the input buffer, since it is
// emptied first. A short input stops at its terminator, which is neither letter nor digit.
int launcher_cover_serial(const char* in, char* out) {
  if (out) out[0] = '\0';
  if (!in || !out) return 0;
  char letters[4];
  for (int i = 0; i < 4; ++i) {
    if (!is_alpha(in[i])) return 0;
    letters[i] = (in[i] >= 'a' && in[i] <= 'z') ? static_cast<char>(in[i] - 'a' + 'A') : in[i];
  }
  const char* p = in + 4;
  if (*p == '-' || *p == '_') ++p;
  char digits[5];
  for (int i = 0; i < 5; ++i) {
    if (i == 3 && *p == '.') ++p;
    if (!is_digit(*p)) return 0;
    digits[i] = *p++;
  }
  if (*p) return 0;
  std::memcpy(out, letters, 4);
  out[4] = '-';
  std::memcpy(out + 5, digits, 5);
  out[10] = '\0';
  return 1;
}

int launcher_cover_template_ok(const char* tmpl) {
  if (!tmpl || std::strncmp(tmpl, kHttps, kHttpsLen) != 0) return 0;
  const std::size_t n = std::strlen(tmpl);
  // Matches the job's 400-byte template field, terminator included.
  if (n >= 400) return 0;
  // The host has to begin with a fixed letter or digit, so the placeholder cannot stand first.
  const char first = tmpl[kHttpsLen];
  if (!is_alpha(first) && !is_digit(first)) return 0;
  bool placeholder = false;
  for (std::size_t i = kHttpsLen; i < n;) {
    if (std::strncmp(tmpl + i, kPlaceholder, kPlaceholderLen) == 0) {
      placeholder = true;
      i += kPlaceholderLen;
      continue;
    }
    if (!is_url_char(tmpl[i])) return 0;
    ++i;
  }
  return placeholder ? 1 : 0;
}

int launcher_cover_url(const char* tmpl, const char* serial, char* buf, size_t len) {
  if (!buf || len == 0) return 0;
  buf[0] = '\0';
  char norm[11];
  if (!launcher_cover_template_ok(tmpl) || !launcher_cover_serial(serial, norm)) return 0;
  std::string url;
  for (const char* p = tmpl; *p;) {
    if (std::strncmp(p, kPlaceholder, kPlaceholderLen) == 0) {
      url += norm;
      p += kPlaceholderLen;
    } else {
      url += *p++;
    }
  }
  // Each placeholder grows by two characters (8 become 10), so a valid template with many of them
  // can outgrow the buffer. The result is then empty, not cut short.
  if (url.size() + 1 > len) return 0;
  std::memcpy(buf, url.c_str(), url.size() + 1);
  return 1;
}

int launcher_cover_fetch_offered(const char* tmpl, int has_art) {
  return has_art ? 0 : launcher_cover_template_ok(tmpl);
}

int launcher_cover_check_file(const char* path, unsigned* w, unsigned* h) {
  if (w) *w = 0;
  if (h) *h = 0;
  if (!path || !*path) return 0;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st {};
  std::vector<unsigned char> d;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(kMinCoverBytes) &&
            st.st_size <= static_cast<off_t>(kMaxCoverBytes);
  if (ok) {
    d.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < d.size()) {
      const ssize_t n = ::read(fd, d.data() + got, d.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // The file may have shrunk since fstat, so the checks use the bytes really read.
    d.resize(got);
    ok = got >= kMinCoverBytes;
  }
  ::close(fd);
  if (!ok) return 0;
  static const unsigned char kSig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  unsigned cw = 0, ch = 0;
  if (std::memcmp(d.data(), kSig, 8) == 0) {
    // A PNG must open with an IHDR chunk of 13 bytes; its width and height are at offsets 16 and
    // 20.
    if (be32(&d[8]) != 13 || std::memcmp(&d[12], "IHDR", 4) != 0) return 0;
    cw = be32(&d[16]);
    ch = be32(&d[20]);
  } else if (!jpeg_size(d, &cw, &ch)) {
    return 0;
  }
  if (cw < 64 || cw > 4096 || ch < 64 || ch > 4096) return 0;
  if (w) *w = cw;
  if (h) *h = ch;
  return 1;
}

int launcher_cover_tool_available(void) { return executable_file(kDefaultCurl) ? 1 : 0; }

// The context is null or a LauncherCoverCurl, whose unset fields fall back to the defaults. The
// URL is checked again because this function can be called directly. The output file is left in
// place only when SAVED is returned.
int launcher_cover_fetch_curl(void* context, const char* url, const char* out_path) {
  const auto* opts = static_cast<const LauncherCoverCurl*>(context);
  const char* curl = opts && opts->curl_path ? opts->curl_path : kDefaultCurl;
  const int watchdog_ms = opts && opts->watchdog_ms > 0 ? opts->watchdog_ms : kWatchdogMs;
  if (!executable_file(curl)) return LAUNCHER_COVER_FETCH_NO_CURL;
  if (!url || std::strncmp(url, kHttps, kHttpsLen) != 0) return LAUNCHER_COVER_FETCH_FAILED;
  const std::size_t rest = std::strlen(url + kHttpsLen);
  if (rest < 1 || rest > 439) return LAUNCHER_COVER_FETCH_FAILED;
  for (const char* p = url + kHttpsLen; *p; ++p) {
    if (!is_url_char(*p)) return LAUNCHER_COVER_FETCH_FAILED;
  }
  if (!out_path || !*out_path) return LAUNCHER_COVER_FETCH_FAILED;
  const std::string out(out_path);
  const std::string code_path = out + ".code";
  unlink_quiet(out);

  // The body goes to the part file and the status code to standard output, which is redirected to
  // code_path. Without curl's fail option a 404 still exits with 0, so the code can tell a missing
  // cover from a failed transfer.
  const std::vector<std::string> args{curl, "-s", "-S", "-L", "--max-time", "20", "--proto", "=https",
                                      "--proto-redir", "=https", "-o", out, "-w", "%{http_code}", url};
  // These pointers refer to the strings in args, which must stay alive and unchanged until the
  // spawn.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  if (posix_spawn_file_actions_init(&fa) != 0) return LAUNCHER_COVER_FETCH_FAILED;
  bool actions_ok = posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                    posix_spawn_file_actions_addopen(&fa, 1, code_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) == 0 &&
                    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0) == 0;
  pid_t pid = -1;
  const int spawned = actions_ok ? posix_spawn(&pid, curl, &fa, nullptr, argv.data(), environ) : -1;
  posix_spawn_file_actions_destroy(&fa);
  if (spawned != 0) {
    unlink_quiet(code_path);
    unlink_quiet(out);
    return spawned == ENOENT || spawned == EACCES ? LAUNCHER_COVER_FETCH_NO_CURL : LAUNCHER_COVER_FETCH_FAILED;
  }

  // Watchdog: curl limits itself to 20 s, but a hung child must never hold the worker.
  bool ran_ok = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(watchdog_ms);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      ran_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      break;
    }
    if (r < 0 && errno != EINTR) break;
    // Past the deadline the child is killed and then waited for without WNOHANG, so no zombie
    // remains. ran_ok stays false, which makes this a failed fetch.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  char code[8];
  std::size_t got = 0;
  const bool opened = read_small(code_path, code, sizeof code, &got);
  // The text must start with exactly three digits: "200" passes, "2000" does not. The buffer has
  // no terminator, so got is tested before code[3].
  if (!opened || got < 3 || (got > 3 && is_digit(code[3]))) {
    unlink_quiet(code_path);
    unlink_quiet(out);
    return LAUNCHER_COVER_FETCH_FAILED;
  }
  unlink_quiet(code_path);
  int status = -1;
  if (is_digit(code[0]) && is_digit(code[1]) && is_digit(code[2])) {
    status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  }
  if (ran_ok && status == 200) return LAUNCHER_COVER_FETCH_SAVED;
  unlink_quiet(out);
  return ran_ok && status == 404 ? LAUNCHER_COVER_FETCH_NOT_FOUND : LAUNCHER_COVER_FETCH_FAILED;
}

int launcher_cover_fetch_sync(const char* tmpl, const char* const* serials, int count, const char* destination,
                              LauncherCoverFetchFn fetch, void* context, char* saved_serial) {
  if (saved_serial) saved_serial[0] = '\0';
  if (!destination || !*destination) return LAUNCHER_COVER_NOT_SAVED;
  if (!launcher_cover_template_ok(tmpl)) return LAUNCHER_COVER_NO_TEMPLATE;
  if (!fetch) fetch = launcher_cover_fetch_curl;
  const std::string dest(destination);
  // Being in the destination's own folder keeps the later rename within one file system.
  const std::string part = dest + ".part";
  if (!serials || count <= 0) return LAUNCHER_COVER_NO_SERIAL;
  std::vector<std::string> seen;
  bool tried = false, refused_picture = false, failed = false;
  for (int i = 0; i < count; ++i) {
    char norm[11];
    if (!launcher_cover_serial(serials[i], norm)) continue;
    bool dup = false;
    // Compares normalised forms, so "SLUS-01234" and "slus_012.34" cause one request.
    for (const auto& s : seen) dup = dup || s == norm;
    if (dup) continue;
    seen.emplace_back(norm);
    // A URL that does not fit leaves an empty text, which the fetch refuses as a failed try.
    char url[448];
    launcher_cover_url(tmpl, norm, url, sizeof url);
    tried = true;
    unlink_quiet(part);
    const int r = fetch(context, url, part.c_str());
    if (r == LAUNCHER_COVER_FETCH_SAVED) {
      if (launcher_cover_check_file(part.c_str(), nullptr, nullptr)) {
        // An atomic rename over the old cover: it is never deleted to make room.
        std::string error;
        if (!cvx::platform::replace_file_synced(part, dest, &error)) {
          unlink_quiet(part);
          return LAUNCHER_COVER_NOT_SAVED;
        }
        if (saved_serial) std::memcpy(saved_serial, norm, sizeof norm);
        return LAUNCHER_COVER_STATE_SAVED;
      }
      unlink_quiet(part);
      refused_picture = true;
      continue;
    }
    unlink_quiet(part);
    if (r == LAUNCHER_COVER_FETCH_NO_CURL) {
      // Without the tool the remaining serials would fail too, so the loop ends; a problem met
      // earlier is reported in preference.
      return refused_picture ? LAUNCHER_COVER_NOT_A_PICTURE
                             : failed ? LAUNCHER_COVER_DOWNLOAD_FAILED : LAUNCHER_COVER_NO_CURL;
    }
    if (r != LAUNCHER_COVER_FETCH_NOT_FOUND) failed = true;
  }
  if (!tried) return LAUNCHER_COVER_NO_SERIAL;
  // A refused picture outranks a failed download, and that outranks "not found". One 404 and one
  // timeout give DOWNLOAD_FAILED, since the cover may still exist.
  if (refused_picture) return LAUNCHER_COVER_NOT_A_PICTURE;
  if (failed) return LAUNCHER_COVER_DOWNLOAD_FAILED;
  return LAUNCHER_COVER_NOT_AT_SOURCE;
}

int launcher_cover_job_start(const char* tmpl, const char* const* serials, int count, const char* destination,
                             LauncherCoverFetchFn fetch, void* context) {
  if (!destination || !*destination) return 0;
  std::lock_guard<std::mutex> lock(g_cover_lock);
  CoverJob& job = g_cover_job;
  if (job.state == 1) return 0;
  job.serial_count = 0;
  // Only the first four distinct valid serials are kept, in the caller's order.
  for (int i = 0; serials && i < count && job.serial_count < 4; ++i) {
    char norm[11];
    if (!launcher_cover_serial(serials[i], norm)) continue;
    bool dup = false;
    for (int k = 0; k < job.serial_count; ++k) dup = dup || std::strcmp(job.serials[k], norm) == 0;
    if (dup) continue;
    std::snprintf(job.serials[job.serial_count++], sizeof job.serials[0], "%s", norm);
  }
  // A template that is too long becomes empty and ends the job with NO_TEMPLATE, rather than
  // fetching from a cut address.
  if (tmpl && std::strlen(tmpl) < sizeof job.tmpl) std::snprintf(job.tmpl, sizeof job.tmpl, "%s", tmpl);
  else job.tmpl[0] = '\0';
  job.destination = destination;
  job.fetch = fetch ? fetch : launcher_cover_fetch_curl;
  // Only the pointer is stored, so what it refers to must live until the job has finished.
  job.context = context;
  job.finished = 0;
  job.saved_serial[0] = '\0';
  job.result = LAUNCHER_COVER_DOWNLOAD_FAILED;
  job.state = 1;
  try {
    // The lock is still held here, so the thread cannot publish before this function is done. If
    // no thread can be created, state returns to 0 and a later start is possible.
    std::thread(cover_thread_main, &job).detach();
  } catch (...) {
    job.state = 0;
    return 0;
  }
  return 1;
}

// Gives 1 while running, 0 before any job, and afterwards the same result until the next start.
// The serial buffer needs 16 bytes and is written only when a job has ended.
int launcher_cover_job_poll(char* saved_serial) {
  std::lock_guard<std::mutex> lock(g_cover_lock);
  if (g_cover_job.state == 1) return 1;
  if (g_cover_job.state == 2) {
    if (saved_serial) std::snprintf(saved_serial, 16, "%s", g_cover_job.saved_serial);
    return g_cover_job.result;
  }
  return 0;
}

// Returns 1 once per finished job, so a caller can react to the new cover a single time.
int launcher_cover_job_take_finished(void) {
  std::lock_guard<std::mutex> lock(g_cover_lock);
  const int f = g_cover_job.finished;
  g_cover_job.finished = 0;
  return f;
}

const char* launcher_cover_state_text(int code) {
  switch (code) {
    case 1: return "Fetching the cover...";
    case 2: return "Cover saved.";
    case 3: return "No cover for this disc at the source.";
    case 4: return "The cover could not be fetched (no network?).";
    case 5: return "The file that came back is not a picture.";
    case 6: return "This disc has no serial to look up.";
    case 7: return "This system has no curl to fetch the cover with.";
    case 8: return "The cover could not be saved in the game folder.";
    case 9: return "This game does not name a place to fetch covers from.";
    default: return "";
  }
}

}  // extern "C"
