/*
 * Replaces and creates files so that a reader finds either the old content or the whole new one.
 * Data goes to a temporary with an unpredictable name beside the target, is flushed to disk, and
 * is then renamed over the target or hard linked to a new name; the folder is synced last so that
 * the name itself lasts. PrivateTemporary carries one such write through create, write and commit,
 * and its path stays set for as long as there is a file to remove. The remaining functions
 * recognise temporaries by the process id in their names and move damaged files aside under
 * numbered names.
 */
#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "platform/kept_config.h"

namespace cvx::platform {
namespace {

// The error code is a parameter because clean-up calls made before the report could change errno.
void set_error(std::string* error, const char* call, const std::string& path, int err) {
  if (error == nullptr) return;
  *error = std::string(call) + "(" + path + "): " + std::strerror(err);
}

int close_checked(int fd) {
  // A close interrupted by a signal has already released the descriptor on Linux; retrying
  // could close a descriptor another thread just opened.
  const int rc = ::close(fd);
  // The descriptor is gone either way, so an interrupted close is reported as success.
  if (rc != 0 && errno == EINTR) return 0;
  return rc;
}

// "a" gives ".", "/a" gives "/" and "/x/y" gives "/x".
std::string parent_folder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes all of `data` to an open descriptor, fsyncs and closes it (the descriptor is closed
// on every path).
bool write_fd_synced(int fd, const std::string& path, std::string_view data, std::string* error) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close_checked(fd);
      set_error(error, "write", path, err);
      return false;
    }
    // A write may take fewer bytes than asked: of 10 bytes with 4 taken, the next turn offers the
    // remaining 6.
    p += n;
    left -= static_cast<std::size_t>(n);
  }

  // Without this the rename below could reach the disk before the data does, and a crash
  // would leave an empty or partial destination.
  if (::fsync(fd) != 0) {
    const int err = errno;
    close_checked(fd);
    set_error(error, "fsync", path, err);
    return false;
  }
  if (close_checked(fd) != 0) {
    set_error(error, "close", path, errno);
    return false;
  }
  return true;
}

// A new or renamed entry lives in the folder, so syncing the file alone does not make its name
// last through a crash.
bool sync_folder_of(const std::string& path, std::string* error) {
  const std::string folder = parent_folder(path);
  int dfd;
  do {
    dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dfd < 0 && errno == EINTR);
  if (dfd < 0) {
    set_error(error, "open", folder, errno);
    return false;
  }
  const int rc = ::fsync(dfd);
  const int err = errno;
  close_checked(dfd);
  // Some file systems cannot sync a folder and answer EINVAL; that is accepted, while other errors
  // are reported.
  if (rc != 0 && err != EINVAL) {
    set_error(error, "fsync", folder, err);
    return false;
  }
  return true;
}

}  // namespace

// Writes in place: an existing file is emptied at the open, so a crash midway can leave it short.
// Use the replace functions where the old content must survive.
bool write_file_synced(const std::string& path, std::string_view data, std::string* error) {
  int fd;
  do {
    // 0644 whatever the umask, as every file the program makes: under umask 000 a 0666 here
    // was a file every account could change.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    set_error(error, "open", path, errno);
    return false;
  }
  struct stat st {};
  // O_NONBLOCK kept the open from waiting on a FIFO, and this test then refuses whatever is not a
  // regular file. The flag is taken off again before the data is written.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close_checked(fd);
    set_error(error, "open", path, EINVAL);
    errno = EINVAL;
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return write_fd_synced(fd, path, data, error);
}

// ---- PrivateTemporary ----

