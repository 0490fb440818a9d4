// Shared pieces of the launcher tests: a heap-held model, a PlayStation-like game-info record,
// a scratch folder that is also the current folder, and shell oracles.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "platform/process.h"
#include "support/machine_fixture.h"

namespace launcher_test {

inline std::unique_ptr<LauncherModel> new_model() {
  auto m = std::make_unique<LauncherModel>();
  std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
  return m;
}

inline TessilLauncherCGameInfo psx_info() {
  TessilLauncherCGameInfo gi{};
  gi.title = "Test Game";
  gi.system_name = "PLAYSTATION";
  gi.media_noun = "Disc";
  gi.bios_offered = 1;
  gi.window_size_offered = 1;
  gi.pad_modes_offered = 1;
  gi.pad_mode_selectable = 1;
  gi.deadzone_steps = 1;
  return gi;
}

// The host keeps the chosen paths itself: no rom.cfg, disc.cfg or bios.cfg is written beside
// the test program, where tests running in parallel would read each other's choices.
inline void host_keeps_paths(TessilLauncherCGameInfo* gi) {
  gi->host_persists_paths = 1;
  gi->persist_paths = [](void*, const char*, const char*) {};
}

// A cartridge-system record: identification by checksums applies.
inline TessilLauncherCGameInfo cart_info() {
  TessilLauncherCGameInfo gi{};
  gi.title = "Cart Game";
  gi.system_name = "SUPER NINTENDO";
  return gi;
}

// Runs a shell command and returns its standard output.
inline std::string sh(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Runs a program from an argument list (no shell) and returns its exit code and output.
struct ToolRun {
  int exit_code = -1;
  std::string output;
};
inline ToolRun run_tool(const std::vector<std::string>& argv) {
  ToolRun r;
  cvx::platform::ProcessOptions options;
  options.timeout_ms = 60000;
  const auto res = cvx::platform::run_process(
      argv, [&](const char* p, std::size_t n) { r.output.append(p, n); }, options);
  r.exit_code = res.started ? res.exit_code : -1;
  while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == '\r')) r.output.pop_back();
  return r;
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A scratch folder that is the current folder while the test runs.
class InTempDir : public ::testing::Test {
protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(tmp_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  std::filesystem::path dir() const { return tmp_.path(); }
  std::string at(const std::string& name) const { return (tmp_.path() / name).string(); }

  cvx_test::TempDir tmp_;
  std::filesystem::path old_;
};

}  // namespace launcher_test
