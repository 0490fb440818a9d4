/*
 * Draws the settings row of a mod option and turns the player's input into its value text.
 * draw_mod_feature_option copies the current value into a work buffer, lets the control for the
 * option's kind edit it, and sends the result to the provider once the control reports a finished
 * edit. Edits that last longer than a frame live outside the calls: one shared text buffer with
 * its owner, a map of integer edits, and one binding capture. They are matched by ImGui id, so a
 * row must keep its id from frame to frame or a half-done edit is lost.
 */
#include "launcher_ui/mod_option_controls.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "launcher/launcher_services.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/pick_requests.h"
#include "launcher_ui/settings_rows.h"

namespace cvx::launcher_ui {

namespace {

// Turns a null pointer into a readable string, so that a std::string can be built from the result.
const char* S(const char* s) { return s ? s : ""; }

// The text-field statics: one edit buffer for the field being edited and the id owning it.
char s_text_edit[kModValueSize] = {};
// Zero means that no field owns the buffer. A field claims it when activated and gives it up when
// deactivated.
ImGuiID s_text_owner = 0;

bool launcher_window_has_keyboard_focus() {
  // Without a video subsystem (headless frames) there is no window to lose focus.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return true;
  return SDL_GetKeyboardFocus() != nullptr;
}

}  // namespace

// Accepts null. Callers also pass format strings through here, so a translation must keep the same
// placeholders in the same order.
const char* mod_i18n(const char* text) { return launcher_i18n_text(S(text)); }

// The provider's error callback and its text may both be missing; either case falls back to the
// fixed sentence. The text is copied at once and cut to the size of the status array.
void mod_note_error(LauncherModel* m) {
  if (!m) return;
  const TessilLauncherCModProvider* p = m->mod_provider;
  const char* err = p && p->error ? p->error(p->user) : nullptr;
  std::snprintf(m->mod_status, sizeof m->mod_status, "%s", err && *err ? err : "The mod operation failed.");
}

void mod_bios_recheck(LauncherModel* m) {
  if (m && launcher_model_bios_applies(m) && (m->bios_verify || m->bios_verify_for_rom)) {
    launcher_model_refresh_bios_status(m);
  }
}

// Refers to the item drawn last, so it has to follow the control directly. Disabled rows are
// included, since their description is still useful.
void mod_option_description_tooltip(const TessilLauncherCModOption* o) {
  if (o->description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(420.0f);
    ImGui::TextUnformatted(mod_i18n(o->description));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

// The fallback is a static object, so the returned reference stays valid in both cases.
const LauncherTheme& mod_row_theme() {
  static const LauncherTheme plain{};
  return g_th ? *g_th : plain;
}

// Has to come right before the widget, because the width it sets applies to the next item only.
// Compact settings use the shared row layout instead of the measurements below.
void mod_option_control(const char* label) {
  const char* text = mod_i18n(label);
  if (g_psx_compact_settings) {
    const float width = settings_fit_w(label, mod_row_theme(), 0.0f, false);
    row_label_right(label, mod_row_theme(), width);
    ImGui::SetNextItemWidth(width);
    return;
  }
  const float x = ImGui::GetCursorPosX();
  const float avail = ImGui::GetContentRegionAvail().x;
  // The numbers belong together: a label up to 240 wide wraps at 250, the widget starts at 260,
  // and of 490 available that leaves 230, the widest a widget gets here. With less room or a
  // longer label, the label takes a line of its own above the widget.
  if (avail >= 490.0f && ImGui::CalcTextSize(text).x <= 240.0f) {
    ImGui::AlignTextToFramePadding();
    ImGui::PushTextWrapPos(x + 250.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::SameLine(x + 260.0f);
  } else {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
  }
  ImGui::SetNextItemWidth(std::max(1.0f, std::min(230.0f, ImGui::GetContentRegionAvail().x)));
}

// ---- Value rules ----

int64_t mod_integer_value(const char* text, int64_t minimum, int64_t maximum) {
  int64_t v = 0;
  if (text && *text) {
    // strtoll reports overflow only through errno and never resets it, so an old ERANGE would
    // spoil a good number without this line.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno == ERANGE || end == text || (end && *end != '\0')) v = minimum;
    else v = parsed;
  }
  if (v < minimum) v = minimum;
  if (v > maximum) v = maximum;
  return v;
}

// Snaps downwards, never to the nearest step: with minimum 20, maximum 180 and step 50, a value of
// 119 is 99 above the minimum, the remainder is 49, and the result is 70. For the same reason 180
// becomes 170. A step below 1 counts as 1.
int64_t mod_integer_commit(int64_t value, int64_t minimum, int64_t maximum, int64_t step) {
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  // With minimum 10 and maximum 5, a value of 7 is raised to 10, lowered to 5 and returned here;
  // the subtraction below would otherwise wrap around.
  if (value < minimum) return value;  // an inverted range: the maximum wins, no grid to snap to
  const uint64_t s = step < 1 ? 1 : static_cast<uint64_t>(step);
  // The distance from the minimum can exceed the signed range; unsigned arithmetic keeps it exact.
  const uint64_t offset = (static_cast<uint64_t>(value) - static_cast<uint64_t>(minimum)) % s;
  return static_cast<int64_t>(static_cast<uint64_t>(value) - offset);
}

// Counts how often the divisor can be divided by ten: 100 gives "%.2f", 10 gives "%.1f", and
// anything below 10 gives "%.0f".
std::string mod_decimal_format(int64_t divisor) {
  int digits = 0;
  for (int64_t d = divisor; d >= 10; d /= 10) ++digits;
  char format[16];
  std::snprintf(format, sizeof format, "%%.%df", digits);
  return format;
}

// An empty token leaves its slot at "none", so the positions of later tokens hold:
// "key:4,,mouse:1" gives "key:4", "none" and "mouse:1".
void mod_binding_split(const char* value, std::string slots[3]) {
  for (int i = 0; i < 3; ++i) slots[i] = "none";
  const std::string v = S(value);
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t comma = v.find(',', start);
    std::string token = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!token.empty()) slots[i] = token;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// Inner gaps are written out so that splitting the text again restores the same slots: "key:4",
// "none", "mouse:1" becomes "key:4,none,mouse:1". Three empty slots become just "none".
std::string mod_binding_join(const std::string slots[3]) {
  int last = 0;
  if (slots[2] != "none") last = 2;
  else if (slots[1] != "none") last = 1;
  std::string out = slots[0];
  for (int i = 1; i <= last; ++i) out += "," + slots[i];
  return out;
}

// Text that is no known token, or whose number is out of range, is shown as it stands, so an
// unusual value stays visible on its button.
std::string mod_binding_token_label(const std::string& t) {
  if (t.empty() || t == "none") return mod_i18n("Add...");
  if (t == "wheel:up") return mod_i18n("Wheel up");
  if (t == "wheel:down") return mod_i18n("Wheel down");
  auto number_after = [&](const char* prefix, int lo, int hi, int* out) {
    const size_t n = std::strlen(prefix);
    // At most four digits are accepted, which keeps the sum below far from overflowing an int; the
    // range check then rejects what is still too large.
    if (t.compare(0, n, prefix) != 0 || t.size() == n || t.size() > n + 4) return false;
    int v = 0;
    for (size_t i = n; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
  };
  int n = 0;
  if (number_after("mouse:", 1, 5, &n)) {
    // The order follows SDL's mouse button numbers, which start at 1: "mouse:3" reads entry 2,
    // "Right mouse".
    static const char* const kMouse[] = {"Left mouse", "Middle mouse", "Right mouse", "Mouse X1", "Mouse X2"};
    return mod_i18n(kMouse[n - 1]);
  }
  if (number_after("key:", 1, 511, &n)) {
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(n));
    // SDL returns an empty name for a scancode it has no name for; the raw token is shown then.
    if (name && *name) return name;
  }
  return t;
}

// ---- Controls ----

bool draw_mod_boolean_control(const TessilLauncherCModOption* o, char* buffer) {
  // Only the exact text "true" counts as checked; anything else is drawn unchecked, and a click
  // then writes "true".
  bool checked = std::strcmp(o->value, "true") == 0;
  bool toggled = false;
  if (g_psx_compact_settings) {
    row_label_right(o->label, mod_row_theme(), ImGui::GetFrameHeight());
    toggled = ImGui::Checkbox("##boolean", &checked);
  } else {
    toggled = ImGui::Checkbox(mod_i18n(o->label), &checked);
  }
  if (toggled) std::snprintf(buffer, kModValueSize, "%s", checked ? "true" : "false");
  return toggled;
}

namespace {

// One integer row's edit, kept between frames. `seed` is the option text that `value` was taken
// from, which is how a change made elsewhere is noticed.
struct IntegerEdit {
  int64_t value = 0;
  std::string seed;
  bool seeded = false;
  bool pending = false;  // changed since the last commit; sent once the widget lets go
};

}  // namespace

// Lets the player drag or type freely in a kept copy and reports a change once, after the widget
// is released. The value is clamped and snapped to the step at that point, so what is shown during
// the edit may lie between steps.
bool draw_mod_integer_option(const TessilLauncherCModOption* o, char* buffer, bool audio_buffer) {
  mod_option_control(o->label);
  const int64_t parsed = mod_integer_value(o->value, o->min, o->max);
  // The dedicated slider is used only if the option has exactly the range and step expected here;
  // with any other numbers the option falls through to the general controls.
  if (o->max == 180 && o->min == 20 && audio_buffer && o->step == 5) {
    int ms = static_cast<int>(parsed);
    if (draw_audio_buffer_slider("##audio_buffer", &ms)) {
      std::snprintf(buffer, kModValueSize, "%d", ms);
      return true;
    }
    return false;
  }
  static std::unordered_map<ImGuiID, IntegerEdit> edits;
  const ImGuiID id = ImGui::GetID("##integer");
  IntegerEdit& e = edits[id];
  // A provider text that differs from the seed replaces the edit, including a pending one. This
  // also undoes a refused commit: the seed then holds the new text while the option still has the
  // old one, so the next frame goes back to the old value.
  if (!e.seeded || e.seed != o->value) {
    e.value = parsed;
    e.seed = o->value;
    e.seeded = true;
    e.pending = false;
  }
  const int64_t step = o->step < 1 ? 1 : o->step;
  // ImGui's 64-bit sliders accept limits only within half of the signed range, which is what this
  // bound and the lower limit derived from it express. Options beyond it get the input field.
  constexpr int64_t kSliderLimit = (int64_t{1} << 62) - 1;
  // Up to this size every integer has an exact double, so the decimal slider does not lose units
  // at its limits.
  constexpr int64_t kExactDouble = (int64_t{1} << 53) - 1;
  bool changed = false, held = false;
  const bool integer_slider = o->slider && o->display_divisor < 2 && o->min >= -kSliderLimit - 1 &&
                              o->max <= kSliderLimit;
  const bool decimal_slider = o->slider && o->display_divisor >= 2 && o->max <= kExactDouble &&
                              o->min >= -kExactDouble;
  if (integer_slider) {
    int64_t lo = o->min, hi = o->max;
    changed = ImGui::SliderScalar("##integer", ImGuiDataType_S64, &e.value, &lo, &hi, "%lld",
                                  ImGuiSliderFlags_AlwaysClamp);
    held = ImGui::IsItemActive();
  } else if (decimal_slider) {
    const std::string format = mod_decimal_format(o->display_divisor);
    const double divisor = static_cast<double>(o->display_divisor);
    double shown = static_cast<double>(e.value) / divisor;
    double lo = static_cast<double>(o->min) / divisor, hi = static_cast<double>(o->max) / divisor;
    if (ImGui::SliderScalar("##integer", ImGuiDataType_Double, &shown, &lo, &hi, format.c_str(),
                            ImGuiSliderFlags_AlwaysClamp)) {
      // Rounding brings the shown number back to whole units: with divisor 100, a shown 1.25 is
      // stored as 125. Truncating could lose a unit when the product falls just short of the
      // integer.
      const long long v = std::llround(std::clamp(shown, lo, hi) * divisor);
      e.value = std::clamp<int64_t>(v, o->min, o->max);
      changed = true;
    }
    held = ImGui::IsItemActive();
  } else {
    // The field and its step buttons are separate items, so each reports its own edits.
    const float button = ImGui::GetFrameHeight();
    const float inner = ImGui::GetStyle().ItemInnerSpacing.x;
    // Makes room for the two square step buttons and their gaps, so the whole group fits the width
    // set by the label helper.
    ImGui::SetNextItemWidth(std::max(1.0f, ImGui::CalcItemWidth() - 2.0f * (button + inner)));
    changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, nullptr, nullptr, "%lld");
    held = ImGui::IsItemActive();
    for (int sign : {-1, 1}) {
      ImGui::SameLine(0.0f, inner);
      if (ImGui::Button(sign < 0 ? "-" : "+", ImVec2(button, button))) {
        int64_t next = 0;
        // The typed number may be close to the 64-bit limits, so a step that would overflow goes
        // to the option's own limit in that direction. Ordinary steps past the range are clamped
        // at the commit.
        const bool over = sign < 0 ? __builtin_sub_overflow(e.value, step, &next)
                                   : __builtin_add_overflow(e.value, step, &next);
        e.value = over ? (sign < 0 ? o->min : o->max) : next;
        changed = true;
      }
      held = held || ImGui::IsItemActive();
    }
  }
  if (changed) e.pending = true;
  // Nothing is sent while the player still drags or types; step buttons and keyboard nudges
  // commit once the widget is no longer held.
  if (!e.pending || held) return false;
  e.pending = false;
  e.value = mod_integer_commit(e.value, o->min, o->max, step);
  std::snprintf(buffer, kModValueSize, "%lld", static_cast<long long>(e.value));
  // The seed takes the text just sent, so when the provider hands the same text back the edit is
  // not seeded again.
  e.seed = buffer;
  return true;
}

// Edits the text in place and writes `buffer` when the field is left after a change or when Clear
// is pressed. The Browse and Clear buttons appear only for options that have a file path
// registered with the provider.
bool draw_mod_text_option(LauncherModel* m, const char* package_id, const char* feature_id,
                          const TessilLauncherCModOption* o, char* buffer) {
  mod_option_control(o->label);
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  const bool browse = p && tessil_launcher_get_mod_text_path_v1(p, S(package_id), S(feature_id), o->key, nullptr);
  const ImGuiID id = ImGui::GetID("##text");
  // Only the field being edited uses the shared buffer; every other field draws its own value,
  // so a second text option drawn in the same frame cannot overwrite a half-typed text.
  char local[kModValueSize];
  std::snprintf(local, sizeof local, "%s", o->value);
  char* text = s_text_owner == id ? s_text_edit : local;
  const ImGuiStyle& style = ImGui::GetStyle();
  float field_w = ImGui::CalcItemWidth();
  float buttons_w = 0.0f;
  bool one_line = false;
  if (browse) {
    // Two captions, the padding on both sides of each button, and the gap between them.
    buttons_w = ImGui::CalcTextSize(mod_i18n("Browse")).x + ImGui::CalcTextSize(mod_i18n("Clear")).x +
                4.0f * style.FramePadding.x + style.ItemSpacing.x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // The buttons share the field's line only if at least 96 remains for the field; otherwise they
    // go below it and the field may use the whole line.
    one_line = avail >= buttons_w + 96.0f + style.ItemSpacing.x;
    field_w = one_line ? std::min(field_w, avail - buttons_w - style.ItemSpacing.x) : std::min(field_w, avail);
    ImGui::SetNextItemWidth(std::max(1.0f, field_w));
  }
  bool changed = false;
  ImGui::InputText("##text", text, kModValueSize);
  if (ImGui::IsItemActivated()) {
    // In the frame of activation the field was still drawn from `local`, so its text moves to the
    // shared buffer before the claim; from the next frame on, the field edits that buffer.
    if (text != s_text_edit) std::memcpy(s_text_edit, text, kModValueSize);
    s_text_owner = id;
  }
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    std::snprintf(buffer, kModValueSize, "%s", text);
    changed = true;
  }
  // Comes after the finished text was copied out. The owner check keeps a field from dropping a
  // claim that another one has made.
  if (ImGui::IsItemDeactivated() && s_text_owner == id) s_text_owner = 0;
  bool browse_pressed = false;
  if (browse) {
    if (one_line) ImGui::SameLine();
    browse_pressed = ImGui::Button(mod_i18n("Browse"));
    // Without SameLine the cursor is already on the next line, so this measures a full line. Clear
    // is left out when both buttons cannot stand side by side.
    if (ImGui::GetContentRegionAvail().x >= buttons_w) {
      ImGui::SameLine();
      if (ImGui::Button(mod_i18n("Clear"))) {
        buffer[0] = '\0';
        changed = true;
      }
    }
  }
  if (browse_pressed) {
    // Returning false means the caller sends nothing, so an edit finished in this same frame goes
    // along and is stored before the picker opens.
    tui_mod_text_browse(p, package_id, feature_id, o->key, o->label, m, changed ? buffer : nullptr);
    return false;
  }
  return changed;
}

// Stores a finished edit first, if there is one, then opens a file picker with the filters
// registered for the option. Cancelling leaves the stored value as it is. The callback holds the
// provider and the model as plain pointers, so both must outlive the picker; the ids are copied.
void tui_mod_text_browse(const TessilLauncherCModProvider* p, const char* package_id, const char* feature_id,
                         const char* option_key, const char* title, LauncherModel* m, const char* changed_value) {
  TessilLauncherCModTextPath reg{};
  if (!p || !tessil_launcher_get_mod_text_path_v1(p, S(package_id), S(feature_id), S(option_key), &reg)) return;
  const std::string pkg = S(package_id), feat = S(feature_id), key = S(option_key);
  if (changed_value) {
    if (!launcher_mod_text_path_set(p, pkg.c_str(), feat.c_str(), key.c_str(), changed_value)) {
      mod_note_error(m);
    } else {
      mod_bios_recheck(m);
    }
  }
  std::vector<std::string> patterns;
  // The count comes from the provider, so it is limited to 8 before it is used as an index, and
  // each filter is terminated before it is read as a string.
  for (int i = 0; i < std::clamp(reg.filter_count, 0, 8); ++i) {
    reg.filters[i][sizeof reg.filters[i] - 1] = '\0';
    if (reg.filters[i][0]) patterns.emplace_back(reg.filters[i]);
  }
  reg.filter_description[sizeof reg.filter_description - 1] = '\0';
  ui_pick_file(m, S(title), patterns, reg.filter_description[0] ? reg.filter_description : nullptr,
               [p, pkg, feat, key, m](const char* path) {
                 if (!path || !*path) return;
                 if (!launcher_mod_text_path_set(p, pkg.c_str(), feat.c_str(), key.c_str(), path)) {
                   mod_note_error(m);
                 } else {
                   mod_bios_recheck(m);
                 }
               });
}

// Draws three slots for one option. A click starts a capture for that slot, and a later frame
// finds the captured token in the shared record and puts it in place. There is one record for all
// binding rows, so a click on another slot ends the capture in progress.
bool draw_mod_binding_option(const TessilLauncherCModOption* o, char* buffer) {
  ModBindingCapture& cap = s_mod_binding_capture;
  const int now = ImGui::GetFrameCount();
  // A capture survives only while its row is drawn in successive frames and the window has
  // keyboard focus; otherwise input would go on being caught for a row that is no longer on
  // screen.
  if (cap.mode != 0 && (now > cap.b + 1 || !launcher_window_has_keyboard_focus())) cap = ModBindingCapture{};
  const int id = static_cast<int>(ImGui::GetID("##binding"));
  std::string slots[3];
  mod_binding_split(o->value, slots);
  bool changed = false;
  if (cap.mode == id) {
    cap.b = now;
    if (cap.text[0]) {
      // The record is cleared right after the token is taken, or the same token would be reported
      // as a change again in the next frame.
      slots[std::clamp(cap.a, 0, 2)] = cap.text;
      cap = ModBindingCapture{};
      changed = true;
    }
  }
  const float x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(mod_i18n(o->label));
  ImGui::SameLine(x + 260.0f);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine();
    // Two slots can both read "Add...", so the index keeps their button ids apart.
    ImGui::PushID(i);
    const bool capturing = cap.mode == id && cap.a == i;
    const std::string caption = capturing ? std::string(mod_i18n("Press...")) : mod_binding_token_label(slots[i]);
    if (ImGui::Button(caption.c_str(), ImVec2(120.0f, 0.0f))) {
      cap = ModBindingCapture{};
      cap.mode = id;
      cap.a = i;
      cap.b = now;
      cap.allow_wheel = o->allow_wheel != 0;
    }
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip(mod_i18n("%s\nClick to rebind; right-click to clear. Escape cancels.%s"), caption.c_str(),
                        o->allow_wheel ? mod_i18n(" Wheel input is allowed.") : "");
      // Clearing with the right button is ignored on the slot that is being captured.
      if (!capturing && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        slots[i] = "none";
        changed = true;
      }
    }
    ImGui::PopID();
  }
  ImGui::SameLine();
  if (ImGui::SmallButton(mod_i18n("Reset"))) {
    // Reset returns before the slots are joined, so the default text replaces any slot change made
    // in the same frame, and a running capture is dropped with it.
    cap = ModBindingCapture{};
    std::snprintf(buffer, kModValueSize, "%s", o->default_value);
    return true;
  }
  if (changed) std::snprintf(buffer, kModValueSize, "%s", mod_binding_join(slots).c_str());
  return changed;
}

