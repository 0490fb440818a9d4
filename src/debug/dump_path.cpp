#include "debug/dump_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Splits a relative path into its components; false when it may leave the folder.
bool split_path(const char* path, std::vector<std::string>* parts) {
    if (!path || !*path || path[0] == '/') return false;
    std::string cur;
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == '\0') {
            if (cur == "..") return false;
            if (!cur.empty() && cur != ".") parts->push_back(cur);
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    return !parts->empty();
}

int open_folder() {
    const int made = ::mkdir(DEBUG_DUMP_FOLDER, 0755) == 0 ? 0 : errno;
    const int fd = ::open(DEBUG_DUMP_FOLDER, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder that could not be made is missing for the mkdir's reason (a read-only file
    // system, no space), which is what the client is to hear.
    if (fd < 0 && errno == ENOENT && made != 0 && made != EEXIST) errno = made;
    return fd;
}

// What the dump folder holds: files (of any kind but folders) and their bytes, folders below it
// walked without following links. The walk stops once past the bounds.
struct Usage {
    size_t files = 0;
    uint64_t bytes = 0;
};

void measure(int dir, Usage& u, int depth) {
    DIR* d = ::fdopendir(dir);
    if (!d) {
        ::close(dir);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        if (u.files > kDumpFolderFiles || u.bytes > kDumpFolderBytes) break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth >= 16) continue;
            const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) measure(sub, u, depth + 1);
            continue;
        }
        ++u.files;
        if (S_ISREG(st.st_mode)) u.bytes += static_cast<uint64_t>(st.st_size);
    }
    ::closedir(d);
}

// Whether one more file at `name` in `parent` would pass the folder's bounds; a file already
// there is being replaced and does not count.
bool folder_full(int parent, const char* name) {
    const int root = ::open(DEBUG_DUMP_FOLDER, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) return false;
    Usage u;
    measure(root, u, 0);
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
        if (u.files > 0) --u.files;
        if (S_ISREG(st.st_mode)) u.bytes -= std::min<uint64_t>(u.bytes, static_cast<uint64_t>(st.st_size));
    }
    return u.files >= kDumpFolderFiles || u.bytes >= kDumpFolderBytes;
}

// Opens the folder that holds the last component; returns its descriptor (or -2/-1).
int open_parent(const std::vector<std::string>& parts, bool create) {
    int dir = open_folder();
    if (dir < 0) return -1;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (create) ::mkdirat(dir, parts[i].c_str(), 0755);
        const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(dir);
        if (next < 0) return err == ELOOP || err == ENOTDIR ? -2 : -1;
        dir = next;
    }
    return dir;
}

}  // namespace

extern "C" int debug_dump_open(const char* client_path, const char* default_name, int flags) {
    std::vector<std::string> parts;
    if (!split_path(client_path ? client_path : default_name, &parts)) return -2;
    const int dir = open_parent(parts, (flags & O_CREAT) != 0);
    if (dir < 0) return dir;
    if ((flags & O_CREAT) && folder_full(dir, parts.back().c_str())) {
        ::close(dir);
        return DEBUG_DUMP_FULL_CODE;
    }
    // Never blocks: a FIFO would hold the emulator thread until some reader or writer came.
    const int fd = ::openat(dir, parts.back().c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int err = errno;
    ::close(dir);
    if (fd < 0) return err == ELOOP ? -2 : err == ENXIO ? DEBUG_DUMP_NOT_REGULAR_CODE : -1;
    if (!debug_dump_fd_is_plain(fd, (flags & O_DIRECTORY) != 0)) {
        ::close(fd);
        return DEBUG_DUMP_NOT_REGULAR_CODE;
    }
    // The file's later reads and writes block as usual.
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

extern "C" int debug_dump_fd_is_plain(int fd, int folder) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

extern "C" const char* debug_dump_error_text(int code, const char* otherwise) {
    if (code == -2) return DEBUG_DUMP_REFUSED;
    if (code == DEBUG_DUMP_NOT_REGULAR_CODE) return DEBUG_DUMP_NOT_REGULAR;
    if (code == DEBUG_DUMP_FULL_CODE) return DEBUG_DUMP_FULL;
    return otherwise;
}

extern "C" int debug_dump_check_dir(const char* client_dir) {
    std::vector<std::string> parts;
    if (!split_path(client_dir, &parts)) return -2;
    // Walk every component of the folder itself (the placeholder stands for a file inside it).
    parts.emplace_back(".");
    const int dir = open_parent(parts, false);
    if (dir == -2) return -2;
    if (dir >= 0) ::close(dir);
    return 0;
}

int debug_dump_write_file(const char* client_path, const char* default_name, std::string_view data) {
    std::vector<std::string> parts;
    if (!split_path(client_path ? client_path : default_name, &parts)) return -2;
    const int dir = open_parent(parts, true);
    if (dir < 0) return dir;
    // A link already standing at the destination name would be replaced, not followed, by the
    // rename; refuse it all the same so a client learns the path is not a plain file.
    struct stat st {};
    if (::fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        ::close(dir);
        return -2;
    }
    if (folder_full(dir, parts.back().c_str())) {
        ::close(dir);
        return DEBUG_DUMP_FULL_CODE;
    }
    const std::string tmp = parts.back() + ".tmp";
    // Whatever stands at the destination is replaced by the rename, but a FIFO planted at it is
    // refused all the same, and one at the temporary name must not hold the writer.
    if (::fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        ::close(dir);
        return DEBUG_DUMP_NOT_REGULAR_CODE;
    }
    ::unlinkat(dir, tmp.c_str(), 0);
    const int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int err = errno;
        ::close(dir);
        return err == ELOOP || err == EEXIST ? -2 : -1;
    }
    size_t off = 0;
    int err = 0;
    while (off < data.size()) {
        const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        off += static_cast<size_t>(n);
    }
    bool ok = off == data.size();
    if (ok && ::fsync(fd) != 0) {
        err = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    const bool renamed = ok && ::renameat(dir, tmp.c_str(), dir, parts.back().c_str()) == 0;
    if (ok && !renamed) err = errno;
    if (!renamed) ::unlinkat(dir, tmp.c_str(), 0);
    ::close(dir);
    // The caller names the reason (a full disk above all) from errno.
    if (!renamed) errno = err;
    return renamed ? 0 : -1;
}

std::string debug_dump_failure_text(int code, const char* what) {
    const int err = errno;
    if (code == -2 || code == DEBUG_DUMP_NOT_REGULAR_CODE || code == DEBUG_DUMP_FULL_CODE)
        return debug_dump_error_text(code, "");
    std::string text = what ? what : "dump failed";
    if (err != 0) text += std::string(": ") + std::strerror(err);
    return text;
}
