// One launcher frame: header with the view buttons, the accent rule, the body of the current
// view, the footer and the shell's dialogs; and the panel registry the screens compose.
#include "launcher_ui/launcher_frame.h"
#include "launcher/launcher_udp_port.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_model_settings.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/dashboard.h"
#include "launcher_ui/game_panel.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/pick_requests.h"

namespace cvx::launcher_ui {

// Defined outside the unnamed namespace, so it has external linkage, and it is null until
// something assigns it.
const LauncherTheme* g_th = nullptr;
// The one capture slot: mod_binding_capture_offer writes text into it from input events while mode
// is nonzero, and mode 0 means no capture is running.
ModBindingCapture s_mod_binding_capture;

namespace {

// Both strings are owned copies, replaced by set_frame_game_info. An empty credits string also
// removes the Credits button in view_button_row, while an empty assist note only selects the
// fallback wording in draw_assist_tools.
std::string g_credits_text;
std::string g_assist_note;

// Shared by draw_header, which lays the buttons out, and view_button_row, which computes the row's
// width. Both must use the same values or the row no longer ends at the right edge.
constexpr float kButtonW = 110.0f, kButtonH = 34.0f, kButtonGap = 6.0f;

// Layers three translucent rectangles, widest first, so their alphas add up towards the line and
// read as a glow. The glow spans only the left half (w / 2), where the gradient is strongest.
void draw_accent_rule(const LauncherTheme* th) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImVec4 left = to_imvec4(th->accent2), right = left;
  left.w *= 0.9f;
  right.w *= 0.15f;
  const ImU32 cl = ImGui::GetColorU32(left), cr = ImGui::GetColorU32(right);
  const float glow[3][2] = {{6, 0.05f / 3}, {4, 0.10f / 3}, {2, 0.15f / 3}};
  for (const auto& g : glow) {
    ImVec4 c = to_imvec4(th->accent2);
    c.w *= g[1];
    dl->AddRectFilled(ImVec2(p.x - g[0], p.y - g[0]), ImVec2(p.x + w / 2 + g[0], p.y + 2 + g[0]),
                      ImGui::GetColorU32(c), g[0]);
  }
  // The corner colours go clockwise from the top left, so cl, cr, cr, cl gives a purely horizontal
  // fade.
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), cl, cr, cr, cl);
  // Draw list calls do not move the layout cursor; this item reserves the two pixels of the line
  // so that what follows starts below it.
  ImGui::Dummy(ImVec2(w, 2));
}

