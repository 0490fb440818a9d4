/*
 * Sits between the in-game menu and the host: the menu calls through g_menu_host, and its requests
 * are posted here instead of being carried out on the spot. Single numbers wait in atomics,
 * records and mod changes under g_ovl_mu, until mh_take_posts collects them. In the other
 * direction mh_refresh_snapshot stores the video settings and netplay state that the menu reads
 * back. Questions about discs, save states and the window go through g_services, which
 * menu_host_set_services can replace. Look rows accept no choice until mh_reset_look_posts has
 * run.
 */
#include "host/runtime_menu_host.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "disc/cdrom_tray.h"
#include "host/launcher_bridge.h"
#include "host/launcher_game_info.h"
#include "host/launcher_settings_provider.h"
#include "host/ovl_look_sink.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_option_queries.h"
#include "mods/mod_plugin_api.h"
#include "mods/mod_snapshot.h"
#include "osd/host_osd.h"
#include "platform/sdl_input.h"
#include "host/pad_sampling.h"
#include "machine/host_polls.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_render.h"
#include "gte/pgxp.h"
#include "host/host_pause_loops.h"
#include "host/video_options.h"
#include "gl/present_cadence.h"
#include "gl/sw_present.h"
#include "state/rewind.h"
#include "state/savestate.h"

