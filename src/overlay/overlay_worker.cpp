/*
 * Prepares overlay capture and compilation in one pass. The run picks the capture store from the
 * environment, an env file or the executable's folder, and hands it to the capture code before
 * capture is switched on. It then starts the shard loader, works out which toolchain and backend
 * can be used, and turns that into either a command text or a word list. Automatic capture stays
 * off until such a command has been configured. Most problems fall back to a default with a
 * message; a few throw and end the preparation.
 */
#include "overlay/overlay_worker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/bios_dispatch.h"
#include "mods/launch_timing.h"
#include "overlay/autocompile.h"
#include "overlay/autocompile_command.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_backend.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_loader.h"
#include "platform/writable_folder.h"
#include "platform/config_door.h"

namespace fs = std::filesystem;

namespace cvx::overlay {

namespace {

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Unset, empty and anything starting with '0' are off, so "0" and "01" are off while "no" counts
// as on.
bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && *v != '0';
}

// Text of nothing but white space gives an empty string; past that test the second search must
// find something.
std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(a, b - a + 1);
}

// With base "/proj", "caps/a.json" becomes "/proj/caps/a.json", while "/data/a.json" stays as it
// is.
fs::path against(const fs::path& base, const std::string& value) {
  const fs::path p(value);
  return p.is_absolute() ? p : base / p;
}

}  // namespace

// The outputs are written just for keys that are found, so the caller should pass empty strings.
// When a key occurs twice the later line wins.
bool read_overlay_env_file(const fs::path& file, std::string* captures, std::string* root) {
  // The file names where captures are written and read back: it is configuration, taken through
  // the configuration door (another user's file is not trusted, a FIFO is not waited on), and
  // one its group may write is not trusted either, whoever is in the group.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH))) return false;
  const cvx::platform::ConfigFile taken = cvx::platform::read_config_file(file.string(), 1u << 20);
  if (taken.status != cvx::platform::ConfigOpen::kOk) return false;
  std::istringstream in(taken.text);
  bool any = false;
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    // The first '=' splits the line, so a value may contain further ones.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    // One pair of matching quotes comes off after trimming, so spaces inside them survive: " my
    // caps " in quotes keeps both outer spaces. A lone or mismatched quote stays in the value.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    // A key with an empty value still counts as found, which ends the caller's search at this
    // file.
    if (key == "PSX_OVERLAY_CAPTURES") *captures = value, any = true;
    else if (key == "PSX_OVERLAY_CAPTURE_ROOT") *root = value, any = true;
  }
  return any;
}

// A direct file setting wins over a root folder setting; with root "/data" and serial "GAME01" the
// latter gives "/data/GAME01/overlay_captures.json". A chosen path that cannot be used falls back
// to the executable's folder instead of failing the start.
fs::path choose_capture_store(const fs::path& project_root, const fs::path& exe_dir, const std::string& serial) {
  const fs::path fallback = exe_dir / "overlay_captures.json";
  std::string captures = env_text("PSX_OVERLAY_CAPTURES");
  std::string root = env_text("PSX_OVERLAY_CAPTURE_ROOT");
  fs::path base = project_root;
  // Either variable set in the environment keeps the env files from being read at all, so the two
  // sources are not mixed.
  if (captures.empty() && root.empty()) {
    std::vector<fs::path> files = {project_root / ".corvantix.env", project_root / ".env"};
    fs::path dir = exe_dir;
    for (int i = 0; i < 8; ++i) {
      files.push_back(dir / ".corvantix.env");
      // The parent of the root folder is the root itself, which ends the climb before eight steps.
      if (dir.parent_path() == dir) break;
      dir = dir.parent_path();
    }
    for (const fs::path& f : files) {
      // With no project root these two names would be relative and would be looked up in the
      // current folder.
      if (project_root.empty() && f.parent_path() == project_root) continue;
      std::string c, r;
      if (read_overlay_env_file(f, &c, &r)) {
        captures = c;
        root = r;
        // Relative values in an env file are taken from the folder that holds the file, not from
        // the project root.
        base = f.parent_path();
        break;
      }
    }
  }
  fs::path store = fallback;
  if (!captures.empty()) store = against(base, captures);
  else if (!root.empty()) store = against(base, root) / serial / "overlay_captures.json";
  // The path is printed and handed on, so one with control characters is dropped before either
  // happens.
  if (has_control_character(store.string())) {
    std::fprintf(stderr, "corvantix: overlay capture store path holds a control character; using %s\n", fallback.c_str());
    return fallback;
  }
  std::error_code ec;
  cvx::platform::make_player_folders(store.parent_path().string(), ec);
  if (ec) {
    std::fprintf(stderr, "corvantix: cannot create overlay capture store %s: %s\n", store.parent_path().c_str(),
                 ec.message().c_str());
    return fallback;
  }
  return store.lexically_normal();
}

