#include "platform/config_door.h"
#include "platform/kept_config.h"
#include "platform/printable_text.h"
#include "platform/trusted_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace cvx::platform {

namespace {

// The kernel's stored form of a POSIX access list: a 4-byte version, then 8-byte entries of a
// tag, the permission bits and the user or group id, all little-endian.
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10;
constexpr uint16_t kAclWrite = 0x02;
constexpr const char* kAclAttribute = "system.posix_acl_access";

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool is_us_or_root(uid_t uid) { return uid == ::geteuid() || uid == 0; }

// Who has each group as their primary group, from one pass over the account database; an
// account's own per-user group is private only while no other account shares it.
const std::multimap<gid_t, uid_t>& primary_groups() {
  static const std::multimap<gid_t, uid_t> table = [] {
    std::multimap<gid_t, uid_t> t;
    ::setpwent();
    while (const struct passwd* pw = ::getpwent()) t.emplace(pw->pw_gid, pw->pw_uid);
    ::endpwent();
    return t;
  }();
  return table;
}

// Whether the access list lets another account write, and whether it has a mask (then the
// mode's group bits are the mask's, not the owning group's).
struct AclWriters {
  bool others = false;
  bool has_mask = false;
  bool malformed = false;
};

AclWriters acl_writers(const std::string& acl, gid_t owning_group) {
  AclWriters w;
  if (acl.empty()) return w;
  const auto* b = reinterpret_cast<const unsigned char*>(acl.data());
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || le32(b) != kAclVersion) {
    w.malformed = true;
    return w;
  }
  bool mask_writes = true;
  for (size_t at = 4; at < acl.size(); at += 8)
    if (le16(b + at) == kAclMask) {
      w.has_mask = true;
      mask_writes = (le16(b + at + 2) & kAclWrite) != 0;
    }
  for (size_t at = 4; at < acl.size(); at += 8) {
    const uint16_t tag = le16(b + at);
    const bool writes = (le16(b + at + 2) & kAclWrite) && mask_writes;
    const uint32_t id = le32(b + at + 4);
    if (!writes) continue;
    if (tag == kAclUser && !is_us_or_root(static_cast<uid_t>(id))) w.others = true;
    if (tag == kAclGroup && group_shared_with_others(static_cast<gid_t>(id))) w.others = true;
    if (tag == kAclGroupObj && group_shared_with_others(owning_group)) w.others = true;
  }
  return w;
}

// The access list of an open entry, through its /proc/self/fd link (which also serves a descriptor
// opened only as a place in the tree).
std::string read_acl(const std::string& path_of_entry) {
  char buf[4096];
  const ssize_t n = ::getxattr(path_of_entry.c_str(), kAclAttribute, buf, sizeof buf);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  // ERANGE: more entries than any list a person writes; it is judged as one that lets others in.
  if (n < 0 && errno == ERANGE) return std::string("\xff", 1);
  return {};
}


struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  void reset(int f) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
};

// Splits an absolute, resolved path into its names.
std::vector<std::string> path_names(const std::string& resolved) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < resolved.size()) {
    while (at < resolved.size() && resolved[at] == '/') ++at;
    size_t end = resolved.find('/', at);
    if (end == std::string::npos) end = resolved.size();
    if (end > at) names.push_back(resolved.substr(at, end - at));
    at = end;
  }
  return names;
}

// The walk's outcome: the first fault of the file itself, of its own folder and of a folder above
// it. The file's own fault is named first: it is the one the player can mend beside the file.
struct Walk {
  ConfigOpen status = ConfigOpen::kOk;
  std::string file_fault, folder_fault, above_fault, failure;
  std::string reason() const {
    if (!file_fault.empty()) return "the file is " + file_fault;
    if (!folder_fault.empty()) return "its folder is " + folder_fault;
    return above_fault;
  }
};

