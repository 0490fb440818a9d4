#include "platform/kept_config.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/config_door.h"
#include "platform/printable_text.h"

namespace cvx::platform {

namespace {

std::mutex s_mutex;
std::set<std::string> s_said;

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// What makes the file taken at the next start, from the door's reason.
std::string remedy(const std::string& path, const std::string& why) {
  const std::string shown = printable_text(path);
  if (starts(why, "the file is owned by another user")) return "replace it with a copy of your own";
  if (starts(why, "the file is writable")) {
    // The file's own bits, less the write bits of group and others: what the door takes.
    struct stat st {};
    unsigned mode = 0644;
    if (::stat(path.c_str(), &st) == 0) mode = (st.st_mode & 0777 & ~0022u) | 0600u;
    char m[16];
    std::snprintf(m, sizeof m, "%o", mode);
    return std::string("make it writable only by you (chmod ") + m + " " + shown +
           (why.find("access list") != std::string::npos ? "; setfacl -b " + shown : std::string()) + ")";
  }
  if (starts(why, "its folder's game configuration")) return "make the game.toml beside it taken (see its line above)";
  if (starts(why, "its folder is")) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return "make its folder writable only by you (chmod go-w " + printable_text(folder) + ")";
  }
  return "make it and the folders above it yours and writable only by you";
}

}  // namespace

std::string kept_config_remedy(const std::string& path, const std::string& why) { return remedy(path, why); }

std::string kept_config_reason(const std::string& path) {
  std::string why;
  if (path.empty() || config_path_status(path, &why) != ConfigOpen::kRefused) return {};
  std::lock_guard<std::mutex> lock(s_mutex);
  if (s_said.insert(path).second)
    std::fprintf(stderr,
                 "corvantix: %s kept as it is (%s): the start did not take it, so changes are not written there and "
                 "last for this run only; to have it taken, %s\n",
                 printable_text(path).c_str(), printable_text(why).c_str(), remedy(path, why).c_str());
  return why;
}

}  // namespace cvx::platform