// Each argument is its own word, so paths with spaces need no quoting. Note that --project-root
// receives the toolchain folder, not the game's project root.
std::vector<std::string> build_toolchain_autocompile_command(const ToolchainPaths& p, const std::string& tier) {
  std::vector<std::string> argv = {p.python.string(),
                                   (p.folder / "compile_overlays.py").string(),
                                   "--captures",
                                   p.capture_store.string(),
                                   "--game-toml",
                                   p.game_config_arg.empty() ? std::string("game.toml") : p.game_config_arg,
                                   "--reriduiler",
                                   p.reriduiler.string(),
                                   "--runtime-include",
                                   p.include.string(),
                                   "--project-root",
                                   p.folder.string(),
                                   "--out-dir",
                                   p.cache_root.string()};
  if (g_psx_cps_mode) argv.push_back("--cps");
  argv.push_back("--compiler");
  argv.push_back(tier);
  // Without a resolved compiler --gcc is left out and the script is told just the tier.
  if (tier == "gcc" && !p.compiler.empty()) {
    argv.push_back("--gcc");
    argv.push_back(p.compiler.string());
  } else if (tier == "tcc") {
    argv.push_back("--tcc");
    argv.push_back(p.tcc.string());
  }
  return argv;
}

void overlay_worker_run(const OverlayWorkerInputs& in) {
  // The whole preparation is one launch step, also when it throws.
  CorvantixV4::HostLaunchTimingScope timing(CorvantixV4::HOST_LAUNCH_OVERLAY_WORKER, nullptr, nullptr);
  const fs::path store = choose_capture_store(in.project_root, in.exe_dir, in.serial);
  fs::path chosen = store;
  // A path the capture code refuses is retried once with the default file. Capture is switched on
  // after this, when a path has been accepted.
  if (!overlay_capture_set_path(chosen.c_str())) {
    chosen = in.exe_dir / "overlay_captures.json";
    if (!overlay_capture_set_path(chosen.c_str())) throw std::runtime_error("overlay capture path exceeds runtime limit");
  }
  overlay_capture_set_enabled(1);
  std::printf("corvantix: additive overlay capture store = %s (+ .d history)\n", chosen.c_str());
  std::string history;
  // A history folder that cannot be made leaves the text empty, and the configure call below then
  // gets null for the folder while the enabled flag is passed on as set.
  if (in.history_enabled && !in.history_folder.empty()) {
    const fs::path dir = in.project_root / in.history_folder;
    std::error_code hec;
    cvx::platform::make_player_folders(dir.string(), hec);
    if (hec) std::fprintf(stderr, "corvantix: cannot create overlay capture history %s: %s\n", dir.c_str(), hec.message().c_str());
    else history = dir.string();
  }
  overlay_capture_configure_history(in.history_enabled ? 1 : 0, history.empty() ? nullptr : history.c_str(), in.serial.c_str());
  const fs::path cache_root = in.exe_dir / "cache";
  // The loader must be started before the message below, which prints its cache entry count.
  overlay_loader_init(cache_root.c_str(), in.serial.c_str(), in.config_hash);
  {
    // The folder name carries the game configuration's hash: a modder copying shards or setting
    // up autocompile needs to see which one this run reads.
    char name[64];
    overlay_shard_folder_name(in.config_hash, name, sizeof name);
    std::printf("corvantix: overlay shard cache %s/%s/{gcc,tcc}/%s/%s (config hash %08x): %d shard librar%s\n",
                cache_root.c_str(), in.serial.c_str(), overlay_loader_arch_abi(), name, in.config_hash,
                overlay_loader_cache_entry_count(), overlay_loader_cache_entry_count() == 1 ? "y" : "ies");
  }
  // Turned on again further down, once a compile command is in place.
  overlay_autocapture_set_enabled(0);
  for (const uint32_t a : in.native_block) overlay_loader_native_block_add(a);
  if (!in.native_block.empty())
    std::printf("corvantix: overlay native blocklist seeded with %zu entr%s\n", in.native_block.size(),
                in.native_block.size() == 1 ? "y" : "ies");

  ToolchainPaths tp;
  tp.folder = in.exe_dir / "overlay_toolchain";
  tp.python = tp.folder / "python" / "python";
  tp.reriduiler = tp.folder / "corvantix-game";
  tp.include = tp.folder / "include";
  tp.tcc = tp.folder / "tcc" / "tcc";
  tp.capture_store = chosen;
  tp.cache_root = cache_root;
  tp.game_config_arg = in.game_config_arg;
  std::error_code ec;
  // The toolchain counts when its python entry exists and its include folder matches the loader's
  // code generation hash; the environment flag skips the second test.
  const bool toolchain = fs::exists(fs::symlink_status(tp.python, ec)) &&
                         (env_flag("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN") ||
                          autocompile_check_toolchain_hash(tp.include.c_str(), overlay_loader_codegen_hash()));
  std::string line;
  // Just the first line is read. A missing file leaves it empty, which is no error here.
  if (std::ifstream sel(tp.folder / "compiler.txt"); sel) std::getline(sel, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  // A shared compiler store that fails its verification throws here, unchanged.
  tp.compiler = resolve_overlay_compiler_path(tp.folder, line);
  // A relative name refers to the bundled folder, so "bin/gcc" that resolves to nothing means an
  // incomplete bundle. An empty line or an absolute path does not throw here.
  if (!line.empty() && !fs::path(line).is_absolute() && tp.compiler.empty())
    throw std::runtime_error("bundled overlay compiler is missing: " + (tp.folder / line).string());
  // Two things are needed: something to run, either a configured command or the toolchain, and a
  // compiler, either one the autocompile code finds or the resolved one.
  const bool gcc_available =
      (!in.gcc_command.empty() || toolchain) && (autocompile_toolchain_available() || !tp.compiler.empty());
  const int backend = overlay_backend_resolve(in.backend.empty() ? nullptr : in.backend.c_str(), gcc_available ? 1 : 0);
  const bool tcc = backend == OVERLAY_BACKEND_TCC;
  std::string text;
  std::vector<std::string> words;
  if (tcc) {
    // In both tiers a command from the configuration goes before the bundled toolchain. It is kept
    // as text, while the toolchain's command is a word list; at most one of the two is filled.
    if (!in.tcc_command.empty()) text = in.tcc_command;
    else if (toolchain) {
      words = build_toolchain_autocompile_command(tp, "tcc");
      std::printf("corvantix: tcc tier using bundled toolchain (%s)\n", tp.folder.c_str());
    } else {
      const int cached = overlay_loader_trusted_cache_entry_count();
      std::printf("corvantix: tcc tier active but no bundled toolchain at %s: overlay code without a shard runs in "
                  "the interpreter; %d cached shard librar%s still run%s natively\n",
                  tp.folder.c_str(), cached, cached == 1 ? "y" : "ies", cached == 1 ? "s" : "");
    }
  } else if (!in.gcc_command.empty()) {
    text = in.gcc_command;
  } else if (toolchain) {
    words = build_toolchain_autocompile_command(tp, "gcc");
    std::printf("corvantix: gcc tier using bundled toolchain (%s) with %s\n", tp.folder.c_str(),
                tp.compiler.empty() ? "gcc from PATH" : tp.compiler.c_str());
  }
  if (const std::string over = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD"); !over.empty()) {
    text = over;
    // The word list is preferred when autocompile is configured, so leaving it filled would make
    // the override have no effect.
    words.clear();
    std::printf("corvantix: overlay autocompile command overridden by environment\n");
  }
  // The off switch is tested last and therefore beats the configured command, the toolchain and
  // the override.
  if (env_flag("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
    std::printf("corvantix: overlay autocompile disabled by environment\n");
  } else if (!text.empty() || !words.empty()) {
    autocompile_set_cache_paths(cache_root.c_str(), chosen.c_str());
    std::string cwd = env_text("PSX_OVERLAY_AUTOCOMPILE_CWD");
    if (cwd.empty()) cwd = in.project_root.string();
    if (!words.empty()) autocompile_configure_words(words, cwd);
    else autocompile_configure(text.c_str(), cwd.c_str());
    // Comes after the command and the cache paths are set, so that automatic capture starts with
    // its compile step ready.
    overlay_autocapture_set_enabled(1);
    std::printf("corvantix: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(backend),
                cache_root.c_str(), chosen.c_str());
  }
  // Runs with or without a compile command, and with the same two arguments that chose the backend
  // above.
  code_provider_init(in.backend.empty() ? nullptr : in.backend.c_str(), gcc_available ? 1 : 0);
  // An exception leaves this line unreached, so the launch step is not marked as successful.
  timing.ok = 1;
  std::fflush(stdout);
}

}  // namespace cvx::overlay
