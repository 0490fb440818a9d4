#pragma once
// Whole-file replacement that readers never see half done.

#include <filesystem>
#include <string>
#include <string_view>

namespace psx {

// Replaces `destination`'s contents with `data`: the bytes go to "<destination>.<pid>.tmp" in the
// same folder (the process id keeps two processes from sharing a temporary), are synced to disk,
// and the temporary is then renamed over the destination and the folder synced. Returns true
// when the destination holds exactly `data`. On false no temporary is left, the destination is
// unchanged, and `error` (when given) holds "destination has no filename", "temporary write
// failed" or "atomic replace failed", and errno the system's reason. Never throws for file
// errors and prints nothing.
bool atomic_write_file(const std::filesystem::path& destination, std::string_view data,
                       std::string* error);

// As atomic_write_file, for a configuration file the start reads: one it did not take is kept as
// it is (false, cvx::platform::last_write_kept() set, said once), and a link the player made at
// one it took is written through.
bool atomic_write_config_file(const std::filesystem::path& destination, std::string_view data,
                              std::string* error);

}  // namespace psx
