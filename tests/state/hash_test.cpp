// Hash helpers checked against independent implementations: python's zlib for CRC-32 and
// coreutils' sha256sum for SHA-256, both run on the same bytes written to temporary files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/hash_crc32.h"
#include "base/hash_sha256.h"
#include "base/host_sha256.h"
#include "base/identity_digest.h"
#include "platform/env.h"

#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

using Digest = std::array<std::uint8_t, 32>;

// Used where an empty file goes through psx_sha256_file, once through the library and once through
// the fallback.
const std::string kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

using cvx_test::TempDir;

// Deterministic, non-repeating test bytes.
std::vector<std::uint8_t> pattern_bytes(std::size_t n, std::uint32_t seed = 0x9E3779B9u) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = seed;
  for (auto& b : out) {
    // One xorshift step on 32 bits. It maps nonzero states to nonzero states, so the seed must not
    // be zero: a zero seed would give nothing but zero bytes.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The top byte of the state is the output, so each byte costs one full step and equal seeds
    // give equal prefixes whatever n is.
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

// Replaces any existing content, which the route test relies on when it rewrites its file. The
// stream closes on return, so other processes started afterwards see all the bytes. A failed
// assertion leaves only this helper, not the calling test.
void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << p;
}

// Single quotes keep the shell from splitting on spaces or expanding characters such as $, so s
// must not contain a single quote itself.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command and returns its standard output, or nothing when it failed.
std::optional<std::string> run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // The output is read to its end before the exit status is collected. A nonzero status, which
  // includes the shell not finding the program, discards whatever was read.
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// sha256sum's hex digest of each file, in order.
std::vector<std::string> sha256sum(const std::vector<fs::path>& files) {
  // All files go to one process, and the order of the arguments is what ties each output line to
  // its file.
  std::string command = "sha256sum";
  for (const auto& f : files) command += " " + quote(f.string());
  const auto out = run(command);
  EXPECT_TRUE(out.has_value()) << command;
  std::vector<std::string> digests;
  // A failed command is treated as empty output, so the count check below reports it too. Each
  // line starts with the 64 hex digits, followed by the file name, which is cut off.
  std::istringstream lines(out.value_or(""));
  std::string line;
  while (std::getline(lines, line)) digests.push_back(line.substr(0, 64));
  EXPECT_EQ(digests.size(), files.size());
  // Callers index the result without checking it. After a failure the missing entries become empty
  // strings, which equal no digest, so the comparison fails instead of reading out of bounds.
  digests.resize(files.size());
  return digests;
}

std::string hex(const Digest& d) {
  // 64 hex digits for 32 bytes, plus the terminating zero.
  char text[65];
  psx_sha256_to_hex(d.data(), text);
  return text;
}

// Serves as the expected value in later tests; it is itself compared with sha256sum in
// MatchesSha256sumAcrossPaddingBoundaries.
Digest own_sha256(const std::vector<std::uint8_t>& bytes) {
  Digest d{};
  psx_sha256_compute(bytes.data(), bytes.size(), d.data());
  return d;
}

