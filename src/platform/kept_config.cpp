#include "platform/kept_config.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/config_door.h"
#include "platform/printable_text.h"
#include "platform/writable_folder.h"

namespace cvx::platform {

namespace {

struct Verdict {
  bool refused = false;  // refused at some read this run
  bool taken = false;    // the latest read took it from the disc
  std::string why;       // the refusal's reason
  std::string resolved;  // where the taken file lies, links resolved
};

std::mutex s_mutex;
std::set<std::string> s_said;
std::map<std::string, Verdict> s_seen;            // by path (absolute, lexical) and by resolved path
std::map<std::string, std::string> s_kept_text;  // the run's contents of a kept file, by the same keys
thread_local bool t_last_kept = false;

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The path as an absolute name without "." and ".." steps, links left as they are: the same file
// named from the working folder or from the program's folder gets one key.
std::string lexical_absolute(const std::string& path) {
  if (path.empty()) return {};
  std::string p = path;
  if (p[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    p = std::string(cwd) + "/" + p;
  }
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= p.size()) {
    size_t end = p.find('/', at);
    if (end == std::string::npos) end = p.size();
    const std::string name = p.substr(at, end - at);
    if (name == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!name.empty() && name != ".") {
      parts.push_back(name);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& n : parts) out += "/" + n;
  return out.empty() ? std::string("/") : out;
}

std::string real_of(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return {};
  std::string out = r;
  ::free(r);
  return out;
}

std::vector<std::string> keys_of(const std::string& path) {
  std::vector<std::string> keys;
  const std::string lex = lexical_absolute(path);
  if (!lex.empty()) keys.push_back(lex);
  const std::string real = real_of(path);
  if (!real.empty() && real != lex) keys.push_back(real);
  return keys;
}

// What makes the file taken at the next start, from the door's reason.
std::string remedy(const std::string& path, const std::string& why, bool taken_now) {
  const std::string shown = printable_text(path);
  // Refused at the start and mended since: what this run holds never came from it.
  if (taken_now) return "start the program again (it is taken as it is now)";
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
  // A folder taken as a whole (the mods folder), or a folder on the way to the file.
  const bool access_list = why.find("access list") != std::string::npos;
  if (starts(why, "the folder is writable"))
    return "make it writable only by you (chmod go-w " + shown + (access_list ? "; setfacl -b " + shown : "") + ")";
  if (starts(why, "a folder above it (") && why.find(") is writable") != std::string::npos) {
    const std::string above = why.substr(19, why.find(") is writable") - 19);
    return "make that folder writable only by you (chmod go-w " + printable_text(above) +
           (access_list ? "; setfacl -b " + printable_text(above) : "") + ")";
  }
  if (starts(why, "its folder is")) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return "make its folder writable only by you (chmod go-w " + printable_text(folder) + ")";
  }
  return "make it and the folders above it yours and writable only by you";
}

void say_kept_once(const std::string& path, const std::string& why, bool taken_now) {
  std::lock_guard<std::mutex> lock(s_mutex);
  if (!s_said.insert(lexical_absolute(path)).second) return;
  std::fprintf(stderr,
               "corvantix: %s kept as it is (%s): the start did not take it, so changes are not written there and "
               "last for this run only; to have it taken, %s\n",
               printable_text(path).c_str(), printable_text(why).c_str(), remedy(path, why, taken_now).c_str());
}

}  // namespace

std::string kept_config_remedy(const std::string& path, const std::string& why) { return remedy(path, why, false); }

void note_config_verdict(const std::string& path, const std::string& resolved, ConfigOpen status,
                         const std::string& why) {
  std::vector<std::string> keys = keys_of(path);
  if (!resolved.empty()) keys.push_back(resolved);
  std::lock_guard<std::mutex> lock(s_mutex);
  for (const std::string& k : keys) {
    Verdict& v = s_seen[k];
    v.taken = status == ConfigOpen::kOk;
    if (v.taken) v.resolved = resolved;
    if (status == ConfigOpen::kRefused) {
      v.refused = true;
      v.why = why;
    }
  }
}

namespace {

std::string judge(const std::string& target, bool configuration, bool read_it, bool say) {
  if (target.empty()) return {};
  const std::vector<std::string> keys = keys_of(target);
  std::string why;
  bool seen = configuration, refused = false;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_seen.empty() && !configuration) return {};
    // Nothing there any more: no file of the player's to keep, the write makes a new one.
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT) {
      for (const std::string& k : keys) {
        s_kept_text.erase(k);
        if (const auto it = s_seen.find(k); it != s_seen.end()) it->second.refused = false;
      }
      return {};
    }
    for (const std::string& k : keys) {
      const auto it = s_seen.find(k);
      if (it == s_seen.end()) continue;
      seen = true;
      // Refused this run: the caller's record did not come from the file, unless it says it read
      // the file after it was taken (the player mended it meanwhile, and the door then read it).
      if (it->second.refused && !(read_it && it->second.taken)) {
        refused = true;
        why = it->second.why;
      }
    }
  }
  if (!seen) return {};
  std::string now;
  const ConfigOpen status = config_path_status(target, &now);
  if (!refused && status == ConfigOpen::kRefused) {
    why = now;
    // Kept from now on for the run, whatever happens to the file's mode.
    note_config_verdict(target, {}, status, now);
  }
  if (why.empty()) return {};
  if (say) say_kept_once(target, why, status == ConfigOpen::kOk);
  return why;
}

}  // namespace

