#include "platform/trusted_file.h"
#include "platform/config_door.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cvx::platform {

bool canonical_path(const std::string& path, std::string* out) {
    if (path.empty()) return false;
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return false;
    *out = r;
    ::free(r);
    return true;
}

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool canonical_path_of_fd(int fd, std::string* out) {
    if (fd < 0) return false;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(descriptor_path(fd).c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf || buf[0] != '/') return false;
    out->assign(buf, static_cast<size_t>(n));
    return true;
}

int open_owned_regular_file(const std::string& path, std::string* why) {
    // Through the configuration door first: every folder on the way is judged too (a library
    // lying in a folder another account may write could be swapped for theirs), and the
    // descriptor is the very file that was judged.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (why) *why = "cannot open (missing, or a symbolic link)";
        return -1;
    }
    const CodeFile code = open_code_file(path);
    if (code.status != ConfigOpen::kOk) {
        if (why) *why = code.status == ConfigOpen::kMissing ? "cannot open (missing, or a symbolic link)" : code.why;
        return -1;
    }
    const int fd = code.fd;
    struct stat st {};
    const char* fault = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fault = "not a regular file";
    else if (st.st_uid != ::geteuid()) fault = "owned by another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH)) fault = "group- or world-writable";
    if (fault) {
        ::close(fd);
        if (why) *why = fault;
        return -1;
    }
    return fd;
}

void close_descriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

bool lower_current_thread_priority() {
    // On Linux the nice value is per thread: PRIO_PROCESS with the thread id lowers only it.
    const id_t tid = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, tid, 5) == 0;
}

unsigned long long file_mtime_ns(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
           static_cast<unsigned long long>(st.st_mtim.tv_nsec);
}

}  // namespace cvx::platform
