/* The C records the launcher library exchanges with its host: the game-info record (what the
 * game is and which host operations exist), the settings record (the player's choices, copied
 * whole across the boundary) and the small records they point to or that host checks fill.
 *
 * The layouts are a binary interface shared with hosts built separately: little-endian, natural
 * alignment, 8-byte pointers. Every size and offset is asserted below so that a field added in
 * the wrong place fails the build instead of shifting every host's view of the record.
 * Declared here, below the launcher, because the in-game menu exchanges the same records with the
 * host. */
#ifndef CVX_OSD_LAUNCHER_RECORDS_H
#define CVX_OSD_LAUNCHER_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The name is introduced ahead of its definition because the game-info record comes first and
   points to a settings record through `defaults`. C needs the typedef before that use; the pointer
   takes 8 bytes whether or not the layout behind it is known yet. */
typedef struct TessilLauncherCSettings TessilLauncherCSettings;
/* Owned by the netplay screens and the mod runtime; only their pointers sit in the record. */
typedef struct TessilLauncherCNetplayCallbacks TessilLauncherCNetplayCallbacks;
typedef struct TessilLauncherCModProvider TessilLauncherCModProvider;

/* One disc of the game's set. */
typedef struct TessilLauncherCDisc {
  /* Four bytes of padding follow, since label is a pointer and must start at a multiple of 8. With
     0 here, the second entry of the set (position 1) is shown as disc 2. */
  int32_t number;           /* shown disc number; 0 or less: position + 1 */
  const char* label;        /* null or empty: "Disc %d" */
  const char* default_path; /* expected path or file name of the disc */
} TessilLauncherCDisc;

/* One known dump of the game file; digests are hexadecimal, compared without regard to case. */
typedef struct TessilLauncherCKnownDump {
  const char* name;
  /* Text, unlike the raw 32-byte digests in the game-info record. In hexadecimal a SHA-256 takes
     64 characters, a SHA-1 40 and a CRC-32 8; since case is ignored, "AB" and "ab" stand for the
     same byte. */
  const char* sha256;
  const char* sha1;
  const char* crc32;
  /* A dump can be listed with 0 here, so a digest match alone does not say that the file is
     accepted. */
  int32_t accepted;
  const char* note;
} TessilLauncherCKnownDump;

/* Filled by the host's disc check; the launcher zeroes it before the call. */
typedef struct TessilLauncherCDiscVerify {
  /* The texts in this record are arrays inside it and not pointers, so the host writes straight
     into the launcher's memory and nothing has to be freed afterwards. The sizes include the
     terminating zero: serial takes at most 15 characters, region at most 7. */
  char serial[16];
  char region[8];
  int32_t recognised;
  /* Because the record is zeroed first, a check that returns early without setting this leaves 0,
     which stays distinct from a refusal (3). */
  int32_t verdict;        /* 0 none, 1 accepted, 2 accepted with a warning, 3 refused */
  int32_t verdict_extra;
  int32_t exact_match;
  /* Room for 64 characters and the terminator. The odd length makes note start at the odd offset
     105, which char data permits. */
  char fingerprint[65];
  char note[160];
  int32_t reserved;
  int32_t handover;
  int32_t serial_verdict; /* 2: not the serial the game needs */
  /* Much larger than serial, so a copy between the two must be bounded by the size of the target:
     96 bytes here, 16 there. */
  char expected_serial[96];
} TessilLauncherCDiscVerify;

/* Filled by the host's BIOS check; zeroed by the launcher before each call. */
typedef struct TessilLauncherCBiosVerify {
  /* Starts at 0 through the zeroing, so a check that gives up before writing here leaves the file
     marked as not usable. */
  int32_t usable;
  int32_t identity_unknown;
  /* Written in place by the host: up to 159 characters and the terminator fit. If the host leaves
     it alone it reads as empty text. */
  char message[160];
  int32_t needs_prepare;
  int32_t bios_not_needed;
} TessilLauncherCBiosVerify;

/* Filled by the host's memory-card inspection; zeroed by the caller. */
typedef struct TessilLauncherCMemcard {
  int32_t formatted;
  int32_t used_blocks;
  /* One byte per block, with valid indexes 0 to 14. used_blocks is stored separately, so a host
     that fills both must keep the count and these bytes in agreement. */
  uint8_t block_used[15];
} TessilLauncherCMemcard;

/* The game-info record reaches this one through its last field, a pointer to const. That const
   covers this record alone: device_selected and gain_db point to plain int32_t, so the values
   behind them can still be written. */
typedef struct TessilLauncherCFixedController {
  int32_t port;
  const char* title;
  const char* description;
  const char* note;
  const char* image;
  const char* device_heading;
  /* Has device_count entries, so a valid device index runs from 0 to device_count - 1, and with a
     count of 0 there is no entry to read. */
  const char* const* device_labels;
  int32_t device_count;
  /* A pointer and not a value: a choice stored through it lands in a variable outside this record,
     which must therefore live as long as the record is in use. */
  int32_t* device_selected;
  /* Opaque value meant for the first argument of test, which lets the callback find its own data
     without a global. Set the two together. */
  void* test_user;
  /* `state` has no type here, so caller and callback must agree on what it points to; the compiler
     cannot check it. */
  void (*test)(void* test_user, int32_t action, int32_t device, void* state);
  int32_t* gain_db;
} TessilLauncherCFixedController;

/* Progress function the long host jobs report through. */
typedef void (*TessilLauncherCProgressFn)(void* job, float progress, const char* text);
/* Four fields of the game-info record share this shape: disc_prepare_progress, rebuild,
   pgo_optimize and fmv_timing_optimize. Changing a parameter here therefore changes the binary
   call of all four. The output path and the error text go into buffers passed in with their sizes,
   which bound what may be written, terminator included. `job` is the opaque value that the
   progress function takes as its first argument, so an implementation passes it on unchanged. */
typedef int32_t (*TessilLauncherCJobFn)(const char* in, char* out_path, int32_t out_size, char* error,
                                        int32_t error_size, TessilLauncherCProgressFn progress,
                                        void* job);

