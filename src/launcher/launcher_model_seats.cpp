// Seats and what plays them: tabs, the multitap, controller sources and pad modes, the mouse
// pair of one-player PlayStation games, mouse and gyro tuning, binding capture, memory-card tabs,
// the skip confirmation and the relay error texts.
#include <cstring>

#include "launcher/launcher_model_internal.h"

namespace {

// The per-seat arrays have eight entries, so every seat number from a caller passes through here
// before it is used as an index.
int clamp_seat(int seat) { return seat < 0 ? 0 : (seat > 7 ? 7 : seat); }

bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

int* sources(LauncherModel* m) { return m->settings.player_source; }

// Pad buttons a capture may target: the profile's count capped at 24, 12 without a profile.
int button_limit(const LauncherModel* m) {
  if (!m->profile) return 12;
  const int n = m->profile->pad_button_count;
  return n < 0 ? 0 : (n > 24 ? 24 : n);
}

// The button count of the seat's pad mode in the profile's list, else the profile's count.
int mode_button_limit(const LauncherModel* m, int seat) {
  // Differs from button_limit in that the seat's pad mode can have its own count. If the list
  // gives mode 1 a count of 14 and the profile says 24, a seat in mode 1 gets 14. A mode not in
  // the list keeps the profile's count.
  const LauncherSystemProfile* p = m->profile;
  if (!p) return 12;
  int n = p->pad_button_count;
  for (int i = 0; p->pad_modes && i < p->pad_mode_count; ++i)
    if (p->pad_modes[i].mode == m->settings.pad_mode[seat]) {
      n = p->pad_modes[i].button_count;
      break;
    }
  return n < 0 ? 0 : (n > 24 ? 24 : n);
}

bool list_has_mode(const LauncherSystemProfile* p, int mode) {
  for (int i = 0; p && p->pad_modes && i < p->pad_mode_count; ++i)
    if (p->pad_modes[i].mode == mode) return true;
  return false;
}

// Adjusts the seat's pad mode after its source changed: a keyboard (1) gets mode 2 and a gamepad
// (2) gets mode 1. Other sources leave the mode alone.
void pad_mode_follow_up(LauncherModel* m, int seat, int kind) {
  if (!m->pad_modes_offered || !m->pad_mode_selectable) return;
  // A profile with its own mode list decides which modes exist, and the fixed values 1 and 2 might
  // not be among them.
  if (m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0) return;
  int& mode = m->settings.pad_mode[seat];
  // Mode 3 is an explicit choice and outlives a change of source.
  if (mode == 3) return;
  if (kind == 1) mode = 2;
  else if (kind == 2) mode = 1;
}

void clear_pad_fields(LauncherModel* m, int seat) {
  // The two indexes count differently: pad_device_index starts at 0, while settings.pad_index is
  // one higher and uses 0 for no pad.
  m->pad_device_index[seat] = 0;
  m->settings.pad_index[seat] = 0;
  m->pad_device_name[seat][0] = '\0';
  m->settings.pad_key[seat][0] = '\0';
}

// The case in which a one-player game uses both ports, one for the mouse and one for a pad. The
// other mouse-pair functions depend on it.
bool mouse_pair_case(const LauncherModel* m) { return m->mouse_pair_offered && is_psx(m) && m->players == 1; }

bool seat_has_pad_key(const LauncherModel* m, int seat) {
  // A gamepad without a key cannot be told apart from others, so it does not count as identified.
  return m->settings.player_source[seat] == 2 && m->settings.pad_key[seat][0];
}

// Starts a button capture and ends any hotkey or camera capture, so that one input cannot land in
// two places. Any slot other than 1 is taken as 0.
void start_capture(LauncherModel* m, int button, int slot, bool pad) {
  m->capture_active = 1;
  m->capture_index = button;
  m->capture_slot = slot == 1 ? 1 : 0;
  m->capture_mouse_ok = 1;
  m->capture_pad = pad;
  m->capture_assist = 0;
  m->camera_capture_active = 0;
  m->hotkey_capture_active = 0;
}

// The map-all step's capture: a pad capture when the seat plays an identified gamepad.
void capture_map_all_button(LauncherModel* m, int button) {
  if (button >= button_limit(m)) return;
  // Decided anew at each step from the seat being configured, so map-all listens to the pad or the
  // keyboard according to that seat's present source.
  const bool pad = seat_has_pad_key(m, clamp_seat(m->config_seat));
  m->map_all_pad = pad;
  start_capture(m, button, 0, pad);
}

template <typename T>
void swap_values(T& a, T& b) {
  T t = a;
  a = b;
  b = t;
}

}  // namespace

