// The PS1 settings pages (tables of cards mixing the launcher's rows with the runtime settings
// mod's options) and the "Faithful" / "Best" picture presets of the "Display" page.
#include <imgui.h>

#include <cctype>
#include <cstring>
#include <string>

#include "launcher/launcher_model_settings.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/controller_screens.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/mod_option_controls.h"
#include "launcher_ui/mod_screens.h"
#include "launcher_ui/settings_pages.h"
#include "launcher_ui/settings_rows.h"

namespace cvx::launcher_ui {

// State that both presets want for these packages: image filtering on, the other two off. Since
// the wanted state is the same for "Faithful" and "Best", a switch set the other way turns the
// detected preset into "Custom", whatever the option values are.
const PsxPresetSwitch kPsxPresetSwitches[3] = {
    {"psx.enhancement.image-filtering", "image-filtering", true},
    {"psx.enhancement.pgxp", "pgxp", false},
    {"psx.enhancement.crt-filter", "crt-filter", false},
};
// Kept apart from the array because it counts only when the launcher has no internal resolution
// setting of its own. Otherwise the launcher's list decides the resolution and this package is
// left as it is.
const PsxPresetSwitch kPsxPresetModResolutionSwitch = {"psx.enhancement.internal-resolution", "internal-resolution",
                                                       true};
// Columns: package, feature, option key, "Faithful" value, "Best" value. A null feature means that
// the key may sit in any feature of the package. Values are compared as text, so each must be
// spelled exactly as the provider reports it. Rows with the same value on both sides cannot tell
// the presets apart, but they still get written, and a different current value gives "Custom".
const PsxPresetValue kPsxPreset[14] = {
    {"psx.enhancement.image-filtering", "image-filtering", "smoothing", "sharp", "smooth"},
    {"psx.enhancement.image-filtering", "image-filtering", "texture_filtering", "nearest", "bilinear"},
    {"psx.enhancement.image-filtering", "image-filtering", "fmv_filtering", "nearest", "bicubic"},
    {"psx.runtime.settings", nullptr, "video.geometry_correction", "false", "true"},
    {"psx.runtime.settings", nullptr, "video.perspective_texturing", "false", "true"},
    {"psx.runtime.settings", nullptr, "video.antialiasing_mode", "off", "fxaa_hq"},
    {"psx.runtime.settings", nullptr, "video.dithering", "on", "fine"},
    {"psx.runtime.settings", nullptr, "video.texture_lod", "off", "mipmap"},
    {"psx.runtime.settings", nullptr, "video.anisotropic_filtering", "1", "16"},
    {"psx.runtime.settings", nullptr, "video.fmv_chroma_smoothing", "false", "true"},
    {"psx.runtime.settings", nullptr, "video.accurate_blending", "true", "true"},
    {"psx.runtime.settings", nullptr, "video.bloom", "0", "0"},
    {"psx.runtime.settings", nullptr, "video.post_shader", "", ""},
    {"psx.runtime.settings", nullptr, "video.supersample", "1", "1"},
};
// The fallback for a missing launcher resolution. psx_preset_entry checks these two values against
// the option's choices, while psx_current_preset and psx_apply_preset spell "1x" and "4x"
// themselves, so a changed value has to be changed in all three places.
const PsxPresetValue kPsxPresetModResolution = {"psx.enhancement.internal-resolution", "internal-resolution",
                                                "resolution", "1x", "4x"};

namespace {

// Feature ids of the runtime settings mod, indexed by page number. The same index picks the row of
// kCards.
const char* const kPages[3] = {"general", "display", "pgxp"};
// Titles double as keys: psx_settings_card and psx_settings_card_shown compare them as text, so a
// title renamed only here would draw an empty card. The null slot is skipped because
// psx_settings_card_shown returns false for a null title.
const char* const kCards[3][3] = {{"System", "Audio", "Input"}, {"Display", "Image", "Effects"}, {"PGXP", "PGXP CPU", nullptr}};

// Asks the provider for the choices one by one until one equals the value exactly. A choice that
// cannot be read is passed over, and a provider without a choice callback counts as not listing
// the value.
bool choice_listed(const TessilLauncherCModProvider* p, const TessilLauncherCModFeature& f,
                   const TessilLauncherCModOption& o, const char* value) {
  if (!p->feature_choice_get) return false;
  TessilLauncherCModChoice c;
  for (int i = 0; i < o.choice_count; ++i) {
    std::memset(&c, 0, sizeof c);
    if (!p->feature_choice_get(p->user, f.package_id, f.id, o.key, i, &c)) continue;
    // The provider fills a fixed-size buffer; the last byte is forced to zero so that strcmp stops
    // inside it even if the text fills the whole field.
    c.value[sizeof c.value - 1] = '\0';
    if (std::strcmp(c.value, value) == 0) return true;
  }
  return false;
}

// The launcher's own resolution list carries both preset heights.
bool launcher_resolution_presets(const LauncherModel* m, int* faithful_index, int* best_index) {
  // All or nothing: the indices are written only if both heights are found, and either pointer may
  // be null when just the answer matters. With the values 1, 720, 1080 the result is 0 and 2; with
  // 1, 720 it is false and the caller's variables stay untouched.
  if (!launcher_model_internal_resolution_offered(m)) return false;
  int lo = -1, hi = -1;
  const int n = launcher_model_internal_resolution_count(m);
  for (int i = 0; i < n; ++i) {
    // The check for a negative index keeps the first match if a height occurs twice.
    if (m->internal_resolution_values[i] == 1 && lo < 0) lo = i;
    if (m->internal_resolution_values[i] == 1080 && hi < 0) hi = i;
  }
  if (lo < 0 || hi < 0) return false;
  if (faithful_index) *faithful_index = lo;
  if (best_index) *best_index = hi;
  return true;
}

bool switch_feature(const LauncherModel* m, const PsxPresetSwitch& s, TessilLauncherCModFeature* f) {
  return psx_feature(m, s.package, s.feature, f);
}

}  // namespace

// Finds the live feature and option behind a preset row, and fails if the presets must leave it
// alone. Detection, availability and applying all go through here, so they agree on which rows
// count. The outputs are written only on success and may be null.
bool psx_preset_entry(const LauncherModel* m, const PsxPresetValue& v, TessilLauncherCModFeature* feature_out,
                      TessilLauncherCModOption* option_out) {
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get) return false;
  const int n = p->feature_count(p->user);
  TessilLauncherCModFeature f;
  TessilLauncherCModOption o;
  for (int i = 0; i < n; ++i) {
    std::memset(&f, 0, sizeof f);
    if (!p->feature_get(p->user, i, &f)) continue;
    f.package_id[sizeof f.package_id - 1] = '\0';
    f.id[sizeof f.id - 1] = '\0';
    if (std::strcmp(f.package_id, v.package) != 0) continue;
    // With a null feature each feature of the package is searched, and the first usable option
    // with the key wins.
    if (v.feature && std::strcmp(f.id, v.feature) != 0) continue;
    if (f.option_count < 1) continue;
    for (int k = 0; k < f.option_count; ++k) {
      std::memset(&o, 0, sizeof o);
      if (!p->feature_option_get(p->user, f.package_id, f.id, k, &o)) continue;
      o.key[sizeof o.key - 1] = '\0';
      o.value[sizeof o.value - 1] = '\0';
      if (std::strcmp(o.key, v.key) != 0) continue;
      // Leaves only the option loop: this feature is done, but a later feature of the same package
      // can still supply the key.
      if (o.disabled) break;
      // A choice that lacks either preset value is left alone by both presets.
      if (o.kind == 1 && !(choice_listed(p, f, o, v.faithful) && choice_listed(p, f, o, v.best))) break;
      // Copies, so the caller keeps valid data after the provider is asked for something else.
      if (feature_out) *feature_out = f;
      if (option_out) *option_out = o;
      return true;
    }
  }
  return false;
}

