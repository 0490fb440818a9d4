// Seats, sources, pad modes, the mouse pair and binding capture, one table or sequence per group.
#include "launcher_fixture.h"

namespace {

using namespace launcher_test;

// Each call returns an independent model whose options stay off unless asked for, so a group can
// hold several models side by side without one test's state reaching another.
std::unique_ptr<LauncherModel> psx_model(int players, bool mouse_pair = false, bool guncon = false,
                                         bool negcon = false) {
  auto m = new_model();
  TessilLauncherCGameInfo gi = psx_info();
  gi.max_players = players;
  gi.mouse_pair_offered = mouse_pair;
  gi.guncon_offered = guncon;
  gi.negcon_offered = negcon;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  return m;
}

TEST(Seats, MultitapAndTabs) {
  auto m = psx_model(4);
  ASSERT_EQ(m->players, 4);
  // A four-player game still opens with two seats. The other two appear only once the multitap is
  // on, which is why the count goes from 2 to 4 after the toggle.
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
  EXPECT_EQ(launcher_model_multitap_available(m.get()), 1);
  launcher_model_toggle_multitap(m.get());
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 4);
  EXPECT_EQ(launcher_model_player_tabs(m.get()), 4);
  // Seat 3 exists only while the multitap is on. Turning it off must pull the selected seat back
  // to the last one still visible, so 3 becomes 1 and the panel never points at a missing seat.
  m->config_seat = 3;
  launcher_model_toggle_multitap(m.get());
  EXPECT_EQ(m->config_seat, 1);
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
  EXPECT_EQ(launcher_model_multitap_available(psx_model(2).get()), 0);

  // Ports bits 1 and 3: two tabs on ports 1 and 3.
  m->player_port_mask = 0x0A;
  EXPECT_EQ(launcher_model_player_tabs(m.get()), 2);
  // Tabs follow the set bits of the mask in ascending order: 0x0A is binary 1010, so tab 0 is port
  // 1 and tab 1 is port 3. Tab 2 has no bit left and gives -1, as does a negative tab.
  const int want_ports[] = {1, 3, -1};
  for (int tab = 0; tab < 3; ++tab) EXPECT_EQ(launcher_model_controller_port(m.get(), tab), want_ports[tab]) << tab;
  EXPECT_EQ(launcher_model_controller_port(m.get(), -1), -1);
  // An out-of-range tab is clamped, not refused: with two tabs, 9 selects index 1.
  launcher_model_set_player_tab(m.get(), 9);
  EXPECT_EQ(launcher_model_player_tab(m.get()), 1);
  // The port mask still has two bits set here, so the hidden flag takes precedence over it.
  m->controller_panel_hidden = 1;
  EXPECT_EQ(launcher_model_player_tabs(m.get()), 0);
}

TEST(Seats, MousePair) {
  auto m = psx_model(1, true);
  m->settings.player_source[1] = 3;
  // A one-player game shows two seats when the pair is offered, because the mouse and the gamepad
  // take one each. Ports count from 1 and seats from 0: the mouse on seat 1 is port 2, which
  // leaves seat 0 for the pad.
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
  EXPECT_EQ(launcher_model_mouse_pair_port(m.get()), 2);
  EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m.get()), 0);
  launcher_model_set_mouse_pair_port(m.get(), 2);  // already there: nothing
  EXPECT_EQ(launcher_model_mouse_pair_port(m.get()), 2);
  // Moving the mouse swaps the two roles, so the pad seat changes from 0 to 1 in the same call.
  launcher_model_set_mouse_pair_port(m.get(), 1);
  EXPECT_EQ(launcher_model_mouse_pair_port(m.get()), 1);
  EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m.get()), 1);

  // Choosing the mouse for seat 0 moves its gamepad, with its identity and tuning, to seat 1.
  auto p = psx_model(1, true);
  launcher_model_set_source(p.get(), 0, 2, 4, "Pad X", "KEY-X");
  // Set after the source is chosen, so the 33 found later on seat 1 can only have come along with
  // the moved gamepad.
  p->settings.player_deadzone[0] = 33;
  launcher_model_set_primary_source(p.get(), 3, 0, nullptr, nullptr);
  EXPECT_EQ(p->settings.player_source[0], 3);
  EXPECT_EQ(p->settings.player_source[1], 2);
  EXPECT_STREQ(p->settings.pad_key[1], "KEY-X");
  // The stored index is the device index plus one, so device 4 is kept as 5 and 0 is left free to
  // mean no pad.
  EXPECT_EQ(p->settings.pad_index[1], 5);
  EXPECT_EQ(p->settings.player_deadzone[1], 33);
  EXPECT_STREQ(p->pad_device_name[1], "Pad X");

  // A gamepad seat 0 takes is no longer held by seat 1.
  auto q = psx_model(1, true);
  launcher_model_set_source(q.get(), 1, 2, 0, "Pad", "K");
  // Both calls name the same key, so seat 1 has to let go of the device: its source drops to 0 and
  // its key is emptied. Otherwise one gamepad would drive two seats.
  launcher_model_set_primary_source(q.get(), 2, 0, "Pad", "K");
  EXPECT_EQ(q->settings.player_source[0], 2);
  EXPECT_EQ(q->settings.player_source[1], 0);
  EXPECT_STREQ(q->settings.pad_key[1], "");
}

