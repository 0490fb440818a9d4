#include "platform/regular_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvx::platform {

RegularFileStatus probe_regular_file(const std::string& path, int* err) {
  if (err) *err = 0;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    if (err) *err = e;
    return e == ENOENT || e == ENOTDIR ? RegularFileStatus::kMissing : RegularFileStatus::kUnreadable;
  }
  if (!S_ISREG(st.st_mode)) return RegularFileStatus::kNotRegular;
  // The path may have changed since the stat: the open itself must not block either.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    if (err) *err = e;
    return e == ENOENT ? RegularFileStatus::kMissing : RegularFileStatus::kUnreadable;
  }
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular ? RegularFileStatus::kRegular : RegularFileStatus::kNotRegular;
}

bool file_identity(const std::string& path, FileIdentity* out) {
  struct stat st {};
  if (!out || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out->size = static_cast<unsigned long long>(st.st_size);
  out->mtime_ns = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                  static_cast<unsigned long long>(st.st_mtim.tv_nsec);
  out->device = static_cast<unsigned long long>(st.st_dev);
  out->inode = static_cast<unsigned long long>(st.st_ino);
  return true;
}

}  // namespace cvx::platform
