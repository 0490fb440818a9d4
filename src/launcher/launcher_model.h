/* The launcher's state model: one fixed-size record the window layer allocates, built from the
 * host's game-info and settings records and edited by the screens every frame. No heap, no
 * window, no GL: every operation is a plain function that takes the model first, accepts a null
 * model (answering 0, false or an empty text), clamps instead of failing and truncates every text
 * to its fixed array. Problems are reported as texts in the model. */
#ifndef CVX_LAUNCHER_LAUNCHER_MODEL_H
#define CVX_LAUNCHER_LAUNCHER_MODEL_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#include "osd/launcher_records.h"
#include "launcher/launcher_netplay_table.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherModel LauncherModel;

/* The hotkeys panel's actions, one [KeyMap] key each: 0..20 of every console, then the PlayStation
 * game's own (analog mode, capture mark, mouse capture, port swap, scanlines) from 21 on. */
#define LAUNCHER_HOTKEY_COUNT 26

typedef struct LauncherPadButton {
  const char* name;
  int32_t id;
} LauncherPadButton;

typedef struct LauncherPadMode {
  int32_t mode;
  const char* label;
  int32_t button_count;
} LauncherPadMode;

/* What differs between the consoles the launcher library serves. */
typedef struct LauncherSystemProfile {
  const char* id;
  const char* display_name;
  const char* alt_id;
  const char* media_noun;
  const LauncherPadButton* pad_buttons;
  int32_t pad_button_count;
  const char* pad_image;
  const char* pad_image_analog;
  const char* pad_image_digital;
  int32_t max_players;
  int32_t flag_a;
  int32_t flag_b;
  const LauncherPadMode* pad_modes;
  int32_t pad_mode_count;
  int32_t flag_c;
  const int32_t* gamepad_bind_order;
  int32_t bind_order_params[2];
  int32_t has_tpak;
  int32_t memcard_tabs;
  int32_t memcard_tab_kind;
  int32_t memcard_count;
  int32_t (*memcard_value)(const LauncherModel* model, int32_t card);
  int32_t flags[17];
  int32_t ws_cells_offered;
  int32_t disc_system;
  int32_t (*verify)(LauncherModel* model, TessilLauncherCDiscVerify* result);
  int32_t verdict_flag;
  int32_t hotkey_mask;
  const char* const* dashboard_panels;
  const char* const* settings_panels;
  const char* const* controller_panels;
  const char* const* screen_kind_names;
  int32_t screen_kind_count;
  const char* const* file_patterns;
  int32_t file_pattern_count;
  const char* picker_label;
  const char* const* renderer_labels;
  int32_t audio_flag;
  const char* brand_image;
  const char* wordmark_image;
  int32_t backend_flag;
  int32_t fixed_sample_rate; /* the system's output rate cannot be chosen: no "Sample rate" row */
} LauncherSystemProfile;

/* The rows in the order system detection tries them (the PlayStation row comes third). */
extern const LauncherSystemProfile kSystemProfilePsx, kSystemProfileCdi, kSystemProfilePs2, kSystemProfileSnes,
    kSystemProfileN64, kSystemProfileGenesis, kSystemProfileGba, kSystemProfileNes, kSystemProfileGbc,
    kSystemProfileGb, kSystemProfileNds, kSystemProfile3do, kSystemProfile_smsgg, kSystemProfile_vb;

/* One Start-from entry found by the scan of save states and replays, copied by value. */
typedef struct LauncherStartEntry {
  int32_t kind;          /* 1 save-state slot, 2 replay file */
  int32_t slot;          /* save states 0..11; replays -1 */
  int32_t disc;          /* save states: the slot's disc scope (0 none); replays 0 */
  int32_t build;         /* 0 no verdict, 1 made by the running build, 2 by another build */
  int32_t from_power_on; /* replays: 1 when the replay starts at power-on */
  uint32_t frames;       /* replays: frame count */
  int64_t mtime;         /* modification time, seconds since 1970 UTC */
  char label[96];
  char path[512];
  char thumb_path[512]; /* file holding the thumbnail pixels; empty for none */
  uint32_t thumb_offset;
  int32_t thumb_width, thumb_height;
} LauncherStartEntry;

