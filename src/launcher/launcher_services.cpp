// The launcher's small services: assets folder, switches, game version, mod text paths, text
// hook and listing rules.
#include "launcher/launcher_services.h"
#include "launcher/launcher_model_internal.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <string>

namespace {

// Resolves the assets directory, takes the launcher switches out of the command line, holds the
// version text and a registry of file filters for mod options, and decides which mod features and
// packages a listing shows. State sits in file-level globals without a lock, so callers must not
// overlap across threads. Registry entries are keyed by provider address plus package, feature and
// option text, and stay until removed singly or for the whole provider. The listing rules keep
// nothing and query the provider's callbacks again on each call.
struct AssetsCache {
  bool valid = false;
  std::string base, answer;
};
// Holds the answer for the last base only. While the same base is passed the disk is not looked at
// again, so an assets folder created later goes unnoticed until another base has been resolved.
AssetsCache g_assets;

char g_game_version[128];

struct TextPathEntry {
  const TessilLauncherCModProvider* provider;
  std::string package, feature, option;
  TessilLauncherCModTextPath descriptor;
};
// Shared by all providers, so one provider's entries count against the limit of the others.
std::list<TextPathEntry> g_text_paths;
constexpr size_t kMaxTextPaths = 128;

void (*g_i18n_hook)(const char*, void*) = nullptr;
void* g_i18n_ctx = nullptr;

// Looks at no more than 96 bytes, so the longest accepted key has 95 characters. Null passes only
// where an empty key is allowed.
bool key_ok(const char* s, bool may_be_empty) {
  if (!s) return may_be_empty;
  const size_t n = strnlen(s, 96);
  return n < 96 && (may_be_empty || n > 0);
}

bool terminated(const char* s, size_t cap) { return memchr(s, '\0', cap) != nullptr; }

// The count is checked first because it bounds the loop. Filters beyond it are not examined.
bool descriptor_ok(const TessilLauncherCModTextPath* d) {
  if (d->filter_count < 0 || d->filter_count > 8) return false;
  if (!terminated(d->filter_description, sizeof d->filter_description)) return false;
  for (int i = 0; i < d->filter_count; ++i) {
    if (!terminated(d->filters[i], sizeof d->filters[i]) || d->filters[i][0] == '\0') return false;
  }
  return true;
}

// A null feature and an empty one are the same key. Package and option must not be null here,
// which the callers ensure through key_ok.
std::list<TextPathEntry>::iterator find_entry(const TessilLauncherCModProvider* p, const char* package,
                                              const char* feature, const char* option) {
  const std::string f = feature ? feature : "";
  for (auto it = g_text_paths.begin(); it != g_text_paths.end(); ++it) {
    if (it->provider == p && it->package == package && it->feature == f && it->option == option) return it;
  }
  return g_text_paths.end();
}

// Clearing the record first means a callback that fills only some fields leaves the rest zero. The
// caller must have checked that feature_get is set.
bool feature_at(const TessilLauncherCModProvider* p, int i, TessilLauncherCModFeature* f) {
  std::memset(f, 0, sizeof *f);
  return p->feature_get(p->user, i, f) != 0;
}

}  // namespace