// Draws in three passes: logo, then the text group, then the buttons by absolute position from the
// right edge. The cursor is put back under the text at the end, so the buttons never push the body
// down.
void draw_header(LauncherModel* m, const LauncherTheme* th) {
  const float top = ImGui::GetCursorPosY();
  const char* version = tessil_launcher_get_game_version();
  const bool has_version = version && *version;
  if (g_brand.id != 0 && g_brand.width > 0 && g_brand.height > 0) {
    const float L = ImGui::GetTextLineHeight();
    const float sy = ImGui::GetStyle().ItemSpacing.y;
    // Predicts the height of the text block before it is drawn, because the logo beside it is
    // centred against it. With a 16 px line and 4 px spacing this is 24.8 + 4 + 16 = 44.8, or 64.8
    // with a version line.
    float header_h = 1.55f * L + sy + L;
    if (has_version) header_h += L + sy;
    // A profile's own image gets a fixed height of 32 and a width from its aspect ratio, capped at
    // 130; otherwise the box is 44 by 33. A 400x64 image would want 200, is capped to 130, and the
    // scale below becomes min(130/400, 32/64) = 0.325, so it is 20.8 px high and is centred by
    // that height.
    const bool own = m->profile && m->profile->brand_image && *m->profile->brand_image;
    float bw = 44, bh = 33;
    if (own) {
      bh = 32;
      bw = 32.0f * static_cast<float>(g_brand.width) / static_cast<float>(g_brand.height);
      if (bw > 130) bw = 130;
    }
    const float s = std::min(bw / static_cast<float>(g_brand.width), bh / static_cast<float>(g_brand.height));
    ImGui::SetCursorPosY(top + (header_h - static_cast<float>(g_brand.height) * s) / 2);
    image_fit(g_brand, bw, bh);
    ImGui::SameLine(0, 12);
    // The logo may have been moved down to centre it, so the text goes back to the header's top
    // edge explicitly.
    ImGui::SetCursorPosY(top);
  }
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(m->title ? m->title : "(null)");
  // The font scale belongs to the window and persists, so it must be reset or the rest of the
  // launcher window's text would be enlarged too.
  ImGui::SetWindowFontScale(1.0f);
  if (g_wordmark.id != 0) {
    ImGui::Dummy(ImVec2(0, 2));
    image_fit(g_wordmark, 240, 20);
  } else if (m->system_name && *m->system_name) {
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", m->system_name);
  }
  if (has_version) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(th->text_muted));
    ImGui::TextWrapped(T("Version %s"), version);
    ImGui::PopStyleColor();
  }
  ImGui::EndGroup();
  // Remembers where the layout continues, since the buttons and the lobby label below move the
  // cursor freely.
  const ImVec2 after = ImGui::GetCursorPos();

  const float right = ImGui::GetWindowContentRegionMax().x;
  // The labels are untranslated keys. They are compared with strcmp to choose the action, and T()
  // is applied only when drawing, so translation cannot break the dispatch.
  const char* labels[4];
  float start = 0;
  const int n = view_button_row(m, labels, &start);
  // start is the width of the whole row, so the last button ends at the right content edge.
  ImGui::SetCursorPos(ImVec2(right - start, top + 6));
  for (int i = 0; i < n; ++i) {
    if (i > 0) ImGui::SameLine(0, kButtonGap);
    const bool mods = std::strcmp(labels[i], "Mods") == 0;
    // Read once before the button, so BeginDisabled and EndDisabled stay paired even when the
    // click changes the model.
    const bool disabled = mods && !launcher_model_can_open_mods(m);
    if (disabled) ImGui::BeginDisabled();
    if (ImGui::Button(T(labels[i]), ImVec2(kButtonW, kButtonH))) {
      // The final branch serves "< Back": views 3 and 9 return to the netplay mode page (8), and
      // the others return to the dashboard (0).
      if (std::strcmp(labels[i], "Settings") == 0) launcher_model_set_view(m, 1);
      else if (mods) launcher_model_set_view(m, 4);
      else if (std::strcmp(labels[i], "Assist Tools") == 0) launcher_model_set_view(m, 5);
      else if (std::strcmp(labels[i], "Credits") == 0) launcher_model_set_view(m, 6);
      else launcher_model_set_view(m, (m->view == 3 || m->view == 9) ? 8 : 0);
    }
    if (disabled) {
      ImGui::EndDisabled();
      // Without AllowWhenDisabled, ImGui reports a disabled item as not hovered and the reason
      // would never show.
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", T("Please select a valid game disc first."));
      }
    }
  }
  // View 7 gets no buttons from view_button_row, so the mod summary takes their corner, centred on
  // the height a button would have.
  if (m->view == 7) {
    const std::string label = lobby_mods_label(m);
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    ImGui::SetCursorPos(ImVec2(right - size.x, top + 6 + (kButtonH - size.y) / 2));
    ImGui::TextColored(to_imvec4(th->accent2), "%s", label.c_str());
  }
  ImGui::SetCursorPos(after);
  // ImGui adds ItemSpacing.y after the item, so subtracting it here makes the total gap exactly 8
  // px.
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
}

void draw_credits(const LauncherTheme* th) {
  // The end call sits outside the if, so it runs whether or not begin returned true, as with
  // ImGui's own child windows.
  if (begin_child_auto_height("credits_page", 0, true)) {
    eyebrow_tracked("CREDITS");
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(th->text));
    ImGui::TextWrapped("%s", g_credits_text.empty() ? T("Credits have not been supplied for this title.")
                                                    : g_credits_text.c_str());
    ImGui::PopStyleColor();
  }
  end_child_auto_height();
}

