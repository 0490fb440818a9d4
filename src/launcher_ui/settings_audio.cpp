// The audio rows and the registry's "audio" panel. Everything but the audio buffer edits the
// launcher's settings copy; the buffer is an option of the low-latency audio mod and goes to the
// mod provider at once.
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_model_settings.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/mod_option_controls.h"
#include "launcher_ui/pick_requests.h"
#include "launcher_ui/settings_pages.h"
#include "launcher_ui/settings_rows.h"

namespace cvx::launcher_ui {

namespace {

// Handed to settings_cycle_w as the step function when the sample rate row works out its width. A
// click on the button calls the model operation directly.
void cycle_freq(LauncherModel* m) { launcher_model_cycle_freq(m); }

// The stored buffer text as milliseconds; anything unreadable or out of int range reads as the
// nearest end, which the slider then shows clamped.
int parse_ms(const char* text) {
  // Missing or empty text, text with no leading number and NaN all give 70. Trailing text is
  // ignored and the fraction is dropped, so "85.9" and "85ms" both give 85.
  if (!text || !*text) return 70;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return 70;
  // NaN is the one value that differs from itself. It has to be caught here because both range
  // tests below are false for it, and converting it to int is undefined.
  if (v != v) return 70;
  // The bounds come before the cast because converting a double that does not fit an int is
  // undefined. Infinity lands on one of these ends too.
  if (v < -1e6) return -1000000;
  if (v > 1e6) return 1000000;
  return static_cast<int>(v);
}

}  // namespace

// Searches the provider's features for the low-latency audio one, then draws two of its options:
// target_ms as a slider and diagnostics as a generic option row. If the provider lacks one of the
// four callbacks used here, or the feature is absent or not listed, nothing is drawn.
void draw_audio_buffer_setting(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get || !p->feature_set_option) return;
  TessilLauncherCModFeature f;
  bool found = false;
  const int n = p->feature_count(p->user);
  // The loop ends as soon as found is set, so f still holds the matching feature for the code
  // below.
  for (int i = 0; i < n && !found; ++i) {
    // Cleared on each pass so that no field carries over from the previous feature. The ids are
    // then terminated by hand, which keeps strcmp inside the arrays even if the provider fills
    // them completely.
    std::memset(&f, 0, sizeof f);
    if (!p->feature_get(p->user, i, &f)) continue;
    f.id[sizeof f.id - 1] = '\0';
    f.package_id[sizeof f.package_id - 1] = '\0';
    found = std::strcmp(f.package_id, "psx.audio.low-latency") == 0 && std::strcmp(f.id, "low-latency-audio") == 0 &&
            launcher_mod_feature_listed(p, &f);
  }
  if (!found) return;
  ImGui::PushID("audio_buffer_settings");
  // Greys the whole group, but keeps it visible, when mods cannot be opened or the feature is off.
  ImGui::BeginDisabled(!launcher_model_can_open_mods(m) || !f.enabled);
  for (int i = 0; i < f.option_count; ++i) {
    TessilLauncherCModOption o;
    std::memset(&o, 0, sizeof o);
    if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
    o.key[sizeof o.key - 1] = '\0';
    o.value[sizeof o.value - 1] = '\0';
    // The slider call passes only the value, not a range, so the row is drawn just for an option
    // that declares exactly 20 to 180 in steps of 5. With other bounds the option is skipped.
    if (std::strcmp(o.key, "target_ms") == 0 && o.min == 20 && o.max == 180 && o.step == 5) {
      row_label_right("Audio Buffer", *th, 150);
      ImGui::BeginDisabled(o.disabled != 0);
      int ms = parse_ms(o.value);
      ImGui::SetNextItemWidth(150);
      // The slider edits a local copy. A change is sent to the provider as decimal text, and a
      // refusal is noted on the model. The next frame reads the option again, so the slider
      // follows what the provider reports.
      if (draw_audio_buffer_slider("##buffer", &ms) && !o.disabled) {
        const std::string text = std::to_string(ms);
        if (!p->feature_set_option(p->user, f.package_id, f.id, o.key, text.c_str())) mod_note_error(m);
      }
      ImGui::EndDisabled();
    } else if (std::strcmp(o.key, "diagnostics") == 0) {
      draw_mod_feature_option(m, &f, &o);
    }
  }
  ImGui::TextDisabled("%s", T("Applies at next game start."));
  ImGui::EndDisabled();
  ImGui::PopID();
}

