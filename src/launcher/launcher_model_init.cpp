// Building the launcher model from the host's records, and handing the edited settings back.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_netplay_table.h"


namespace {

// Key texts for the first twelve pad buttons, by button index. Step 16 of launcher_model_init
// reads this array while the index is below 12 and shows "(unbound)" from there on, so the length
// here and that bound must change together.
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z",
                                     "S",  "A",    "D",    "C",     "Enter", "RShift"};

// Callers must keep lo <= hi. Those that clamp an index to count - 1 first check that the list has
// an entry, because clampi(0, 0, -1) returns -1, an index in front of the array.
int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One accepted spelling and the profile it selects; several spellings may lead to the same
// profile. The profile's address is its identity: launcher_model_init later compares m->profile
// with &kSystemProfilePsx.
struct SystemName {
  const char* name;
  const LauncherSystemProfile* profile;
};

// Chooses in three stages: the host's system name, then offers that point to a PlayStation, then
// the SNES profile. The result is never null, which lets launcher_model_init read
// profile->max_players straight after the call.
const LauncherSystemProfile* detect_profile(const TessilLauncherCGameInfo* gi) {
  // Row order does not matter, because names are compared whole and without regard to ASCII case:
  // "Nintendo 64" cannot stop at the "NINTENDO" row.
  const SystemName names[] = {
      {"PHILIPS CD-I", &kSystemProfileCdi},
      {"PLAYSTATION 2", &kSystemProfilePs2},
      {"PLAYSTATION", &kSystemProfilePsx},
      {"SUPER NINTENDO", &kSystemProfileSnes},
      {"NINTENDO 64", &kSystemProfileN64},
      {"SEGA GENESIS", &kSystemProfileGenesis},
      {"GENESIS", &kSystemProfileGenesis},
      {"SEGA 32X", &kSystemProfileGenesis},
      {"GAME BOY ADVANCE", &kSystemProfileGba},
      {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
      {"NINTENDO", &kSystemProfileNes},
      {"FAMICOM", &kSystemProfileNes},
      {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
      {"GAME BOY COLOR", &kSystemProfileGbc},
      {"GAME BOY", &kSystemProfileGb},
      {"NINTENDO DS", &kSystemProfileNds},
      {"3DO", &kSystemProfile3do},
      {"MASTER SYSTEM", &kSystemProfile_smsgg},
      {"VIRTUAL BOY", &kSystemProfile_vb},
  };
  const char* sys = gi ? gi->system_name : nullptr;
  if (!lm_empty(sys))
    for (const auto& n : names)
      if (lps_streq_ci(sys, n.name)) return n.profile;
  // Reached without a name and also with a name the table does not list. One of these five offers
  // is enough: an unlisted name with bios_offered set gives the PlayStation profile, the same name
  // with none of them gives SNES.
  if (gi && (gi->pad_modes_offered || gi->window_size_offered || gi->renderer_offered ||
             gi->bios_offered || gi->internal_resolution_offered))
    return &kSystemProfilePsx;
  return &kSystemProfileSnes;
}

// A table pointer with its count: none when either is missing.
template <typename T>
void copy_table(T* out, int32_t* out_count, T table, int64_t count) {
  // Both outputs are written on either path, so a null table always goes with count 0 and later
  // code may test whichever is handy. Only the pointer is stored, so the host's array has to
  // outlive the model. A count of 3,000,000,000 is cut to INT32_MAX instead of wrapping to a
  // negative int32_t.
  if (!table || count < 1) {
    *out = nullptr;
    *out_count = 0;
  } else {
    *out = table;
    *out_count = count > INT32_MAX ? INT32_MAX : int32_t(count);
  }
}

// Needs a non-null record and a model already filled with zeros: the fields assigned inside an if
// below rely on those zeros when the condition fails. Texts, tables and callbacks are kept as the
// host's pointers, so they must stay valid while the model is in use. Offer flags are folded to 0
// or 1.
void copy_game_info(LauncherModel* m, const TessilLauncherCGameInfo* gi) {
  m->title = gi->title ? gi->title : "Unknown Game";
  m->region_label = gi->region_label ? gi->region_label : "";
  m->system_name = gi->system_name;
  m->rom_sidecar_name = gi->rom_sidecar_name;
  m->widescreen_offered = gi->widescreen_offered != 0;
  m->msu1_offered = gi->msu1_offered != 0;
  m->msu1_prompt = gi->msu1_prompt;
  m->msu1_patch_path = gi->msu1_patch_path;
  m->native_save_path = gi->native_save_path;
  m->native_save_path_for = gi->native_save_path_for;
  m->native_save_user = gi->native_save_user;
  // Either source is enough for the offer; both may be null, and then it stays 0.
  m->native_save_offered = gi->native_save_path_for || gi->native_save_path;
  m->solar_offered = gi->solar_offered != 0;
  m->resume_mode = gi->resume_mode != 0;
  m->mouse_button_binds = gi->mouse_button_binds != 0;
  m->open_launcher_hotkey_offered = gi->open_launcher_hotkey_offered != 0;
  m->screenshot_hotkey_offered = gi->screenshot_hotkey_offered != 0;
  m->integer_scale_offered = gi->integer_scale_offered != 0;
  m->hd_pack_offered = gi->hd_pack_offered != 0;
  m->password_text_path = gi->password_text_path;
  m->password_extra_a = gi->password_extra_a;
  m->password_save_path = gi->password_save_path;
  m->password_extra_b = gi->password_extra_b;
  m->password_save_size = gi->password_save_size;
  m->password_offset = gi->password_offset;
  m->zapper_offered = gi->zapper_offered != 0;
  m->disc_verify = gi->disc_verify;
  m->reserved_f = gi->reserved_f;
  m->card_manager_ops = gi->card_manager_ops;
  m->memcard_inspect = gi->memcard_inspect;
  m->bios_verify = gi->bios_verify;
  m->bios_verify_for_rom = gi->bios_verify_for_rom;
  m->bios_verify_user = gi->bios_verify_user;
  m->host_persists_paths = gi->host_persists_paths != 0;
  m->persist_paths = gi->persist_paths;
  m->persist_disc_set = gi->persist_disc_set;
  m->persist_user = gi->persist_user;
  m->setup_offered = gi->setup_offered != 0;
  // Without the setup offer these callbacks and texts stay null even if the host filled them in.
  // The job starters test them, so launcher_model_start_rebuild, for example, then returns 0.
  if (m->setup_offered) {
    m->disc_prepare = gi->disc_prepare;
    m->disc_prepare_progress = gi->disc_prepare_progress;
    m->bios_prepare = gi->bios_prepare;
    m->bios_prepare_title = gi->bios_prepare_title;
    m->bios_prepare_note = gi->bios_prepare_note;
    m->bios_prepare_button = gi->bios_prepare_button;
    m->bios_prepare_progress_text = gi->bios_prepare_progress_text;
    m->bios_ready_text = gi->bios_ready_text;
    m->rebuild = gi->rebuild;
    m->prepare_action_label = gi->prepare_action_label;
    m->prepare_step_note = gi->prepare_step_note;
    m->prepare_step_title = gi->prepare_step_title;
    m->disc_prepare_progress_text = gi->disc_prepare_progress_text;
    m->disc_ready_text = gi->disc_ready_text;
    m->build_progress_text = gi->build_progress_text;
    m->build_done_text = gi->build_done_text;
    m->prepare_uses_selected_file = gi->prepare_uses_selected_file != 0;
    m->build_after_prepare = gi->build_after_prepare != 0;
    m->restart_after_build = gi->restart_after_build != 0;
    m->setup_media_required = gi->setup_media_required != 0;
    m->toolchain_step = gi->toolchain_step != 0;
    m->toolchain_present = gi->toolchain_present;
    m->toolchain_ensure = gi->toolchain_ensure;
    m->toolchain_versions = gi->toolchain_versions;
    m->toolchain_status = gi->toolchain_status;
  }
  // These two jobs stand outside the setup block, so a host can offer them without offering setup.
  m->pgo_optimize = gi->pgo_optimize;
  m->fmv_timing_optimize = gi->fmv_timing_optimize;
  m->pgo_progress_text = gi->pgo_progress_text;
  m->pgo_done_text = gi->pgo_done_text;
  m->fmv_timing_progress_text = gi->fmv_timing_progress_text;
  m->fmv_timing_done_text = gi->fmv_timing_done_text;
  m->boxart_path = gi->boxart_path;
  m->cover_url_template = gi->cover_url_template;
  m->pak_port_count = clampi(gi->pak_port_count, 0, 4);
  m->tpak_inspect = gi->tpak_inspect;
  m->tpak_offered = gi->tpak_offered != 0;
  copy_table(&m->audio_devices, &m->audio_device_count, gi->audio_devices, gi->audio_device_count);
  copy_table(&m->renderer_labels, &m->renderer_count, gi->renderer_labels, gi->renderer_count);
  // The identifiers run parallel to the labels; without labels the count says nothing of them.
  m->renderer_ids = m->renderer_count ? gi->renderer_ids : nullptr;
  m->renderer_note = gi->renderer_note;
  // Taken only as a complete set. If an array is missing or the count is not positive, all three
  // fields stay zero, so labels never appear without their values.
  if (gi->internal_resolution_labels && gi->internal_resolution_values && gi->internal_resolution_count > 0) {
    m->internal_resolution_labels = gi->internal_resolution_labels;
    m->internal_resolution_values = gi->internal_resolution_values;
    m->internal_resolution_count = gi->internal_resolution_count;
  }
  m->internal_resolution_note = gi->internal_resolution_note;
  m->render_pipeline_offered = gi->render_pipeline_offered != 0;
  m->smooth_motion_hidden = gi->smooth_motion_hidden != 0;
  m->linear_filter_hidden = gi->linear_filter_hidden != 0;
  m->binding_list_hidden = gi->binding_list_hidden != 0;
  m->mouse_offered = gi->mouse_offered != 0;
  m->mouse_pair_offered = gi->mouse_pair_offered != 0;
  m->guncon_offered = gi->guncon_offered != 0;
  m->negcon_offered = gi->negcon_offered != 0;
  m->gyro_offered = gi->gyro_offered != 0;
  m->scaling_filter_offered = gi->scaling_filter_offered != 0;
  m->affine_smoothing_offered = gi->affine_smoothing_offered != 0;
  m->frame_blend_offered = gi->frame_blend_offered != 0;
  m->run_ahead_offered = gi->run_ahead_offered != 0;
  m->replay_offered = gi->replay_offered != 0;
  m->replay_tooltip = gi->replay_tooltip;
  m->shader_offered = gi->shader_offered != 0;
  // Needs both the flag and the callback table, so once this is set m->netplay is not null. The
  // reverse does not hold: the table pointer is stored below even when netplay is not offered.
  m->netplay_available = gi->netplay_offered && gi->netplay;
  m->lobby_view_hook = gi->lobby_view_hook;
  // The mode list is taken only while netplay is available, and its count is held to 0..16.
  if (m->netplay_available && gi->netplay_modes) {
    m->netplay_modes = gi->netplay_modes;
    m->netplay_mode_count = clampi(gi->netplay_mode_count, 0, 16);
  }
  m->netplay = gi->netplay;
  // The lobby's match settings start at the host's usual values until a room says otherwise.
  m->np_input_delay = 6;
  m->np_input_prediction = 10;
  m->np_rollback = 1;
  if (m->netplay && m->netplay->lobby_server_name) {
    const char* url = m->netplay->lobby_server_name(m->netplay->user);
    // The callback's text is copied into the model's own buffer, cut to its size, and a null
    // answer becomes an empty text.
    std::snprintf(m->np_lobby_url, sizeof m->np_lobby_url, "%s", url ? url : "");
  }
  m->mod_provider = gi->mod_provider;
  m->rom_accepted = gi->rom_accepted;
  m->rom_patch_offered = gi->rom_patch_offered != 0;
  m->rom_patch_label = gi->rom_patch_label;
  m->rom_patch_cache_dir = gi->rom_patch_cache_dir;
  m->rom_patch_expected_sha1 = gi->rom_patch_expected_sha1;
  m->describe_unknown = gi->describe_unknown;
  m->describe_unknown_user = gi->describe_unknown_user;
  // The read and release callbacks are accepted together or not at all, and the user pointer comes
  // only with them. A host that sets just one leaves all three fields null.
  if (gi->rom_read && gi->rom_release) {
    m->rom_read = gi->rom_read;
    m->rom_release = gi->rom_release;
    m->rom_read_user = gi->rom_read_user;
  }
  m->pad_modes_offered = gi->pad_modes_offered != 0;
  m->pad_mode_selectable = gi->pad_mode_selectable != 0;
  m->fixed_pad_mode = clampi(gi->fixed_pad_mode, 0, 2);
  m->controller_panel_hidden = gi->controller_panel_hidden != 0;
  m->aspect_mask = gi->aspect_mask;
  m->window_size_offered = gi->window_size_offered != 0;
  m->renderer_offered = gi->renderer_offered != 0;
  m->internal_resolution_offered = gi->internal_resolution_offered != 0;
  m->automatic_quality_offered = gi->automatic_quality_offered != 0;
  m->antialiasing_offered = gi->antialiasing_offered != 0;
  m->texture_filter_offered = gi->texture_filter_offered != 0;
  if (gi->texture_filter_labels && gi->texture_filter_values && gi->texture_filter_count > 0) {
    m->texture_filter_labels = gi->texture_filter_labels;
    m->texture_filter_values = gi->texture_filter_values;
    m->texture_filter_count = gi->texture_filter_count;
  }
  m->fmv_filter_offered = gi->fmv_filter_offered != 0;
  m->screen_kind_offered = gi->screen_kind_offered != 0;
  m->scanlines_offered = gi->scanlines_offered != 0;
  copy_table(&m->game_file_patterns, &m->game_file_pattern_count, gi->game_file_patterns,
             gi->game_file_pattern_count);
  m->game_file_filter_label = gi->game_file_filter_label;
  m->frame_interpolation_offered = gi->frame_interpolation_offered != 0;
  const int hz = gi->display_refresh_hz;
  // Turns the display's refresh rate into a step from 1 to 7: 60 Hz gives 1, 120 gives 3, 144
  // gives 4, 240 gives 6, and 360 or more gives 7. An unknown rate (below 1) gives 6, the same
  // value launcher_model_init uses when there is no record.
  m->interpolation_rate_limit = hz < 1 ? 6 : hz < 90 ? 1 : hz < 120 ? 2 : hz < 144 ? 3 : hz < 165 ? 4
                                : hz < 240 ? 5 : hz < 360 ? 6 : 7;
  m->spu_hq_offered = gi->spu_hq_offered != 0;
  m->rewind_offered = gi->rewind_offered != 0;
  m->vsync_offered = gi->vsync_offered != 0;
  m->adaptive_vsync_offered = gi->adaptive_vsync_offered != 0;
  m->skip_fmv_offered = gi->skip_fmv_offered != 0;
  m->reserved_a = gi->reserved_a != 0;
  m->bios_offered = gi->bios_offered != 0;
  m->bios_file_label = gi->bios_file_label;
  copy_table(&m->bios_file_patterns, &m->bios_file_pattern_count, gi->bios_file_patterns,
             gi->bios_file_pattern_count);
  m->bios_file_filter_label = gi->bios_file_filter_label;
  m->deadzone_steps = gi->deadzone_steps != 0;
  m->identity_offered = gi->identity_offered != 0;
  m->identity_text = gi->identity_text;
  m->media_noun = gi->media_noun ? gi->media_noun : "ROM";
  copy_table(&m->language_labels, &m->language_count, gi->language_labels, gi->language_count);

  // Zero means the host did not say and gives 2 players; other values are clamped, so -1 gives 1
  // and 12 gives 8. The profile may lower the number further in step 5 of launcher_model_init.
  m->players = gi->max_players == 0 ? 2 : clampi(gi->max_players, 1, 8);
  m->rom_crc32 = gi->rom_crc32;
  m->rom_crc32_set = gi->rom_crc32_set != 0;
  // The cap is applied before the cast, so a count beyond the signed range cannot reach copy_table
  // as a negative number, which it would take for an empty table.
  copy_table(&m->rom_sha256, &m->rom_sha256_count, gi->rom_sha256, int64_t(gi->rom_sha256_count > INT32_MAX ? INT32_MAX : gi->rom_sha256_count));
  copy_table(&m->rom_sha1, &m->rom_sha1_count, gi->rom_sha1, int64_t(gi->rom_sha1_count > INT32_MAX ? INT32_MAX : gi->rom_sha1_count));
  copy_table(&m->known_dumps, &m->known_dump_count, gi->known_dumps, gi->known_dump_count);
  m->identify_hint = gi->identify_hint;
  copy_table(&m->aspect_labels, &m->aspect_label_count, gi->aspect_labels, gi->aspect_label_count);
  m->aspect_experimental = gi->aspect_experimental != 0;
  m->aspect_row_label = gi->aspect_row_label;
  m->aspect_row_tooltip = gi->aspect_row_tooltip;
  copy_table(&m->display_layout_labels, &m->display_layout_count, gi->display_layout_labels,
             gi->display_layout_count);
  m->adaptive_view_offered = gi->adaptive_view_offered != 0;
  // This count bounds the loop over the default keys and pads in launcher_model_init, and it must
  // be set before the capture index below is worked out.
  m->assist_count = clampi(gi->assist_count, 0, 16);
  m->assist_labels = gi->assist_labels;
  // The host numbers assist actions from 1 and the model from 0. With four assists, action 4
  // becomes index 3, while actions 0 and 5 both become -1, meaning none.
  m->assist_capture_index = (gi->assist_capture_action >= 1 && gi->assist_capture_action <= m->assist_count)
                                ? gi->assist_capture_action - 1 : -1;
  // The minimum is settled first because the maximum is checked against it. A minimum of 0 becomes
  // 2; a minimum of 3 with a maximum of 2 gives the range 3 to 3, so the range is never inverted.
  m->fast_forward_min = gi->fast_forward_min < 1 ? 2 : gi->fast_forward_min;
  m->fast_forward_max = gi->fast_forward_max < m->fast_forward_min ? m->fast_forward_min : gi->fast_forward_max;
  // A scale outside 1..1000 is replaced by 1, not moved to the nearer bound: 5000 gives 1.
  m->fast_forward_scale = (gi->fast_forward_scale < 1 || gi->fast_forward_scale > 1000) ? 1 : gi->fast_forward_scale;
  m->binds_in_settings = gi->binds_in_settings != 0;
  m->fixed_controller = gi->fixed_controller;
  m->player_port_mask = gi->player_port_mask;
  m->memcard_slots = gi->memcard_slots;
  m->assist_pad_offered = gi->assist_pad_offered != 0;
  m->assist_tools_offered = gi->assist_offered != 0;
  m->virtual_stylus_offered = gi->virtual_stylus_offered != 0;

  // The disc set: leading entries with a default path, at most eight.
  if (gi->discs && gi->disc_count > 0) {
    // Counting stops at the first entry without a path, so a gap hides what follows it: "a.cue",
    // "", "c.cue" counts as one disc. The size check comes before the path is read, which keeps
    // the loop inside the host's array.
    int n = 0;
    while (n < gi->disc_count && n < LAUNCHER_MAX_DISCS && !lm_empty(gi->discs[n].default_path)) ++n;
    // With no usable entry both fields stay zero, and launcher_model_init then sets disc_selected
    // to -1.
    if (n > 0) {
      m->discs = gi->discs;
      m->disc_count = n;
    }
  }

  if (gi->key_binds_path) {
    const char* kb = gi->key_binds_path;
    // Ends up at the last separator of either kind, so "C:\game/keys.ini" is split at the "/".
    const char* last = nullptr;
    for (const char* p = kb; *p; ++p)
      if (*p == '/' || *p == '\\') last = p;
    if (last) {
      // The added one keeps the separator: "C:\game\keys.ini" gives "C:\game\", ready for a file
      // name to be appended.
      const size_t len = size_t(last - kb) + 1;
      // Strictly less, to leave room for the terminator. A folder that does not fit leaves
      // base_dir empty, because a cut path would name another folder.
      if (len < sizeof m->base_dir) {
        std::memcpy(m->base_dir, kb, len);
        m->base_dir[len] = '\0';
      }
    } else {
      // A bare file name lies in the current folder. lm_current_dir also ends its result with a
      // separator, so both branches give base_dir the same form.
      safe_copy(m->base_dir, lm_current_dir().c_str());
    }
  }
}

}  // namespace

// Unlike copy_game_info this works on a model already in use, so after each new value it brings
// the dependent state (language, room size, chosen seat) back into range. Its fallbacks repeat
// those of copy_game_info and of step 5 in launcher_model_init, so a change to one belongs in the
// others too.
void lm_take_game_identity(LauncherModel* m, const TessilLauncherCGameInfo* gi) {
  if (!m || !gi) return;
  m->title = gi->title ? gi->title : "Unknown Game";
  m->region_label = gi->region_label ? gi->region_label : "";
  copy_table(&m->language_labels, &m->language_count, gi->language_labels, gi->language_count);
  // The language chosen for the earlier list may lie past the end of the new one: index 4 with
  // three labels becomes 2. Without a list the setting is left as it is.
  if (m->language_labels) m->settings.language = clampi(m->settings.language, 0, m->language_count - 1);
  int players = gi->max_players == 0 ? 2 : clampi(gi->max_players, 1, 8);
  // The profile's limit applies on top of the 1..8 range: a record asking for 4 on a two-player
  // profile gives 2. The profile is checked for null here because this function does not choose
  // one itself.
  if (m->profile && players > m->profile->max_players) players = m->profile->max_players;
  m->players = players > 0 ? players : 1;
  // A netplay room needs two seats even when the game has one player, so 1 becomes 2.
  m->netplay_room_size = m->players <= 1 ? 2 : clampi(m->players, 1, 8);
  // A seat that no longer exists would index past the players, so the selection returns to the
  // first.
  if (m->config_seat >= m->players) m->config_seat = 0;
  m->frame_interpolation_offered = gi->frame_interpolation_offered != 0;
  m->render_pipeline_offered = gi->render_pipeline_offered != 0;
}

namespace {

// A locked game loads the given path directly and never consults the remembered names. Otherwise a
// readable given path wins, and only without one are the sidecar files tried. If nothing is found,
// the given path is still passed to launcher_model_set_rom as it came.
void choose_initial_file(LauncherModel* m, const TessilLauncherCGameInfo* gi, const char* initial_path) {
  if (gi && gi->rom_locked) {
    m->rom_locked = 0;  // the lock is copied after the load so the first load goes through
    launcher_model_set_rom(m, initial_path);
  } else {
    const char* sidecar = (gi && !lm_empty(gi->rom_sidecar_name)) ? gi->rom_sidecar_name : "rom.cfg";
    char found[LAUNCHER_PATH_MAX] = "";
    bool ok = !lm_empty(initial_path) && lm_file_readable(initial_path);
    if (ok) {
      safe_copy(found, initial_path);
    } else {
      // The game's own sidecar is tried first, then rom.cfg, then disc.cfg, stopping at the first
      // success. The name comparisons skip a file already tried: with "disc.cfg" as the sidecar
      // the order is disc.cfg, rom.cfg.
      ok = lm_try_cached_rom_name(sidecar, found, sizeof found);
      if (!ok && !lm_same_cache_name(sidecar, "rom.cfg")) ok = lm_try_cached_rom_name("rom.cfg", found, sizeof found);
      if (!ok && !lm_same_cache_name(sidecar, "disc.cfg")) ok = lm_try_cached_rom_name("disc.cfg", found, sizeof found);
    }
    launcher_model_set_rom(m, ok ? found : initial_path);
  }
  if (gi) {
    m->rom_locked = gi->rom_locked != 0;
    m->artwork_dir = gi->artwork_dir;
    m->quick_mods_offered = gi->quick_mods_offered != 0;
  }
}

}  // namespace

// Returns 1 for equal texts and 0 otherwise, the opposite sense to strcmp.
extern "C" int lps_streq_ci(const char* a, const char* b) {
  // Null equals nothing, not even another null.
  if (!a || !b) return 0;
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    // Only A to Z are folded, whatever the locale; bytes of multi-byte UTF-8 characters must match
    // exactly.
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    // The difference is tested before the end, so a shorter text stops the loop at its terminator:
    // "GAME BOY" against "GAME BOY COLOR" compares '\0' with a space and returns 0. Neither text
    // is read past its end.
    if (x != y) return 0;
    if (!x) return 1;
  }
}