int open_folder_at(int dirfd, const char* name) {
  int fd;
  do {
    fd = ::openat(dirfd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens every folder of `resolved` from the root down, judging each, and leaves the descriptor of
// the file's own folder in `folder`.
Walk walk_folders(const std::string& resolved, Fd* folder, std::string* leaf) {
  Walk w;
  std::vector<std::string> names = path_names(resolved);
  if (names.empty()) {
    w.status = ConfigOpen::kFailed;
    w.failure = "is not a file";
    return w;
  }
  *leaf = names.back();
  names.pop_back();
  folder->reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string where = "/";
  int open_error = errno;
  for (size_t i = 0;; ++i) {
    if (folder->fd < 0) {
      // The path resolved a moment ago: a folder that is now a link (ENOTDIR, ELOOP) or another
      // change under it is a swap; only a folder gone is nothing there.
      w.status = open_error == ENOENT ? ConfigOpen::kMissing : ConfigOpen::kRefused;
      if (w.status == ConfigOpen::kRefused)
        w.above_fault = "on a path that changed while it was opened (" + where + ")";
      return w;
    }
    struct stat st {};
    if (::fstat(folder->fd, &st) != 0) {
      w.status = ConfigOpen::kFailed;
      w.failure = "its folder " + where + " cannot be read";
      return w;
    }
    const bool own = i == names.size();
    const std::string fault = config_entry_refusal(st, read_acl(descriptor_path(folder->fd)), true, own);
    if (!fault.empty()) {
      if (own) {
        if (w.folder_fault.empty()) w.folder_fault = fault;
      } else if (w.above_fault.empty()) {
        w.above_fault = "a folder above it (" + where + ") is " + fault;
      }
    }
    if (own) return w;
    const int next = open_folder_at(folder->fd, names[i].c_str());
    open_error = errno;
    folder->reset(next);
    where = (where == "/" ? "/" : where + "/") + names[i];
  }
}

// Read the whole descriptor, at most `max_bytes`; false when it cannot be read or is larger.
bool read_all(int fd, unsigned long long max_bytes, std::string* out, std::string* why) {
  out->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::string("cannot be read (") + std::strerror(errno) + ")";
      return false;
    }
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
    if (out->size() > max_bytes) {
      *why = "grew past the " + std::to_string(max_bytes) + " bytes such a file may have while it was read; not used";
      out->clear();
      return false;
    }
  }
}

void (*s_after_resolve)(const std::string&) = nullptr;

std::mutex s_notes_mutex;
std::set<std::string> s_refused_folders;
std::set<std::string> s_said;
struct Said {
  std::string folder, name, why;
};
std::vector<Said> s_said_files;
// Configuration files that could not be read at all (a FIFO, a folder, no permission).
struct Unread {
  std::string path, why;
};
std::vector<Unread> s_unread;

std::string parent_of(const std::string& p) {
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::string absolute_parent(const std::string& path) {
  std::string parent = parent_of(path);
  if (parent.empty()) parent = ".";
  char* real = ::realpath(parent.c_str(), nullptr);
  if (!real) return {};
  std::string out = real;
  ::free(real);
  return out;
}

bool folder_refused(const std::string& folder) {
  if (folder.empty()) return false;
  std::lock_guard<std::mutex> lock(s_notes_mutex);
  return s_refused_folders.count(folder) != 0;
}

// Resolves `path` as the kernel does, one link at a time, and notes the folder (itself resolved)
// that held each link on the way: whoever may write such a folder chooses where the path leads.
// 0, or the errno of the failure.
int resolve_noting_links(const std::string& path, std::string* resolved, std::vector<std::string>* link_folders) {
  std::vector<std::string> done;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return errno;
    done = path_names(cwd);
  }
  std::vector<std::string> pending = path_names(path);
  std::reverse(pending.begin(), pending.end());  // the next name is at the back
  const auto joined = [&done] {
    std::string out;
    for (const std::string& n : done) out += "/" + n;
    return out.empty() ? std::string("/") : out;
  };
  int links = 0;
  while (!pending.empty()) {
    const std::string name = pending.back();
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    const std::string folder = joined();
    const std::string here = (folder == "/" ? "" : folder) + "/" + name;
    struct stat st {};
    if (::lstat(here.c_str(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) return ELOOP;
      char target[PATH_MAX];
      const ssize_t n = ::readlink(here.c_str(), target, sizeof target - 1);
      if (n < 0) return errno;
      target[n] = '\0';
      link_folders->push_back(folder);
      if (target[0] == '/') done.clear();
      std::vector<std::string> more = path_names(target);
      for (auto it = more.rbegin(); it != more.rend(); ++it) pending.push_back(*it);
      continue;
    }
    if (!S_ISDIR(st.st_mode) && !pending.empty()) return ENOTDIR;
    done.push_back(name);
  }
  *resolved = joined();
  return 0;
}

// Why a folder (and every folder above it) fails the rule, in words that follow its name; empty
// when it holds.
std::string folder_reason(const Walk& w) {
  if (!w.folder_fault.empty()) return "which is " + w.folder_fault;
  return w.above_fault.empty() ? std::string() : "where " + w.above_fault;
}

// Resolves `path` into `r` and judges every folder that held a link on the way (the file's own
// folder is judged by the walk that follows). False when the result is already settled in `r`.
bool resolve_and_judge_links(const std::string& path, ConfigFile* r, std::string* link_folder) {
  std::vector<std::string> link_folders;
  const int e = path.empty() ? ENOENT : resolve_noting_links(path, &r->resolved, &link_folders);
  if (e != 0) {
    r->resolved.clear();
    r->status = (e == ENOENT || e == ENOTDIR) ? ConfigOpen::kMissing : ConfigOpen::kFailed;
    if (r->status == ConfigOpen::kFailed) r->why = std::string("cannot be opened (") + std::strerror(e) + ")";
    return false;
  }

  if (auto hook = s_after_resolve) {
    s_after_resolve = nullptr;
    hook(r->resolved);
  }

  // A link is judged where it lies too: whoever may write its folder may point it elsewhere.
  *link_folder = absolute_parent(path);
  const std::string own = parent_of(r->resolved);
  std::set<std::string> judged;
  for (const std::string& folder : link_folders) {
    if (folder == own || !judged.insert(folder).second) continue;
    Fd other;
    std::string leaf;
    const Walk lw = walk_folders(folder + "/.", &other, &leaf);
    if (lw.reason().empty()) continue;
    r->status = ConfigOpen::kRefused;
    // The name itself a link beside it, or a link further on the way (a folder, or a link's target).
    if (folder == *link_folder) r->why = "it is a link in a folder another user may change: " + lw.reason();
    else r->why = "it is reached through a link in " + folder + ", " + folder_reason(lw);
    return false;
  }
  return true;
}

// Resolves `path` and opens it through the walk; the file's descriptor is left in `file`.
ConfigFile open_through_door(const std::string& path, Fd* file, bool open_file) {
  ConfigFile r;
  std::string link_folder;
  if (!resolve_and_judge_links(path, &r, &link_folder)) return r;

  Fd folder;
  std::string leaf;
  Walk w = walk_folders(r.resolved, &folder, &leaf);
  if (w.status == ConfigOpen::kMissing || w.status == ConfigOpen::kFailed) {
    r.status = w.status;
    r.why = w.failure;
    return r;
  }
  if (w.status == ConfigOpen::kOk) {
    int fd;
    do {
      fd = open_file ? ::openat(folder.fd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                     : ::openat(folder.fd, leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      const int e = errno;
      if (e == ENOENT) {
        r.status = ConfigOpen::kMissing;
        return r;
      }
      if (e == ELOOP) {
        w.status = ConfigOpen::kRefused;
        w.file_fault = "a link put there while it was opened";
      } else {
        r.status = ConfigOpen::kFailed;
        r.why = std::string("cannot be opened (") + std::strerror(e) + ")";
        return r;
      }
    } else {
      file->reset(fd);
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.status = ConfigOpen::kFailed;
        r.why = "is not a regular file (a folder, FIFO, socket or device); not read";
        return r;
      }
      w.file_fault = config_entry_refusal(st, read_acl(descriptor_path(fd)), false, false);
    }
  }
  std::string reason = w.reason();
  // The file's own fault first: it is the one to mend.
  if (reason.empty() && (folder_refused(link_folder) || folder_refused(parent_of(r.resolved))))
    reason = "its folder's game configuration was not taken";
  if (!reason.empty()) {
    r.status = ConfigOpen::kRefused;
    r.why = reason;
    file->reset(-1);
    return r;
  }
  r.status = ConfigOpen::kOk;
  return r;
}

}  // namespace

void config_door_test_after_resolve(void (*hook)(const std::string& resolved)) { s_after_resolve = hook; }

void say_config_refused(const std::string& path, const std::string& why) {
  std::lock_guard<std::mutex> lock(s_notes_mutex);
  // Once per file and reason: the same refusal met again (a reload, a second reader) is not
  // repeated, but a new reason for a file refused before is news to the player and is said.
  if (!s_said.insert(path + '\n' + why).second) return;
  const std::string line = "configuration not taken from " + printable_text(path) + " (" + printable_text(why) +
                           "): another user could have put it there";
  std::fprintf(stderr, "corvantix: %s\n", line.c_str());
  const size_t slash = path.find_last_of('/');
  s_said_files.push_back({slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1),
                          slash == std::string::npos ? path : path.substr(slash + 1), why});
}

namespace {
size_t s_shown = 0;  // entries of s_said_files already put on screen
size_t s_unread_shown = 0;  // entries of s_unread already in the launcher's notice

// The notice for the entries from `first` on. One line per folder, the files of one reason
// together: the notice stays short enough to read above the launcher's views however many files
// one folder held.
std::string refusal_lines(size_t first) {
  std::string text;
  std::vector<std::string> folders;
  const std::vector<Said> said(s_said_files.begin() + static_cast<std::ptrdiff_t>(std::min(first, s_said_files.size())),
                               s_said_files.end());
  for (const Said& f : said)
    if (std::find(folders.begin(), folders.end(), f.folder) == folders.end()) folders.push_back(f.folder);
  for (const std::string& folder : folders) {
    std::vector<std::string> reasons;
    for (const Said& f : said)
      if (f.folder == folder && std::find(reasons.begin(), reasons.end(), f.why) == reasons.end())
        reasons.push_back(f.why);
    std::string line = "Not used from " + printable_text(folder) + ", as another user could have put them there:";
    for (size_t r = 0; r < reasons.size(); ++r) {
      std::string names;
      for (const Said& f : said)
        if (f.folder == folder && f.why == reasons[r]) names += (names.empty() ? " " : ", ") + printable_text(f.name);
      line += (r ? ";" : "") + names + " (" + printable_text(reasons[r]) + ")";
    }
    text += (text.empty() ? "" : "\n") + line;
  }
  return text;
}
}  // namespace

std::string config_refusals_take_unshown() {
  std::lock_guard<std::mutex> lock(s_notes_mutex);
  std::string text = refusal_lines(s_shown);
  s_shown = s_said_files.size();
  // A FIFO or a folder where a file belongs: the player at the launcher reads what standard error
  // says, and which defaults stand in.
  for (size_t i = s_unread_shown; i < s_unread.size(); ++i)
    text += (text.empty() ? "" : "\n") + printable_text(s_unread[i].path) + " could not be read (" +
            printable_text(s_unread[i].why) + "): it is not used, the defaults stand in";
  s_unread_shown = s_unread.size();
  return text;
}

std::vector<std::string> config_refusal_screen_notes() {
  std::lock_guard<std::mutex> lock(s_notes_mutex);
  const size_t first = std::min(s_shown, s_said_files.size());
  s_shown = s_said_files.size();
  // The game's note box holds three short lines: the files and why come first, the folder last,
  // so a long path is what the box cuts.
  std::vector<std::string> folders, notes;
  for (size_t i = first; i < s_said_files.size(); ++i)
    if (std::find(folders.begin(), folders.end(), s_said_files[i].folder) == folders.end())
      folders.push_back(s_said_files[i].folder);
  for (const std::string& folder : folders) {
    std::vector<std::string> reasons;
    size_t files = 0;
    for (size_t i = first; i < s_said_files.size(); ++i) {
      const Said& f = s_said_files[i];
      if (f.folder != folder) continue;
      ++files;
      if (std::find(reasons.begin(), reasons.end(), f.why) == reasons.end()) reasons.push_back(f.why);
    }
    std::string note;
    for (const std::string& why : reasons) {
      std::string names;
      for (size_t i = first; i < s_said_files.size(); ++i) {
        const Said& f = s_said_files[i];
        if (f.folder == folder && f.why == why) names += (names.empty() ? "" : ", ") + printable_text(f.name);
      }
      note += (note.empty() ? "" : "; ") + names + " (" + printable_text(why) + ")";
    }
    note += std::string(" not used: another user could have put ") + (files > 1 ? "them" : "it") + " there (in " +
            printable_text(folder) + ")";
    notes.push_back(note);
  }
  return notes;
}

void refuse_config_folder(const std::string& folder) {
  if (folder.empty()) return;
  std::string real = folder;
  if (char* r = ::realpath(folder.c_str(), nullptr)) {
    real = r;
    ::free(r);
  }
  std::lock_guard<std::mutex> lock(s_notes_mutex);
  s_refused_folders.insert(folder);
  s_refused_folders.insert(real);
}

bool config_folder_refused(const std::string& folder) {
  if (folder_refused(folder)) return true;
  char* r = folder.empty() ? nullptr : ::realpath(folder.c_str(), nullptr);
  if (!r) return false;
  const std::string real = r;
  ::free(r);
  return folder_refused(real);
}

bool group_shared_with_others(gid_t gid) {
  if (gid != ::getegid()) return true;
  const uid_t me = ::geteuid();
  const auto range = primary_groups().equal_range(gid);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second != me) return true;
  if (const struct group* g = ::getgrgid(gid); g && g->gr_mem) {
    const struct passwd* pw = ::getpwuid(me);
    for (char** m = g->gr_mem; *m; ++m)
      if (!pw || std::strcmp(*m, pw->pw_name) != 0) return true;
  }
  return false;
}

