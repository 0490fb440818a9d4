#pragma once
// What a killed earlier run left in a folder it writes to (a picture's temporary, an archive
// half unpacked), found by name and taken away at the next start. Only what has not changed for
// a while counts: another copy of the program writing into the same folder at this moment keeps
// its own temporaries.

#include <functional>
#include <string>

namespace cvx::platform {

// Removes the entries of `folder` whose names start with `prefix` and end with `suffix`, and
// that nothing has changed for `min_age_seconds`: regular files, and folders with everything in
// them when `folders` is set (a link is never followed). A name that carries the process id of a
// process still running (see temporary_owner_running) is never removed. Returns how many were
// removed.
int remove_stale_leftovers(const std::string& folder, const std::string& prefix, const std::string& suffix,
                           int min_age_seconds, bool folders = false);

// The same for the entries whose names `match` accepts.
int remove_stale_leftovers_matching(const std::string& folder, const std::function<bool(const std::string&)>& match,
                                    int min_age_seconds, bool folders = false);

}  // namespace cvx::platform