/* What the scan left out, returned beside the list. */
typedef struct LauncherStartScanStatus {
  uint32_t hash_known; /* 1 when the running build's code-generator hash was found */
  uint32_t not_listed_foreign;
  uint32_t not_listed_old_states;
  uint32_t not_listed_old_replays;
} LauncherStartScanStatus;

/* The model's own paths (the disc, its slots, their folder) hold any path the system can open
 * (PATH_MAX); a longer one is refused with a line, never cut to another path. A message that may
 * quote such a path (a job's or a mod operation's failure) holds it whole with room for its words. */
enum { LAUNCHER_MAX_DISCS = 8, LAUNCHER_MAX_START_ENTRIES = 48, LAUNCHER_PATH_MAX = 4096 };
enum { LAUNCHER_MESSAGE_MAX = LAUNCHER_PATH_MAX + 1024 };

struct LauncherModel {
  /* 1. Configuration copied from the game-info record. */
  const char* title;
  const char* region_label;
  const char* system_name;
  const char* rom_sidecar_name;
  uint8_t widescreen_offered, msu1_offered;
  const char* msu1_prompt;
  const char* msu1_patch_path;
  uint8_t msu1_patch_applicable, msu1_patch_applied, native_save_offered;
  const char* native_save_path;
  const char* (*native_save_path_for)(void* user, const char* rom_path);
  void* native_save_user;
  uint8_t solar_offered, resume_mode, mouse_button_binds, open_launcher_hotkey_offered,
      screenshot_hotkey_offered, integer_scale_offered, hd_pack_offered;
  const char* password_text_path;
  const void* password_extra_a;
  const char* password_save_path;
  const void* password_extra_b;
  int32_t password_save_size;
  int32_t password_offset;
  char password_text[128];
  uint8_t zapper_offered;
  uint8_t zapper_mouse_on, zapper_crosshair_on;
  uint16_t card_blocks_used[2];
  uint8_t card_fresh[2], card_flag[2], card_inspected[2];
  int32_t (*disc_verify)(const char* path, TessilLauncherCDiscVerify* out);
  void* reserved_f;
  const void* card_manager_ops;
  int32_t (*memcard_inspect)(const char* path, TessilLauncherCMemcard* out);
  int32_t (*bios_verify)(const char* path, TessilLauncherCBiosVerify* out);
  int32_t (*bios_verify_for_rom)(void* user, const char* bios_path, const char* rom_path,
                                 TessilLauncherCBiosVerify* out);
  void* bios_verify_user;
  uint8_t host_persists_paths;
  void (*persist_paths)(void* persist_user, const char* rom_path, const char* bios_path);
  int32_t (*persist_disc_set)(void* persist_user, const char* const* paths, int32_t count,
                              const char* bios_path, const char* joined_paths);
  void* persist_user;
  int32_t (*disc_prepare)(const char* in, char* out_path, int32_t out_size, char* error, int32_t error_size);
  TessilLauncherCJobFn disc_prepare_progress;
  int32_t (*bios_prepare)(const char* bios_path, char* error, int32_t error_size,
                          TessilLauncherCProgressFn progress, void* job);
  const char* bios_prepare_title;
  const char* bios_prepare_note;
  const char* bios_prepare_button;
  const char* bios_prepare_progress_text;
  const char* bios_ready_text;
  TessilLauncherCJobFn rebuild;
  TessilLauncherCJobFn pgo_optimize;
  TessilLauncherCJobFn fmv_timing_optimize;
  const char* prepare_action_label;
  const char* prepare_step_note;
  const char* prepare_step_title;
  const char* disc_prepare_progress_text;
  const char* disc_ready_text;
  const char* build_progress_text;
  const char* build_done_text;
  const char* pgo_progress_text;
  const char* pgo_done_text;
  const char* fmv_timing_progress_text;
  const char* fmv_timing_done_text;
  uint8_t prepare_uses_selected_file, build_after_prepare, restart_after_build,
      setup_media_required, toolchain_step;
  int32_t (*toolchain_present)(void);
  int32_t (*toolchain_ensure)(int32_t action, const char* zip_or_null, char* error, int32_t error_size,
                              TessilLauncherCProgressFn progress, void* job);
  int32_t (*toolchain_versions)(char* a, int32_t a_size, char* b, int32_t b_size);
  const char* (*toolchain_status)(void);
  uint8_t media_confirmed, disc_refusal_kept;
  char prepared_path[LAUNCHER_PATH_MAX];
  uint8_t handover_requested;
  const char* boxart_path;
  char base_dir[LAUNCHER_PATH_MAX];
  const char* cover_url_template;
  int32_t pak_port_count;
  int32_t (*tpak_inspect)(const char* cartridge_path, const char* save_path_or_null, void* record_152);
  uint8_t tpak_info[4][152];
  uint8_t tpak_inspected[4];
  uint8_t tpak_offered;
  uint8_t tpak_file_present[8]; /* cartridge readable per port (0..3), save readable (4..7) */
  const char* const* audio_devices;
  int32_t audio_device_count;
  const char* const* renderer_labels;
  int32_t renderer_count;
  const char* const* renderer_ids;
  const char* renderer_note;
  const char* const* internal_resolution_labels;
  const int32_t* internal_resolution_values;
  int32_t internal_resolution_count;
  const char* internal_resolution_note;
  uint8_t render_pipeline_offered, smooth_motion_hidden, linear_filter_hidden, binding_list_hidden,
      mouse_offered, mouse_pair_offered, guncon_offered, negcon_offered, gyro_offered,
      scaling_filter_offered, affine_smoothing_offered, frame_blend_offered, run_ahead_offered,
      is_playstation, replay_offered;
  const char* replay_tooltip;
  uint8_t shader_offered, netplay_available, in_netplay_views;
  void (*lobby_view_hook)(int32_t entering, int32_t view);
  const char* const* netplay_modes;
  int32_t netplay_mode_count;
  uint8_t setup_offered;
  TessilLauncherCNetplayCallbacks* netplay;
  TessilLauncherCModProvider* mod_provider;
  int32_t (*rom_accepted)(const char* path_or_null);
  uint8_t rom_patch_state[361];
  uint8_t rom_patch_offered;
  const char* rom_patch_label;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;
  char rom_patch_work_message[256];
  char rom_patch_work_path[LAUNCHER_PATH_MAX]; /* path of the patched copy of the game file, empty: none */
  char rom_patch_work_sha1[41];
  int32_t (*describe_unknown)(void* user, const void* data, uint64_t size, char* out, int32_t out_size);
  void* describe_unknown_user;
  int32_t (*rom_read)(void* user, const char* path, const void** data, uint64_t* size, char* error,
                      int32_t error_size);
  void (*rom_release)(void* user, const void* data);
  void* rom_read_user;
  uint8_t pad_modes_offered, pad_mode_selectable;
  int32_t fixed_pad_mode;
  uint8_t controller_panel_hidden;
  int32_t aspect_mask;
  uint8_t window_size_offered, renderer_offered, internal_resolution_offered,
      automatic_quality_offered, antialiasing_offered, texture_filter_offered;
  const char* const* texture_filter_labels;
  const int32_t* texture_filter_values;
  int32_t texture_filter_count;
  uint8_t fmv_filter_offered, screen_kind_offered, scanlines_offered;
  const char* const* game_file_patterns;
  int32_t game_file_pattern_count;
  const char* game_file_filter_label;
  uint8_t frame_interpolation_offered;
  int32_t interpolation_rate_limit;
  uint8_t spu_hq_offered, rewind_offered, vsync_offered, adaptive_vsync_offered, skip_fmv_offered,
      reserved_a, bios_offered;
  const char* bios_file_label;
  const char* const* bios_file_patterns;
  int32_t bios_file_pattern_count;
  const char* bios_file_filter_label;
  uint8_t deadzone_steps, identity_offered;
  const char* identity_text;
  const char* media_noun;
  const char* const* language_labels;
  int32_t language_count;
  const LauncherSystemProfile* profile;
  /* The rest of the record's configuration the model keeps. */
  int32_t players;
  uint32_t rom_crc32;
  uint8_t rom_crc32_set;
  const uint8_t (*rom_sha256)[32];
  int32_t rom_sha256_count;
  const char* const* rom_sha1;
  int32_t rom_sha1_count;
  const TessilLauncherCKnownDump* known_dumps;
  int32_t known_dump_count;
  const char* identify_hint;
  const char* const* aspect_labels;
  int32_t aspect_label_count;
  const char* const* display_layout_labels;
  int32_t display_layout_count;
  uint8_t adaptive_view_offered;
  int32_t assist_count;
  int32_t assist_capture_index;
  int32_t assist_default_keys[16];
  int32_t assist_default_pad[16];
  int32_t fast_forward_min, fast_forward_max, fast_forward_scale;
  uint8_t binds_in_settings;
  const TessilLauncherCFixedController* fixed_controller;
  uint8_t player_port_mask;
  int32_t netplay_room_size;
  int32_t memcard_slots;
  uint8_t assist_pad_offered, virtual_stylus_offered;
  uint8_t assist_tools_offered; /* the host offers Assist Tools: no keyboard adapter (bindings) */