// Decides whether the preset buttons can do anything. One adjustable item is enough: the
// launcher's two resolutions, any row of kPsxPreset, or the mod resolution when the launcher has
// none. The package switches alone do not count.
bool psx_preset_available(const LauncherModel* m) {
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  // psx_apply_preset calls these two writing callbacks without testing them again, so the check
  // has to stay here. A non-null provider also proves that the model is non-null for the lines
  // below.
  if (!p || !p->feature_option_get || !p->feature_enable || !p->feature_set_option) return false;
  if (!launcher_model_can_open_mods(m)) return false;
  // Both presets set the renderer and the frame interpolation, so a game that does not offer these
  // two gets no presets.
  if (!m->renderer_offered || !m->frame_interpolation_offered) return false;
  if (launcher_resolution_presets(m, nullptr, nullptr)) return true;
  for (const PsxPresetValue& v : kPsxPreset)
    if (psx_preset_entry(m, v, nullptr, nullptr)) return true;
  return !launcher_model_internal_resolution_offered(m) && psx_preset_entry(m, kPsxPresetModResolution, nullptr, nullptr);
}

// Works by elimination: both candidates start as true and every setting that differs from a
// candidate's value rules it out. Nothing is remembered from the last button press, so changing a
// single row by hand shows up as "Custom" the next time this is called.
const char* psx_current_preset(const LauncherModel* m) {
  if (!psx_preset_available(m)) return "Custom";
  bool faithful = true, best = true;
  TessilLauncherCModFeature f;
  TessilLauncherCModOption o;
  for (const PsxPresetValue& v : kPsxPreset) {
    // An option that is absent, disabled or lacks one of the values does not count against either
    // preset, which matches psx_apply_preset skipping it.
    if (!psx_preset_entry(m, v, &f, &o)) continue;
    faithful = faithful && std::strcmp(o.value, v.faithful) == 0;
    best = best && std::strcmp(o.value, v.best) == 0;
  }
  const bool own_resolution = launcher_model_internal_resolution_offered(m) != 0;
  if (!own_resolution && psx_preset_entry(m, kPsxPresetModResolution, &f, &o)) {
    faithful = faithful && std::strcmp(o.value, "1x") == 0;
    best = best && std::strcmp(o.value, "4x") == 0;
  }
  // The setting holds the height itself and not the list index, so it is compared with 1 and 1080.
  // A height of 720 rules out both presets.
  if (launcher_resolution_presets(m, nullptr, nullptr)) {
    faithful = faithful && m->settings.internal_resolution == 1;
    best = best && m->settings.internal_resolution == 1080;
  }
  for (const PsxPresetSwitch& s : kPsxPresetSwitches) {
    if (!switch_feature(m, s, &f)) continue;
    // The provider's flag is an integer; comparing it with zero first makes any non-zero value
    // count as enabled.
    const bool match = (f.enabled != 0) == s.enabled;
    faithful = faithful && match;
    best = best && match;
  }
  if (!own_resolution && switch_feature(m, kPsxPresetModResolutionSwitch, &f)) {
    const bool match = (f.enabled != 0) == kPsxPresetModResolutionSwitch.enabled;
    faithful = faithful && match;
    best = best && match;
  }
  const TessilLauncherCSettings& s = m->settings;
  // The same fixed values that psx_apply_preset writes at its end. They are common to both
  // presets, so one deviation is enough for "Custom". The two lists have to be kept in step, or a
  // preset just applied would not be recognised.
  if (s.renderer != 1 || s.aspect != 0 || s.widescreen || s.frame_interpolation || s.smooth_motion) return "Custom";
  // "Faithful" is tested first and therefore wins if both are still true, which happens when only
  // settings with equal values in both presets were there to compare.
  return faithful ? "Faithful" : (best ? "Best" : "Custom");
}