namespace {

// A failed query gives 0, which mh_session_enabled takes to mean there is no window to scale.
int real_window_width() {
  int w = 0, h = 0;
  return sdl_input_window_size(&w, &h) ? w : 0;
}
int real_volume() { return host_volume_get(); }
int real_vulkan() { return 0; }

// What the renderer shows now, as the look rows' choices (their order in kRowValues).
int real_look_in_force(int item, int* value) {
  const CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
  int r = -1;
  switch (item) {
    case 6: {
      const int s = gr_scale();
      // The choices are 1x to 6x and then 8x, so a scale of 6 gives index 5 and 8 gives index 6. A
      // scale of 7 has no choice and ends as -1.
      r = s >= 1 && s <= 6 ? s - 1 : s == 8 ? 6 : -1;
      break;
    }
    case 7:
      r = pgxp_enabled() != 0;
      break;
    case 8:
      r = v.screen != 0;
      break;
    case 9:
      r = v.post_aa >= 0 && v.post_aa <= 2 ? v.post_aa : -1;
      break;
    case 10:
      r = g_video_scanlines != 0;
      break;
    case 11:
      // Index 0 of this row is "default", which says nothing about the picture, so only 1 or 2 is
      // reported.
      r = g_video_aa ? 1 : 2;  // smooth or sharp scaling
      break;
    case 12:
      r = v.texfilter == 0 ? 1 : v.texfilter == 1 ? 2 : v.texfilter == 3 ? 3 : -1;  // "stable" has no row choice
      break;
    case 14: {
      // The GL renderer is asked only while it is active; otherwise the host's own setting
      // answers.
      const int d = g_gl_active ? gl_renderer_dithering() : v.dithering;
      r = d >= 0 && d <= 2 ? d : -1;
      break;
    }
    default:
      break;
  }
  // With no matching choice the caller's value stays unwritten, so it may be used only after a
  // return of 1.
  if (r < 0) return 0;
  *value = r;
  return 1;
}

MenuHostServices real_services() {
  MenuHostServices s{};
  s.netplay_active = [] { return psx_netplay_active(); };
  s.disc_count = [] { return psx_disc_tray_disc_count(); };
  s.mounted_disc = [] { return psx_disc_tray_mounted_disc(); };
  s.disc_path = [](int n) { return psx_disc_tray_disc_path(n); };
  s.insert_refusal = [](int n) { return psx_disc_tray_insert_refusal(n); };
  s.slot_exists = [](int slot) { return savestate_slot_exists(slot); };
  s.slot_mtime = [](int slot, int64_t* t) { return savestate_slot_mtime(slot, t); };
  s.read_thumb = [](int slot, uint32_t* p, int w, int h) { return savestate_read_thumb(slot, p, w, h); };
  s.title_blocked = [] { return savestate_title_blocked(); };
  s.savestates_supported = [] { return psx_mod_netplay_savestates_supported(); };
  s.window_width = real_window_width;
  s.volume = real_volume;
  s.vulkan_available = real_vulkan;
  s.rewind_enabled = [] { return psx_rewind_enabled(); };
  s.rewind_depth = [] { return static_cast<int>(psx_rewind_depth()); };
  s.look_in_force = real_look_in_force;
  return s;
}

// Filled at start-up so that the table works before menu_host_set_services is called. It is read
// without a lock, so replace it only while no menu call is running.
MenuHostServices g_services = real_services();
MenuHostSetup g_setup;

std::mutex g_ovl_mu;
// Under g_ovl_mu.
bool g_ovl_netplay = false;
PsxHostVideoSettings g_ovl_video_current{};
PsxHostVideoSettings g_ovl_video_boot{};
// False until the first mh_refresh_snapshot, which fixes g_ovl_video_boot for the rest of the run.
bool g_have_boot = false;
// One record and one flag: a second post before the first is taken replaces it.
PsxHostVideoSettings g_ovl_video_post{};
bool g_ovl_video_pending = false;
TessilLauncherCSettings g_ovl_ls_post{};
bool g_ovl_ls_pending = false;
// Each entry holds mod, feature, option and value in that order, with an empty option for a
// feature's own switch. Posts are queued rather than merged, so their order is kept.
std::vector<std::vector<std::string>> g_ovl_mod_posts;
// Single values, taken and cleared with an exchange.
std::atomic<int> g_ovl_pause_wanted{0}, g_ovl_exit{0}, g_ovl_reload_binds{0}, g_ovl_disc_req{0}, g_ovl_state_req{0};
// -1 means "nothing posted" because 0 is a real volume and a real port choice. The requests that
// start at 0 use 0 for "none".
std::atomic<int> g_ovl_sess_scale{-1}, g_ovl_sess_volume{-1}, g_ovl_sess_port{-1}, g_ovl_sess_reinsert{0},
    g_ovl_restart_cold{0};
std::atomic<int> g_ovl_sess_aa{-1}, g_ovl_sess_dither{-1};
// Rewind (key 15) and its buffer depth (key 16): applied by the pause service on the main thread.
std::atomic<int> g_ovl_sess_rewind{-1}, g_ovl_sess_rewind_depth{-1};
// Indexed by the item number itself, up to 14. Static zeroes would read as "choice 0 posted", so
// the flag below keeps readers away until mh_reset_look_posts has written -1 everywhere.
std::atomic<int> g_ovl_look_posted[15];
std::atomic<int> g_ovl_look_posted_init{0};

bool netplay() { return g_services.netplay_active() != 0; }

PsxHostVideoSettings current_video() {
  std::lock_guard<std::mutex> lock(g_ovl_mu);
  return g_ovl_video_current;
}

int scale_from_width(int width) { return menu_window_scale_for_width(width); }

// The shared condition of mh_state_available, mh_state_save and mh_state_load, so the menu is
// offered states just when saving is accepted.
bool states_usable() { return !netplay() && !g_services.title_blocked() && g_services.savestates_supported(); }

// Indexed by item - 6. The texts go to the mod as option values and are matched against its
// answer, so their order must agree with the indices real_look_in_force gives.
const char* const kRowValues[7][7] = {
    {"1x", "2x", "3x", "4x", "5x", "6x", "8x"}, {}, {}, {}, {"off", "on"}, {"default", "smooth", "sharp"},
    {"default", "nearest", "bilinear", "xbr"}};
// The number of choices in each row, also for rows without texts; mh_session_set checks the mod
// rows' choices against it.
const int kRowValueCount[7] = {7, 2, 2, 3, 2, 3, 4};

// Letting go of the pause is accepted even in netplay, so a pause asked for before a session can
// still be withdrawn. Only a new pause is refused there.
int mh_set_paused(int paused) {
  if (!paused) {
    g_ovl_pause_wanted.exchange(0);
    return 1;
  }
  if (netplay()) return 0;
  g_ovl_pause_wanted.exchange(1);
  return 1;
}

// Answers from the last snapshot, while the checks on requests ask netplay() afresh; the two may
// differ until the next mh_refresh_snapshot.
int mh_netplay_active() {
  std::lock_guard<std::mutex> lock(g_ovl_mu);
  return g_ovl_netplay;
}

// The record as the menu will find it: its own post while the pause service has not taken it,
// else what is in force (a refused fullscreen mode reads back as the mode the window kept).
void mh_video_get(PsxHostVideoSettings* out) {
  if (!out) return;
  std::lock_guard<std::mutex> lock(g_ovl_mu);
  *out = g_ovl_video_pending ? g_ovl_video_post : g_ovl_video_current;
}

int mh_video_apply(const PsxHostVideoSettings* s) {
  if (!s) return 0;
  {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    g_ovl_video_post = *s;
    g_ovl_video_pending = true;
  }
  // Called after the lock's scope has closed: mh_restart_bits takes the same mutex, which is not
  // recursive, and would deadlock inside it.
  return int(mh_restart_bits(*s));
}

int mh_mod_set(const char* mod, const char* feature, const char* option, const char* value) {
  if (!mod || !feature || !value) return 0;
  // In netplay only an option its mod marks as live and host-only passes; switching a whole
  // feature, with no option named, is refused.
  if (netplay() && !(option && psx_mod_option_live_host_only(mod, feature, option))) return 0;
  {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    g_ovl_mod_posts.push_back({mod, feature, option ? option : "", value});
  }
  return option ? psx_mod_option_live_capable(mod, feature, option) : 0;
}

// The answer is the earlier flag: 1 when a reload was already waiting.
int mh_reload_bindings() { return g_ovl_reload_binds.exchange(1); }

// The code is stored plus one so that 0 can mean "no exit wanted": codes 0 to 2 become 1 to 3. A
// code outside that range is stored as 1, which is exit code 0.
int mh_request_exit(int code) { return g_ovl_exit.exchange(code >= 0 && code <= 2 ? code + 1 : 1); }

int mh_disc_count() { return g_services.disc_count(); }
int mh_disc_mounted() { return g_services.mounted_disc(); }
const char* mh_disc_path(int n) { return g_services.disc_path(n); }

// Why the menu's last disc change was refused, until the menu takes it.
std::mutex g_disc_refusal_mu;
std::string g_disc_refusal;

void note_disc_refusal(const char* why) {
  std::lock_guard<std::mutex> hold(g_disc_refusal_mu);
  g_disc_refusal = why ? why : "";
}

// Reading takes the reason away, so a second call gives an empty string. The pointer refers to the
// static string and holds only until the next call.
const char* mh_disc_refusal() {
  static std::string taken;
  std::lock_guard<std::mutex> hold(g_disc_refusal_mu);
  taken.swap(g_disc_refusal);
  // The swap has just put the previously returned text here; without the clear, that old reason
  // would come back on the next call.
  g_disc_refusal.clear();
  return taken.c_str();
}

int mh_disc_insert(int n) {
  // Discs are numbered from 1. The range is checked first, so the tray's check is asked only about
  // a disc in the set.
  if (n < 1 || n > g_services.disc_count()) return -1;
  if (netplay()) return 3;
  // The tray's own check, asked now: a disc it would refuse is not posted, and the menu, still
  // open at its Disc section, says why.
  if (const char* why = g_services.insert_refusal(n); why && *why) {
    note_disc_refusal(why);
    std::printf("corvantix: in-game menu disc %d refused: %s\n", n, why);
    std::fflush(stdout);
    return PSX_DISC_TRAY_REFUSED;
  }
  // One request is held at a time: a second disc chosen before the first is taken replaces it.
  g_ovl_disc_req.exchange(n);
  return 0;
}

void mh_launcher_game_info(TessilLauncherCGameInfo* gi) {
  if (!gi) return;
  static CorvantixV4::LauncherGameInfoStore store;  // the menu keeps the record while its pages are open
  CorvantixV4::LauncherGameInfoInputs in;
  in.in_game = true;
  in.argv0 = g_setup.argv0.c_str();
  in.title = g_setup.game_name;
  in.players = 2;
  const char* mounted = g_services.disc_path(g_services.mounted_disc());
  // An unknown path is entered as an empty string, so the list has one entry whether or not a disc
  // is mounted.
  in.discs.push_back(mounted ? mounted : "");
  in.pad_mode_locked = g_setup.pad_mode_locked;
  in.locked_pad_mode = g_setup.locked_pad_mode;
  in.device_locked = g_setup.device_locked;
  in.offers = g_setup.offers;
  in.vulkan_available = g_services.vulkan_available() != 0;
  CorvantixV4::launcher_game_info_fill(gi, in, store);
}

void mh_launcher_settings_get(TessilLauncherCSettings* s) {
  if (!s) return;
  const PsxHostVideoSettings v = current_video();
  s->fullscreen = v.fullscreen;
  s->smooth_motion = v.frame_generation;
  s->renderer = v.renderer;
  s->render_thread = v.render_thread;
  s->present_thread = v.present_thread;
  // The launcher numbers these modes differently: the host's 2, 0 and -1 become 4, 2 and 3, and
  // the rest 1. mh_launcher_settings_apply maps them back, so change both together, or a record
  // posted back unchanged would alter the mode.
  s->vsync = v.vsync == 2 ? 4 : v.vsync == 0 ? 2 : v.vsync == -1 ? 3 : 1;
  s->volume = g_services.volume();
  // The players as they are now, so a record posted back unchanged changes no device.
  for (int i = 0; i < 2; ++i) {
    const PlayerInput& p = g_players[i];
    // The host's player kinds are the launcher's source codes (mouse and GunCon included).
    s->player_source[i] = p.kind >= PSX_PLAYER_NONE && p.kind <= PSX_PLAYER_GUNCON ? p.kind : 0;
    // Only a gamepad has a meaningful index; for the other kinds -1 is reported.
    s->pad_index[i] = p.kind == PSX_PLAYER_GAMEPAD ? p.gamepad : -1;
    std::snprintf(s->pad_key[i], sizeof s->pad_key[i], "%s", p.guid);
    s->pad_mode[i] = p.pad_mode;
    // Turns 0..32767 into percent, rounded to nearest by adding half the divisor: 8191 gives
    // 835483 / 32767 = 25, where plain division would give 24.
    s->player_deadzone[i] = (p.deadzone * 100 + 16383) / 32767;
  }
}

int mh_launcher_settings_apply(const TessilLauncherCSettings* s) {
  if (!s) return 0;
  // Starting from what is in force keeps the fields the launcher record does not carry, so they
  // cause no restart bits.
  PsxHostVideoSettings v = current_video();
  // A non-zero wish keeps the fullscreen mode already in use and chooses 1 only when the window is
  // not fullscreen: with mode 2 in force it stays 2.
  v.fullscreen = s->fullscreen == 0 ? 0 : (v.fullscreen ? v.fullscreen : 1);
  v.frame_generation = s->smooth_motion != 0;
  v.renderer = s->renderer;
  v.vsync = s->vsync == 2 ? 0 : s->vsync == 3 ? -1 : s->vsync == 4 ? 2 : 1;
  v.render_thread = s->render_thread != 0;
  v.present_thread = s->present_thread != 0;
  {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    // The whole launcher record is what gets posted; v serves only to work out the restart bits
    // for the answer.
    std::memcpy(&g_ovl_ls_post, s, sizeof g_ovl_ls_post);
    g_ovl_ls_pending = true;
  }
  return int(mh_restart_bits(v));
}

// Slots run from 0 to 11, and the calls below test that bound themselves, so a new count must be
// changed in all of them.
int mh_state_slot_count() { return 12; }
int mh_state_available() { return states_usable() ? 1 : 0; }

int mh_state_info(int slot, int64_t* mtime) {
  if (slot < 0 || slot > 11 || !g_services.slot_exists(slot)) return 0;
  if (mtime) {
    int64_t t = 0;
    // A slot whose time cannot be read still counts as present, with time 0.
    if (!g_services.slot_mtime(slot, &t)) t = 0;
    *mtime = t;
  }
  return 1;
}

int mh_state_thumb(int slot, uint32_t* pixels, int w, int h) {
  if (slot < 0 || slot > 11 || !pixels || w <= 0 || h <= 0) return 0;
  return g_services.read_thumb(slot, pixels, w, h);
}

int mh_state_save(int slot) {
  if (slot < 0 || slot > 11 || !states_usable()) return 0;
  // The slot is stored plus one so that 0 means no request, and 0x100 marks a save: saving slot 3
  // posts 0x104, loading it posts 4. Both share one cell, so the later request wins.
  g_ovl_state_req.exchange((slot + 1) | 0x100);
  return 1;
}

int mh_state_load(int slot) {
  if (slot < 0 || slot > 11 || !states_usable() || !g_services.slot_exists(slot)) return 0;
  g_ovl_state_req.exchange(slot + 1);
  return 1;
}

// A row that belongs to no mod is available at any time; only mod rows depend on their mod being
// there.
bool row_available(int item) {
  const OvlLookRow* row = ovl_look_row(item);
  return !row || !row->mod || ovl_look_available(item);
}

// mh_session_set asks this again for items 1, 3 and 4, so an item disabled here is refused even
// when the menu sends it.
int mh_session_enabled(int item) {
  const bool window = g_services.window_width() > 0;
  switch (item) {
    case 1:
      return window && current_video().fullscreen == 0;
    case 2:
      return 1;
    case 3:
      return !netplay();  // multitap, self-check and mod controller sources are not consulted yet
    case 4:
      return !netplay() && g_services.disc_count() > 0;
    case 5:
    case 7:
    case 8:
      return !netplay() && row_available(item);
    case 6:
    case 9:
    case 10:
    case 11:
    case 12:
      return row_available(item);
    case 14:
      return 1;
    case 15:
    case 16:
      return !netplay();
    default:
      return 0;
  }
}

int mh_session_get(int item, int* value) {
  if (!value) return 0;
  if (item == 1) {
    // A posted value is shown until it is taken, so the menu sees its own choice before it has
    // been applied. Valid scales start at 1, so anything above 0 is a post.
    const int posted = g_ovl_sess_scale.load();
    *value = posted > 0 ? posted : scale_from_width(g_services.window_width());
    return 1;
  }
  if (item == 2) {
    const int posted = g_ovl_sess_volume.load();
    *value = posted >= 0 ? posted : g_services.volume();
    return 1;
  }
  if (item == 3) {
    const int posted = g_ovl_sess_port.load();
    *value = posted >= 0 ? posted : g_controller_ports_swapped != 0;
    return 1;
  }
  if (item == 15 || item == 16) {
    const int posted = (item == 15 ? g_ovl_sess_rewind : g_ovl_sess_rewind_depth).load();
    *value = posted >= 0 ? posted : item == 15 ? g_services.rewind_enabled() : g_services.rewind_depth();
    return 1;
  }
  if (item < 6 || item > 14 || item == 13) return 0;
  // Look posts are not cleared by mh_take_posts; they are reported until mh_reset_look_posts runs.
  const int posted = g_ovl_look_posted_init.load() ? g_ovl_look_posted[item].load() : -1;
  if (posted >= 0) {
    *value = posted;
    return 1;
  }
  // A row whose mod is absent, or whose feature is not selected, shows what the renderer does
  // now: not the row's first choice, which may not be in force at all.
  const OvlLookRow* row = ovl_look_row(item);
  const bool selected = row && row->mod && ovl_look_available(item) && psx_mod_feature_selected(row->mod, row->feature);
  // A row without an option is a plain switch, so a selected feature means choice 1.
  if (selected && !row->option) {
    *value = 1;
    return 1;
  }
  if (selected) {
    char current[128];
    // The option's text is turned back into its index in the row: "bilinear" in row 12 gives 2.
    // Text the row does not list falls through to what the renderer shows.
    if (psx_mod_option_value(row->mod, row->feature, row->option, current, sizeof current))
      for (int i = 0; i < kRowValueCount[item - 6]; ++i)
        if (std::strcmp(current, kRowValues[item - 6][i]) == 0) {
          *value = i;
          return 1;
        }
  }
  return g_services.look_in_force(item, value);
}

int mh_session_set(int item, int v) {
  switch (item) {
    case 1:
      if (!mh_session_enabled(1) || v < 1 || v > 4) return 0;
      g_ovl_sess_scale.exchange(v);
      return 1;
    case 2:
      if (v < 0 || v > 100) return 0;
      g_ovl_sess_volume.exchange(v);
      return 1;
    case 3:
      if (!mh_session_enabled(3) || v < 0 || v > 1) return 0;
      g_ovl_sess_port.exchange(v);
      return 1;
    case 4:
      if (!mh_session_enabled(4) || v != 1) return 0;
      g_ovl_sess_reinsert.exchange(1);
      return 1;
    case 5:
      if (netplay() || v != 1) return 0;
      // Collected by mh_take_restart_cold and not by mh_take_posts, so the caller has to ask for
      // it separately.
      g_ovl_restart_cold.exchange(1);
      return 1;
    case 15:
      if (netplay() || v < 0 || v > 1) return 0;
      g_ovl_sess_rewind.exchange(v);
      return 1;
    case 16:
      if (netplay() || v < 1 || v > 1000) return 0;
      g_ovl_sess_rewind_depth.exchange(v);
      return 1;
    default:
      break;
  }
  // Refused until the posts have been reset, since mh_session_get would not report the choice
  // before then.
  if (item < 6 || item == 13 || item > 14 || !g_ovl_look_posted_init.load()) return 0;
  if (!row_available(item)) return 0;
  if ((item == 7 || item == 8) && netplay()) return 0;
  int result = 1;
  // Rows 9 and 14 are settings of the host rather than of a mod, so they are posted as numbers for
  // mh_take_posts.
  if (item == 9 || item == 14) {
    if (v < 0 || v > 2) return 0;
    (item == 9 ? g_ovl_sess_aa : g_ovl_sess_dither).exchange(v);
  } else {
    const OvlLookRow* row = ovl_look_row(item);
    if (v < 0 || v >= kRowValueCount[item - 6]) return 0;
    const bool selected = psx_mod_feature_selected(row->mod, row->feature) != 0;
    if (row->option) {
      if (!selected && v != 0) {
        if (netplay() || !mh_mod_set(row->mod, row->feature, nullptr, "true")) return 0;
      }
      if (selected || v != 0) {
        const int live = mh_mod_set(row->mod, row->feature, row->option, kRowValues[item - 6][v]);
        result = (live && selected) ? 1 : 2;
      }
    } else {
      mh_mod_set(row->mod, row->feature, nullptr, v ? "true" : "false");
      // A switch row answers 2 when the choice changes whether the feature is selected, and 1 when
      // it leaves things as they are.
      result = (selected != (v != 0)) ? 2 : 1;
    }
  }
  // Remembered only after the choice has been accepted, so a refused one does not show up in
  // mh_session_get.
  g_ovl_look_posted[item].exchange(v);
  return result;
}

}  // namespace

