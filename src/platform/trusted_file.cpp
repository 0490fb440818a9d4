#include "platform/trusted_file.h"

#include <fcntl.h>
#include <grp.h>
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (why) *why = "cannot open (missing, or a symbolic link)";
        return -1;
    }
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

namespace {

// Whether members of group `gid` other than this user may write what that group may write: a
// group that is the effective user's own primary group and lists no members is a private one
// (the usual per-user group under a 002 umask), any other is shared.
bool group_is_shared(gid_t gid) {
    if (gid != ::getegid()) return true;
    const struct group* g = ::getgrgid(gid);
    return g && g->gr_mem && g->gr_mem[0];
}

const char* stat_refusal(const struct stat& st, bool folder) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return "owned by another user";
    if (folder && (st.st_mode & S_ISVTX)) return "a shared folder (sticky, like /tmp)";
    if (st.st_mode & S_IWOTH) return "writable by every user";
    if ((st.st_mode & S_IWGRP) && group_is_shared(st.st_gid)) return "writable by its group";
    return nullptr;
}

}  // namespace

std::string config_location_refusal(const std::string& folder, const std::string& file) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "its folder cannot be read";
    if (const char* r = stat_refusal(st, true)) return std::string("its folder is ") + r;
    if (::stat(file.c_str(), &st) != 0) return "it cannot be read";
    // A file that is no regular file (a FIFO, a device) is the reader's to refuse, by its type.
    if (!S_ISREG(st.st_mode)) return {};
    if (const char* r = stat_refusal(st, false)) return std::string("the file is ") + r;
    return {};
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
