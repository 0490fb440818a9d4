#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace cvx::platform {
namespace {

void set_error(std::string* error, const char* call, const std::string& path, int err) {
  if (error == nullptr) return;
  *error = std::string(call) + "(" + path + "): " + std::strerror(err);
}

int close_checked(int fd) {
  // A close interrupted by a signal has already released the descriptor on Linux; retrying
  // could close a descriptor another thread just opened.
  const int rc = ::close(fd);
  if (rc != 0 && errno == EINTR) return 0;
  return rc;
}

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
  if (rc != 0 && err != EINVAL) {
    set_error(error, "fsync", folder, err);
    return false;
  }
  return true;
}

}  // namespace

bool write_file_synced(const std::string& path, std::string_view data, std::string* error) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    set_error(error, "open", path, errno);
    return false;
  }
  return write_fd_synced(fd, path, data, error);
}

bool create_new_file_synced(const std::string& destination, std::string_view data, std::string* error) {
  std::string temporary = destination + ".XXXXXX";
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

bool replace_file_synced(const std::string& from, const std::string& to, std::string* error) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    set_error(error, "rename", to, errno);
    return false;
  }

  return sync_folder_of(to, error);
}

bool publish_file_exclusive(const std::string& from, const std::string& to, std::string* error) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    set_error(error, "link", to, errno);
    return false;
  }
  ::unlink(from.c_str());
  return sync_folder_of(to, error);
}

bool sync_stream(std::FILE* f) {
  if (!f || std::fflush(f) != 0) return false;
  int rc;
  do {
    rc = ::fsync(::fileno(f));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool atomic_replace_file(const std::string& destination, const std::string& temporary,
                         std::string_view data, std::string* error) {
  if (!write_file_synced(temporary, data, error) ||
      !replace_file_synced(temporary, destination, error)) {
    remove_file(temporary);
    return false;
  }
  return true;
}

namespace {
std::string set_aside_name(const std::string& path, int n) {
    return n == 0 ? path + ".bad" : path + ".bad." + std::to_string(n);
}
constexpr int kSetAsideNames = 1000;
}  // namespace

std::string set_aside_by_move(const std::string& path) {
    for (int n = 0; n < kSetAsideNames; ++n) {
        const std::string bad = set_aside_name(path, n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, bad.c_str(), RENAME_NOREPLACE) == 0) return bad;
        if (errno == EINVAL) {
            // A file system without the no-replace move: look first, then move.
            if (::access(bad.c_str(), F_OK) == 0 || errno != ENOENT) continue;
            return ::rename(path.c_str(), bad.c_str()) == 0 ? bad : std::string();
        }
        if (errno != EEXIST) break;
    }
    return {};
}

std::string set_aside_copy(const std::string& path, std::string_view data) {
    for (int n = 0; n < kSetAsideNames; ++n) {
        const std::string bad = set_aside_name(path, n);
        if (::access(bad.c_str(), F_OK) == 0) continue;
        if (create_new_file_synced(bad, data, nullptr)) return bad;
        if (errno != EEXIST && ::access(bad.c_str(), F_OK) != 0) break;
    }
    return {};
}

}  // namespace cvx::platform
