// The display and video rows. Each row edits the launcher's settings copy through a model
// operation and appears only when the game description offers it; nothing is applied here, the
// copy goes back to the host when the launcher commits.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "launcher/launcher_model_settings.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/mod_screens.h"
#include "launcher_ui/pick_requests.h"
#include "launcher_ui/settings_pages.h"
#include "launcher_ui/settings_rows.h"
#include "launcher_ui/settings_shaders.h"

namespace cvx::launcher_ui {

namespace {

// One combo entry: the value written to the settings and its untranslated caption. Most rows pass
// the caption through T when they draw it.
struct Choice {
  int value;
  const char* label;
};
const Choice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
// row_window_scale looks up the preview caption with scale - 1, so the values must run from 1
// without gaps and stay in this order.
const Choice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
// row_run_ahead indexes this table with the depth itself, so entry n must hold value n. A longer
// table also needs the clamp there raised.
const Choice kRunAheadChoices[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// Listed in display order, so the values are not indexes and must be matched by comparison. Value
// 4 is left out of the combo unless adaptive_vsync_offered is set.
const Choice kVsyncChoices[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};

// Tooltips that stay readable on disabled rows.
void tip(const char* text, bool when_disabled = false) {
  // Tests the item submitted last, so the call has to follow its widget directly. ImGui does not
  // report hover on a disabled item unless the flag is given.
  if (ImGui::IsItemHovered(when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) ImGui::SetTooltip("%s", T(text));
}

// Measures the widest translated caption, not the selected one, so the combo keeps its width when
// the choice changes. The array size is deduced, which lets tables of different lengths share this
// code.
template <std::size_t N>
float combo_w(const char* label, const LauncherTheme* th, const Choice (&choices)[N]) {
  float w = 0;
  for (const Choice& c : choices) w = std::max(w, ImGui::CalcTextSize(T(c.label)).x);
  return settings_fit_w(label, *th, w, true);
}

// A cycle button row: the model's caption, one step per click.
void cycle_row(LauncherModel* m, const LauncherTheme* th, const char* label, const char* id, LauncherCycleFn cycle,
               LauncherLabelFn caption, const char* tooltip = nullptr, bool translate = true) {
  // The width is needed before the label is drawn, because row_label_right places the label and
  // the control's slot together.
  const float w = settings_cycle_w(m, label, *th, cycle, caption);
  row_label_right(label, *th, w);
  char text[192];
  const char* cap = caption(m);
  // ImGui hides the text from ## on but still hashes it into the ID, so two rows whose captions
  // both read "Off" remain separate buttons.
  std::snprintf(text, sizeof text, "%s##%s", translate ? T(cap) : cap, id);
  if (ImGui::Button(text, ImVec2(w, 30))) cycle(m);
  if (tooltip) tip(tooltip, true);
}

// The value is only used for drawing. ImGui flips the local copy, and the toggle operation makes
// the real change in the model. The id should start with ##, since the visible label is drawn
// separately. Returns whether the box was clicked on this frame.
bool checkbox_row(LauncherModel* m, const LauncherTheme* th, const char* label, const char* id, int value,
                  void (*toggle)(LauncherModel*)) {
  row_label_right(label, *th, ImGui::GetFrameHeight());
  bool on = value != 0;
  const bool clicked = ImGui::Checkbox(id, &on);
  if (clicked && toggle) toggle(m);
  return clicked;
}

// A checkbox row on a flag of the settings record itself.
void flag_row(const LauncherTheme* th, const char* label, const char* id, int32_t* flag) {
  row_label_right(label, *th, ImGui::GetFrameHeight());
  bool on = *flag != 0;
  // Writes straight into the record without a model operation. Any nonzero flag shows as checked,
  // and a click stores exactly 0 or 1.
  if (ImGui::Checkbox(id, &on)) *flag = on ? 1 : 0;
}

// Callers translate the text first. It goes through "%s" so that a percent sign in a note is
// printed and not read as a format.
void muted_wrapped(const LauncherTheme* th, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(th->text_muted));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void cycle_window_size(LauncherModel* m) { launcher_model_cycle_window_size(m); }
// Lets a two-state toggle serve as the step function of cycle_row. The wrappers on either side
// fill the same role for their rows.
void cycle_texture_filter(LauncherModel* m) { launcher_model_toggle_texture_filter(m); }
void cycle_screen_kind(LauncherModel* m) { launcher_model_cycle_screen_kind(m); }

// Gives the last folder name of a path for display. The result points into a static string or is
// the argument itself, so it must be used before the next call and not kept.
const char* hd_pack_leaf(const char* dir) {
  static std::string leaf;
  std::filesystem::path p(dir);
  // A path ending in a separator has no filename part: "packs/hd/" first becomes "packs/hd" and
  // then yields "hd". A bare root yields an empty name, and the whole path is returned instead.
  if (!p.has_filename()) p = p.parent_path();
  leaf = p.filename().string();
  return leaf.empty() ? dir : leaf.c_str();
}

// Draws the VSync row of the full layout. VRR is skipped both while measuring and while listing,
// so a hidden entry cannot widen the combo.
void vsync_combo(LauncherModel* m, const LauncherTheme* th) {
  float w = 0;
  for (const Choice& c : kVsyncChoices) {
    if (c.value == 4 && !m->adaptive_vsync_offered) continue;
    w = std::max(w, ImGui::CalcTextSize(T(c.label)).x);
  }
  const float cw = settings_fit_w("VSync", *th, w, true);
  row_label_right("VSync", *th, cw);
  ImGui::SetNextItemWidth(cw);
  if (ImGui::BeginCombo("##vsync_mode", T(launcher_model_vsync_label(m)))) {
    for (const Choice& c : kVsyncChoices) {
      if (c.value == 4 && !m->adaptive_vsync_offered) continue;
      // The entry is matched by value because the table order differs from the stored numbers: Off
      // comes first but is stored as 2.
      if (ImGui::Selectable(T(c.label), m->settings.vsync == c.value)) launcher_model_set_vsync(m, c.value);
    }
    ImGui::EndCombo();
  }
  tip("VRR: software-paced presentation for variable-refresh displays.\nOn: the swap waits for the panel \xE2\x80\x94 no "
      "tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, may tear.\nAdaptive: vsync while the game "
      "keeps up, immediate when it drops below the refresh rate.\n\nThe runtime still paces frames to the console's "
      "own rate either way, so Off does not run the game fast.");
}

// Shows only the last folder name, shortened to the space left on the line. The tooltip gives the
// full path, and only when a folder is set. This row has no way to pick a folder, unlike the one
// in the short layout.
void hd_textures_row(LauncherModel* m, const LauncherTheme* th) {
  bool on = m->settings.hdpack_enabled != 0;
  if (ImGui::Checkbox(T("HD textures"), &on)) launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0, 14);
  const char* dir = m->settings.hdpack_dir;
  char cut[512];
  elide_left(dir[0] ? hd_pack_leaf(dir) : T("(none selected)"), ImGui::GetContentRegionAvail().x, cut, sizeof cut);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_imvec4(th->text_muted), "%s", cut);
  // The hover test applies to the folder text just drawn, not to the checkbox.
  if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

}  // namespace

// Shared by both layouts and by the PS2 host page, where it is the only row drawn after the
// compact block.
void row_fullscreen(LauncherModel* m, const LauncherTheme* th) {
  const float w = combo_w("Fullscreen", th, kFullscreenChoices);
  row_label_right("Fullscreen", *th, w);
  ImGui::SetNextItemWidth(w);
  if (ImGui::BeginCombo("##fullscreen", T(launcher_model_fullscreen_label(m)))) {
    for (const Choice& c : kFullscreenChoices)
      if (ImGui::Selectable(T(c.label), m->settings.fullscreen == c.value)) launcher_model_set_fullscreen(m, c.value);
    ImGui::EndCombo();
  }
}

// Passes the scale to the model on every draw, not only after a selection. The combo edits a local
// copy, which is the clamped stored value when nothing was picked.
void row_window_scale(LauncherModel* m, const LauncherTheme* th) {
  const float w = combo_w("Window scale", th, kScaleChoices);
  row_label_right("Window scale", *th, w);
  ImGui::BeginDisabled(m->settings.fullscreen != 0);
  // Brings the stored scale into 1 to 6 so that scale - 1 is a valid index: 0 or a negative value
  // becomes 1, and 9 becomes 6.
  int scale = m->settings.window_scale < 2 ? 1 : std::min(m->settings.window_scale, 6);
  ImGui::SetNextItemWidth(w);
  if (ImGui::BeginCombo("##window_scale", kScaleChoices[scale - 1].label)) {
    for (const Choice& c : kScaleChoices)
      if (ImGui::Selectable(c.label, scale == c.value)) scale = c.value;
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && item_hovered_for(0.40f))
    ImGui::SetTooltip("%s", T("Window scale applies to windowed mode only."));
  // The model ignores it while fullscreen is on, so the stored scale survives a fullscreen spell.
  launcher_model_set_scale(m, scale);
}

// Works like the window scale row: a local depth is edited by the combo and handed to the model at
// the end of each draw.
void row_run_ahead(LauncherModel* m, const LauncherTheme* th) {
  const float w = combo_w("Run-ahead", th, kRunAheadChoices);
  row_label_right("Run-ahead", *th, w);
  // The depth is used directly as an index into kRunAheadChoices, so it is held to 0 to 4. A
  // stored 7 shows as "4 frames".
  int depth = std::clamp(static_cast<int>(m->settings.run_ahead), 0, 4);
  ImGui::SetNextItemWidth(w);
  if (ImGui::BeginCombo("##run_ahead", T(kRunAheadChoices[depth].label))) {
    for (const Choice& c : kRunAheadChoices)
      if (ImGui::Selectable(T(c.label), depth == c.value)) depth = c.value;
    ImGui::EndCombo();
  }
  tip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of depth\n"
      "costs one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during netplay,\nwhere a "
      "peer's input cannot be predicted.");
  // Runs whether or not the combo changed, so an out-of-range stored depth reaches the model in
  // its clamped form.
  launcher_model_set_run_ahead(m, depth);
}

// The row appears when the game supplies a label list or a nonzero aspect mask. The game may also
// supply its own row name; a null or empty one falls back to "Aspect ratio".
void draw_aspect_row(LauncherModel* m, const LauncherTheme* th) {
  if (!((m->aspect_labels && m->aspect_label_count > 0) || m->aspect_mask != 0)) return;
  const char* row = m->aspect_row_label && *m->aspect_row_label ? m->aspect_row_label : "Aspect ratio";
  const float w = settings_cycle_w(m, row, *th, launcher_model_cycle_aspect, launcher_model_aspect_label);
  // The mark sits beside the button, so the label is placed for both.
  const float mark = m->aspect_experimental ? ImGui::CalcTextSize(T("EXPERIMENTAL")).x + 8.0f : 0.0f;
  row_label_right(row, *th, w + mark);
  // The button caption carries no ## suffix, so this scope gives it an ID that cannot clash with
  // an equal caption elsewhere.
  ImGui::PushID("aspect_ratio");
  if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(w, 30))) launcher_model_cycle_aspect(m);
  // Hover is taken here, right after the button. Once the EXPERIMENTAL mark is drawn, a hover test
  // would refer to the mark instead.
  const bool hovered = item_hovered_for(0.40f);
  ImGui::PopID();
  if (m->aspect_experimental) {
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::TextColored(to_imvec4(th->warn), "%s", T("EXPERIMENTAL"));
  }
  if (hovered && m->aspect_row_tooltip && *m->aspect_row_tooltip) ImGui::SetTooltip("%s", T(m->aspect_row_tooltip));
}

