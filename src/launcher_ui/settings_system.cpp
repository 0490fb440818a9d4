// The BIOS rows and the registry's "system" panel. A chosen file goes through the model's BIOS
// request, which checks it first and keeps the previous choice when it is refused.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/pick_requests.h"
#include "launcher_ui/settings_pages.h"

namespace cvx::launcher_ui {

namespace {

// A model without a profile, or a profile without an id, matches nothing, so callers need no null
// checks of their own.
bool profile_is(const LauncherModel* m, const char* id) {
  return m && m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// Tooltip for the last item, shown also while it is disabled.
void tip_always(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(text));
}

}  // namespace

void draw_system_controls(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  // Popped at the very end of the function; a return added in between would leave ImGui's style
  // stack unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
  const char* stored = m->settings.bios_path;
  const bool gba = profile_is(m, "gba");
  row_label("BIOS", th);
  // The room between the label and the 96-wide Browse button. With 400 available and a space_sm of
  // 8, the path gets 296.
  float room = ImGui::GetContentRegionAvail().x - 96 - th->space_sm;
  if (room < 50) room = 50;
  // A stored path comes first. With none stored the text depends on the console: the GBA states
  // that a BIOS is required, others name OpenBIOS when it is offered. The same string is the
  // tooltip, so a shortened path can still be read in full.
  const char* value = stored[0] ? stored
                                : T(gba ? "Retail GBA BIOS required"
                                        : (launcher_model_bundled_bios_offered(m) ? "OpenBIOS" : "(none selected)"));
  char cut[512];
  elide_left(value, room, cut, sizeof cut);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_imvec4(stored[0] ? th->text : th->text_muted), "%s", cut);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", value);
  // Pins the button to the right edge, so it does not move with the length of the path.
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 96);
  if (ImGui::Button(T("Browse"), ImVec2(96, 34)))
    request_bios_picker(m, T(gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file"), false);
  // The width of the "BIOS" label plus a gap; the lines and buttons under the row use it to step
  // in from the left edge.
  const float indent = ImGui::CalcTextSize(T("BIOS")).x + th->space_md;
  // A file the BIOS check refused (or a stored one that cannot be used) says why under the row.
  if (m->bios_status[0] && (m->bios_error_shown || !m->bios_usable)) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(th->warn));
    ImGui::TextWrapped("%s", T(m->bios_status));
    ImGui::PopStyleColor();
  }

  // This profile gets "Use OpenBIOS" in place of the "Clear" button of the others. Both do the
  // same thing: they request an empty path, which drops the stored choice.
  if (profile_is(m, "psx")) {
    if (launcher_model_bundled_bios_offered(m)) {
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
      // With nothing stored there is nothing to switch away from, so the button is greyed out and
      // its tooltip says so.
      const bool enabled = stored[0] != '\0';
      ImGui::BeginDisabled(!enabled);
      if (ImGui::Button(T("Use OpenBIOS"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
      ImGui::EndDisabled();
      tip_always(enabled ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
    }
    if (m->pgo_optimize) {
      ImGui::Dummy(ImVec2(0, 14));
      ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(th->text_muted));
      ImGui::TextWrapped("%s", T("Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                 "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently."));
      ImGui::PopStyleColor();
      ImGui::Dummy(ImVec2(0, 8));
      const int sel = launcher_model_disc_selected(m);
      const char* disc = launcher_model_disc_path(m, sel);
      // A serial of "--" counts as no disc even when a path is present, so the job cannot be
      // started from such a selection.
      const bool no_disc = !disc || !*disc || std::strcmp(m->disc_serial, "--") == 0;
      const bool busy = m->job_running != 0;
      ImGui::BeginDisabled(no_disc || busy);
      if (ImGui::Button(T("Optimize FMV Playback"), ImVec2(0, 34))) launcher_model_request_pgo_optimize(m);
      ImGui::EndDisabled();
      // With no disc and a running job together, the tooltip names the job, because `busy` is
      // tested first.
      if (no_disc || busy)
        tip_always(busy ? "A build job is already running." : "Select a disc image first.");
      else
        tip_always("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing generated C "
                   "(no setup wizard).");
    }
  } else if (stored[0]) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
    if (ImGui::Button(T("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    // Clearing means different things: the GBA is left without a usable BIOS and cannot launch,
    // while the other systems are told they return to the included one.
    tip_always(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                   : "Stop using this BIOS and go back to the one included with this build.");
  }
  ImGui::PopStyleVar();
}

// Row for a system whose BIOS file has a name of its own. It pushes no frame padding itself, so
// panel_system_draw() sets that around the call.
void draw_named_system_file(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  // An empty label is folded into null here, so the code below has a single "no name" case to
  // handle.
  const char* name = m->bios_file_label && *m->bios_file_label ? m->bios_file_label : nullptr;
  const char* stored = m->settings.bios_path;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("BIOS"));
  ImGui::SameLine(0, th->space_md);
  float room = ImGui::GetContentRegionAvail().x - 120 - th->space_sm;
  if (room < 50) room = 50;
  // With no stored path the file may still have been found automatically; bios_usable tells the
  // two cases apart.
  const char* value = stored[0] ? stored : T(m->bios_usable ? "Found automatically" : "Not selected");
  char cut[512];
  elide_left(value, room, cut, sizeof cut);
  ImGui::TextColored(to_imvec4(stored[0] ? th->text : th->text_muted), "%s", cut);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 120);
  if (ImGui::Button(T("Select BIOS..."), ImVec2(120, 34))) {
    char title[192];
    // The translated text is the format here, so a translation must keep its one %s. A title over
    // 191 bytes is cut.
    std::snprintf(title, sizeof title, T("Select %s"), name ? name : "");
    request_bios_picker(m, name ? title : "", false);
  }
  char status[320];
  // The model's own status wins. Otherwise the line is put together from the name and the state,
  // such as "gba_bios.bin OK" or "gba_bios.bin required".
  if (m->bios_status[0])
    std::snprintf(status, sizeof status, "%s", m->bios_status);
  else
    std::snprintf(status, sizeof status, "%s %s", name ? name : "", T(m->bios_usable ? "OK" : "required"));
  // A refused file can leave the previous BIOS in use, so the line also turns to the warning
  // colour when bios_usable is still set but an error is shown.
  const bool bad = !m->bios_usable || m->bios_error_shown;
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(bad ? th->warn : th->good));
  ImGui::TextWrapped("%s", status);
  ImGui::PopStyleColor();
  if (stored[0]) {
    if (ImGui::Button(T("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    if (ImGui::IsItemHovered()) {
      char tip[256];
      std::snprintf(tip, sizeof tip, T("Forget this file and look for %s automatically (beside the game, then in bios/)."),
                    name ? name : "");
      ImGui::SetTooltip("%s", tip);
    }
  }
}

void panel_system_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  // The matching end call below stands outside the `if`, so it runs whether or not the contents
  // were drawn.
  if (begin_child_auto_height("system", 0, true)) {
    eyebrow_tracked("SYSTEM");
    // A model that names its BIOS file gets the named row; the rest get the general controls,
    // which push the same padding themselves.
    if (m->bios_file_label && *m->bios_file_label) {
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
      draw_named_system_file(m, th);
      ImGui::PopStyleVar();
    } else {
      draw_system_controls(m, th);
    }
  }
  end_child_auto_height();
}

// The panel is available exactly when the model says that a BIOS applies.
int avail_system(const LauncherModel* m) { return launcher_model_bios_applies(m); }

}  // namespace cvx::launcher_ui
