#include "base/identity_digest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/process_info.h"
#include "base/hash_sha256.h"
#include "platform/regular_file.h"

namespace {

constexpr std::size_t kHexSize = 65;
constexpr std::size_t kFileChunk = 64 * 1024;
// Executable paths that do not fit this are refused instead of hashed under a cut name.
constexpr std::size_t kExePathCapacity = 1024;
constexpr std::size_t kMaxConfigEntries = 512;

// Variables that differ between runs of one configuration: where to save or resume, which slot
// to load, and the route file (identified by its contents instead).
constexpr std::string_view kExcluded[] = {
    "PSX_INPUT_ROUTE_FILE",    "PSX_TAS_SAVE_STATE_AT",           "PSX_TAS_SAVE_STATE_PATH",
    "PSX_TAS_RESUME_STATE",    "PSX_TAS_RESUME_MANIFEST",         "PSX_TAS_RESUME_COMPATIBLE_BUILD",
    "PSX_TAS_PERTURB_RESTORE", "PSX_LOAD_SLOT",
};

// Filled by the first success and never cleared. No lock: callers that may fill them run on one
// thread.
char g_exe_hex[kHexSize];
char g_route_hex[kHexSize];

void copy_hex(char* out_hex, const char* hex) { std::memcpy(out_hex, hex, kHexSize); }

bool excluded(std::string_view name) {
  return std::find(std::begin(kExcluded), std::end(kExcluded), name) != std::end(kExcluded);
}

// Fills `cache` from the file on success. `out_hex` was cleared by the caller.
int hash_into_cache(const char* path, char* cache, char* out_hex) {
  char hex[kHexSize];
  if (source_stateio_file_sha256(path, hex) == 0) return 0;
  copy_hex(cache, hex);
  copy_hex(out_hex, hex);
  return 1;
}

}  // namespace

extern "C" int source_stateio_file_sha256(const char* path, char out_hex[65]) {
  if (out_hex == nullptr) return 0;
  out_hex[0] = '\0';
  if (path == nullptr || path[0] == '\0') return 0;

  std::FILE* file = cvx::platform::open_regular_file(path);
  if (file == nullptr) return 0;
  const auto buffer = std::make_unique<unsigned char[]>(kFileChunk);
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  for (;;) {
    const std::size_t got = std::fread(buffer.get(), 1, kFileChunk, file);
    if (got > 0) psx_sha256_update(&ctx, buffer.get(), got);
    if (got < kFileChunk) break;
  }
  const bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  if (read_error) return 0;

  std::uint8_t digest[32];
  psx_sha256_final(&ctx, digest);
  psx_sha256_to_hex(digest, out_hex);
  return 1;
}

extern "C" int source_stateio_exe_sha256(char out_hex[65]) {
  if (out_hex == nullptr) return 0;
  if (g_exe_hex[0] != '\0') {
    copy_hex(out_hex, g_exe_hex);
    return 1;
  }
  out_hex[0] = '\0';
  const auto exe = cvx::platform::executable_path(kExePathCapacity);
  if (exe.status != cvx::platform::ExecutablePathStatus::ok) return 0;
  return hash_into_cache(exe.path.c_str(), g_exe_hex, out_hex);
}

extern "C" void source_stateio_identity_reset_for_test(void) {
  g_exe_hex[0] = '\0';
  g_route_hex[0] = '\0';
}

extern "C" int source_stateio_route_sha256(char out_hex[65]) {
  if (out_hex == nullptr) return 0;
  if (g_route_hex[0] != '\0') {
    copy_hex(out_hex, g_route_hex);
    return 1;
  }
  out_hex[0] = '\0';
  // Unset or empty leaves the cache empty, so a later call, after the variable is set, retries.
  const auto route = cvx::platform::env_get("PSX_INPUT_ROUTE_FILE");
  if (!route || route->empty()) return 0;
  return hash_into_cache(route->c_str(), g_route_hex, out_hex);
}

extern "C" int source_stateio_config_digest_hex(char out_hex[65]) {
  if (out_hex == nullptr) return 0;
  out_hex[0] = '\0';

  std::vector<std::string> taken;
  for (std::string& entry : cvx::platform::environment_snapshot()) {
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view name(entry.data(), eq);
    if (name.size() < 4 || name.substr(0, 4) != "PSX_" || excluded(name)) continue;
    if (taken.size() == kMaxConfigEntries) return 0;
    taken.push_back(std::move(entry));
  }
  // Sorting makes the digest independent of the order in which variables were set. Byte order
  // (std::string compares as unsigned char) keeps it independent of the locale too.
  std::sort(taken.begin(), taken.end());

  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  for (const std::string& entry : taken) {
    psx_sha256_update(&ctx, entry.data(), entry.size());
    psx_sha256_update(&ctx, "\n", 1);
  }
  std::uint8_t digest[32];
  psx_sha256_final(&ctx, digest);
  psx_sha256_to_hex(digest, out_hex);
  return 1;
}

extern "C" int source_stateio_config_digest_accepts(const char* expected_hex) {
  if (expected_hex == nullptr) return 0;
  char current[kHexSize];
  if (source_stateio_config_digest_hex(current) == 0) return 0;
  return std::strcmp(expected_hex, current) == 0 ? 1 : 0;
}