// Draws the rows from the current model state on every frame. Widgets work on local copies and a
// click calls a model operation, so the new state is read back from the settings rather than kept
// here.
void draw_audio_controls(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  TessilLauncherCSettings& s = m->settings;
  eyebrow_tracked("AUDIO");
  // A stored rate of zero or less hides the row, and so does a profile with a fixed rate. A
  // missing profile counts as not fixed.
  if (s.audio_rate > 0 && !(m->profile && m->profile->fixed_sample_rate)) {
    const float w = settings_cycle_w(m, "Sample rate", *th, cycle_freq, launcher_model_freq_label);
    row_label_right("Sample rate", *th, w);
    char cap[64];
    std::snprintf(cap, sizeof cap, "%s##freq", T(launcher_model_freq_label(m)));
    if (ImGui::Button(cap, ImVec2(w, 30))) launcher_model_cycle_freq(m);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", T("Choose the host audio output sample rate. Game and music speed stay unchanged."));
  }

  row_label_right("Volume", *th, 150);
  // The bare "-" and "+" captions are also the button IDs, so this scope keeps them apart from
  // equal captions elsewhere in the window.
  ImGui::PushID("vol");
  if (ImGui::Button(T("-"), ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
  ImGui::SameLine(0, 6);
  char vol[32];
  std::snprintf(vol, sizeof vol, "%d%s", s.volume, "%");
  const float tw = ImGui::CalcTextSize(vol).x;
  // Centres the number in a slot 74 wide. Text 30 wide gets 22 of padding here, and the gap before
  // "+" is then 74 - 22 - 30 + 6 = 28. Text wider than the slot gets no padding and a gap of 6.
  const float pad = tw < 74 ? (74 - tw) * 0.5f : 0.0f;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + pad);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(vol);
  // Relative spacing keeps the slot right inside table cells too.
  ImGui::SameLine(0, std::max(0.0f, 74 - pad - tw) + 6);
  if (ImGui::Button(T("+"), ImVec2(32, 30))) launcher_model_volume_delta(m, 5);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Adjust the game's output volume."));
  ImGui::PopID();

  if (m->audio_devices && m->audio_device_count > 0) {
    row_label("Output device", th);
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##audiodev", T(launcher_model_audio_device_label(m)))) {
      // An empty device name stands for the system default, so choosing this entry stores the
      // empty string.
      if (ImGui::Selectable(T("(system default)"), s.audio_device[0] == '\0')) launcher_model_set_audio_device(m, "");
      for (int i = 0; i < m->audio_device_count; ++i) {
        const char* name = m->audio_devices[i];
        if (!name || !*name) continue;
        // The index is the ID, so two devices with the same name remain separate entries. The
        // choice is stored by name, so both would show as selected.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, std::strcmp(name, s.audio_device) == 0)) launcher_model_set_audio_device(m, name);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }

  if (m->spu_hq_offered) {
    row_label_right("High-quality SPU", *th, ImGui::GetFrameHeight());
    bool on = s.spu_hq != 0;
    if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", T("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses "
                                "the full original mix; other unsupported mixes fall back after verification. No "
                                "extra delay is added."));
  }

  if (m->msu1_offered) {
    bool on = s.msu1_enabled != 0;
    if (ImGui::Checkbox(T("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    if (m->msu1_prompt && *m->msu1_prompt) {
      ImGui::SameLine(0, 6);
      ImGui::TextColored(to_imvec4(th->accent), "(?)");
      if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
        ImGui::TextUnformatted(T(m->msu1_prompt));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
      }
    }
    ImGui::SameLine(0, 14);
    char cut[512];
    // Leaves space for the Browse button, 78 wide, and one small gap. With 300 available and a gap
    // of 8 the path gets 214. The floor of 50 keeps the width usable in a narrow panel.
    float room = ImGui::GetContentRegionAvail().x - 78 - th->space_sm;
    if (room < 50) room = 50;
    elide_left(s.msu1_dir[0] ? s.msu1_dir : T("(not set)"), room, cut, sizeof cut);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", cut);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78);
    if (ImGui::Button(T("Browse"), ImVec2(78, 30))) {
      // Captures the model pointer, so the model must still exist when the callback runs. A null
      // or empty result leaves the stored folder as it was.
      ui_pick_folder(m, T("Select MSU-1 music folder"), [m](const char* dir) {
        if (dir && *dir) launcher_model_set_msu1_dir(m, dir);
      });
    }
  }

  if (m->language_labels && m->language_count > 0) {
    ImGui::Dummy(ImVec2(0, 6));
    eyebrow_tracked("LOCALIZATION");
    const float w = settings_cycle_w(m, "Language", *th, launcher_model_cycle_language, launcher_model_language_label);
    row_label_right("Language", *th, w);
    char cap[160];
    std::snprintf(cap, sizeof cap, "%s##language", T(launcher_model_language_label(m)));
    if (ImGui::Button(cap, ImVec2(w, 30))) launcher_model_cycle_language(m);
  }

  draw_audio_buffer_setting(m, th);
}

// Uses a child sized to its content when one of the longer optional rows is offered or the page
// has a single column. Otherwise the child fills the remaining space, with its scrollbar and wheel
// scrolling turned off.
void panel_audio_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  const bool fits = m->spu_hq_offered || (m->language_labels && m->language_count > 0) ||
                    (m->audio_devices && m->audio_device_count > 0) || !g_settings_two_col;
  if (fits) {
    // The end call sits outside the if because it must run whatever begin returned, the same
    // pairing ImGui asks of BeginChild and EndChild.
    if (begin_child_auto_height("audio", 0, true)) draw_audio_controls(m, th);
    end_child_auto_height();
  } else {
    if (ImGui::BeginChild("audio", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
      draw_audio_controls(m, th);
    ImGui::EndChild();
  }
}

}  // namespace cvx::launcher_ui
