#pragma once
// Durable file replacement over POSIX: a reader of the destination sees either the old file or
// the complete new one. The work is split in two steps so that callers can tell a failed
// temporary write from a failed replacement.

#include <cstdio>
#include <string>
#include <string_view>

namespace cvx::platform {

// Creates (or truncates) `path`, writes all of `data`, fsyncs and closes it. On failure returns
// false and, when `error` is given, a text naming the failed call and errno's description. A
// partly written file may remain; the caller decides whether to remove it.
bool write_file_synced(const std::string& path, std::string_view data, std::string* error);

// Renames `from` over `to` (replacing an existing file) and then fsyncs the folder holding `to`,
// so the new directory entry itself survives a power loss, not only the file's bytes. A folder
// whose file system cannot sync directories (EINVAL) is accepted. When the rename fails `from`
// is left in place. A failure to sync the folder is reported too, although the rename has then
// already happened: the new contents are in place but their durability is unknown.
bool replace_file_synced(const std::string& from, const std::string& to, std::string* error);

// Creates `destination` as a new file holding `data`, never replacing an existing one: the bytes
// go to a unique temporary in the same folder, are fsynced, and the temporary is hard-linked to
// the destination (which fails when it exists) and then removed. On any failure neither the
// destination nor the temporary is left behind. The file is readable and writable by its owner.
bool create_new_file_synced(const std::string& destination, std::string_view data, std::string* error);

// Gives the finished file `from` the name `to` only when nothing exists under `to` (a hard link,
// so a half-written file never appears under the final name and an existing one is never
// replaced), removes the name `from` and fsyncs the folder. False when `to` exists or the link
// fails; `from` is then left in place.
bool publish_file_exclusive(const std::string& from, const std::string& to, std::string* error);

// A damaged file the program sets aside is kept under the first free name of "<path>.bad",
// "<path>.bad.1", "<path>.bad.2" ... so one kept earlier is never replaced. The name used, or
// empty when none could be made. The move takes the file itself away from `path`; the copy
// leaves `path` alone and keeps `data` (what was read from it).
std::string set_aside_by_move(const std::string& path);
std::string set_aside_copy(const std::string& path, std::string_view data);

// Flushes a stream and fsyncs its file.
bool sync_stream(std::FILE* f);

// Removes a file (never a directory); returns false when nothing was removed.
bool remove_file(const std::string& path);

// Both steps in one call: writes `data` to `temporary`, replaces `destination` with it and
// removes `temporary` again on any failure.
bool atomic_replace_file(const std::string& destination, const std::string& temporary,
                         std::string_view data, std::string* error);

}  // namespace cvx::platform