extern "C" {

// Returns the length written, or 0 with an empty result. For "/opt/game//" the base becomes
// "/opt/game", and the answer is "/opt/game/assets" if that is a directory, else "/opt/game".
int launcher_assets_dir_resolve(const char* base, char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  out[0] = '\0';
  if (!base || !*base) return 0;
  if (!(g_assets.valid && g_assets.base == base)) {
    const std::string b(base);
    if (b.size() > 4095) return 0;
    // One character is always left, so a root of "/" does not become an empty path.
    std::string stripped = b;
    while (stripped.size() > 1 && (stripped.back() == '/' || stripped.back() == '\\')) stripped.pop_back();
    std::string answer = stripped;
    if (stripped.size() + 8 <= 4095) {
      struct stat st {};
      const std::string probe = stripped + "/assets";
      if (::stat(probe.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) answer = probe;
    }
    g_assets = {true, b, answer};
  }
  // Checked after the cache is filled, so a retry with a larger buffer needs no new stat.
  if (g_assets.answer.size() >= capacity) return 0;
  std::memcpy(out, g_assets.answer.c_str(), g_assets.answer.size() + 1);
  return static_cast<int>(g_assets.answer.size());
}

// Returns 0 for no switch, 1 for launch, 2 for skip; the last switch wins. With game, --launcher,
// a.cue, --no-launcher the result is 2 and argv becomes game, a.cue, null with a count of 2.
int tessil_launcher_parse_cli_args(int* argc, char** argv) {
  if (!argc || !argv || *argc <= 0) return 0;
  // Runs before anything is moved, so a list with a null inside is left unchanged.
  for (int i = 1; i < *argc; ++i) {
    if (!argv[i]) return 0;
  }
  int result = 0, kept = 1, i = 1;
  for (; i < *argc; ++i) {
    const char* a = argv[i];
    // The separator itself is kept: the loop below copies from it onwards, and switches after it
    // pass through as ordinary arguments.
    if (std::strcmp(a, "--") == 0) break;
    if (std::strcmp(a, "--no-launcher") == 0 || std::strcmp(a, "--skip-launcher") == 0) result = 2;
    else if (std::strcmp(a, "--launcher") == 0) result = 1;
    else argv[kept++] = argv[i];
  }
  for (; i < *argc; ++i) argv[kept++] = argv[i];
  // Needs a writable slot at argv[argc], as main's array has, for the case where nothing was
  // removed.
  argv[kept] = nullptr;
  *argc = kept;
  return result;
}

// An explicit 1 beats the default, so a skip by default can still be overridden from the command
// line.
int tessil_launcher_cli_should_skip(int cli_switch, int skip_by_default) {
  return cli_switch == 2 || (skip_by_default && cli_switch != 1);
}

void tessil_launcher_set_game_version(const char* text) {
  std::snprintf(g_game_version, sizeof g_game_version, "%s", text ? text : "");
}
const char* tessil_launcher_get_game_version(void) { return g_game_version; }

// A null descriptor removes the entry and succeeds even if there was none. Otherwise the entry is
// added or replaced.
int tessil_launcher_register_mod_text_path_v1(const TessilLauncherCModProvider* provider, const char* package_id,
                                              const char* feature_id, const char* option_key,
                                              const TessilLauncherCModTextPath* descriptor) {
  if (!provider || !key_ok(package_id, false) || !key_ok(feature_id, true) || !key_ok(option_key, false)) return 0;
  if (descriptor && !descriptor_ok(descriptor)) return 0;
  auto it = find_entry(provider, package_id, feature_id, option_key);
  if (!descriptor) {
    if (it != g_text_paths.end()) g_text_paths.erase(it);
    return 1;
  }
  // Only the used filters are copied into a zeroed record, so stale bytes past the caller's count
  // are not stored.
  TessilLauncherCModTextPath copy{};
  std::memcpy(copy.filter_description, descriptor->filter_description, sizeof copy.filter_description);
  copy.filter_count = descriptor->filter_count;
  for (int i = 0; i < copy.filter_count; ++i) std::memcpy(copy.filters[i], descriptor->filters[i], 64);
  if (it != g_text_paths.end()) {
    it->descriptor = copy;
    return 1;
  }
  // Tested after the replace path, so existing entries can still be updated when the registry is
  // full.
  if (g_text_paths.size() >= kMaxTextPaths) return 0;
  // An allocation failure becomes a 0 result, since an exception must not cross the C interface.
  try {
    g_text_paths.push_back({provider, package_id, feature_id ? feature_id : "", option_key, copy});
  } catch (...) {
    return 0;
  }
  return 1;
}

// With a null out this only tells whether an entry exists; otherwise out is zeroed even on
// failure.
int tessil_launcher_get_mod_text_path_v1(const TessilLauncherCModProvider* provider, const char* package_id,
                                         const char* feature_id, const char* option_key,
                                         TessilLauncherCModTextPath* out) {
  if (out) std::memset(out, 0, sizeof *out);
  if (!provider || !key_ok(package_id, false) || !key_ok(feature_id, true) || !key_ok(option_key, false)) return 0;
  auto it = find_entry(provider, package_id, feature_id, option_key);
  if (it == g_text_paths.end()) return 0;
  if (out) *out = it->descriptor;
  return 1;
}

// The address serves only as identity and is not dereferenced. Entries left behind would match a
// later provider placed at the same address.
void tessil_launcher_unregister_mod_text_paths(const TessilLauncherCModProvider* provider) {
  g_text_paths.remove_if([provider](const TextPathEntry& e) { return e.provider == provider; });
}

// Does not consult the registry. An empty feature goes to the package-level setter, and a missing
// setter counts as failure.
int launcher_mod_text_path_set(const TessilLauncherCModProvider* provider, const char* package_id,
                               const char* feature_id, const char* option_key, const char* path) {
  if (!provider || !package_id || !option_key || !path) return 0;
  // The option's value travels in the provider's fixed record: a longer path is refused, not cut.
  if (!lm_path_fits(path, sizeof(TessilLauncherCModOption::value), "mod option")) return 0;
  if (feature_id && *feature_id) {
    return provider->feature_set_option &&
           provider->feature_set_option(provider->user, package_id, feature_id, option_key, path) != 0;
  }
  return provider->set_option && provider->set_option(provider->user, package_id, option_key, path) != 0;
}

const char* launcher_i18n_language(void) { return "en"; }

// Returns the caller's own pointer, not a copy, so the result lives as long as the argument. Null
// becomes an empty text.
const char* launcher_i18n_text(const char* text) {
  const char* t = text ? text : "";
  if (g_i18n_hook) g_i18n_hook(t, g_i18n_ctx);
  return t;
}

void launcher_i18n_set_text_hook(void (*hook)(const char*, void*), void* ctx) {
  g_i18n_hook = hook;
  g_i18n_ctx = ctx;
}

int launcher_mod_feature_concealed(const TessilLauncherCModProvider* provider, const TessilLauncherCModFeature* f) {
  return f && provider && f->hidden && provider->hide_hidden_features ? 1 : 0;
}

// The settings package is left out even when its feature is visible. A hidden feature appears only
// if the provider does not conceal such features and it is enabled.
int launcher_mod_feature_listed(const TessilLauncherCModProvider* provider, const TessilLauncherCModFeature* f) {
  if (!f || std::strcmp(f->package_id, "psx.runtime.settings") == 0) return 0;
  if (!f->hidden) return 1;
  if (provider && provider->hide_hidden_features) return 0;
  return f->enabled ? 1 : 0;
}

// A package is dropped only when it has features and all are hidden. One without features stays
// listed, as does everything when the provider lacks the callbacks or does not conceal.
int launcher_mod_package_listed(const TessilLauncherCModProvider* provider, const char* package_id) {
  if (!provider || !provider->feature_count || !provider->feature_get || !package_id ||
      !provider->hide_hidden_features) {
    return 1;
  }
  const int n = provider->feature_count(provider->user);
  bool any = false;
  TessilLauncherCModFeature f;
  for (int i = 0; i < n; ++i) {
    if (!feature_at(provider, i, &f) || std::strcmp(f.package_id, package_id) != 0) continue;
    any = true;
    if (!f.hidden) return 1;
  }
  return any ? 0 : 1;
}

// Counts with the same rule that decides listing, so the number agrees with a list filtered by it.
int launcher_mod_listed_feature_count(const TessilLauncherCModProvider* provider) {
  if (!provider || !provider->feature_count || !provider->feature_get) return 0;
  const int n = provider->feature_count(provider->user);
  int listed = 0;
  TessilLauncherCModFeature f;
  for (int i = 0; i < n; ++i) {
    if (feature_at(provider, i, &f) && launcher_mod_feature_listed(provider, &f)) ++listed;
  }
  return listed;
}

}  // extern "C"