// The numbered steps depend on their order. The settings copy must exist before the assist and
// disc values are derived from it, the profile before players and pad modes, the game file before
// the setup decision, and step 11's resets before steps 13 to 15 set the same fields. Both the
// settings and the game-info record may be null.
extern "C" void launcher_model_init(LauncherModel* m, const TessilLauncherCSettings* settings,
                                    const TessilLauncherCGameInfo* gi, const char* initial_path) {
  if (!m) return;
  // 1. File names are bytes here: no code page stands between the model's UTF-8 and the files.
  std::memset(static_cast<void*>(m), 0, sizeof *m);

  // 2. The game-info record.
  if (gi) {
    copy_game_info(m, gi);
  } else {
    // Covers the fields whose fallback is not zero; the others keep the zeros of the memset. The
    // values match what copy_game_info gives for unset fields, and the two should stay alike.
    m->title = "Unknown Game";
    m->region_label = "";
    m->players = 2;
    m->media_noun = "ROM";
    m->assist_capture_index = -1;
    m->fast_forward_min = 2;
    m->fast_forward_max = 2;
    m->fast_forward_scale = 1;
    m->interpolation_rate_limit = 6;
  }

  // 3. The settings copy and the first normalisation steps.
  if (settings) m->settings = *settings;
  lm_normalise_settings_early(m);
  // Disc numbers in the settings start at 1 and the index at 0. In a set of three, number 2
  // selects index 1, 0 selects 0 and 9 selects 2. Without a disc set the index is -1.
  m->disc_selected = m->disc_count > 0 ? clampi(m->settings.disc_number - 1, 0, m->disc_count - 1) : -1;
  if (gi && gi->assist_default_keys && gi->assist_default_pad) {
    for (int i = 0; i < m->assist_count; ++i) {
      m->assist_default_keys[i] = gi->assist_default_keys[i];
      m->assist_default_pad[i] = gi->assist_default_pad[i];
      // A stored 0 means unassigned and takes the host's default; any other value is the player's
      // choice and stays.
      if (m->settings.assist_key[i] == 0) m->settings.assist_key[i] = gi->assist_default_keys[i];
      if (m->settings.assist_pad[i] == 0) m->settings.assist_pad[i] = gi->assist_default_pad[i];
    }
  } else {
    // Without defaults from the host, the bindings as loaded serve as the defaults.
    std::memcpy(m->assist_default_keys, m->settings.assist_key, sizeof m->assist_default_keys);
    std::memcpy(m->assist_default_pad, m->settings.assist_pad, sizeof m->assist_default_pad);
  }
  safe_copy(m->netplay_display_name, m->settings.netplay_name);
  // An empty player name leaves the lobby name empty instead of producing "'s Lobby"; "Ann" gives
  // "Ann's Lobby".
  if (m->netplay_display_name[0])
    std::snprintf(m->netplay_lobby_name, sizeof m->netplay_lobby_name, "%s's Lobby", m->netplay_display_name);
  safe_copy(m->netplay_port_text, "7777");
  safe_copy(m->netplay_status, "Detecting...");
  safe_copy(m->netplay_host, "127.0.0.1");
  // The lobby browser's and host dialog's starting values.
  {
    const TessilLauncherCNetplayCallbacks* t = m->netplay_available ? m->netplay : nullptr;
    const char* url = (t && t->lobby_server_name) ? t->lobby_server_name(t->user) : nullptr;
    // Unlike copy_game_info, this asks for the address only when netplay is available, so a host
    // that supplies the table without offering netplay ends up with an empty text here.
    safe_copy(m->np_lobby_url, url ? url : "");
  }
  safe_copy(m->np_host_port, "7777");
  safe_copy(m->np_direct_port, "7777");
  safe_copy(m->np_host_ip, "Detecting...");
  m->np_preferred_ip[0] = '\0';
  m->np_host_address_count = 0;
  // Index 0 would be the first lobby in the list, so -1 stands for no selection.
  m->np_selected_lobby = -1;
  m->np_host_lan = 0;
  m->np_input_delay = 6;
  m->np_input_prediction = 10;
  m->np_rollback = 1;
  m->np_room_size = 0;
  if (gi && gi->defaults) {
    // Copied by value together with a flag, since a record full of zeros could not be told from
    // real defaults.
    m->settings_defaults = *gi->defaults;
    m->settings_defaults_present = 1;
  }

  // 4. The system profile.
  m->profile = detect_profile(gi);
  // True for both ways detect_profile reaches this profile, by name or by the offers.
  m->is_playstation = m->profile == &kSystemProfilePsx;
  m->start_count = 0;
  m->start_selected = -1;

  // 5. Players and the netplay room.
  m->players = m->players > 0 ? (m->players < m->profile->max_players ? m->players : m->profile->max_players) : 1;
  m->netplay_room_size = m->players <= 1 ? 2 : clampi(m->players, 1, 8);

  // 6. Pad modes.
  lm_normalise_pad_modes(m);

  // 7. Transfer Paks.
  const int ports = launcher_model_pak_ports(m);
  for (int p = 0; p < ports; ++p) lm_inspect_tpak(m, p);

  // 8. Display, input and mouse settings.
  lm_normalise_settings_display(m);

  // 9. The initial game file.
  choose_initial_file(m, gi, initial_path);

  // 10. Password and memory cards.
  launcher_model_password_reload(m);
  for (int slot = 0; slot < 2; ++slot) {
    char path[sizeof m->settings.memcard_path[slot]];
    // A local copy is passed because the settings field itself would hand the callee a pointer
    // into the model it is about to change.
    safe_copy(path, m->settings.memcard_path[slot]);
    launcher_model_set_memcard_path(m, slot, path);
  }

  // 11. Window state.
  m->view = 0;
  m->exit_request = 0;
  m->setup_active = 0;
  m->setup_toolchain_done = 1;
  m->toolchain_auto_download = 1;
  m->toolchain_use_system = m->toolchain_ok = m->toolchain_versions_known = m->toolchain_keep_current = 0;
  m->toolchain_version_a[0] = m->toolchain_version_b[0] = m->toolchain_zip_path[0] = '\0';
  m->builtin_bios_usable = 1;
  m->bios_confirm_open = 0;
  m->bios_pending_path[0] = '\0';
  m->job_running = 0;
  // A negative value means no measured progress; launcher_model_poll_prepare_disc copies only
  // values from 0 up.
  m->job_progress = -1.0f;
  m->job_title[0] = m->job_text[0] = m->job_error[0] = '\0';
  m->media_confirmed = 0;
  m->prepared_path[0] = '\0';
  // Without the build-tools step its callbacks are dropped as well, and step 15 then takes the
  // branch that reports the tools as ready.
  if (!gi || !gi->toolchain_step) {
    m->toolchain_step = 0;
    m->toolchain_present = nullptr;
    m->toolchain_ensure = nullptr;
    m->toolchain_versions = nullptr;
  }

  // 12. BIOS.
  launcher_model_refresh_bios_status(m);

  // 13. Netplay start. The netplay table's own queries belong to the netplay screens.
  if (gi && gi->netplay_autostart && m->netplay_available) launcher_model_set_view(m, 3);

  // 14. First-run setup.
  if (m->setup_offered) {
    // A file whose size text is "--" counts as missing even when rom_loaded is set.
    const bool no_file = !m->rom_loaded || std::strcmp(m->rom_size_text, "--") == 0;
    // A BIOS that can still be prepared does not hold the player in setup; only one that applies
    // and is neither usable nor preparable does.
    const bool bios_blocks = launcher_model_bios_applies(m) && !m->bios_usable && !m->bios_needs_prepare;
    m->setup_active = no_file || bios_blocks || (gi && gi->force_setup);
  }

  // 15. Build tools.
  if (m->toolchain_step) {
    // The host's check runs right here on the calling thread. A missing callback counts as no
    // tools.
    m->toolchain_ok = m->toolchain_present && m->toolchain_present() != 0;
    if (!m->toolchain_ok) {
      const char* status = m->toolchain_status ? m->toolchain_status() : nullptr;
      if (!lm_empty(status)) safe_copy(m->job_text, status);
    } else if (m->toolchain_versions) {
      char a[64] = "", b[64] = "";
      if (m->toolchain_versions(a, sizeof a, b, sizeof b)) m->toolchain_versions_known = 1;
      // The host may fill a buffer completely without a terminator, so the last byte is set before
      // the texts are read.
      a[63] = b[63] = '\0';
      if (a[0]) safe_copy(m->toolchain_version_a, a);
      if (b[0]) safe_copy(m->toolchain_version_b, b);
    }
    // When media is required, the step counts as done only with working tools and no open version
    // question. toolchain_keep_current was cleared in step 11, so known versions alone keep the
    // step open until the player decides.
    if (m->setup_active) {
      if (!m->setup_media_required)
        m->setup_toolchain_done = 1;
      else
        m->setup_toolchain_done = m->toolchain_ok && (!m->toolchain_versions_known || m->toolchain_keep_current);
    }
  } else {
    m->toolchain_ok = 1;
    m->setup_toolchain_done = 1;
  }

  // 16. Binding display texts.
  const int buttons = m->profile ? (m->profile->pad_button_count > 24 ? 24 : m->profile->pad_button_count) : 12;
  for (int b = 0; b < buttons; ++b) {
    safe_copy(m->key_bind_text[0][b], b < 12 ? kP1Defaults[b] : "(unbound)");
    safe_copy(m->key_bind_text[1][b], "(unbound)");
    safe_copy(m->pad_bind_text[0][b], "(unbound)");
    safe_copy(m->pad_bind_text[1][b], "(unbound)");
  }
  // 17. Hotkey texts.
  for (auto& t : m->hotkey_text) t[0] = '\0';
}

