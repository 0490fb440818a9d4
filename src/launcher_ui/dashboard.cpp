// The dashboard (the registry panels in one, two or three columns by window width and profile),
// the footer with PLAY and its blocking reasons, and the player tab strip.
#include "launcher_ui/dashboard.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model_settings.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_browser.h"
#include "launcher_ui/netplay_lobby.h"

namespace cvx::launcher_ui {

// These globals carry layout choices from draw_dashboard to the panels it calls, so each is
// written before the panel that depends on it draws. g_dash_layout runs the other way:
// draw_dashboard, tui_tab_rows and draw_footer fill it as they draw, and a field keeps its earlier
// value until the code that owns it runs again.
float g_game_visible_h = 0.0f;
bool g_game_fill_h = false;
bool g_save_fill_h = false;
DashLayoutRecord g_dash_layout;

namespace {

// A transparent child whose height follows its content, limited to [0, max_h] when max_h > 0.
bool begin_auto(const char* id, float width, bool border, float max_h = 0.0f, ImGuiWindowFlags flags = 0) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  bool open;
  if (max_h > 0.0f) {
    // The height is last frame's measured content, kept in the parent window's storage under the
    // child's id. With nothing stored yet it is 1 rather than 0, because BeginChild reads 0 as
    // "take the remaining height". Content of 200 under a limit of 330 gives 200; content of 500
    // gives 330 and scrolls.
    const float last = ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), 1.0f);
    open = ImGui::BeginChild(id, ImVec2(width, std::min(last, max_h)), border, flags);
    ImGui::GetStateStorage()->SetFloat(ImGui::GetID("##auto_limited_start"), ImGui::GetCursorPosY());
  } else {
    open = begin_child_auto_height(id, width, border, flags);
  }
  // The child took its background colour when it began, so the transparent colour is popped here
  // and children opened inside it keep their own.
  ImGui::PopStyleColor();
  return open;
}
void end_auto_limited(const char* id) {
  // Measured before EndChild, while the cursor still belongs to the child; the position includes
  // the scroll offset, so this is the full content height even when the child is limited. The
  // store after EndChild goes to the parent's storage, where begin_auto looks it up, so both calls
  // must run under the same ID stack.
  const float content = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
  ImGui::EndChild();
  ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), content > 1.0f ? content : 1.0f);
}

// A positive height gives a fixed box, used by the third column to match its neighbour. A height
// of 0 lets the box follow its content up to kStartFromMaxH. Both branches use the same child id,
// so only one may be drawn per frame.
void draw_start_from_child(LauncherModel* m, const LauncherTheme* th, float width, float height) {
  constexpr float kStartFromMaxH = 330.0f;
  if (height > 0.0f) {
    begin_container("start_from", ImVec2(width, height), true);
    draw_start_from(m, th, height);
    ImGui::EndChild();
  } else {
    begin_auto("start_from", width, true, kStartFromMaxH);
    draw_start_from(m, th, kStartFromMaxH);
    end_auto_limited("start_from");
  }
}

void gap_dummy(float gap) { ImGui::Dummy(ImVec2(0, gap)); }

// The panels' layout: one column below this width, else the game panel with a column right of it.
constexpr float kTwoColumnWidth = 820.0f;

// Whether a two-column layout of the profile's panels has a right column.
bool has_right_column(const LauncherModel* m) {
  const char* const* list = m->profile ? m->profile->dashboard_panels : nullptr;
  return !find_composed(list, "save", m) || launcher_model_dashboard_tabbed(m) || find_composed(list, "controller", m);
}

}  // namespace

// Has to be true for exactly those layouts in which draw_dashboard calls draw_host_notice, or the
// notice would show twice or not at all. At width 819 the single column always holds it; at 820
// the answer depends on has_right_column.
bool dashboard_holds_notice(const LauncherModel* m, float width) {
  // One column scrolls with the notice atop it, so the game panel keeps its whole height (and its
  // picture) whatever the notice's length.
  return m && m->view == 0 && (width < kTwoColumnWidth || has_right_column(m));
}

// ---- Dashboard -----------------------------------------------------------------------------