  /* 2. Game-file state. */
  uint8_t rom_loaded;
  char rom_path[LAUNCHER_PATH_MAX];
  char rom_sha1_hex[41];
  char rom_file_name[256]; /* the last component whole: a file name is at most 255 bytes */
  char rom_size_text[48];
  uint8_t reserved_gap[64];
  uint8_t rom_crc_match, rom_sha256_match, rom_sha1_match;
  int32_t rom_verdict; /* 0 none, 1 verified, 2 not verified, 3 wrong, 4 unknown, 5 archive, 6 unreadable */
  char rom_sha256_hex[65];
  char rom_crc32_hex[9];
  char rom_identified_as[128];
  char rom_message[LAUNCHER_MESSAGE_MAX];

  /* 3. Disc set. */
  const TessilLauncherCDisc* discs;
  int32_t disc_count;
  int32_t disc_selected;
  char disc_paths[LAUNCHER_MAX_DISCS][LAUNCHER_PATH_MAX];
  char disc_labels[LAUNCHER_MAX_DISCS][32];

  /* 4. Disc identity from the host's disc check. */
  char disc_serial[16];
  char disc_region[8];
  uint8_t disc_recognised;
  int32_t disc_verdict;
  int32_t disc_verdict_extra;
  int32_t disc_exact_match;
  char disc_fingerprint[65];
  char disc_note[160];
  int32_t disc_reserved;
  int32_t disc_serial_verdict;
  char disc_expected_serial[96];