// Sets or unsets an environment variable for one scope and restores the earlier state.
class ScopedEnv {
 public:
  // A null value removes the variable, while an empty string sets it to empty; the tests depend on
  // that difference.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old text is copied before the change, because the pointer from getenv may no longer be
    // valid after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // An empty optional means the variable did not exist and is removed again; a variable that
  // existed with empty text gets its empty text back. Nested scopes on one name unwind correctly
  // because destruction runs in reverse order.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  // A copy would restore the variable a second time, possibly after other code had set it anew.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Names the digest must ignore, compared as whole names and not as prefixes. The tests use the
// list both to filter the environment and to set each name in turn, so it has to stay in step with
// the digest code.
const std::vector<std::string>& excluded_names() {
  static const std::vector<std::string> names = {
      "PSX_INPUT_ROUTE_FILE",    "PSX_TAS_SAVE_STATE_AT",
      "PSX_TAS_SAVE_STATE_PATH", "PSX_TAS_RESUME_STATE",
      "PSX_TAS_RESUME_MANIFEST", "PSX_TAS_RESUME_COMPATIBLE_BUILD",
      "PSX_TAS_PERTURB_RESTORE", "PSX_LOAD_SLOT"};
  return names;
}

// The environment entries the configuration digest is defined over, found independently.
std::vector<std::string> qualifying_entries() {
  std::vector<std::string> out;
  for (const auto& entry : cvx::platform::environment_snapshot()) {
    // Splits at the first equals sign, so a value may contain more of them: PSX_A=b=c has the name
    // PSX_A.
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = entry.substr(0, eq);
    // rfind with start position 0 is a prefix test. The bare name "PSX_" passes it as well.
    if (name.rfind("PSX_", 0) != 0) continue;
    const auto& ex = excluded_names();
    if (std::find(ex.begin(), ex.end(), name) != ex.end()) continue;
    out.push_back(entry);
  }
  return out;
}

std::string config_digest() {
  char text[65];
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(source_stateio_config_digest_hex(text), 1);
  return text;
}

// ---------------------------------------------------------------------------------------------
// CRC-32

TEST(Crc32, CheckValueAndEmptyInput) {
  // The published check value of the common CRC-32, which fixes polynomial, bit order, start value
  // and final inversion at once.
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
  // crc32_update works on the raw register without any inversion, so zero bytes hand the register
  // back unchanged, even with a null pointer.
  EXPECT_EQ(crc32_update(0x12345678u, nullptr, 0), 0x12345678u);
}

TEST(Crc32, ChainedPiecesEqualOneShotAtEverySplitAndAlignment) {
  const auto bytes = pattern_bytes(203);
  const std::uint32_t whole = crc32_compute(bytes.data(), bytes.size());
  // Every two-way split, so each remainder length and each start alignment of the eight-byte
  // path is exercised.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    // Chaining needs the inversions that crc32_compute does itself: start from all ones and
    // complement the end value. With no data this gives ~0xFFFFFFFF = 0, the same as the one-shot
    // result for empty input.
    std::uint32_t crc = 0xFFFFFFFFu;
    crc = crc32_update(crc, bytes.data(), cut);
    // At the last cut, 203, this passes a pointer just past the end with length 0, which must be
    // harmless.
    crc = crc32_update(crc, bytes.data() + cut, bytes.size() - cut);
    ASSERT_EQ(~crc, whole) << "cut at " << cut;
  }
  // Uneven many-piece chains.
  for (std::size_t step : {1u, 3u, 7u, 9u, 17u, 64u}) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      // The last piece is shortened to what is left: with step 64 the 203 bytes go in as 64, 64,
      // 64 and 11.
      crc = crc32_update(crc, bytes.data() + at, std::min(step, bytes.size() - at));
    }
    EXPECT_EQ(~crc, whole) << "step " << step;
  }
}

TEST(Crc32, MatchesPythonZlib) {
  TempDir dir;
  std::vector<std::vector<std::uint8_t>> buffers;
  for (std::size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 255u, 1000u, 65537u}) {
    // The seed depends on the length, so a shorter buffer is not simply the start of a longer one.
    // The product wraps modulo 2^32.
    buffers.push_back(pattern_bytes(n, static_cast<std::uint32_t>(n) * 2654435761u + 1));
  }
  buffers.push_back(std::vector<std::uint8_t>(4096, 0x00));
  buffers.push_back(std::vector<std::uint8_t>(4099, 0xFF));

  // The script prints one decimal number per argument, in argument order. It uses double quotes
  // inside because the shell sees the whole script in single quotes.
  std::string command = R"(python3 -c 'import sys, zlib
for f in sys.argv[1:]: print(zlib.crc32(open(f, "rb").read()))')";
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const fs::path file = dir.path() / ("buf" + std::to_string(i));
    write_file(file, buffers[i]);
    command += " " + quote(file.string());
  }
  const auto out = run(command);
  ASSERT_TRUE(out.has_value()) << "python3 is needed for this test";
  std::istringstream lines(*out);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    // Wide enough for the full unsigned 32-bit range that zlib.crc32 prints.
    std::uint64_t expected = 0;
    ASSERT_TRUE(lines >> expected) << "python printed too few values";
    EXPECT_EQ(crc32_compute(buffers[i].data(), buffers[i].size()), expected)
        << "buffer " << i << " of " << buffers[i].size() << " bytes";
  }
}

