#include "host/program_lock.h"
#include "platform/lock_file.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <string>

namespace {

// Every folder this process holds; a second folder is locked in its own right rather than
// assumed covered by the first. Held until the process ends.
std::list<cvx::platform::HeldLock> s_locks;

}  // namespace

extern "C" int psx_program_set_lock_acquire(const char* folder) {
    if (!folder || !*folder) return -1;
    const size_t len = std::strlen(folder);
    if (len + 20 > 1200) return -1;
    std::string path(folder);
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += ".program-set.lock";
    for (const cvx::platform::HeldLock& h : s_locks)
        if (h.path() == path) return 1;
    // The program's one lock: another account cannot take or hold it, and a file system without
    // locks starts as it did before the set had a lock.
    cvx::platform::HeldLock& lock = s_locks.emplace_back();
    std::string why;
    switch (lock.acquire(path, &why)) {
    case cvx::platform::HeldLock::Result::kHeld: return 1;
    case cvx::platform::HeldLock::Result::kBusy: s_locks.pop_back(); return 0;
    case cvx::platform::HeldLock::Result::kNoLocks:
    case cvx::platform::HeldLock::Result::kForeign:
        std::fprintf(stderr, "corvantix: the program set's lock %s; this program starts without it\n", why.c_str());
        std::fflush(stderr);
        s_locks.pop_back();
        return 1;
    case cvx::platform::HeldLock::Result::kFailed: break;
    }
    s_locks.pop_back();
    return -1;
}