  /* 5. */
  uint8_t rom_locked;
  const char* artwork_dir;
  uint8_t quick_mods_offered;
  char disc_note_shown[256];
  int32_t disc_note_repeats;

  /* 6. Settings: the copy the screens edit and the host's defaults. */
  TessilLauncherCSettings settings;
  TessilLauncherCSettings settings_defaults;
  uint8_t settings_defaults_present;

  /* 7. View and exit. */
  int32_t view;         /* 0 Dashboard .. 9; 3, 7, 8, 9 are the netplay views */
  int32_t exit_request; /* 0 none, 1 play, 2 close, 3 restart */
  int32_t config_seat;

  /* 8. Players and the Start-from entries. */
  int32_t player_tab;
  int32_t card_tab;
  LauncherStartEntry start_entries[LAUNCHER_MAX_START_ENTRIES];
  LauncherStartScanStatus start_status;
  int32_t start_count;
  int32_t start_selected;

  /* 9. Confirmations and first-run setup. */
  uint8_t skip_confirm_open, pgo_confirm_open, fmv_timing_confirm_open, setup_active;
  int32_t setup_toolchain_done;
  uint8_t toolchain_auto_download, toolchain_use_system, toolchain_ok, toolchain_versions_known,
      toolchain_keep_current;
  char toolchain_version_a[64];
  char toolchain_version_b[64];
  char toolchain_zip_path[LAUNCHER_PATH_MAX];

  /* 10. BIOS state. */
  uint8_t bios_usable, bios_identity_unknown, bios_needs_prepare, builtin_bios_usable;
  char bios_status[256];
  uint8_t bios_not_needed, bios_error_shown, bios_confirm_open;
  char bios_pending_path[512];
  uint8_t setup_left_for_bios, bios_restore_pending;
  char bios_previous_path[512];
  uint8_t bios_play_prompt_open;

  /* 11. Setup job display. */
  uint8_t job_running;
  int32_t launch_state; /* 0 idle, 1 requested, 2 announced, 3 launching */
  float job_pulse;
  float job_progress;
  char job_title[128];
  char job_text[256];
  char job_error[LAUNCHER_MESSAGE_MAX];
  char job_error_revealed[LAUNCHER_MESSAGE_MAX];
  int32_t job_error_reveal_count;