extern "C" {

// The order in which map-all asks for the buttons. Each index from 0 to 23 appears once; step 4,
// for example, asks for button 16.
const int32_t kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4,
                                          20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

/* ---- Seats and tabs ------------------------------------------------------------------------ */

int launcher_model_visible_player_count(const LauncherModel* m) {
  if (!m) return 1;
  if (m->players <= 1)
    return (m->mouse_pair_offered && (m->settings.player_source[0] == 3 || m->settings.player_source[1] == 3)) ? 2 : 1;
  if (m->players == 2) return 2;
  // Without the multitap a PlayStation has two ports, however many players the game allows.
  if (is_psx(m) && !m->settings.multitap) return 2;
  return m->players > 8 ? 8 : m->players;
}

// Number of tabs to draw, where 0 means no tab row: the panel is hidden or there is only one seat.
// A port mask overrides the player count, so mask binary 101 gives two tabs.
int launcher_model_player_tabs(const LauncherModel* m) {
  if (!m || m->controller_panel_hidden) return 0;
  const int n = m->player_port_mask ? __builtin_popcount(m->player_port_mask) : launcher_model_visible_player_count(m);
  return n == 1 ? 0 : n;
}

// The stored tab is limited when read and not when the count changes, so a tab that is out of
// range for now is remembered and returns when the seats do.
int launcher_model_player_tab(const LauncherModel* m) {
  const int n = launcher_model_player_tabs(m);
  if (n == 0 || m->player_tab < 0) return 0;
  return m->player_tab > n - 1 ? n - 1 : m->player_tab;
}

void launcher_model_set_player_tab(LauncherModel* m, int tab) {
  if (m) m->player_tab = clamp_seat(tab);
}

// Maps a tab to its port. With mask binary 101, tab 0 is port 0, tab 1 is port 2 and tab 2 gives
// -1. Without a mask tab and port are the same number as long as that seat is visible.
int launcher_model_controller_port(const LauncherModel* m, int tab) {
  if (tab < 0) return -1;
  if (m && m->player_port_mask) {
    int seen = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (m->player_port_mask & (1u << bit)) {
        if (seen == tab) return bit;
        ++seen;
      }
    return -1;
  }
  return tab < launcher_model_visible_player_count(m) ? tab : -1;
}

const TessilLauncherCFixedController* launcher_model_fixed_controller(const LauncherModel* m, int port) {
  if (!m || !m->fixed_controller) return nullptr;
  const TessilLauncherCFixedController* f = m->fixed_controller;
  return (f->port == port && !lm_empty(f->title)) ? f : nullptr;
}

int launcher_model_dashboard_tabbed(const LauncherModel* m) { return m && m->profile && m->profile->memcard_tabs; }

/* ---- Multitap ------------------------------------------------------------------------------ */

int launcher_model_multitap_available(const LauncherModel* m) { return m && m->players > 2 && is_psx(m); }

int launcher_model_multitap_enabled(const LauncherModel* m) {
  return launcher_model_multitap_available(m) && m->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
  if (!launcher_model_multitap_available(m)) return;
  m->settings.multitap = !m->settings.multitap;
  // The seat being configured must stay among those the new setting leaves. With the multitap
  // switched off, seat 4 becomes seat 1, the second of two.
  const int seats = m->settings.multitap ? (m->players > 8 ? 8 : m->players) : 2;
  if (m->config_seat >= seats) m->config_seat = seats - 1;
}

int launcher_model_multitap_analog_available(const LauncherModel* m) {
  // Not offered when the pad mode cannot be changed and is fixed at 2. A fixed mode other than 2
  // does not rule it out.
  return m && m->players > 2 && !(!m->pad_mode_selectable && m->fixed_pad_mode == 2) && is_psx(m);
}

int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
  if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = !m->settings.multitap_analog;
}

/* ---- Sources and pad modes ----------------------------------------------------------------- */

int launcher_model_mouse_source_available(const LauncherModel* m) { return m && m->mouse_pair_offered && is_psx(m); }
int launcher_model_guncon_source_available(const LauncherModel* m) { return m && m->guncon_offered && is_psx(m); }
int launcher_model_negcon_mode_available(const LauncherModel* m) { return m && m->negcon_offered && is_psx(m); }

