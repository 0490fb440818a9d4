#pragma once
// Lock files and holds on files a second copy of the program shares. Each is the system's
// advisory lock on an open file, so it ends with the process however it ends, and a lock file a
// killed run left behind is simply taken over (or swept at the next start).

#include <functional>
#include <string>

namespace cvx::platform {

// Opens the lock file `path` for flock, creating it when missing, never through a link and never
// waiting on a FIFO: the descriptor, or -1 with errno (EINVAL when something other than a regular
// file is there) and `error` saying "cannot create <path>: <reason>" (a link, a folder or a FIFO
// there named as such). `access` is O_RDONLY, O_WRONLY or O_RDWR.
int open_lock_file(const std::string& path, std::string* error = nullptr, int access = 2 /* O_RDWR */);

// The one lock of every file the program keeps a second copy away from (a memory card while it
// is saved, a multi-program set's saves folder, a capture folder, a replay being recorded, a
// derived disc being built): an exclusive advisory lock on a lock file of its own, so it ends with
// the process however it ends.
//
// No other account can take or hold it: the file is made 0600, so another account cannot open
// it to lock it. A lock file that another account owns, or that others may open (one an older
// version made 0644), is replaced under its name by a fresh private one, also while another
// account holds it; where that cannot be done the hold is refused at once (kForeign) rather than
// waited for. A file system without locks (flock answers ENOLCK, as on an NFS mount without its
// lock service) answers kNoLocks: the caller goes on as it did before it had a lock.
class HeldLock {
public:
  HeldLock() = default;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { release(); }

  // Exclusive: one holder at a time. Shared: any number of holders of this account at once, and
  // none while an exclusive holder has it (a cached file in use kept from a remover). A shared
  // hold on a file others may open is kept as it is (a shared hold cannot be stopped by another
  // shared one); another account's exclusive hold is replaced as for an exclusive lock.
  enum class Mode { kExclusive, kShared };

  enum class Result {
    kHeld,     // held by this process
    kBusy,     // another process of this account holds it (still, after `wait_ms`)
    kFailed,   // it cannot be made: errno set, `error` says why (a link, a folder or a FIFO there)
    kNoLocks,  // the file system takes no locks: nothing is held, go on as without a lock
    kForeign,  // another account holds or owns it and it cannot be replaced: nothing is held
  };
  // Creates (never through a link, never onto a FIFO) and locks `path`, waiting up to `wait_ms`
  // for a holder of this account to let go, less when `stop` answers true (asked every few
  // milliseconds: a signal that ends the run). Taking the path this lock already holds is kHeld.
  // `error` gets a line for the player on every result but kHeld: "cannot create <path>:
  // <reason>", "<path> is locked by another running copy", "<path> is on a file system without
  // locks", "<path> is held by another account (uid N)...".
  Result acquire(const std::string& path, std::string* error = nullptr, int wait_ms = 0,
                 const std::function<bool()>& stop = {}, Mode mode = Mode::kExclusive);
  // Removes the lock file and unlocks. A shared holder removes it only when no other holds it.
  void release();
  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

private:
  int fd_ = -1;
  bool shared_ = false;
  std::string path_;
};

// Who holds a lock on a file, as the system's table of locks (/proc/locks) names it.
struct LockHolder {
  long pid = 0;   // the holder's process id
  long uid = -1;  // the account it runs as; -1 when that cannot be told (the holder is gone meanwhile)
};
// The holder of a lock on the file at `path` (a link followed). False when the table does not say:
// no table, no lock, or a holder this system cannot see (another pid namespace). Among several
// holders of a shared lock, the first whose account can be told.
bool lock_holder(const std::string& path, LockHolder* out);

// The lock files a killed holder left in `folder` (the names `match` accepts): each regular file
// of this account that no process holds is removed, under its own lock so that a copy taking it
// at this moment keeps it. Returns how many were removed.
int sweep_unheld_lock_files(const std::string& folder, const std::function<bool(const std::string&)>& match);

// A shared hold on a file this process uses but does not own alone (a cached disc image a
// second copy of the program may boot too): while any copy holds it, remove_file_unless_held
// leaves it alone. The hold is a shared HeldLock on the lock file "<file>.hold" beside it (0600),
// so no other account can take or keep it, however the file itself may be opened; it ends with
// the process however it ends, and the file itself is neither created nor changed. A shared lock
// on the file itself is taken too where it can be, for copies that look only at that.
class SharedFileHold {
public:
  SharedFileHold() = default;
  SharedFileHold(const SharedFileHold&) = delete;
  SharedFileHold& operator=(const SharedFileHold&) = delete;
  ~SharedFileHold() { release(); }

  // Holds the regular file at `path` (never through a link) under the name `as` (default:
  // `path`; a file about to be renamed to `as` is held under its new name). False when there is
  // none, or while a remover has it (then busy()).
  bool hold(const std::string& path, const std::string& as = {});
  void release();
  bool held() const { return lock_.held() || fd_ >= 0; }
  // The last hold failed because another process has the file locked against it (a remover):
  // the file is on its way out and is not to be used. A file system without locks is not busy.
  bool busy() const { return busy_; }

private:
  HeldLock lock_;
  int fd_ = -1;
  bool busy_ = false;
};

// Removes the regular file at `path` unless a process of this account holds it (SharedFileHold,
// this one's included): true when it was removed or was not there. Its "<file>.hold" goes with it.
bool remove_file_unless_held(const std::string& path);

}  // namespace cvx::platform
