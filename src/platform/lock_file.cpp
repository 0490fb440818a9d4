#include "platform/lock_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <cstdio>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvx::platform {

namespace {

// The regular file at `path`, opened for reading without following a link and locked as `how`
// without waiting; -1 when it is not there, is no regular file, or is locked against it. The
// name must still be the file locked: a file removed and made anew meanwhile is not it.
int open_locked(const std::string& path, int how) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  int rc = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? 0 : -1;
  if (rc == 0) {
    do {
      rc = ::flock(fd, how | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
  }
  struct stat now {};
  if (rc != 0 || ::lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    // EWOULDBLOCK stays for the caller: the file is there and another process has it locked.
    const int err = rc != 0 ? errno : ENOENT;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

int open_lock_file(const std::string& path, std::string* error, int access) {
  int fd;
  do {
    fd = ::open(path.c_str(), access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    // What stands at the name, in the player's words, where the system's would mislead.
    const char* what = err == ELOOP ? "a link is there" : err == EISDIR ? "a folder is there" : std::strerror(err);
    if (error) *error = std::string("cannot create ") + path + ": " + what;
    errno = err;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error)
      *error = std::string("cannot create ") + path + ": " +
               (S_ISFIFO(st.st_mode) ? "a FIFO is there, not a regular file" : "not a regular file");
    errno = EINVAL;
    return -1;
  }
  return fd;
}

namespace {

// renameat2's flag that swaps the two names in one step (linux/fs.h).
constexpr unsigned kRenameExchange = 1u << 1;

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the file system takes no locks at all: the lock is then no guard, and not a failure.
bool no_locks(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS; }

// The holder of a lock on the file `st`, as the kernel's list of locks names it. Among several
// holders (a shared lock) the first whose account can still be told; one that is gone meanwhile
// leaves uid -1 when no other is named.
bool lock_holder_of(const struct stat& st, LockHolder* out) {
  FILE* f = std::fopen("/proc/locks", "re");
  if (!f) return false;
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%llu", static_cast<unsigned>(major(st.st_dev)),
                static_cast<unsigned>(minor(st.st_dev)), static_cast<unsigned long long>(st.st_ino));
  LockHolder found;
  char line[256];
  while (found.uid < 0 && std::fgets(line, sizeof line, f)) {
    // "1: FLOCK  ADVISORY  WRITE 5021 fe:00:5359863 0 EOF"; a waiter's line carries "->".
    if (std::strstr(line, "->")) continue;
    char kind[16], mode[16], rw[16], file[64];
    long pid = 0;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %63s", kind, mode, rw, &pid, file) != 5) continue;
    if (std::strcmp(file, want) != 0 || pid <= 0) continue;
    if (found.pid <= 0) found.pid = pid;
    struct stat proc {};
    const std::string at = "/proc/" + std::to_string(pid);
    if (::stat(at.c_str(), &proc) == 0) {
      found.pid = pid;
      found.uid = static_cast<long>(proc.st_uid);
    }
  }
  std::fclose(f);
  if (found.pid <= 0) return false;
  *out = found;
  return true;
}

int lock_now(int fd, int how = LOCK_EX) {
  int rc;
  do {
    rc = ::flock(fd, how | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Puts a fresh lock file, private to this account and already locked by this process, at `path`
// in place of the file `old` that stands there (another account's, or one others may open):
// the two are swapped in one step, so a copy of this program that replaced it first is seen and
// left as it was. The new file's descriptor, or -1 (nothing changed) when it cannot be done.
int replace_lock_file(const std::string& path, const struct stat& old) {
  const std::string fresh = path + "." + std::to_string(static_cast<long>(::getpid())) + ".new";
  ::unlink(fresh.c_str());
  const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  ::fchmod(fd, 0600);
  if (lock_now(fd) != 0 ||
      ::syscall(SYS_renameat2, AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), kRenameExchange) != 0) {
    ::unlink(fresh.c_str());
    ::close(fd);
    return -1;
  }
  struct stat back {};
  if (::lstat(fresh.c_str(), &back) != 0 || !same_inode(back, old)) {
    // Another copy replaced it first: its file goes back under the name.
    ::syscall(SYS_renameat2, AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), kRenameExchange);
    ::unlink(fresh.c_str());
    ::close(fd);
    return -1;
  }
  ::unlink(fresh.c_str());  // the old file, now under the fresh name
  return fd;
}

}  // namespace

HeldLock::Result HeldLock::acquire(const std::string& path, std::string* error, int wait_ms,
                                   const std::function<bool()>& stop, Mode mode) {
  const bool shared = mode == Mode::kShared;
  if (fd_ >= 0 && path == path_ && shared == shared_) return Result::kHeld;
  release();
  // A fresh private file is made locked exclusively; a shared holder lets others in at once.
  auto take = [&](int nfd) {
    if (shared) lock_now(nfd, LOCK_SH);
    fd_ = nfd;
    shared_ = shared;
    path_ = path;
    return Result::kHeld;
  };
  const auto start = std::chrono::steady_clock::now();
  const uid_t self = ::geteuid();
  int pause_ms = 1;
  // A holder removes the file when it lets go; one that opened the old file meanwhile finds its
  // lock on a name that is gone and tries again with the new file.
  for (int replaced = 0; replaced < 64;) {
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    // A shared hold needs only to read the file: one that may be read (another account's lock of
    // a store all accounts use) is held as it is.
    if (fd < 0 && errno == EACCES && shared) {
      do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) errno = EACCES;
    }
    if (fd < 0 && errno == EACCES) {
      // Another account's file that this one may not even open.
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid != self) {
        const int nfd = replace_lock_file(path, st);
        if (nfd >= 0) {
          std::fprintf(stderr, "corvantix: %s belonged to another account (uid %lu); it is replaced by a lock only "
                               "this account can take\n", path.c_str(), static_cast<unsigned long>(st.st_uid));
          std::fflush(stderr);
          return take(nfd);
        }
        if (error)
          *error = path + " belongs to another account (uid " + std::to_string(st.st_uid) +
                   ") and cannot be replaced; going on without the lock";
        return Result::kForeign;
      }
      errno = EACCES;
    }
    if (fd < 0) fd = open_lock_file(path, error);  // the reason, in the player's words
    if (fd < 0) return Result::kFailed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      if (error)
        *error = "cannot create " + path + ": " +
                 (S_ISFIFO(st.st_mode) ? "a FIFO is there, not a regular file" : "not a regular file");
      errno = EINVAL;
      return Result::kFailed;
    }
    // A file others could open and lock: another account's, or one made 0644.
    const bool open_to_others = st.st_uid != self || (st.st_mode & 077) != 0;
    const int err = lock_now(fd, shared ? LOCK_SH : LOCK_EX);
    if (no_locks(err)) {
      ::close(fd);
      if (error) *error = path + " is on a file system without locks (" + std::strerror(err) + ")";
      errno = err;
      return Result::kNoLocks;
    }
    if (err != 0 && err != EWOULDBLOCK) {
      ::close(fd);
      if (error) *error = "cannot lock " + path + ": " + std::strerror(err);
      errno = err;
      return Result::kFailed;
    }
    struct stat now {};
    const bool still_there = ::lstat(path.c_str(), &now) == 0 && same_inode(now, st);
    if (err == 0 && !still_there) {
      ::close(fd);
      ++replaced;
      continue;
    }
    if (err == 0 && (!open_to_others || shared)) {
      fd_ = fd;
      shared_ = shared;
      path_ = path;
      return Result::kHeld;
    }
    if (err == 0) {
      // Held now, but others may open it: a private file takes its place (the old one stays
      // locked until then, so no copy of this program takes it meanwhile).
      const int nfd = replace_lock_file(path, st);
      ::close(fd);
      if (nfd >= 0) {
        return take(nfd);
      }
      ++replaced;
      continue;
    }
    // Held elsewhere. Another account's hold is not waited for: the name gets a private file. A
    // file others may open that is held by a process the kernel's list does not name (another
    // pid namespace) is taken for such a hold too: this program's own copies hold only private
    // files.
    LockHolder who;
    const long holder = lock_holder_of(st, &who) ? who.uid : -1;
    ::close(fd);
    if ((holder >= 0 && static_cast<uid_t>(holder) != self) || (holder < 0 && open_to_others)) {
      const int nfd = replace_lock_file(path, st);
      if (nfd >= 0) {
        if (holder >= 0)
          std::fprintf(stderr, "corvantix: %s was held by another account (uid %ld); it is replaced by a lock only "
                               "this account can take\n", path.c_str(), holder);
        else
          std::fprintf(stderr, "corvantix: %s, which other accounts may open, was held by another program; it is "
                               "replaced by a lock only this account can take\n", path.c_str());
        std::fflush(stderr);
        return take(nfd);
      }
      if (error)
        *error = path + " is held by another " +
                 (holder >= 0 ? "account (uid " + std::to_string(holder) + ")" : std::string("program")) +
                 " and cannot be replaced; going on without the lock";
      errno = EWOULDBLOCK;
      return Result::kForeign;
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (waited >= wait_ms || (stop && stop())) {
      if (error) *error = path + " is locked by another running copy";
      errno = EWOULDBLOCK;
      return Result::kBusy;
    }
    const long left = wait_ms - waited;
    ::usleep(static_cast<useconds_t>((pause_ms < left ? pause_ms : left) * 1000));
    if (pause_ms < 20) pause_ms *= 2;
  }
  if (error) *error = "cannot lock " + path + ": it keeps being replaced";
  errno = EAGAIN;
  return Result::kFailed;
}

void HeldLock::release() {
  if (fd_ < 0) return;
  // Removed while still locked, so no other process can hold the name's file meanwhile; a shared
  // holder first makes its hold exclusive, which it gets only when no other holds the file (the
  // change is not atomic: a holder coming in meanwhile makes it fail, and the file stays).
  if (!shared_ || lock_now(fd_, LOCK_EX) == 0) {
    struct stat held {}, named {};
    if (!shared_ || (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && same_inode(held, named)))
      ::unlink(path_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
  shared_ = false;
  path_.clear();
}

bool lock_holder(const std::string& path, LockHolder* out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return lock_holder_of(st, out);
}

int sweep_unheld_lock_files(const std::string& folder, const std::function<bool(const std::string&)>& match) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  int removed = 0;
  const uid_t self = ::geteuid();
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !match(name)) continue;
    const std::string at = folder + "/" + name;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != self) continue;
    const int fd = open_locked(at, LOCK_EX);
    if (fd < 0) continue;
    // Removed while locked: a copy about to take it finds the name gone and makes its own.
    if (::unlink(at.c_str()) == 0) ++removed;
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

namespace {

std::string hold_name(const std::string& path) { return path + ".hold"; }

bool regular_at(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the lock on the file at `path` that stopped this process is another account's (the
// system's table names its holder and that holder's account is not this one).
bool held_by_another_account(const std::string& path) {
  struct stat st {};
  LockHolder who;
  return ::lstat(path.c_str(), &st) == 0 && lock_holder_of(st, &who) && who.uid >= 0 &&
         static_cast<uid_t>(who.uid) != ::geteuid();
}

}  // namespace

bool SharedFileHold::hold(const std::string& path, const std::string& as) {
  release();
  busy_ = false;
  if (!regular_at(path)) return false;
  const std::string name = as.empty() ? path : as;
  // No lock file to be had (no locks on this file system, one that cannot be made, or another
  // account's that cannot be replaced) leaves the hold on the file itself, where there is one.
  if (lock_.acquire(hold_name(name), nullptr, 0, {}, HeldLock::Mode::kShared) == HeldLock::Result::kBusy) {
    busy_ = true;
    return false;
  }
  // A remover that took the file just before this hold came in has removed it by now.
  if (!regular_at(path)) {
    lock_.release();
    return false;
  }
  // Also on the file itself, for copies of the program that look only there: a remover of this
  // account locking it there has it on its way out; another account's lock on a file it may read
  // is no matter.
  fd_ = open_locked(path, LOCK_SH);
  if (fd_ < 0 && errno == EWOULDBLOCK && !held_by_another_account(path)) {
    lock_.release();
    busy_ = true;
    return false;
  }
  return held();
}

void SharedFileHold::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  lock_.release();
}

bool remove_file_unless_held(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;  // a link or a FIFO at the name is left alone
  HeldLock remover;
  const HeldLock::Result got = remover.acquire(hold_name(path));
  // Held by a copy of this account, or no lock to be had (no locks on this file system): kept.
  if (got == HeldLock::Result::kBusy || got == HeldLock::Result::kNoLocks || got == HeldLock::Result::kFailed)
    return false;
  // A copy that holds only the file itself is of this account: its hold counts; another
  // account's hold of a file it may read keeps nothing.
  const int fd = open_locked(path, LOCK_EX);
  if (fd < 0 && (errno != EWOULDBLOCK || !held_by_another_account(path))) return false;
  // Removed while locked: a copy about to hold it finds the name gone and builds its own.
  const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
  if (fd >= 0) ::close(fd);
  return removed;
}

}  // namespace cvx::platform
