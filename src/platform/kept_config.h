#pragma once
// A configuration file the start did not take is the player's to mend, not the program's to
// replace: a writer that would put the player's changes (or its defaults) over it keeps it as it
// is, and the change lasts for this run only.

#include <string>

namespace cvx::platform {

// Empty when `path` may be written: nothing is there, or what is there is a file the
// configuration door takes. Otherwise the reason it is kept, said once per path on standard
// error with what the player can do to have it taken ("chmod 644 <path>").
std::string kept_config_reason(const std::string& path);
// What the player can do to have `path`, refused for `why`, taken ("make it writable only by you
// (chmod 644 <path>)"): the words kept_config_reason's line ends with.
std::string kept_config_remedy(const std::string& path, const std::string& why);

}  // namespace cvx::platform
