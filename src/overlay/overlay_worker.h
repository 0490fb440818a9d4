// The start-up overlay worker: before the guest runs it chooses where overlay captures go,
// starts the shard loader, seeds the native block list and configures autocompile and the
// code provider. Runs on a thread of its own while start-up goes on; joined before the session
// is built. Failure is a thrown std::runtime_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cvx::overlay {

struct OverlayWorkerInputs {
  std::filesystem::path exe_dir;
  std::filesystem::path project_root;
  std::string serial;
  bool history_enabled = false;
  std::string history_folder;
  uint32_t config_hash = 0;
  std::vector<uint32_t> native_block;
  std::string backend;          // [runtime] overlay_backend, may be empty
  std::string game_config_arg;  // --game value; empty when absent
  std::string gcc_command, tcc_command;
};

// Where the capture store is: PSX_OVERLAY_CAPTURES / PSX_OVERLAY_CAPTURE_ROOT, else the first
// trusted env file that sets one of them (project root ".corvantix.env", ".env", then
// ".corvantix.env" in exe and up to 7 of its ancestors), else exe/"overlay_captures.json".
std::filesystem::path choose_capture_store(const std::filesystem::path& project_root, const std::filesystem::path& exe_dir,
                                           const std::string& serial);

// Reads the two capture keys of an env file. False when the file is not used: it cannot be
// opened, is owned by neither this user nor root, or is group- or world-writable.
bool read_overlay_env_file(const std::filesystem::path& file, std::string* captures, std::string* root);

struct ToolchainPaths {
  std::filesystem::path python, folder, capture_store, reriduiler, include, cache_root, compiler, tcc;
  std::string game_config_arg;
};

// The toolchain folder's build command as an argument list (never a shell line).
std::vector<std::string> build_toolchain_autocompile_command(const ToolchainPaths& paths, const std::string& tier);

void overlay_worker_run(const OverlayWorkerInputs& in);

}  // namespace cvx::overlay