  /* 11b. Netplay screens' shared state (all zero at start): the mode (1 LAN / Direct IP,
   * 2 online), the status line, the player-name and host modals' flags and error lines, the
   * moderation list and report modal, and the lobby chat's input. */
  int32_t netplay_mode;
  char np_status[256]; /* holds the longest host error text whole */
  char np_name_error[128];
  uint8_t np_name_modal_open, np_name_prompted;
  char np_host_error[128];
  uint8_t np_host_modal_open;
  uint8_t np_moderation_open;
  uint8_t np_report_open;
  char np_report_message_id[40];
  char np_report_name[64];
  int32_t np_report_reason;
  char np_report_note[512];
  char np_report_error[160];
  char np_lobby_chat_input[256];
  uint32_t np_lobby_chat_seen;
  bool np_lobby_chat_refocus;

  /* 11c. The lobby room (all zero at start but for the match settings' defaults): how the room is
   * reached (a direct-address room and its host:port, the lobby server, this PC's public address
   * asked once, the relay text), the room-size cache, the match settings with the player's
   * manual choices, and the Lobby Settings and Lobby Mods modals' flags. */
  uint8_t np_direct_room;
  char np_room_address[96];
  char np_lobby_url[256];
  uint8_t np_list_requested;
  int32_t np_room_size;
  uint8_t np_rollback;
  int32_t np_input_delay, np_input_prediction;
  uint8_t np_manual_delay, np_manual_prediction;
  uint8_t np_lobby_settings_open, np_lobby_mods_open;
  char np_public_ip[64];
  uint8_t np_public_ip_fetched;
  char np_relay_info[200];

  /* 12. Netplay screens, restore confirmation, binding capture and binding texts. */
  char netplay_display_name[64];
  char netplay_lobby_name[256];
  char netplay_port_text[8];
  char netplay_status[32];
  char netplay_host[64];
  uint8_t netplay_view_flag;
  char netplay_autostart_message[96];
  uint8_t restore_confirm_open;
  int32_t pad_device_index[8];
  char pad_device_name[8][64];
  uint8_t capture_active;
  int32_t capture_index, capture_slot;
  uint8_t capture_pad, map_all_active, map_all_pad;
  int32_t map_all_step;
  uint8_t capture_mouse_ok, camera_capture_active;
  int32_t camera_capture_index;
  uint8_t capture_assist, hotkey_capture_active;
  int32_t hotkey_capture_index;
  char key_bind_text[8][24][32];
  char key_bind_text2[8][24][32];
  char pad_bind_text[8][24][32];
  char pad_bind_text2[8][24][32];
  char camera_key_text[12][32];
  char hotkey_text[LAUNCHER_HOTKEY_COUNT][32];
  int32_t last_value;

  /* 13. Shortcut presentation from the game-info record: the labels (assist_count of them, null
   * when the host gives none), whether they are the host's Assist Tools controls, and the host's
   * text for controller-only shortcuts (null when none). */
  const char* const* assist_labels;
  uint8_t assist_controls;
  const char* assist_description;

  /* 14. Mod screens: the status line all mod screens and the launch path share, the search text
   * shared by the packages and features screens, the selected package and feature (provider
   * order), and the Mods view's page choice (packages instead of features). */
  char mod_status[LAUNCHER_MESSAGE_MAX];
  char mod_search[96];
  int32_t mod_package_selected;
  int32_t mod_feature_selected;
  uint8_t mod_show_packages;

  /* 15. The aspect row's presentation from the game-info record: the experimental mark, the row
   * title and its tooltip (null or empty: none). */
  uint8_t aspect_experimental;
  const char* aspect_row_label;
  const char* aspect_row_tooltip;

  /* 16. The lobby browser and its dialogs (Host Lobby, Player Name, automatch, lobby password,
   * network settings; the room fields they share with the lobby are in 11c). The lobby password
   * lives only here: it is never logged or written. */
  int32_t np_selected_lobby;     /* -1 none */
  char np_lobby_url_edit[256];   /* the Network Settings dialog's edit text */
  uint8_t np_network_settings_open;
  char np_host_ip[64];           /* advertised hosting address; "Detecting..." until the first refresh */
  char np_preferred_ip[64];      /* the address the player picked */
  char np_host_port[16];
  TessilLauncherCNetplayAddress np_host_addresses[8];
  int32_t np_host_address_count;
  char np_name_edit[64];
  uint8_t np_join_password_open;
  char np_join_password[64];
  char np_join_status[160];
  char np_lobby_name[96];
  char np_lobby_password[64];
  uint8_t np_host_lan;
  int32_t np_max_players;
  uint8_t np_automatch_open, np_match_popup_shown;
  char np_server_chat_input[256];
  uint32_t np_server_chat_seen;
  bool np_server_chat_refocus;
  /* The "Join Direct" dialog: its flag, the host's address and port ("7777" at start), the
   * optional password (memory only, wiped when the dialog closes) and the status line. */
  uint8_t np_direct_open;
  char np_direct_host[64];
  char np_direct_port[16];
  char np_direct_password[64];
  char np_direct_status[200];