// Writes the mod options first, then the package switches, then the launcher's own settings. A
// refused mod write is reported through mod_note_error and ends the run: values written before it
// stay, and the launcher settings are not touched.
void psx_apply_preset(LauncherModel* m, bool best) {
  if (!psx_preset_available(m)) return;
  const TessilLauncherCModProvider* p = m->mod_provider;
  TessilLauncherCModFeature f;
  TessilLauncherCModOption o;
  for (const PsxPresetValue& v : kPsxPreset) {
    // Looked up again for each row, so the write uses the package and feature ids that the
    // provider reports at that moment.
    if (!psx_preset_entry(m, v, &f, &o)) continue;
    if (!p->feature_set_option(p->user, f.package_id, f.id, v.key, best ? v.best : v.faithful)) {
      mod_note_error(m);
      return;
    }
  }
  const bool own_resolution = launcher_model_internal_resolution_offered(m) != 0;
  if (!own_resolution && psx_preset_entry(m, kPsxPresetModResolution, &f, &o)) {
    if (!p->feature_set_option(p->user, f.package_id, f.id, kPsxPresetModResolution.key, best ? "4x" : "1x")) {
      mod_note_error(m);
      return;
    }
  }
  // Returns true also when the package is not there, because a missing switch is no error; false
  // means that the provider refused and the caller has to stop.
  auto apply_switch = [&](const PsxPresetSwitch& s) {
    if (!switch_feature(m, s, &f)) return true;
    if (p->feature_enable(p->user, f.package_id, f.id, s.enabled ? 1 : 0)) return true;
    mod_note_error(m);
    return false;
  };
  for (const PsxPresetSwitch& s : kPsxPresetSwitches)
    if (!apply_switch(s)) return;
  if (!own_resolution && !apply_switch(kPsxPresetModResolutionSwitch)) return;
  // These are list indices, as launcher_model_set_internal_resolution is given a position in the
  // list. With the values 1, 720, 1080, "Best" passes 2 and not 1080.
  int lo = 0, hi = 0;
  if (launcher_resolution_presets(m, &lo, &hi)) launcher_model_set_internal_resolution(m, best ? hi : lo);
  launcher_model_set_renderer(m, 1);
  m->settings.aspect = 0;
  m->settings.widescreen = 0;
  m->settings.frame_interpolation = 0;
  m->settings.smooth_motion = 0;
  // Comes last, when the launcher settings already hold the preset's values, and is skipped when
  // there is no BIOS row or neither verify member is set.
  if (m->bios_offered && (m->bios_verify || m->bios_verify_for_rom)) launcher_model_refresh_bios_status(m);
}