TEST(Seats, SourceCycleAndSetSource) {
  auto both = psx_model(2, true, true);
  both->settings.player_source[1] = 0;
  // The starting value is recorded first, so five steps are enough to show the full circle: 0, 1,
  // 2, 3, 4 and back to 0.
  int seen[6];
  seen[0] = both->settings.player_source[1];
  for (int i = 1; i < 6; ++i) {
    launcher_model_cycle_player_src(both.get(), 1);
    seen[i] = both->settings.player_source[1];
  }
  const int want[6] = {0, 1, 2, 3, 4, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(seen[i], want[i]) << i;
  EXPECT_STREQ(launcher_model_player_src_label(both.get(), 1), "None");

  auto neither = psx_model(2);
  neither->settings.player_source[0] = 2;
  // With neither the mouse nor the GunCon offered, sources 3 and 4 are left out of the cycle, so 2
  // wraps straight to 0.
  launcher_model_cycle_player_src(neither.get(), 0);
  EXPECT_EQ(neither->settings.player_source[0], 0);
  // Setting a source directly obeys the same offer as cycling: the request is dropped and the seat
  // keeps its old value.
  launcher_model_set_source(neither.get(), 0, 3, 0, nullptr, nullptr);
  EXPECT_EQ(neither->settings.player_source[0], 0) << "no mouse offered";

  // A gamepad without a name or key is still accepted. It gets the generic name and an empty key,
  // and device 0 is stored as 1.
  launcher_model_set_source(neither.get(), 0, 2, 0, nullptr, nullptr);
  EXPECT_STREQ(neither->pad_device_name[0], "Gamepad");
  EXPECT_STREQ(neither->settings.pad_key[0], "");
  EXPECT_EQ(neither->settings.pad_index[0], 1);
  EXPECT_STREQ(launcher_model_player_src_label(neither.get(), 0), "Gamepad");
  // A keyboard seat holds no pad, so the index returns to 0 and the label ignores the name passed
  // in.
  launcher_model_set_source(neither.get(), 0, 1, 0, "ignored", "ignored");
  EXPECT_EQ(neither->settings.pad_index[0], 0);
  EXPECT_STREQ(launcher_model_player_src_label(neither.get(), 0), "Keyboard");
}

TEST(Seats, PadModes) {
  auto psx = psx_model(2, false, false, true);
  // Mode 2 is not kept for this profile and falls back to 1, while 3 is kept because the NeGcon is
  // offered. The button count is 24 in both modes.
  launcher_model_set_pad_mode(psx.get(), 0, 2);
  EXPECT_EQ(psx->settings.pad_mode[0], 1);
  EXPECT_EQ(launcher_model_active_button_count(psx.get(), 0), 24);
  launcher_model_set_pad_mode(psx.get(), 0, 3);
  EXPECT_EQ(psx->settings.pad_mode[0], 3);
  EXPECT_EQ(launcher_model_active_button_count(psx.get(), 0), 24);
  auto plain = psx_model(2);
  launcher_model_set_pad_mode(plain.get(), 0, 3);
  EXPECT_EQ(plain->settings.pad_mode[0], 1) << "NeGcon not offered";

  // A profile without a mode list.
  auto m = new_model();
  TessilLauncherCGameInfo gi = cart_info();
  gi.pad_modes_offered = 1;
  gi.pad_mode_selectable = 1;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  // Choosing the keyboard settles the pad mode by itself: it is already 2 before any mode is asked
  // for.
  launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
  EXPECT_EQ(m->settings.pad_mode[0], 2);
  struct {
    int seat_source, ask, want;
  } const cases[] = {{1, 1, 2}, {1, 2, 2}, {2, 0, 1}, {2, 7, 2}, {2, -4, 1}, {2, 2, 2}};
  // The cases share seat 1 and run in order, so each sets its source before asking for a mode. A
  // keyboard seat stays at 2 even when asked for 1. A gamepad seat clamps the request to 1 through
  // 2: -4 and 0 give 1, 7 gives 2.
  for (auto c : cases) {
    launcher_model_set_source(m.get(), 1, c.seat_source, 0, nullptr, nullptr);
    launcher_model_set_pad_mode(m.get(), 1, c.ask);
    EXPECT_EQ(m->settings.pad_mode[1], c.want) << c.seat_source << " asked " << c.ask;
  }
}

TEST(Seats, MapAllAndCaptures) {
  auto m = psx_model(2);
  m->config_seat = 0;
  launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
  launcher_model_begin_map_all(m.get());
  // Each step follows the bind order table, not the button number. The key is stored before the
  // advance, since the advance moves the capture to the next button. The values 100 to 123 are all
  // different, so a key stored under the wrong button shows up in the second loop.
  for (int step = 0; step < 24; ++step) {
    ASSERT_TRUE(m->capture_active) << step;
    EXPECT_FALSE(m->capture_pad);
    EXPECT_EQ(m->capture_index, kPsxGamepadBindOrder[step]);
    launcher_model_set_captured_key(m.get(), 100 + step);
    launcher_model_map_all_advance(m.get());
  }
  // The advance after the last button ends the sequence by itself and resets the step, so no
  // cancel is needed.
  EXPECT_FALSE(m->capture_active || m->capture_pad || m->map_all_active || m->map_all_pad);
  EXPECT_EQ(m->map_all_step, 0);
  for (int step = 0; step < 24; ++step) EXPECT_EQ(m->settings.key_bind[0][kPsxGamepadBindOrder[step]], 100 + step);

  // A gamepad seat with an identity maps with pad captures; a key arriving then is dropped.
  launcher_model_set_source(m.get(), 0, 2, 0, "Pad", "K");
  launcher_model_begin_map_all(m.get());
  EXPECT_TRUE(m->capture_pad && m->map_all_pad);
  launcher_model_set_captured_key(m.get(), 7);
  // The value is still 100 from step 0 of the keyboard run, which also shows that button 0 comes
  // first in the bind order.
  EXPECT_EQ(m->settings.key_bind[0][0], 100);
  launcher_model_set_captured_pad(m.get(), 9);
  EXPECT_EQ(m->settings.pad_bind[0][0], 9);
  // Cancelling ends the whole sequence, not just the button being captured.
  launcher_model_cancel_capture(m.get());
  EXPECT_FALSE(m->capture_active || m->map_all_active);

  // Host shortcuts.
  m->assist_count = 4;
  m->assist_capture_index = 2;
  m->assist_pad_offered = 1;
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 2, 4), 1016);
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 1, 4), 5);
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 2, 32), 0);
  launcher_model_begin_assist_capture(m.get(), 1, 1);
  // The captured value goes to the shortcut, not to a seat's button, and 0 is stored as -1.
  launcher_model_set_captured_pad(m.get(), 0);
  EXPECT_EQ(m->settings.assist_pad[1], -1);
  launcher_model_begin_assist_capture(m.get(), 4, 0);  // out of range: the pad capture stays
  EXPECT_TRUE(m->capture_pad);

  // Starting one kind of capture ends the one in progress, so a press can't be taken by two of
  // them: the pending pad capture gives way to the hotkey, then the hotkey to the camera.
  launcher_model_begin_hk_capture(m.get(), 20);
  EXPECT_TRUE(m->hotkey_capture_active && !m->capture_active);
  launcher_model_begin_camera_capture(m.get(), 11);
  EXPECT_TRUE(m->camera_capture_active && !m->hotkey_capture_active);
  launcher_model_begin_capture(m.get(), 24);  // past the buttons: nothing
  EXPECT_FALSE(m->capture_active);
}

