/* The one folder that debug commands write to and read from: every client-given path resolves
 * inside "debug_dumps/" in the working directory, created on first use. */
#ifndef CVX_DEBUG_DUMP_PATH_H
#define CVX_DEBUG_DUMP_PATH_H

#include <stddef.h>

#ifdef __cplusplus
#include <cstdint>
#include <string_view>

constexpr size_t kDumpFolderFiles = 256;
constexpr uint64_t kDumpFolderBytes = 1ull << 30;

extern "C" {
#endif

#define DEBUG_DUMP_FOLDER "debug_dumps"
#define DEBUG_DUMP_REFUSED "path outside the dump folder"
/* A FIFO, socket, device or folder standing at a file's name: refused by type, never opened for
 * reading or writing in a way that could wait. */
#define DEBUG_DUMP_NOT_REGULAR "not a regular file (a FIFO, socket, device or folder) in the dump folder"
#define DEBUG_DUMP_NOT_REGULAR_CODE (-4)
/* The folder is bounded, so that clients cannot fill the disk with dumps under ever new names:
 * a new file is refused once it holds this many files or bytes (replacing a file is allowed). */
#define DEBUG_DUMP_FULL "the dump folder is full (256 files or 1 GiB): delete old files in debug_dumps"
#define DEBUG_DUMP_FULL_CODE (-5)

/* Opens `client_path` (or `default_name` when it is null) below the dump folder: absolute
 * paths, empty ones, ".." components and links anywhere on the way are refused (every
 * component is opened with O_NOFOLLOW below the folder's descriptor; missing folders are
 * created). `flags` are open flags (O_RDONLY, or O_WRONLY | O_CREAT | O_TRUNC ...). Returns the
 * descriptor, -2 when the path is refused, -4 when something other than a regular file (a
 * folder with O_DIRECTORY) stands there, -5 when a file is to be created in a full folder, -1
 * when the open itself failed (errno says why). Never blocks. */
int debug_dump_open(const char* client_path, const char* default_name, int flags);

/* 1 when `fd` is a regular file (a folder when `folder`). */
int debug_dump_fd_is_plain(int fd, int folder);

/* The client's message for a failed open or write: the path refused, a non-regular file, the
 * folder full, or `otherwise`. */
const char* debug_dump_error_text(int code, const char* otherwise);

/* Whether `client_dir` may name a folder below the dump folder, asked before a command writes
 * several files into it: 0 when it may, -2 when it is absolute, empty, climbs out through ".."
 * or passes a link (or a non-folder) that already stands on the way. Creates nothing beyond the
 * dump folder itself; folders still missing are fine. */
int debug_dump_check_dir(const char* client_dir);

#ifdef __cplusplus
}

/* Replaces the file at the client path with `data` (written to a ".tmp" sibling and renamed
 * over it). 0 on success, -2 when the path is refused, -4 when a non-regular file stands at it,
 * -5 when the folder is full, -1 when writing failed (errno says why). */
int debug_dump_write_file(const char* client_path, const char* default_name, std::string_view data);

/* The client's message for a failed dump: the fixed text of a refusal (-2, -4, -5), else
 * "<what>: <the system's reason>" from errno (a read-only file system, no space left), or
 * "<what>" alone when errno says nothing. */
#include <string>
std::string debug_dump_failure_text(int code, const char* what);
#endif

#endif
