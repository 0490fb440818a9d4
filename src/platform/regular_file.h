#pragma once
// Asking what a path names without ever blocking on it: opening a FIFO for reading waits for a
// writer, so a disc image or track file named by outside input is probed with O_NONBLOCK and
// fstat before any stream opens it.

#include <cstdio>
#include <string>
#include <vector>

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
// The same of an open descriptor (false when it is no regular file).
bool file_identity_of_fd(int fd, FileIdentity* out);

// Text files the player or a mod supplies, by kind, each with the most bytes any real one of that
// kind needs: a path file ("disc.cfg", "bios.cfg") a few KB, a binding file ("keybinds.ini",
// "config.ini") a few hundred KB, a TOML file (game.toml, settings.toml, mod manifests, state.toml,
// translation tables) a few MB, a cue sheet 1 MiB. Every reader of such a file goes through
// read_text_file, so a huge or special file is refused by its size or type before a byte is read.
enum class TextFileKind { kPathFile, kBindingFile, kToml, kCueSheet };
unsigned long long text_file_limit(TextFileKind kind);

enum class BoundedRead {
  kOk,
  kMissing,     // nothing at the path
  kRefused,     // not a regular file, or larger than allowed: not read
  kFailed,      // could not be opened or read
};

// The whole of the regular file at `path` when it holds at most `max_bytes`. Never blocks on a
// FIFO and never reads past `max_bytes` even if the file grows meanwhile. Except for kOk, `error`
// (optional) receives a message that names the file.
BoundedRead read_bounded_file(const std::string& path, unsigned long long max_bytes, std::string* out,
                              std::string* error = nullptr, const char* kind_name = "such a file");
// Creates or truncates the regular file at `path` for writing, a name chosen from outside input
// and written later: a link at it is not followed and a FIFO, socket or device is refused without
// waiting for a reader (errno EINVAL). The descriptor, or -1.
int create_regular_file(const std::string& path);

// The regular file at `path` opened for reading as a stream, for files read in pieces (a save
// state's header, a replay, a movie frame): never waits on a FIFO. Null when there is nothing
// there, when it is no regular file or cannot be opened; then errno is set (EINVAL for a
// folder, FIFO, socket or device) and `error` (optional) receives the message that names the
// file, the same words read_bounded_file uses.
std::FILE* open_regular_file(const std::string& path, std::string* error = nullptr);

// An error of the readers above without its leading "<path>: ", for a message that names the file
// already.
std::string reason_after_path(const std::string& error, const std::string& path);

// The same for binary files (archives, payloads) read into bytes.
BoundedRead read_bounded_bytes(const std::string& path, unsigned long long max_bytes, std::vector<unsigned char>* out,
                               std::string* error = nullptr, const char* kind_name = "such a file");
BoundedRead read_text_file(const std::string& path, TextFileKind kind, std::string* out, std::string* error = nullptr);

}  // namespace cvx::platform

