#include "host/program_lock.h"
#include "platform/lock_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct HeldLock {
    std::string path;
    int fd;
};
// Every folder this process holds; a second folder is locked in its own right rather than
// assumed covered by the first.
std::vector<HeldLock> s_locks;

}  // namespace

extern "C" int psx_program_set_lock_acquire(const char* folder) {
    if (!folder || !*folder) return -1;
    const size_t len = std::strlen(folder);
    if (len + 20 > 1200) return -1;
    std::string path(folder);
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += ".program-set.lock";
    for (const HeldLock& h : s_locks)
        if (h.path == path) return 1;
    // Never through a link or onto a FIFO planted at the name.
    const int fd = cvx::platform::open_lock_file(path, nullptr, O_WRONLY);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? 0 : -1;
    }
    // The file stays in place when the process ends: removing it could let a third process lock
    // a fresh file while a second still holds the old one.
    s_locks.push_back({path, fd});
    return 1;
}