/* The record holds 4-byte numbers, 8-byte counts and pointers, and a single one-byte field near
   the end. It carries no size or version of its own, so agreement between host and launcher rests
   on the compile-time checks below. Texts, tables and functions are reached through pointers:
   copying the record copies the pointers and not what they refer to, so those targets must outlive
   every copy in use. */
typedef struct TessilLauncherCGameInfo {
  const char* title;
  const char* region_label;
  uint32_t rom_crc32;
  /* Says whether rom_crc32 holds a value. A separate flag is needed because 0 is itself a possible
     CRC-32 and cannot double as "not given". */
  int32_t rom_crc32_set;
  /* Points to the first of rom_sha256_count digests of 32 raw bytes each, stored back to back.
     Indexing steps by 32 bytes, so rom_sha256[2] begins at byte 64. rom_sha1 is built differently:
     an array of string pointers that steps by 8. */
  const uint8_t (*rom_sha256)[32];
  /* A 64-bit count, as is rom_sha1_count, while the later counts in this record are int32_t.
     Narrowing it would leave rom_sha1 at offset 40 thanks to padding, so the offset checks would
     not notice, yet the two sides would disagree on the width. */
  uint64_t rom_sha256_count;
  const char* const* rom_sha1;
  uint64_t rom_sha1_count;
  int32_t widescreen_offered;
  int32_t max_players;
  int32_t msu1_offered;
  const char* msu1_prompt;
  const char* msu1_patch_path;
  const char* native_save_path;
  const char* system_name;
  const char* system_id;
  const char* key_binds_path;
  const char* pad_binds_path;
  int32_t pad_modes_offered;
  int32_t pad_mode_selectable;
  int32_t fixed_pad_mode;
  int32_t controller_panel_hidden;
  int32_t aspect_mask;
  int32_t window_size_offered;
  int32_t renderer_offered;
  int32_t internal_resolution_offered;
  int32_t antialiasing_offered;
  int32_t texture_filter_offered;
  int32_t screen_kind_offered;
  int32_t frame_interpolation_offered;
  int32_t spu_hq_offered;
  int32_t skip_fmv_offered;
  int32_t reserved_a;
  /* Keeps bios_offered at 192. Without it bios_offered would move to 188 and deadzone_steps to
     192, while media_noun, being a pointer, would still be aligned up to 200: two shifted fields
     in the middle of a record that otherwise looks right. */
  int32_t pad_188_; /* a hole that natural alignment would not make */
  int32_t bios_offered;
  int32_t deadzone_steps;
  const char* media_noun;
  /* The length is kept apart in language_count, so a reader stops at the count and does not look
     for an end marker. The other label tables in this record follow the same pattern of a pointer
     to string pointers plus a count. */
  const char* const* language_labels;
  int32_t language_count;
  /* The answer comes back in two parts, the return value and the record behind `out`. The function
     gets no user pointer, so a host that needs its own context here must reach it some other way. */
  int32_t (*disc_verify)(const char* path, TessilLauncherCDiscVerify* out);
  int32_t (*memcard_inspect)(const char* path, TessilLauncherCMemcard* out);
  const char* boxart_path;
  const char* const* aspect_labels;
  int32_t aspect_label_count;
  int32_t aspect_experimental;
  const char* const* audio_devices;
  int32_t audio_device_count;
  const char* const* renderer_labels;
  int32_t renderer_count;
  /* There is no second count: renderer_count stands between the labels and these ids, so a host
     that supplies both tables must make them equally long and in the same order. */
  const char* const* renderer_ids;
  const char* renderer_note;
  int32_t pak_port_count;
  /* The result record is passed as an untyped pointer, so the compiler does not check its layout
     as it does for the disc, BIOS and memory-card records. As its name says, the save path may be
     null and an implementation must test it before use. */
  int32_t (*tpak_inspect)(const char* cartridge_path, const char* save_path_or_null, void* record_152);
  int32_t binding_list_hidden;
  int32_t mouse_offered;
  int32_t integer_scale_offered;
  int32_t hd_pack_offered;
  const char* password_text_path;
  const void* password_extra_a;
  const char* password_save_path;
  const void* password_extra_b;
  int32_t password_save_size;
  int32_t password_offset;
  int32_t zapper_offered;
  int32_t solar_offered;
  int32_t adaptive_view_offered;
  int32_t netplay_offered;
  TessilLauncherCNetplayCallbacks* netplay;
  int32_t netplay_autostart;
  const char* netplay_autostart_text;
  int32_t force_setup;
  /* Judges the BIOS file by its path alone. bios_verify_for_rom, further down, fills the same
     record but is also given the ROM path and a user pointer. */
  int32_t (*bios_verify)(const char* path, TessilLauncherCBiosVerify* out);
  /* Takes the same first five arguments as a TessilLauncherCJobFn but no progress function and no
     `job`, so it cannot report how far it has come. disc_prepare_progress is the form that can. */
  int32_t (*disc_prepare)(const char* in, char* out_path, int32_t out_size, char* error, int32_t error_size);
  const char* prepare_action_label;
  const char* prepare_step_note;
  const char* rom_sidecar_name;
  void (*persist_paths)(void* persist_user, const char* rom_path, const char* bios_path);
  /* One pointer for two callbacks: both persist_paths and persist_disc_set name it as their first
     parameter. Changing what it points to affects both. */
  void* persist_user;
  TessilLauncherCModProvider* mod_provider;
  int32_t gyro_offered;
  int32_t scaling_filter_offered;
  int32_t affine_smoothing_offered;
  const char* const* display_layout_labels;
  int32_t display_layout_count;
  int32_t prepare_uses_selected_file;
  const char* prepare_step_title;
  const char* disc_prepare_progress_text;
  const char* disc_ready_text;
  /* From here on several long jobs use the common job type, with texts for their progress and
     completion declared close by. A job and its texts are separate fields, so adding a job means
     adding its texts as well. */
  TessilLauncherCJobFn disc_prepare_progress;
  TessilLauncherCJobFn rebuild;
  int32_t build_after_prepare;
  int32_t restart_after_build;
  const char* build_progress_text;
  const char* build_done_text;
  TessilLauncherCJobFn pgo_optimize;
  const char* pgo_progress_text;
  const char* pgo_done_text;
  TessilLauncherCJobFn fmv_timing_optimize;
  const char* fmv_timing_progress_text;
  const char* fmv_timing_done_text;
  int32_t setup_media_required;
  int32_t toolchain_step;
  int32_t (*toolchain_present)(void);
  /* Resembles the common job type but has no output path; it takes an action number and an
     optional zip path instead, and `zip_or_null` must be tested before use. It is not
     interchangeable with a TessilLauncherCJobFn. */
  int32_t (*toolchain_ensure)(int32_t action, const char* zip_or_null, char* error, int32_t error_size,
                              TessilLauncherCProgressFn progress, void* job);
  /* Keeps three flags in place. Without it rewind_offered, vsync_offered and setup_offered would
     slide to 664, 668 and 672, and the pointer after them would still be aligned up to 680, hiding
     the shift from everything further on. */
  int32_t pad_664_; /* a hole that natural alignment would not make */
  int32_t rewind_offered;
  int32_t vsync_offered;
  int32_t setup_offered;
  /* Two independent buffers, each with its own size; a text must be cut to fit the buffer it goes
     into, terminator included. */
  int32_t (*toolchain_versions)(char* a, int32_t a_size, char* b, int32_t b_size);
  /* Returns a pointer instead of filling a buffer, so the text must stay valid after the function
     returns; a local array would not do. */
  const char* (*toolchain_status)(void);
  const char* aspect_row_label;
  const char* aspect_row_tooltip;
  /* A complete settings record, not a partial one: a host that sets this must fill in the whole
     structure, including the fields it does not care about. It is the reason for the early typedef
     at the top. */
  const TessilLauncherCSettings* defaults;
  int32_t assist_offered;
  const char* assist_note;
  const char* credits_text;
  int32_t binds_in_settings;
  const char* const* assist_labels;
  /* Counts the labels at run time, whereas assist_key and assist_pad in the settings record have a
     fixed length of 16. An index used on those arrays must stay below 16 whatever this count says. */
  int32_t assist_count;
  int32_t identity_offered;
  const char* identity_text;
  int32_t shader_offered;
  int32_t fmv_filter_offered;
  const int32_t* assist_default_keys;
  const int32_t* assist_default_pad;
  int32_t fast_forward_min;
  int32_t fast_forward_max;
  int32_t rom_patch_offered;
  const char* rom_patch_label;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;
  const TessilLauncherCDisc* discs;
  int32_t disc_count;
  const char* icon_path;
  /* Receives the disc paths twice, as an array of `count` strings and as one joined text. Its
     first argument is the same persist_user that persist_paths takes. */
  int32_t (*persist_disc_set)(void* persist_user, const char* const* paths, int32_t count,
                              const char* bios_path, const char* joined_paths);
  int32_t virtual_stylus_offered;
  void* reserved_f;
  int32_t frame_blend_offered;
  int32_t run_ahead_offered;
  /* Keeps resume_mode at 900. Without it resume_mode, open_launcher_hotkey_offered and
     scanlines_offered would each sit 4 bytes lower, and netplay_modes would still land on 912. */
  int32_t pad_896_; /* a hole that natural alignment would not make */
  int32_t resume_mode;
  int32_t open_launcher_hotkey_offered;
  int32_t scanlines_offered;
  const char* const* netplay_modes;
  int32_t netplay_mode_count;
  const char* const* game_file_patterns;
  int32_t game_file_pattern_count;
  const char* game_file_filter_label;
  const char* bios_file_label;
  const char* const* bios_file_patterns;
  int32_t bios_file_pattern_count;
  const char* bios_file_filter_label;
  /* The ROM path lets the verdict depend on the game file as well as on the BIOS file. `user`
     corresponds to bios_verify_user, declared right after it. */
  int32_t (*bios_verify_for_rom)(void* user, const char* bios_path, const char* rom_path,
                                 TessilLauncherCBiosVerify* out);
  void* bios_verify_user;
  int32_t host_persists_paths;
  const char* const* internal_resolution_labels;
  /* Number behind the label at the same index, so choosing label 2 means values[2] and not the
     number 2. Both tables share the one count that follows; texture_filter_labels and
     texture_filter_values are arranged the same way. */
  const int32_t* internal_resolution_values;
  int32_t internal_resolution_count;
  const char* internal_resolution_note;
  int32_t render_pipeline_offered;
  void (*lobby_view_hook)(int32_t entering, int32_t view);
  /* Like the common job type without an output path: it has no parameter for handing back a new
     file name, just the error buffer, the progress function and the return value. */
  int32_t (*bios_prepare)(const char* bios_path, char* error, int32_t error_size,
                          TessilLauncherCProgressFn progress, void* job);
  const char* bios_prepare_title;
  const char* bios_prepare_note;
  const char* bios_prepare_button;
  const char* bios_prepare_progress_text;
  const char* bios_ready_text;
  int32_t assist_capture_action;
  const char* const* texture_filter_labels;
  const int32_t* texture_filter_values;
  int32_t texture_filter_count;
  const TessilLauncherCKnownDump* known_dumps;
  int32_t known_dump_count;
  const char* identify_hint;
  /* Works on bytes already in memory, given by `data` and a 64-bit `size`, and not on a path. The
     text goes into `out`, bounded by out_size. */
  int32_t (*describe_unknown)(void* user, const void* data, uint64_t size, char* out, int32_t out_size);
  void* describe_unknown_user;
  int32_t fast_forward_scale;
  int32_t rom_locked;
  const char* artwork_dir;
  int32_t quick_mods_offered;
  int32_t linear_filter_hidden;
  const void* card_manager_ops;
  int32_t adaptive_vsync_offered;
  int32_t smooth_motion_hidden;
  int32_t memcard_slots;
  /* Works out a save path from a ROM path, where native_save_path near the top is a single fixed
     text. The returned string must remain valid after the call. */
  const char* (*native_save_path_for)(void* user, const char* rom_path);
  void* native_save_user;
  /* Hands back a pointer to the bytes through `data` and their number through `size`, so the
     caller brings no buffer. A failure is described in the error buffer. */
  int32_t (*rom_read)(void* user, const char* path, const void** data, uint64_t* size, char* error,
                      int32_t error_size);
  /* Counterpart of rom_read: takes back the pointer that rom_read produced. The caller must not
     free that memory itself, since it cannot know how it was obtained, and must not touch it after
     this call. Both functions belong with rom_read_user. */
  void (*rom_release)(void* user, const void* data);
  void* rom_read_user;
  int32_t mouse_pair_offered;
  int32_t guncon_offered;
  int32_t negcon_offered;
  int32_t automatic_quality_offered;
  int32_t replay_offered;
  const char* replay_tooltip;
  const char* cover_url_template;
  int32_t assist_pad_offered;
  int32_t screenshot_hotkey_offered;
  /* As its name says, the path may be null, so an implementation must test it before opening
     anything. */
  int32_t (*rom_accepted)(const char* path_or_null);
  int32_t mouse_button_binds;
  int32_t display_refresh_hz;
  int32_t tpak_offered;
  /* The one single-byte field of the record, followed by 3 bytes of padding. It must be read as a
     byte: a 4-byte read would also pick up the padding, whose content is not defined. */
  uint8_t player_port_mask;
  const TessilLauncherCFixedController* fixed_controller;
} TessilLauncherCGameInfo;

