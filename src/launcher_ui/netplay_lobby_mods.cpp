// "Lobby Mods": the host picks the match's mod features from its own catalogue and announces each
// change; a guest sees the published plan, what it lacks, and the host's downloads when the host
// side offers them. Downloading runs the host's code on this machine, so the modal says so; this
// program's host offers no downloads (no netplay table), and a host that does must check each file
// against the plan and ask the player first.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_services.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/mod_option_controls.h"
#include "launcher_ui/mod_screens.h"
#include "launcher_ui/netplay_lobby.h"
#include "launcher_ui/netplay_screens.h"

namespace cvx::launcher_ui {

namespace {

ImVec4 vec(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Copies at most N characters, so an array filled to the end without a terminator is read
// correctly.
template <size_t N>
std::string field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// The text goes into the model, where draw_lobby_mods_contents shows it below either list. Longer
// text is cut to fit.
void set_status(LauncherModel* m, const char* text) { std::snprintf(m->mod_status, sizeof m->mod_status, "%s", text); }

// A download arrow over a tray inside the last item's rectangle.
void draw_download_glyph(const LngColor& c, float alpha) {
  // These rectangles belong to the last item, so call this before submitting another widget.
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  const float w = b.x - a.x, h = b.y - a.y;
  const float cx = a.x + w * 0.5f;
  const ImU32 col = col32(c, alpha);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // All points are fractions of the rectangle. In one 20 high the shaft runs from 3.6 to 12.4, the
  // head from 9.6 to 14, and the tray lies at 16.
  dl->AddLine(ImVec2(cx, a.y + h * 0.18f), ImVec2(cx, a.y + h * 0.62f), col, 1.6f);
  dl->AddTriangleFilled(ImVec2(cx - w * 0.2f, a.y + h * 0.48f), ImVec2(cx + w * 0.2f, a.y + h * 0.48f),
                        ImVec2(cx, a.y + h * 0.70f), col);
  dl->AddLine(ImVec2(a.x + w * 0.2f, a.y + h * 0.80f), ImVec2(b.x - w * 0.2f, a.y + h * 0.80f), col, 1.6f);
}

// Lists the provider's own features rather than the published plan. A change goes to the provider
// first, and the netplay side is told only once it has been accepted.
void host_list(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t) {
  const TessilLauncherCModProvider* p = m->mod_provider;
  ImGui::TextColored(vec(th.text_muted), "%s", T("Everyone in this lobby runs the mods you pick here."));
  ImGui::Spacing();
  int drawn = 0;
  if (ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true)) {
    const int n = p->feature_count ? p->feature_count(p->user) : 0;
    for (int i = 0; i < n; ++i) {
      // Zeroed for each index, so fields the provider leaves unset read as empty or off.
      auto f = std::make_unique<TessilLauncherCModFeature>();
      std::memset(f.get(), 0, sizeof *f);
      if (!p->feature_get || !p->feature_get(p->user, i, f.get())) continue;
      // Features the launcher does not list are left out before they are counted as drawn.
      if (!launcher_mod_feature_listed(p, f.get())) continue;
      // Both ids go to ImGui and the provider as C strings, so they must end inside their arrays.
      f->id[sizeof f->id - 1] = '\0';
      f->package_id[sizeof f->package_id - 1] = '\0';
      ++drawn;
      // Two nested ids, package then feature, keep apart features that share an id in different
      // packages. Both are popped at the end of the row.
      ImGui::PushID(f->package_id);
      ImGui::PushID(f->id);
      bool on = f->enabled != 0;
      if (ImGui::Checkbox("##en", &on)) {
        // Zero means failure here, unlike lobby_start, where it means success. After a failure
        // f->enabled keeps the value that was read, and the next frame draws the box from the
        // provider again.
        if (!p->feature_enable || p->feature_enable(p->user, f->package_id, f->id, on ? 1 : 0) == 0) {
          mod_note_error(m);
        } else {
          // Updates this frame's copy, so the options below appear or vanish without waiting for
          // the next read.
          f->enabled = on ? 1 : 0;
          if (t->lobby_mod_plan_changed) t->lobby_mod_plan_changed(t->user);
          // Asks for files only when a feature is switched on; switching it off needs none.
          if (on) prompt_missing_mod_resources(m, f->package_id, f->id, 0);
        }
      }
      ImGui::SameLine();
      if (f->has_diagnostic) {
        ImGui::TextColored(vec(th.warn), "!");
        if (f->status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", field(f->status).c_str());
        ImGui::SameLine();
      }
      ImGui::TextUnformatted(field(f->name).c_str());
      const std::string pname = field(f->package_name);
      const std::string version = field(f->version);
      if (!pname.empty() || !version.empty()) {
        ImGui::SameLine();
        // The package id stands in for an empty name, so a feature with only a version still shows
        // where it comes from.
        ImGui::TextColored(vec(th.text_muted), "(%s %s)", pname.empty() ? f->package_id : pname.c_str(),
                           version.c_str());
      }
      // Options are read and drawn only while the feature is on.
      if (f->enabled && f->option_count > 0 && p->feature_option_get) {
        ImGui::Indent();
        for (int o = 0; o < f->option_count; ++o) {
          auto opt = std::make_unique<TessilLauncherCModOption>();
          std::memset(opt.get(), 0, sizeof *opt);
          if (!p->feature_option_get(p->user, f->package_id, f->id, o, opt.get())) continue;
          // The index keeps apart controls of one feature that may share a label.
          ImGui::PushID(o);
          draw_mod_feature_option(m, f.get(), opt.get());
          ImGui::PopID();
        }
        ImGui::Unindent();
      }
      ImGui::Separator();
      ImGui::PopID();
      ImGui::PopID();
    }
    if (drawn == 0)
      ImGui::TextColored(vec(th.text_muted), "%s",
                         launcher_mod_listed_feature_count(p) != 0 ? T("No mods enabled — vanilla match.")
                                                                   : T("No mod features installed."));
  }
  // ImGui needs EndChild even when BeginChild returned false, so it stays outside the if.
  ImGui::EndChild();
}

// Shows the plan as the host published it. Rows come from the netplay table, and the provider is
// asked only whether an installed package should be listed. Plan indexes are passed back to the
// table to ask for progress or a download.
void guest_list(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t) {
  const TessilLauncherCModProvider* p = m->mod_provider;
  ImGui::TextColored(vec(th.text_muted), "%s",
                     T("The host picks this lobby's mods. You will run this set when the match starts."));
  ImGui::Spacing();
  const int size = t->lobby_mod_plan_count ? t->lobby_mod_plan_count(t->user) : 0;
  const int missing = t->lobby_mod_plan_missing ? t->lobby_mod_plan_missing(t->user) : 0;
  // From 0 to 99 means a transfer is running; any other value, including the -1 used without a
  // callback, counts as idle.
  const int overall = t->lobby_mods_download_progress ? t->lobby_mods_download_progress(t->user) : -1;
  // A table without this callback counts as able to download.
  const bool can_download = !t->lobby_mods_can_download || t->lobby_mods_can_download(t->user) != 0;
  bool other_dump = false;

  if (ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true)) {
    if (size <= 0) {
      ImGui::TextColored(vec(th.text_muted), "%s", T("The host has not enabled any mods — vanilla match."));
    } else {
      // Side of the square at the end of each row, used for the progress bar and the arrow alike:
      // a text line of 16 gives 20.
      const float h = ImGui::GetTextLineHeight() + 4;
      for (int i = 0; i < size; ++i) {
        TessilLauncherCNetplayPlanMod rec;
        std::memset(&rec, 0, sizeof rec);
        if (!t->lobby_mod_plan_get || !t->lobby_mod_plan_get(t->user, i, &rec)) continue;
        const std::string package = field(rec.package_id);
        // Only installed packages can be hidden this way. One the player lacks is shown
        // regardless, since it holds up the match.
        if (rec.installed && !launcher_mod_package_listed(p, package.c_str())) continue;
        const std::string name = field(rec.name), version = field(rec.version), status = field(rec.status);
        // The status text is the only sign of a different dump: the lower-case word "image" on a
        // mod that is not installed brings up the warning below the list. Changing that wording on
        // the host side would silence it.
        if (!rec.installed && status.find("image") != std::string::npos) other_dump = true;
        const int state = t->lobby_mod_download_progress ? t->lobby_mod_download_progress(t->user, i) : -1;
        ImGui::PushID(i);
        if (rec.installed)
          ImGui::TextColored(vec(th.good), "OK");
        else
          ImGui::TextColored(vec(th.warn), "--");
        ImGui::SameLine();
        ImGui::TextUnformatted(name.c_str());
        ImGui::SameLine();
        // A failed download (-2) outranks the host's status text, and "not installed" is used only
        // when there is no such text.
        const char* note = state == -2           ? T("download failed")
                           : !status.empty()     ? status.c_str()
                           : !rec.installed      ? T("not installed")
                                                 : nullptr;
        std::string line = version;
        if (note) line += std::string("  — ") + note;
        if (rec.builtin) line += T("  [built-in]");
        ImGui::TextColored(vec(th.text_muted), "%s", line.c_str());
        const float right = ImGui::GetWindowContentRegionMax().x;
        ImGui::SameLine();
        // Pushes the square to the right edge only if it still fits. With an edge at 500 and a
        // side of 20, a cursor at or before 480 moves to 480; after a longer line the square
        // simply follows the text.
        if (ImGui::GetCursorPosX() + h <= right) ImGui::SetCursorPosX(right - h);
        if (state >= 0 && state <= 99) {
          ImGui::ProgressBar(state / 100.0f, ImVec2(h, h), "");
          if (ImGui::IsItemHovered()) ImGui::SetTooltip(T("Downloading… %d%%"), state);
        } else if (can_download) {
          // The invisible button supplies the click area and the rectangle the glyph is drawn in.
          // The hover fill comes before the glyph so that it lies behind it.
          const bool pressed = ImGui::InvisibleButton("##get", ImVec2(h, h));
          const bool hovered = ImGui::IsItemHovered();
          if (hovered)
            ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                      col32(th.accent, 0.15f), 3.0f);
          draw_download_glyph(hovered ? th.accent : th.text, 1.0f);
          if (hovered) {
            if (rec.installed)
              ImGui::SetTooltip(
                  T("Get %s %s from the host again (replaces your copy — use this if the mod is not working)"),
                  name.c_str(), version.c_str());
            else
              ImGui::SetTooltip(T("Download %s %s from the host"), name.c_str(), version.c_str());
          }
          if (pressed) {
            // 0 means started and clears any old message, and -2 means another download is under
            // way. Everything else, including an absent callback, is reported as a failure to
            // start.
            const int r = t->lobby_mod_download ? t->lobby_mod_download(t->user, i) : -1;
            char text[256];
            if (r == 0) {
              m->mod_status[0] = '\0';
            } else if (r == -2) {
              std::snprintf(text, sizeof text, T("Already downloading — let it finish, then get %s."), name.c_str());
              set_status(m, text);
            } else {
              std::snprintf(text, sizeof text, T("Could not start the download for %s."), name.c_str());
              set_status(m, text);
            }
          }
        } else {
          // Takes up the same square as the button, so the row keeps its layout and the dimmed
          // glyph and its tooltip have an item to attach to.
          ImGui::Dummy(ImVec2(h, h));
          draw_download_glyph(th.text_muted, 0.45f);
          if (ImGui::IsItemHovered())
            ImGui::SetTooltip(T("%s %s cannot be downloaded from the host in this build"), name.c_str(),
                              version.c_str());
        }
        const std::string runs = field(rec.host_runs);
        if (!runs.empty()) {
          ImGui::Indent(24);
          ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
          size_t start = 0;
          // One row for each line of text. For "a\nbc" the slices are 0 to 1 and 2 to 4; a newline
          // at the very end adds no empty row.
          while (start < runs.size()) {
            size_t end = runs.find('\n', start);
            if (end == std::string::npos) end = runs.size();
            // The precision prints just this slice without copying it, so a translation must keep
            // the %.*s.
            ImGui::TextColored(vec(th.text_muted), T("host runs: %.*s"), static_cast<int>(end - start),
                               runs.c_str() + start);
            start = end + 1;
          }
          ImGui::PopTextWrapPos();
          ImGui::Unindent(24);
        }
        ImGui::Separator();
        ImGui::PopID();
      }
    }
  }
  ImGui::EndChild();

