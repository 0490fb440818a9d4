#pragma once
// One rule for the whole host on whether a path is absolute, and two ways of making a path
// absolute. Paths come from the command line, configuration files, settings and the launcher;
// none of these functions normalises a path or checks that it exists.

#include <filesystem>
#include <system_error>

namespace CorvantixV4 {

// True when the path starts at the file-system root ("/"). "//server/share" is therefore
// absolute as well.
bool host_path_is_absolute(const std::filesystem::path& p);

// `p` unchanged when absolute (ec cleared); otherwise `p` made absolute against the current
// directory. A failure is reported through `ec`, and the result is then empty.
std::filesystem::path host_absolute(const std::filesystem::path& p, std::error_code& ec);

// `p` unchanged when absolute; otherwise `base` / `p`, made absolute against the current
// directory when `base` was relative (or empty). Throws std::filesystem::filesystem_error only
// when no absolute path can be formed (the current directory is unavailable).
std::filesystem::path host_resolve(const std::filesystem::path& base,
                                   const std::filesystem::path& p);

// Ends the overlay compiler lookup when the shared compiler store is inconsistent: throws
// std::runtime_error naming the path at fault and what the user can do about it.
[[noreturn]] void host_overlay_compiler_failure(const std::filesystem::path& p);

}  // namespace CorvantixV4