/* Contains numbers and fixed arrays and no pointers, so copying the structure yields a complete,
   independent set of choices. The price is that texts have hard limits, and whoever writes one
   must cut it to the array size. Arrays of 8 have one entry per player index, 0 to 7. */
struct TessilLauncherCSettings {
  int32_t video_backend;
  int32_t window_scale;
  int32_t fullscreen;
  int32_t reserved_12;
  int32_t linear_filter;
  int32_t widescreen;
  int32_t widescreen_copy;
  int32_t audio_flag;
  int32_t audio_rate;
  int32_t volume;
  int32_t player_source[8];
  int32_t player_deadzone[8];
  int32_t skip_launcher;
  int32_t msu1_enabled;
  /* Holds at most 511 bytes of path plus the terminator. The limit is in bytes, so a UTF-8 path
     with accented letters reaches it with fewer characters. */
  char msu1_dir[512];
  int32_t pad_mode[8];
  int32_t aspect;
  int32_t window_width;
  int32_t renderer;
  int32_t supersampling;
  int32_t antialiasing;
  int32_t texture_filter;
  int32_t screen_kind;
  int32_t frame_interpolation;
  int32_t interpolation_fps;
  int32_t spu_hq;
  int32_t skip_fmv;
  int32_t turbo_loads;
  int32_t language;
  char bios_path[512];
  /* Two paths stored one after the other, 512 bytes apart: the first at 1220, the second at 1732.
     memcard_enabled uses the same index. */
  char memcard_path[2][512];
  int32_t memcard_enabled[2];
  char audio_device[128];
  /* Four fixed slots, with the save paths and tpak_enabled indexed alike. Slot 3 starts at 2380 +
     3 x 512 = 3916. */
  char tpak_rom_path[4][512];
  char tpak_save_path[4][512];
  int32_t tpak_enabled[4];
  int32_t keyboard_mouse;
  /* A float is 4 bytes, just like the int32_t fields around it, so the offset checks cannot tell
     them apart. Both sides must treat this and gyro_sensitivity as float. */
  float mouse_sensitivity;
  int32_t mouse_invert_x;
  int32_t mouse_invert_y;
  int32_t mouse_bind[3];
  int32_t integer_scale;
  int32_t hdpack_enabled;
  char hdpack_dir[512];
  int32_t ws_cells;
  int32_t adaptive_view;
  char netplay_name[64];
  /* A byte array promises no alignment, and this record as a whole needs just 4. Copy the bytes
     into a properly typed object instead of casting the address, which could be misaligned for
     8-byte members. */
  uint8_t netplay_launch[248]; /* the accepted netplay match; its layout is the netplay library's */
  /* Eight texts of up to 39 characters each, not pointers: pad_key[2] starts 80 bytes into the
     array. */
  char pad_key[8][40];
  float gyro_sensitivity;
  int32_t sharp_fractional;
  int32_t affine_smoothing;
  char solar_zip[16];
  char solar_country[8];
  int32_t solar_source;
  int32_t solar_manual_step;
  int32_t solar_full_sun;
  int32_t display_layout;
  /* Eight bytes kept so that multitap stays at 7740. The start, 7732, is a multiple of 4 but not
     of 8, so an 8-byte number could not take this place without moving the fields after it. */
  uint8_t reserved_7732[8];
  int32_t multitap;
  int32_t multitap_analog;
  int32_t assist_tools;
  /* Stored row by row, 24 bindings for one player and then 24 for the next. key_bind[1][2] is
     element 1 x 24 + 2 = 26, at 7752 + 26 x 4 = 7856. Swapping the two dimensions would keep the
     total size and thus pass the checks, but scramble the bindings. */
  int32_t key_bind[8][24];
  int32_t pad_bind[8][24];
  int32_t fast_forward_speed;
  /* Sixteen slots, the same number as in assist_pad, so one index fits both arrays. */
  int32_t assist_key[16];
  int32_t assist_pad[16];
  int32_t rewind_depth;
  int32_t rewind_interval;
  char player_name[64];
  char shader_path[512];
  int32_t fmv_filter;
  int32_t vsync;
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  char rom_patch_output[512];
  /* 41 bytes hold the 40 hexadecimal digits of a SHA-1 and the terminator; the 9 bytes of
     rom_patch_crc hold the 8 digits of a CRC-32 and its terminator. */
  char rom_patch_sha1[41];
  char rom_patch_crc[9];
  /* Fills the gap after the two odd-sized texts: 41 + 9 = 50 bytes, 2 short of a multiple of 4.
     Natural alignment would leave the same 2 bytes; naming them makes them a field that can be set
     and copied like the others. */
  uint8_t reserved_11090[2];
  int32_t rewind_enabled;
  int32_t disc_number;
  int32_t virtual_stylus;
  int32_t frame_blend;
  int32_t run_ahead;
  /* A text of up to 63 characters, stored in addition to the numeric renderer field; code that
     changes the choice has to consider both. */
  char renderer_id[64];
  int32_t pad_index[8];
  int32_t scanlines;
  int32_t scanline_strength;
  int32_t netplay_mode;
  int32_t internal_resolution;
  int32_t zapper_mouse;
  int32_t zapper_crosshair;
  int32_t render_thread;
  int32_t present_thread;
  int32_t smooth_motion;
  int32_t fast_forward_toggle;
  int32_t automatic_quality;
  int32_t record_replay;
};

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* A keyword in C++, so no include is needed. */
#define CVX_LAUNCHER_ASSERT static_assert
#else
/* The C11 keyword. In C before C23 the spelling static_assert is a macro from assert.h, which this
   header does not include. */
