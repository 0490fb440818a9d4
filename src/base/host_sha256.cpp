#include "base/host_sha256.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include <openssl/evp.h>

#include "base/hash_sha256.h"

namespace CorvantixV4 {
namespace {

constexpr const char* kCryptoLibrary = "libcrypto.so.3";
// Pieces handed to the library stay well inside every size type it may use internally.
constexpr std::uint64_t kMaxPiece = 0x40000000;

HostSha256 g_table{};
std::once_flag g_bind_once;

void release_process_table() { HostSha256::release(g_table); }

}  // namespace

void HostSha256::bind(HostSha256& table, const char* library_name) {
  table = HostSha256{};
  table.library = cvx::platform::dynlib_open(library_name);
  if (table.library == nullptr) return;

  using cvx::platform::dynlib_function;
  table.get_digest_by_name =
      dynlib_function<GetDigestByNameFn>(table.library, "EVP_get_digestbyname");
  table.md_ctx_new = dynlib_function<MdCtxNewFn>(table.library, "EVP_MD_CTX_new");
  table.digest_init = dynlib_function<DigestInitFn>(table.library, "EVP_DigestInit_ex");
  table.digest_update = dynlib_function<DigestUpdateFn>(table.library, "EVP_DigestUpdate");
  table.digest_final = dynlib_function<DigestFinalFn>(table.library, "EVP_DigestFinal_ex");
  table.md_ctx_free = dynlib_function<MdCtxFreeFn>(table.library, "EVP_MD_CTX_free");
  if (table.get_digest_by_name == nullptr || table.md_ctx_new == nullptr ||
      table.digest_init == nullptr || table.digest_update == nullptr ||
      table.digest_final == nullptr || table.md_ctx_free == nullptr) {
    return;
  }
  // Null when the library's configuration does not offer SHA-256 (a restricted provider set).
  table.algorithm = table.get_digest_by_name("SHA256");
}

void HostSha256::release(HostSha256& table) {
  // The algorithm object belongs to the library and is not freed separately.
  table.algorithm = nullptr;
  cvx::platform::dynlib_close(table.library);
  table = HostSha256{};
}

const HostSha256* HostSha256::api() {
  std::call_once(g_bind_once, [] {
    bind(g_table, kCryptoLibrary);
    std::atexit(release_process_table);
  });
  return &g_table;
}

void host_sha256_compute(const HostSha256& table, const void* data, std::uint64_t length,
                         std::uint8_t out[32]) {
  if (table.algorithm == nullptr) {
    psx_sha256_compute(data, length, out);
    return;
  }
  evp_md_ctx_st* ctx = table.md_ctx_new();
  bool ok = ctx != nullptr && table.digest_init(ctx, table.algorithm, nullptr) == 1;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::uint64_t left = length; ok && left > 0;) {
    const std::uint64_t piece = left < kMaxPiece ? left : kMaxPiece;
    ok = table.digest_update(ctx, p, static_cast<std::size_t>(piece)) == 1;
    p += piece;
    left -= piece;
  }
  unsigned int size = 0;
  ok = ok && table.digest_final(ctx, out, &size) == 1 && size == 32;
  if (ctx != nullptr) table.md_ctx_free(ctx);
  if (!ok) psx_sha256_compute(data, length, out);
}

void host_sha256_compute(const void* data, std::uint64_t length, std::uint8_t out[32]) {
  host_sha256_compute(*HostSha256::api(), data, length, out);
}

namespace {
std::atomic<int> g_file_hash_failure_at{-1};
}

void testing::set_file_hash_library_failure(int at_piece) { g_file_hash_failure_at = at_piece; }

}  // namespace CorvantixV4

namespace {

constexpr std::size_t kFileChunk = 1u << 20;

// The library's algorithm and hash object for one file, released on every path.
struct NativeHash {
  EVP_MD* algorithm = nullptr;
  EVP_MD_CTX* hash = nullptr;
  NativeHash() = default;
  NativeHash(const NativeHash&) = delete;
  NativeHash& operator=(const NativeHash&) = delete;
  ~NativeHash() {
    if (hash != nullptr) EVP_MD_CTX_free(hash);
    if (algorithm != nullptr) EVP_MD_free(algorithm);
  }
};

// Hashes the rest of the stream with libcrypto. False means the caller must fall back: the
// library failed or the stream stopped other than at a clean end of file.
bool hash_with_library(std::ifstream& in, char* buffer, std::uint8_t out[32]) {
  const int fail_at = CorvantixV4::g_file_hash_failure_at.load();
  if (fail_at == 0) return false;
  NativeHash native;
  native.algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (native.algorithm == nullptr) return false;
  native.hash = EVP_MD_CTX_new();
  if (native.hash == nullptr || EVP_DigestInit_ex(native.hash, native.algorithm, nullptr) != 1) {
    return false;
  }
  for (int piece = 1;; ++piece) {
    in.read(buffer, static_cast<std::streamsize>(kFileChunk));
    const std::streamsize got = in.gcount();
    if (got > 0) {
      if (piece == fail_at) return false;
      if (EVP_DigestUpdate(native.hash, buffer, static_cast<std::size_t>(got)) != 1) return false;
    }
    if (in.eof() && !in.bad()) {
      unsigned int size = 0;
      return EVP_DigestFinal_ex(native.hash, out, &size) == 1 && size == 32;
    }
    if (!in) return false;
  }
}

}  // namespace

PsxFileHashResult psx_sha256_file(const std::filesystem::path& path, std::uint8_t out[32]) {
  // The stream gets a buffer as large as the reads, so each read is one system call.
  const auto stream_buffer = std::make_unique<char[]>(kFileChunk);
  std::ifstream in;
  in.rdbuf()->pubsetbuf(stream_buffer.get(), static_cast<std::streamsize>(kFileChunk));
  in.open(path, std::ios::binary);
  if (!in.is_open()) return PSX_FILE_HASH_OPEN_FAILED;

  const auto buffer = std::make_unique<char[]>(kFileChunk);
  std::uint8_t digest[32];
  if (hash_with_library(in, buffer.get(), digest)) {
    std::memcpy(out, digest, sizeof digest);
    return PSX_FILE_HASH_OK;
  }

  // Fallback: start again from the first byte with the own implementation, unless the stream
  // itself is broken, in which case another pass would fail the same way.
  if (in.bad()) return PSX_FILE_HASH_READ_FAILED;
  in.clear();
  in.seekg(0, std::ios::beg);
  if (!in) return PSX_FILE_HASH_READ_FAILED;
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  for (;;) {
    in.read(buffer.get(), static_cast<std::streamsize>(kFileChunk));
    const std::streamsize got = in.gcount();
    if (got > 0) psx_sha256_update(&ctx, buffer.get(), static_cast<std::uint64_t>(got));
    if (in.bad()) return PSX_FILE_HASH_READ_FAILED;
    if (in.eof()) break;
    if (!in) return PSX_FILE_HASH_READ_FAILED;
  }
  psx_sha256_final(&ctx, out);
  return PSX_FILE_HASH_OK;
}