std::string config_entry_refusal(const struct stat& st, const std::string& acl, bool folder, bool own_folder) {
  if (!is_us_or_root(st.st_uid)) return "owned by another user";
  const bool sticky = folder && (st.st_mode & S_ISVTX);
  if (sticky && own_folder) return "a shared folder (sticky, like /tmp)";
  const AclWriters a = acl_writers(acl, st.st_gid);
  const char* writable = nullptr;
  if (st.st_mode & S_IWOTH) writable = "writable by every user";
  else if (!a.has_mask && (st.st_mode & S_IWGRP) && group_shared_with_others(st.st_gid))
    writable = "writable by its group";
  else if (a.others || a.malformed) writable = "writable by another user through its access list";
  // Above the file's own folder a sticky folder keeps its other users from the folders below it.
  if (writable && sticky) return {};
  return writable ? writable : std::string();
}

std::string config_entry_refusal_at(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  const bool folder = S_ISDIR(st.st_mode);
  // A link's own mode says nothing, and its access list cannot be read without following it.
  // A folder inside is where its files lie: a sticky one lets every user leave files there.
  return config_entry_refusal(st, S_ISLNK(st.st_mode) ? std::string() : read_acl(path), folder, folder);
}

namespace {
ConfigFile read_config_file_from_disc(const std::string& path, unsigned long long max_bytes) {
  Fd file;
  ConfigFile r = open_through_door(path, &file, true);
  if (r.status != ConfigOpen::kOk) return r;
  struct stat st {};
  if (::fstat(file.fd, &st) == 0 && static_cast<unsigned long long>(st.st_size) > max_bytes) {
    r.status = ConfigOpen::kFailed;
    r.why = "is " + std::to_string(static_cast<unsigned long long>(st.st_size)) + " bytes, more than the " +
            std::to_string(max_bytes) + " bytes such a file may have; not read";
    return r;
  }
  if (!read_all(file.fd, max_bytes, &r.text, &r.why)) r.status = ConfigOpen::kFailed;
  return r;
}
}  // namespace