void launcher_model_cycle_player_src(LauncherModel* m, int seat) {
  if (!m) return;
  seat = clamp_seat(seat);
  // Steps through the five sources 0 to 4 and back to 0. The two tests below run in this order so
  // that skipping can chain: from gamepad (2) with neither mouse nor GunCon on offer, 3 becomes 4
  // and then 0.
  int kind = (sources(m)[seat] + 1) % 5;
  if (kind < 0) kind = 0;
  if (kind == 3 && !launcher_model_mouse_source_available(m)) kind = 4;
  if (kind == 4 && !launcher_model_guncon_source_available(m)) kind = 0;
  sources(m)[seat] = kind;
  pad_mode_follow_up(m, seat, kind);
}

// Sets what plays a seat. A mouse or GunCon the game does not offer is stored as none. The pad
// fields are filled for a gamepad and cleared for any other source, so no seat keeps the identity
// of a pad it stopped using.
void launcher_model_set_source(LauncherModel* m, int seat, int kind, int pad_number, const char* device_name,
                               const char* pad_key) {
  if (!m) return;
  seat = clamp_seat(seat);
  int stored;
  if (kind == 3) stored = launcher_model_mouse_source_available(m) ? 3 : 0;
  else if (kind == 4) stored = launcher_model_guncon_source_available(m) ? 4 : 0;
  else stored = kind < 0 ? 0 : (kind > 4 ? 4 : kind);
  if (kind == 2) {
    // On this profile one pad plays one seat: another seat holding the same pad number is emptied
    // first. The inner call uses kind 0, which does not reach this branch, so the recursion goes
    // one level deep.
    if (m->profile && m->profile->id && std::strcmp(m->profile->id, "snes") == 0)
      for (int other = 0; other < 8; ++other)
        if (other != seat && sources(m)[other] == 2 && m->settings.pad_index[other] == pad_number + 1)
          launcher_model_set_source(m, other, 0, 0, nullptr, nullptr);
    m->pad_device_index[seat] = pad_number;
    m->settings.pad_index[seat] = pad_number + 1;
    // "Gamepad" is the placeholder for a device without a name. launcher_model_player_src_label
    // looks for this exact word and then prefers the pad key.
    safe_copy(m->pad_device_name[seat], device_name ? device_name : "Gamepad");
    safe_copy(m->settings.pad_key[seat], pad_key ? pad_key : "");
  } else {
    clear_pad_fields(m, seat);
  }
  sources(m)[seat] = stored;
  pad_mode_follow_up(m, seat, stored);
}

// Chooses the source of a one-player game's main seat. Where the mouse pair applies, the choice
// may touch both seats, so that mouse and pad can share the two ports; otherwise only seat 0
// changes.
void launcher_model_set_primary_source(LauncherModel* m, int kind, int pad_number, const char* device_name,
                                       const char* pad_key) {
  if (!m) return;
  if (mouse_pair_case(m)) {
    // The mouse is in seat 0. Choosing it again changes nothing; choosing something else replaces
    // it through the common call below.
    if (sources(m)[0] == 3) {
      if (kind == 3) return;
    } else if (sources(m)[1] == 3) {
      if (kind == 3) return;
      // The mouse is in seat 1 and something else was chosen, so the mouse is taken out before
      // seat 0 gets the new source.
      launcher_model_set_source(m, 1, 0, 0, nullptr, nullptr);
    } else if (kind == 3) {
      // No mouse yet: the device in seat 0 moves to an empty seat 1 and is not lost. Sources 2 and
      // 0 are swapped to 0 and 2, and the mouse then makes them 3 and 2.
      if (sources(m)[1] == 0 && sources(m)[0] != 0) swap_seats_0_1(m);
      launcher_model_set_source(m, 0, 3, 0, nullptr, nullptr);
      return;
    }
    launcher_model_set_source(m, 0, kind, pad_number, device_name, pad_key);
    // The same pad must not play both seats. From sources 3 and 2, choosing the pad of seat 1 for
    // seat 0 first gives 2 and 2, and this empties seat 1. Pads without a key cannot be compared
    // and are left alone.
    if (kind == 2 && !lm_empty(pad_key) && sources(m)[1] == 2 && std::strcmp(m->settings.pad_key[1], pad_key) == 0)
      launcher_model_set_source(m, 1, 0, 0, nullptr, nullptr);
    return;
  }
  launcher_model_set_source(m, 0, kind, pad_number, device_name, pad_key);
}