void draw_dashboard(LauncherModel* m, const LauncherTheme* th, float width) {
  g_dash_layout.columns = 0;
  g_dash_layout.start_from = 0;
  // Read before any column child opens, since inside one GetWindowHeight would return that child's
  // height.
  g_game_visible_h = ImGui::GetWindowHeight();
  const char* const* list = m->profile ? m->profile->dashboard_panels : nullptr;
  const LauncherPanel* game = find_composed(list, "game", m);
  const LauncherPanel* ctrl = find_composed(list, "controller", m);
  const LauncherPanel* save = find_composed(list, "save", m);
  const LauncherPanel* tpak = find_composed(list, "tpak", m);
  const LauncherPanel* ident = find_composed(list, "identity", m);
  const float gap = th->space_md;
  const bool start_from = launcher_model_start_from_available(m) != 0;

  if (width < kTwoColumnWidth) {
    g_dash_layout.columns = 1;
    draw_host_notice(m, th);
    bool drawn = false;
    if (game) {
      g_game_fill_h = false;
      game->draw(m, th);
      drawn = true;
    }
    // Panels the profile does not compose are null and skipped; drawn makes sure a gap comes only
    // between two panels that exist, never before the first.
    for (const LauncherPanel* p : {ctrl, tpak, ident, save}) {
      if (!p) continue;
      if (drawn) ImGui::Spacing();
      p->draw(m, th);
      drawn = true;
    }
    if (start_from) {
      ImGui::Spacing();
      draw_start_from_child(m, th, ImGui::GetContentRegionAvail().x, 0.0f);
      g_dash_layout.start_from = 1;
    }
    return;
  }

  g_dash_layout.columns = 2;
  // Draws the game column at a fixed width of 400 and leaves the cursor beside it, so whatever
  // follows becomes the right column. The child is opened even without a game panel, which keeps
  // the right column's position unchanged.
  auto left = [&](bool fill) {
    g_game_fill_h = fill;
    begin_auto("dash_l", 400, false);
    if (game) game->draw(m, th);
    end_child_auto_height();
    ImGui::SameLine(0, gap);
  };

  if (save && launcher_model_dashboard_tabbed(m)) {
    left(false);
    const float W = ImGui::GetContentRegionAvail().x;
    g_dash_layout.right_avail = W;
    const float rw = std::min(608.0f, W);
    // A third column needs the full 608 for the panels, a gap and at least 300 for the list. With
    // a gap of 12 the threshold is 920: at W = 1000 the list gets 1000 - 608 - 12 = 380, while at
    // W = 900 it goes below the panels instead.
    const bool third = start_from && W >= 608.0f + gap + 300.0f;
    // Taken before the right column begins, so that its height can be worked out once it has
    // closed.
    const float top = ImGui::GetCursorScreenPos().y;
    begin_auto("dash_r", rw, false);
    draw_host_notice(m, th);
    bool drawn = false;
    // Left out only when the host hides the players (the panel would draw nothing); a game whose
    // seats show as tabs (two players, or one with the PS1 Mouse in the other port) keeps its cards.
    for (const LauncherPanel* p : {m->controller_panel_hidden ? nullptr : ctrl, tpak, ident, save}) {
      if (!p) continue;
      if (drawn) gap_dummy(gap);
      p->draw(m, th);
      drawn = true;
    }
    if (start_from && !third) {
      ImGui::Spacing();
      draw_start_from_child(m, th, ImGui::GetContentRegionAvail().x, 0.0f);
      g_dash_layout.start_from = 1;
    }
    end_child_auto_height();
    if (third) {
      // The column just closed is still the last item here, so its bottom edge less top is its
      // height; drawing anything in between would replace that rectangle.
      const float col_h = ImGui::GetItemRectMax().y - top;
      ImGui::SameLine(0, gap);
      g_dash_layout.columns = 3;
      g_dash_layout.start_from = 3;
      // The list matches the right column's height. When that column has no real height yet, 0
      // selects the content-sized box.
      draw_start_from_child(m, th, ImGui::GetContentRegionAvail().x, col_h > 1.0f ? col_h : 0.0f);
    }
    return;
  }
  if (save) {
    left(false);
    // Nothing goes on the right without a controller panel, and the notice is not drawn here
    // either; has_right_column reports false for this same case.
    if (!ctrl) return;
    // One or two players' cards let the column grow with its content. From three on, the column is
    // fixed to the remaining height and the cards get a region of their own, so the save panel
    // stays in view below them.
    if (launcher_model_visible_player_count(m) < 3) {
      begin_auto("dash_r", 0, false);
      draw_host_notice(m, th);
      bool drawn = false;
      for (const LauncherPanel* p : {ctrl, tpak, ident, save}) {
        if (!p) continue;
        if (drawn) gap_dummy(gap);
        p->draw(m, th);
        drawn = true;
      }
      end_child_auto_height();
    } else {
      const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y);
      begin_container("dash_r", ImVec2(0, h), false, ImGuiWindowFlags_NoScrollbar);
      draw_host_notice(m, th);
      // Holds back 300 and a gap for what follows the controller cards. With 700 left after the
      // notice and a gap of 12 the cards get 388; in a short window they keep at least 100.
      begin_container("dash_ctrl", ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap)), false);
      ctrl->draw(m, th);
      ImGui::EndChild();
      for (const LauncherPanel* p : {tpak, ident}) {
        if (!p) continue;
        gap_dummy(gap);
        p->draw(m, th);
      }
      gap_dummy(gap);
      g_save_fill_h = true;
      save->draw(m, th);
      ImGui::EndChild();
    }
    return;
  }
  // Without a save panel the game panel is told to fill its height, and the right column holds the
  // remaining panels.
  left(true);
  begin_auto("dash_r", 0, false);
  draw_host_notice(m, th);
  bool drawn = false;
  for (const LauncherPanel* p : {ctrl, tpak, ident}) {
    if (!p) continue;
    if (drawn) gap_dummy(gap);
    p->draw(m, th);
    drawn = true;
  }
  end_child_auto_height();
}

