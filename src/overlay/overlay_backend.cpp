#include "overlay/overlay_backend.h"
#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "base/identity_digest.h"
#include "base/host_paths.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int> s_active{OVERLAY_BACKEND_AUTO};

// The shared store's lock: opened once per process and held until exit. A shared flock keeps
// cooperating writers (which take it exclusively to repair or replace the store) out while this
// process may run the compiler; it is advisory, so it guards only against such writers.
struct StoreLock {
  std::mutex mutex;
  int fd = -1;
  std::string path;
};
StoreLock& store_lock() {
  static StoreLock lock;  // initialised once, safely against concurrent first use
  return lock;
}

[[noreturn]] void corrupt(const fs::path& named) {
  throw std::runtime_error("shared overlay compiler unavailable or corrupt: " + named.string() +
                           "; repair or reinstall the shared compiler store, or rebuild as portable");
}

bool lower_hex(const std::string& s, std::size_t n) {
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::strchr("0123456789abcdef", s[i]) || s[i] == '\0') return false;
  return true;
}

std::string file_sha256(const fs::path& p) {
  char hex[65] = {};
  if (!source_stateio_file_sha256(p.c_str(), hex)) return {};
  return hex;
}

bool regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

fs::path portable_compiler(const fs::path& folder, const std::string& configured) {
  if (configured.empty()) return {};
  fs::path p(configured);
  if (!(p.has_root_name() && p.has_root_directory()) && !p.is_absolute()) p = folder / p;
  std::error_code ec;
  const fs::path abs = fs::absolute(p, ec);
  if (ec) return {};
  const fs::path norm = abs.lexically_normal();
  return regular(norm) ? norm : fs::path();
}

fs::path store_compiler(const fs::path& folder, const fs::path& marker, const std::string& configured) {
  // 1. The marker: 64 lower-case hexadecimal digits and one line feed, nothing else.
  std::error_code ec;
  const auto size = fs::file_size(marker, ec);
  if (ec || size != 65) corrupt(marker);
  std::ifstream m(marker, std::ios::binary);
  std::string identity, more;
  if (!m || !std::getline(m, identity) || identity.size() != 64 || !lower_hex(identity, 64)) corrupt(marker);
  if (std::getline(m, more)) corrupt(marker);

  // 2. The compiler: an absolute bin/clang.
  const fs::path compiler(configured);
  if (configured.empty() || !CorvantixV4::host_path_is_absolute(compiler) || compiler.filename() != "clang" ||
      compiler.parent_path().filename() != "bin")
    corrupt(folder / "compiler.txt");

  // 3. The store folder is named after the identity.
  const fs::path store = compiler.parent_path().parent_path();
  if (store.filename().string() != "overlay-clang-" + identity) corrupt(store);

  // 4. The lock, once per process.
  StoreLock& lock = store_lock();
  {
    std::lock_guard<std::mutex> hold(lock.mutex);
    if (lock.fd < 0) {
      const std::string lock_path = store.string() + ".lock";
      const int fd = cvx::platform::open_lock_file(lock_path, nullptr, O_RDONLY);
      if (fd < 0) corrupt(lock_path);
      if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        corrupt(lock_path);
      }
      lock.fd = fd;
      lock.path = lock_path;
    }
  }

  // 5. The list's own digest is the identity.
  const fs::path sums = store / "SHA256SUMS.txt";
  if (file_sha256(sums) != identity) corrupt(sums);

  // 6. Every line: digest, two blanks, a clean relative path in strictly ascending order, and
  // the named file matches its digest.
  std::ifstream in(sums, std::ios::binary);
  if (!in) corrupt(sums);
  std::string line, previous;
  bool first = true, has_compiler = false;
  while (std::getline(in, line)) {
    if (line.size() <= 66 || line[64] != ' ' || line[65] != ' ' || !lower_hex(line, 64)) corrupt(sums);
    const std::string rel = line.substr(66);
    const fs::path rp(rel);
    if ((rp.has_root_name() && rp.has_root_directory()) || rp.is_absolute() || rel.find('\\') != std::string::npos ||
        rel.find(':') != std::string::npos || rp.lexically_normal().generic_string() != rel)
      corrupt(sums);
    for (const fs::path& part : rp)
      if (part == "..") corrupt(sums);
    if (!first && !(rel > previous)) corrupt(sums);
    first = false;
    previous = rel;
    const fs::path file = store / rp;
    if (!regular(file) || file_sha256(file) != line.substr(0, 64)) corrupt(file);
    if (rel == "bin/clang") has_compiler = true;
  }
  // 7. The compiler is among the verified files and the whole list was read.
  if (!has_compiler || in.bad()) corrupt(sums);
  return compiler;
}

}  // namespace

extern "C" {

const char* overlay_backend_name(int backend) {
  switch (backend) {
    case OVERLAY_BACKEND_GCC: return "gcc";
    case OVERLAY_BACKEND_TCC: return "tcc";
    case OVERLAY_BACKEND_AUTO_NO_GCC: return "auto-no-gcc";
    default: return "auto";
  }
}

int overlay_backend_resolve(const char* preference, int gcc_available) {
  std::string rule = "auto";
  if (preference && (!std::strcmp(preference, "gcc") || !std::strcmp(preference, "tcc") ||
                     !std::strcmp(preference, "auto-no-gcc")))
    rule = preference;
  if (const char* over = std::getenv("PSX_OVERLAY_BACKEND"); over && *over) {
    if (!std::strcmp(over, "gcc") || !std::strcmp(over, "tcc") || !std::strcmp(over, "auto-no-gcc") ||
        !std::strcmp(over, "auto"))
      rule = over;
  }
  int result;
  if (rule == "gcc") result = OVERLAY_BACKEND_GCC;
  else if (rule == "tcc" || rule == "auto-no-gcc") result = OVERLAY_BACKEND_TCC;
  else result = gcc_available ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
  s_active = result;
  return result;
}

int overlay_backend_active(void) { return s_active.load(); }

}  // extern "C"

namespace cvx::overlay {

fs::path resolve_overlay_compiler_path(const fs::path& folder, const std::string& configured) {
  const fs::path marker = folder / "compiler-store.sha256";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(marker, ec))) return portable_compiler(folder, configured);
  return store_compiler(folder, marker, configured);
}

void overlay_compiler_store_reset_for_tests() {
  StoreLock& lock = store_lock();
  std::lock_guard<std::mutex> hold(lock.mutex);
  if (lock.fd >= 0) ::close(lock.fd);
  lock.fd = -1;
  lock.path.clear();
  s_active = OVERLAY_BACKEND_AUTO;
}

bool overlay_compiler_store_locked(std::string* lock_path) {
  StoreLock& lock = store_lock();
  std::lock_guard<std::mutex> hold(lock.mutex);
  if (lock_path) *lock_path = lock.path;
  return lock.fd >= 0;
}

}  // namespace cvx::overlay