namespace {

// Six bytes become twelve lower-case hex digits; a byte of 0xa7 gives "a7".
std::string random_part() {
  unsigned char b[6] = {};
  if (::getrandom(b, sizeof b, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof b)) {
    // No entropy yet (very early boot): the clock and a counter still differ between attempts,
    // and the exclusive create catches any collision.
    static std::atomic<unsigned> counter{0};
    // The loop below takes the low 48 bits, so the counter shifted by 40 lands in the last of the
    // six bytes.
    const auto t = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (static_cast<unsigned long long>(counter++) << 40);
    for (unsigned i = 0; i < sizeof b; ++i) b[i] = static_cast<unsigned char>(t >> (8 * i));
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Capitals are refused because the names made here use lower-case digits.
bool all_hex(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Nine digits reach at most 999999999, which fits a pid_t. 0 stands for no usable process id.
long to_pid(const std::string& digits) {
  if (!all_digits(digits) || digits.size() > 9) return 0;
  return std::strtol(digits.c_str(), nullptr, 10);
}

}  // namespace

// Builds the name without allocating, and returns the open descriptor with the name left in path.
// The result is -1 with errno set on failure.
int create_private_temporary_fd(const char* target, char* path, std::size_t cap, mode_t mode) {
  // Everything here is a plain system call or a copy into the caller's buffer.
  std::size_t len = 0;
  while (target[len]) ++len;
  char pid[24];
  int pn = 0;
  // The digits come out last first, 1234 as "4321", and are copied back to front further down.
  // Testing pn == 0 makes a value of 0 still give one digit.
  for (unsigned long v = static_cast<unsigned long>(::getpid()); pn == 0 || v; v /= 10) pid[pn++] = static_cast<char>('0' + v % 10);
  static const char kHex[] = "0123456789abcdef";
  static std::atomic<unsigned> counter{0};
  int err = EEXIST;
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char b[6] = {};
    if (::getrandom(b, sizeof b, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof b)) {
      struct timespec ts {};
      ::clock_gettime(CLOCK_MONOTONIC, &ts);
      const unsigned long long t = static_cast<unsigned long long>(ts.tv_nsec) ^
                                   (static_cast<unsigned long long>(ts.tv_sec) << 30) ^
                                   (static_cast<unsigned long long>(counter.fetch_add(1)) << 40);
      for (unsigned i = 0; i < sizeof b; ++i) b[i] = static_cast<unsigned char>(t >> (8 * i));
    }
    // "<target>." + pid + "." + 12 hex + ".tmp" + NUL
    if (len + 1 + static_cast<std::size_t>(pn) + 1 + 12 + 4 + 1 > cap) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::size_t w = 0;
    for (std::size_t i = 0; i < len; ++i) path[w++] = target[i];
    path[w++] = '.';
    for (int i = pn; i > 0; --i) path[w++] = pid[i - 1];
    path[w++] = '.';
    for (unsigned char c : b) path[w++] = kHex[c >> 4], path[w++] = kHex[c & 15];
    for (const char* t = ".tmp"; *t; ++t) path[w++] = *t;
    path[w] = '\0';
    int fd;
    do {
      fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    err = errno;
    // Just a name collision is worth a new random part; other errors would come back on each
    // attempt.
    if (err != EEXIST) break;
  }
  path[0] = '\0';
  errno = err;
  return -1;
}

PrivateTemporary::PrivateTemporary(PrivateTemporary&& other) noexcept
    : fd_(other.fd_), stream_(other.stream_), path_(std::move(other.path_)), target_(std::move(other.target_)),
      configuration_(other.configuration_), read_it_(other.read_it_) {
  // The source is emptied so that discarding it later neither closes the descriptor nor deletes
  // the file, which now belong to this object.
  other.fd_ = -1;
  other.stream_ = nullptr;
  other.path_.clear();
}

PrivateTemporary& PrivateTemporary::operator=(PrivateTemporary&& other) noexcept {
  if (this != &other) {
    // The file this object held so far is closed and deleted before it takes over the other one.
    discard();
    fd_ = other.fd_;
    stream_ = other.stream_;
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    configuration_ = other.configuration_;
    read_it_ = other.read_it_;
    other.fd_ = -1;
    other.stream_ = nullptr;
    other.path_.clear();
  }
  return *this;
}

// Any earlier temporary of this object is dropped first. An empty stem puts the new file beside
// the target, which the later rename needs, since it cannot cross file systems. On failure the
// object holds no file.
bool PrivateTemporary::create(const std::string& target, std::string* error, const std::string& stem, mode_t mode) {
  discard();
  set_last_write_kept(false);
  std::string base = stem.empty() ? target : stem;
  // A stem of "x.1234.tmp" in process 1234 loses ".tmp" here and ".1234" below, so the new name
  // starts "x.1234." with one process id.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".tmp") == 0) base.resize(base.size() - 4);
  const std::string pid = std::to_string(static_cast<long>(::getpid()));
  // A stem that already carries this process id ("x.<pid>.tmp") gets it once.
  if (base.size() > pid.size() + 1 && base.compare(base.size() - pid.size() - 1, pid.size() + 1, "." + pid) == 0)
    base.resize(base.size() - pid.size() - 1);
  // The target's own mode is kept, so a file the player made private stays private; less the
  // write bits of group and others, so a file the program wrote is one its configuration door
  // takes at the next start (a 0666 file from a FAT stick becomes 0644).
  struct stat st {};
  bool keep_mode = false;
  // lstat looks at the entry itself, so a link at the target does not lend its destination's mode;
  // the mode parameter applies then, as it does when there is no target.
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    keep_mode = true;
  }
  int err = EEXIST;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = base + "." + pid + "." + random_part() + ".tmp";
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      // The umask may have taken bits the target had.
      if (keep_mode) ::fchmod(fd, mode);
      fd_ = fd;
      path_ = std::move(name);
      target_ = target;
      return true;
    }
    err = errno;
    if (err != EEXIST) {
      set_error(error, "open", name, err);
      errno = err;
      return false;
    }
  }
  set_error(error, "open", base + "." + pid + ".*.tmp", err);
  errno = err;
  return false;
}