// ---------------------------------------------------------------------------------------------
// SHA-256

TEST(Sha256, MatchesSha256sumAcrossPaddingBoundaries) {
  TempDir dir;
  // Padding adds at least 9 bytes: one marker byte and an 8-byte length. So 55 bytes still fit one
  // 64-byte block (55 + 9 = 64) while 56 need a second, and 119 and 120 do the same at 128. The
  // last length makes the file functions work through several megabytes.
  const std::vector<std::size_t> lengths = {
      0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 3 * 1024 * 1024 + 77};
  std::vector<fs::path> files;
  std::vector<std::vector<std::uint8_t>> buffers;
  for (std::size_t n : lengths) {
    // For length 0 the vector's data pointer may be null, so the in-memory functions are also
    // tried with that.
    buffers.push_back(pattern_bytes(n, static_cast<std::uint32_t>(n) + 7));
    files.push_back(dir.path() / ("len" + std::to_string(n)));
    write_file(files.back(), buffers.back());
  }
  const auto expected = sha256sum(files);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    SCOPED_TRACE("length " + std::to_string(lengths[i]));
    EXPECT_EQ(hex(own_sha256(buffers[i])), expected[i]);

    Digest via_host{};
    // The same bytes now take the other routes: the host library's table, the file reader, and the
    // text interface that reports success as 1. All must agree with sha256sum.
    CorvantixV4::host_sha256_compute(buffers[i].data(), buffers[i].size(), via_host.data());
    EXPECT_EQ(hex(via_host), expected[i]);

    Digest via_file{};
    EXPECT_EQ(psx_sha256_file(files[i], via_file.data()), PSX_FILE_HASH_OK);
    EXPECT_EQ(hex(via_file), expected[i]);

    char text[65];
    EXPECT_EQ(source_stateio_file_sha256(files[i].c_str(), text), 1);
    EXPECT_EQ(std::string(text), expected[i]);
  }
}

TEST(Sha256, PiecewiseUpdatesEqualOneShot) {
  const auto bytes = pattern_bytes(301);
  const Digest whole = own_sha256(bytes);
  // Piece sizes that leave the block buffer partly filled, exactly full, or straddle blocks.
  for (std::size_t step : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 128u}) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      psx_sha256_update(&ctx, bytes.data() + at, std::min(step, bytes.size() - at));
    }
    Digest d{};
    psx_sha256_final(&ctx, d.data());
    EXPECT_EQ(d, whole) << "step " << step;
  }
}

TEST(Sha256, FinalLeavesContextUsableForFurtherInput) {
  const auto bytes = pattern_bytes(150);
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  psx_sha256_update(&ctx, bytes.data(), 60);
  Digest prefix{};
  // Finishing must not disturb the running state. If padding were applied to the context itself,
  // the digest of all 150 bytes below would come out wrong.
  psx_sha256_final(&ctx, prefix.data());
  // The braces build a temporary vector of the first 60 bytes.
  EXPECT_EQ(prefix, own_sha256({bytes.begin(), bytes.begin() + 60}));

  psx_sha256_update(&ctx, bytes.data() + 60, bytes.size() - 60);
  Digest all{};
  psx_sha256_final(&ctx, all.data());
  EXPECT_EQ(all, own_sha256(bytes));
}

// ---------------------------------------------------------------------------------------------
// HostSha256

TEST(HostSha256, ProcessTableIsBoundOnceForAllThreads) {
  // Each thread writes only its own element and the vector is not resized, so no lock is needed;
  // the joins make the results visible to this thread.
  std::vector<const CorvantixV4::HostSha256*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value, because the loop variable moves on while the thread may
    // still be starting.
    threads.emplace_back([&seen, i] { seen[i] = CorvantixV4::HostSha256::api(); });
  }
  for (auto& t : threads) t.join();
  for (const auto* table : seen) EXPECT_EQ(table, CorvantixV4::HostSha256::api());

  // libcrypto is a build dependency of the project, so it must bind here, and to SHA-256: the
  // entry points used directly must produce the 32-byte digest.
  const auto* table = CorvantixV4::HostSha256::api();
  ASSERT_NE(table->library, nullptr);
  ASSERT_NE(table->algorithm, nullptr);
  const auto bytes = pattern_bytes(100);
  // The context belongs to the caller and has to go back through md_ctx_free of the same table.
  // Each digest step reports success as 1.
  evp_md_ctx_st* ctx = table->md_ctx_new();
  ASSERT_NE(ctx, nullptr);
  Digest d{};
  unsigned int size = 0;
  EXPECT_EQ(table->digest_init(ctx, table->algorithm, nullptr), 1);
  EXPECT_EQ(table->digest_update(ctx, bytes.data(), bytes.size()), 1);
  EXPECT_EQ(table->digest_final(ctx, d.data(), &size), 1);
  table->md_ctx_free(ctx);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(d, own_sha256(bytes));
}

