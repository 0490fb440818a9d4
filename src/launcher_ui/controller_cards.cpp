// The dashboard's seats: one card per player seat (picture, controller mode, input source,
// "Configure" and a connection note), the player tabs, the fixed controller card of hosts that
// declare a built-in device, and the PS1 input settings.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_settings.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/controller_screens.h"
#include "launcher_ui/netplay_screens.h"
#include "launcher_ui/dashboard.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "sio/pad_mode_text.h"

namespace cvx::launcher_ui {

namespace {

// What the fixed controller's callback fills for operation 0.
struct FixedStatus {
  int32_t running;
  // Drawn as a bar after clamping to 0..1.
  float level;
  char message[512];
  char note[128];
};
// 4 + 4 + 512 + 128 gives 648 with no padding. The callback fills the record through a bare
// pointer, so a changed field would shift everything after it.
static_assert(sizeof(FixedStatus) == 648, "the host's status record is 648 bytes");

bool nonempty(const char* s) { return s && *s; }

bool has_mode_list(const LauncherModel* m) { return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0; }

// A texture id of 0 means the analog picture is not loaded, and one general picture then serves
// all seats. Otherwise mode 2, or a keyboard seat of a profile without a mode list, shows the
// digital pad.
const LauncherTexture& seat_picture(const LauncherModel* m, int seat) {
  if (g_pad_analog.id == 0) return g_pad;
  const int mode = m->settings.pad_mode[seat];
  if (mode == 2 || (m->settings.player_source[seat] == 1 && !has_mode_list(m))) return g_pad_digital;
  return g_pad_analog;
}

void card_title(const LauncherModel* m, int seat) {
  char title[96];
  // In netplay the first card stands for the local player, whose seat in the session may be
  // another: a guessed seat of 2 gives "PLAYER 3 / NETPLAY".
  if (seat == 0 && m->netplay)
    std::snprintf(title, sizeof title, "%s %d / %s", T("PLAYER"), np_guess_local_seat(m) + 1, T("NETPLAY"));
  else
    std::snprintf(title, sizeof title, "%s %d", T("PLAYER"), seat + 1);
  eyebrow_tracked(title);
}

// The seat's mode as the combo shows it: keyboard seats of a profile without a mode list play
// digital.
bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// Changes only what is displayed. The setting keeps mode 1, so switching the seat back to a
// gamepad brings the analog type back.
int shown_mode(const LauncherModel* m, int seat) {
  const int mode = m->settings.pad_mode[seat];
  if (mode == 1 && m->settings.player_source[seat] == 1 && !has_mode_list(m)) return 2;
  return mode;
}

// Same condition as the replacement in shown_mode: the choice that would be shown as digital
// anyway cannot be picked.
bool forced_off(const LauncherModel* m, int seat, int mode) {
  return mode == 1 && m->settings.player_source[seat] == 1 && !has_mode_list(m);
}

void mode_combo(LauncherModel* m, int seat, float width) {
  PadModeOpt opts[9];
  const int n = pad_mode_options(m, opts);
  const int mode = shown_mode(m, seat);
  // Stays as the preview when no offered option matches the seat's mode.
  const char* preview = "\xE2\x80\x94";
  for (int i = 0; i < n; ++i)
    if (opts[i].mode == mode) preview = T(opts[i].label);
  ImGui::SetNextItemWidth(width);
  // A mode that cannot be changed is still shown, only greyed out. The tooltip below therefore
  // needs the flag that allows hovering over a disabled item.
  ImGui::BeginDisabled(!m->pad_mode_selectable);
  if (ImGui::BeginCombo("##padtype", preview)) {
    for (int i = 0; i < n; ++i) {
      ImGui::BeginDisabled(forced_off(m, seat, opts[i].mode));
      const bool sel = opts[i].mode == mode;
      if (ImGui::Selectable(T(opts[i].label), sel)) launcher_model_set_pad_mode(m, seat, opts[i].mode);
      if (sel) ImGui::SetItemDefaultFocus();
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  // The console's own type ("Auto": an analog pad) starts digital in a window: the card says so,
  // in the start-up line's words, before the player wonders why the sticks do nothing.
  if (mode == 1 && is_psx(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s (%s)", T("Analog pad"), T(cvx::analog_pad_window_start_note()));
  ImGui::EndDisabled();
}

void source_combo(LauncherModel* m, int seat, float width) {
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##src", T(launcher_model_player_src_label(m, seat)))) {
    draw_source_selectables(m, seat);
    ImGui::EndCombo();
  }
}

void status_dot(const LauncherModel* m, const LauncherTheme& th, int seat) {
  // "Connected" here means that the seat has an input source assigned; the device's presence is
  // not checked.
  const bool on = m->settings.player_source[seat] != 0;
  draw_dot(on, th.good, th.text_muted);
  ImGui::SameLine();
  ImGui::TextColored(to_imvec4(on ? th.good : th.text_muted), "%s", T(on ? "connected" : "not assigned"));
}

// "Configure" at half the width and the status centred in the other half, 32 high.
void configure_row_narrow(LauncherModel* m, const LauncherTheme& th, int seat, float width) {
  const float gap = th.space_sm;
  // A width of 208 with a gap of 8 gives two halves of 100.
  const float half = (width - gap) / 2;
  const float y = ImGui::GetCursorPosY();
  if (ImGui::Button(T("Configure"), ImVec2(half, 32))) launcher_model_open_config(m, seat);
  const bool on = m->settings.player_source[seat] != 0;
  // Estimates what status_dot will draw: a dot one text line wide, a space of 8 and the text. If
  // that drawing changes, this sum must follow or the status is off centre.
  const float text_w = ImGui::GetTextLineHeight() + 8 + ImGui::CalcTextSize(T(on ? "connected" : "not assigned")).x;
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + gap + std::max(0.0f, (half - text_w) / 2));
  ImGui::SetCursorPosY(y + (32 - ImGui::GetTextLineHeight()) / 2);
  status_dot(m, th, seat);
  // The status was moved down by hand to centre it, which would leave the next item's position
  // depending on the text's height. This puts it below the full 32 high button.
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), y + 32 + ImGui::GetStyle().ItemSpacing.y));
}

}  // namespace