void draw_assist_tools(LauncherModel* m, const LauncherTheme* th) {
  if (begin_child_auto_height("assist_tools_page", 0, true)) {
    eyebrow_tracked("ASSIST TOOLS / CHEATS");
    // The setting is stored as a number but Checkbox needs a bool, so it goes through a local and
    // is written back as 0 or 1 only on a change.
    bool on = m->settings.assist_tools != 0;
    if (ImGui::Checkbox(T("Enable Assist Tools / Cheats"), &on)) m->settings.assist_tools = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(th->text_muted));
    ImGui::TextWrapped("%s", g_assist_note.empty()
                                 ? T("This optional host mode enables game-specific convenience features. The game "
                                     "window should disclose when it is active.")
                                 : g_assist_note.c_str());
    ImGui::PopStyleColor();
    // A minimum of zero or less falls back to 2. The slider needs a real range and a scale of
    // exactly 1: min 0 and max 8 gives 2 to 8, while min 0 and max 2 gives 2 < 2 and hides it.
    const int lo = m->fast_forward_min > 0 ? m->fast_forward_min : 2;
    const int hi = m->fast_forward_max;
    if (lo < hi && m->fast_forward_scale == 1) {
      ImGui::Dummy(ImVec2(0, 8));
      ImGui::TextColored(to_imvec4(th->accent2), "%s", T("FAST-FORWARD SPEED"));
      ImGui::TextColored(to_imvec4(th->text_muted), "%s",
                         T("Target emulation speed while Fast-forward is held or latched."));
      ImGui::SetNextItemWidth(360);
      ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward_speed, lo, hi, "%dx");
    }
  }
  end_child_auto_height();
}

// Maps the view number to its screen; an unknown number leaves the body empty. These are the same
// numbers that draw_header passes to launcher_model_set_view, so a new view needs a case here as
// well.
void draw_body(LauncherModel* m, const LauncherTheme* th, float width) {
  switch (m->view) {
    case 0: draw_dashboard(m, th, width); break;
    case 1: draw_settings(m, th); break;
    case 2:
      // The controller screen appears only if the profile lists this panel. A missing profile
      // passes a null list, which find_composed answers with null, and nothing is drawn.
      if (const LauncherPanel* p =
              find_composed(m->profile ? m->profile->controller_panels : nullptr, "controller_config", m)) {
        p->draw(m, th);
      }
      break;
    case 3: draw_netplay(m, th); break;
    case 4: draw_mods_view(m, th); break;
    case 5: draw_assist_tools(m, th); break;
    case 6: draw_credits(th); break;
    case 7: draw_lobby(m, th); break;
    case 8: draw_netplay_mode_page(m, th); break;
    case 9: draw_netplay_signin_page(m, th); break;
    default: break;
  }
}


// Returns a pointer into path, not a copy, so it lives only as long as path does. Both separators
// count: "a/b\c.bin" gives "c.bin", and a path that ends in a separator gives an empty string.
// path must not be null.
const char* base_name(const char* path) {
  const char* b = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') b = p + 1;
  }
  return b;
}

// The wrap position is relative to the window, not to the cursor, hence the added cursor x. Text
// is drawn unformatted, so a percent sign in a file name is shown literally.
void wrapped_at(float width, const char* text, const LngColor* colour = nullptr) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(*colour));
  ImGui::TextUnformatted(text);
  if (colour) ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// The Generate button of both BIOS dialogs, disabled with its reason when it cannot run.
void bios_generate_button(LauncherModel* m, void (*accept)(LauncherModel*)) {
  // When the model offers its own preparation, the model supplies the label and the disc and host
  // checks below are skipped. Both dialogs pass their own accept function, since each closes a
  // different prompt.
  if (launcher_model_bios_prepare_available(m)) {
    if (ImGui::Button(T(launcher_model_bios_prepare_button(m)), ImVec2(200, 32))) accept(m);
    return;
  }
  // The fallback needs a loaded, recognised disc and at least one of the two host callbacks.
  const bool disc_ok = m->rom_loaded && m->disc_recognised;
  const bool host_can = m->disc_prepare || m->disc_prepare_progress;
  const bool enabled = disc_ok && host_can;
  if (!enabled) ImGui::BeginDisabled();
  if (ImGui::Button(T("Generate & rebuild\xE2\x80\xA6"), ImVec2(200, 32))) accept(m);
  if (!enabled) {
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      // A missing host callback is reported ahead of a missing disc, because choosing a disc would
      // not enable the button in that case.
      ImGui::SetTooltip("%s", !host_can ? T("Generate is unavailable (project/SDK not found).\nLaunch from Quorvane "
                                            "Launcher, or run the game from its source tree (src/current).")
                              : disc_ok ? T("Generate is unavailable.")
                                        : T("Select a disc image first"));
    }
  }
}