// The entries are matched by position, so their order must follow the declaration of PsxMenuHost
// exactly.
PsxMenuHost g_menu_host = {2,
                           mh_set_paused,
                           mh_netplay_active,
                           mh_video_get,
                           mh_video_apply,
                           mh_mod_set,
                           mh_reload_bindings,
                           mh_request_exit,
                           mh_disc_count,
                           mh_disc_mounted,
                           mh_disc_path,
                           mh_disc_insert,
                           mh_launcher_game_info,
                           mh_launcher_settings_get,
                           mh_launcher_settings_apply,
                           nullptr,
                           0,
                           mh_state_slot_count,
                           mh_state_available,
                           mh_state_info,
                           mh_state_thumb,
                           mh_state_save,
                           mh_state_load,
                           mh_session_get,
                           mh_session_set,
                           mh_session_enabled,
                           mh_disc_refusal};

void menu_host_set_services(const MenuHostServices* services) {
  const MenuHostServices real = real_services();
  g_services = services ? *services : real;
  // Entries a double leaves null keep the host's own.
  auto fill = [&](auto& field, auto fallback) {
    if (!field) field = fallback;
  };
  // Afterwards no listed entry is null, and the menu calls use them without testing. A new member
  // of MenuHostServices needs its own line here too.
  fill(g_services.netplay_active, real.netplay_active);
  fill(g_services.disc_count, real.disc_count);
  fill(g_services.mounted_disc, real.mounted_disc);
  fill(g_services.disc_path, real.disc_path);
  fill(g_services.insert_refusal, real.insert_refusal);
  fill(g_services.slot_exists, real.slot_exists);
  fill(g_services.slot_mtime, real.slot_mtime);
  fill(g_services.read_thumb, real.read_thumb);
  fill(g_services.title_blocked, real.title_blocked);
  fill(g_services.savestates_supported, real.savestates_supported);
  fill(g_services.window_width, real.window_width);
  fill(g_services.volume, real.volume);
  fill(g_services.vulkan_available, real.vulkan_available);
  fill(g_services.rewind_enabled, real.rewind_enabled);
  fill(g_services.rewind_depth, real.rewind_depth);
  fill(g_services.look_in_force, real.look_in_force);
}