  /* 17. What the host could not use of the player's files this start (a settings or binding file
   * it set aside), shown above every view until the player dismisses it; lines apart by "\n". */
  char host_notice[4096];
};

/* ---- Initialisation and commit ---------------------------------------------------------- */
void launcher_model_init(LauncherModel* model, const TessilLauncherCSettings* settings,
                         const TessilLauncherCGameInfo* game_info, const char* initial_path);
void launcher_model_commit(LauncherModel* model, TessilLauncherCSettings* settings_out);
/* After a commit: every number of `settings_out` the player left as the window showed it
 * (`shown`, the record after the load normalisation) goes back to what the host handed over
 * (`given`), so a value the rows cannot hold (a window width off the list, a deadzone between
 * two steps) reaches the host unchanged and only what the player moved differs from `given`.
 * Texts and byte fields are left as committed. */
void launcher_settings_keep_unmoved(TessilLauncherCSettings* settings_out, const TessilLauncherCSettings* shown,
                                    const TessilLauncherCSettings* given);
int lps_streq_ci(const char* a, const char* b);
/* Adds a line to the host notice (cut where the buffer ends); null or empty adds nothing. */
void launcher_model_add_notice(LauncherModel* model, const char* text);
void launcher_model_dismiss_notice(LauncherModel* model);

/* ---- Game file and disc slots ------------------------------------------------------------ */
void launcher_model_set_rom(LauncherModel* model, const char* path);
const char* launcher_model_rom_path(const LauncherModel* model);
const char* launcher_model_effective_rom_path(const LauncherModel* model);
int launcher_model_rom_verified(const LauncherModel* model);
int launcher_model_rom_has_fingerprint(const LauncherModel* model);
int launcher_model_rom_headline(const LauncherModel* model, char* buf, size_t size);
int launcher_model_rom_report(const LauncherModel* model, char* buf, size_t size);

int launcher_model_disc_count(const LauncherModel* model);
int launcher_model_disc_selected(const LauncherModel* model);
int launcher_model_disc_number(const LauncherModel* model, int i);
const char* launcher_model_disc_label(LauncherModel* model, int i);
const char* launcher_model_disc_path(const LauncherModel* model, int i);
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int i);
int launcher_model_disc_ready(const LauncherModel* model, int i);
int launcher_model_discs_ready_count(const LauncherModel* model);
void launcher_model_select_disc(LauncherModel* model, int i);
void launcher_model_set_disc_path(LauncherModel* model, int i, const char* path);
int launcher_model_autofill_sibling_discs(LauncherModel* model);

int launcher_model_disc_serial_ok(const LauncherModel* model);
int launcher_model_disc_serial_refused(const LauncherModel* model);
const char* launcher_model_disc_note(const LauncherModel* model, char* buf, size_t size, int* out_is_serial);
int launcher_model_disc_note_reveal(LauncherModel* model);

