/*
 * Tests whether a folder can take files, makes folders, tightens finished files and remembers the
 * folders that cannot keep anything. A refusal is plain strerror text, and the two message
 * builders compare it with strerror again to choose their wording, so it has to be passed on
 * unchanged. say_unkept_folder_once records each such folder but prints only for the first; the
 * screen note and unkept_folder_holds read that record later, under g_said_lock.
 */
#include "platform/writable_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/printable_text.h"

namespace cvx::platform {

std::string folder_write_refusal(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Climbs to the nearest existing ancestor: for /opt/game/saves/a where only /opt/game exists,
    // /opt/game is judged. The parent_path() != at test ends the climb at the root.
    fs::path at = fs::absolute(dir.empty() ? fs::path(".") : fs::path(dir), ec).lexically_normal();
    while (!fs::exists(at, ec) && at.has_parent_path() && at.parent_path() != at) at = at.parent_path();
    // A read-only mount refuses even root, whose access() answers yes to every mode.
    struct statvfs vfs {};
    // When statvfs fails, the mount and space checks are skipped and access() alone decides.
    const bool measured = ::statvfs(at.c_str(), &vfs) == 0;
    if (measured && (vfs.f_flag & ST_RDONLY)) return std::strerror(EROFS);
    // Making an entry in a folder needs search permission as well as write permission.
    if (::access(at.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    // A full disk takes no new file either (root may still use the blocks kept for it).
    if (measured && vfs.f_blocks > 0 && (::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail) == 0)
        return std::strerror(ENOSPC);
    return {};
}

void make_player_folders(const std::string& dir, std::error_code& ec, unsigned mode) {
    ec.clear();
    if (dir.empty()) return;
    // Never more than the owner's write: a caller's mode cannot open a folder to others.
    const mode_t made = static_cast<mode_t>(mode) & 0755;
    // Tries each prefix that ends a component, parents first: "a//b/" makes "a" and then "a//b".
    // Starting at 1 keeps a leading "/" from becoming an empty name.
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        if (dir[at - 1] == '/') continue;
        const std::string part = dir.substr(0, at);
        // EEXIST covers a folder already there and one another process made in the meantime.
        if (::mkdir(part.c_str(), made) != 0 && errno != EEXIST) {
            ec.assign(errno, std::generic_category());
            return;
        }
    }
    // EEXIST does not tell what exists, so the end result is checked; stat follows links, so a
    // link to a folder passes.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        ec.assign(errno, std::generic_category());
    else if (!S_ISDIR(st.st_mode))
        ec.assign(ENOTDIR, std::generic_category());
}

bool make_player_folders(const std::string& dir, unsigned mode) {
    std::error_code ec;
    make_player_folders(dir, ec, mode);
    return !ec;
}

bool seal_published_file(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    // Every check and change goes through the one descriptor, so they concern the same file. The
    // mask only removes bits: 0666 becomes 0644, and 0600 stays 0600. The sync comes last so that
    // it follows the mode change.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, st.st_mode & 0644) == 0 &&
                    ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string unkept_folder_line(const std::string& dir, const std::string& reason) {
    const std::string shown = printable_text(dir);
    const std::string what = ": settings, saves and the mod selection are not kept";
    if (reason == std::strerror(EROFS)) return shown + " is on a read-only file system" + what;
    if (reason == std::strerror(ENOSPC) || reason == std::strerror(EDQUOT))
        return shown + " is on a full disk (" + reason + ")" + what;
    return shown + " cannot be written (" + reason + ")" + what;
}

std::string unkept_folder_screen_line(const std::string& dir, const std::string& reason) {
    std::string why;
    if (reason == std::strerror(EROFS)) why = "is on a read-only file system";
    else if (reason == std::strerror(ENOSPC) || reason == std::strerror(EDQUOT))
        why = "is on a full disk (" + reason + ")";
    else why = "cannot be written (" + reason + ")";
    return "Settings, saves and the mod selection are not kept: the folder " + why + ": " + printable_text(dir);
}

namespace {
std::mutex g_said_lock;
std::string g_said;
std::string g_said_dir, g_said_reason;  // what g_said was made of
std::vector<std::filesystem::path> g_unkept;  // every folder found unkept, said or not

// One spelling per folder, so a path given through a link or with "." parts still matches.
std::filesystem::path folder_key(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolves links in the part that exists and keeps the missing tail; the absolute path stands
    // in when that fails.
    fs::path p = fs::weakly_canonical(path.empty() ? fs::path(".") : fs::path(path), ec);
    if (ec) p = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
    return p.lexically_normal();
}
}  // namespace

void say_unkept_folder_once(const std::string& dir, const std::string& reason) {
    // Computed before locking, so no file system call runs while the mutex is held.
    const std::filesystem::path key = folder_key(dir);
    std::lock_guard<std::mutex> hold(g_said_lock);
    // Recorded even when the line was already said, because unkept_folder_holds must know later
    // folders too.
    if (std::find(g_unkept.begin(), g_unkept.end(), key) == g_unkept.end()) g_unkept.push_back(key);
    if (!g_said.empty()) return;
    g_said = unkept_folder_line(dir, reason);
    g_said_dir = dir;
    g_said_reason = reason;
    std::printf("corvantix: %s\n", g_said.c_str());
    std::fflush(stdout);
}

std::string unkept_folder_said() {
    std::lock_guard<std::mutex> hold(g_said_lock);
    return g_said;
}

std::string unkept_folder_screen_note() {
    std::lock_guard<std::mutex> hold(g_said_lock);
    return g_said.empty() ? std::string() : unkept_folder_screen_line(g_said_dir, g_said_reason);
}

bool unkept_folder_holds(const std::string& path) {
    {
        std::lock_guard<std::mutex> hold(g_said_lock);
        // Spares writers the path lookup as long as no folder has been refused.
        if (g_unkept.empty()) return false;
    }
    const std::filesystem::path folder = folder_key(path).parent_path();
    std::lock_guard<std::mutex> hold(g_said_lock);
    for (const auto& dir : g_unkept) {
        // Compares whole components, so /data/save does not claim /data/saves. A trailing slash
        // leaves an empty last component, which is accepted as the end.
        auto d = dir.begin(), f = folder.begin();
        while (d != dir.end() && f != folder.end() && *d == *f) ++d, ++f;
        if (d == dir.end() || (std::next(d) == dir.end() && d->empty())) return true;
    }
    return false;
}

}  // namespace cvx::platform