// The option itself is never changed here: the controls write to `work`, and the row shows a new
// value only once the provider returns it in the option.
void draw_mod_feature_option(LauncherModel* m, const TessilLauncherCModFeature* f, const TessilLauncherCModOption* o) {
  if (!f || !o) return;
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  // The controls use fixed ids such as "##text", so the option key is what separates the rows and
  // the edits kept for them.
  ImGui::PushID(o->key);
  char work[kModValueSize];
  std::snprintf(work, sizeof work, "%s", o->value);
  const bool disabled = o->disabled != 0;
  if (disabled) ImGui::BeginDisabled();
  bool changed = false;
  switch (o->kind) {
    case 0: changed = draw_mod_boolean_control(o, work); break;
    case 1:
      changed = draw_mod_choice_control(o, work, [&](int32_t i, TessilLauncherCModChoice* c) {
        return p && p->feature_choice_get && p->feature_choice_get(p->user, f->package_id, f->id, o->key, i, c) != 0;
      });
      break;
    case 4: changed = draw_mod_binding_option(o, work); break;
    case 3: changed = draw_mod_text_option(m, f->package_id, f->id, o, work); break;
    // Every other kind is treated as an integer. The three names single out the one option that
    // may use the audio buffer slider.
    default: {
      const bool audio = std::strcmp(f->package_id, "psx.audio.low-latency") == 0 &&
                         std::strcmp(f->id, "low-latency-audio") == 0 && std::strcmp(o->key, "target_ms") == 0;
      changed = draw_mod_integer_option(o, work, audio);
      break;
    }
  }
  mod_option_description_tooltip(o);
  if (disabled) {
    // A row the game itself refuses says why where it stands, not only in a tooltip.
    const char* refusal = p && p->feature_option_refusal ? p->feature_option_refusal(p->user, f->package_id, f->id, o->key)
                                                         : nullptr;
    // Written before EndDisabled, so the reason is dimmed together with the row it explains.
    if (refusal && refusal[0]) ImGui::TextWrapped("%s %s", mod_i18n("Not for this game:"), mod_i18n(refusal));
    ImGui::EndDisabled();
    ImGui::PopID();
    // Leaves before the send below, so a disabled option never reaches the provider.
    return;
  }
  if (changed) {
    if (!p || !p->feature_set_option || !p->feature_set_option(p->user, f->package_id, f->id, o->key, work)) {
      mod_note_error(m);
    }
    // Runs after a refused change as well, so the BIOS state is always read again from what is now
    // in force.
    mod_bios_recheck(m);
  }
  ImGui::PopID();
}

}  // namespace cvx::launcher_ui