extern "C" void launcher_model_commit(LauncherModel* m, TessilLauncherCSettings* out) {
  if (!m) return;
  // The whole record is copied by value. A null out only skips this copy; lm_persist_cart_rom
  // still runs.
  if (out) *out = m->settings;
  lm_persist_cart_rom(m);
}

namespace {
// The record's texts and byte blocks: their contents are not numbers a row shows.
struct ByteField {
  size_t offset, size;
};
// Offset and size both come from the member itself, so resizing a field needs no change here, and
// an array such as memcard_path is covered with all its slots.
#define CVX_BYTES(f) ByteField{offsetof(TessilLauncherCSettings, f), sizeof(TessilLauncherCSettings::f)}
// A new text or byte member of the settings must be added here. Left out, it would be merged four
// bytes at a time, and a text could come out as a mix of two.
const ByteField kByteFields[] = {
    CVX_BYTES(msu1_dir),       CVX_BYTES(bios_path),        CVX_BYTES(memcard_path),
    CVX_BYTES(audio_device),   CVX_BYTES(tpak_rom_path),    CVX_BYTES(tpak_save_path),
    CVX_BYTES(hdpack_dir),     CVX_BYTES(netplay_name),     CVX_BYTES(netplay_launch),
    CVX_BYTES(pad_key),        CVX_BYTES(solar_zip),        CVX_BYTES(solar_country),
    CVX_BYTES(reserved_7732),  CVX_BYTES(player_name),      CVX_BYTES(shader_path),
    CVX_BYTES(rom_patch_path), CVX_BYTES(rom_patch_output), CVX_BYTES(rom_patch_sha1),
    CVX_BYTES(rom_patch_crc),  CVX_BYTES(reserved_11090),   CVX_BYTES(renderer_id),
};
#undef CVX_BYTES
// Every other member is a 32-bit number (int32_t or float) on a 4-byte boundary, an array of them
// element by element: one word is one value a row edits.
static_assert(sizeof(TessilLauncherCSettings) % 4 == 0, "the record is a whole number of words");

// Tests for overlap, not just for the start. A field at offset 100 with 6 bytes covers 100 to 105,
// so the words at 100 and 104 both belong to it and the one at 108 does not.
bool in_byte_field(size_t offset) {
  for (const ByteField& f : kByteFields)
    if (offset + 4 > f.offset && offset < f.offset + f.size) return true;
  return false;
}
}  // namespace

// Undoes changes the launcher made to a value only in order to show it. A word of out that still
// equals shown was not edited and gets back the value from given. If given held 7 and shown 3, an
// untouched 3 returns as 7, while an edited 2 stays 2. Texts and byte blocks keep what out holds.
// Any null pointer makes the call do nothing.
extern "C" void launcher_settings_keep_unmoved(TessilLauncherCSettings* out, const TessilLauncherCSettings* shown,
                                               const TessilLauncherCSettings* given) {
  if (!out || !shown || !given) return;
  auto* o = reinterpret_cast<unsigned char*>(out);
  const auto* s = reinterpret_cast<const unsigned char*>(shown);
  const auto* g = reinterpret_cast<const unsigned char*>(given);
  for (size_t at = 0; at < sizeof *out; at += 4) {
    // The comparison is on bits, so floats need no special case and no tolerance: any change in
    // the stored value counts as an edit.
    if (in_byte_field(at) || std::memcmp(o + at, s + at, 4) != 0) continue;
    std::memcpy(o + at, g + at, 4);
  }
}