TEST(HostSha256, FailingLibraryCallsFallBackToTheOwnDigest) {
  // A reference to the table shared by the whole process. It must stay intact, so the breakages
  // below are applied to copies.
  const CorvantixV4::HostSha256& good = *CorvantixV4::HostSha256::api();
  ASSERT_NE(good.algorithm, nullptr);
  using T = CorvantixV4::HostSha256;
  const auto no_context = [](T& t) {
    t.md_ctx_new = [] { return static_cast<evp_md_ctx_st*>(nullptr); };
  };
  const auto init_fails = [](T& t) {
    t.digest_init = [](evp_md_ctx_st*, const evp_md_st*, engine_st*) { return 0; };
  };
  const auto update_fails = [](T& t) {
    t.digest_update = [](evp_md_ctx_st*, const void*, std::size_t) { return 0; };
  };
  // A final step that fails after writing garbage: the output must still end up right.
  const auto final_fails = [](T& t) {
    t.digest_final = [](evp_md_ctx_st*, unsigned char* out, unsigned int*) {
      std::memset(out, 0xEE, 32);
      return 0;
    };
  };
  // The lambdas capture nothing, which lets them convert to plain function pointers, both here and
  // for the table entries they replace.
  const std::vector<void (*)(T&)> breakages = {no_context, init_fails, update_fails, final_fails};
  const auto bytes = pattern_bytes(777);
  const Digest expected = own_sha256(bytes);
  for (std::size_t i = 0; i < breakages.size(); ++i) {
    // A fresh copy for each round, so that exactly one entry is broken at a time.
    T broken = good;
    breakages[i](broken);
    Digest d{};
    // This overload takes the table explicitly, which lets a damaged one be used without touching
    // the shared one.
    CorvantixV4::host_sha256_compute(broken, bytes.data(), bytes.size(), d.data());
    EXPECT_EQ(d, expected) << "breakage " << i;
  }
}

TEST(HostSha256, BoundAndFallbackTablesGiveIdenticalDigests) {
  CorvantixV4::HostSha256 bound{}, missing_library{}, missing_entry_points{};
  CorvantixV4::HostSha256::bind(bound, "libcrypto.so.3");
  // Two different ways to end up without an algorithm: here the library cannot be loaded at all,
  // while libm below loads but has no digest functions. Hence its library handle is set and its
  // algorithm is null.
  CorvantixV4::HostSha256::bind(missing_library, "libcvx-no-such-library.so.0");
  CorvantixV4::HostSha256::bind(missing_entry_points, "libm.so.6");

  ASSERT_NE(bound.algorithm, nullptr);
  EXPECT_EQ(missing_library.library, nullptr);
  EXPECT_EQ(missing_library.algorithm, nullptr);
  EXPECT_NE(missing_entry_points.library, nullptr);
  EXPECT_EQ(missing_entry_points.algorithm, nullptr);

  for (std::size_t n : {0u, 1u, 55u, 56u, 64u, 1000u, 200000u}) {
    const auto bytes = pattern_bytes(n, static_cast<std::uint32_t>(n) + 3);
    const Digest expected = own_sha256(bytes);
    for (const auto* table : {&bound, &missing_library, &missing_entry_points}) {
      Digest d{};
      // Filled with a known value so that a call that wrote nothing would be noticed.
      d.fill(0xAA);
      CorvantixV4::host_sha256_compute(*table, bytes.data(), bytes.size(), d.data());
      EXPECT_EQ(d, expected) << "length " << n;
    }
  }

  CorvantixV4::HostSha256::release(bound);
  // Releasing a table whose library was not loaded must work as well.
  CorvantixV4::HostSha256::release(missing_library);
  CorvantixV4::HostSha256::release(missing_entry_points);
  EXPECT_EQ(bound.library, nullptr);
  EXPECT_EQ(bound.algorithm, nullptr);
  // Release clears the entry points too, so no pointer into an unloaded library stays behind.
  EXPECT_EQ(bound.digest_update, nullptr);
}