void menu_host_set_setup(const MenuHostSetup& setup) { g_setup = setup; }

void mh_refresh_snapshot(const PsxHostVideoSettings& current) {
  // Asked before the lock is taken, so that a service, which may be a double, does not run while
  // g_ovl_mu is held.
  const bool np = netplay();
  std::lock_guard<std::mutex> lock(g_ovl_mu);
  // The first call fixes the settings later changes are measured against, so it must be given
  // those the run started with.
  if (!g_have_boot) {
    g_ovl_video_boot = current;
    g_have_boot = true;
  }
  g_ovl_netplay = np;
  g_ovl_video_current = current;
}

unsigned mh_restart_bits(const PsxHostVideoSettings& wanted) {
  PsxHostVideoSettings current, boot;
  bool np;
  {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    current = g_ovl_video_current;
    boot = g_ovl_video_boot;
    np = g_ovl_netplay;
  }
  // A bit survives only when the wanted settings differ from both the boot ones and the current
  // ones in a way that sets it. Going back to the boot value therefore asks for no restart.
  unsigned bits = psx_host_video_restart_bits_backend(&boot, &wanted, 0) & psx_host_video_restart_bits(&current, &wanted);
  // For a changed resolution or supersampling, bit 2 is decided by the comparison with the boot
  // settings alone.
  if (wanted.internal_resolution != current.internal_resolution || wanted.supersample_milli != current.supersample_milli)
    bits |= psx_host_video_restart_bits_backend(&boot, &wanted, 0) & 2u;
  // Bit 31 marks a change that netplay stands in the way of. It is the sign bit once the menu
  // calls turn the result into an int.
  if (np && psx_host_video_live_changes(&current, &wanted) >= 2) bits |= 1u << 31;
  return bits;
}

