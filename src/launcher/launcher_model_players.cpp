// The player-side operations the initialisation needs: pad-mode validity, the pak port count and
// Transfer Pak inspection, the memory-card inspection and the stored game password.
#include <cstring>

#include "launcher/launcher_model_internal.h"

namespace {

bool profile_is(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

bool list_has_mode(const LauncherSystemProfile* p, int mode) {
  for (int i = 0; p && p->pad_modes && i < p->pad_mode_count; ++i)
    if (p->pad_modes[i].mode == mode) return true;
  return false;
}

// Leaves out untouched unless the whole record passes: 8 magic bytes, version 1 at index 8, digits
// at 9 to 20 and the check byte at 21.
bool read_password_record(const LauncherModel* m, char* out, size_t size) {
  FILE* f = lm_fopen(m->password_save_path, "rb");
  if (!f) return false;
  uint8_t rec[22];
  // An offset of 0 or less reads from the start of the file; a short read fails the record.
  bool ok = (m->password_offset <= 0 || std::fseek(f, m->password_offset, SEEK_SET) == 0) &&
            std::fread(rec, 1, sizeof rec, f) == sizeof rec;
  std::fclose(f);
  ok = ok && std::memcmp(rec, kLmPasswordMagic, 8) == 0 && rec[8] == 1;
  // The range check also keeps each digit to one character, so the text below is always 14
  // characters and a terminator.
  for (int i = 9; ok && i < 21; ++i) ok = rec[i] >= 1 && rec[i] <= 8;
  ok = ok && rec[21] == lm_password_check(rec + 9);
  if (!ok) return false;
  const uint8_t* d = rec + 9;
  std::snprintf(out, size, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8],
                d[9], d[10], d[11]);
  return true;
}

}  // namespace

// The password record: magic, version, twelve digits 1..8 and a check byte.
const uint8_t kLmPasswordMagic[8] = {'C', 'V', 'X', 'P', 'W', 'D', '0', '1'};

uint8_t lm_password_check(const uint8_t digits[12]) {
  // Unsigned arithmetic wraps at 32 bits by definition, and only the low 8 bits are kept. Changing
  // any step makes records already saved fail their check.
  uint32_t h = 0x2F6B1D35u;
  for (int i = 0; i < 12; ++i) h = (h * 0x01000193u) ^ digits[i];
  return uint8_t(h);
}

void lm_normalise_pad_modes(LauncherModel* m) {
  if (!m->pad_modes_offered) return;
  int* modes = m->settings.pad_mode;
  for (int seat = 0; seat < 8; ++seat) {
    // Without a choice to offer, each seat takes the fixed mode and its stored setting is
    // overwritten.
    if (!m->pad_mode_selectable) {
      modes[seat] = m->fixed_pad_mode;
      continue;
    }
    // Must come before the list test, which would replace mode 3 when the profile's own list lacks
    // it.
    if (modes[seat] == 3 && m->negcon_offered && profile_is(m, "psx")) continue;
    const LauncherSystemProfile* p = m->profile;
    if (p && p->pad_modes && p->pad_mode_count > 0) {
      // A mode the profile does not list falls back to its first one.
      if (!list_has_mode(p, modes[seat])) modes[seat] = p->pad_modes[0].mode;
    } else {
      if (modes[seat] == 0) modes[seat] = 1;
      // Without a list, source 1 forces mode 2 whatever was stored, so this follows the default
      // for 0.
      if (m->settings.player_source[seat] == 1) modes[seat] = 2;
    }
  }
}