#define CVX_LAUNCHER_ASSERT _Static_assert
#endif
/* Compares the compiler's own offset with the expected one and names the field on failure: for
   label in TessilLauncherCDisc the message reads "TessilLauncherCDisc.label moved". The semicolon
   comes from the place of use. A field's type is not compared; a changed size shows up through the
   offset of a later field or the total size, unless padding absorbs it. */
#define CVX_LAUNCHER_AT(type, field, off) \
  CVX_LAUNCHER_ASSERT(offsetof(type, field) == (off), #type "." #field " moved")

/* Checked first so that a 32-bit build reports the real cause. With 4-byte pointers the disc
   record would shrink from 24 to 12 bytes, and the size and offset checks below would fail one
   after another. */
CVX_LAUNCHER_ASSERT(sizeof(void*) == 8, "the launcher records assume 8-byte pointers");

/* 4 bytes of number, 4 of padding and two 8-byte pointers. The size matters as well as the
   offsets, because `discs` is an array and its entries are stepped through by this distance. */
CVX_LAUNCHER_ASSERT(sizeof(TessilLauncherCDisc) == 24, "TessilLauncherCDisc size");
CVX_LAUNCHER_AT(TessilLauncherCDisc, number, 0);
CVX_LAUNCHER_AT(TessilLauncherCDisc, label, 8);
CVX_LAUNCHER_AT(TessilLauncherCDisc, default_path, 16);

CVX_LAUNCHER_ASSERT(sizeof(TessilLauncherCKnownDump) == 48, "TessilLauncherCKnownDump size");
CVX_LAUNCHER_AT(TessilLauncherCKnownDump, name, 0);
CVX_LAUNCHER_AT(TessilLauncherCKnownDump, sha256, 8);
CVX_LAUNCHER_AT(TessilLauncherCKnownDump, sha1, 16);
CVX_LAUNCHER_AT(TessilLauncherCKnownDump, crc32, 24);
CVX_LAUNCHER_AT(TessilLauncherCKnownDump, accepted, 32);
/* accepted ends at 36, so 4 bytes of padding precede this pointer. */
CVX_LAUNCHER_AT(TessilLauncherCKnownDump, note, 40);

/* The last array ends at 280 + 96 = 376. The widest member is an int32_t, so a multiple of 4 is
   enough and no padding is added at the end. */
CVX_LAUNCHER_ASSERT(sizeof(TessilLauncherCDiscVerify) == 376, "TessilLauncherCDiscVerify size");
CVX_LAUNCHER_AT(TessilLauncherCDiscVerify, serial, 0);
CVX_LAUNCHER_AT(TessilLauncherCDiscVerify, region, 16);
CVX_LAUNCHER_AT(TessilLauncherCDiscVerify, recognised, 24);
CVX_LAUNCHER_AT(TessilLauncherCDiscVerify, verdict, 28);
CVX_LAUNCHER_AT(TessilLauncherCDiscVerify, verdict_extra, 32);
CVX_LAUNCHER_AT(TessilLauncherCDiscVerify, exact_match, 36);
CVX_LAUNCHER_AT(TessilLauncherCDiscVerify, fingerprint, 40);
CVX_LAUNCHER_AT(TessilLauncherCDiscVerify, note, 105);
/* note covers 105 to 264. The next multiple of 4 is 268, which leaves 3 bytes of padding. */
CVX_LAUNCHER_AT(TessilLauncherCDiscVerify, reserved, 268);
CVX_LAUNCHER_AT(TessilLauncherCDiscVerify, handover, 272);
CVX_LAUNCHER_AT(TessilLauncherCDiscVerify, serial_verdict, 276);
CVX_LAUNCHER_AT(TessilLauncherCDiscVerify, expected_serial, 280);

CVX_LAUNCHER_ASSERT(sizeof(TessilLauncherCBiosVerify) == 176, "TessilLauncherCBiosVerify size");
CVX_LAUNCHER_AT(TessilLauncherCBiosVerify, usable, 0);
CVX_LAUNCHER_AT(TessilLauncherCBiosVerify, identity_unknown, 4);
CVX_LAUNCHER_AT(TessilLauncherCBiosVerify, message, 8);
/* message starts at 8 and takes 160 bytes, so this lands on 168, already a multiple of 4. */
CVX_LAUNCHER_AT(TessilLauncherCBiosVerify, needs_prepare, 168);
CVX_LAUNCHER_AT(TessilLauncherCBiosVerify, bios_not_needed, 172);

/* block_used ends at 8 + 15 = 23; one byte of padding brings the size to a multiple of 4. */
CVX_LAUNCHER_ASSERT(sizeof(TessilLauncherCMemcard) == 24, "TessilLauncherCMemcard size");
CVX_LAUNCHER_AT(TessilLauncherCMemcard, formatted, 0);
CVX_LAUNCHER_AT(TessilLauncherCMemcard, used_blocks, 4);
CVX_LAUNCHER_AT(TessilLauncherCMemcard, block_used, 8);

CVX_LAUNCHER_ASSERT(sizeof(TessilLauncherCFixedController) == 96, "TessilLauncherCFixedController size");
CVX_LAUNCHER_AT(TessilLauncherCFixedController, title, 8);
/* Six pointers starting at 8 fill the record up to 56. The count then takes 4 bytes, and 4 more of
   padding bring device_selected to 64. */
CVX_LAUNCHER_AT(TessilLauncherCFixedController, device_count, 56);
CVX_LAUNCHER_AT(TessilLauncherCFixedController, device_selected, 64);
CVX_LAUNCHER_AT(TessilLauncherCFixedController, test, 80);
CVX_LAUNCHER_AT(TessilLauncherCFixedController, gain_db, 88);

/* The total must be a multiple of 8 because of the pointers. When the record is extended, this
   number and the hosts' copy of the layout have to change together. */
CVX_LAUNCHER_ASSERT(sizeof(TessilLauncherCGameInfo) == 1344, "TessilLauncherCGameInfo size");
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, title, 0);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, region_label, 8);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_crc32, 16);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_crc32_set, 20);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_sha256, 24);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_sha256_count, 32);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_sha1, 40);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_sha1_count, 48);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, widescreen_offered, 56);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, max_players, 60);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, msu1_offered, 64);
/* msu1_offered ends at 68, and the pointer is aligned up to 72. A new int32_t placed in that gap
   would move nothing and pass the checks, but a host built without it would leave its value
   undefined. */
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, msu1_prompt, 72);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, msu1_patch_path, 80);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, native_save_path, 88);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, system_name, 96);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, system_id, 104);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, key_binds_path, 112);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, pad_binds_path, 120);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, pad_modes_offered, 128);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, pad_mode_selectable, 132);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, fixed_pad_mode, 136);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, controller_panel_hidden, 140);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, aspect_mask, 144);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, window_size_offered, 148);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, renderer_offered, 152);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, internal_resolution_offered, 156);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, antialiasing_offered, 160);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, texture_filter_offered, 164);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, screen_kind_offered, 168);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, frame_interpolation_offered, 172);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, spu_hq_offered, 176);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, skip_fmv_offered, 180);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, reserved_a, 184);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, pad_188_, 188);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_offered, 192);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, deadzone_steps, 196);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, media_noun, 200);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, language_labels, 208);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, language_count, 216);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, disc_verify, 224);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, memcard_inspect, 232);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, boxart_path, 240);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, aspect_labels, 248);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, aspect_label_count, 256);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, aspect_experimental, 260);
/* Follows two numbers, at 256 and 260, which fill 8 bytes exactly, so there is no padding here. A
   table with just a lone count behind it, such as audio_devices, leaves a 4-byte gap before the
   next pointer. */
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, audio_devices, 264);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, audio_device_count, 272);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, renderer_labels, 280);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, renderer_count, 288);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, renderer_ids, 296);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, renderer_note, 304);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, pak_port_count, 312);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, tpak_inspect, 320);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, binding_list_hidden, 328);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, mouse_offered, 332);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, integer_scale_offered, 336);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, hd_pack_offered, 340);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, password_text_path, 344);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, password_extra_a, 352);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, password_save_path, 360);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, password_extra_b, 368);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, password_save_size, 376);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, password_offset, 380);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, zapper_offered, 384);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, solar_offered, 388);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, adaptive_view_offered, 392);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, netplay_offered, 396);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, netplay, 400);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, netplay_autostart, 408);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, netplay_autostart_text, 416);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, force_setup, 424);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_verify, 432);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, disc_prepare, 440);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, prepare_action_label, 448);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, prepare_step_note, 456);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_sidecar_name, 464);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, persist_paths, 472);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, persist_user, 480);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, mod_provider, 488);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, gyro_offered, 496);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, scaling_filter_offered, 500);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, affine_smoothing_offered, 504);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, display_layout_labels, 512);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, display_layout_count, 520);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, prepare_uses_selected_file, 524);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, prepare_step_title, 528);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, disc_prepare_progress_text, 536);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, disc_ready_text, 544);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, disc_prepare_progress, 552);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rebuild, 560);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, build_after_prepare, 568);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, restart_after_build, 572);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, build_progress_text, 576);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, build_done_text, 584);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, pgo_optimize, 592);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, pgo_progress_text, 600);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, pgo_done_text, 608);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, fmv_timing_optimize, 616);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, fmv_timing_progress_text, 624);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, fmv_timing_done_text, 632);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, setup_media_required, 640);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, toolchain_step, 644);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, toolchain_present, 648);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, toolchain_ensure, 656);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, pad_664_, 664);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rewind_offered, 668);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, vsync_offered, 672);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, setup_offered, 676);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, toolchain_versions, 680);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, toolchain_status, 688);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, aspect_row_label, 696);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, aspect_row_tooltip, 704);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, defaults, 712);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, assist_offered, 720);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, assist_note, 728);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, credits_text, 736);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, binds_in_settings, 744);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, assist_labels, 752);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, assist_count, 760);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, identity_offered, 764);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, identity_text, 768);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, shader_offered, 776);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, fmv_filter_offered, 780);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, assist_default_keys, 784);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, assist_default_pad, 792);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, fast_forward_min, 800);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, fast_forward_max, 804);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_patch_offered, 808);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_patch_label, 816);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_patch_cache_dir, 824);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_patch_expected_sha1, 832);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, discs, 840);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, disc_count, 848);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, icon_path, 856);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, persist_disc_set, 864);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, virtual_stylus_offered, 872);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, reserved_f, 880);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, frame_blend_offered, 888);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, run_ahead_offered, 892);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, pad_896_, 896);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, resume_mode, 900);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, open_launcher_hotkey_offered, 904);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, scanlines_offered, 908);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, netplay_modes, 912);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, netplay_mode_count, 920);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, game_file_patterns, 928);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, game_file_pattern_count, 936);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, game_file_filter_label, 944);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_file_label, 952);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_file_patterns, 960);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_file_pattern_count, 968);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_file_filter_label, 976);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_verify_for_rom, 984);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_verify_user, 992);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, host_persists_paths, 1000);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, internal_resolution_labels, 1008);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, internal_resolution_values, 1016);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, internal_resolution_count, 1024);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, internal_resolution_note, 1032);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, render_pipeline_offered, 1040);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, lobby_view_hook, 1048);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_prepare, 1056);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_prepare_title, 1064);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_prepare_note, 1072);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_prepare_button, 1080);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_prepare_progress_text, 1088);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, bios_ready_text, 1096);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, assist_capture_action, 1104);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, texture_filter_labels, 1112);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, texture_filter_values, 1120);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, texture_filter_count, 1128);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, known_dumps, 1136);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, known_dump_count, 1144);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, identify_hint, 1152);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, describe_unknown, 1160);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, describe_unknown_user, 1168);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, fast_forward_scale, 1176);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_locked, 1180);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, artwork_dir, 1184);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, quick_mods_offered, 1192);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, linear_filter_hidden, 1196);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, card_manager_ops, 1200);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, adaptive_vsync_offered, 1208);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, smooth_motion_hidden, 1212);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, memcard_slots, 1216);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, native_save_path_for, 1224);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, native_save_user, 1232);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_read, 1240);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_release, 1248);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_read_user, 1256);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, mouse_pair_offered, 1264);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, guncon_offered, 1268);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, negcon_offered, 1272);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, automatic_quality_offered, 1276);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, replay_offered, 1280);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, replay_tooltip, 1288);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, cover_url_template, 1296);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, assist_pad_offered, 1304);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, screenshot_hotkey_offered, 1308);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, rom_accepted, 1312);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, mouse_button_binds, 1320);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, display_refresh_hz, 1324);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, tpak_offered, 1328);
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, player_port_mask, 1332);
/* The last pointer: 1336 + 8 gives the asserted total of 1344. */
CVX_LAUNCHER_AT(TessilLauncherCGameInfo, fixed_controller, 1336);