/* ---- BIOS ------------------------------------------------------------------------------- */
void launcher_model_refresh_bios_status(LauncherModel* model);
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
int launcher_model_bios_applies(const LauncherModel* model);
int launcher_model_bundled_bios_offered(const LauncherModel* model);
int launcher_model_bios_missing(const LauncherModel* model);
int launcher_model_setup_bios_blocks_generate(const LauncherModel* model);
int launcher_model_bios_blocks_play(const LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
int launcher_model_bios_prepare_available(const LauncherModel* model);
const char* launcher_model_bios_prepare_title(const LauncherModel* model);
const char* launcher_model_bios_prepare_note(const LauncherModel* model);
const char* launcher_model_bios_prepare_button(const LauncherModel* model);
int launcher_model_setup_needs_bios_regen(const LauncherModel* model);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
int launcher_model_can_start_bios_regen(const LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);
int launcher_model_setup_media_confirm_only(const LauncherModel* model);

/* ---- Launch state, views and Start-from ------------------------------------------------- */
void launcher_model_launch_request(LauncherModel* model);
int launcher_model_launch_announced(const LauncherModel* model);
int launcher_model_launch_due(LauncherModel* model);
void launcher_model_launch_finish(LauncherModel* model, int ok);
void launcher_model_set_view(LauncherModel* model, int view);
void launcher_model_select_start(LauncherModel* model, int i);
int launcher_model_can_finish_setup(const LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);
int launcher_model_can_open_mods(const LauncherModel* model);
int launcher_model_netplay_disc_ok(const LauncherModel* model);
float launcher_model_scroll_into_view(float top, float bottom, float view_top, float view_bottom, float margin);

int launcher_model_start_from_available(const LauncherModel* model);
void launcher_model_set_start_entries(LauncherModel* model, const LauncherStartEntry* entries, int count,
                                      const LauncherStartScanStatus* status);
int launcher_model_start_count(const LauncherModel* model);
const LauncherStartEntry* launcher_model_start_entry(const LauncherModel* model, int index);
int launcher_model_start_selected(const LauncherModel* model);
void launcher_model_start_sync(LauncherModel* model);
int launcher_model_start_handover(const LauncherModel* model, int* slot_out, const char** path_out);

/* ---- Player-side operations the initialisation needs ------------------------------------ */
int launcher_model_pak_ports(const LauncherModel* model);
void lm_inspect_tpak(LauncherModel* model, int port);
void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
int launcher_model_memcard_blocks_used(const LauncherModel* model, int slot);
void launcher_model_password_reload(LauncherModel* model);

/* ---- Players, sources and binding capture ------------------------------------------------ */
extern const int32_t kPsxGamepadBindOrder[24];
int launcher_model_visible_player_count(const LauncherModel* model);
int launcher_model_player_tabs(const LauncherModel* model);
int launcher_model_player_tab(const LauncherModel* model);
void launcher_model_set_player_tab(LauncherModel* model, int tab);
int launcher_model_controller_port(const LauncherModel* model, int tab);
const TessilLauncherCFixedController* launcher_model_fixed_controller(const LauncherModel* model, int port);
int launcher_model_dashboard_tabbed(const LauncherModel* model);
int launcher_model_multitap_available(const LauncherModel* model);
int launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int launcher_model_multitap_analog_available(const LauncherModel* model);
int launcher_model_multitap_analog_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);
int launcher_model_mouse_source_available(const LauncherModel* model);
int launcher_model_guncon_source_available(const LauncherModel* model);
int launcher_model_negcon_mode_available(const LauncherModel* model);
void launcher_model_cycle_player_src(LauncherModel* model, int seat);
void launcher_model_set_source(LauncherModel* model, int seat, int kind, int pad_number, const char* device_name,
                               const char* pad_key);
void launcher_model_set_primary_source(LauncherModel* model, int kind, int pad_number, const char* device_name,
                                       const char* pad_key);
void launcher_model_set_mouse_source(LauncherModel* model, int on);
void launcher_model_set_pad_mode(LauncherModel* model, int seat, int mode);
int launcher_model_active_button_count(const LauncherModel* model, int seat);
int launcher_model_source_is_pointer(int kind);
const char* launcher_model_player_src_label(const LauncherModel* model, int seat);
int launcher_model_mouse_pair_available(const LauncherModel* model);
int launcher_model_mouse_pair_port(const LauncherModel* model);
int launcher_model_mouse_pair_pad_seat(const LauncherModel* model);
void launcher_model_set_mouse_pair_port(LauncherModel* model, int port);
void swap_seats_0_1(LauncherModel* model);
void launcher_model_deadzone_delta(LauncherModel* model, int seat, int delta);
void launcher_model_set_deadzone(LauncherModel* model, int seat, int value);
float launcher_model_set_mouse_sensitivity(LauncherModel* model, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, int index, int button);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value);
void launcher_model_begin_capture(LauncherModel* model, int button);
void launcher_model_begin_capture_slot(LauncherModel* model, int button, int slot);
void launcher_model_begin_pad_capture(LauncherModel* model, int button);
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);
void launcher_model_begin_assist_capture(LauncherModel* model, int index, int pad);
void launcher_model_set_captured_key(LauncherModel* model, int code);
void launcher_model_set_captured_pad(LauncherModel* model, int code);
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* model, int action, int button);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int index);
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int index);
void launcher_model_cancel_camera_capture(LauncherModel* model);
void launcher_model_reset_player_bindings(LauncherModel* model, int seat);
void launcher_model_reset_assist_bindings(LauncherModel* model);
int launcher_model_memcard_slot_count(const LauncherModel* model, int n);
void launcher_model_toggle_memcard(LauncherModel* model, int slot);
int launcher_model_card_tabs(const LauncherModel* model);
int launcher_model_card_tab(const LauncherModel* model);
void launcher_model_set_card_tab(LauncherModel* model, int tab);
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);
int launcher_model_disc_refused_by_setup(const LauncherModel* model);
int launcher_model_virtual_stylus_available(const LauncherModel* model);
int launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);
int launcher_model_netplay_room_max_players(const LauncherModel* model, int flag);
const char* launcher_model_relay_error_text(const char* code, int flag);