// ---------------------------------------------------------------------------------------------
// psx_sha256_file

class FileHashFallback : public ::testing::Test {
 protected:
  // The failure setting outlives a single test, so it is switched off with -1 here. Teardown also
  // runs when a fatal assertion ends the test early.
  void TearDown() override { CorvantixV4::testing::set_file_hash_library_failure(-1); }
};

TEST_F(FileHashFallback, MissingEmptyAndUnreadableFiles) {
  TempDir dir;
  Digest d{};
  // A marker pattern: after a failure the caller's buffer must still hold it, so no partial digest
  // may be written.
  d.fill(0x5A);
  const Digest untouched = d;
  EXPECT_EQ(psx_sha256_file(dir.path() / "absent", d.data()), PSX_FILE_HASH_OPEN_FAILED);
  EXPECT_EQ(d, untouched);

  // A folder opens but cannot be read.
  EXPECT_EQ(psx_sha256_file(dir.path(), d.data()), PSX_FILE_HASH_READ_FAILED);
  EXPECT_EQ(d, untouched);

  const fs::path empty = dir.path() / "empty";
  write_file(empty, {});
  // -1 leaves the library path in use, 0 forces the fallback; both must handle a file without a
  // single byte to read.
  for (int fail_at : {-1, 0}) {
    CorvantixV4::testing::set_file_hash_library_failure(fail_at);
    d.fill(0x5A);
    EXPECT_EQ(psx_sha256_file(empty, d.data()), PSX_FILE_HASH_OK);
    EXPECT_EQ(hex(d), kEmptySha256) << "library failure at " << fail_at;
  }
}

TEST_F(FileHashFallback, LibraryFailureRestartsFromTheFirstByte) {
  TempDir dir;
  const fs::path file = dir.path() / "big";
  // Three whole pieces of 1 MiB and a rest of 5 bytes. With 4 the failure comes when only that
  // rest is left, so a fallback that merely carried on would hash 5 bytes and give a wrong digest.
  write_file(file, pattern_bytes(3 * 1024 * 1024 + 5, 42));
  const std::string expected = sha256sum({file})[0];
  // 0: the library is unavailable from the start; 2 and 4: it fails after one or all three
  // whole pieces were consumed, so the fallback must rewind rather than continue.
  for (int fail_at : {0, 2, 4}) {
    CorvantixV4::testing::set_file_hash_library_failure(fail_at);
    Digest d{};
    EXPECT_EQ(psx_sha256_file(file, d.data()), PSX_FILE_HASH_OK);
    EXPECT_EQ(hex(d), expected) << "library failure at piece " << fail_at;
  }
}

// ---------------------------------------------------------------------------------------------
// Identity digests

TEST(HashIdentity, FileDigestFailuresLeaveEmptyText) {
  TempDir dir;
  // A null output buffer is refused with 0.
  EXPECT_EQ(source_stateio_file_sha256("x", nullptr), 0);
  const std::string absent = (dir.path() / "absent").string();
  for (const char* path :
       {static_cast<const char*>(nullptr), "", absent.c_str(), dir.path().c_str()}) {
    char text[65];
    // The buffer starts out without a zero byte, so the check of text[0] shows that the call wrote
    // the terminator itself. The paths tried are null, empty, missing and a folder.
    std::memset(text, 'z', sizeof text);
    EXPECT_EQ(source_stateio_file_sha256(path, text), 0) << (path ? path : "(null)");
    EXPECT_EQ(text[0], '\0');
  }
}