// The stream takes over the descriptor, and fd_ is cleared so that it is not closed twice. If
// fdopen fails, null is returned and the descriptor remains usable.
std::FILE* PrivateTemporary::stream() {
  if (!stream_ && fd_ >= 0) {
    stream_ = ::fdopen(fd_, "wb");
    if (stream_) fd_ = -1;
  }
  return stream_;
}

// Goes through the stream once there is one, because direct writes would overtake data still in
// its buffer. A failure leaves the temporary in place for commit or discard to deal with.
bool PrivateTemporary::write(std::string_view data, std::string* error) {
  if (stream_) {
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), stream_) != data.size()) {
      set_error(error, "write", path_, errno ? errno : EIO);
      return false;
    }
    return true;
  }
  if (fd_ < 0) {
    set_error(error, "write", path_, EBADF);
    errno = EBADF;
    return false;
  }
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      set_error(error, "write", path_, errno);
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool PrivateTemporary::close_file(bool sync, std::string* error) {
  bool ok = true;
  int err = 0;
  const char* call = "close";
  if (stream_) {
    // The flush must come before the fsync, which reaches just what has already left the stream's
    // buffer.
    if (std::fflush(stream_) != 0) ok = false, err = errno, call = "write";
    if (ok && sync && ::fsync(::fileno(stream_)) != 0) ok = false, err = errno, call = "fsync";
    // Closed even after a failure; the first error is the one reported.
    if (std::fclose(stream_) != 0 && ok) ok = false, err = errno;
    stream_ = nullptr;
  } else if (fd_ >= 0) {
    int rc = 0;
    if (sync) {
      do rc = ::fsync(fd_);
      while (rc != 0 && errno == EINTR);
    }
    if (rc != 0) ok = false, err = errno, call = "fsync";
    if (close_checked(fd_) != 0 && ok) ok = false, err = errno;
    fd_ = -1;
  } else {
    ok = false, err = EBADF;
  }
  if (!ok) {
    set_error(error, call, path_, err);
    errno = err;
  }
  return ok;
}

// Closes the file but keeps the temporary under its own name, ready for a later commit. A failed
// close deletes it and clears the path, so that commit then answers EBADF.
bool PrivateTemporary::finish(bool sync, std::string* error) {
  if (!is_open() && !path_.empty()) return true;  // finished already
  if (close_file(sync, error)) return true;
  const int err = errno;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  errno = err;
  return false;
}