// Draws the host's own device description. The host passes pointers, and a null or empty part is
// left out; the chosen device and the gain are written straight into the host's variables.
void draw_fixed_controller(const TessilLauncherCFixedController& fc, const LauncherTheme& th, float width) {
  begin_child_auto_height("fixed_controller", width, true);
  eyebrow_tracked(fc.title ? fc.title : "");
  const float avail = ImGui::GetContentRegionAvail().x;
  if (g_fixed_controller.id != 0) {
    image_fit_centered(g_fixed_controller, 120, 78, avail);
    ImGui::Dummy(ImVec2(0, 6));
  }
  if (fc.device_labels && fc.device_count > 0 && fc.device_selected) {
    if (nonempty(fc.device_heading)) ImGui::TextColored(to_imvec4(th.text_muted), "%s", T(fc.device_heading));
    int& sel = *fc.device_selected;
    // Clamped in the host's variable before it indexes the labels, so a stored choice past a
    // shortened list falls back to the last device.
    sel = std::clamp(sel, 0, fc.device_count - 1);
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##fixed_device_choice", fc.device_labels[sel] ? fc.device_labels[sel] : "")) {
      for (int i = 0; i < fc.device_count; ++i) {
        // Labels may repeat or be empty; the index keeps the entries' ids apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(fc.device_labels[i] ? fc.device_labels[i] : "", i == sel)) sel = i;
        if (i == sel) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  if (nonempty(fc.description)) ImGui::TextColored(to_imvec4(th.text_muted), "%s", T(fc.description));
  if (nonempty(fc.note)) ImGui::TextWrapped("%s", T(fc.note));
  if (fc.gain_db) {
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextColored(to_imvec4(th.text_muted), "%s", T("Microphone boost"));
    ImGui::SetNextItemWidth(-FLT_MIN);
    // ImGui lets a value be typed into a slider with Ctrl+click and does not hold it to the range,
    // hence the clamp that follows.
    ImGui::SliderInt("##fixed_input_gain", fc.gain_db, 0, 30, "+%d dB");
    *fc.gain_db = std::clamp(*fc.gain_db, 0, 30);
  }
  // The callback takes an operation: 0 asks for the status on each drawn frame, 1 starts the test
  // and 2 stops it.
  if (fc.test) {
    FixedStatus st;
    // Cleared first, so a callback that writes nothing reads as not running, with no texts.
    std::memset(&st, 0, sizeof st);
    const int device = fc.device_selected ? *fc.device_selected : 0;
    fc.test(fc.test_user, 0, device, &st);
    // The texts come from the host, so an end is forced before they are printed as C strings.
    st.message[sizeof st.message - 1] = '\0';
    st.note[sizeof st.note - 1] = '\0';
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button(T(st.running ? "Stop microphone test" : "Test microphone")))
      fc.test(fc.test_user, st.running ? 2 : 1, device, &st);
    if (st.running) ImGui::ProgressBar(std::clamp(st.level, 0.0f, 1.0f), ImVec2(-FLT_MIN, 10), "");
    if (st.note[0]) ImGui::TextColored(to_imvec4(th.text_muted), "%s", st.note);
    if (st.message[0]) ImGui::TextWrapped("%s", st.message);
  }
  end_child_auto_height();
}

void draw_input_controls(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  eyebrow_tracked("INPUT");
  bool drawn = false;
  // Adds the space before each block except the first, whichever of the options that turns out to
  // be.
  auto gap = [&] {
    if (drawn) ImGui::Dummy(ImVec2(0, th.space_md));
    drawn = true;
  };
  // Refers to the last item drawn, so it has to be called right after its checkbox.
  auto tip = [](const char* text) {
    if (item_hovered_for(0.40f)) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(320);
      ImGui::TextUnformatted(T(text));
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  };
  if (launcher_model_multitap_available(m)) {
    gap();
    bool on = launcher_model_multitap_enabled(m) != 0;
    // The model offers only a toggle. Comparing with its current value makes sure that the call
    // moves it to what the box shows.
    if (ImGui::Checkbox(T("Multitap"), &on) && on != (launcher_model_multitap_enabled(m) != 0))
      launcher_model_toggle_multitap(m);
    tip("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay "
        "lobbies with 3 or more players always use multitap.");
  }
  if (launcher_model_multitap_analog_available(m)) {
    gap();
    bool on = launcher_model_multitap_analog_enabled(m) != 0;
    if (ImGui::Checkbox(T("Multitap analog (hack)"), &on) && on != (launcher_model_multitap_analog_enabled(m) != 0))
      launcher_model_toggle_multitap_analog(m);
    tip("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). Saved to "
        "game.toml / settings. Netplay hosts can enforce this for the lobby.");
  }
  if (launcher_model_virtual_stylus_available(m)) {
    gap();
    bool on = launcher_model_virtual_stylus_enabled(m) != 0;
    if (ImGui::Checkbox(T("Virtual Stylus"), &on) && on != (launcher_model_virtual_stylus_enabled(m) != 0))
      launcher_model_toggle_virtual_stylus(m);
  }
}

// Must name the same three options as draw_input_controls, or the panel's availability would no
// longer match its content.
int avail_input(const LauncherModel* m) {
  return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
         launcher_model_virtual_stylus_available(m);
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  begin_child_auto_height("input", 0, true);
  draw_input_controls(m, *th);
  end_child_auto_height();
}

void draw_player_card(LauncherModel* m, const LauncherTheme& th, int seat, float width) {
  if (!m) return;
  seat = std::clamp(seat, 0, 7);
  char id[16];
  // The seat is part of the child window's id, so several cards can be drawn side by side.
  std::snprintf(id, sizeof id, "player%d", seat);
  begin_child_auto_height(id, width, true);
  card_title(m, seat);
  const float avail = ImGui::GetContentRegionAvail().x;
  const float gap = th.space_sm;
  const bool modes = m->pad_modes_offered != 0;
  // From 480 up the picture stands beside the controls; narrower cards stack them.
  if (width >= 480) {
    const float top = ImGui::GetCursorPosY();
    const float x0 = ImGui::GetCursorPosX();
    image_fit(seat_picture(m, seat), 132, 86);
    ImGui::SameLine(0, 18);
    ImGui::BeginGroup();
    const float gx = ImGui::GetCursorPosX();
    // What is left beside the picture, measured from the cursor. With 350 left and a gap of 8 the
    // source combo gets 350 - 150 - 8 = 192, within its limits of 60 and 300.
    const float group_w = std::max(0.0f, avail - (gx - x0));
    if (modes) {
      ImGui::TextColored(to_imvec4(th.text_muted), "%s", T("Type"));
      ImGui::SameLine(gx + 150 + gap);
      ImGui::TextColored(to_imvec4(th.text_muted), "%s", T("Input"));
      mode_combo(m, seat, 150);
      ImGui::SameLine(0, gap);
      source_combo(m, seat, std::min(300.0f, std::max(60.0f, group_w - 150 - gap)));
    } else {
      ImGui::TextColored(to_imvec4(th.text_muted), "%s", T("Input"));
      source_combo(m, seat, 300);
    }
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button(T("Configure"), ImVec2(150, 32))) launcher_model_open_config(m, seat);
    ImGui::SameLine();
    const float y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(y + (32 - ImGui::GetTextLineHeight()) / 2);
    status_dot(m, th, seat);
    // Only the first ports, up to the count the model reports, have a pak slot.
    if (seat < launcher_model_pak_ports(m)) {
      ImGui::Dummy(ImVec2(0, 6));
      pak_kind_picker(m, seat, std::min(300.0f, group_w));
    }
    ImGui::EndGroup();
    // A wide card is at least as tall as its picture.
    if (ImGui::GetCursorPosY() < top + 86) ImGui::SetCursorPosY(top + 86);
  } else {
    image_fit_centered(seat_picture(m, seat), 120, 78, avail);
    ImGui::Dummy(ImVec2(0, 6));
    if (modes) {
      // Splits the row 40 to 60 after taking off the gap: 308 with a gap of 8 gives 120 and 180.
      const float a = (avail - gap) * 0.4f, b = avail - gap - a;
      const float x = ImGui::GetCursorPosX();
      ImGui::TextColored(to_imvec4(th.text_muted), "%s", T("Type"));
      // The caption starts where the second combo will, at the first one's width plus the gap.
      ImGui::SameLine(x + a + gap);
      ImGui::TextColored(to_imvec4(th.text_muted), "%s", T("Input"));
      mode_combo(m, seat, a);
      ImGui::SameLine(0, gap);
      source_combo(m, seat, b);
    } else {
      ImGui::TextColored(to_imvec4(th.text_muted), "%s", T("Input"));
      source_combo(m, seat, avail);
    }
    ImGui::Dummy(ImVec2(0, 6));
    configure_row_narrow(m, th, seat, avail);
    if (seat < launcher_model_pak_ports(m)) {
      ImGui::Dummy(ImVec2(0, 6));
      pak_kind_picker(m, seat, avail);
    }
  }
  end_child_auto_height();
}