bool psx_settings_card_shown(const LauncherModel* m, const char* title) {
  if (!m || !title) return false;
  // Its only rows are the package group's: without the group the card would be an empty frame.
  if (std::strcmp(title, "PGXP CPU") == 0) return psx_package_group_present(m, "psx.enhancement.pgxp");
  return true;
}

// The width is that of the content region: 1500 and up gives three columns, 840 up to just below
// 1500 gives two, anything narrower one.
int psx_page_columns(float width) { return width >= 1500 ? 3 : (width >= 840 ? 2 : 1); }

// Builds one card by its title. The launcher's own controls, the runtime mod's rows and whole
// package groups are mixed here, and the order of the calls is the order on screen. An unknown
// title leaves an empty frame.
void psx_settings_card(LauncherModel* m, const LauncherTheme* th, const char* title) {
  if (!m || !th || !title) return;
  // Copied into a string so that the comparisons below test the text and not the pointers.
  const std::string t = title;
  if (begin_child_auto_height(title, 0, true)) {
    if (t == "System") {
      eyebrow_tracked("SYSTEM");
      // A non-empty file label replaces the general system controls by the row for that one named
      // file.
      if (m->bios_file_label && *m->bios_file_label) {
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
        draw_named_system_file(m, th);
        ImGui::PopStyleVar();
      } else {
        draw_system_controls(m, th);
      }
      psx_runtime_rows(m, th, "general", "System", nullptr, true);
      psx_package_group(m, "psx.feature.rewind");
    } else if (t == "Audio") {
      draw_audio_controls(m, th);
      psx_runtime_rows(m, th, "general", "Audio", nullptr, true);
      psx_package_group(m, "psx.enhancement.enhanced-audio");
    } else if (t == "Input") {
      draw_input_controls(m, *th);
      psx_runtime_rows(m, th, "general", "Input", nullptr, true);
    } else if (t == "Display") {
      draw_display_controls(m, th);
      // First pass with draw off only counts, so that no header appears above nothing. Rows turn
      // up here when the runtime mod has no "pgxp" feature; otherwise psx_option_card sends the
      // same keys to "PGXP tuning" and this count leaves them out.
      if (psx_runtime_rows(m, th, "display", "Display", nullptr, false) > 0) {
        if (ImGui::CollapsingHeader(T("PGXP tuning"), ImGuiTreeNodeFlags_DefaultOpen))
          psx_runtime_rows(m, th, "display", "Display", nullptr, true);
      }
    } else if (t == "Image") {
      eyebrow_tracked("IMAGE QUALITY");
      psx_package_group(m, "psx.enhancement.image-filtering");
      psx_runtime_rows(m, th, "display", "Image", nullptr, true);
    } else if (t == "Effects") {
      eyebrow_tracked("EFFECTS AND PRESENTATION");
      psx_runtime_rows(m, th, "display", "Effects", nullptr, true);
      psx_package_group(m, "psx.enhancement.crt-filter");
    } else if (t == "PGXP") {
      eyebrow_tracked("PGXP");
      psx_runtime_rows(m, th, "pgxp", "PGXP", nullptr, true);
      // These options still belong to the "display" feature although they are shown on the PGXP
      // page, hence the different feature id from the call above.
      if (psx_runtime_rows(m, th, "display", "PGXP tuning", nullptr, false) > 0) {
        if (ImGui::CollapsingHeader(T("PGXP tuning"), ImGuiTreeNodeFlags_DefaultOpen))
          psx_runtime_rows(m, th, "display", "PGXP tuning", nullptr, true);
      }
    } else if (t == "PGXP CPU") {
      eyebrow_tracked("PGXP CPU AND CULLING");
      psx_package_group(m, "psx.enhancement.pgxp");
    }
  }
  // Called whether or not the child was visible, the same pairing that ImGui asks for with
  // BeginChild and EndChild.
  end_child_auto_height();
}

