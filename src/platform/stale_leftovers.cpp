/*
 * Lists a folder, keeps the names a predicate accepts, then deletes those old enough. The prefix
 * and suffix form only builds such a predicate and hands it on. Failures are skipped, so the count
 * covers completed removals alone.
 */
#include "platform/stale_leftovers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"

namespace cvx::platform {

int remove_stale_leftovers(const std::string& folder, const std::string& prefix, const std::string& suffix,
                           int min_age_seconds, bool folders) {
  return remove_stale_leftovers_matching(
      folder,
      [&](const std::string& n) {
        // The length test stops prefix and suffix from sharing characters ("ab" and "bc" do not
        // match "abc") and keeps the subtraction below from wrapping.
        return n.size() >= prefix.size() + suffix.size() && n.compare(0, prefix.size(), prefix) == 0 &&
               n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
      },
      min_age_seconds, folders);
}

int remove_stale_leftovers_matching(const std::string& folder, const std::function<bool(const std::string&)>& match,
                                    int min_age_seconds, bool folders) {
  DIR* d = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!d) return 0;
  // Names are gathered first, so nothing is deleted while the folder is being read.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == ".." || !match(n)) continue;
    // A copy still running keeps its temporaries however long its write takes.
    if (temporary_owner_running(n)) continue;
    names.push_back(n);
  }
  ::closedir(d);
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  for (const std::string& n : names) {
    const std::string path = folder + "/" + n;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (now - st.st_mtime < min_age_seconds) continue;
    std::error_code ec;
    if (S_ISREG(st.st_mode)) {
      if (std::filesystem::remove(path, ec)) ++removed;
    } else if (folders && S_ISDIR(st.st_mode)) {
      // On error remove_all returns the largest unsigned value, which is also above 0, hence the
      // check of ec. A whole folder counts as one.
      if (std::filesystem::remove_all(path, ec) > 0 && !ec) ++removed;
    }
  }
  return removed;
}

}  // namespace cvx::platform