// Like the card, but with the modes as a row of buttons and without a frame of its own: the caller
// opens the child window. A width of 0 or less means all the space available.
void draw_player_panel(LauncherModel* m, const LauncherTheme& th, int seat, float width) {
  if (!m) return;
  seat = std::clamp(seat, 0, 7);
  card_title(m, seat);
  const float avail = width > 0 ? width : ImGui::GetContentRegionAvail().x;
  image_fit_centered(seat_picture(m, seat), 120, 78, avail);
  ImGui::Dummy(ImVec2(0, 6));
  // A pointer source such as a mouse has no pad mode to choose, so the row is left out.
  if (m->pad_modes_offered && m->pad_mode_selectable && !launcher_model_source_is_pointer(m->settings.player_source[seat])) {
    PadModeOpt opts[9];
    const int n = pad_mode_options(m, opts);
    // Four modes in 312 give (312 - 3 * 4) / 4 = 75 each. The max avoids a division by zero when
    // no mode is offered.
    const float bw = (avail - 4.0f * static_cast<float>(n - 1)) / static_cast<float>(std::max(1, n));
    const int mode = shown_mode(m, seat);
    for (int i = 0; i < n; ++i) {
      if (i > 0) ImGui::SameLine(0, 4);
      ImGui::PushID(i);
      const bool off = forced_off(m, seat, opts[i].mode);
      const bool cur = opts[i].mode == mode && !off;
      // Two colours are pushed for each button and both are popped after it, whether or not it is
      // disabled.
      ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(cur ? th.accent : th.control));
      ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(cur ? th.accent_text : (off ? th.text_muted : th.text)));
      ImGui::BeginDisabled(off);
      if (ImGui::Button(T(opts[i].label), ImVec2(bw, 28))) launcher_model_set_pad_mode(m, seat, opts[i].mode);
      ImGui::EndDisabled();
      ImGui::PopStyleColor(2);
      if (opts[i].mode == 3 && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", T("Namco neGcon for racing games. Twist: left stick. I / II: right / left trigger (or "
                                  "Cross / Square). A: Circle. B: Triangle. R: R1. L: L1."));
      ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6));
  }
  source_combo(m, seat, avail);
  // Port 0 means that there is no mouse pair to place; the choice belongs to the first seat's
  // panel only.
  if (seat == 0 && launcher_model_mouse_pair_port(m) != 0) {
    const int port = launcher_model_mouse_pair_port(m);
    ImGui::SetNextItemWidth(avail);
    if (ImGui::BeginCombo("##mouse_port", T(port == 1 ? "Mouse in port 1" : "Mouse in port 2"))) {
      if (ImGui::Selectable(T("Mouse in port 1"), port == 1)) launcher_model_set_mouse_pair_port(m, 1);
      if (ImGui::Selectable(T("Mouse in port 2"), port == 2)) launcher_model_set_mouse_pair_port(m, 2);
      ImGui::EndCombo();
    }
  }
  ImGui::Dummy(ImVec2(0, 4));
  configure_row_narrow(m, th, seat, avail);
  if (seat < launcher_model_pak_ports(m)) {
    ImGui::Dummy(ImVec2(0, 6));
    pak_kind_picker(m, seat, avail);
  }
}