ConfigFile read_config_file(const std::string& path, unsigned long long max_bytes) {
  ConfigFile r = read_config_file_from_disc(path, max_bytes);
  note_config_verdict(path, r.resolved, r.status, r.why);
  // A file kept as it is this run reads as what the run's writers meant to put there, so their
  // change lasts for the run on every road that reads it.
  ConfigFile kept;
  if ((r.status == ConfigOpen::kRefused || config_text_unwritten(path)) && kept_config_text(path, &kept.text)) {
    kept.status = ConfigOpen::kOk;
    kept.resolved = r.resolved;
    return kept;
  }
  return r;
}

ConfigFile judge_config_folder(const std::string& folder) {
  ConfigFile r;
  std::string link_folder;
  if (!resolve_and_judge_links(folder, &r, &link_folder)) return r;
  Fd at;
  std::string leaf;
  const Walk w = walk_folders(r.resolved + "/.", &at, &leaf);
  if (w.status == ConfigOpen::kMissing || w.status == ConfigOpen::kFailed) {
    r.status = w.status;
    r.why = w.failure;
    return r;
  }
  struct stat st {};
  if (at.fd < 0 || ::fstat(at.fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    r.status = ConfigOpen::kFailed;
    r.why = "is not a folder";
    return r;
  }
  if (!w.folder_fault.empty()) r.why = "the folder is " + w.folder_fault;
  else r.why = w.above_fault;
  r.status = r.why.empty() ? ConfigOpen::kOk : ConfigOpen::kRefused;
  return r;
}

ConfigRead read_config_text_said(const std::string& path, unsigned long long max_bytes, std::string* text) {
  ConfigFile f = read_config_file(path, max_bytes);
  text->clear();
  switch (f.status) {
  case ConfigOpen::kOk: text->swap(f.text); return ConfigRead::kOk;
  case ConfigOpen::kMissing: return ConfigRead::kMissing;
  case ConfigOpen::kRefused: say_config_refused(path, f.why); return ConfigRead::kNotTaken;
  case ConfigOpen::kFailed: break;
  }
  say_config_unread(path, f.why);
  return ConfigRead::kNotTaken;
}

void say_config_unread(const std::string& path, const std::string& why) {
  std::lock_guard<std::mutex> lock(s_notes_mutex);
  // Said on standard error at every read, kept once for the launcher's notice.
  std::fprintf(stderr, "corvantix: %s: %s\n", printable_text(path).c_str(), printable_text(why).c_str());
  for (const Unread& u : s_unread)
    if (u.path == path) return;
  s_unread.push_back({path, why});
}

ConfigOpen config_path_status(const std::string& path, std::string* why) {
  Fd file;
  const ConfigFile r = open_through_door(path, &file, false);
  if (why) *why = r.why;
  return r.status;
}

std::string trusted_path_refusal(const std::string& path) {
  Fd file;
  const ConfigFile r = open_through_door(path, &file, false);
  if (r.status == ConfigOpen::kOk) return {};
  if (r.status == ConfigOpen::kMissing) return "it does not exist";
  return r.why;
}

CodeFile open_code_file(const std::string& path, const std::string& program_folder) {
  Fd file;
  const ConfigFile r = open_through_door(path, &file, true);
  CodeFile c;
  c.status = r.status;
  c.resolved = r.resolved;
  c.why = r.status == ConfigOpen::kMissing ? std::string("it does not exist") : r.why;
  if (r.status != ConfigOpen::kOk) return c;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    c.status = ConfigOpen::kFailed;
    c.why = "is not a regular file";
    return c;
  }
  if (!program_folder.empty() && config_folder_refused(program_folder)) {
    c.status = ConfigOpen::kRefused;
    c.why = "the program folder " + program_folder + " was refused for its game configuration this run";
    return c;
  }
  c.fd = file.fd;
  file.fd = -1;
  return c;
}

std::string code_refusal_remedy(const std::string& path, const std::string& why) {
  // The entry at fault is the folder the reason names, when it names one; else the file itself.
  std::string entry = path;
  const size_t open = why.find('(');
  const size_t close = open == std::string::npos ? std::string::npos : why.find(')', open);
  if (open != std::string::npos && close != std::string::npos && why.compare(open + 1, 1, "/") == 0)
    entry = why.substr(open + 1, close - open - 1);
  else if (why.rfind("its folder", 0) == 0)
    entry = parent_of(path);
  if (why.find("program folder") != std::string::npos)
    return "make the program folder writable by no one else (chmod go-w) and start again";
  if (why.find("owned by another user") != std::string::npos)
    return "remove " + printable_text(entry) + " or have it owned by you, writable by no one else";
  return "make " + printable_text(entry) + " writable by no one else (chmod go-w) or remove it";
}

}  // namespace cvx::platform