void launcher_model_set_mouse_source(LauncherModel* m, int on) {
  if (!m || !m->mouse_offered) return;
  // Mouse play is stored as the keyboard source with the keyboard_mouse flag beside it. Turning it
  // off leaves the keyboard selected.
  sources(m)[0] = 1;
  clear_pad_fields(m, 0);
  // The same rule as pad_mode_follow_up has for a keyboard: mode 2, unless the profile lists its
  // own modes or the seat is in mode 3.
  const bool listless = !(m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0);
  if (m->pad_modes_offered && m->pad_mode_selectable && listless && m->settings.pad_mode[0] != 3)
    m->settings.pad_mode[0] = 2;
  m->settings.keyboard_mouse = on != 0;
}

void launcher_model_set_pad_mode(LauncherModel* m, int seat, int mode) {
  if (!m || !m->pad_modes_offered || !m->pad_mode_selectable) return;
  seat = clamp_seat(seat);
  int& stored = m->settings.pad_mode[seat];
  const LauncherSystemProfile* p = m->profile;
  // Mode 3 is handled before the list, because it may be offered by the negcon setting on a
  // PlayStation without being listed.
  if (mode == 3) {
    if ((m->negcon_offered && is_psx(m)) || list_has_mode(p, 3)) stored = 3;
    return;
  }
  if (p && p->pad_modes && p->pad_mode_count > 0) {
    if (list_has_mode(p, mode)) stored = mode;
    return;
  }
  // A keyboard seat without a mode list accepts mode 2 only; other requests are ignored, not
  // adjusted.
  if (sources(m)[seat] == 1) {
    if (mode == 2) stored = 2;
    return;
  }
  // For the remaining sources the request is limited to 1 or 2: 0 becomes 1 and 7 becomes 2.
  stored = mode < 0 ? 1 : (mode < 1 ? 1 : (mode > 2 ? 2 : mode));
}

int launcher_model_active_button_count(const LauncherModel* m, int seat) {
  if (!m) return 12;
  return mode_button_limit(m, clamp_seat(seat));
}

int launcher_model_source_is_pointer(int kind) { return kind == 3 || kind == 4; }

// Text for the seat's source. A gamepad shows its device name, then its key, then the plain word.
// The result may point into the model, so it lasts only until the seat's source is changed.
const char* launcher_model_player_src_label(const LauncherModel* m, int seat) {
  if (!m) return "None";
  const int s = clamp_seat(seat);
  const int kind = m->settings.player_source[s];
  if (kind <= 0) return "None";
  if (kind == 1)
    return (m->mouse_offered && seat <= 0 && m->settings.keyboard_mouse) ? "Keyboard + Mouse" : "Keyboard";
  if (kind == 2) {
    const char* name = m->pad_device_name[s];
    if (name[0] && std::strcmp(name, "Gamepad") != 0) return name;
    if (m->settings.pad_key[s][0]) return m->settings.pad_key[s];
    return "Gamepad";
  }
  // A stored mouse or GunCon can come from settings the present game does not support, so
  // availability is checked again before it is named.
  if (kind == 3) return launcher_model_mouse_source_available(m) ? "PS1 Mouse" : "None";
  return launcher_model_guncon_source_available(m) ? "GunCon" : "None";
}

/* ---- Mouse pair ---------------------------------------------------------------------------- */

int launcher_model_mouse_pair_available(const LauncherModel* m) { return m && mouse_pair_case(m); }

// Ports are counted from 1 here, so that 0 can mean the pair does not apply or neither seat has
// the mouse.
int launcher_model_mouse_pair_port(const LauncherModel* m) {
  if (!launcher_model_mouse_pair_available(m)) return 0;
  if (m->settings.player_source[0] == 3) return 1;
  if (m->settings.player_source[1] == 3) return 2;
  return 0;
}

int launcher_model_mouse_pair_pad_seat(const LauncherModel* m) {
  switch (launcher_model_mouse_pair_port(m)) {
    case 1:
      return 1;
    case 2:
      return 0;
    default:
      return -1;
  }
}

void launcher_model_set_mouse_pair_port(LauncherModel* m, int port) {
  const int current = launcher_model_mouse_pair_port(m);
  if (current == 0 || (port != 1 && port != 2) || port == current) return;
  // Moving the mouse means exchanging the seats, so the pad goes to the other port with its mode
  // and dead zone.
  swap_seats_0_1(m);
}

