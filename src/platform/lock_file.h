#pragma once
// A lock file held for as long as a process uses something a second copy must not share (the
// replay file it records to, the folder it captures into). The lock is the system's advisory
// lock on the open file, so it ends with the process however it ends, and a lock file a killed
// run left behind is simply taken over.

#include <string>

namespace cvx::platform {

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

}  // namespace cvx::platform