/* The fields follow one another without any padding the compiler adds, so every byte of the 11256
   belongs to a named field, and a copy of the whole record carries no undefined gaps. */
CVX_LAUNCHER_ASSERT(sizeof(TessilLauncherCSettings) == 11256, "TessilLauncherCSettings size");
CVX_LAUNCHER_AT(TessilLauncherCSettings, video_backend, 0);
CVX_LAUNCHER_AT(TessilLauncherCSettings, window_scale, 4);
CVX_LAUNCHER_AT(TessilLauncherCSettings, fullscreen, 8);
CVX_LAUNCHER_AT(TessilLauncherCSettings, reserved_12, 12);
CVX_LAUNCHER_AT(TessilLauncherCSettings, linear_filter, 16);
CVX_LAUNCHER_AT(TessilLauncherCSettings, widescreen, 20);
CVX_LAUNCHER_AT(TessilLauncherCSettings, widescreen_copy, 24);
CVX_LAUNCHER_AT(TessilLauncherCSettings, audio_flag, 28);
CVX_LAUNCHER_AT(TessilLauncherCSettings, audio_rate, 32);
CVX_LAUNCHER_AT(TessilLauncherCSettings, volume, 36);
CVX_LAUNCHER_AT(TessilLauncherCSettings, player_source, 40);
CVX_LAUNCHER_AT(TessilLauncherCSettings, player_deadzone, 72);
CVX_LAUNCHER_AT(TessilLauncherCSettings, skip_launcher, 104);
CVX_LAUNCHER_AT(TessilLauncherCSettings, msu1_enabled, 108);
CVX_LAUNCHER_AT(TessilLauncherCSettings, msu1_dir, 112);
CVX_LAUNCHER_AT(TessilLauncherCSettings, pad_mode, 624);
CVX_LAUNCHER_AT(TessilLauncherCSettings, aspect, 656);
CVX_LAUNCHER_AT(TessilLauncherCSettings, window_width, 660);
CVX_LAUNCHER_AT(TessilLauncherCSettings, renderer, 664);
CVX_LAUNCHER_AT(TessilLauncherCSettings, supersampling, 668);
CVX_LAUNCHER_AT(TessilLauncherCSettings, antialiasing, 672);
CVX_LAUNCHER_AT(TessilLauncherCSettings, texture_filter, 676);
CVX_LAUNCHER_AT(TessilLauncherCSettings, screen_kind, 680);
CVX_LAUNCHER_AT(TessilLauncherCSettings, frame_interpolation, 684);
CVX_LAUNCHER_AT(TessilLauncherCSettings, interpolation_fps, 688);
CVX_LAUNCHER_AT(TessilLauncherCSettings, spu_hq, 692);
CVX_LAUNCHER_AT(TessilLauncherCSettings, skip_fmv, 696);
CVX_LAUNCHER_AT(TessilLauncherCSettings, turbo_loads, 700);
CVX_LAUNCHER_AT(TessilLauncherCSettings, language, 704);
CVX_LAUNCHER_AT(TessilLauncherCSettings, bios_path, 708);
CVX_LAUNCHER_AT(TessilLauncherCSettings, memcard_path, 1220);
CVX_LAUNCHER_AT(TessilLauncherCSettings, memcard_enabled, 2244);
CVX_LAUNCHER_AT(TessilLauncherCSettings, audio_device, 2252);
/* audio_device ends at 2252 + 128 = 2380. The four 512-byte slots then take 2048 bytes, which puts
   tpak_save_path at 4428. */
