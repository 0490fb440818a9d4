#pragma once
// Files whose content this process will run (shard libraries): opened without following a
// final link, checked to be a regular file owned by this user and writable by no one else, and
// named by a path that reaches the very file that was checked.

#include <string>

namespace cvx::platform {

// realpath(3) of an existing file or folder; false when it cannot be resolved.
bool canonical_path(const std::string& path, std::string* out);
// The canonical path of an open descriptor (the link /proc/self/fd/N).
bool canonical_path_of_fd(int fd, std::string* out);
// Opens `path` read-only (O_NOFOLLOW): a regular file owned by the effective user and neither
// group- nor world-writable. Returns the descriptor, or -1 with the reason in `why`.
int open_owned_regular_file(const std::string& path, std::string* why = nullptr);
// A path through which the open descriptor's file can be opened again ("/proc/self/fd/N").
std::string descriptor_path(int fd);
void close_descriptor(int fd);
// Lowers the calling thread a little below normal priority (nice +5); false when refused.
bool lower_current_thread_priority();
// The file's last modification in nanoseconds since the epoch (0 when it cannot be read).
unsigned long long file_mtime_ns(const std::string& path);

}  // namespace cvx::platform
