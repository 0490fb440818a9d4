#include "overlay/codegen_host.h"
#include "platform/atomic_file.h"
#include "platform/config_door.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "overlay/launcher_relaunch.h"
#include "platform/end_request.h"
#include "platform/process.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;
using cvx::overlay::codegen_joined;
using cvx::overlay::codegen_parent_of;
using cvx::overlay::codegen_read_first_line;
using cvx::overlay::codegen_toolchain_bin;

extern "C" const CodegenHostConfig kCodegenConfig = {
    "Ko Brisko Wendo",
    "KO_BRISKO_WENDO_TESSIL_PROJECT_ROOT",
    "KO_BRISKO_WENDO_TESSIL_BUILD_DIR",
    "KO_BRISKO_WENDO_TESSIL_FORCE_SETUP",
    "corvantix/corvantix_cli.py",
    "game.toml",
    "game.toml",
    "generated/TKQZ_605.19_dispatch.c",
    "build-release",
    "psx-runtime",
    "corvantix",
    {nullptr, nullptr, nullptr},
};

namespace {

const CodegenHostConfig* g_cfg = nullptr;
// Held whole, however long: a path cut to fit a buffer would name another folder or program.
std::string g_project_root;
std::string g_toolchain_bin;
std::string g_cmake;
const char g_tc_repair_note[] = "";
int (*s_relaunch_source)(char*, size_t) = nullptr;
std::string s_exe_override;

const char* field_or(const char* value, const char* fallback) { return value && *value ? value : fallback; }
const char* cfg_root_env() { return field_or(g_cfg ? g_cfg->project_root_env : nullptr, "CORVANTIX_PROJECT_ROOT"); }
const char* cfg_marker() { return field_or(g_cfg ? g_cfg->project_marker : nullptr, "corvantix/corvantix_cli.py"); }
const char* cfg_game_config() { return field_or(g_cfg ? g_cfg->game_config : nullptr, "game.toml"); }
const char* cfg_dispatch() {
  return field_or(g_cfg ? g_cfg->game_dispatch : nullptr, "generated/VRNP_318.42_dispatch.c");
}

bool is_sep(char ch) { return ch == '/' || ch == '\\'; }

bool file_exists(const char* path) {
  struct stat st {};
  return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
bool dir_exists(const char* path) {
  struct stat st {};
  return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
bool file_exists(const std::string& path) { return file_exists(path.c_str()); }
bool dir_exists(const std::string& path) { return dir_exists(path.c_str()); }

// A file taken as configuration (the project's game.toml, a path file such as disc.cfg or
// bios.cfg, the toolchain marker naming the folder whose programs are run): through the
// configuration door, so one another account could have put there or may change is not taken
// (and is said once). "" when it is missing or not taken.
std::string config_text(const std::string& path, cvx::platform::TextFileKind kind) {
  std::string text;
  if (cvx::platform::read_config_text_said(path, cvx::platform::text_file_limit(kind), &text) !=
      cvx::platform::ConfigRead::kOk)
    return std::string();
  return text;
}

// `tail` after `head` with one separator between them.
}  // namespace

std::string cvx::overlay::codegen_joined(const std::string& head, const std::string& tail) {
  std::string r = head;
  if (!r.empty() && !is_sep(r.back())) r += '/';
  return r + tail;
}

namespace {

// The folder holding `path` (separators at its end ignored); "." when there is none.
}  // namespace

std::string cvx::overlay::codegen_parent_of(std::string p) {
  while (!p.empty() && is_sep(p.back())) p.pop_back();
  while (!p.empty() && !is_sep(p.back())) p.pop_back();
  while (!p.empty() && is_sep(p.back())) p.pop_back();
  return p.empty() ? std::string(".") : p;
}

namespace {

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool ieq(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The last component of a folder path, separators at its end ignored.
std::string last_component(const std::string& path) {
  size_t end = path.size();
  while (end && is_sep(path[end - 1])) --end;
  size_t start = end;
  while (start && !is_sep(path[start - 1])) --start;
  return path.substr(start, end - start);
}

// The executable's own path (the "/proc/self/exe" link), whole.
std::string exe_path() {
  if (!s_exe_override.empty()) return s_exe_override;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

// The player's data folder, where the toolchain pack is installed by default.
std::string data_home() {
  const std::string xdg = env_text("XDG_DATA_HOME");
  if (!xdg.empty()) return xdg;
  const std::string home = env_text("HOME");
  return home.empty() ? std::string() : home + "/.local/share";
}

// A folder (there is no mirrored Python store on this system: the folder itself or nothing).
bool resolve_existing_dir(const std::string& folder, std::string* out) {
  if (!dir_exists(folder)) return false;
  *out = folder;
  return true;
}

bool toolchain_bin_has_cmake(const std::string& folder, std::string* out) {
  if (!file_exists(codegen_joined(folder, "cmake"))) return false;
  *out = folder;
  return true;
}

// The pack's bin folder under `folder` (its bin, or a bin one level down), whole.
bool toolchain_bin_under(const std::string& folder, std::string* out);


// Runs a program from its argument list with its output discarded; its exit code, or -1 when it
// could not start or a signal stopped it. A signal kills its whole group at once (a compiler
// driver's children with it); the caller removes what it made and the self-check ends.
int run_quiet(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  if (cvx::platform::end_request()) return -1;
  cvx::platform::ProcessOptions options;
  options.environment = environment;
  options.stop_on_end_request = true;
  const cvx::platform::ProcessResult r = cvx::platform::run_process(argv, nullptr, options);
  return r.started && !r.stopped_by ? r.exit_code : -1;
}

bool cmake_path_runs(const std::string& exe, const std::vector<std::string>& environment) {
  return !exe.empty() && run_quiet({exe, "--version"}, environment) == 0;
}

void json_string(FILE* out, const char* text) {
  std::fputc('"', out);
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\\' || *p == '"') std::fputc('\\', out);
    std::fputc(*p, out);
  }
  std::fputc('"', out);
}

bool overlay_cache_configured() {
  const std::string text = config_text(codegen_joined(g_project_root, "game.toml"), cvx::platform::TextFileKind::kToml);
  bool result = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (std::strncmp(p, "overlay_cache", 13) != 0) continue;
    p += 13;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '=') continue;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    result = std::strncmp(p, "true", 4) == 0;
  }
  return result;
}

// One version: an optional "v" before a digit, then components of digits each followed by at
// most one ".".
const char* version_start(const char* v) {
  if ((v[0] == 'v' || v[0] == 'V') && std::isdigit(static_cast<unsigned char>(v[1]))) return v + 1;
  return v;
}

bool pack_version(const std::string& root, std::string* version) {
  // The pack's own description, read as a regular file (never a FIFO it could wait on).
  std::string text;
  if (cvx::platform::read_text_file(root + "/halvorn-toolchain.json", cvx::platform::TextFileKind::kToml, &text) !=
      cvx::platform::BoundedRead::kOk)
    return false;
  const char* key = std::strstr(text.c_str(), "\"version\"");
  if (!key) return false;
  const char* open = std::strchr(key + 9, '"');
  if (!open) return false;
  const char* close = std::strchr(open + 1, '"');
  if (!close || close == open + 1 || close - open - 1 > 63) return false;
  version->assign(open + 1, close);
  return true;
}

// Step 7 of the self-check: whether the toolchain pack can build the executable.
bool toolchain_ready(const std::vector<std::string>& environment) {
  // 1. A cmake.
  g_cmake.clear();
  const std::string cmake_env = env_text("CMAKE");
  std::string bin;
  if (file_exists(cmake_env)) {
    g_cmake = cmake_env;
  } else if (codegen_toolchain_bin(&bin) && toolchain_bin_has_cmake(bin, &bin)) {
    g_cmake = codegen_joined(bin, "cmake");
  } else {
    // A cmake found only on PATH is recorded by its full path; without a pack the later steps
    // fail anyway.
    g_cmake = cvx::platform::find_in_path("cmake");
    if (g_cmake.empty()) return false;
  }
  // 2. It exists and answers --version.
  if (!file_exists(g_cmake) || !cmake_path_runs(g_cmake, environment)) return false;
  // 3. The pack's bin folder and its root.
  if (g_toolchain_bin.empty() && !codegen_toolchain_bin(&g_toolchain_bin)) return false;
  const std::string root = codegen_parent_of(g_toolchain_bin);
  if (root == g_toolchain_bin) return false;
  // 4. The pack's version against the minimum.
  std::string minimum = env_text("HALVORN_TOOLCHAIN_MIN_VERSION");
  if (minimum.empty()) minimum = "1.0.14";
  if (!(minimum == "0" || ieq(minimum, "off") || ieq(minimum, "none"))) {
    std::string version;
    if (!pack_version(root, &version) || codegen_toolchain_version_lower(version.c_str(), minimum.c_str())) return false;
  }
  const std::string b = g_toolchain_bin;
  // 5. The pack's own cmake.
  if (!file_exists(b + "/cmake") || !cmake_path_runs(b + "/cmake", environment)) return false;
  // 6. and 7. Compiler and linker.
  const std::string clang = b + "/clang";
  if (!file_exists(clang)) return false;
  if (!file_exists(b + "/ld.lld") && !file_exists(b + "/lld")) return false;
  // 8. The compiler runs.
  if (!cmake_path_runs(clang, environment)) return false;
  // 9. A probe program compiles. Both names are made fresh and exclusively in the temporary
  // folder, so no other user can plant or redirect them.
  std::string tmp = env_text("TMPDIR");
  if (tmp.empty()) tmp = "/tmp";
  const std::string stem = tmp + "/corvantix-tc-probe-" + std::to_string(static_cast<unsigned long>(::getpid())) + "-XXXXXX";
  std::string source = stem + ".c", program = stem;
  const int sfd = ::mkstemps(source.data(), 2);
  if (sfd < 0) return false;
  const int pfd = ::mkstemps(program.data(), 0);
  static const char kProbe[] = "int main(void){return 0;}\n";
  const bool written = ::write(sfd, kProbe, sizeof kProbe - 1) == static_cast<ssize_t>(sizeof kProbe - 1);
  ::close(sfd);
  bool ok = false;
  if (pfd >= 0) {
    ::close(pfd);
    if (written) {
      // The bin folder in front of the PATH the self-check's children already get.
      std::vector<std::string> env;
      std::string old_path = env_text("PATH");
      for (const std::string& e : environment) {
        if (e.rfind("PATH=", 0) == 0) old_path = e.substr(5);
        else env.push_back(e);
      }
      env.push_back("PATH=" + b + (old_path.empty() ? "" : ":" + old_path));
      ok = run_quiet({clang, source, "-o", program}, env) == 0;
    }
    ::unlink(program.c_str());
  }
  ::unlink(source.c_str());
  return ok;
}

// Step 6 of the self-check: the pack's folders in front of PATH and its variables, for the
// self-check's own children only (this process's environment is left as it is).
std::vector<std::string> toolchain_environment() {
  std::vector<std::string> env;
  if (!codegen_toolchain_bin(&g_toolchain_bin)) {
    g_toolchain_bin.clear();
    return env;
  }
  const std::string root = codegen_parent_of(g_toolchain_bin);
  const std::string python_dir = root + "/python";
  std::string python;
  if (dir_exists(python_dir)) {
    for (const char* name : {"python", "python3", "bin/python3", "bin/python"}) {
      const std::string candidate = python_dir + "/" + name;
      if (file_exists(candidate)) {
        python = candidate;
        break;
      }
    }
  }
  const std::string bin = g_toolchain_bin;
  std::vector<std::string> parts;
  if (!python.empty()) parts.push_back(python_dir);
  if (python.empty() || !path_entry_is(bin.c_str(), bin.size(), python_dir.c_str())) parts.push_back(bin);
  const std::string old = env_text("PATH");
  for (size_t start = 0; start <= old.size();) {
    size_t end = old.find(':', start);
    if (end == std::string::npos) end = old.size();
    const std::string entry = old.substr(start, end - start);
    start = end + 1;
    if (entry.empty() || path_entry_is(entry.c_str(), entry.size(), bin.c_str())) continue;
    if (!python.empty() && path_entry_is(entry.c_str(), entry.size(), python_dir.c_str())) continue;
    parts.push_back(entry);
  }
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : ":") + part;
  if (path != old) env.push_back("PATH=" + path);
  if (!python.empty()) env.push_back("HALVORN_PYTHON=" + python);
  env.push_back("HALVORN_TOOLCHAIN_DIR=" + root);
  env.push_back("ZLIB_ROOT=" + root);
  const std::string prefix = env_text("CMAKE_PREFIX_PATH");
  if (prefix.empty()) env.push_back("CMAKE_PREFIX_PATH=" + root);
  else if (prefix.find(root) == std::string::npos) env.push_back("CMAKE_PREFIX_PATH=" + root + ":" + prefix);
  return env;
}

bool exists_any(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

// The settings file is handed over only when the product has none: made under a fresh name and
// moved into place without replacing anything.
void copy_settings(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  if (exists_any(to.c_str())) {
    ::close(in);
    return;
  }
  // A private temporary (random name, created exclusively), published only where nothing is.
  cvx::platform::PrivateTemporary tmp;
  if (!tmp.create(to, nullptr, to + ".setup.tmp", 0600)) {
    ::close(in);
    return;
  }
  bool ok = true;
  char block[16384];
  for (;;) {
    const ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!tmp.write(std::string_view(block, static_cast<size_t>(n)))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  if (!ok || !tmp.commit_new(true)) {
    tmp.discard();
    std::fprintf(stderr, "corvantix-codegen: could not hand settings.toml to the product\n");
  }
}

std::string trim_tail(std::string s) {
  while (!s.empty() && (s.back() == '\t' || s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

bool only_blank(const std::string& s) {
  for (const char ch : s)
    if (!std::isspace(static_cast<unsigned char>(ch))) return false;
  return true;
}

// The first line of a path file (through the door that reads such files), its line end and
// trailing blanks dropped, whole: false when there is none or it is empty.
}  // namespace

bool cvx::overlay::codegen_read_first_line(const char* path, std::string* out) {
  if (!path || !*path) return false;
  const std::string whole = config_text(path, cvx::platform::TextFileKind::kPathFile);
  *out = trim_tail(whole.substr(0, whole.find('\n')));
  return !out->empty();
}

namespace {

// `name` as the full path of an existing file: itself, or (relative) in the project root.
bool absolute_existing(const char* name, std::string* out) {
  if (!name || !*name) return false;
  std::error_code ec;
  if (file_exists(name)) {
    const fs::path full = fs::absolute(name, ec);
    *out = ec ? std::string(name) : full.lexically_normal().string();
    return true;
  }
  const bool relative = !is_sep(name[0]) && !std::strchr(name, ':');
  if (!relative || g_project_root.empty()) return false;
  const std::string candidate = codegen_joined(g_project_root, name);
  if (!file_exists(candidate)) return false;
  const fs::path full = fs::absolute(candidate, ec);
  *out = ec ? candidate : full.lexically_normal().string();
  return true;
}

}  // namespace

extern "C" {

int path_entry_is(const char* entry, size_t length, const char* folder) {
  if (!entry || !folder) return 0;
  size_t a = length, b = std::strlen(folder);
  while (a && is_sep(entry[a - 1])) --a;
  while (b && is_sep(folder[b - 1])) --b;
  if (a != b) return 0;
  for (size_t i = 0; i < a; ++i) {
    const char x = entry[i], y = folder[i];
    if (is_sep(x) && is_sep(y)) continue;
    if (std::tolower(static_cast<unsigned char>(x)) != std::tolower(static_cast<unsigned char>(y))) return 0;
  }
  return 1;
}

int host_paths_same_file(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return 0;
  std::error_code ec1, ec2;
  const fs::path fa = fs::absolute(a, ec1).lexically_normal(), fb = fs::absolute(b, ec2).lexically_normal();
  if (ec1 || ec2) return 0;
  if (fa == fb) return 1;
  std::error_code ec;
  return fs::equivalent(fa, fb, ec) && !ec ? 1 : 0;
}

int looks_like_project_root(const char* folder) {
  if (!folder) return 0;
  if (!file_exists(codegen_joined(folder, cfg_game_config()))) return 0;
  if (file_exists(codegen_joined(folder, cfg_marker()))) return 1;
  return file_exists(codegen_joined(folder, "corvantix/corvantix_cli.py")) ? 1 : 0;
}

int walk_up_for_project_root(const char* start) {
  if (!start) return 0;
  std::string cur = start;
  for (int i = 0; i < 10; ++i) {
    if (looks_like_project_root(cur.c_str())) {
      g_project_root = cur;
      return 1;
    }
    const std::string up = codegen_parent_of(cur);
    if (up == cur) return 0;
    cur = up;
  }
  return 0;
}

int try_halvorn_src_current(const char* start) {
  if (!start) return 0;
  std::string cur = start;
  for (int i = 0; i < 9; ++i) {
    if (ieq(last_component(cur), "releases")) {
      const std::string candidate = codegen_joined(codegen_parent_of(cur), "src/current");
      if (looks_like_project_root(candidate.c_str())) {
        g_project_root = candidate;
        return 1;
      }
    }
    const std::string up = codegen_parent_of(cur);
    if (up == cur) return 0;
    cur = up;
  }
  return 0;
}

int discover_project_root(void) {
  if (!g_project_root.empty()) return 1;
  const std::string env = env_text(cfg_root_env());
  if (!env.empty() && looks_like_project_root(env.c_str())) {
    g_project_root = env;
    return 1;
  }
  // The working folder whole, however deep (getcwd's own buffer).
  if (char* cwd = ::getcwd(nullptr, 0)) {
    const std::string here = cwd;
    std::free(cwd);
    if (walk_up_for_project_root(here.c_str()) || try_halvorn_src_current(here.c_str())) return 1;
  }
  const std::string exe = exe_path();
  if (exe.empty()) return 0;
  const std::string dir = codegen_parent_of(exe);
  return walk_up_for_project_root(dir.c_str()) || try_halvorn_src_current(dir.c_str()) ? 1 : 0;
}

}  // extern "C"

namespace {

bool toolchain_bin_under(const std::string& folder, std::string* out) {
  std::string d;
  if (!resolve_existing_dir(folder, &d)) return false;
  if (toolchain_bin_has_cmake(codegen_joined(d, "bin"), out)) return true;
  DIR* listing = ::opendir(d.c_str());
  if (!listing) return false;
  bool found = false;
  while (const dirent* e = ::readdir(listing)) {
    if (e->d_name[0] == '.') continue;
    const std::string sub = codegen_joined(d, e->d_name);
    if (!dir_exists(sub)) continue;
    if (toolchain_bin_has_cmake(codegen_joined(sub, "bin"), out)) {
      found = true;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

}  // namespace

bool cvx::overlay::codegen_toolchain_bin(std::string* out) {
  for (const char* name : {"HALVORN_TOOLCHAIN_DIR", "CORVANTIX_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "QRV_TOOLCHAIN_DIR"}) {
    const std::string v = env_text(name);
    if (!v.empty() && toolchain_bin_under(v, out)) return true;
  }
  if (!g_project_root.empty()) {
    const std::string marker = codegen_joined(g_project_root, "toolchain/.corvantix-bin");
    if (file_exists(marker)) {
      const std::string text = config_text(marker, cvx::platform::TextFileKind::kPathFile);
      const std::string named = trim_tail(text.substr(0, text.find('\n')));
      std::string d;
      if (!named.empty() && resolve_existing_dir(named, &d) && toolchain_bin_has_cmake(d, out)) return true;
    }
    if (toolchain_bin_under(codegen_joined(g_project_root, "toolchain"), out)) return true;
  }
  std::vector<std::string> list;
  auto add = [&](const std::string& base, const char* tail) {
    if (base.empty()) return;
    list.push_back(tail ? codegen_joined(base, tail) : base);
  };
  add(env_text("HALVORN_TOOLCHAIN_CACHE"), nullptr);
  add(env_text("HALVORN_DATA_HOME"), "toolchains/cmake-clang-v1");
  add(data_home(), "halvorn/toolchains/cmake-clang-v1");
  add(data_home(), "corvantix/toolchains/cmake-clang-v1");
  add(env_text("XDG_DATA_HOME"), "halvorn/toolchains/cmake-clang-v1");
  add(env_text("XDG_DATA_HOME"), "corvantix/toolchains/cmake-clang-v1");
  add(env_text("HOME"), ".local/share/halvorn/toolchains/cmake-clang-v1");
  add(env_text("HOME"), ".local/share/corvantix/toolchains/cmake-clang-v1");
  std::vector<std::string> unique;
  for (const std::string& e : list) {
    bool seen = false;
    for (const std::string& u : unique) seen = seen || ieq(u, e);
    if (!seen) unique.push_back(e);
  }
  for (const std::string& e : unique) {
    for (const char* tail : {"latest", "offline"})
      if (toolchain_bin_under(codegen_joined(e, tail), out)) return true;
    if (toolchain_bin_under(e, out)) return true;
  }
  return false;
}

namespace {

}  // namespace

extern "C" {

int bios_backends_missing(void) {
  const std::string gen = codegen_joined(g_project_root, "corvantix/generated");
  const std::string full = codegen_joined(gen, "OpenBIOS_full.c"), dispatch = codegen_joined(gen, "OpenBIOS_dispatch.c");
  if (!file_exists(full)) return 1;
  FILE* f = cvx::platform::open_regular_file(dispatch);
  if (!f) return 1;
  bool found = false;
  char piece[4096];
  while (!found && std::fgets(piece, sizeof piece, f)) found = std::strstr(piece, "OpenBIOS_psx_bios_backend") != nullptr;
  std::fclose(f);
  return found ? 0 : 1;
}

int corvantix_codegen_host_sources_missing(const CodegenHostConfig* config) {
  g_cfg = config;
  if (!config || !config->runtime_dir_name || !config->product_stem) return 0;
  if (g_project_root.empty() && !discover_project_root()) return 0;
  if (!file_exists(codegen_joined(g_project_root, cfg_dispatch()))) return 1;
  return bios_backends_missing();
}

const char* codegen_host_project_root(void) { return g_project_root.c_str(); }

int codegen_toolchain_version_lower(const char* pack, const char* minimum) {
  const char* a = version_start(pack ? pack : "");
  const char* b = version_start(minimum ? minimum : "");
  for (;;) {
    const bool ha = std::isdigit(static_cast<unsigned char>(*a)) != 0;
    const bool hb = std::isdigit(static_cast<unsigned char>(*b)) != 0;
    if (!hb) return 0;       // the minimum ended: not lower
    if (!ha) return -1;      // the pack ended first: lower, even before a 0
    unsigned long long x = 0, y = 0;
    while (std::isdigit(static_cast<unsigned char>(*a))) x = x * 10 + static_cast<unsigned>(*a++ - '0');
    while (std::isdigit(static_cast<unsigned char>(*b))) y = y * 10 + static_cast<unsigned>(*b++ - '0');
    if (x != y) return x < y ? -1 : 0;
    if (*a == '.') ++a;
    if (*b == '.') ++b;
  }
}

int codegen_selfcheck_report(const CodegenHostConfig* config, FILE* out) {
  if (!config || !config->runtime_dir_name || !config->product_stem) {
    std::fprintf(out, "{\"error\": \"no codegen host config linked\"}\n");
    return 1;
  }
  g_cfg = config;
  if (g_project_root.empty() && !discover_project_root()) {
    std::fprintf(out, "{\"error\": \"project root not found\"}\n");
    return 1;
  }
  const bool dispatch_present = file_exists(codegen_joined(g_project_root, cfg_dispatch()));
  const bool bios_present = bios_backends_missing() == 0;
  const bool sources_missing = !dispatch_present || !bios_present;
  // The toolchain's probes run first: a signal during them ends the run before any of the
  // report is printed, so a reader never takes half a report for the answer.
  const bool cache = overlay_cache_configured();
  const std::vector<std::string> env = toolchain_environment();
  const bool ready = toolchain_ready(env);
  if (const int sig = cvx::platform::end_request()) {
    std::fprintf(stderr, "corvantix-codegen: the toolchain check was %s; its probe files were removed\n",
                 cvx::platform::stopped_words(sig).c_str());
    std::fflush(stderr);
    cvx::platform::end_stopped_wait();
  }
  std::fprintf(out, "{\n  \"display_name\": ");
  json_string(out, field_or(config->display_name, "Game"));
  std::fprintf(out, ",\n  \"project_root\": ");
  json_string(out, g_project_root.c_str());
  std::fprintf(out, ",\n  \"expected_bios_stem\": \"\",\n  \"expected_bios_id\": \"\",\n  \"expected_bios_crc32\": null,\n"
                    "  \"game_dispatch\": ");
  json_string(out, cfg_dispatch());
  std::fprintf(out, ",\n  \"game_dispatch_present\": %s,\n  \"bios_backends_present\": %s,\n  \"sources_missing\": %s",
               dispatch_present ? "true" : "false", bios_present ? "true" : "false", sources_missing ? "true" : "false");
  std::fprintf(out, ",\n  \"overlay_cache_configured\": %s,\n  \"toolchain_ready\": %s,\n  \"toolchain_note\": ",
               cache ? "true" : "false", ready ? "true" : "false");
  json_string(out, g_tc_repair_note);
  std::fprintf(out, "\n}\n");
  std::fflush(out);
  return sources_missing ? 2 : 0;
}

int codegen_selfcheck_asked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--setup-selfcheck") == 0) return 1;
  return 0;
}

void host_selfcheck_or_return(const CodegenHostConfig* config, int argc, char** argv) {
  if (!codegen_selfcheck_asked(argc, argv)) return;
  const int code = codegen_selfcheck_report(config, stdout);
  std::fflush(stdout);
  std::exit(code);
}

void corvantix_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv) {
  host_selfcheck_or_return(config, argc, argv);
}

int write_line_file(const char* path, const char* text) {
  if (!path || !*path) return 0;
  if (!text || !*text) {
    ::unlink(path);
    return 1;
  }
  // Replaced in one move: a reader never sees half a line.
  return cvx::platform::replace_file_contents(path, std::string(text) + "\n") ? 1 : 0;
}

int write_sidecar_near_exe(const char* exe, const char* name, const char* text) {
  if (!exe || !name) return 0;
  return write_line_file(codegen_joined(codegen_parent_of(exe), name).c_str(), text);
}

void persist_relaunch_sidecars(const char* target, const char* disc) {
  const bool have_target = target && *target;
  const std::string folder = have_target ? codegen_parent_of(target) : std::string(".");
  const bool project = !g_project_root.empty();
  // 1. and 2. The disc.
  if (disc && *disc) {
    if (have_target) write_sidecar_near_exe(target, "disc.cfg", disc);
    write_line_file("disc.cfg", disc);
    if (project) write_line_file(codegen_joined(g_project_root, "disc.cfg").c_str(), disc);
  } else if (have_target && project) {
    const std::string target_file = codegen_joined(folder, "disc.cfg"), project_file = codegen_joined(g_project_root, "disc.cfg");
    if (!host_paths_same_file(target_file.c_str(), project_file.c_str())) {
      if (only_blank(config_text(target_file, cvx::platform::TextFileKind::kPathFile))) {
        const std::string content = trim_tail(config_text(project_file, cvx::platform::TextFileKind::kPathFile));
        if (!content.empty()) write_line_file(target_file.c_str(), content.c_str());
      }
    }
  }
  // 3. The settings, never over the product's own.
  if (have_target && project) {
    const std::string project_file = codegen_joined(g_project_root, "settings.toml"), target_file = codegen_joined(folder, "settings.toml");
    if (!host_paths_same_file(project_file.c_str(), target_file.c_str())) copy_settings(project_file, target_file);
  }
  // 4. The BIOS, as a full path.
  std::string line, bios;
  bool have_line = codegen_read_first_line("bios.cfg", &line);
  if (!have_line && project) have_line = codegen_read_first_line(codegen_joined(g_project_root, "bios.cfg").c_str(), &line);
  if (have_line && absolute_existing(line.c_str(), &bios)) {
    if (have_target) write_sidecar_near_exe(target, "bios.cfg", bios.c_str());
    write_line_file("bios.cfg", bios.c_str());
    if (project) write_line_file(codegen_joined(g_project_root, "bios.cfg").c_str(), bios.c_str());
  }
}

void corvantix_codegen_host_relaunch_or_exit(const char* disc) {
  // As long as any path the system opens, and one more byte: a path that fills it may have been
  // cut by the source and is refused rather than started.
  std::vector<char> exe(4097, '\0');
  const int got =
      s_relaunch_source ? s_relaunch_source(exe.data(), exe.size()) : tessil_launcher_relaunch_exe(exe.data(), exe.size());
  exe.back() = '\0';
  const std::string target = exe.data();
  if (!got || target.empty()) {
    std::fprintf(stderr, "corvantix-codegen: relaunch requested but no path\n");
    std::fflush(stderr);
    std::exit(1);
  }
  if (target.size() >= exe.size() - 1) {
    std::fprintf(stderr, "corvantix-codegen: the relaunch path %s is too long (%zu bytes at most); it is not taken\n",
                 target.c_str(), exe.size() - 2);
    std::fflush(stderr);
    std::exit(1);
  }
  persist_relaunch_sidecars(target.c_str(), disc ? disc : "");
  std::fprintf(stderr, "corvantix-codegen: relaunching %s\n", target.c_str());
  std::fflush(stderr);
  // Started from its argument list in a session of its own, so it outlives this process.
  if (cvx::platform::spawn_detached({target, "--launcher"}, g_project_root) != 0) {
    std::fprintf(stderr, "corvantix-codegen: CreateProcess failed\n");
    std::fflush(stderr);
    std::exit(1);
  }
  std::fflush(stdout);
  ::_exit(0);
}

void corvantix_codegen_host_apply(void) {}

void psx_game_codegen_forward_if_built(int argc, char** argv) {
  corvantix_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}
void psx_game_codegen_relaunch_or_exit(const char* disc) {
  g_cfg = &kCodegenConfig;
  corvantix_codegen_host_relaunch_or_exit(disc);
}
void psx_game_codegen_setup_apply(void) { corvantix_codegen_host_apply(); }

void codegen_host_set_relaunch_source_for_tests(int (*source)(char*, size_t)) { s_relaunch_source = source; }
void codegen_host_set_exe_path_for_tests(const char* path) { s_exe_override = path ? path : ""; }
void codegen_host_reset_for_tests(void) {
  g_cfg = nullptr;
  g_project_root.clear();
  g_toolchain_bin.clear();
  g_cmake.clear();
}

}  // extern "C"
