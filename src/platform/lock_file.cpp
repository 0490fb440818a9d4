#include "platform/lock_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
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

// The writer's own finished file, locked before it takes the card's name: nobody else knows its
// name yet, so the lock is had at once.
int open_successor(const std::string& path) { return open_locked(path, LOCK_EX); }

}  // namespace

int open_lock_file(const std::string& path, std::string* error, int access) {
  int fd;
  do {
    fd = ::open(path.c_str(), access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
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

HeldLock::Result HeldLock::acquire(const std::string& path, std::string* error) {
  if (fd_ >= 0 && path == path_) return Result::kHeld;
  release();
  // A holder removes the file when it lets go; one that opened the old file meanwhile finds its
  // lock on a name that is gone and tries again with the new file.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = open_lock_file(path, error);
    if (fd < 0) return Result::kFailed;
    struct stat st {};
    ::fstat(fd, &st);
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return Result::kBusy;
      if (error) *error = std::string("cannot lock ") + path + ": " + std::strerror(err);
      errno = err;
      return Result::kFailed;
    }
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      fd_ = fd;
      path_ = path;
      return Result::kHeld;
    }
    ::close(fd);
  }
  if (error) *error = "cannot lock " + path + ": it keeps being replaced";
  errno = EAGAIN;
  return Result::kFailed;
}

void HeldLock::release() {
  if (fd_ < 0) return;
  // Removed while still locked, so no other process can hold the name's file meanwhile.
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

ReplacedFileLock::Result ReplacedFileLock::acquire(const std::string& path, int wait_ms, std::string* error) {
  release();
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      const int err = errno;
      // Nothing there this process can lock (no file, or one it may not read): the caller writes
      // as it would without a lock.
      if (err == ENOENT || err == ENOTDIR || err == EACCES) return Result::kMissing;
      if (error) *error = "cannot open " + path + ": " + std::strerror(err);
      errno = err;
      return Result::kFailed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      if (error) *error = "cannot lock " + path + ": not a regular file";
      errno = EINVAL;
      return Result::kFailed;
    }
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      // A writer that held it may have renamed its new file over the name meanwhile: the lock is
      // on the file the name holds, or it is taken again on the new one.
      struct stat now {};
      if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
        fd_ = fd;
        return Result::kHeld;
      }
      ::close(fd);
      continue;
    }
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) {
      if (error) *error = "cannot lock " + path + ": " + std::strerror(err);
      errno = err;
      return Result::kFailed;
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (waited >= wait_ms) {
      if (error) *error = "cannot lock " + path + ": another program keeps it locked";
      errno = EWOULDBLOCK;
      return Result::kFailed;
    }
    ::usleep(1000);
  }
}

int ReplacedFileLock::hold_successor(const std::string& successor) {
  if (successor_fd_ >= 0) ::close(successor_fd_);
  successor_fd_ = open_successor(successor);
  return successor_fd_;
}

void ReplacedFileLock::release() {
  if (successor_fd_ >= 0) ::close(successor_fd_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = successor_fd_ = -1;
}


bool SharedFileHold::hold(const std::string& path) {
  release();
  fd_ = open_locked(path, LOCK_SH);
  busy_ = fd_ < 0 && errno == EWOULDBLOCK;
  return fd_ >= 0;
}

void SharedFileHold::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool remove_file_unless_held(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  const int fd = open_locked(path, LOCK_EX);
  if (fd < 0) return false;
  // Removed while locked: a copy about to hold it finds the name gone and builds its own.
  const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
  ::close(fd);
  return removed;
}

}  // namespace cvx::platform