void draw_switch_bios(LauncherModel* m, const LauncherTheme* th) {
  // The model's flag decides whether the popup is open. On false there is nothing to end; past
  // this line each path must reach EndPopup. The other dialogs follow the same pattern.
  if (!popup_for_flag("Switch BIOS?", m->bios_confirm_open)) return;
  // The model's own note wins; otherwise the text mentions OpenBIOS only when that choice is
  // offered, matching the button below.
  const char* note = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_note(m)
                     : launcher_model_bundled_bios_offered(m)
                         ? T("This retail BIOS is not compiled into the current build yet. Generate & rebuild will "
                             "emit its BIOS C and rebuild the game binary with your current disc and toolchain. "
                             "OpenBIOS switches never need this \xE2\x80\x94 use Use OpenBIOS instead.")
                         : T("This retail BIOS is not compiled into the current build yet. Generate & rebuild will "
                             "emit its BIOS C and rebuild the game binary with your current disc and toolchain.");
  wrapped_at(420, note ? note : "");
  gap(8);
  // An empty pending path stands for OpenBIOS.
  if (m->bios_pending_path[0]) {
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("Selected:"));
    wrapped_at(420, base_name(m->bios_pending_path));
  } else {
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("Selected: OpenBIOS"));
  }
  if (m->bios_status[0]) {
    gap(6);
    wrapped_at(420, m->bios_status, &th->warn);
  }
  gap(12);
  bios_generate_button(m, launcher_model_bios_confirm_accept);
  if (launcher_model_bundled_bios_offered(m)) {
    ImGui::SameLine();
    if (ImGui::Button(T("Use OpenBIOS"), ImVec2(130, 32))) {
      // Drops the pending switch first, then requests the empty path, the value this dialog shows
      // as OpenBIOS.
      launcher_model_bios_confirm_cancel(m);
      launcher_model_request_bios_path(m, "");
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
  ImGui::EndPopup();
}

// Built like draw_switch_bios, but it concerns the BIOS already stored in the settings rather than
// a pending choice, so it shows settings.bios_path and calls the model's play-prompt functions.
void draw_bios_play(LauncherModel* m, const LauncherTheme* th) {
  if (!popup_for_flag("BIOS not ready to Play", m->bios_play_prompt_open)) return;
  const char* note = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_note(m)
                     : launcher_model_bundled_bios_offered(m)
                         ? T("The selected retail BIOS is not compiled into this build. Generate & rebuild with it "
                             "(same disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel "
                             "and keep the current selection.")
                         : T("The selected retail BIOS is not compiled into this build. Generate & rebuild with it "
                             "(same disc and toolchain), or cancel and keep the current selection.");
  wrapped_at(440, note ? note : "");
  gap(8);
  if (m->settings.bios_path[0]) {
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("Current selection:"));
    wrapped_at(440, base_name(m->settings.bios_path));
  } else {
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("Current selection: OpenBIOS"));
  }
  if (m->bios_status[0]) {
    gap(6);
    wrapped_at(440, m->bios_status, &th->warn);
  }
  gap(12);
  bios_generate_button(m, launcher_model_bios_play_generate);
  if (launcher_model_bundled_bios_offered(m)) {
    ImGui::SameLine();
    if (ImGui::Button(T("Use OpenBIOS"), ImVec2(130, 32))) launcher_model_bios_play_use_openbios(m);
  }
  ImGui::SameLine();
  if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) launcher_model_bios_play_cancel(m);
  ImGui::EndPopup();
}