extern "C" {

int launcher_model_pak_ports(const LauncherModel* m) {
  if (!m) return 0;
  int n;
  if (m->players <= 1) {
    // A lone player gets a second port only when the mouse pair is offered and either of the first
    // two seats uses source 3.
    n = (m->mouse_pair_offered && (m->settings.player_source[0] == 3 || m->settings.player_source[1] == 3)) ? 2 : 1;
  } else if (m->players == 2) {
    n = 2;
  } else {
    n = m->players > 8 ? 8 : m->players;
    // Five players on this profile give 2 ports without the multitap; with it, 5 is cut to 4 at
    // the end, or lower by pak_port_count.
    if (profile_is(m, "psx") && !m->settings.multitap) n = 2;
  }
  // A profile with has_tpak is not held to pak_port_count, only to the final range of 0 to 4.
  if (!(m->profile && m->profile->has_tpak) && n > m->pak_port_count) n = m->pak_port_count;
  return n < 0 ? 0 : (n > 4 ? 4 : n);
}

void lm_inspect_tpak(LauncherModel* m, int port) {
  if (!m || port < 0 || port >= 4) return;
  // Cleared before anything is tried, so an empty path or a failed inspection cannot leave the
  // previous cartridge's record showing.
  std::memset(m->tpak_info[port], 0, sizeof m->tpak_info[port]);
  m->tpak_inspected[port] = 0;
  const char* cart = m->settings.tpak_rom_path[port];
  const char* save = m->settings.tpak_save_path[port];
  if (m->tpak_offered) {
    m->tpak_file_present[port] = cart[0] && lm_file_readable(cart);
    // Cartridges use elements 0 to 3 and saves 4 to 7, so port 2 has its save at 6.
    m->tpak_file_present[4 + port] = save[0] && lm_file_readable(save);
  }
  if (m->tpak_inspect && cart[0]) {
    // The inspector writes to a local buffer, so whatever a failed call left there never reaches
    // tpak_info.
    uint8_t record[152] = {};
    if (m->tpak_inspect(cart, save[0] ? save : nullptr, record)) {
      std::memcpy(m->tpak_info[port], record, sizeof record);
      m->tpak_inspected[port] = 1;
    }
  }
}

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
  if (!m || slot < 0 || slot > 1) return;
  // A picker's answer may pass through "." of the folder it started in: the card is kept (and
  // shown) as its plain path.
  // The settings record keeps a card's path in a fixed field: one that does not fit is refused.
  const std::string plain = lm_plain_path(path);
  // A refused path returns before any change, leaving the previous card and its inspection in
  // place.
  if (!lm_path_fits(plain.c_str(), sizeof m->settings.memcard_path[slot], "memory card")) return;
  safe_copy(m->settings.memcard_path[slot], plain.c_str());
  // Reset before the early returns, so a cleared path or failed inspection does not pass for an
  // inspected card.
  m->card_fresh[slot] = m->card_inspected[slot] = m->card_flag[slot] = 0;
  if (!m->memcard_inspect || !m->settings.memcard_path[slot][0]) return;
  TessilLauncherCMemcard r;
  std::memset(&r, 0, sizeof r);
  if (!m->memcard_inspect(m->settings.memcard_path[slot], &r)) return;
  // One bit per block, lowest first: blocks 0 and 2 in use give 5.
  uint16_t mask = 0;
  for (int i = 0; i < 15; ++i)
    if (r.block_used[i]) mask = uint16_t(mask | (1u << i));
  m->card_blocks_used[slot] = mask;
  m->card_inspected[slot] = 1;
  m->card_flag[slot] = r.formatted != 0;
}

int launcher_model_memcard_blocks_used(const LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return 0;
  if (m->card_inspected[slot]) return m->card_blocks_used[slot];
  // A fresh card, or one the inspector was available for but did not read, reports no blocks used.
  if (m->card_fresh[slot] || m->memcard_inspect) return 0;
  if (m->profile && m->profile->memcard_value && m->profile->memcard_value(m, slot)) return m->card_blocks_used[slot];
  return slot == 0 ? 37 : 9;
}

void launcher_model_password_reload(LauncherModel* m) {
  if (!m) return;
  // Emptied first, so the text stays blank when neither source yields a password. A valid saved
  // record wins; the text file is read only without one.
  m->password_text[0] = '\0';
  if (!lm_empty(m->password_save_path) &&
      read_password_record(m, m->password_text, sizeof m->password_text))
    return;
  if (lm_empty(m->password_text_path)) return;
  FILE* f = lm_fopen(m->password_text_path, "rb");
  if (!f) return;
  char line[128] = "";
  if (std::fgets(line, sizeof line, f)) {
    // Strips the line ending, including the carriage return that binary mode leaves in place.
    size_t n = std::strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    safe_copy(m->password_text, line);
  }
  std::fclose(f);
}

}  // extern "C"
