/* Helpers shared by the launcher model's source files: bounded text handling, strict UTF-8 file
 * access, path keys, sidecar files and the atomic import. Not part of the screens' interface. */
#ifndef CVX_LAUNCHER_LAUNCHER_MODEL_INTERNAL_H
#define CVX_LAUNCHER_LAUNCHER_MODEL_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"

/* Copies at most size - 1 bytes and always ends the destination (nothing for size 0). */
void safe_copy(char* dst, size_t size, const char* src);
template <size_t N>
inline void safe_copy(char (&dst)[N], const char* src) { safe_copy(dst, N, src); }
/* True when `path` (null: empty) fits a buffer of `size` bytes; otherwise says on stderr that the
 * `what` path named is too long and is not taken, and returns false: a cut path would be another. */
bool lm_path_fits(const char* path, size_t size, const char* what);
/* Formats at the end of the text already in buf, never past size. */
void lm_appendf(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

inline const char* lm_text(const char* s) { return s ? s : ""; }
inline bool lm_empty(const char* s) { return !s || !*s; }

FILE* lm_fopen(const char* path, const char* mode);
/* True when the path's first byte can be read (an empty file counts). */
bool lm_file_readable(const char* path);
bool lm_remove_utf8(const char* path);
bool lm_read_whole_file(const char* path, std::vector<uint8_t>* out);
/* Size of a file that opens for reading, or -1. */
long long lm_file_size(const char* path);

/* Lower-case key of a path with "\" as "/" and the last component's extension removed; false
 * when it does not fit `size` bytes. */
bool lm_path_key(const char* path, char* out, size_t size);
/* The last component without extension, lower case, whole: two names alike only in their first
 * bytes are two stems. */
std::string lm_path_stem(const char* path);
/* The part after the last "/" or "\". */
const char* lm_path_file_name(const char* path);

/* The folder of the running program with a trailing "/", or empty. */
std::string lm_program_dir();
/* The current folder with a trailing "/", or empty. */
std::string lm_current_dir();
/* The absolute, normalised path when it fits `limit` bytes, else the path as given. */
std::string lm_full_path(const char* path, size_t limit);

/* `name` in `dir` (a name with a folder of its own, or no `dir`: `name` as it is); empty for no name. */
std::string lm_cache_candidate_path(const char* dir, const char* name);
bool lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value);
bool lm_try_cached_rom_name(const char* sidecar, char* out, size_t size);
bool lm_same_cache_name(const char* a, const char* b);
void lm_import_file_atomic(const char* source, const char* destination);
bool lm_copy_open_files(FILE* from, FILE* to);

int lm_persist_setup_sidecars(LauncherModel* model);
void lm_persist_cart_rom(LauncherModel* model);
void lm_identify_rom(LauncherModel* model, const uint8_t* data, size_t size);
void lm_rom_requirement(const LauncherModel* model, char* out, size_t size);

/* The slot's chosen path, else its default path, else empty. */
const char* lm_slot_path(const LauncherModel* model, int i);
bool lm_is_disc_system(const LauncherModel* model);
const char* lm_media_noun(const LauncherModel* model);

/* Starts a setup job of any kind number with `input` (the screens use the named starts; kinds
 * this build does not know run as a disc preparation). 1 when the worker was started. */
extern "C" int lm_start_job_kind(LauncherModel* model, int kind, const char* input);

/* The disc check of the loaded file (the host's, the profile's or the fixed identity). */
void lm_run_verify(LauncherModel* model);
// `path` without "." components, doubled separators or a trailing separator ("A/./b" is "A/b",
// "/x/A/." is "/x/A"); ".." is kept, since a link may stand before it. Empty for null.
std::string lm_plain_path(const char* path);
// Takes what a game-info record says of the game itself (title, region, languages, players and
// the title's offers) into the model; the rest of the record stays as the window opened with it.
void lm_take_game_identity(LauncherModel* model, const TessilLauncherCGameInfo* info);
/* A pending switch to a BIOS that needed preparation: made final (paths stored) or undone (the
 * previous choice put back, checked and stored). */
void lm_bios_switch_final(LauncherModel* model);
void lm_bios_switch_undo(LauncherModel* model);

/* The password record of a sibling port: its magic and its check byte over the twelve digits. */
extern const uint8_t kLmPasswordMagic[8];
uint8_t lm_password_check(const uint8_t digits[12]);
/* The cache file of a patched game image; false when it would be 512 bytes or more. */
extern "C" int lm_rom_patch_cache_path(const char* dir, const char* game_sha1, const char* patch_sha1,
                                       const char* game_path, char* out, size_t size);

/* Steps 1-10 (on the settings copy, before the profile is known) and 11-22 of the load
 * normalisation of the settings record. */
void lm_normalise_settings_early(LauncherModel* model);
void lm_normalise_settings_display(LauncherModel* model);
/* Makes each seat's pad mode valid for the profile and its source. */
void lm_normalise_pad_modes(LauncherModel* model);

#endif