void draw_pgo(LauncherModel* m, const LauncherTheme* th) {
  if (!popup_for_flag("Optimize FMV Playback?", m->pgo_confirm_open)) return;
  wrapped_at(460, T("This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window "
                    "open \xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. "
                    "Existing generated C is reused; the setup wizard is not run."));
  gap(8);
  wrapped_at(460, T("Expect several minutes. Keep this launcher open until training finishes, then the optimized "
                    "binary relaunches."), &th->warn);
  gap(6);
  wrapped_at(460, T("Each peer may run this independently for rollback netplay. Digests must still match."),
             &th->text_muted);
  gap(12);
  if (ImGui::Button(T("Start training"), ImVec2(160, 32))) launcher_model_pgo_confirm_accept(m);
  ImGui::SameLine();
  if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) launcher_model_pgo_confirm_cancel(m);
  ImGui::EndPopup();
}

void draw_fmv_timing(LauncherModel* m, const LauncherTheme* th) {
  if (!popup_for_flag("Apply FMV Timing Opt?", m->fmv_timing_confirm_open)) return;
  wrapped_at(460, T("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then "
                    "rebuilds. It does not disable load-delay and does not run PGO training."));
  gap(8);
  wrapped_at(460, T("Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when "
                    "done."), &th->warn);
  gap(6);
  wrapped_at(460, T("Both peers need the same load_charge_batch setting for matching rollback digests."),
             &th->text_muted);
  gap(12);
  if (ImGui::Button(T("Generate & rebuild"), ImVec2(180, 32))) launcher_model_fmv_timing_confirm_accept(m);
  ImGui::SameLine();
  if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) launcher_model_fmv_timing_confirm_cancel(m);
  ImGui::EndPopup();
}

void draw_skip_launcher(LauncherModel* m) {
  if (!popup_for_flag("Skip the launcher on boot?", m->skip_confirm_open)) return;
  // The switch is passed as a separate argument, so it stays out of the translated text and cannot
  // be altered by it.
  ImGui::TextWrapped("%s%s%s", T("The launcher will no longer appear - the game boots straight in. Run with "),
                     "\"--launcher\"", T(" to bring it back."));
  if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) launcher_model_skip_cancel(m);
  ImGui::SameLine();
  if (ImGui::Button(T("Skip on Boot"), ImVec2(140, 0))) launcher_model_skip_confirm(m);
  ImGui::EndPopup();
}

void draw_restore_defaults(LauncherModel* m) {
  if (!popup_for_flag("Restore default settings?", m->restore_confirm_open)) return;
  ImGui::TextWrapped("%s", T("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, "
                             "and save states are not changed."));
  if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) launcher_model_cancel_restore_defaults(m);
  ImGui::SameLine();
  if (ImGui::Button(T("Restore Defaults"), ImVec2(150, 0))) launcher_model_restore_defaults(m);
  ImGui::EndPopup();
}

// The shell's dialogs in their fixed order. The netplay dialogs (player name, network settings,
// host, join, automatch, ignore list, report) are the netplay screens' and are drawn by them in
// that place; the built-in file browser belongs to the pick requests.
void draw_modals(LauncherModel* m, const LauncherTheme* th) {
  draw_setup_wizard_modal(m, th);
  draw_switch_bios(m, th);
  draw_bios_play(m, th);
  draw_pgo(m, th);
  draw_fmv_timing(m, th);
  draw_builtin_picker_modal(m, th);
  draw_skip_launcher(m);
  draw_netplay_modals(m, th);
  draw_restore_defaults(m);
}

// Each row is id, view, column, availability test and draw function. A null test means the panel
// is available for every model. The row with a null id ends the table and must stay last, because
// launcher_panel_find stops there. Ids should be unique, since that search returns the first
// match.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

// A panel is returned only if the composition list names it, the registry knows it and it is
// available for this model. The list is an array of ids ended by a null pointer; a null list or id
// gives null.
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* m) {
  if (!list || !id) return nullptr;
  for (const char* const* e = list; *e; ++e) {
    // The first matching entry settles the result, so an unavailable panel gives null without
    // looking further.
    if (std::strcmp(*e, id) != 0) continue;
    const LauncherPanel* p = launcher_panel_find(id);
    return p && launcher_panel_available(p, m) ? p : nullptr;
  }
  return nullptr;
}

