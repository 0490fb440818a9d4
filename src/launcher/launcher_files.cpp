// File and text helpers of the launcher model. A path is the file system's bytes, kept as they are
// (an old archive's Latin-1 name opens like any other); only a text drawn on screen is made
// readable, and nothing the launcher writes is ever written in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "launcher/launcher_model_internal.h"
#include "platform/config_door.h"
#include "platform/atomic_file.h"
#include "platform/kept_config.h"
#include "platform/process_info.h"
#include "platform/regular_file.h"

void safe_copy(char* dst, size_t size, const char* src) {
  if (!dst || size == 0) return;
  size_t n = src ? std::strlen(src) : 0;
  if (n >= size) n = size - 1;
  if (n) std::memmove(dst, src, n);
  dst[n] = '\0';
}

bool lm_path_fits(const char* path, size_t size, const char* what) {
  if (!path || std::strlen(path) < size) return true;
  std::fprintf(stderr, "corvantix: launcher: the %s path %s is too long (%zu bytes at most); it is not taken\n",
               what, path, size - 1);
  std::fflush(stderr);
  return false;
}

void lm_appendf(char* buf, size_t size, const char* fmt, ...) {
  if (!buf || size == 0) return;
  size_t used = strnlen(buf, size);
  if (used >= size - 1) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf + used, size - used, fmt, ap);
  va_end(ap);
}

FILE* lm_fopen(const char* path, const char* mode) {
  if (lm_empty(path)) return nullptr;
  // A FIFO or device where the launcher reads a file would hold its window until a writer came:
  // only a regular file is opened for reading.
  // Checked on the open descriptor itself, so nothing can swap a FIFO in after a check.
  if (mode && std::strcmp(mode, "rb") == 0) return cvx::platform::open_regular_file(path);
  if (mode && mode[0] == 'r' &&
      cvx::platform::probe_regular_file(path) == cvx::platform::RegularFileStatus::kNotRegular)
    return nullptr;
  return std::fopen(path, mode);
}

bool lm_file_readable(const char* path) {
  FILE* f = lm_fopen(path, "rb");
  if (!f) return false;
  struct stat st {};
  const bool regular = fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode);
  std::fclose(f);
  return regular;
}

bool lm_remove_utf8(const char* path) {
  if (lm_empty(path)) return false;
  return cvx::platform::remove_file(path);
}

long long lm_file_size(const char* path) {
  FILE* f = lm_fopen(path, "rb");
  if (!f) return -1;
  struct stat st {};
  long long size = -1;
  if (fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode)) size = static_cast<long long>(st.st_size);
  std::fclose(f);
  return size;
}

bool lm_read_whole_file(const char* path, std::vector<uint8_t>* out) {
  const long long size = lm_file_size(path);
  if (size < 0) return false;
  FILE* f = lm_fopen(path, "rb");
  if (!f) return false;
  out->resize(static_cast<size_t>(size));
  const size_t got = size ? std::fread(out->data(), 1, out->size(), f) : 0;
  std::fclose(f);
  return got == out->size();
}

const char* lm_path_file_name(const char* path) {
  if (!path) return "";
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Offset of the extension's "." in the last component, or the component's end.
size_t extension_start(const char* path, size_t len) {
  size_t comp = 0;
  for (size_t i = 0; i < len; ++i)
    if (path[i] == '/' || path[i] == '\\') comp = i + 1;
  for (size_t i = len; i > comp; --i)
    if (path[i - 1] == '.') return (i - 1 == comp) ? len : i - 1;
  return len;
}

}  // namespace

bool lm_path_key(const char* path, char* out, size_t size) {
  if (!path || !out || size == 0) return false;
  const size_t len = std::strlen(path);
  if (len >= size) return false;
  const size_t end = extension_start(path, len);
  if (end >= size) return false;
  for (size_t i = 0; i < end; ++i) out[i] = path[i] == '\\' ? '/' : ascii_lower(path[i]);
  out[end] = '\0';
  return true;
}

std::string lm_path_stem(const char* path) {
  const char* name = lm_path_file_name(path);
  const size_t end = extension_start(name, std::strlen(name));
  std::string stem(name, end);
  for (char& c : stem) c = ascii_lower(c);
  return stem;
}

std::string lm_program_dir() {
  const auto exe = cvx::platform::executable_path();
  if (exe.status != cvx::platform::ExecutablePathStatus::ok) return {};
  const size_t slash = exe.path.find_last_of('/');
  return slash == std::string::npos ? std::string() : exe.path.substr(0, slash + 1);
}

std::string lm_current_dir() {
  // Asked of the system at its own length: a fixed buffer answers nothing for a deep folder, and
  // the sidecars would then be named relative to whatever folder that is.
  std::error_code ec;
  std::string dir = std::filesystem::current_path(ec).string();
  if (ec || dir.empty()) return {};
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string lm_full_path(const char* path, size_t limit) {
  if (lm_empty(path)) return {};
  std::error_code ec;
  const auto full = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (ec || full.size() >= limit) return path;
  return full;
}

std::string lm_cache_candidate_path(const char* dir, const char* name) {
  if (lm_empty(name)) return {};
  const bool as_is = std::strchr(name, '/') || std::strchr(name, '\\') ||
                     (name[0] && name[1] == ':') || lm_empty(dir);
  return as_is ? std::string(name) : std::string(dir) + "/" + name;
}

bool lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value) {
  if (lm_empty(name)) return false;
  // Joined whole: a sidecar's path cut to a buffer would be another file.
  std::string path;
  if (!lm_empty(dir)) {
    path = dir;
    if (path.back() != '/' && path.back() != '\\') path += '/';
  }
  path += name;
  if (lm_empty(value)) {
    // A sidecar the start did not take is the player's: it is kept, and emptied for this run only.
    if (!cvx::platform::config_replace_refusal(path, true).empty()) {
      cvx::platform::keep_config_text(path, {});
      return false;
    }
    return lm_remove_utf8(path.c_str());
  }
  // Written through a temporary and a rename so a crash leaves the old line or the new one; the
  // write door keeps one the start did not take.
  std::string text = value;
  text += '\n';
  const std::string tmp = path + ".tmp";
  cvx::platform::PrivateTemporary t;
  t.as_configuration();
  return t.create(path, nullptr, tmp) && t.write(text) && t.commit(true);
}

