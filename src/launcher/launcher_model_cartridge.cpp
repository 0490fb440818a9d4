// The features every profile shares (a new memory card, the PLAY gate) and the ones other
// consoles' profiles offer: controller and Transfer Paks, the battery save, MSU-1, the solar
// sensor, display and light-gun options, the audio device, ROM patches and the password record.
// Every file written for the player goes to a temporary first and replaces its destination in
// one step, so a crash or a full disk never leaves a half-written save, cache or card.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_bind_hooks.h"
#include "launcher/launcher_checksums.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/memcard_format.h"
#include "launcher/rom_patch.h"
#include "platform/atomic_file.h"

namespace {

// Shared by the whole process and borrowed from the caller: the array must stay alive while set
// and hold an entry for each port that launcher_model_pak_ports reports. While it is null, the pak
// state lives in the settings.
int32_t* g_pak_table = nullptr;
int32_t g_pak_count = 1;

// Guards the per-port arrays; it also covers a null model, so callers need no separate test.
bool port_ok(const LauncherModel* m, int port) { return m && port >= 0 && port < launcher_model_pak_ports(m); }

// Writes `data` over `path` through a private temporary and an atomic, synced replacement.
bool replace_whole_file(const char* path, const void* data, size_t size) {
  // An empty path is refused here, before it could turn into a temporary named just ".tmp".
  if (lm_empty(path)) return false;
  const std::string dest(path);
  return cvx::platform::atomic_replace_file(
      dest, dest + ".tmp", std::string_view(static_cast<const char*>(data), size), nullptr);
}

void refresh_tpak_flags(LauncherModel* m, int port) {
  const char* cart = m->settings.tpak_rom_path[port];
  const char* save = m->settings.tpak_save_path[port];
  // One array holds both kinds of flag: cartridges from index 0, saves from index 4. Port 2 uses
  // entries 2 and 6.
  m->tpak_file_present[port] = launcher_model_tpak_file_readable(cart) != 0;
  m->tpak_file_present[4 + port] = launcher_model_tpak_file_readable(save) != 0;
}

// Removes leading and trailing spaces and tabs and copies at most size - 1 bytes.
void copy_trimmed(char* dst, size_t size, const char* src) {
  while (*src == ' ' || *src == '\t') ++src;
  // Text made only of blanks has been skipped to its terminator by now, so the length is 0 and the
  // result is an empty string.
  size_t n = std::strlen(src);
  while (n && (src[n - 1] == ' ' || src[n - 1] == '\t')) --n;
  // Trimming comes before the cut, so outer blanks do not use up room. The size must be at least 1
  // or the subtraction wraps.
  if (n > size - 1) n = size - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

void set_patch_message(LauncherModel* m, const char* text) { safe_copy(m->rom_patch_work_message, text); }

// Patch files are outside input: one larger than any image the patch could produce twice over is
// refused before it is read.
constexpr long long kPatchFileLimit = (long long)(2 * ROM_PATCH_MAX_OUTPUT);

}  // namespace

extern "C" {

/* ---- Memory card --------------------------------------------------------------------------- */

void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
  // Only slots 0 and 1 exist, and the slot number indexes card_fresh below.
  if (!m || slot < 0 || slot > 1 || lm_empty(path)) return;
  // If formatting fails, the slot keeps its current card and path.
  if (tessilui_memcard_format_file(path) != 0) return;
  // The inspection below leaves the slot's markers as it finds the new card.
  launcher_model_set_memcard_path(m, slot, path);
  m->card_fresh[slot] = 1;
}

/* ---- PLAY gate ----------------------------------------------------------------------------- */

int launcher_model_can_launch(const LauncherModel* m) {
  if (!m || !m->rom_loaded || !m->rom_path[0] || std::strcmp(m->rom_size_text, "--") == 0) return 0;
  // A patch switched on without a file closes the gate, so the unpatched game is not started by
  // mistake.
  if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return 0;
  if (lm_is_disc_system(m)) {
    if (m->disc_verdict == 0 || m->disc_verdict == 3) return 0;
  } else {
    // Works out whether the profile names a particular dump, by checksum or by a named entry in
    // the known list. If it does, only verdict 1 may start; if it names none, a cartridge image
    // passes whatever its verdict.
    bool names_dump = m->rom_crc32_set || m->rom_sha256_count || m->rom_sha1_count;
    for (int i = 0; !names_dump && m->known_dumps && i < m->known_dump_count; ++i)
      names_dump = !lm_empty(m->known_dumps[i].name);
    if (names_dump && m->rom_verdict != 1) return 0;
  }
  // Relies on the flag left by the last launcher_model_refresh_bios_status, so that must have run
  // after a change of BIOS or game.
  if (m->bios_offered && !m->bios_usable) return 0;
  if (m->job_running) return 0;
  // The result is compared with -1 rather than tested for truth, because 0 is a real port.
  return launcher_model_tpak_blocking_port(m) == -1;
}

/* ---- Controller and Transfer Paks ---------------------------------------------------------- */

void tessil_launcher_set_n64_pak_options(int32_t count, int32_t* table) {
  g_pak_table = table;
  // Without a table the option count falls back to 1, whatever count was passed.
  g_pak_count = table ? count : 1;
}

int launcher_model_n64_pak_options(void) { return g_pak_count; }

int launcher_model_tpak_enabled(const LauncherModel* m, int port) {
  if (!port_ok(m, port)) return 0;
  // A table, when set, overrides the settings, and only kind 1 means a Transfer Pak.
  if (g_pak_table) return g_pak_table[port] == 1;
  // Three states: above 0 is on, below 0 is switched off by hand, and 0 is undecided, which counts
  // as on once a cartridge path is set.
  const int e = m->settings.tpak_enabled[port];
  return e > 0 || (e == 0 && m->settings.tpak_rom_path[port][0]);
}

int launcher_model_n64_pak_kind(const LauncherModel* m, int port) {
  if (!port_ok(m, port)) return 0;
  // With a table the stored kind is returned as it is; without one the answer is only ever 0 or 1.
  if (g_pak_table) return g_pak_table[port];
  return launcher_model_tpak_enabled(m, port) ? 1 : 0;
}

void launcher_model_set_n64_pak_kind(LauncherModel* m, int port, int kind) {
  if (!port_ok(m, port)) return;
  if (g_pak_table) {
    if (g_pak_table[port] != kind) g_pak_table[port] = kind;
  } else {
    // The settings can hold only on or off, so kind 0 becomes -1 and any other kind becomes 1.
    // Storing 0 instead would leave the port undecided, and a cartridge path would turn it back
    // on.
    const int want = kind == 0 ? -1 : 1;
    if (m->settings.tpak_enabled[port] != want) m->settings.tpak_enabled[port] = want;
  }
  if (kind == 1 && m->tpak_offered) refresh_tpak_flags(m, port);
}

void launcher_model_toggle_tpak(LauncherModel* m, int port) {
  if (!port_ok(m, port)) return;
  // Flips the state in effect, not the stored number: an undecided 0 with a cartridge set counts
  // as on and so becomes -1.
  m->settings.tpak_enabled[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path) {
  if (!port_ok(m, port)) return;
  char* rom = m->settings.tpak_rom_path[port];
  if (!lm_path_fits(path, sizeof m->settings.tpak_rom_path[port], "Transfer Pak cartridge")) return;
  // The save belongs to the old cartridge, so a different path drops it. This has to run before
  // the copy below, while `rom` still shows the old path.
  if (m->tpak_offered && rom[0] && (!path || std::strcmp(rom, path) != 0)) m->settings.tpak_save_path[port][0] = '\0';
  safe_copy(m->settings.tpak_rom_path[port], path ? path : "");
  // `rom` points into the settings and shows the new path by now. Setting a cartridge turns the
  // pak on, even after it was switched off by hand; an empty path leaves the switch alone.
  if (rom[0]) m->settings.tpak_enabled[port] = 1;
  lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path) {
  if (!port_ok(m, port)) return;
  if (!lm_path_fits(path, sizeof m->settings.tpak_save_path[port], "Transfer Pak save")) return;
  safe_copy(m->settings.tpak_save_path[port], path ? path : "");
  lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int port) {
  if (!port_ok(m, port)) return;
  m->settings.tpak_rom_path[port][0] = '\0';
  m->settings.tpak_save_path[port][0] = '\0';
  // Back to undecided; with the cartridge path emptied as well, that reads as off.
  m->settings.tpak_enabled[port] = 0;
  lm_inspect_tpak(m, port);
}

void launcher_model_refresh_tpak_files(LauncherModel* m) {
  if (!m || !m->tpak_offered || m->resume_mode) return;
  const int n = launcher_model_pak_ports(m);
  // Ports without an enabled pak keep their old flags, which the blocking test does not look at.
  for (int port = 0; port < n; ++port)
    if (launcher_model_tpak_enabled(m, port)) refresh_tpak_flags(m, port);
}

int launcher_model_tpak_file_readable(const char* path) {
  if (lm_empty(path)) return 0;
  FILE* f = lm_fopen(path, "rb");
  if (!f) return 0;
  // Reading one byte is the real test: an empty file opens but gives no byte, and so counts as
  // unreadable.
  const bool one = std::fgetc(f) != EOF;
  std::fclose(f);
  return one;
}

// Gives the lowest enabled port that lacks its cartridge or its save, or -1 when none does. It
// reads the stored flags and not the disk, so files that come or go are noticed only after
// launcher_model_refresh_tpak_files or another update of the flags.
int launcher_model_tpak_blocking_port(const LauncherModel* m) {
  if (!m || !m->tpak_offered || m->resume_mode) return -1;
  const int n = launcher_model_pak_ports(m);
  for (int port = 0; port < n; ++port)
    if (launcher_model_tpak_enabled(m, port) && (!m->tpak_file_present[port] || !m->tpak_file_present[4 + port]))
      return port;
  return -1;
}

/* ---- Battery save -------------------------------------------------------------------------- */

const char* launcher_model_native_save_path(const LauncherModel* m) {
  if (!m) return "";
  // The host's function takes precedence over the fixed path and is asked on each call, so the
  // answer follows the current game.
  if (m->native_save_path_for) return lm_text(m->native_save_path_for(m->native_save_user, m->rom_path));
  return lm_text(m->native_save_path);
}

long long launcher_native_save_size(const char* path) {
  if (lm_empty(path)) return -1;
  return lm_file_size(path);
}

void launcher_model_import_sram(LauncherModel* m, const char* source) {
  if (!m || lm_empty(source)) return;
  const char* save = launcher_model_native_save_path(m);
  // Importing the save onto itself is skipped. The comparison is by text, so two spellings of one
  // file still count as different.
  if (!save[0] || std::strcmp(save, source) == 0) return;
  lm_import_file_atomic(source, save);
}

void launcher_model_clear_sram(LauncherModel* m) {
  if (!m) return;
  const char* save = launcher_model_native_save_path(m);
  if (!save[0]) return;
  // "game.srm" is backed up as "game.srm.bak". The name is fixed, so each clearing replaces the
  // backup of the one before.
  const std::string bak = std::string(save) + ".bak";
  std::vector<uint8_t> data;
  // A save that is missing or cannot be read stops here, with nothing removed and the older backup
  // intact.
  if (!lm_read_whole_file(save, &data)) return;
  // The save goes only once its backup is on disk.
  if (!replace_whole_file(bak.c_str(), data.data(), data.size())) return;
  lm_remove_utf8(save);
}

/* ---- MSU-1 --------------------------------------------------------------------------------- */

void launcher_model_toggle_msu1(LauncherModel* m) {
  if (m && m->msu1_offered) m->settings.msu1_enabled = !m->settings.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir) {
  if (m && lm_path_fits(dir, sizeof m->settings.msu1_dir, "MSU-1 folder")) safe_copy(m->settings.msu1_dir, dir ? dir : "");
}

void launcher_model_apply_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_patch_applicable || !m->rom_loaded || !m->rom_path[0] || lm_empty(m->msu1_patch_path)) return;
  std::vector<uint8_t> rom, patch;
  // The size test stands first so that an oversized patch is turned away before either file is
  // loaded.
  if (lm_file_size(m->msu1_patch_path) > kPatchFileLimit || !lm_read_whole_file(m->rom_path, &rom) ||
      !lm_read_whole_file(m->msu1_patch_path, &patch)) {
    std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    return;
  }
  uint8_t* out = nullptr;
  size_t out_len = 0;
  if (!ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out, &out_len)) {
    std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    return;
  }
  const char* path = m->rom_path;
  const char* name = lm_path_file_name(path);
  // The dot is looked for in the file name only, so one in a folder name does not count.
  // "/games/v1.2/game.sfc" becomes "/games/v1.2/game.msu1.sfc", and a name without a dot just
  // gains ".msu1" at the end.
  const char* dot = std::strrchr(name, '.');
  // Beside the game, named whole: a name cut to a buffer would write over another file.
  const std::string dest = std::string(path, name) + std::string(name, dot ? dot : name + std::strlen(name)) +
                           ".msu1" + (dot ? dot : "");
  // The new path is about to become rom_path, so one that would not fit there is refused before
  // anything is written.
  const bool fits = lm_path_fits(dest.c_str(), sizeof m->rom_path, "patched game file");
  const bool written = fits && replace_whole_file(dest.c_str(), out, out_len);
  // The patched image is a C allocation and is released here whether or not the write worked.
  std::free(out);
  if (!written) {
    std::fprintf(stderr, "launcher: cannot write %s\n", dest.c_str());
    return;
  }
  std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", dest.c_str());
  m->msu1_patch_applied = 1;
  // `path`, `name` and `dot` point into rom_path, so the destination had to be built in its own
  // string before this call changes the game.
  launcher_model_set_rom(m, dest.c_str());
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_patch_applicable) return;
  m->msu1_patch_applicable = 0;
  // Set on skipping as well, so this flag means the question is settled, not that a patched file
  // exists.
  m->msu1_patch_applied = 1;
}

