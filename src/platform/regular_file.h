#pragma once
// Asking what a path names without ever blocking on it: opening a FIFO for reading waits for a
// writer, so a disc image or track file named by outside input is probed with O_NONBLOCK and
// fstat before any stream opens it.

#include <string>

namespace cvx::platform {

enum class RegularFileStatus {
  kRegular,     // a regular file this process can open for reading
  kMissing,     // nothing at the path (or a missing folder on the way)
  kNotRegular,  // a folder, FIFO, socket or device
  kUnreadable,  // there, but opening it failed (permissions, too long a name, ...)
};

// What `path` is; `err` (optional) receives errno of a failed open.
RegularFileStatus probe_regular_file(const std::string& path, int* err = nullptr);

// What tells one file's contents apart from a later replacement without reading it: size,
// modification time, device and inode. False when `path` is not a regular file.
struct FileIdentity {
  unsigned long long size = 0, mtime_ns = 0, device = 0, inode = 0;
};
bool file_identity(const std::string& path, FileIdentity* out);

}  // namespace cvx::platform