// Ignores the path and gives the same answer each time, so the test needs no card file on disk.
int inspect_two_blocks(const char*, TessilLauncherCMemcard* out) {
  out->formatted = 1;
  out->block_used[0] = out->block_used[1] = 1;
  return 1;
}

TEST(Seats, CardsTuningAndTexts) {
  auto m = psx_model(2);
  // No inspect callback is set yet, so these are preview figures and not read from a card.
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 37);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 9);
  m->memcard_inspect = inspect_two_blocks;
  launcher_model_set_memcard_path(m.get(), 0, "/cards/a.mcd");
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 3);
  // A picked card is kept as its plain path: a picker's "." of the folder it started in drops out.
  const struct {
    const char* picked;
    const char* kept;
  } paths[] = {{"/x/A/./mycard.mcd", "/x/A/mycard.mcd"}, {"A/./mycard.mcd", "A/mycard.mcd"},
               {"/x//A/mycard.mcd", "/x/A/mycard.mcd"}, {"/x/../A.mcd", "/x/../A.mcd"}, {"", ""}};
  // Single dots and doubled slashes are dropped, but \"..\" stays: if /x is a symbolic link,
  // shortening /x/../A.mcd to /A.mcd could name another file.
  for (const auto& p : paths) {
    launcher_model_set_memcard_path(m.get(), 1, p.picked);
    EXPECT_STREQ(m->settings.memcard_path[1], p.kept) << p.picked;
  }
  // The callback would report used blocks for whatever path it got, so a count of 0 shows that an
  // empty path counts as no card.
  launcher_model_set_memcard_path(m.get(), 1, "");
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0) << "with a host callback, no preview";
  EXPECT_EQ(launcher_model_memcard_slot_count(m.get(), 2), 2);
  m->memcard_slots = 1;
  EXPECT_EQ(launcher_model_memcard_slot_count(m.get(), 2), 1);
  // The tab is clamped to 1 even though memcard_slots is 1 at this point, so this limit does not
  // follow the slot count.
  launcher_model_set_card_tab(m.get(), 5);
  EXPECT_EQ(m->card_tab, 1);

  struct {
    float in, want;
  } const sens[] = {{0.001f, 0.01f}, {2.0f, 0.5f}, {0.2f, 0.2f}};
  // The setter returns the value it settled on, held between 0.01 and 0.5.
  for (auto c : sens) EXPECT_FLOAT_EQ(launcher_model_set_mouse_sensitivity(m.get(), c.in), c.want);
  launcher_model_set_mouse_bind(m.get(), 1, -7);
  EXPECT_EQ(m->settings.mouse_bind[1], -1);

  m->settings.skip_launcher = 1;
  // Turning the skip off takes effect at once. Turning it on only opens the confirmation, and the
  // setting changes when that is confirmed.
  launcher_model_request_skip_toggle(m.get());
  EXPECT_EQ(m->settings.skip_launcher, 0);
  EXPECT_EQ(m->skip_confirm_open, 0);
  launcher_model_request_skip_toggle(m.get());
  EXPECT_EQ(m->skip_confirm_open, 1);
  launcher_model_skip_confirm(m.get());
  EXPECT_EQ(m->settings.skip_launcher, 1);

  // A room has at least two places, even for a one-player game.
  EXPECT_EQ(launcher_model_netplay_room_max_players(psx_model(1).get(), 0), 2);
  EXPECT_EQ(launcher_model_netplay_room_max_players(psx_model(4).get(), 0), 4);
  // Unknown and empty codes give a null pointer and not an empty string, so callers must check
  // before building a string from the result.
  EXPECT_EQ(launcher_model_relay_error_text("nope", 0), nullptr);
  EXPECT_EQ(launcher_model_relay_error_text("", 0), nullptr);
  // The second argument changes the wording for the same code: 0 suggests port forwarding, 0x101
  // reports no connection.
  EXPECT_NE(std::string(launcher_model_relay_error_text("relay_unavailable", 0)).find("port forwarding"),
            std::string::npos);
  EXPECT_NE(std::string(launcher_model_relay_error_text("relay_unavailable", 0x101)).find("no connection"),
            std::string::npos);
}

}  // namespace