/* ---- Solar sensor -------------------------------------------------------------------------- */

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
  if (!m || !m->solar_offered) return;
  // A null text clears the field here, whereas the country setter below ignores null and keeps its
  // value.
  copy_trimmed(m->settings.solar_zip, sizeof m->settings.solar_zip, text ? text : "");
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
  if (!m || !m->solar_offered || !text) return;
  copy_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* m, int on) {
  if (m && m->solar_offered) m->settings.solar_source = on != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int step) {
  // Held to 0 through 8: a step of 12 is stored as 8 and -3 as 0.
  if (m && m->solar_offered) m->settings.solar_manual_step = step < 0 ? 0 : (step > 8 ? 8 : step);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int value) {
  // Held to 300 through 1200, so a value of 0 is stored as 300.
  if (m && m->solar_offered) m->settings.solar_full_sun = value < 300 ? 300 : (value > 1200 ? 1200 : value);
}

/* ---- Display, light gun and audio ---------------------------------------------------------- */

void launcher_model_toggle_integer_scale(LauncherModel* m) {
  if (m && m->integer_scale_offered) m->settings.integer_scale = !m->settings.integer_scale;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
  if (m && m->hd_pack_offered) m->settings.hdpack_enabled = !m->settings.hdpack_enabled;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir) {
  if (m && lm_path_fits(dir, sizeof m->settings.hdpack_dir, "HD pack folder"))
    safe_copy(m->settings.hdpack_dir, dir ? dir : "");
}