// Moves the temporary over the target. After the call the object holds no file, whichever way it
// went.
bool PrivateTemporary::commit(bool sync, std::string* error) {
  if (path_.empty()) {
    set_error(error, "write", target_, EBADF);
    errno = EBADF;
    return false;
  }
  // A temporary finished earlier is not synced again; the sync choice made in finish stands for
  // its data.
  bool ok = !is_open() || close_file(sync, error);
  // The keep rule: a configuration file the start did not take is not replaced; what was meant
  // for it lasts for the run, served to the run's later readers of it.
  if (ok) {
    const std::string kept = config_replace_refusal(target_, configuration_, read_it_);
    if (!kept.empty()) {
      std::string text;
      // The content is read back from the temporary, because it may have come through write or
      // through the caller's stream.
      const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      char buf[65536];
      for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, static_cast<size_t>(n));
      }
      if (fd >= 0) close_checked(fd);
      keep_config_text(target_, text);
      ::unlink(path_.c_str());
      path_.clear();
      // Lets a caller tell this refusal from a write that failed; create resets the mark for each
      // new write.
      set_last_write_kept(true);
      if (error) *error = "kept as it is (" + kept + ")";
      errno = EPERM;
      return false;
    }
    // A link at a configuration file is replaced, never written through (the file it leads to may
    // be anything); said once.
    say_link_replaced(target_, configuration_);
  }
  if (ok && ::rename(path_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    set_error(error, "rename", target_, err);
    ok = false;
    errno = err;
  }
  if (!ok) {
    // Saved across the unlink, so the caller sees the error that stopped the commit.
    const int err = errno;
    ::unlink(path_.c_str());
    path_.clear();
    errno = err;
    return false;
  }
  path_.clear();
  note_config_written(target_);
  // The target is already replaced at this point, so false from the folder sync does not mean the
  // old content is still there.
  return !sync || sync_folder_of(target_, error);
}

// Like commit, but a target that exists is left alone and the call fails. The folder is synced on
// success whatever the sync argument says, since publish_file_exclusive does that itself.
bool PrivateTemporary::commit_new(bool sync, std::string* error) {
  if (path_.empty() || (is_open() && !finish(sync, error))) {
    // When finish was the step that failed, it has already filled in the error.
    if (path_.empty()) set_error(error, "write", target_, EBADF), errno = EBADF;
    return false;
  }
  const bool ok = publish_file_exclusive(path_, target_, error);
  const int err = errno;
  if (!ok) ::unlink(path_.c_str());
  path_.clear();
  errno = err;
  return ok;
}

// Keeps errno, so it can run during the handling of a failure without hiding the cause. Calling it
// on an empty object does nothing.
void PrivateTemporary::discard() {
  const int err = errno;
  if (stream_) std::fclose(stream_);
  if (fd_ >= 0) close_checked(fd_);
  stream_ = nullptr;
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  errno = err;
}

bool replace_file_contents(const std::string& target, std::string_view data, std::string* error, bool sync) {
  PrivateTemporary t;
  // The chain stops at the first step that fails, so the error text is that step's.
  return t.create(target, error) && t.write(data, error) && t.commit(sync, error);
}

bool replace_config_file(const std::string& target, std::string_view data, std::string* error, bool read_it) {
  PrivateTemporary t;
  // The mark has to be set before commit, which consults it for the keep rule.
  t.as_configuration(read_it);
  return t.create(target, error) && t.write(data, error) && t.commit(true, error);
}

// Reads a name from the right: "save.json.1234.0a1b2c3d4e5f.tmp" gives process 1234 and stem
// "save.json". Dots in the stem therefore do no harm, and either output may be null.
bool parse_private_temporary(const std::string& name, std::string* stem, long* pid) {
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0) return false;
  const std::string rest = name.substr(0, name.size() - 4);
  const auto dot_random = rest.find_last_of('.');
  if (dot_random == std::string::npos || !all_hex(rest.substr(dot_random + 1))) return false;
  // For a name such as ".ab.tmp" the last dot is at 0, and subtracting 1 would wrap round to the
  // largest value; the search is held at 0 and the empty stem is then refused.
  const auto dot_pid = rest.find_last_of('.', dot_random == 0 ? 0 : dot_random - 1);
  if (dot_pid == std::string::npos || dot_pid == 0) return false;
  const long p = to_pid(rest.substr(dot_pid + 1, dot_random - dot_pid - 1));
  if (p <= 0) return false;
  if (stem) *stem = rest.substr(0, dot_pid);
  if (pid) *pid = p;
  return true;
}