// Exchanges the device and its tuning between the first two seats, both in the settings and in the
// model's own device fields; these have to move together or a seat would show one pad and use
// another. key_bind and pad_bind are not exchanged and stay with their seats.
void swap_seats_0_1(LauncherModel* m) {
  if (!m) return;
  TessilLauncherCSettings& s = m->settings;
  swap_values(s.player_source[0], s.player_source[1]);
  swap_values(s.pad_mode[0], s.pad_mode[1]);
  swap_values(s.player_deadzone[0], s.player_deadzone[1]);
  char key[sizeof s.pad_key[0]];
  std::memcpy(key, s.pad_key[0], sizeof key);
  std::memcpy(s.pad_key[0], s.pad_key[1], sizeof key);
  std::memcpy(s.pad_key[1], key, sizeof key);
  swap_values(s.pad_index[0], s.pad_index[1]);
  char name[sizeof m->pad_device_name[0]];
  std::memcpy(name, m->pad_device_name[0], sizeof name);
  std::memcpy(m->pad_device_name[0], m->pad_device_name[1], sizeof name);
  std::memcpy(m->pad_device_name[1], name, sizeof name);
  swap_values(m->pad_device_index[0], m->pad_device_index[1]);
}

/* ---- Analog, mouse and gyro tuning --------------------------------------------------------- */

void launcher_model_deadzone_delta(LauncherModel* m, int seat, int delta) {
  if (!m) return;
  seat = clamp_seat(seat);
  // Goes through the setter so that its limits hold: 95 plus 10 is stored as 100.
  launcher_model_set_deadzone(m, seat, m->settings.player_deadzone[seat] + delta);
}

void launcher_model_set_deadzone(LauncherModel* m, int seat, int value) {
  if (m) m->settings.player_deadzone[clamp_seat(seat)] = value < 0 ? 0 : (value > 100 ? 100 : value);
}

float launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
  // Written as a negated comparison so that NaN, which fails every comparison, ends at the lower
  // limit too. The limited value is returned even without a model, so a slider can show what was
  // taken.
  const float v = !(value >= 0.01f) ? 0.01f : (value > 0.5f ? 0.5f : value);
  if (m) m->settings.mouse_sensitivity = v;
  return v;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
  if (m) m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
  if (m) m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int index, int button) {
  // Any negative button is stored as -1, the one value for unbound.
  if (m && index >= 0 && index <= 2) m->settings.mouse_bind[index] = button < 0 ? -1 : button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
  if (!m || !m->gyro_offered) return;
  // As with the mouse, the negated test sends NaN to the lower limit, 0.25.
  m->settings.gyro_sensitivity = !(value >= 0.25f) ? 0.25f : (value > 4.0f ? 4.0f : value);
}

/* ---- Binding capture ----------------------------------------------------------------------- */

void launcher_model_begin_capture(LauncherModel* m, int button) { launcher_model_begin_capture_slot(m, button, 0); }

void launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot) {
  if (!m || button < 0 || button >= button_limit(m)) return;
  start_capture(m, button, slot, false);
}

void launcher_model_begin_pad_capture(LauncherModel* m, int button) {
  if (!m) return;
  // A button number out of range does not start a capture; it turns a running one into a pad
  // capture and keeps its target.
  if (button < 0 || button >= button_limit(m)) {
    if (m->capture_active) m->capture_pad = 1;
    return;
  }
  start_capture(m, button, 0, true);
}

// Starts a walk through all 24 buttons in the order of kPsxGamepadBindOrder.
// launcher_model_map_all_advance moves it on after each input, and cancelling any button capture
// ends it. is_psx has already made sure that the profile exists.
void launcher_model_begin_map_all(LauncherModel* m) {
  if (!m || !is_psx(m)) return;
  m->map_all_active = 1;
  m->map_all_pad = 0;
  m->map_all_step = 0;
  if (m->profile->pad_button_count > 0) capture_map_all_button(m, kPsxGamepadBindOrder[0]);
}

void launcher_model_map_all_advance(LauncherModel* m) {
  if (!m || !m->map_all_active) return;
  // Steps run from 0 to 23, so the 24th advance ends the walk and closes the capture with it.
  if (++m->map_all_step > 23) {
    m->map_all_active = m->map_all_pad = 0;
    m->map_all_step = 0;
    m->capture_active = m->capture_pad = 0;
    return;
  }
  capture_map_all_button(m, kPsxGamepadBindOrder[m->map_all_step]);
}