namespace {

void draw_preset_bar(LauncherModel* m, const LauncherTheme* th) {
  const bool available = psx_preset_available(m);
  ImGui::TextUnformatted(T("Picture preset"));
  ImGui::SameLine();
  // The detected preset is worked out anew on each draw. A preset applied below changes this text
  // from the next frame on.
  ImGui::TextDisabled("%s", T(available ? psx_current_preset(m) : "Custom"));
  ImGui::BeginDisabled(!available);
  const bool faithful = ImGui::Button(T("Faithful"));
  ImGui::SameLine();
  const bool best = ImGui::Button(T("Best"));
  ImGui::EndDisabled();
  // Refers to the last item, the "Best" button. The flag keeps the explanation reachable while the
  // buttons are greyed out.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
    ImGui::TextUnformatted(
        T("Faithful: native resolution, 4:3, original geometry, nearest filtering and PS1 dithering.\nBest: high "
          "resolution, corrected geometry/textures and higher-quality filtering. More GPU work; hardware may limit "
          "resolution.\nBoth use 4:3 and keep original game timing and motion. A preset sets only the settings this "
          "game offers. Audio, bindings, cards and game-specific tuning are retained. Applies next launch; explicit "
          "command-line and environment overrides still win."));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  // Applied only after the disabled block and the tooltip are closed, so the settings do not
  // change halfway through drawing the bar.
  if (faithful) psx_apply_preset(m, false);
  if (best) psx_apply_preset(m, true);
  ImGui::Spacing();
}

}  // namespace

// Lays out the fixed cards of the page, then one card for each heading the mod brings along
// itself. The page number indexes kPages and kCards, so it is checked before any use.
void draw_psx_settings_page(LauncherModel* m, const LauncherTheme* th, int page) {
  if (!m || !th || page < 0 || page > 2) return;
  if (page == 1) draw_preset_bar(m, th);
  const int cols = psx_page_columns(ImGui::GetContentRegionAvail().x);
  const char* feature = kPages[page];
  const std::vector<std::string> headings = psx_page_headings(m, feature);
  // Switches the shared row functions to their narrow layout for everything drawn in the table. It
  // is a global, so no return may be added before the reset at the end, or other screens would get
  // the narrow layout too.
  g_psx_compact_settings = true;
  if (ImGui::BeginTable("psx_settings_groups", cols, ImGuiTableFlags_SizingStretchSame)) {
    // The second card goes beside the first; a third below the second on two columns.
    int placed = 0;
    for (int c = 0; c < 3; ++c) {
      const char* card = kCards[page][c];
      if (!psx_settings_card_shown(m, card)) continue;
      // On one column the second card stays in the first cell, below the first card, and the third
      // opens a new row. On two columns the third stays in the second cell, and on three each card
      // gets its own. Only shown cards are counted, so a hidden one leaves no gap.
      if (placed == 0 || (placed == 1 && cols >= 2) || (placed == 2 && cols != 2)) ImGui::TableNextColumn();
      psx_settings_card(m, th, card);
      ++placed;
    }
    for (const std::string& h : headings) {
      ImGui::TableNextColumn();
      // Keeps the ids of equally named headings on different pages apart.
      ImGui::PushID(feature);
      if (begin_child_auto_height(h.c_str(), 0, true)) {
        std::string upper = T(h.c_str());
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which the bytes of translated text can be where char is signed.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        eyebrow_tracked(upper.c_str());
        // A null card with a heading selects the options by their group instead of by their key.
        psx_runtime_rows(m, th, feature, nullptr, h.c_str(), true);
      }
      end_child_auto_height();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  g_psx_compact_settings = false;
}

}  // namespace cvx::launcher_ui