static void store_zapper(LauncherModel* m) {
  // The two switches have one home at a time: the bindings store, or the settings when the profile
  // keeps its bindings there.
  if (!m->binds_in_settings) {
    launcher_binds_set_zapper(m->zapper_mouse_on, m->zapper_crosshair_on);
    return;
  }
  // Off is stored as -1, not 0, so code reading these fields must test for above zero and not
  // merely for non-zero.
  m->settings.zapper_mouse = m->zapper_mouse_on ? 1 : -1;
  m->settings.zapper_crosshair = m->zapper_crosshair_on ? 1 : -1;
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_mouse_on = !m->zapper_mouse_on;
  store_zapper(m);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_crosshair_on = !m->zapper_crosshair_on;
  store_zapper(m);
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
  if (m) safe_copy(m->settings.audio_device, name ? name : "");
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
  // An empty name stands for the system's default device, which is how
  // launcher_model_set_audio_device stores a null name.
  if (!m || !m->settings.audio_device[0]) return "(system default)";
  return m->settings.audio_device;
}

/* ---- ROM patch ----------------------------------------------------------------------------- */

static void clear_patch_work(LauncherModel* m) {
  // Forgets which prepared image is current; the cache file itself stays on disk.
  m->rom_patch_work_path[0] = '\0';
  m->rom_patch_work_sha1[0] = '\0';
}

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
  if (!m || !m->rom_patch_offered) return;
  if (!lm_path_fits(path, sizeof m->settings.rom_patch_path, "patch")) return;
  safe_copy(m->settings.rom_patch_path, path ? path : "");
  // Choosing a patch also switches it on, and an empty path switches it off, so the PLAY gate is
  // not left waiting for a file.
  m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] != '\0';
  m->rom_patch_work_message[0] = '\0';
  // The prepared image was made with the previous patch and must not be used with this one.
  clear_patch_work(m);
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
  if (!m) return;
  m->settings.rom_patch_enabled = 0;
  m->settings.rom_patch_path[0] = '\0';
  m->settings.rom_patch_output[0] = '\0';
  m->settings.rom_patch_sha1[0] = '\0';
  m->settings.rom_patch_crc[0] = '\0';
  m->rom_patch_work_message[0] = '\0';
  clear_patch_work(m);
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
  if (!m || !m->rom_patch_offered) return;
  if (!m->settings.rom_patch_path[0]) {
    // Without a file the switch is forced off, because enabled with no path would close the PLAY
    // gate.
    set_patch_message(m, "Select a patch file first.");
    m->settings.rom_patch_enabled = 0;
    return;
  }
  m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
  clear_patch_work(m);
}