// Each exchange reads and clears in one step, so a post made meanwhile is either in this result or
// kept for the next call. The wanted pause, the cold restart and the look posts are not part of
// it.
MenuHostPosts mh_take_posts() {
  MenuHostPosts p;
  p.exit_code_plus_one = g_ovl_exit.exchange(0);
  p.state_request = g_ovl_state_req.exchange(0);
  p.disc_request = g_ovl_disc_req.exchange(0);
  p.reload_binds = g_ovl_reload_binds.exchange(0);
  p.scale = g_ovl_sess_scale.exchange(-1);
  // For the scale "nothing posted" is handed on as 0, while volume, port and the others below keep
  // -1, as 0 is a valid choice for them.
  if (p.scale < 0) p.scale = 0;
  p.volume = g_ovl_sess_volume.exchange(-1);
  p.port = g_ovl_sess_port.exchange(-1);
  p.reinsert = g_ovl_sess_reinsert.exchange(0);
  p.post_aa = g_ovl_sess_aa.exchange(-1);
  p.dithering = g_ovl_sess_dither.exchange(-1);
  p.rewind = g_ovl_sess_rewind.exchange(-1);
  p.rewind_depth = g_ovl_sess_rewind_depth.exchange(-1);
  std::lock_guard<std::mutex> lock(g_ovl_mu);
  p.video_pending = g_ovl_video_pending;
  // Copied whether or not it was posted, so it counts only when video_pending is set.
  p.video = g_ovl_video_post;
  p.settings_pending = g_ovl_ls_pending;
  if (p.settings_pending) std::memcpy(&p.settings, &g_ovl_ls_post, sizeof p.settings);
  // The swap hands the queue over and leaves an empty one behind, under the same lock that
  // mh_mod_set takes to add to it.
  p.mod_changes.swap(g_ovl_mod_posts);
  g_ovl_video_pending = g_ovl_ls_pending = false;
  return p;
}

void menu_host_note_disc_refusal(const char* why) { note_disc_refusal(why); }

int mh_pause_wanted() { return g_ovl_pause_wanted.load(); }
int mh_take_restart_cold() { return g_ovl_restart_cold.exchange(0); }
// Drops only the pause and exit wishes; the other posts stay until they are taken.
void mh_clear_session_requests() {
  g_ovl_pause_wanted.exchange(0);
  g_ovl_exit.exchange(0);
}

void mh_reset_look_posts() {
  for (auto& v : g_ovl_look_posted) v.exchange(-1);
  // Raised after the entries hold -1, so a reader that sees the flag cannot mistake the initial
  // zeroes for choices.
  g_ovl_look_posted_init.exchange(1);
}