TEST(HashIdentity, ExecutableDigestMatchesSha256sumAndStaysCached) {
  // The link is resolved here, in the test process. Passing /proc/self/exe to sha256sum would make
  // it hash its own executable.
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  const std::string expected = sha256sum({exe})[0];
  char first[65], second[65];
  ASSERT_EQ(source_stateio_exe_sha256(first), 1);
  EXPECT_EQ(std::string(first), expected);
  ASSERT_EQ(source_stateio_exe_sha256(second), 1);
  EXPECT_EQ(std::string(second), expected);
}

TEST(HashIdentity, RouteDigestRetriesUntilSetThenCaches) {
  TempDir dir;
  const fs::path route = dir.path() / "route.txt";
  write_file(route, pattern_bytes(5000, 11));
  const std::string expected = sha256sum({route})[0];
  char text[65];
  source_stateio_identity_reset_for_test();  // an earlier test in this process may have fixed it
  {
    // Failed attempts must not be remembered: with the variable unset, and then empty, the call
    // returns 0, yet the next call looks at the environment again.
    ScopedEnv unset("PSX_INPUT_ROUTE_FILE", nullptr);
    text[0] = 'z';
    EXPECT_EQ(source_stateio_route_sha256(text), 0);
    EXPECT_EQ(text[0], '\0');
  }
  {
    ScopedEnv empty("PSX_INPUT_ROUTE_FILE", "");
    EXPECT_EQ(source_stateio_route_sha256(text), 0);
  }
  ScopedEnv set("PSX_INPUT_ROUTE_FILE", route.c_str());
  ASSERT_EQ(source_stateio_route_sha256(text), 1);
  EXPECT_EQ(std::string(text), expected);

  // The identity is fixed by the first success for the rest of the run.
  write_file(route, pattern_bytes(10, 12));
  ASSERT_EQ(source_stateio_route_sha256(text), 1);
  EXPECT_EQ(std::string(text), expected);
  source_stateio_identity_reset_for_test();  // the file goes with the test
}

TEST(HashIdentity, ConfigDigestCoversExactlyTheNonExcludedPsxVariables) {
  // Unrelated leftovers of the caller's environment are constant during the test.
  const std::string base = config_digest();

  for (const auto& name : excluded_names()) {
    ScopedEnv e(name.c_str(), "changes-nothing");
    EXPECT_EQ(config_digest(), base) << name;
  }
  {
    // Neither name starts with the exact prefix; the second shows that the comparison is
    // case-sensitive.
    ScopedEnv not_psx("CVX_TEST_NOT_PSX", "1");
    ScopedEnv lower("psx_lower_case", "1");
    EXPECT_EQ(config_digest(), base);
  }

  // Included: any other PSX_ name, names that merely extend an excluded one, and "PSX_" itself.
  for (const char* name : {"PSX_CVX_TEST_SWITCH", "PSX_LOAD_SLOT_EXTRA", "PSX_LOAD_SLO", "PSX_"}) {
    std::string with_value, with_other_value, with_empty_value;
    {
      // Each setting has its own scope, so the variable is back to its earlier state before the
      // next value is tried.
      ScopedEnv e(name, "1");
      with_value = config_digest();
    }
    {
      ScopedEnv e(name, "2");
      with_other_value = config_digest();
    }
    {
      ScopedEnv e(name, "");
      with_empty_value = config_digest();
    }
    EXPECT_NE(with_value, base) << name;
    EXPECT_NE(with_other_value, with_value) << name;
    // A variable set to empty text still contributes its line "NAME=", so it differs from one that
    // is absent.
    EXPECT_NE(with_empty_value, base) << name;
    EXPECT_EQ(config_digest(), base) << name << " removed again";
  }
}