/* ---- Setup jobs ------------------------------------------------------------------------- */
/* Each start is ignored while a job runs; 1 when a job was started. */
int launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
int launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
int launcher_model_begin_bios_prepare(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
int launcher_model_can_advance_toolchain(const LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
/* Called every frame: takes progress over and, once the job has ended, its result. */
void launcher_model_poll_prepare_disc(LauncherModel* model);
int launcher_model_setup_error_reveal(LauncherModel* model);
/* Queues the import of a file the player chose for a mod feature's resource (job kind 6, run by
 * the provider's `feature_resource_import`); the worker starts at the frame's end through
 * `launcher_model_start_pending_mod_import`. `option_id` is the third id handed to the provider
 * (the screens send the feature's package id). Refusals go to `mod_status`. 1 when queued. */
int launcher_model_import_mod_resource(LauncherModel* model, const char* feature_id, const char* resource_id,
                                       const char* option_id, const char* source_path);
void launcher_model_start_pending_mod_import(LauncherModel* model);
/* Stores the file or folder the player chose as a mod feature's resource through the provider's
 * `feature_resource_set_path`. `mod_status` then says "<label> verified" only when the provider
 * checked it and it passed (a texture pack folder), "<label> selected" when it only stored it, or
 * the provider's verdict or error. 1 when stored. */
int launcher_model_set_mod_resource_path(LauncherModel* model, const char* package_id, const char* feature_id,
                                         const char* resource_id, const char* label, const char* path);
/* Installs the package archive the player chose through the provider's `install` entry (which
 * also selects the installed version). On success `mod_status` reads `installed_text`; on a
 * refusal it holds the provider's error. 1 when installed. */
int launcher_model_install_mod_package(LauncherModel* model, const char* archive, const char* installed_text);
/* The progress function handed to the host's job callbacks (any thread). */
void prep_progress_cb(void* job, float progress, const char* text);

/* ---- Memory card, PLAY gate and the other consoles' features ----------------------------- */
void launcher_model_new_memcard(LauncherModel* model, int slot, const char* path);
int launcher_model_can_launch(const LauncherModel* model);

void tessil_launcher_set_n64_pak_options(int32_t count, int32_t* table);
int launcher_model_n64_pak_options(void);
int launcher_model_tpak_enabled(const LauncherModel* model, int port);
int launcher_model_n64_pak_kind(const LauncherModel* model, int port);
void launcher_model_set_n64_pak_kind(LauncherModel* model, int port, int kind);
void launcher_model_toggle_tpak(LauncherModel* model, int port);
void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int port);
void launcher_model_refresh_tpak_files(LauncherModel* model);
int launcher_model_tpak_file_readable(const char* path);
int launcher_model_tpak_blocking_port(const LauncherModel* model);

const char* launcher_model_native_save_path(const LauncherModel* model);
long long launcher_native_save_size(const char* path);
void launcher_model_import_sram(LauncherModel* model, const char* source);
void launcher_model_clear_sram(LauncherModel* model);

void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* dir);
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);

void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int on);
void launcher_model_set_solar_manual_step(LauncherModel* model, int step);
void launcher_model_set_solar_full_sun(LauncherModel* model, int value);

void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* dir);
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* model);

void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
int launcher_model_prepare_rom_patch(LauncherModel* model);

void launcher_model_password_commit(LauncherModel* model, const char* text);

#ifdef __cplusplus
}
#endif

#endif