// Replaces the normal VSync control while something forces vsync off. It returns true when it has
// drawn the row, and the caller must then skip its own control. A false return means nothing was
// drawn. The stored vsync choice is not touched, so it shows again once the override is gone.
bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme* th) {
  const char* by = launcher_model_vsync_forced_off_by(m);
  if (!by) return false;
  // Measures the same captions as vsync_combo, VRR included when offered, so the combo does not
  // change size when the override comes or goes.
  float w = std::max({ImGui::CalcTextSize(T("Off")).x, ImGui::CalcTextSize(T("On")).x,
                      ImGui::CalcTextSize(T("Adaptive")).x});
  if (m->adaptive_vsync_offered) w = std::max(w, ImGui::CalcTextSize(T("VRR")).x);
  const float cw = settings_fit_w("VSync", *th, w, true);
  row_label_right("VSync", *th, cw);
  ImGui::BeginDisabled();
  ImGui::SetNextItemWidth(cw);
  // ImGui wants EndCombo only after BeginCombo returned true. The combo is disabled and serves
  // just to show "Off".
  if (ImGui::BeginCombo("##vsync_overridden", T("Off"))) ImGui::EndCombo();
  ImGui::EndDisabled();
  char note[256];
  std::snprintf(note, sizeof note, "%s %s", T("Off while this mod is on:"), by);
  muted_wrapped(th, note);
  return true;
}