void set_frame_game_info(const char* credits_text, const char* assist_note) {
  // The texts are copied, so the caller need not keep its buffers. Null becomes an empty string,
  // which is how a text is cleared.
  g_credits_text = credits_text ? credits_text : "";
  g_assist_note = assist_note ? assist_note : "";
}

// Names the first enabled, listed feature and counts the rest: with three enabled and "HD" first,
// the label is "Mods: HD +2 more". No provider gives the plain lobby title, and a provider lacking
// either callback reads as a vanilla match.
std::string lobby_mods_label(const LauncherModel* m) {
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p) return T("LOBBY");
  if (!p->feature_count || !p->feature_get) return T("Mods: vanilla match");
  const int n = p->feature_count(p->user);
  std::string first;
  int enabled = 0;
  for (int i = 0; i < n; ++i) {
    auto f = std::make_unique<TessilLauncherCModFeature>();
    // Zeroed before each call, so fields the provider leaves unset read as zero instead of
    // leftovers.
    std::memset(f.get(), 0, sizeof *f);
    if (!p->feature_get(p->user, i, f.get()) || !f->enabled || !launcher_mod_feature_listed(p, f.get())) continue;
    // Forces a terminator, so a name that fills the whole array cannot be read past its end.
    f->name[sizeof f->name - 1] = '\0';
    // The post-increment makes the test true only for the first feature counted.
    if (enabled++ == 0) first = f->name;
  }
  // snprintf cuts the label to fit, at 255 bytes plus the terminator.
  char text[256];
  if (enabled == 0) std::snprintf(text, sizeof text, "%s", T("Mods: vanilla match"));
  else if (enabled == 1) std::snprintf(text, sizeof text, T("Mods: %s"), first.c_str());
  else std::snprintf(text, sizeof text, T("Mods: %s +%d more"), first.c_str(), enabled - 1);
  return text;
}

// Fills at most four labels, which is the array's size, so another dashboard button needs a larger
// array here and in draw_header. The width is n buttons plus n - 1 gaps: three buttons give 3 *
// 110 + 2 * 6 = 342. View 7 yields no labels and a width of 0.
int view_button_row(const LauncherModel* m, const char* labels[4], float* start_from_right) {
  int n = 0;
  if (m->view == 0) {
    labels[n++] = "Settings";
    if (m->mod_provider) labels[n++] = "Mods";
    if (m->assist_tools_offered) labels[n++] = "Assist Tools";
    if (!g_credits_text.empty()) labels[n++] = "Credits";
  } else if (m->view != 7) {
    labels[n++] = "< Back";
  }
  *start_from_right = n > 0 ? static_cast<float>(n) * kButtonW + static_cast<float>(n - 1) * kButtonGap : 0.0f;
  return n;
}

// Must run inside the body child, after its content: the window position, height and scroll used
// here are those of the current ImGui window.
void scroll_disc_note_into_view() {
  if (!g_disc_note_reveal) return;
  // Cleared at once, so a request scrolls a single time and the player can scroll away afterwards.
  g_disc_note_reveal = false;
  const float top = ImGui::GetWindowPos().y, bottom = top + ImGui::GetWindowHeight();
  const float dy = launcher_model_scroll_into_view(g_disc_note_top, g_disc_note_bottom, top, bottom, 10.0f);
  if (dy != 0.0f) ImGui::SetScrollY(ImGui::GetScrollY() + dy);
}