long temporary_owner_pid(const std::string& name) {
  long pid = 0;
  if (parse_private_temporary(name, nullptr, &pid)) return pid;
  // Older writers: "<name>.tmp.<pid>" and "<name>.tmp.<pid>.<n>".
  const auto at = name.rfind(".tmp.");
  if (at == std::string::npos) return 0;
  // "x.tmp.1234.7" leaves "1234.7" and gives 1234. A second part that is not a number makes the
  // whole name foreign, with result 0.
  std::string tail = name.substr(at + 5);
  const auto dot = tail.find('.');
  if (dot != std::string::npos) {
    if (!all_digits(tail.substr(dot + 1))) return 0;
    tail.resize(dot);
  }
  return to_pid(tail);
}

bool temporary_owner_running(const std::string& name) {
  const long pid = temporary_owner_pid(name);
  // A process id of 0 must not reach kill, where it means the caller's own process group.
  if (pid <= 0) return false;
  // Signal 0 sends nothing and just tests for the process. EPERM means that it exists but belongs
  // to another account.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool create_new_file_synced(const std::string& destination, std::string_view data, std::string* error) {
  std::string temporary = destination + ".XXXXXX";
  // mkostemp writes the name it chose over the X characters, so the string holds the real path
  // from here on.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    set_error(error, "mkostemp", temporary, errno);
    return false;
  }
  if (!write_fd_synced(fd, temporary, data, error)) {
    ::unlink(temporary.c_str());
    return false;
  }
  // link() refuses an existing destination, so a file that appeared meanwhile is never replaced.
  if (::link(temporary.c_str(), destination.c_str()) != 0) {
    set_error(error, "link", destination, errno);
    ::unlink(temporary.c_str());
    return false;
  }
  ::unlink(temporary.c_str());
  return sync_folder_of(destination, error);
}

// The data of the source file must already be synced by the caller; this covers just the rename
// and the folder.
bool replace_file_synced(const std::string& from, const std::string& to, std::string* error) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    set_error(error, "rename", to, errno);
    return false;
  }

  return sync_folder_of(to, error);
}

bool publish_file_exclusive(const std::string& from, const std::string& to, std::string* error) {
  // link fails if the destination exists, where rename would replace it. Both names then lead to
  // the same file until the old one is removed, so both must be on one file system.
  if (::link(from.c_str(), to.c_str()) != 0) {
    set_error(error, "link", to, errno);
    return false;
  }
  ::unlink(from.c_str());
  return sync_folder_of(to, error);
}

// A file that was not there gives false as well.
bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool atomic_replace_file(const std::string& destination, const std::string& temporary,
                         std::string_view data, std::string* error) {
  PrivateTemporary t;
  // The temporary argument serves as a stem for the name, not as the name itself.
  return t.create(destination, error, temporary) && t.write(data, error) && t.commit(true, error);
}

namespace {
// Numbers 0, 1 and 2 give "x.bad", "x.bad.1" and "x.bad.2".
std::string set_aside_name(const std::string& path, int n) {
    return n == 0 ? path + ".bad" : path + ".bad." + std::to_string(n);
}
constexpr int kSetAsideNames = 1000;
}  // namespace

std::string set_aside_by_move(const std::string& path) {
    for (int n = 0; n < kSetAsideNames; ++n) {
        const std::string bad = set_aside_name(path, n);
        // The kernel tests and moves in one step, so an earlier file set aside under this name is
        // not overwritten.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, bad.c_str(), RENAME_NOREPLACE) == 0) return bad;
        if (errno == EINVAL) {
            // A file system without the no-replace move: look first, then move.
            if (::access(bad.c_str(), F_OK) == 0 || errno != ENOENT) continue;
            return ::rename(path.c_str(), bad.c_str()) == 0 ? bad : std::string();
        }
        // A taken name leads to the next number. Other errors, such as a missing source, end the
        // search with an empty result.
        if (errno != EEXIST) break;
    }
    return {};
}

// Writes the given data under the first free name and leaves the file at path as it is. An empty
// result means that no copy was reported as made.
std::string set_aside_copy(const std::string& path, std::string_view data) {
    for (int n = 0; n < kSetAsideNames; ++n) {
        const std::string bad = set_aside_name(path, n);
        if (::access(bad.c_str(), F_OK) == 0) continue;
        if (create_new_file_synced(bad, data, nullptr)) return bad;
        // A name taken since the look above is passed over for the next number; if the name is
        // still free, the failure has another cause and the search ends.
        if (errno != EEXIST && ::access(bad.c_str(), F_OK) != 0) break;
    }
    return {};
}

}  // namespace cvx::platform