// Draws the thread and smooth motion flags for both layouts. These rows write the settings record
// directly through flag_row.
void draw_render_pipeline_controls(LauncherModel* m, const LauncherTheme* th) {
  if (!launcher_model_render_pipeline_offered(m)) return;
  TessilLauncherCSettings& s = m->settings;
  flag_row(th, "Render thread", "##render_thread", &s.render_thread);
  tip("Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter or "
      "glitches. Applies at next launch.");
  // Asked after the Render thread checkbox has had its chance to write the flag, so the model
  // answers from this frame's value.
  const bool children = launcher_model_render_pipeline_children_enabled(m) != 0;
  // The dependent rows are greyed, not cleared, so their stored flags are kept while they cannot
  // be clicked.
  ImGui::BeginDisabled(!children);
  flag_row(th, "Present thread", "##present_thread", &s.present_thread);
  ImGui::EndDisabled();
  // Placed after EndDisabled but still about the checkbox above, which may be disabled. That is
  // why hover on disabled items is requested.
  tip("Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render "
      "thread. Applies at next launch.",
      true);
  if (!m->smooth_motion_hidden) {
    ImGui::BeginDisabled(!children);
    flag_row(th, "Smooth motion", "##frame_generation", &s.smooth_motion);
    ImGui::EndDisabled();
    tip("Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one frame "
        "of delay. Needs Render thread. Applies at next launch.",
        true);
  }
}