std::string config_replace_refusal(const std::string& target, bool configuration, bool read_it) {
  return judge(target, configuration, read_it, true);
}

std::string config_kept_now(const std::string& path) {
  // From the record alone (no walk of the path): a view may ask every frame.
  const std::vector<std::string> keys = keys_of(path);
  std::lock_guard<std::mutex> lock(s_mutex);
  for (const std::string& k : keys)
    if (const auto it = s_seen.find(k); it != s_seen.end() && it->second.refused && !it->second.taken)
      return it->second.why;
  return {};
}

std::string kept_config_reason(const std::string& path) { return config_replace_refusal(path, true); }

void keep_config_text(const std::string& target, std::string_view text) {
  std::vector<std::string> keys = keys_of(target);
  std::lock_guard<std::mutex> lock(s_mutex);
  for (const std::string& k : keys) s_kept_text[k] = std::string(text);
}

namespace {
std::set<std::string> s_unwritten;       // keys of paths whose kept text a failed write left
std::vector<std::string> s_unwritten_lines;
size_t s_unwritten_shown = 0;
}  // namespace

void keep_config_text_unwritten(const std::string& target, std::string_view text, const std::string& why) {
  keep_config_text(target, text);
  const std::vector<std::string> keys = keys_of(target);
  std::lock_guard<std::mutex> lock(s_mutex);
  bool known = false;
  for (const std::string& k : keys) known = !s_unwritten.insert(k).second || known;
  if (known) return;
  const std::string line = printable_text(target) + " could not be written (" + printable_text(why) +
                           "): the change lasts for this run only";
  // A folder that keeps no files was said once at the start; standard error does not say each
  // file again, the launcher still says it at the change.
  if (!unkept_folder_holds(target)) std::fprintf(stderr, "corvantix: %s\n", line.c_str());
  s_unwritten_lines.push_back(line);
}

bool config_text_unwritten(const std::string& path) {
  if (path.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_unwritten.empty()) return false;
  }
  const std::vector<std::string> keys = keys_of(path);
  std::lock_guard<std::mutex> lock(s_mutex);
  for (const std::string& k : keys)
    if (s_unwritten.count(k)) return true;
  return false;
}

std::string config_unwritten_take_unshown() {
  std::lock_guard<std::mutex> lock(s_mutex);
  std::string text;
  for (size_t i = s_unwritten_shown; i < s_unwritten_lines.size(); ++i)
    text += (text.empty() ? "" : "\n") + s_unwritten_lines[i];
  s_unwritten_shown = s_unwritten_lines.size();
  return text;
}

void note_config_written(const std::string& target) {
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_kept_text.empty()) return;
  }
  const std::vector<std::string> keys = keys_of(target);
  std::lock_guard<std::mutex> lock(s_mutex);
  for (const std::string& k : keys) s_kept_text.erase(k), s_unwritten.erase(k);
}

bool kept_config_text(const std::string& path, std::string* text) {
  if (path.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_kept_text.empty()) return false;
  }
  const std::vector<std::string> keys = keys_of(path);
  std::lock_guard<std::mutex> lock(s_mutex);
  for (const std::string& k : keys)
    if (const auto it = s_kept_text.find(k); it != s_kept_text.end()) {
      if (text) *text = it->second;
      return true;
    }
  return false;
}

void say_link_replaced(const std::string& target, bool configuration) {
  struct stat st {};
  if (target.empty() || ::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return;
  const std::string lex = lexical_absolute(target);
  std::lock_guard<std::mutex> lock(s_mutex);
  if (!configuration && s_seen.find(lex) == s_seen.end()) return;
  if (!s_said.insert("link:" + lex).second) return;
  char to[PATH_MAX];
  const ssize_t n = ::readlink(target.c_str(), to, sizeof to - 1);
  to[n > 0 ? n : 0] = '\0';
  std::fprintf(stderr,
               "corvantix: %s was a link (to %s): it is replaced by a file of its own, and the file it led to is "
               "left as it was; to keep the settings there, put the file itself beside the program\n",
               printable_text(target).c_str(), printable_text(to).c_str());
}

bool last_write_kept() { return t_last_kept; }
void set_last_write_kept(bool kept) { t_last_kept = kept; }

}  // namespace cvx::platform