CVX_LAUNCHER_AT(TessilLauncherCSettings, tpak_rom_path, 2380);
CVX_LAUNCHER_AT(TessilLauncherCSettings, tpak_save_path, 4428);
CVX_LAUNCHER_AT(TessilLauncherCSettings, tpak_enabled, 6476);
CVX_LAUNCHER_AT(TessilLauncherCSettings, keyboard_mouse, 6492);
CVX_LAUNCHER_AT(TessilLauncherCSettings, mouse_sensitivity, 6496);
CVX_LAUNCHER_AT(TessilLauncherCSettings, mouse_invert_x, 6500);
CVX_LAUNCHER_AT(TessilLauncherCSettings, mouse_invert_y, 6504);
CVX_LAUNCHER_AT(TessilLauncherCSettings, mouse_bind, 6508);
CVX_LAUNCHER_AT(TessilLauncherCSettings, integer_scale, 6520);
CVX_LAUNCHER_AT(TessilLauncherCSettings, hdpack_enabled, 6524);
CVX_LAUNCHER_AT(TessilLauncherCSettings, hdpack_dir, 6528);
CVX_LAUNCHER_AT(TessilLauncherCSettings, ws_cells, 7040);
CVX_LAUNCHER_AT(TessilLauncherCSettings, adaptive_view, 7044);
CVX_LAUNCHER_AT(TessilLauncherCSettings, netplay_name, 7048);
CVX_LAUNCHER_AT(TessilLauncherCSettings, netplay_launch, 7112);
/* 7112 + 248 = 7360. If the netplay match record grows, this and the offsets after it shift, so
   its size cannot change on one side alone. */
