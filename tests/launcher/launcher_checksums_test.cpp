/*
 * Checks the CRC-32, SHA-1 and SHA-256 functions against three independent references: fixed known
 * values, Python's hashlib and zlib on generated buffers, and the NIST short-message files.
 * Digests are compared as lower-case hex text, the form in which the references give them, so the
 * helpers turn a byte vector straight into that text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "launcher/launcher_checksums.h"
#include "launcher_fixture.h"

using launcher_test::sh;

namespace {

std::string hex(const uint8_t* d, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

std::string sha1_of(const std::vector<uint8_t>& v) {
  uint8_t d[20];
  tessilui_sha1_compute(v.data(), v.size(), d);
  // Forty hex digits for the 20-byte digest, plus the terminator that the conversion to
  // std::string relies on.
  char text[41];
  tessilui_sha1_hex(d, text);
  return text;
}

std::string sha256_of(const std::vector<uint8_t>& v) {
  uint8_t d[32];
  tessilui_sha256_compute(v.data(), v.size(), d);
  return hex(d, 32);
}

}  // namespace

TEST(LauncherChecksums, KnownValues) {
  EXPECT_EQ(tessilui_crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(tessilui_crc32_compute("", 0), 0u);
  // With length zero a null pointer must give the same result as an empty buffer.
  EXPECT_EQ(tessilui_crc32_compute(nullptr, 0), 0u);
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  EXPECT_EQ(sha1_of(abc), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha256_of(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The block edges (55, 56, 63, 64 and 119 bytes) and random buffers up to 1 MiB against hashlib.
TEST(LauncherChecksums, AgreeWithPython) {
  cvx_test::TempDir tmp;
  std::mt19937 rng(51);
  // Padding adds one byte and an 8-byte length, so 55 bytes just fill one 64-byte block (55 + 1 +
  // 8) while 56 need a second; 119 and 120 do the same at the next block.
  std::vector<size_t> sizes = {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 1000, 65536, 1u << 20};
  for (size_t size : sizes) {
    std::vector<uint8_t> data(size);
    for (auto& b : data) b = uint8_t(rng());
    const auto file = tmp / "buf.bin";
    cvx_test::write_file(file, data);
    const std::string py = sh("python3 -c \"import hashlib,zlib,sys;d=open(sys.argv[1],'rb').read();"
                              "print(hashlib.sha1(d).hexdigest(),hashlib.sha256(d).hexdigest(),zlib.crc32(d))\" " +
                              file.string());
    std::istringstream in(py);
    std::string s1, s256;
    uint32_t crc = 0;
    in >> s1 >> s256 >> crc;
    SCOPED_TRACE(size);
    EXPECT_EQ(sha1_of(data), s1);
    EXPECT_EQ(sha256_of(data), s256);
    EXPECT_EQ(tessilui_crc32_compute(data.data(), data.size()), crc);
  }
}

// Every short-message vector of the NIST response files.
TEST(LauncherChecksums, NistShortMessages) {
  // The Debian package installs for the system interpreter, whatever python3 is first on PATH.
  const std::string dir = sh("/usr/bin/python3 -c \"import cryptography_vectors,os;print(os.path.dirname(cryptography_vectors.__file__))\" 2>/dev/null");
  ASSERT_FALSE(dir.empty()) << "python3-cryptography-vectors is missing (scripts/setup.sh installs it)";
  for (const char* which : {"SHA1ShortMsg.rsp", "SHA256ShortMsg.rsp"}) {
    const std::string path = sh("find " + dir + " -name " + which + " | head -1");
    ASSERT_FALSE(path.empty()) << which;
    std::ifstream f(path);
    std::string line;
    int len = -1, checked = 0;
    std::vector<uint8_t> msg;
    while (std::getline(f, line)) {
      // A carriage return left on the line would end up in the expected digest and fail the
      // comparison.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("Len = ", 0) == 0) {
        len = std::stoi(line.substr(6));
      } else if (line.rfind("Msg = ", 0) == 0) {
        msg.clear();
        const std::string h = line.substr(6);
        for (size_t i = 0; i + 1 < h.size(); i += 2) msg.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
        // Len counts bits. An entry with Len = 0 and Msg = 00 parses to one byte, which this cuts
        // off so that the empty message is hashed.
        msg.resize(size_t(len / 8));
      } else if (line.rfind("MD = ", 0) == 0) {
        const std::string want = line.substr(5);
        SCOPED_TRACE(std::string(which) + " len " + std::to_string(len));
        EXPECT_EQ(std::string(which) == "SHA1ShortMsg.rsp" ? sha1_of(msg) : sha256_of(msg), want);
        ++checked;
      }
    }
    // Without a minimum count, a file with no recognised lines would pass with nothing compared.
    EXPECT_GT(checked, 60) << which;
  }
}
