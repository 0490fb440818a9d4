#pragma once
// Durable file replacement over POSIX: a reader of the destination sees either the old file or
// the complete new one. The work is split in two steps so that callers can tell a failed
// temporary write from a failed replacement.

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

// Removes a file (never a directory); returns false when nothing was removed.
bool remove_file(const std::string& path);

// Both steps in one call: writes `data` to `temporary`, replaces `destination` with it and
// removes `temporary` again on any failure.
bool atomic_replace_file(const std::string& destination, const std::string& temporary,
                         std::string_view data, std::string* error);

}  // namespace cvx::platform
