#pragma once
// Durable file replacement over POSIX: a reader of the destination sees either the old file or
// the complete new one. The work is split in two steps so that callers can tell a failed
// temporary write from a failed replacement.

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace cvx::platform {

// The one door for writing a file in place. New contents go to a temporary beside the target
// whose name no other writer uses ("<stem>.<pid>.<random>.tmp", the stem being the target unless
// a caller keeps an older name pattern; a stem's own ".tmp" ending is dropped), created
// exclusively and never through a link or onto a FIFO, so nothing planted at a predictable name
// is followed, blocks the program or is shared with a second copy writing the same target. Once
// whole, the temporary is renamed over the target in one step: a reader sees the old file or the
// new one, and of two copies writing at once the last whole write wins. Every failure removes
// the temporary; errno keeps the system's reason.
class PrivateTemporary {
public:
  PrivateTemporary() = default;
  PrivateTemporary(const PrivateTemporary&) = delete;
  PrivateTemporary& operator=(const PrivateTemporary&) = delete;
  PrivateTemporary(PrivateTemporary&& other) noexcept;
  PrivateTemporary& operator=(PrivateTemporary&& other) noexcept;
  ~PrivateTemporary() { discard(); }

  // Creates the temporary for `target`. Its mode is the target's when that is a regular file
  // (without the group and other write bits), else `mode` (less the umask). False, with `error` naming the call, when it cannot be made.
  bool create(const std::string& target, std::string* error = nullptr, const std::string& stem = {},
              mode_t mode = 0644);
  // Before create: the target is a configuration file, judged as it lies now even when the
  // configuration door never read it this run (platform/kept_config.h); a link at it is replaced
  // with a line that says so. `read_it`: what is written
  // comes from reading that very file through the door after it was taken. Every replacement, marked
  // or not, keeps a file the configuration door refused this run (commit fails, last_write_kept()).
  void as_configuration(bool read_it = false) {
    configuration_ = true;
    read_it_ = read_it;
  }
  bool is_open() const { return fd_ >= 0 || stream_ != nullptr; }
  int fd() const { return fd_; }
  // A stdio stream writing to the temporary (made on the first call; closed by commit/discard).
  std::FILE* stream();
  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }
  // Writes all of `data` at the current position.
  bool write(std::string_view data, std::string* error = nullptr);
  // Flushes, fsyncs when `sync` (the data matters after a power loss) and closes the temporary,
  // which keeps its name: a caller may read it back before it commits. The temporary is removed
  // on failure.
  bool finish(bool sync = true, std::string* error = nullptr);
  // Finishes the temporary when still open, renames it over the target, then syncs the folder
  // when `sync`. The temporary is removed on any failure.
  bool commit(bool sync = true, std::string* error = nullptr);
  // As commit, but gives the finished temporary the target's name only when nothing is there
  // (an existing file is never replaced); false, the temporary removed, when something is.
  bool commit_new(bool sync = true, std::string* error = nullptr);
  // Closes without committing; removes the temporary. Harmless when nothing is open.
  void discard();

private:
  bool close_file(bool sync, std::string* error);
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  std::string path_, target_;
  bool configuration_ = false, read_it_ = false;
};

// PrivateTemporary's create for code that may run in a signal handler or a crash path: no
// allocation, no locks, no stdio. Writes the temporary's name for `target`
// ("<target>.<pid>.<random>.tmp", so the sweeps know it) into `path` (`cap` bytes) and returns
// the descriptor, created exclusively, never through a link and never waiting on a FIFO; -1 with
// errno when it cannot be made. The caller writes it, then renames it over the target (or
// unlinks it on failure).
int create_private_temporary_fd(const char* target, char* path, std::size_t cap, mode_t mode = 0644);

// The whole of `data` as the new contents of `target`, through a PrivateTemporary.
bool replace_file_contents(const std::string& target, std::string_view data, std::string* error = nullptr,
                           bool sync = true);

// replace_file_contents for a configuration file (PrivateTemporary::as_configuration): false with
// last_write_kept() set when the file is kept as it is and `data` lasts for the run in memory.
bool replace_config_file(const std::string& target, std::string_view data, std::string* error = nullptr,
                         bool read_it = false);

// Splits a temporary's file name made by PrivateTemporary into the stem's file name and the
// process id that made it. False for any other name.
bool parse_private_temporary(const std::string& name, std::string* stem, long* pid);

// The process id a leftover's file name carries ("….<pid>.<random>.tmp" of PrivateTemporary, or
// "….tmp.<pid>" / "….tmp.<pid>.<n>" of older writers), or 0 when it names none.
long temporary_owner_pid(const std::string& name);

// Whether the process that made a temporary (by its name) still runs; false when the name
// carries no process id. A live process's temporary is never swept, whatever its age.
bool temporary_owner_running(const std::string& name);

// How old a temporary must be before a sweep takes it for a killed writer's: longer than any
// write of this program lasts.
constexpr int kStaleTemporarySeconds = 600;

// Creates (or truncates) `path`, writes all of `data`, fsyncs and closes it. A link at `path` is
// not followed and a FIFO or device there is refused without waiting (errno EINVAL). On failure
// returns false and, when `error` is given, a text naming the failed call and errno's
// description. A partly written file may remain; the caller decides whether to remove it. New
// writers use PrivateTemporary instead.
bool write_file_synced(const std::string& path, std::string_view data, std::string* error);

// Renames `from` over `to` (replacing an existing file) and then fsyncs the folder holding `to`,
// so the new directory entry itself survives a power loss, not only the file's bytes. A folder
// whose file system cannot sync directories (EINVAL) is accepted. When the rename fails `from`
// is left in place. A failure to sync the folder is reported too, although the rename has then
// already happened: the new contents are in place but their durability is unknown.
bool replace_file_synced(const std::string& from, const std::string& to, std::string* error);

// Creates `destination` as a new file holding `data`, never replacing an existing one: the bytes
// go to a unique temporary in the same folder, are fsynced, and the temporary is hard-linked to
// the destination (which fails when it exists) and then removed. On any failure neither the
// destination nor the temporary is left behind. The file is readable and writable by its owner.
bool create_new_file_synced(const std::string& destination, std::string_view data, std::string* error);

// Gives the finished file `from` the name `to` only when nothing exists under `to` (a hard link,
// so a half-written file never appears under the final name and an existing one is never
// replaced), removes the name `from` and fsyncs the folder. False when `to` exists or the link
// fails; `from` is then left in place.
bool publish_file_exclusive(const std::string& from, const std::string& to, std::string* error);

// A damaged file the program sets aside is kept under the first free name of "<path>.bad",
// "<path>.bad.1", "<path>.bad.2" ... so one kept earlier is never replaced. The name used, or
// empty when none could be made. The move takes the file itself away from `path`; the copy
// leaves `path` alone and keeps `data` (what was read from it).
std::string set_aside_by_move(const std::string& path);
std::string set_aside_copy(const std::string& path, std::string_view data);

// Removes a file (never a directory); returns false when nothing was removed.
bool remove_file(const std::string& path);

// Writes `data` as `destination`'s new contents through a PrivateTemporary whose stem is
// `temporary` (the name pattern the caller's sweeps know; a trailing ".tmp" is dropped, so
// "x.tmp" becomes "x.<pid>.<random>.tmp").
bool atomic_replace_file(const std::string& destination, const std::string& temporary,
                         std::string_view data, std::string* error);

}  // namespace cvx::platform
