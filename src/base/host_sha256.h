#pragma once
// SHA-256 through the platform's cryptography library (OpenSSL's libcrypto), bound at run time
// so the runtime still works where the library is missing or refuses SHA-256: every user then
// falls back to the own implementation (base/hash_sha256.h) with identical results.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/dynlib.h"

// libcrypto's own type tags, so the entry points keep their real signatures without making
// every includer see OpenSSL's headers.
struct evp_md_ctx_st;
struct evp_md_st;
struct engine_st;

namespace CorvantixV4 {

struct HostSha256 {
  using GetDigestByNameFn = const evp_md_st* (*)(const char* name);
  using MdCtxNewFn = evp_md_ctx_st* (*)();
  using DigestInitFn = int (*)(evp_md_ctx_st* ctx, const evp_md_st* type, engine_st* impl);
  using DigestUpdateFn = int (*)(evp_md_ctx_st* ctx, const void* data, std::size_t count);
  using DigestFinalFn = int (*)(evp_md_ctx_st* ctx, unsigned char* out, unsigned int* size);
  using MdCtxFreeFn = void (*)(evp_md_ctx_st* ctx);

  // The loaded library; null when it could not be loaded.
  cvx::platform::LibraryHandle library;
  // The SHA-256 algorithm; null when any step of the binding failed, which tells every user to
  // take the own implementation.
  const evp_md_st* algorithm;
  // Entry points: algorithm lookup, then the hash object's life cycle.
  GetDigestByNameFn get_digest_by_name;  // EVP_get_digestbyname
  MdCtxNewFn md_ctx_new;                 // EVP_MD_CTX_new
  DigestInitFn digest_init;              // EVP_DigestInit_ex
  DigestUpdateFn digest_update;          // EVP_DigestUpdate
  DigestFinalFn digest_final;            // EVP_DigestFinal_ex
  MdCtxFreeFn md_ctx_free;               // EVP_MD_CTX_free

  // The process-wide table. The first call binds it to libcrypto (one thread binds, concurrent
  // first callers wait) and registers its release at exit; later calls return it at once.
  static const HostSha256* api();

  // Binds a caller-owned table to the named library with the same steps as api(). Tests use it
  // with a library that does not exist, or lacks the entry points, to reach the fallback.
  static void bind(HostSha256& table, const char* library_name);
  // Releases what bind() acquired and zeroes the table.
  static void release(HostSha256& table);
};

// One-shot digest through the process-wide table, falling back to psx_sha256_compute when the
// table is unbound or any library call fails.
void host_sha256_compute(const void* data, std::uint64_t length, std::uint8_t out[32]);
// The same through a given table.
void host_sha256_compute(const HostSha256& table, const void* data, std::uint64_t length,
                         std::uint8_t out[32]);

namespace testing {
// Makes psx_sha256_file's library path fail so tests reach its fallback: a negative value
// (the default) never fails, 0 fails the algorithm lookup, n > 0 fails the n-th piece handed to
// the library, after n - 1 pieces of the file have been consumed.
void set_file_hash_library_failure(int at_piece);
}  // namespace testing

}  // namespace CorvantixV4

enum PsxFileHashResult : int {
  PSX_FILE_HASH_OK = 0,           // digest written
  PSX_FILE_HASH_OPEN_FAILED = 1,  // the file could not be opened
  PSX_FILE_HASH_READ_FAILED = 2,  // a read or seek failed; digest not written
};

// SHA-256 of a file's contents, read in 1 MiB pieces, through libcrypto when it works and the
// own implementation otherwise. `out` is untouched unless the result is PSX_FILE_HASH_OK.
PsxFileHashResult psx_sha256_file(const std::filesystem::path& path, std::uint8_t out[32]);