namespace {

// The first line of `file` names a file that opens: copy it to out.
bool first_line_names_file(const char* file, char* out, size_t size) {
  if (lm_empty(file)) return false;
  // A remembered path is configuration: through the door, as the host reads it.
  cvx::platform::ConfigFile f = cvx::platform::read_config_file(
      file, cvx::platform::text_file_limit(cvx::platform::TextFileKind::kPathFile));
  if (f.status == cvx::platform::ConfigOpen::kRefused) cvx::platform::say_config_refused(file, f.why);
  if (f.status == cvx::platform::ConfigOpen::kFailed) std::fprintf(stderr, "corvantix: %s: %s\n", file, f.why.c_str());
  if (f.status != cvx::platform::ConfigOpen::kOk) return false;
  const std::string& text = f.text;
  // The whole line: a path cut to fit a buffer would name another file.
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty() || !lm_file_readable(line.c_str())) return false;
  if (line.size() >= size) {
    std::fprintf(stderr, "corvantix: %s names a path of %zu bytes, longer than the %zu the launcher holds; not used\n",
                 file, line.size(), size - 1);
    return false;
  }
  safe_copy(out, size, line.c_str());
  return true;
}

}  // namespace

bool lm_try_cached_rom_name(const char* sidecar, char* out, size_t size) {
  if (lm_empty(sidecar)) return false;
  // A sidecar named by itself is the one beside the program, and only that one: the working
  // folder may be anyone's, and a file there must not choose the disc (nor be named twice).
  const bool bare = !std::strchr(sidecar, '/') && !std::strchr(sidecar, '\\');
  if (!bare) return first_line_names_file(sidecar, out, size);
  const std::string prog = lm_program_dir();
  return !prog.empty() &&
         first_line_names_file(lm_cache_candidate_path(prog.substr(0, prog.size() - 1).c_str(), sidecar).c_str(), out,
                               size);
}

bool lm_same_cache_name(const char* a, const char* b) {
  return lps_streq_ci(lm_path_file_name(a), lm_path_file_name(b));
}

bool lm_copy_open_files(FILE* from, FILE* to) {
  bool ok = from && to;
  if (ok) {
    char buf[8192];
    for (;;) {
      const size_t got = std::fread(buf, 1, sizeof buf, from);
      if (got && std::fwrite(buf, 1, got, to) != got) {
        ok = false;
        break;
      }
      if (got < sizeof buf) {
        if (std::ferror(from)) ok = false;
        break;
      }
    }
  }
  if (from && std::fclose(from) != 0) ok = false;
  if (to && std::fclose(to) != 0) ok = false;
  return ok;
}

void lm_import_file_atomic(const char* source, const char* destination) {
  if (lm_empty(destination)) return;
  // An import another copy of the program has under way under the fixed name older versions
  // use is left alone.
  struct stat busy {};
  if (::lstat((std::string(destination) + ".import.tmp").c_str(), &busy) == 0) return;
  FILE* src = lm_fopen(source, "rb");
  if (!src) return;
  // A private temporary of this import (random name, created exclusively): an import already
  // under way, a stale one or anything planted beside the destination is never written through.
  cvx::platform::PrivateTemporary imported;
  const int fd = imported.create(destination, nullptr, std::string(destination) + ".import.tmp", 0600)
                     ? ::dup(imported.fd())
                     : -1;
  FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    if (fd >= 0) ::close(fd);
    std::fclose(src);
    return;
  }
  if (!lm_copy_open_files(src, out)) return;
  const std::string bak = std::string(destination) + ".bak";
  FILE* old = std::fopen(destination, "rb");
  if (old) {
    // The backup replaces an earlier one whole, through a private temporary: a link planted at
    // the backup's name is replaced, never written through.
    cvx::platform::PrivateTemporary backup_tmp;
    const int bfd = backup_tmp.create(bak) ? ::dup(backup_tmp.fd()) : -1;
    FILE* backup = bfd >= 0 ? fdopen(bfd, "wb") : nullptr;
    if (!backup && bfd >= 0) ::close(bfd);
    if (!backup || !lm_copy_open_files(old, backup) || !backup_tmp.commit(true)) {
      if (!backup) std::fclose(old);
      return;
    }
  } else if (errno != ENOENT) {
    return;
  }
  (void)imported.commit(true);
}

std::string lm_plain_path(const char* path) {
  if (lm_empty(path)) return {};
  std::string out;
  const bool absolute = path[0] == '/';
  size_t i = 0;
  const std::string text = path;
  while (i <= text.size()) {
    const size_t end = text.find('/', i);
    const std::string part = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (!part.empty() && part != ".") out += (out.empty() ? (absolute ? "/" : "") : "/") + part;
    if (end == std::string::npos) break;
    i = end + 1;
  }
  if (out.empty()) return absolute ? "/" : ".";
  return out;
}