// ---- Player tabs ---------------------------------------------------------------------------

TuiPlayerTabsLook dash_tabs_look(const LauncherTheme* th) {
  TuiPlayerTabsLook l;
  l.tab = col32(th->control);
  l.tab_hovered = col32(th->control_hovered);
  l.tab_selected = col32(th->panel);
  l.tab_border = col32(th->border);
  l.text = col32(th->text_muted);
  l.text_selected = col32(th->text);
  l.underline = col32(th->accent);
  l.dot_on = col32(th->good);
  l.dot_off = col32(th->text_muted);
  l.height = 34;
  l.gap = 4;
  l.rounding = th->radius_sm;
  return l;
}

// Draws equally wide tabs, wrapped into rows, and returns the index to select: the clicked tab,
// else the current one after applying step. The selection is not stored here, so the caller must
// keep the result and pass it back. A count of 0 or less draws nothing and returns 0.
int tui_tab_rows(const char* id, int count, int selected, const char* const* labels, const bool* dots, float width,
                 const TuiPlayerTabsLook& look, int max_columns, int step) {
  g_dash_layout.tabs_drawn = 0;
  if (count <= 0) return 0;
  // At most eight tabs are drawn; labels, and dots when given, must have an entry for each of
  // them.
  if (count > 8) count = 8;
  selected = std::clamp(selected, 0, count - 1);
  bool focus_selected = false;
  if (step != 0) {
    // Wraps in both directions. The second modulo is needed because % keeps the sign in C++: with
    // 4 tabs, tab 0 and step -1 this gives 3, and step -6 goes through -2 to give 2.
    selected = ((count + selected + step) % count + count) % count;
    focus_selected = true;
  }
  float min_w = 0;
  for (int i = 0; i < count; ++i) min_w = std::max(min_w, ImGui::CalcTextSize(labels[i] ? labels[i] : "").x);
  // The widest label sets the minimum for every tab. Of the 32 added, 16 hold the dot and its
  // space and 16 are left as side margins.
  min_w += 32;
  int C = std::min(count, std::max(1, max_columns));
  float tab_w = width;
  if (C > 1) {
    tab_w = (width - static_cast<float>(C - 1) * look.gap) / static_cast<float>(C);
    // Falls back to two columns, then to one. With width 400, gap 4, four tabs and labels 100
    // wide, the minimum is 132: four columns give 97, too narrow, so two columns of 198 make two
    // rows. A single column is accepted however narrow it is.
    if (tab_w < min_w) {
      C = 2;
      tab_w = (width - look.gap) / 2.0f;
      if (tab_w < min_w) {
        C = 1;
        tab_w = width;
      }
    }
  }
  // Starts from the stepped selection, so a keyboard or pad move is reported without a click.
  int result = selected;
  ImGui::PushID(id);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      // The previous row already advanced the cursor by the style's item spacing; that is taken
      // back and replaced by look.gap so rows and columns are equally far apart.
      if (i % C == 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + look.gap);
      else ImGui::SameLine(0, look.gap);
    }
    // Each tab's button is called "##tab", so the index on the ID stack is what tells them apart.
    ImGui::PushID(i);
    // Applies to the next item submitted, so it must come before the button.
    if (focus_selected && i == selected) ImGui::SetKeyboardFocusHere();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##tab", ImVec2(tab_w, look.height))) result = i;
    if (focus_selected && i == selected) g_dash_layout.focus_tab_id = ImGui::GetItemID();
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 q(p.x + tab_w, p.y + look.height);
    // Painting follows selected, not result, so a clicked tab looks selected from the next call,
    // once the caller passes the new index.
    if (i == selected) {
      dl->AddRectFilled(p, q, look.tab_selected, look.rounding);
      dl->AddRect(p, q, look.tab_border, look.rounding, 0, 1.0f);
      dl->AddRectFilled(ImVec2(p.x + look.rounding, q.y - 3), ImVec2(q.x - look.rounding, q.y), look.underline, 1.5f);
    } else {
      dl->AddRectFilled(p, q, hovered ? look.tab_hovered : look.tab, look.rounding);
    }
    const char* label = labels[i] ? labels[i] : "";
    const ImVec2 ts = ImGui::CalcTextSize(label);
    // Centres dot and label as one group: 10 for the dot and 6 of space, then the text. In a tab
    // 198 wide with a label of 60 the group starts at (198 - 76) / 2 = 61.
    const float gx = p.x + (tab_w - (ts.x + 16)) * 0.5f;
    const float cy = p.y + look.height * 0.5f;
    // With dots null every tab gets the hollow ring.
    if (dots && dots[i]) dl->AddCircleFilled(ImVec2(gx + 5, cy), 5, look.dot_on);
    else dl->AddCircle(ImVec2(gx + 5, cy), 5, look.dot_off, 0, 1.5f);
    dl->AddText(ImVec2(gx + 16, cy - ts.y * 0.5f), i == selected ? look.text_selected : look.text, label);
    ImGui::PopID();
    ++g_dash_layout.tabs_drawn;
  }
  ImGui::PopID();
  return result;
}

