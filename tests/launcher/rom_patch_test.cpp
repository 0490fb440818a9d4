// Patch application against cases a python script writes from the published formats: every case
// with an expected image must produce exactly it, every other case must be refused.
#include <cstdlib>

#include "launcher/rom_patch.h"
#include "launcher_fixture.h"

namespace {

using namespace launcher_test;

class RomPatch : public InTempDir {};

TEST_F(RomPatch, ScriptCasesApplyOrAreRefused) {
  const auto made = run_tool({"/usr/bin/python3", std::string(CVX_SOURCE_DIR) + "/tests/launcher/fixtures/make_patches.py",
                              dir().string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const char* const kSucceed[] = {"ips_no_eof",       "ips_eof_offset",    "ips_extend_gap",  "ips_run",
                                  "ips_empty_source", "ips_trailing_bytes", "ips32_wide_offset", "bps_all_actions"};
  const char* const kRefused[] = {"ips_truncated_size",   "ips_truncated_data", "ips_short",
                                  "ips32_huge_offset",    "bps_source_changed", "bps_patch_changed",
                                  "bps_18_bytes",         "bps_huge_target",    "bps_target_copy_ahead",
                                  "bps_source_offset_negative"};
  auto apply = [&](const std::string& name, std::vector<uint8_t>* image) {
    const auto src = read_bytes(dir() / (name + ".src"));
    const auto patch = read_bytes(dir() / (name + ".patch"));
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    size_t len = 12345;
    const int ok = rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), &out, &len);
    if (ok) {
      image->assign(out, out + len);
      std::free(out);
    } else {
      EXPECT_EQ(out, reinterpret_cast<uint8_t*>(1)) << name << ": a failure hands nothing out";
    }
    return ok;
  };
  for (const char* name : kSucceed) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(std::filesystem::exists(dir() / (std::string(name) + ".out"))) << name;
    EXPECT_EQ(apply(name, &image), 1) << name;
    EXPECT_EQ(image, read_bytes(dir() / (std::string(name) + ".out"))) << name;
  }
  for (const char* name : kRefused) {
    std::vector<uint8_t> image;
    EXPECT_EQ(apply(name, &image), 0) << name;
  }
  // The run case writes exactly three fill bytes; the gap case zero-fills up to its record.
  const auto run = read_bytes(dir() / "ips_run.out");
  EXPECT_EQ(run[9], read_bytes(dir() / "ips_run.src")[9]);
  EXPECT_TRUE(run[10] == 0xAA && run[11] == 0xAA && run[12] == 0xAA && run[13] != 0xAA);
  const auto gap = read_bytes(dir() / "ips_extend_gap.out");
  ASSERT_EQ(gap.size(), 82u);
  for (size_t i = 64; i < 80; ++i) EXPECT_EQ(gap[i], 0) << i;
}

TEST_F(RomPatch, DetectionAndArgumentChecks) {
  struct Case {
    const char* bytes;
    size_t len;
    int format;
  } const cases[] = {{"PATCH", 5, 1}, {"IPS32", 5, 2}, {"BPS1", 4, 3}, {"PATC", 4, 0},
                     {"BPS", 3, 0},   {"UPS1xx", 6, 0}, {"PATCHxyz", 8, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>(c.bytes), c.len), c.format) << c.bytes;
  EXPECT_EQ(ips_detect_format(nullptr, 8), 0);

  const uint8_t patch[] = {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'};
  const uint8_t src[] = {1, 2, 3};
  uint8_t* out = nullptr;
  size_t len = 0;
  EXPECT_EQ(rom_patch_apply(src, 3, patch, sizeof patch, nullptr, &len), 0);
  EXPECT_EQ(rom_patch_apply(src, 3, patch, sizeof patch, &out, nullptr), 0);
  EXPECT_EQ(rom_patch_apply(nullptr, 3, patch, sizeof patch, &out, &len), 0);
  EXPECT_EQ(rom_patch_apply(src, 3, nullptr, sizeof patch, &out, &len), 0);
  // An IPS patch with only a header and the end marker gives back the source unchanged.
  ASSERT_EQ(rom_patch_apply(src, 3, patch, sizeof patch, &out, &len), 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + len), std::vector<uint8_t>(src, src + 3));
  std::free(out);
  // BPS needs its own entry point's magic; IPS refuses a BPS file and the other way round.
  EXPECT_EQ(bps_apply(src, 3, patch, sizeof patch, &out, &len), 0);
}

}  // namespace