/* The cache file of a patched image: "<dir>[/]<game sha1>-<patch sha1><ext>". */
int lm_rom_patch_cache_path(const char* dir, const char* game_sha1, const char* patch_sha1, const char* game_path,
                            char* out, size_t size) {
  const size_t dl = std::strlen(dir);
  const bool has_sep = dl && (dir[dl - 1] == '/' || dir[dl - 1] == '\\');
  const char* name = lm_path_file_name(game_path);
  const char* dot = std::strrchr(name, '.');
  // An extension is kept up to 12 characters with its dot, so ".z64" stays; a longer or missing
  // one becomes ".rom".
  const char* ext = dot && std::strlen(dot) < 13 ? dot : ".rom";
  // Both checksums are in the name, so another game or another patch gets its own cache file and
  // does not replace this one.
  const int n = std::snprintf(out, size, "%s%s%s-%s%s", dir, has_sep ? "" : "/", game_sha1, patch_sha1, ext);
  // snprintf returns the length it needed, so a result equal to `size` already means the name was
  // cut and is refused.
  return n > 0 && size_t(n) < size;
}

// Returns 1 when the launch can go on, patched or not, and 0 with a message for the user when it
// cannot. The checks that need no file access come first.
int launcher_model_prepare_rom_patch(LauncherModel* m) {
  if (!m) return 0;
  // With patching off, results of an earlier preparation are wiped so that the record does not
  // describe a patched image.
  if (!m->rom_patch_offered || !m->settings.rom_patch_enabled) {
    clear_patch_work(m);
    // Nothing is patched: the record's field names the game file when it holds it whole, and
    // stays empty rather than name a cut path (the game file itself goes over whole).
    if (std::strlen(m->rom_path) < sizeof m->settings.rom_patch_output) safe_copy(m->settings.rom_patch_output, m->rom_path);
    else m->settings.rom_patch_output[0] = '\0';
    m->settings.rom_patch_sha1[0] = '\0';
    m->settings.rom_patch_crc[0] = '\0';
    return 1;
  }
  // The game's SHA-1 is needed as well as the verdict, because it becomes part of the cache file's
  // name.
  if (!m->rom_loaded || m->rom_verdict != 1 || !m->rom_sha1_hex[0]) {
    set_patch_message(m, "The source ROM must verify before applying a patch.");
    return 0;
  }
  // The path goes into the patch record at the end, so a path that is too long is refused before
  // any file is read.
  if (!lm_path_fits(m->rom_path, sizeof m->settings.rom_patch_output, "game file")) {
    set_patch_message(m, "The game file's path is too long for the patch record.");
    return 0;
  }
  if (!m->settings.rom_patch_path[0] || lm_empty(m->rom_patch_cache_dir)) {
    set_patch_message(m, "Patch file or cache directory is unavailable.");
    return 0;
  }
  std::vector<uint8_t> rom, patch;
  if (lm_file_size(m->settings.rom_patch_path) > kPatchFileLimit || !lm_read_whole_file(m->rom_path, &rom) ||
      !lm_read_whole_file(m->settings.rom_patch_path, &patch)) {
    set_patch_message(m, "Could not read the source ROM or patch file.");
    return 0;
  }
  uint8_t* out = nullptr;
  size_t out_len = 0;
  if (!rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out, &out_len)) {
    set_patch_message(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    return 0;
  }
  uint8_t digest[20];
  char patch_sha1[41], image_sha1[41];
  tessilui_sha1_compute(patch.data(), patch.size(), digest);
  tessilui_sha1_hex(digest, patch_sha1);
  tessilui_sha1_compute(out, out_len, digest);
  tessilui_sha1_hex(digest, image_sha1);
  // Compares the patched result, not the patch file, with what the program expects. Letter case is
  // ignored, and an empty expectation accepts any patch that applied.
  if (!lm_empty(m->rom_patch_expected_sha1) && !lps_streq_ci(m->rom_patch_expected_sha1, image_sha1)) {
    std::free(out);
    set_patch_message(m, "This executable was built for a different patch release.");
    return 0;
  }
  // Padded to eight digits, so a value of 0x1a2b is recorded as "00001a2b".
  std::snprintf(m->settings.rom_patch_crc, sizeof m->settings.rom_patch_crc, "%08x",
                tessilui_crc32_compute(out, out_len));
  // Sized like rom_patch_work_path, so a name that fits here is later copied there whole.
  char cache[sizeof m->rom_patch_work_path];
  if (!lm_rom_patch_cache_path(m->rom_patch_cache_dir, m->rom_sha1_hex, patch_sha1, m->rom_path, cache, sizeof cache)) {
    std::free(out);
    set_patch_message(m, "The patched-ROM cache path is too long.");
    return 0;
  }
  // The old cache stays in place until the new one replaces it in one step.
  const std::string dest(cache);
  std::string error;
  cvx::platform::PrivateTemporary tmp;
  // Each step runs only if the one before it worked; the image is freed right after, on success
  // and failure alike.
  const bool written = tmp.create(dest, &error, dest + ".tmp") &&
                       tmp.write(std::string_view(reinterpret_cast<const char*>(out), out_len), &error) &&
                       tmp.finish(true, &error);
  std::free(out);
  if (!written) {
    set_patch_message(m, "Could not write the patched-ROM cache.");
    return 0;
  }
  if (!tmp.commit(true, &error)) {
    set_patch_message(m, "Could not publish the patched-ROM cache.");
    return 0;
  }
  // These fields are filled only after the commit, so they do not name a cache file that was not
  // published.
  safe_copy(m->rom_patch_work_path, cache);
  safe_copy(m->rom_patch_work_sha1, image_sha1);
  // This field holds the path of the source game; the patched image is named by
  // rom_patch_work_path, while the SHA-1 below is that of the patched image.
  safe_copy(m->settings.rom_patch_output, m->rom_path);
  safe_copy(m->settings.rom_patch_sha1, image_sha1);
  set_patch_message(m, "Patch prepared and checksum-verified.");
  return 1;
}