// Captures an assist action, not a pad button: capture_assist makes the two setters below write to
// assist_key or assist_pad, with the index checked against assist_count.
void launcher_model_begin_assist_capture(LauncherModel* m, int index, int pad) {
  if (!m || index < 0 || index >= m->assist_count) return;
  m->capture_active = 1;
  m->capture_assist = 1;
  m->capture_index = index;
  m->capture_slot = 0;
  m->capture_pad = pad != 0;
  m->hotkey_capture_active = 0;
}

void launcher_model_set_captured_key(LauncherModel* m, int code) {
  // A pad capture ignores keys, and launcher_model_set_captured_pad ignores pad codes during a key
  // capture. Storing a code does not end the capture; that is left to the caller or to map-all.
  if (!m || !m->capture_active || m->capture_pad) return;
  const int i = m->capture_index;
  if (m->capture_assist) {
    if (i >= 0 && i < m->assist_count) m->settings.assist_key[i] = code;
    return;
  }
  const int seat = clamp_seat(m->config_seat);
  // Checked against the count of the seat's present mode, which can be lower than the count the
  // capture was started with, so a button this mode lacks is not bound.
  if (i >= 0 && i < mode_button_limit(m, seat)) m->settings.key_bind[seat][i] = code;
}

void launcher_model_set_captured_pad(LauncherModel* m, int code) {
  if (!m || !m->capture_active || !m->capture_pad) return;
  const int i = m->capture_index;
  if (m->capture_assist) {
    // Where assist pads are offered, 0 is stored as -1. Otherwise the code goes in unchanged.
    if (i >= 0 && i < m->assist_count) m->settings.assist_pad[i] = (code == 0 && m->assist_pad_offered) ? -1 : code;
    return;
  }
  const int seat = clamp_seat(m->config_seat);
  if (i >= 0 && i < mode_button_limit(m, seat)) m->settings.pad_bind[seat][i] = code;
}

int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int action, int button) {
  if (button < 0 || button >= 32) return 0;
  if (m && action == m->assist_capture_index) return 1000 + (1 << button);
  // Bindings are one above the button number, so button 0 gives 1 and 0 remains the answer for a
  // button out of range.
  return button + 1;
}

