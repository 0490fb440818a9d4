#pragma once
// A lock file held for as long as a process uses something a second copy must not share (the
// replay file it records to, the folder it captures into). The lock is the system's advisory
// lock on the open file, so it ends with the process however it ends, and a lock file a killed
// run left behind is simply taken over.

#include <string>

namespace cvx::platform {

// Opens the lock file `path` for flock, creating it when missing, never through a link and never
// waiting on a FIFO: the descriptor, or -1 with errno (EINVAL when something other than a regular
// file is there) and `error` saying "cannot create <path>: <reason>" (a link, a folder or a FIFO
// there named as such). `access` is O_RDONLY, O_WRONLY or O_RDWR.
int open_lock_file(const std::string& path, std::string* error = nullptr, int access = 2 /* O_RDWR */);

class HeldLock {
public:
  HeldLock() = default;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { release(); }

  enum class Result { kHeld, kBusy, kFailed };
  // Creates (never through a link, never onto a FIFO) and locks `path`. kBusy when another
  // process holds it; kFailed when it cannot be made, with errno set and `error` saying
  // "cannot create <path>: <reason>" (a link, a folder or a FIFO there named as such). Taking
  // the path this lock already holds is kHeld.
  Result acquire(const std::string& path, std::string* error = nullptr);
  // Removes the lock file and unlocks.
  void release();
  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

private:
  int fd_ = -1;
  std::string path_;
};

// An exclusive lock on a file that its writers replace by renaming a new file over it (a memory
// card two copies of the program save to). A writer holds it across its re-read of the file,
// its check and its rename, so a second writer waits and then finds the first one's file, never
// the one both read before. The new file is locked too before it takes the name, so no writer
// locks it until this one has finished. It is the system's advisory lock, so it ends with the
// process however it ends.
class ReplacedFileLock {
public:
  ReplacedFileLock() = default;
  ReplacedFileLock(const ReplacedFileLock&) = delete;
  ReplacedFileLock& operator=(const ReplacedFileLock&) = delete;
  ~ReplacedFileLock() { release(); }

  enum class Result { kHeld, kMissing, kFailed };
  // Locks the regular file at `path` (never through a link, never waiting on a FIFO), waiting up
  // to `wait_ms` for a writer that holds it. kMissing when nothing is at the name that this process
  // can lock (no file, a folder on the way that is none, a file it may not read); kFailed, with
  // errno set and `error` saying why, when it is no regular file, cannot be opened, or stays held.
  Result acquire(const std::string& path, int wait_ms, std::string* error = nullptr);
  // The locked file: what the name holds now, open for reading.
  int fd() const { return fd_; }
  // Locks the finished file `successor`, about to be renamed over the path; its descriptor, or -1.
  int hold_successor(const std::string& successor);
  void release();

private:
  int fd_ = -1;
  int successor_fd_ = -1;
};

// A shared hold on a file this process uses but does not own alone (a cached disc image a
// second copy of the program may boot too): while any copy holds it, remove_file_unless_held
// leaves it alone. It is the system's advisory lock on the open file, so it ends with the process
// however it ends; the file itself is neither created nor changed.
class SharedFileHold {
public:
  SharedFileHold() = default;
  SharedFileHold(const SharedFileHold&) = delete;
  SharedFileHold& operator=(const SharedFileHold&) = delete;
  ~SharedFileHold() { release(); }

  // Holds the regular file at `path` (never through a link). False when there is none, or while
  // a remover has it (then busy()).
  bool hold(const std::string& path);
  void release();
  bool held() const { return fd_ >= 0; }
  // The last hold failed because another process has the file locked against it (a remover):
  // the file is on its way out and is not to be used. A file system without locks is not busy.
  bool busy() const { return busy_; }

private:
  int fd_ = -1;
  bool busy_ = false;
};

// Removes the regular file at `path` unless a process holds it (SharedFileHold, this one's
// included): true when it was removed or was not there.
bool remove_file_unless_held(const std::string& path);

}  // namespace cvx::platform