// ---- Footer --------------------------------------------------------------------------------

const char* play_block_reason(const LauncherModel* m, char* buf, size_t size) {
  const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
  if (m->bios_file_label && *m->bios_file_label && launcher_model_bios_missing(m)) {
    // The translated text is itself the format string here, so every translation must keep the
    // same placeholders.
    std::snprintf(buf, size, T("Select the %s first"), m->bios_file_label);
    return buf;
  }
  if (launcher_model_bios_applies(m) && !m->bios_usable) {
    return T(launcher_model_bundled_bios_offered(m)
                 ? "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."
                 : "Select a valid BIOS first.");
  }
  // A size text of "--" counts as no usable image even when a path is set.
  if (!m->rom_loaded || !m->rom_path[0] || std::strcmp(m->rom_size_text, "--") == 0) {
    std::snprintf(buf, size, T("Select a valid %s first"), noun);
    return buf;
  }
  // Disc systems demand a verified disc: a refused or unrecognised one cannot start.
  if (m->profile && m->profile->disc_system && (m->disc_verdict == 0 || m->disc_verdict == 3)) {
    std::snprintf(buf, size, T("Select a verified %s first"), noun);
    return buf;
  }
  const int port = launcher_model_tpak_blocking_port(m);
  // Ports count from 0 and a negative value means none is blocking; port 0 is shown as Player 1.
  if (port >= 0) {
    std::snprintf(buf, size, T("Select a cartridge and battery save for Player %d's Transfer Pak"), port + 1);
    return buf;
  }
  if (m->job_running) return T("Wait for the current setup job to finish");
  if (m->rom_message[0]) {
    char head[64];
    launcher_model_rom_headline(m, head, sizeof head);
    std::snprintf(buf, size, "%s\n%s", head, m->rom_message);
    return buf;
  }
  std::snprintf(buf, size, T("Select a valid %s first"), noun);
  return buf;
}

