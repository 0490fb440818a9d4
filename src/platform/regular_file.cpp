/*
 * Opens, creates, identifies and reads files by path, turning away what is not a regular file.
 * Opens for reading go through open_without_blocking, and the type is then checked on the
 * descriptor, so the answer belongs to the object opened even if the path changes meanwhile.
 * read_text_file picks a size limit and a name by kind and goes through read_bounded_file to
 * read_bounded_into, which also serves read_bounded_bytes. No state is shared between calls.
 */
#include "platform/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvx::platform {

namespace {

constexpr const char* kNotRegularText = "is not a regular file (a folder, FIFO, socket or device); not read";

// Opening a FIFO for reading waits for a writer unless O_NONBLOCK is given; a device never
// becomes the controlling terminal.
int open_without_blocking(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// *err is nonzero only when stat or open failed; kNotRegular leaves it at 0.
RegularFileStatus probe_regular_file(const std::string& path, int* err) {
  if (err) *err = 0;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    if (err) *err = e;
    return e == ENOENT || e == ENOTDIR ? RegularFileStatus::kMissing : RegularFileStatus::kUnreadable;
  }
  // Decided before the open, because merely opening some devices has effects of its own.
  if (!S_ISREG(st.st_mode)) return RegularFileStatus::kNotRegular;
  // The path may have changed since the stat: the open itself must not block either.
  const int fd = open_without_blocking(path);
  if (fd < 0) {
    const int e = errno;
    if (err) *err = e;
    return e == ENOENT ? RegularFileStatus::kMissing : RegularFileStatus::kUnreadable;
  }
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular ? RegularFileStatus::kRegular : RegularFileStatus::kNotRegular;
}

int create_regular_file(const std::string& path) {
  int fd;
  do {
    // O_NOFOLLOW refuses a symbolic link as the last component only; links in the folders before
    // it are followed. O_NONBLOCK lets a FIFO without a reader fail at once instead of waiting. An
    // existing file is emptied by this call, before the type check below.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which may change errno itself.
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The caller owns the descriptor, which blocks like an ordinary one again.
  return fd;
}

std::FILE* open_regular_file(const std::string& path, std::string* error) {
  const int fd = open_without_blocking(path);
  if (fd < 0) {
    // Saved first, since building the message may overwrite errno; it is put back for the caller.
    const int e = errno;
    if (error)
      *error = path + (e == ENOENT || e == ENOTDIR ? std::string(": no such file")
                                                   : std::string(": cannot be opened (") + std::strerror(e) + ")");
    errno = e;
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = path + ": " + kNotRegularText;
    errno = EINVAL;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
  // and must be closed here.
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    const int e = errno;
    ::close(fd);
    if (error) *error = path + ": cannot be opened (" + std::strerror(e) + ")";
    errno = e;
  }
  return f;
}

// Undoes the "path: reason" form of the messages built here: "a.toml: no such file" with path
// "a.toml" gives "no such file". Text that does not start with the path comes back whole.
std::string reason_after_path(const std::string& error, const std::string& path) {
  const std::string prefix = path + ": ";
  return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}

namespace {
bool identity_from(const struct stat& st, FileIdentity* out) {
  if (!S_ISREG(st.st_mode)) return false;
  out->size = static_cast<unsigned long long>(st.st_size);
  // Seconds and nanoseconds join in one number: 2 s and 5 ns give 2000000005.
  out->mtime_ns = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                  static_cast<unsigned long long>(st.st_mtim.tv_nsec);
  out->device = static_cast<unsigned long long>(st.st_dev);
  out->inode = static_cast<unsigned long long>(st.st_ino);
  return true;
}
}  // namespace

bool file_identity(const std::string& path, FileIdentity* out) {
  struct stat st {};
  return out && ::stat(path.c_str(), &st) == 0 && identity_from(st, out);
}

bool file_identity_of_fd(int fd, FileIdentity* out) {
  struct stat st {};
  return out && fd >= 0 && ::fstat(fd, &st) == 0 && identity_from(st, out);
}

// Limits in bytes: 16ull << 10 is 16384 and 8ull << 20 is 8388608.
unsigned long long text_file_limit(TextFileKind kind) {
  switch (kind) {
  case TextFileKind::kPathFile: return 16ull << 10;
  case TextFileKind::kBindingFile: return 256ull << 10;
  case TextFileKind::kToml: return 8ull << 20;
  case TextFileKind::kCueSheet: return 1ull << 20;
  }
  return 0;
}

namespace {

// One reader for text and bytes alike.
template <class Buffer>
BoundedRead read_bounded_into(const std::string& path, unsigned long long max_bytes, Buffer* out, std::string* error,
                              const char* kind_name) {
  // Emptied here and again by fail, so a caller never finds old or partial content after a
  // failure.
  out->clear();
  const auto fail = [&](BoundedRead r, const std::string& why) {
    out->clear();
    if (error) *error = path + ": " + why;
    return r;
  };
  const int fd = open_without_blocking(path);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return fail(BoundedRead::kMissing, "no such file");
    return fail(BoundedRead::kFailed, std::string("cannot be opened (") + std::strerror(e) + ")");
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(BoundedRead::kRefused, kNotRegularText);
  }
  // Checked before the buffer is sized, so an oversized file costs no memory.
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ::close(fd);
    return fail(BoundedRead::kRefused, "is " + std::to_string(static_cast<unsigned long long>(st.st_size)) +
                                           " bytes, more than the " + std::to_string(max_bytes) + " bytes " +
                                           kind_name + " may have; not read");
  }
  out->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  bool bad = false;
  // The size from fstat is only a first guess; the loop ends at end of file, at an error or one
  // byte past the limit. With 10 bytes and a limit of 100, the first read fills 10, the buffer
  // grows to 101, the next read returns 0 and the resize below cuts it back to 10. If the file
  // grows meanwhile, got can reach 101, which is refused.
  for (;;) {
    if (got == out->size()) {
      // Grown since the stat: one byte more than allowed is enough to refuse it.
      if (out->size() > max_bytes) break;
      out->resize(std::min<unsigned long long>(max_bytes + 1, out->size() + 4096));
    }
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(out->data()) + got, out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) bad = true;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (bad) return fail(BoundedRead::kFailed, "cannot be read");
  out->resize(got);
  if (got > max_bytes) {
    return fail(BoundedRead::kRefused, "grew past the " + std::to_string(max_bytes) + " bytes " +
                                           kind_name + " may have while it was read; not used");
  }
  return BoundedRead::kOk;
}

}  // namespace

BoundedRead read_bounded_file(const std::string& path, unsigned long long max_bytes, std::string* out,
                              std::string* error, const char* kind_name) {
  return read_bounded_into(path, max_bytes, out, error, kind_name);
}

BoundedRead read_bounded_bytes(const std::string& path, unsigned long long max_bytes, std::vector<unsigned char>* out,
                               std::string* error, const char* kind_name) {
  return read_bounded_into(path, max_bytes, out, error, kind_name);
}

BoundedRead read_text_file(const std::string& path, TextFileKind kind, std::string* out, std::string* error) {
  // Indexed by the numeric value of kind, so the order must follow the enumerators; each name is
  // worded to fit into the refusal messages of read_bounded_into.
  static const char* const kNames[] = {"a path file", "a binding file", "a TOML file", "a cue sheet"};
  return read_bounded_file(path, text_file_limit(kind), out, error, kNames[static_cast<int>(kind)]);
}

}  // namespace cvx::platform