CVX_LAUNCHER_AT(TessilLauncherCSettings, pad_key, 7360);
CVX_LAUNCHER_AT(TessilLauncherCSettings, gyro_sensitivity, 7680);
CVX_LAUNCHER_AT(TessilLauncherCSettings, sharp_fractional, 7684);
CVX_LAUNCHER_AT(TessilLauncherCSettings, affine_smoothing, 7688);
CVX_LAUNCHER_AT(TessilLauncherCSettings, solar_zip, 7692);
CVX_LAUNCHER_AT(TessilLauncherCSettings, solar_country, 7708);
CVX_LAUNCHER_AT(TessilLauncherCSettings, solar_source, 7716);
CVX_LAUNCHER_AT(TessilLauncherCSettings, solar_manual_step, 7720);
CVX_LAUNCHER_AT(TessilLauncherCSettings, solar_full_sun, 7724);
CVX_LAUNCHER_AT(TessilLauncherCSettings, display_layout, 7728);
CVX_LAUNCHER_AT(TessilLauncherCSettings, reserved_7732, 7732);
CVX_LAUNCHER_AT(TessilLauncherCSettings, multitap, 7740);
CVX_LAUNCHER_AT(TessilLauncherCSettings, multitap_analog, 7744);
CVX_LAUNCHER_AT(TessilLauncherCSettings, assist_tools, 7748);
CVX_LAUNCHER_AT(TessilLauncherCSettings, key_bind, 7752);
/* 8 x 24 bindings of 4 bytes are 768 bytes: 7752 + 768 = 8520, and the pad bindings end another
   768 further on, at 9288. */
