// The controls every mod option is drawn with (packages and features screens, settings pages,
// lobby): each edits a private copy of the option's value text and reports "changed" once the
// player has finished an edit; the caller hands the new text to the mod provider.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "launcher/launcher_model.h"
#include "osd/launcher_theme.h"
#include "mods/launcher_mod_provider.h"

namespace cvx::launcher_ui {

// Size of every option value buffer (127 characters and the terminator).
constexpr std::size_t kModValueSize = 128;

// The one error reporter of the mod screens: the provider's error text, or "The mod operation
// failed." when there is none, goes to the model's mod status line (`mod_status`).
void mod_note_error(LauncherModel* model);
// Re-checks the BIOS after a mod change when the system uses one and the host can check it.
void mod_bios_recheck(LauncherModel* model);

// The theme of the running window for the row helpers (a plain one before a window has set it).
const LauncherTheme& mod_row_theme();
// Row label of a choice, integer or text option; sets the width of the next widget.
void mod_option_control(const char* label);
// One option of a feature, sent to the provider when it changed.
void draw_mod_feature_option(LauncherModel* model, const TessilLauncherCModFeature* feature,
                             const TessilLauncherCModOption* option);
bool draw_mod_integer_option(const TessilLauncherCModOption* option, char* buffer, bool audio_buffer);
// `feature_id` may be null or empty for package options.
bool draw_mod_text_option(LauncherModel* model, const char* package_id, const char* feature_id,
                          const TessilLauncherCModOption* option, char* buffer);
void tui_mod_text_browse(const TessilLauncherCModProvider* provider, const char* package_id, const char* feature_id,
                         const char* option_key, const char* title, LauncherModel* model, const char* changed_value);
bool draw_mod_binding_option(const TessilLauncherCModOption* option, char* buffer);
// The boolean and choice controls the packages screen draws inline with the same rules.
bool draw_mod_boolean_control(const TessilLauncherCModOption* option, char* buffer);
// `choice_at(index, out)` fetches one choice; false skips it.
template <typename ChoiceAt>
bool draw_mod_choice_control(const TessilLauncherCModOption* option, char* buffer, ChoiceAt choice_at);

// ---- Value rules (shared by the controls; exposed for their tests) ----
// Base-10 signed 64-bit text: leading blanks allowed, empty reads 0, anything unparsable (range
// error, trailing characters) reads `minimum`; the result is clamped to [minimum, maximum].
int64_t mod_integer_value(const char* text, int64_t minimum, int64_t maximum);
// Clamped, then snapped down onto the step grid counted from `minimum` (without overflow).
int64_t mod_integer_commit(int64_t value, int64_t minimum, int64_t maximum, int64_t step);
// The display format of a decimal slider: one decimal digit per power of ten of the divisor.
std::string mod_decimal_format(int64_t divisor);
// Up to three binding tokens ("none" where absent); text after a third comma is dropped.
void mod_binding_split(const char* value, std::string slots[3]);
// Slots joined with commas, trailing "none" slots dropped (slot 0 always written).
std::string mod_binding_join(const std::string slots[3]);
// The button text of one binding token.
std::string mod_binding_token_label(const std::string& token);

// ---- inline template ----
void mod_option_description_tooltip(const TessilLauncherCModOption* option);
const char* mod_i18n(const char* text);

template <typename ChoiceAt>
bool draw_mod_choice_control(const TessilLauncherCModOption* option, char* buffer, ChoiceAt choice_at) {
  mod_option_control(option->label);
  std::string preview = option->value;
  for (int32_t i = 0; i < option->choice_count; ++i) {
    TessilLauncherCModChoice c{};
    if (!choice_at(i, &c)) continue;
    if (std::string(c.value) == option->value) {
      preview = c.label[0] ? c.label : c.value;
      break;
    }
  }
  bool changed = false;
  if (ImGui::BeginCombo("##choice", mod_i18n(preview.c_str()))) {
    for (int32_t i = 0; i < option->choice_count; ++i) {
      TessilLauncherCModChoice c{};
      if (!choice_at(i, &c)) continue;
      const bool selected = std::string(c.value) == option->value;
      ImGui::PushID(i);
      if (ImGui::Selectable(mod_i18n(c.label[0] ? c.label : c.value), selected)) {
        std::snprintf(buffer, kModValueSize, "%s", c.value);
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

}  // namespace cvx::launcher_ui