TEST(HashIdentity, ConfigDigestMatchesSortedEntriesAndIgnoresEnvironmentOrder) {
  // Index of the first entry starting with the prefix, or the size of the snapshot if there is
  // none. Callers include the equals sign so that a longer name cannot match.
  const auto position = [](const std::string& prefix) {
    const auto env = cvx::platform::environment_snapshot();
    for (std::size_t i = 0; i < env.size(); ++i) {
      if (env[i].rfind(prefix, 0) == 0) return i;
    }
    return env.size();
  };

  std::string forward, backward;
  {
    ScopedEnv a("PSX_CVX_ORDER_A", "alpha");
    ScopedEnv b("PSX_CVX_ORDER_B", "beta");
    // The comparison only means something if the two variables really lie in this order in the
    // environment, so that is asserted here, and the reverse order in the next block.
    ASSERT_LT(position("PSX_CVX_ORDER_A="), position("PSX_CVX_ORDER_B="));
    forward = config_digest();
  }
  {
    // Both variables were removed when the first block ended, so setting them the other way round
    // can change their places.
    ScopedEnv b("PSX_CVX_ORDER_B", "beta");
    ScopedEnv a("PSX_CVX_ORDER_A", "alpha");
    ASSERT_GT(position("PSX_CVX_ORDER_A="), position("PSX_CVX_ORDER_B="));
    backward = config_digest();

    // The digest is SHA-256 over the sorted "NAME=value\n" lines of the qualifying variables;
    // rebuild it independently with sha256sum.
    std::vector<std::string> lines = qualifying_entries();
    std::sort(lines.begin(), lines.end());
    TempDir dir;
    const fs::path file = dir.path() / "config";
    std::vector<std::uint8_t> bytes;
    for (const auto& line : lines) {
      bytes.insert(bytes.end(), line.begin(), line.end());
      // With only the two test variables present, the bytes would be "PSX_CVX_ORDER_A=alpha", a
      // newline, "PSX_CVX_ORDER_B=beta" and a newline. The last line ends with a newline as well.
      bytes.push_back('\n');
    }
    write_file(file, bytes);
    EXPECT_EQ(backward, sha256sum({file})[0]);
  }
  EXPECT_EQ(forward, backward);
}

TEST(HashIdentity, ConfigDigestRefusesMoreThan512Variables) {
  // Qualifying variables already in the caller's environment count towards the limit, so only the
  // difference is added.
  const std::size_t present = qualifying_entries().size();
  ASSERT_LT(present, 512u);

  std::vector<std::unique_ptr<ScopedEnv>> vars;
  const auto add = [&vars](std::size_t i) {
    const std::string name = "PSX_CVX_MANY_" + std::to_string(i);
    // Held through pointers because ScopedEnv can be neither copied nor moved, while the vector
    // has to grow.
    vars.push_back(std::make_unique<ScopedEnv>(name.c_str(), "v"));
  };
  // If 2 variables are present, this adds numbers 2 to 511, which is 510 more and makes exactly
  // 512.
  for (std::size_t i = present; i < 512; ++i) add(i);
  ASSERT_EQ(qualifying_entries().size(), 512u);
  char at_limit[65];
  ASSERT_EQ(source_stateio_config_digest_hex(at_limit), 1);
  EXPECT_EQ(source_stateio_config_digest_accepts(at_limit), 1);

  // The 513th variable. No digest can be formed now, so the text is emptied and even the digest
  // accepted a moment ago is refused.
  add(512);
  char text[65];
  std::memset(text, 'z', sizeof text);
  EXPECT_EQ(source_stateio_config_digest_hex(text), 0);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(source_stateio_config_digest_accepts(at_limit), 0);

  // Destroying the last entry unsets variable number 512 and brings the count back to the limit,
  // where the earlier digest is valid again.
  vars.pop_back();
  EXPECT_EQ(source_stateio_config_digest_accepts(at_limit), 1);
}

TEST(HashIdentity, ConfigDigestAcceptsOnlyTheExactText) {
  const std::string current = config_digest();
  EXPECT_EQ(source_stateio_config_digest_accepts(current.c_str()), 1);
  std::string upper = current;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    // toupper is defined only for unsigned char values and EOF, hence the cast before the call.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  std::string flipped = current;
  // Changes one digit but keeps the length and the hex alphabet, so only a comparison of the
  // content can reject it.
  flipped[10] = flipped[10] == '0' ? '1' : '0';
  for (const std::string& text :
       {std::string(), current.substr(0, 63), current + "0", upper, flipped}) {
    if (text == current) continue;  // a digest without letters has no distinct upper-case form
    EXPECT_EQ(source_stateio_config_digest_accepts(text.c_str()), 0) << text;
  }
  EXPECT_EQ(source_stateio_config_digest_accepts(nullptr), 0);
}

}  // namespace