/* ---- Password record ----------------------------------------------------------------------- */

void launcher_model_password_commit(LauncherModel* m, const char* text) {
  if (!m || !text) return;
  // With no save file set, the password is kept as one line of plain text and the digit rules
  // below do not apply.
  if (lm_empty(m->password_save_path)) {
    if (lm_empty(m->password_text_path)) return;
    const std::string line = std::string(text) + "\n";
    replace_whole_file(m->password_text_path, line.data(), line.size());
    launcher_model_password_reload(m);
    return;
  }
  uint8_t digits[12];
  int count = 0;
  for (const char* p = text; *p; ++p) {
    // Blanks, line ends and dashes are only separators: "1234-5678 1234" gives twelve digits.
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '-') continue;
    // Any other character, a 0 or 9, or a thirteenth digit rejects the whole text before the save
    // is read.
    if (*p < '1' || *p > '8' || count == 12) return;
    digits[count++] = uint8_t(*p - '0');
  }
  if (count != 12) return;
  // The save is read whole, changed in memory and replaced in one step.
  std::vector<uint8_t> save;
  // A save that does not exist yet starts out empty, but one that exists and cannot be read stops
  // here; going on would replace its contents with zeros.
  if (lm_file_size(m->password_save_path) >= 0 && !lm_read_whole_file(m->password_save_path, &save)) return;
  const long long offset = m->password_offset > 0 ? m->password_offset : 0;
  long long want = m->password_save_size > 0 ? m->password_save_size : 2048;
  // The record takes 22 bytes: 8 of magic, 1, 12 digits and 1 check byte. With an offset of 2040
  // the default 2048 would be too short, so the size becomes 2062.
  if (want < offset + 22) want = offset + 22;
  // The save only grows and new bytes are zero; a larger file keeps its length and everything
  // outside the record.
  if (save.size() < size_t(want)) save.resize(size_t(want), 0);
  // Taken after the resize, which may move the data and leave an earlier pointer dangling.
  uint8_t* rec = save.data() + offset;
  std::memcpy(rec, kLmPasswordMagic, 8);
  rec[8] = 1;
  std::memcpy(rec + 9, digits, 12);
  rec[21] = lm_password_check(digits);
  if (!replace_whole_file(m->password_save_path, save.data(), save.size())) return;
  // Reloading from the file makes the model show what was stored; after a failed write it is not
  // reached.
  launcher_model_password_reload(m);
}

}  // extern "C"