  // With nothing missing the download controls are not drawn. The praise needs a plan that is not
  // empty, as a vanilla match has no mods to have.
  if (missing <= 0) {
    if (size > 0) {
      ImGui::Spacing();
      ImGui::TextColored(vec(th.good), "%s", T("You have every mod this lobby needs."));
    }
    return;
  }
  ImGui::Spacing();
  ImGui::TextColored(vec(th.warn), T("%d mod(s) unavailable. The match cannot start until they are."), missing);
  if (other_dump)
    ImGui::TextColored(vec(th.warn), "%s",
                       T("One or more mods target a different dump of this game than yours. Downloading will not "
                         "help — the host and you need the same disc image."));
  if (!can_download) {
    ImGui::TextColored(vec(th.text_muted), "%s",
                       T("This build cannot download mods from the host yet. Install them yourself to play. You can "
                         "stay in the lobby — the match simply will not start until every player has them."));
  } else {
    ImGui::TextColored(vec(th.text_muted),
                       T("Download All fetches the %d missing mod(s) one after another; the arrow beside a row "
                         "fetches just that one. Downloading runs the host's code on your machine — only accept "
                         "mods from a host you trust."),
                       missing);
    // While a transfer runs, the bar and "Cancel" take the place of the download button, so a
    // second one cannot be started from here.
    if (overall >= 0 && overall <= 99) {
      ImGui::ProgressBar(overall / 100.0f, ImVec2(320, 0));
      ImGui::SameLine();
      // The button is tested first so that it is drawn even when the table has no cancel callback.
      if (ImGui::Button(T("Cancel"), ImVec2(100, 0)) && t->lobby_mods_download_cancel)
        t->lobby_mods_download_cancel(t->user);
    } else if (ImGui::Button(missing == 1 ? T("Download") : T("Download All"), ImVec2(200, 0))) {
      // Zero means the download began, which also clears a message left by an earlier attempt.
      if (t->lobby_mods_download_all && t->lobby_mods_download_all(t->user) == 0)
        m->mod_status[0] = '\0';
      else
        set_status(m, T("The download did not start. Leave and re-join to be offered these mods, or install them "
                     "yourself."));
    }
  }
  if (t->lobby_mods_transfer_error) {
    // Starts out zeroed and is terminated again after the call, so the text can be printed however
    // much of it was filled. A zero return means there is no error to show.
    char error[256] = {};
    if (t->lobby_mods_transfer_error(t->user, error, sizeof error) != 0) {
      error[sizeof error - 1] = '\0';
      if (error[0]) ImGui::TextColored(vec(th.warn), T("Transfer failed: %s"), error);
    }
  }
}

}  // namespace

// Must run inside the modal, because "Close" acts on the current popup. Both lists use the
// provider without checking it, so this test guards them.
void draw_lobby_mods_contents(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t,
                              bool is_host) {
  if (!m || !t || !m->mod_provider) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
  if (is_host)
    host_list(m, th, t);
  else
    guest_list(m, th, t);
  // Drawn after the lists, so a message set by a click above shows in the same frame.
  if (m->mod_status[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec(th.warn));
    ImGui::TextWrapped("%s", m->mod_status);
    ImGui::PopStyleColor();
  }
  ImGui::Spacing();
  if (ImGui::Button(T("Close"), ImVec2(120, 0))) {
    // The flag is cleared along with the popup, so the model no longer asks for the modal to be
    // open.
    m->np_lobby_mods_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::PopTextWrapPos();
}

}  // namespace cvx::launcher_ui