CVX_LAUNCHER_AT(TessilLauncherCSettings, pad_bind, 8520);
CVX_LAUNCHER_AT(TessilLauncherCSettings, fast_forward_speed, 9288);
CVX_LAUNCHER_AT(TessilLauncherCSettings, assist_key, 9292);
CVX_LAUNCHER_AT(TessilLauncherCSettings, assist_pad, 9356);
CVX_LAUNCHER_AT(TessilLauncherCSettings, rewind_depth, 9420);
CVX_LAUNCHER_AT(TessilLauncherCSettings, rewind_interval, 9424);
CVX_LAUNCHER_AT(TessilLauncherCSettings, player_name, 9428);
CVX_LAUNCHER_AT(TessilLauncherCSettings, shader_path, 9492);
CVX_LAUNCHER_AT(TessilLauncherCSettings, fmv_filter, 10004);
CVX_LAUNCHER_AT(TessilLauncherCSettings, vsync, 10008);
CVX_LAUNCHER_AT(TessilLauncherCSettings, rom_patch_enabled, 10012);
CVX_LAUNCHER_AT(TessilLauncherCSettings, rom_patch_path, 10016);
CVX_LAUNCHER_AT(TessilLauncherCSettings, rom_patch_output, 10528);
CVX_LAUNCHER_AT(TessilLauncherCSettings, rom_patch_sha1, 11040);
/* An odd offset, allowed because the field is a char array; the fields after reserved_11090 are
   back on multiples of 4. */
CVX_LAUNCHER_AT(TessilLauncherCSettings, rom_patch_crc, 11081);
CVX_LAUNCHER_AT(TessilLauncherCSettings, reserved_11090, 11090);
CVX_LAUNCHER_AT(TessilLauncherCSettings, rewind_enabled, 11092);
CVX_LAUNCHER_AT(TessilLauncherCSettings, disc_number, 11096);
CVX_LAUNCHER_AT(TessilLauncherCSettings, virtual_stylus, 11100);
CVX_LAUNCHER_AT(TessilLauncherCSettings, frame_blend, 11104);
CVX_LAUNCHER_AT(TessilLauncherCSettings, run_ahead, 11108);
CVX_LAUNCHER_AT(TessilLauncherCSettings, renderer_id, 11112);
CVX_LAUNCHER_AT(TessilLauncherCSettings, pad_index, 11176);
CVX_LAUNCHER_AT(TessilLauncherCSettings, scanlines, 11208);
CVX_LAUNCHER_AT(TessilLauncherCSettings, scanline_strength, 11212);
CVX_LAUNCHER_AT(TessilLauncherCSettings, netplay_mode, 11216);
CVX_LAUNCHER_AT(TessilLauncherCSettings, internal_resolution, 11220);
CVX_LAUNCHER_AT(TessilLauncherCSettings, zapper_mouse, 11224);
CVX_LAUNCHER_AT(TessilLauncherCSettings, zapper_crosshair, 11228);
CVX_LAUNCHER_AT(TessilLauncherCSettings, render_thread, 11232);
CVX_LAUNCHER_AT(TessilLauncherCSettings, present_thread, 11236);
CVX_LAUNCHER_AT(TessilLauncherCSettings, smooth_motion, 11240);
CVX_LAUNCHER_AT(TessilLauncherCSettings, fast_forward_toggle, 11244);
CVX_LAUNCHER_AT(TessilLauncherCSettings, automatic_quality, 11248);
/* The last field: 11252 + 4 gives the asserted size. A setting appended after it changes that
   size, so both sides must be rebuilt before the record is copied between them again. */
CVX_LAUNCHER_AT(TessilLauncherCSettings, record_replay, 11252);

#endif