namespace {

// Draws at most one row. The scaling filter wins when offered, the plain linear checkbox is the
// fallback, and linear_filter_hidden removes that fallback as well.
void scaling_filter_or_linear(LauncherModel* m, const LauncherTheme* th) {
  if (m->scaling_filter_offered) {
    cycle_row(m, th, "Scaling filter", "scaling_filter", launcher_model_cycle_scaling_filter,
              launcher_model_scaling_filter_label);
  } else if (!m->linear_filter_hidden) {
    checkbox_row(m, th, "Linear filtering", "##filter", m->settings.linear_filter, launcher_model_toggle_filter);
  }
}

void frame_blend_row(LauncherModel* m, const LauncherTheme* th) {
  checkbox_row(m, th, "Frame blending", "##frame_blend", m->settings.frame_blend, launcher_model_toggle_frame_blend);
  tip("Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
      "explosions) as a CRT would; costs a\nlittle motion ghosting.");
}

// Draws the rows from top to bottom in a fixed order, each behind its own offer flag, so moving a
// call moves the row on screen. The settings are held by reference, so later tests see changes
// made by rows above in the same frame. The caller has already checked both pointers.
void draw_full_layout(LauncherModel* m, const LauncherTheme* th) {
  TessilLauncherCSettings& s = m->settings;
  if (m->window_size_offered)
    cycle_row(m, th, "Window size", "window_size", cycle_window_size, launcher_model_window_size_label);
  else
    row_window_scale(m, th);
  if (m->integer_scale_offered)
    checkbox_row(m, th, "Integer scaling", "##intscale", s.integer_scale, launcher_model_toggle_integer_scale);
  if (launcher_model_renderer_offered(m)) {
    float w = 0;
    // All renderer names are measured, so switching to a shorter or longer name leaves the combo
    // the same size.
    for (int i = 0; i < launcher_model_renderer_count(m); ++i)
      w = std::max(w, ImGui::CalcTextSize(T(launcher_model_renderer_label_at(m, i))).x);
    const float cw = settings_fit_w("Renderer", *th, w, true);
    row_label_right("Renderer", *th, cw);
    ImGui::SetNextItemWidth(cw);
    const char* cur = launcher_model_renderer_label(m);
    if (ImGui::BeginCombo("##renderer", T(cur))) {
      for (int i = 0; i < launcher_model_renderer_count(m); ++i) {
        const char* l = launcher_model_renderer_label_at(m, i);
        // Unnamed entries are skipped without renumbering the rest, so i is still the model's own
        // renderer index when it is stored.
        if (!l || !*l) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(T(l), s.renderer == i)) launcher_model_set_renderer(m, i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    // The combo has a limited width, so its tooltip repeats the full name of the current renderer.
    if (item_hovered_for(0.40f)) ImGui::SetTooltip("%s", T(cur));
    const char* note = launcher_model_renderer_note(m);
    if (note && *note) muted_wrapped(th, T(note));
  }
  draw_render_pipeline_controls(m, th);
  if (m->automatic_quality_offered) {
    checkbox_row(m, th, "Automatic quality", "##automatic_quality", s.automatic_quality,
                 launcher_model_toggle_automatic_quality);
    muted_wrapped(th, T("When enabled, resolution and SSAA are targets. The game may lower them to keep up. Gameplay "
                        "Graphics settings show the current quality."));
  }
  // A game with a resolution list gets this combo. The Supersampling row below is drawn only when
  // the model reports no such list but internal_resolution_offered is set, so the two rows never
  // appear together.
  if (launcher_model_internal_resolution_offered(m)) {
    const int n = launcher_model_internal_resolution_count(m);
    float w = 0;
    for (int i = 0; i < n; ++i) w = std::max(w, ImGui::CalcTextSize(T(launcher_model_internal_resolution_label_at(m, i))).x);
    const float cw = settings_fit_w("Internal resolution", *th, w, true);
    row_label_right("Internal resolution", *th, cw);
    ImGui::SetNextItemWidth(cw);
    // Read once before the list opens, so the highlighted entry stays the same for the whole frame
    // even if another one is clicked.
    const int cur = launcher_model_internal_resolution_index(m);
    if (ImGui::BeginCombo("##internal_resolution", T(launcher_model_internal_resolution_label(m)))) {
      for (int i = 0; i < n; ++i) {
        const char* l = launcher_model_internal_resolution_label_at(m, i);
        if (!l || !*l) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(T(l), cur == i)) launcher_model_set_internal_resolution(m, i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    tip("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display "
        "uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's "
        "resolution and steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; other "
        "players are unaffected.");
    const char* note = launcher_model_internal_resolution_note(m);
    if (note && *note) muted_wrapped(th, T(note));
  } else if (m->internal_resolution_offered) {
    cycle_row(m, th, "Supersampling", "supersampling", launcher_model_cycle_supersampling,
              launcher_model_supersampling_label,
              "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality "
              "via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
  }
  row_fullscreen(m, th);
  if (m->display_layout_labels && m->display_layout_count > 0)
    cycle_row(m, th, "Screen layout", "display_layout", launcher_model_cycle_display_layout,
              launcher_model_display_layout_label);
  draw_aspect_row(m, th);
  // Texture filtering takes this place only when no scaling filter is offered. With a scaling
  // filter the else branch draws that row, and with neither it falls back to linear filtering
  // unless that is hidden.
  if (!m->scaling_filter_offered && m->texture_filter_offered)
    cycle_row(m, th, "Texture filtering", "texture_filter", cycle_texture_filter, launcher_model_texture_filter_label);
  else
    scaling_filter_or_linear(m, th);
  if (m->frame_blend_offered) frame_blend_row(m, th);
  if (m->antialiasing_offered)
    cycle_row(m, th, "Antialiasing", "aa", launcher_model_cycle_aa, launcher_model_aa_label);
  if (m->fmv_filter_offered) {
    if (m->antialiasing_offered && s.antialiasing == 0) {
      // Without antialiasing the video is shown with hard pixels whatever filter is stored; the
      // stored one comes back when antialiasing is turned on again.
      const float w = settings_cycle_w(m, "FMV filtering", *th, launcher_model_cycle_fmv_filter,
                                       launcher_model_fmv_filter_label);
      row_label_right("FMV filtering", *th, w);
      ImGui::BeginDisabled();
      // Uses the width measured for the live row, so the line does not jump when antialiasing is
      // switched. The result is ignored because a disabled button cannot be clicked.
      ImGui::Button(T("Nearest"), ImVec2(w, 30));
      ImGui::EndDisabled();
      tip("Antialiasing is off, so video is presented with hard pixels.", true);
    } else {
      cycle_row(m, th, "FMV filtering", "fmv_filter", launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label);
    }
  }
  if (m->affine_smoothing_offered)
    checkbox_row(m, th, "Affine background smoothing", "##affine_filter", s.affine_smoothing,
                 launcher_model_toggle_affine_filter);
  draw_shader_row(m, th);
  if (m->screen_kind_offered)
    cycle_row(m, th, "Screen model", "screen_kind", cycle_screen_kind, launcher_model_screen_kind_label);
  if (m->scanlines_offered) {
    row_label("Scanlines", th);
    bool on = s.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
    tip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
        "cleanest when the\nwindow is at least twice the console's line count tall.");
    // The strength slider is shown only while scanlines are on. The test reads the live settings
    // after the checkbox, not the local copy that the checkbox edited.
    if (s.scanlines) {
      row_label_right("Scanline strength", *th, 150);
      ImGui::SetNextItemWidth(150);
      // The slider works in whole percent on a local copy, and the model converts to and from its
      // stored form.
      int pct = launcher_model_scanline_strength_pct(m);
      if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%")) launcher_model_set_scanline_strength_pct(m, pct);
    }
  }
  // The notice is left out when the game offers a renderer choice and the first renderer, index 0,
  // is selected. If no choice is offered, the stored index is ignored and the notice is shown.
  if (m->frame_interpolation_offered && !(launcher_model_renderer_offered(m) && s.renderer == 0)) {
    // This build presents each frame as the game draws it and the game starts with interpolation
    // off whatever is stored, so the row says so instead of offering a switch that does nothing.
    const char* note = T("Retired in this build");
    row_label_right("Frame interpolation", *th, ImGui::CalcTextSize(note).x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", note);
    tip("Frame interpolation is retired in this build: the game always presents its own frames.");
  }
  // The override row is tried only when vsync is offered, and the combo is drawn only if the
  // override row reported that it drew nothing.
  if (m->vsync_offered && !draw_vsync_overridden_row(m, th)) vsync_combo(m, th);
  if (m->skip_fmv_offered) checkbox_row(m, th, "Skip FMVs", "##skipfmv", s.skip_fmv, launcher_model_toggle_skip_fmv);
  if (m->rewind_offered) {
    checkbox_row(m, th, "Rewind", "##rewind_enabled", s.rewind_enabled, launcher_model_toggle_rewind_enabled);
    tip("Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored "
        "history.");
    // Both rewind settings stay visible but greyed while rewind is off, so their stored values can
    // still be read.
    ImGui::BeginDisabled(!s.rewind_enabled);
    cycle_row(m, th, "Rewind buffer", "rewind_depth", launcher_model_cycle_rewind_depth,
              launcher_model_rewind_depth_label,
              "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
              "memory.\nTakes effect on the next launch.");
    cycle_row(m, th, "Rewind interval", "rewind_interval", launcher_model_cycle_rewind_interval,
              launcher_model_rewind_interval_label,
              "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control when "
              "choosing a moment.\nTakes effect on the next launch.");
    ImGui::EndDisabled();
  }
  if (m->run_ahead_offered) row_run_ahead(m, th);
  if (m->hd_pack_offered) hd_textures_row(m, th);
}

// Used when the game offers none of the options tested in draw_display_controls. Compared with the
// full layout, VSync is a plain checkbox and the HD pack row has its own Browse button.
void draw_short_layout(LauncherModel* m, const LauncherTheme* th) {
  TessilLauncherCSettings& s = m->settings;
  row_window_scale(m, th);
  draw_render_pipeline_controls(m, th);
  row_fullscreen(m, th);
  if (m->display_layout_labels && m->display_layout_count > 0)
    cycle_row(m, th, "Screen layout", "display_layout", launcher_model_cycle_display_layout,
              launcher_model_display_layout_label);
  draw_aspect_row(m, th);
  if (m->integer_scale_offered)
    checkbox_row(m, th, "Integer scaling", "##intscale", s.integer_scale, launcher_model_toggle_integer_scale);
  scaling_filter_or_linear(m, th);
  if (m->affine_smoothing_offered)
    checkbox_row(m, th, "Affine background smoothing", "##affine_filter", s.affine_smoothing,
                 launcher_model_toggle_affine_filter);
  if (m->frame_blend_offered) frame_blend_row(m, th);
  if (m->run_ahead_offered) row_run_ahead(m, th);
  if (m->vsync_offered && !draw_vsync_overridden_row(m, th)) {
    // The stored value 2 means Off, so the box is checked for every other value. Adaptive (3) and
    // VRR (4) therefore show as on here.
    checkbox_row(m, th, "VSync", "##vsync", s.vsync != 2, launcher_model_toggle_vsync);
    tip("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
        "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not "
        "run the game fast.");
  }
  draw_shader_row(m, th);
  if (m->hd_pack_offered) {
    bool on = s.hdpack_enabled != 0;
    if (ImGui::Checkbox(T("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    // The path gets what is left after the Browse button, 78 wide, and one small gap. With 400
    // available and a gap of 8 that is 314, and it is never less than 50.
    float room = ImGui::GetContentRegionAvail().x - 78 - th->space_sm;
    if (room < 50) room = 50;
    char cut[512];
    elide_left(s.hdpack_dir[0] ? s.hdpack_dir : T("(not set)"), room, cut, sizeof cut);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", cut);
    // Given an x position, SameLine moves the cursor there, so the button ends at the right edge
    // of the content however long the path text is.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78);
    if (ImGui::Button(T("Browse"), ImVec2(78, 30))) {
      // The callback stores a folder only if one was chosen, so a null or empty result keeps the
      // current pack. It holds the model pointer, which must still be valid when it runs.
      ui_pick_folder(m, T("Select HD pack folder (contains hires.txt)"), [m](const char* dir) {
        if (dir && *dir) launcher_model_set_hdpack_dir(m, dir);
      });
    }
  }
}

}  // namespace

// Draws the display section: the heading, then the compact PSX groups if enabled, then one of
// three bodies, namely fullscreen alone for a PS2 host, the full layout or the short layout. The
// helpers below it use both pointers unchecked, so the null test here protects them.
void draw_display_controls(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  eyebrow_tracked("DISPLAY");
  if (g_psx_compact_settings) {
    // The package's own resolution group is drawn only when the launcher offers no resolution
    // list, so the same setting does not appear twice.
    if (!launcher_model_internal_resolution_offered(m)) psx_package_group(m, "psx.enhancement.internal-resolution");
    psx_runtime_rows(m, th, "display", "Picture", nullptr, true);
    // The PGXP group is placed here only if it has no page of its own.
    if (!psx_has_pgxp_page(m)) psx_package_group(m, "psx.enhancement.pgxp");
  }
  if (is_ps2_host(m)) {
    row_fullscreen(m, th);
    return;
  }
  // Tests the flags of the rows that exist only in the full layout. A new row added there alone
  // needs its flag in this list too. Otherwise a game offering just that option would get the
  // short layout and never show it.
  const bool any = m->window_size_offered || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
                   m->automatic_quality_offered || m->antialiasing_offered || m->texture_filter_offered ||
                   m->screen_kind_offered || m->scanlines_offered || m->fmv_filter_offered ||
                   m->frame_interpolation_offered || m->skip_fmv_offered || m->rewind_offered;
  if (any)
    draw_full_layout(m, th);
  else
    draw_short_layout(m, th);
}

}  // namespace cvx::launcher_ui