// Draws the tabs and returns the controller port of the selected one. A tab index and its port are
// different numbers, so callers must use the result and not the tab. Without tabs it is the first
// entry's port.
int draw_player_strip(LauncherModel* m, const LauncherTheme& th) {
  const int tabs = launcher_model_player_tabs(m);
  if (tabs <= 0) return launcher_model_controller_port(m, 0);
  char labels[8][32];
  // Points into labels, which therefore has to live until the tab row is drawn.
  const char* label_ptrs[8];
  bool dots[8];
  const int n = std::min(tabs, 8);
  for (int i = 0; i < n; ++i) {
    const int port = launcher_model_controller_port(m, i);
    std::snprintf(labels[i], sizeof labels[i], "%s %d", T("Player"), port + 1);
    label_ptrs[i] = labels[i];
    // A negative port gets no dot, and the test comes first so that it does not index the
    // settings.
    dots[i] = port >= 0 && (launcher_model_fixed_controller(m, port) || m->settings.player_source[port] != 0);
  }
  const int current = launcher_model_player_tab(m);
  // Shoulder buttons switch tabs while nothing else takes the pad's input.
  int step = 0;
  const ImGuiIO& io = ImGui::GetIO();
  // The SDL back end fills the navigation inputs from the pad: FocusNext / FocusPrev are R1 / L1,
  // Menu the left face button.
  if (!io.WantTextInput && !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) &&
      io.NavInputs[ImGuiNavInput_Menu] <= 0.0f) {
    // Pressed mode reports a button once when it goes down, so holding a shoulder button moves one
    // tab and not one per frame.
    if (ImGui::IsNavInputTest(ImGuiNavInput_FocusNext, ImGuiInputReadMode_Pressed)) step = 1;
    else if (ImGui::IsNavInputTest(ImGuiNavInput_FocusPrev, ImGuiInputReadMode_Pressed)) step = -1;
  }
  const int next = tui_tab_rows("player_tabs", n, current, label_ptrs, dots, ImGui::GetContentRegionAvail().x,
                                dash_tabs_look(&th), 4, step);
  // The result already uses the new tab, so the panel below changes in the same frame.
  if (next != current) launcher_model_set_player_tab(m, next);
  return launcher_model_controller_port(m, next);
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th || m->controller_panel_hidden) return;
  const int port = draw_player_strip(m, *th);
  // A tab without a port shows the strip alone.
  if (port < 0) return;
  const bool tabbed = launcher_model_dashboard_tabbed(m) != 0;
  const float gap = th->space_md;
  const float avail = ImGui::GetContentRegionAvail().x;
  const bool pak = port < launcher_model_pak_ports(m);
  if (const TessilLauncherCFixedController* fc = launcher_model_fixed_controller(m, port)) {
    ImGui::Dummy(ImVec2(0, gap));
    // With a pak port and enough width the card takes half the row: 900 with a gap of 12 gives
    // 444.
    const float w = (!tabbed && pak && avail >= 600 + gap) ? avail / 2 - gap / 2 : avail;
    draw_fixed_controller(*fc, *th, w);
    return;
  }
  if (tabbed) {
    // Sized to the card, not to the space left: the column around it measures its content, so a
    // child that filled the available height made the column taller every frame and pushed the
    // save and card slots out of reach.
    begin_child_auto_height("pc_tab", 0, false);
    draw_player_card(m, *th, port, ImGui::GetContentRegionAvail().x);
    end_child_auto_height();
    return;
  }
  if (launcher_model_player_tabs(m) > 0) ImGui::Dummy(ImVec2(0, gap));
  if (pak) {
    // The threshold leaves each half at least 300 wide after the gap; below it the pak card goes
    // underneath at full width.
    const bool wide = avail >= 600 + gap;
    const float w = wide ? (avail - gap) / 2 : avail;
    begin_child_auto_height("pc", w, true);
    draw_player_panel(m, *th, port, ImGui::GetContentRegionAvail().x);
    end_child_auto_height();
    // Only pak kind 1 has a card of its own; for the other kinds the picker inside the panel is
    // all there is.
    if (launcher_model_n64_pak_kind(m, port) == 1) {
      if (wide) ImGui::SameLine(0, gap);
      draw_pak_card(m, *th, port, w);
    }
  } else {
    // With nothing to follow below, this child takes all the remaining space instead of measuring
    // its content.
    ImGui::BeginChild("pc", ImVec2(0, 0), true);
    draw_player_panel(m, *th, port, ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
  }
}

}  // namespace cvx::launcher_ui