namespace {

// P is the footer's top left corner, A its width and R the top of the button row. Every button is
// placed by absolute position, so the wide layout depends on the widths adding up.
void netplay_action_row(LauncherModel* m, const LauncherTheme* th, ImVec2 P, float A, float R) {
  // This program's settings carry no netplay transport choice; the mode page's LAN choice
  // stands for it.
  const bool lan = m->netplay_mode == 1;
  char automatch[80];
  np_footer_automatch_label(m, automatch, sizeof automatch);
  const bool automatch_on = np_footer_automatch_enabled(m);
  // The left buttons end at 380 + 120 = 500 and the right one starts at A - 190, which is 518 at
  // this width, leaving 18 between them. Anything narrower moves the same actions into a popup
  // menu.
  if (A >= 708.0f) {
    ImGui::SetCursorScreenPos(ImVec2(P.x, R));
    if (neon_cta("##np_host", T("Host Lobby"), ImVec2(190, 46), true, false)) np_footer_host_lobby(m);
    ImGui::SetCursorScreenPos(ImVec2(P.x + 200, R));
    if (ImGui::Button(T("Network Settings"), ImVec2(170, 46))) np_footer_network_settings(m);
    ImGui::SetCursorScreenPos(ImVec2(P.x + 380, R));
    if (ImGui::Button(T("Refresh"), ImVec2(120, 46))) np_footer_refresh(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Reload server lobbies and rescan LAN/Direct IP"));
    ImGui::SetCursorScreenPos(ImVec2(P.x + A - 190, R));
    if (lan) {
      if (ImGui::Button(T("Join Direct"), ImVec2(190, 46))) np_footer_join_direct(m);
    } else {
      // The enabled state is tested again beside the press, so the action cannot run while
      // automatch is unavailable.
      if (neon_cta("##np_automatch", automatch, ImVec2(190, 46), automatch_on, false) && automatch_on)
        np_footer_automatch_press(m);
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", T(np_footer_automatch_tooltip(m)));
      const int waiting = np_footer_automatch_waiting(m);
      // A negative count means there is nothing to show; 0 is still shown. The line is centred
      // under the button, 2 below its 46 height.
      if (waiting >= 0) {
        char line[48];
        std::snprintf(line, sizeof line, T("%d waiting"), waiting);
        const float w = ImGui::CalcTextSize(line).x;
        ImGui::SetCursorScreenPos(ImVec2(P.x + A - 190 + (190 - w) * 0.5f, R + 46 + 2));
        ImGui::TextColored(ImVec4(th->text_muted.r, th->text_muted.g, th->text_muted.b, th->text_muted.a), "%s", line);
      }
    }
  } else {
    ImGui::SetCursorScreenPos(ImVec2(P.x, R));
    if (ImGui::Button(T("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
      ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
      if (ImGui::Selectable(T("Host Lobby"))) np_footer_host_lobby(m);
      if (ImGui::Selectable(T("Network Settings"))) np_footer_network_settings(m);
      if (ImGui::Selectable(T("Refresh"))) np_footer_refresh(m);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Reload server lobbies and rescan LAN/Direct IP"));
      if (lan) {
        if (ImGui::Selectable(T("Join Direct"))) np_footer_join_direct(m);
      } else if (ImGui::Selectable(automatch, false, automatch_on ? 0 : ImGuiSelectableFlags_Disabled) &&
                 automatch_on) {
        np_footer_automatch_press(m);
      }
      ImGui::EndChild();
      ImGui::EndPopup();
    }
  }
}

}  // namespace

void draw_footer(LauncherModel* m, const LauncherTheme* th) {
  const ImVec2 P = ImGui::GetCursorScreenPos();
  const float A = ImGui::GetContentRegionAvail().x;
  // Centres the 46 high buttons between the 1.5 rule and the bottom of the 92 band: (92 - 1.5 -
  // 46) / 2 = 22.25, plus the 1.5.
  const float R = P.y + 23.75f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilledMultiColor(P, ImVec2(P.x + A, P.y + 1.5f), col32(th->border, 0.2f), col32(th->accent2, 0.7f),
                              col32(th->accent2, 0.7f), col32(th->border, 0.2f));
  // Copied because the NETPLAY button below changes the model's view; the rest of this frame keeps
  // to the view it began with.
  const int view = m->view;
  const bool ps2 = m->profile && m->profile->id && std::strcmp(m->profile->id, "ps2") == 0;
  if (view == 0 && !ps2) {
    ImGui::SetCursorScreenPos(ImVec2(P.x, R + (46.0f - ImGui::GetFrameHeight()) * 0.5f));
    // A local copy: the click only sends a request to the model, and the box is rebuilt from the
    // setting on the next frame.
    bool skip = m->settings.skip_launcher != 0;
    if (ImGui::Checkbox(T("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
    if (launcher_model_record_replay_available(m)) {
      ImGui::SameLine(0, 18);
      bool rec = m->settings.record_replay != 0;
      if (ImGui::Checkbox(T("Record replay"), &rec)) launcher_model_toggle_record_replay(m);
      if (item_hovered_for(0.40f)) {
        const char* tip = launcher_model_record_replay_tooltip(m);
        ImGui::SetTooltip("%s", tip ? tip : T("Record this session's inputs to a replay file."));
      }
    }
  } else if (view == 1 && launcher_model_can_restore_defaults(m)) {
    ImGui::SetCursorScreenPos(ImVec2(P.x, R + 6));
    if (ImGui::Button(T("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
  }
  if (view == 7) {
    // The early return also skips the Dummy that reserves the band's height at the end.
    draw_lobby_footer(m, *th, ImVec2(P.x, R), A);  // the lobby's own buttons
    return;
  }
  if (view == 3) {
    netplay_action_row(m, th, P, A, R);
  } else {
    ImGuiIO& io = ImGui::GetIO();
    // Backspace or the pad's cancel input moves focus to the main button, but only on the frame it
    // goes down, and not while text is being typed, an item is active or a popup is open, where
    // those inputs have another use.
    const bool shortcut = !io.WantTextInput && !ImGui::IsAnyItemActive() &&
                          !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
                          (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false) ||
                           (io.NavInputs[ImGuiNavInput_Cancel] > 0.0f && io.NavInputsDownDuration[ImGuiNavInput_Cancel] == 0.0f));
    if (shortcut) ImGui::SetKeyboardFocusHere();
    if (m->resume_mode) {
      // Leaves room on the right for the 210 wide main button and a gap of 12, then this button's
      // own 170.
      ImGui::SetCursorScreenPos(ImVec2(P.x + A - 210 - 170 - 12, R));
      if (shortcut) ImGui::SetKeyboardFocusHere();
      if (ImGui::Button(T("QUIT GAME"), ImVec2(170, 46))) m->exit_request = 2;
    } else if (m->netplay && m->netplay_available && view <= 2) {
      ImGui::SetCursorScreenPos(ImVec2(P.x + A - 210 - 170 - 12, R));
      if (shortcut) ImGui::SetKeyboardFocusHere();
      if (ImGui::Button(T("NETPLAY"), ImVec2(170, 46))) launcher_model_set_view(m, 8);
    }
    if (view != 8) {
      const bool announced = launcher_model_launch_announced(m) != 0;
      const bool bios_blocks = launcher_model_bios_blocks_play(m) != 0;
      // A BIOS problem leaves the button enabled on purpose of the press below, which then opens
      // the BIOS prompt instead of launching. An announced launch disables it, so it cannot be
      // started twice from here.
      const bool enabled = !announced && (launcher_model_can_launch(m) || bios_blocks);
      const char* label = announced ? T("Launching...") : T(m->resume_mode ? "RESUME" : "PLAY");
      ImGui::SetCursorScreenPos(ImVec2(P.x + A - 210, R));
      // In resume mode the focus request made before QUIT GAME has to stay the last one, so none
      // is made here.
      if (shortcut && !m->resume_mode) ImGui::SetKeyboardFocusHere();
      const bool pressed = neon_cta("##play", label, ImVec2(210, 46), enabled, !announced);
      // Read right after the button, while it is still the last item.
      g_dash_layout.play_min = ImGui::GetItemRectMin();
      g_dash_layout.play_max = ImGui::GetItemRectMax();
      if (pressed) {
        // The BIOS test must come first, because bios_blocks alone can have enabled the button.
        if (bios_blocks) launcher_model_bios_play_prompt(m);
        else if (m->resume_mode) launch_play_now(m);
        else launcher_model_launch_request(m);
      }
      if (!enabled && !announced) {
        // The flag is needed because ImGui otherwise reports a disabled item as not hovered.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
          char buf[1200];
          const char* why = play_block_reason(m, buf, sizeof buf);
          ImGui::BeginTooltip();
          ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
          // Drawn unformatted because the reason can contain the model's own message, where a
          // percent sign must stay plain text.
          ImGui::TextUnformatted(why);
          ImGui::PopTextWrapPos();
          ImGui::EndTooltip();
        }
        // A disabled button reports no press, so the click is read from the mouse; it opens the
        // setup when one is offered.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && ImGui::IsMouseClicked(0) && m->setup_offered) {
          m->setup_active = 1;
        }
      }
      ImGui::SetItemDefaultFocus();
    }
  }
  // The band is 92 high including the spacing after it, so it ends at the window's content edge.
  ImGui::SetCursorScreenPos(P);
  // The absolute placements above moved the cursor, so it returns to P and one Dummy claims the
  // whole band. With an item spacing of 8 the Dummy is 84 high and the spacing completes the 92.
  ImGui::Dummy(ImVec2(A, std::max(0.0f, 92.0f - ImGui::GetStyle().ItemSpacing.y)));
}

}  // namespace cvx::launcher_ui