// Ends button and assist captures and also a running map-all, which would otherwise go on asking
// at its next step. Hotkey and camera captures have their own cancel functions.
void launcher_model_cancel_capture(LauncherModel* m) {
  if (!m) return;
  m->capture_active = m->capture_assist = m->capture_pad = 0;
  m->map_all_active = m->map_all_pad = 0;
  m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int index) {
  if (!m || index < 0 || index >= LAUNCHER_HOTKEY_COUNT) return;
  // Only one kind of capture may listen at a time, so the other two are switched off first.
  m->capture_active = 0;
  m->camera_capture_active = 0;
  m->hotkey_capture_active = 1;
  m->hotkey_capture_index = index;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
  if (m) m->hotkey_capture_active = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int index) {
  if (!m || index < 0 || index > 11) return;
  m->capture_active = 0;
  m->capture_pad = 0;
  m->hotkey_capture_active = 0;
  m->camera_capture_active = 1;
  m->camera_capture_index = index;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
  if (m) m->camera_capture_active = 0;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int seat) {
  // Needs bindings that are kept in the settings and a set of defaults to copy from; without
  // either the seat's bindings stay as they are and are not wiped.
  if (!m || !m->binds_in_settings || !m->settings_defaults_present) return;
  seat = clamp_seat(seat);
  std::memcpy(m->settings.key_bind[seat], m->settings_defaults.key_bind[seat], sizeof m->settings.key_bind[seat]);
  std::memcpy(m->settings.pad_bind[seat], m->settings_defaults.pad_bind[seat], sizeof m->settings.pad_bind[seat]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
  if (!m) return;
  // The keys go back to their defaults only where assist pads are not offered; the pad bindings
  // are reset in both cases.
  if (!m->assist_pad_offered) std::memcpy(m->settings.assist_key, m->assist_default_keys, sizeof m->settings.assist_key);
  std::memcpy(m->settings.assist_pad, m->assist_default_pad, sizeof m->settings.assist_pad);
}

/* ---- Memory cards -------------------------------------------------------------------------- */

int launcher_model_memcard_slot_count(const LauncherModel* m, int n) {
  // n is the most the caller can show and memcard_slots can only lower it: 2 with one slot gives
  // 1. A slot count of 0 or less sets no limit.
  return (m && m->memcard_slots > 0 && m->memcard_slots < n) ? m->memcard_slots : n;
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
  if (m && slot >= 0 && slot <= 1) m->settings.memcard_enabled[slot] = !m->settings.memcard_enabled[slot];
}

int launcher_model_card_tabs(const LauncherModel* m) {
  // Tabs exist only for profiles whose card tab kind is 2. There are one or two of them, and
  // memcard_slots can reduce two to one.
  if (!m || !m->profile || !m->profile->memcard_tabs || m->profile->memcard_tab_kind != 2) return 0;
  int n = m->profile->memcard_count == 1 ? 1 : 2;
  if (m->memcard_slots > 0 && m->memcard_slots < n) n = m->memcard_slots;
  return n;
}

int launcher_model_card_tab(const LauncherModel* m) {
  // Limited on reading like the player tab, because the number of cards may be lower than when the
  // tab was stored.
  const int n = launcher_model_card_tabs(m);
  if (n == 0 || m->card_tab < 0) return 0;
  return m->card_tab > n - 1 ? n - 1 : m->card_tab;
}

void launcher_model_set_card_tab(LauncherModel* m, int tab) {
  if (m) m->card_tab = tab < 0 ? 0 : (tab > 1 ? 1 : tab);
}

/* ---- Skip confirmation and the rest -------------------------------------------------------- */

void launcher_model_request_skip_toggle(LauncherModel* m) {
  if (!m) return;
  // Switching the launcher back on takes effect at once. Skipping it hides these very screens, so
  // that waits for launcher_model_skip_confirm.
  if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
  else m->skip_confirm_open = 1;
}

void launcher_model_skip_confirm(LauncherModel* m) {
  if (!m) return;
  m->settings.skip_launcher = 1;
  m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
  if (m) m->skip_confirm_open = 0;
}

int launcher_model_disc_refused_by_setup(const LauncherModel* m) {
  // launcher_model_set_rom clears disc_refusal_kept when another disc is chosen or the disc is no
  // longer refused, so this speaks of the same disc turned down again.
  return m && m->rom_loaded && m->disc_refusal_kept && m->disc_verdict == 3;
}

int launcher_model_virtual_stylus_available(const LauncherModel* m) { return m && m->virtual_stylus_offered; }

int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
  // Zero counts as enabled; only a negative value is off. The toggle therefore turns 0 into -1 and
  // writes 1 to switch it on.
  return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
  if (launcher_model_virtual_stylus_available(m)) m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

int launcher_model_netplay_room_max_players(const LauncherModel* m, int flag) {
  if (!m) return 2;
  // The callback table is used only while netplay is available, even if one is set.
  const TessilLauncherCNetplayCallbacks* t = m->netplay_available ? m->netplay : nullptr;
  if (t && t->room_max_players) {
    const int seats = t->room_max_players(t->user, flag ? 1 : 0, m->players);
    // An answer of 1 or less is no usable room size and falls through to the game's player count.
    // That count is raised to at least 2, and both ways are capped at 8: an answer of 12 gives 8.
    if (seats > 1) return seats > 8 ? 8 : seats;
  }
  if (m->players <= 1) return 2;
  return m->players > 8 ? 8 : m->players;
}

// Turns a relay error code into a sentence for the user. An empty or unknown code gives nullptr,
// so the caller must test the result before showing it.
const char* launcher_model_relay_error_text(const char* code, int flag) {
  if (lm_empty(code)) return nullptr;
  if (std::strcmp(code, "ice_not_connected") == 0)
    return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
           "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.";
  if (std::strcmp(code, "host_relay_unproven") == 0)
    return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
           "connected, then press Play again.";
  if (std::strcmp(code, "host_relay_spectators") == 0)
    return "A match carried by the host can't include spectators. Remove them and press Play again.";
  // Only the low byte of flag picks the wording: 1 selects the first text, while 0 and 256 both
  // select the one about ports.
  if (std::strcmp(code, "relay_unavailable") == 0)
    return (flag & 0xFF) ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each "
                           "seat to show connected and remove any spectators."
                         : "Couldn't start through the host. A guest can't reach your port, or no public endpoint "
                           "was found. Check port forwarding/UPnP and remove any spectators.";
  return nullptr;
}

}  // extern "C"
