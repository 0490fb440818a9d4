// The options of the game's runtime settings mod ("psx.runtime.settings"), sorted onto the cards
// of the PS1 settings pages. Everything is read from the mod provider again on every frame.
#include <imgui.h>

#include <cstring>

#include "launcher/launcher_services.h"
#include "launcher_ui/mod_option_controls.h"
#include "launcher_ui/settings_pages.h"

namespace cvx::launcher_ui {

const char kPsxSettingsPackage[] = "psx.runtime.settings";

namespace {

// Compares only as many characters as the prefix has, so a string equal to the prefix matches too.
// Neither pointer may be null.
bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Reads one option into a cleared struct and terminates the three texts that are compared in this
// file. After a false return the contents must not be used.
bool read_option(const TessilLauncherCModProvider* p, const TessilLauncherCModFeature& f, int i,
                 TessilLauncherCModOption* o) {
  std::memset(o, 0, sizeof *o);
  if (!p->feature_option_get(p->user, f.package_id, f.id, i, o)) return false;
  o->key[sizeof o->key - 1] = '\0';
  o->group[sizeof o->group - 1] = '\0';
  o->value[sizeof o->value - 1] = '\0';
  return true;
}

// An option whose group is its own (not the feature's group nor its label) belongs to a heading.
bool own_heading(const TessilLauncherCModFeature& f, const TessilLauncherCModOption& o) {
  // An empty group never makes a heading; such an option is placed by its key. For a feature named
  // "Display", an option grouped "Display" goes onto the fixed cards, while one grouped "Extras"
  // gets a card of its own.
  return o.group[0] && std::strcmp(o.group, f.group) != 0 && std::strcmp(o.group, f.name) != 0;
}

}  // namespace

// Returns the first feature that matches both ids exactly. The output is written only on success
// and may be null, which turns the call into a plain test for presence. Success also proves that
// the model and its provider are non-null, and the callers here rely on that.
bool psx_feature(const LauncherModel* m, const char* package_id, const char* feature_id,
                 TessilLauncherCModFeature* out) {
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !package_id || !feature_id) return false;
  const int n = p->feature_count(p->user);
  TessilLauncherCModFeature f;
  for (int i = 0; i < n; ++i) {
    std::memset(&f, 0, sizeof f);
    if (!p->feature_get(p->user, i, &f)) continue;
    f.package_id[sizeof f.package_id - 1] = '\0';
    f.id[sizeof f.id - 1] = '\0';
    f.name[sizeof f.name - 1] = '\0';
    // Name and group are terminated as well, because own_heading compares both with the option's
    // group.
    f.group[sizeof f.group - 1] = '\0';
    if (std::strcmp(f.package_id, package_id) != 0 || std::strcmp(f.id, feature_id) != 0) continue;
    if (out) *out = f;
    return true;
  }
  return false;
}

// Looks only into the runtime settings mod. A missing mod, feature or option gives an empty
// string, which cannot be told apart from an option whose value is empty.
std::string psx_option_value(const LauncherModel* m, const char* feature_id, const char* key) {
  TessilLauncherCModFeature f;
  if (!key || !psx_feature(m, kPsxSettingsPackage, feature_id, &f)) return {};
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p->feature_option_get) return {};
  TessilLauncherCModOption o;
  for (int i = 0; i < f.option_count; ++i)
    if (read_option(p, f, i, &o) && std::strcmp(o.key, key) == 0) return o.value;
  return {};
}

bool psx_has_pgxp_page(const LauncherModel* m) { return psx_feature(m, kPsxSettingsPackage, "pgxp", nullptr); }

// Assigns a key to exactly one card; the first matching test wins. The key must not be null, while
// a null feature id only skips the first test.
const char* psx_option_card(const LauncherModel* m, const char* feature_id, const char* key) {
  if (feature_id && std::strcmp(feature_id, "pgxp") == 0) return "PGXP";
  // Has to stay before the later test of the same prefix: with a "pgxp" feature these keys move to
  // the PGXP page, without it they fall through to "Display".
  if (starts_with(key, "video.pgxp_") && psx_has_pgxp_page(m)) return "PGXP tuning";
  if (starts_with(key, "audio.")) return "Audio";
  if (starts_with(key, "controller.")) return "Input";
  if (!std::strcmp(key, "video.geometry_correction") || !std::strcmp(key, "video.perspective_texturing"))
    return "Picture";
  if (starts_with(key, "video.pgxp_")) return "Display";
  if (!std::strcmp(key, "video.fast_boot") || !std::strcmp(key, "video.bios_hle") ||
      !std::strcmp(key, "video.low_latency_input") || starts_with(key, "runtime.") || starts_with(key, "memcard."))
    return "System";
  static const char* const kImage[] = {"video.fov_scale",           "video.texture_lod",
                                       "video.anisotropic_filtering", "video.fmv_chroma_smoothing",
                                       "video.accurate_blending",   "video.dithering"};
  for (const char* k : kImage)
    if (!std::strcmp(key, k)) return "Image";
  // The catch-all, so an option with an unknown key still gets a row. "video.bloom" and
  // "video.antialiasing_mode" end up here.
  return "Effects";
}

// Collects the headings in the order in which the mod lists them, each once. For the groups A, B,
// A the result is A, B, and psx_runtime_rows later gathers both A options under the one heading.
std::vector<std::string> psx_page_headings(const LauncherModel* m, const char* feature_id) {
  std::vector<std::string> out;
  TessilLauncherCModFeature f;
  if (!psx_feature(m, kPsxSettingsPackage, feature_id, &f)) return out;
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p->feature_option_get) return out;
  TessilLauncherCModOption o;
  for (int i = 0; i < f.option_count; ++i) {
    if (!read_option(p, f, i, &o) || !own_heading(f, o)) continue;
    bool seen = false;
    for (const std::string& h : out) seen = seen || h == o.group;
    if (!seen) out.emplace_back(o.group);
  }
  return out;
}

// Draws the options of one card or heading, or only counts them when draw is false. Both modes use
// the same filter, so the count tells exactly whether a drawing call would show rows. A given
// heading takes precedence over the card.
int psx_runtime_rows(LauncherModel* m, const LauncherTheme* th, const char* feature_id, const char* card,
                     const char* heading, bool draw) {
  TessilLauncherCModFeature f;
  if (!psx_feature(m, kPsxSettingsPackage, feature_id, &f)) return 0;
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p->feature_option_get) return 0;
  if (draw) {
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // Rows stay visible but greyed out while the mods cannot be opened.
    ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
  }
  int count = 0;
  TessilLauncherCModOption o;
  for (int i = 0; i < f.option_count; ++i) {
    if (!read_option(p, f, i, &o)) continue;
    bool belongs;
    if (heading) {
      belongs = own_heading(f, o) && std::strcmp(o.group, heading) == 0;
    } else {
      // Options with a heading of their own are excluded here, so no option appears both on a
      // fixed card and under a heading.
      belongs = !own_heading(f, o) && card && std::strcmp(psx_option_card(m, f.id, o.key), card) == 0;
    }
    if (!belongs) continue;
    ++count;
    if (draw) {
      // The option's index in the feature, not the row count, so a row keeps its id when other
      // rows appear or vanish.
      ImGui::PushID(i);
      // Both arguments point to local copies that the next pass overwrites.
      draw_mod_feature_option(m, &f, &o);
      ImGui::PopID();
    }
  }
  if (draw) {
    // Closes in reverse order what the first draw block opened. Both blocks hang on the same flag,
    // so a return added between them would leave ImGui's stacks unbalanced.
    ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
  }
  return count;
}

}  // namespace cvx::launcher_ui
