#include "overlay/overlay_backend.h"
#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "base/hash_sha256.h"
#include "platform/end_request.h"
#include "platform/regular_file.h"
#include "base/host_paths.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int> s_active{OVERLAY_BACKEND_AUTO};

// The shared store's lock: taken once per process and held until exit. A shared hold keeps
// cooperating writers (which take it exclusively to repair or replace the store) out while this
// process may run the compiler; it is advisory, so it guards only against such writers. It is
// the program's one lock helper in its shared mode: another account holding the lock does not
// keep this start from the store (its hold is replaced where the folder allows, else the store
// is used without the guard, and either is said).
struct StoreLock {
  std::mutex mutex;
  cvx::platform::HeldLock held;
  bool taken = false;  // held, or the store is used without its guard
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

// The store's files are hashed while start-up waits for them (a compiler's files run to
// hundreds of megabytes): a signal ends the hash between two reads, and the verification with it.
[[noreturn]] void stopped(int sig) {
  throw std::runtime_error("the shared overlay compiler's verification was " + cvx::platform::stopped_words(sig));
}

std::string file_sha256(const fs::path& p) {
  std::FILE* f = cvx::platform::open_regular_file(p.string());
  if (!f) return {};
  constexpr std::size_t kChunk = 1u << 20;
  const auto buffer = std::make_unique<unsigned char[]>(kChunk);
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  for (;;) {
    if (const int sig = cvx::platform::end_request()) {
      std::fclose(f);
      stopped(sig);
    }
    const std::size_t got = std::fread(buffer.get(), 1, kChunk, f);
    if (got > 0) psx_sha256_update(&ctx, buffer.get(), got);
    if (got < kChunk) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return {};
  std::uint8_t digest[32];
  char hex[65] = {};
  psx_sha256_final(&ctx, digest);
  psx_sha256_to_hex(digest, hex);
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
    if (!lock.taken) {
      const std::string lock_path = store.string() + ".lock";
      std::string why;
      switch (lock.held.acquire(lock_path, &why, 0, {}, cvx::platform::HeldLock::Mode::kShared)) {
        case cvx::platform::HeldLock::Result::kHeld: break;
        // A writer of this account is repairing or replacing the store; or no lock can be made.
        case cvx::platform::HeldLock::Result::kBusy:
        case cvx::platform::HeldLock::Result::kFailed: corrupt(lock_path);
        case cvx::platform::HeldLock::Result::kNoLocks:
        case cvx::platform::HeldLock::Result::kForeign:
          std::fprintf(stderr, "corvantix: %s; the shared overlay compiler is used without its lock\n", why.c_str());
          std::fflush(stderr);
          break;
      }
      lock.taken = true;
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
  lock.held.release();
  lock.taken = false;
  s_active = OVERLAY_BACKEND_AUTO;
}

bool overlay_compiler_store_locked(std::string* lock_path) {
  StoreLock& lock = store_lock();
  std::lock_guard<std::mutex> hold(lock.mutex);
  if (lock_path) *lock_path = lock.held.path();
  return lock.held.held();
}

}  // namespace cvx::overlay