// `text` in lines no wider than `room`, broken after a space or a path separator: a long path is
// split between its folders, never inside a name (a single name wider than the line is cut where
// it must be).
std::string wrap_at_separators(const char* text, float room) {
  std::string out;
  const char* const end = text + std::strlen(text);
  auto width = [](const char* a, const char* b) { return ImGui::CalcTextSize(a, b).x; };
  // The <= lets a text that ends in a newline make one last empty pass; it stops at the eol == end
  // test and never reads past the terminator.
  for (const char* line = text; line <= end;) {
    const char* eol = std::find(line, end, '\n');
    const char* start = line;
    while (start < eol) {
      if (width(start, eol) <= room) {
        out.append(start, eol);
        break;
      }
      // The last break point that fits, measured a piece at a time.
      const char* fit = nullptr;
      // Widths are summed piece by piece instead of measuring from the start each time. For
      // "/home/user/saves" the pieces are "/", "home/" and "user/"; if "user/" overflows the room,
      // the line ends after "/home/" and the rest starts the next one.
      float used = 0.0f;
      const char* piece = start;
      for (const char* c = start; c < eol; ++c) {
        if (*c != ' ' && *c != '/') continue;
        used += width(piece, c + 1);
        piece = c + 1;
        if (used > room) break;
        fit = c + 1;
      }
      if (!fit) {
        // No break point fits: as many whole characters as the line takes, at least one.
        fit = start + 1;
        while (fit < eol && (static_cast<unsigned char>(*fit) & 0xC0) == 0x80) ++fit;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so a cut never
        // splits one. Because fit already lies past the first character, the outer loop advances
        // even when room is zero.
        for (const char* c = fit; c < eol; ++c) {
          if ((static_cast<unsigned char>(*c) & 0xC0) == 0x80) continue;
          if (width(start, c) > room) break;
          fit = c;
        }
      }
      // Spaces at the break are dropped on both sides, before the newline and at the start of the
      // next line, while a slash stays at the end of its line.
      const char* cut = fit;
      while (cut > start && cut[-1] == ' ') --cut;
      out.append(start, cut);
      out += '\n';
      start = fit;
      while (start < eol && *start == ' ') ++start;
    }
    if (eol == end) break;
    out += '\n';
    line = eol + 1;
  }
  return out;
}

// What start-up could not use of the player's own files (a settings or binding file it set
// aside): the player's status line above every view (atop the dashboard's right column), in
// the warning colour, until dismissed.
void draw_host_notice(LauncherModel* m, const LauncherTheme* th) {
  if (!m->host_notice[0]) return;
  constexpr float kDismissW = 96.0f;
  const float left = ImGui::GetCursorPosX(), width = ImGui::GetContentRegionAvail().x;
  // Keeps 96 px for the button and a 12 px gap. A width of 600 gives text room of 492 and the
  // button at 504; a width of 200 falls back to room 120 and the button at 132, so the two never
  // overlap.
  const float room = std::max(120.0f, width - kDismissW - 12.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(th->warn));
  ImGui::PushTextWrapPos(left + room);
  // The temporary string lives until the end of the statement, so its c_str() is valid throughout
  // the call.
  ImGui::TextUnformatted(wrap_at_separators(T(m->host_notice), room).c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::SameLine(left + std::max(132.0f, width - kDismissW));
  // The ID scope keeps this button distinct from another one labelled "Dismiss" in the same
  // window.
  ImGui::PushID("host_notice");
  if (ImGui::Button(T("Dismiss"), ImVec2(kDismissW, 0))) launcher_model_dismiss_notice(m);
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 6));
}

// A port value of 0 counts as unusable, so it disables joining just as a null or empty address
// does.
bool join_direct_enabled(const char* host_ip, const char* port) {
  return host_ip && *host_ip && launcher_port_text_value(port) != 0;
}

// Builds the whole frame in one window that covers the viewport. Order matters: header, rule and
// notice use up height first, and the body then takes what is left above the footer.
void draw_ui(LauncherModel* m, const LauncherTheme* th, float width) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  draw_crt_background(vp->Pos, vp->Size);
  // The window is transparent so the background drawn before it stays visible. The colour is
  // popped right after Begin, which has already used it, so later windows keep the theme's own.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  draw_header(m, th);
  draw_accent_rule(th);
  ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
  // The dashboard may show the notice itself; this check keeps it from appearing twice.
  if (!dashboard_holds_notice(m, width)) draw_host_notice(m, th);
  // Holds back 92 px for the footer, but never gives the body less than 80: with 600 left it gets
  // 508, and with 150 it gets 80 instead of 58.
  const float avail = ImGui::GetContentRegionAvail().y - 92.0f;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("body", ImVec2(0, avail > 80 ? avail : 80), false);
  ImGui::PopStyleColor();
  draw_body(m, th, width);
  scroll_disc_note_into_view();
  ImGui::EndChild();
  draw_footer(m, th);
  // No dialog is drawn while a launch is being committed, so none of their buttons can change the
  // model then.
  if (!launch_commit_active()) draw_modals(m, th);
  ImGui::End();
}

// Divides pointer coordinates by r in place. A ratio of 1 changes nothing, and zero or negative
// ratios are ignored, which also avoids dividing by zero. Results are truncated towards zero: with
// r = 2, 301 becomes 150 and -3 becomes -1.
void scale_pointer_event(SDL_Event* e, float r) {
  if (r == 1.0f || r <= 0.0f) return;
  auto div = [r](Sint32 v) { return static_cast<Sint32>(static_cast<float>(v) / r); };
  switch (e->type) {
    case SDL_MOUSEMOTION:
      e->motion.x = div(e->motion.x);
      e->motion.y = div(e->motion.y);
      e->motion.xrel = div(e->motion.xrel);
      e->motion.yrel = div(e->motion.yrel);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      e->button.x = div(e->button.x);
      e->button.y = div(e->button.y);
      break;
    case SDL_MOUSEWHEEL:
      // Only the pointer position is scaled; the wheel amount is not a coordinate.
      e->wheel.mouseX = div(e->wheel.mouseX);
      e->wheel.mouseY = div(e->wheel.mouseY);
      break;
    default: break;
  }
}

// Returns true when the running capture has consumed the event. A captured input fills text but
// leaves mode as it is; within this function only Escape ends the capture, clearing the text too.
bool mod_binding_capture_offer(const SDL_Event* e) {
  ModBindingCapture& c = s_mod_binding_capture;
  if (c.mode == 0) return false;
  switch (e->type) {
    case SDL_KEYDOWN:
      // Auto-repeat from a held key is not taken, so a key already down when the capture begins
      // cannot bind itself.
      if (e->key.repeat) return false;
      // Escape cancels and so cannot be bound. Other keys are stored by scancode, the physical
      // position, so the A key of a US layout gives "key:4". A scancode outside 1 to 511 is
      // consumed without changing the text.
      if (e->key.keysym.sym == SDLK_ESCAPE) {
        c.mode = 0;
        c.text[0] = '\0';
      } else if (e->key.keysym.scancode >= 1 && e->key.keysym.scancode <= 511) {
        std::snprintf(c.text, sizeof c.text, "key:%d", static_cast<int>(e->key.keysym.scancode));
      }
      return true;
    case SDL_MOUSEBUTTONDOWN:
      if (e->button.button >= 1 && e->button.button <= 5) {
        std::snprintf(c.text, sizeof c.text, "mouse:%d", static_cast<int>(e->button.button));
      }
      return true;
    case SDL_MOUSEWHEEL: {
      if (!c.allow_wheel) return false;
      // Some events carry only the whole-step value, so that is used when the precise one is zero.
      // A purely horizontal scroll leaves 0 and is passed on. A flipped direction reverses the
      // sign: y = 1 becomes -1 and yields "wheel:down".
      float amount = e->wheel.preciseY != 0.0f ? e->wheel.preciseY : static_cast<float>(e->wheel.y);
      if (amount == 0.0f) return false;
      if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) amount = -amount;
      std::snprintf(c.text, sizeof c.text, "%s", amount > 0 ? "wheel:up" : "wheel:down");
      return true;
    }
    // Releases are swallowed too while a capture runs, so they do not go on as ordinary input.
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP: return true;
    default: return false;
  }
}

}  // namespace cvx::launcher_ui

extern "C" {

// The table is static and must not be freed. Callers get no count and walk it until a null id.
const LauncherPanel* launcher_panels_all(void) { return cvx::launcher_ui::kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* id) {
  if (!id) return nullptr;
  for (const LauncherPanel* p = cvx::launcher_ui::kPanelRegistry; p->id; ++p) {
    if (std::strcmp(p->id, id) == 0) return p;
  }
  return nullptr;
}

// Turns the answer into exactly 0 or 1. A null panel is unavailable, so the result of a failed
// launcher_panel_find can be passed straight in.
int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model) {
  if (!panel) return 0;
  return !panel->available || panel->available(model) ? 1 : 0;
}

}  // extern "C"
