// The per-frame copy of the room: seats, spectators and the counts that decide whether the match
// may start, and the blocked list kept in step with the host while connected.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher_ui/netplay_lobby.h"
#include "launcher_ui/netplay_moderation.h"

namespace cvx::launcher_ui {

namespace {

// Appends `item` whole or cut at the text's size (at a character boundary: names are UTF-8).
template <size_t N>
void append_raw(char (&text)[N], const char* item) {
  // The target must already hold a terminated string. The texts in the snapshot do, because the
  // snapshot is zeroed before it is filled.
  const size_t used = std::strlen(text);
  size_t n = std::strlen(item);
  // Backs up while the first byte left out is a UTF-8 continuation byte. With 2 bytes free and a
  // 3-byte character, n goes from 2 to 0 and nothing is added.
  if (n > N - 1 - used) {
    n = N - 1 - used;
    while (n > 0 && (static_cast<unsigned char>(item[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(text + used, item, n);
  text[used + n] = '\0';
}

// Appends an item to a fixed text, ", " before every item but the first, cut at the text's size.
template <size_t N>
void append_item(char (&text)[N], int index, const char* item) {
  if (index > 0) append_raw(text, ", ");
  append_raw(text, item);
}

// The member fields are the host's: terminate its texts before they are read as C strings.
void terminate(TessilLauncherCNetplayMember* m) {
  m->name[sizeof m->name - 1] = '\0';
  m->account[sizeof m->account - 1] = '\0';
  m->country[sizeof m->country - 1] = '\0';
  m->missing_file_keys[sizeof m->missing_file_keys - 1] = '\0';
}

constexpr size_t kBlockedListSize = 10496;
// The list as last pushed, compared with the current one to find changes. It has the same size as
// the buffer in np_push_blocks, which lets the whole array be copied.
char s_last[kBlockedListSize];
bool s_was_connected = false;

}  // namespace

const TessilLauncherCNetplayCallbacks* np_lobby_table(const LauncherModel* m) {
  return (m && m->netplay_available) ? m->netplay : nullptr;
}

// The order matters: the seat count and the spectator range are fixed first, members are then
// filed by slot, and the totals are taken from the filed seats. Without a model or table the
// result stays all zero.
void np_lobby_snapshot(LauncherModel* m, const TessilLauncherCNetplayCallbacks* t, LobbySnapshot* out) {
  if (!out) return;
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  if (!m || !t) return;
  out->is_host = t->lobby_is_host && t->lobby_is_host(t->user) != 0;
  const int n = t->lobby_member_count ? t->lobby_member_count(t->user) : 0;

  int seats = 0;
  const int size = t->lobby_room_size ? t->lobby_room_size(t->user) : 0;
  // A size above 1 is remembered in the model, so a later frame in which the callback gives 0 or 1
  // still uses it. The room type's maximum is the last resort.
  if (size > 1) {
    m->np_room_size = size;
    seats = size;
  } else if (m->np_room_size >= 1) {
    seats = m->np_room_size;
  } else {
    seats = launcher_model_netplay_room_max_players(m, m->np_direct_room);
  }
  out->seat_count = seats <= 1 ? 2 : (seats > kLobbySeats ? kLobbySeats : seats);

  if (t->lobby_has_spectators && t->lobby_has_spectators(t->user) != 0) {
    int count = t->lobby_spectator_count ? t->lobby_spectator_count(t->user) : 0;
    if (count > kLobbySpectators) count = kLobbySpectators;
    if (count < 0) count = 0;
    out->spectator_count = count;
    out->first_spectator_slot = t->lobby_spectator_first_slot ? t->lobby_spectator_first_slot(t->user, 0) : 0;
    // A first slot below 1 is taken as no usable range, so no spectator is shown.
    if (out->first_spectator_slot < 1) out->spectator_count = 0;
  }

  for (int i = 0; i < n; ++i) {
    if (!t->lobby_member_get) break;
    TessilLauncherCNetplayMember rec;
    std::memset(&rec, 0, sizeof rec);
    if (!t->lobby_member_get(t->user, i, &rec)) continue;
    terminate(&rec);
    if (rec.spectator) {
      // Turns a slot into a spectator row: with a first slot of 4, slot 6 is row 2. Slots outside
      // the range are dropped.
      const int at = rec.slot - out->first_spectator_slot;
      if (out->spectator_count > 0 && at >= 0 && at < out->spectator_count) {
        out->spectators[at] = rec;
        out->spectator_occupied[at] = rec.name[0] != '\0';
      }
    } else if (rec.slot >= 0 && rec.slot < kLobbySeats) {
      // Seats up to kLobbySeats are filed even beyond seat_count, but the loops below count only
      // those within it. If two records share a slot, the later one stays.
      out->seats[rec.slot] = rec;
      out->seat_occupied[rec.slot] = rec.name[0] != '\0';
    }
  }

  for (int s = 0; s < out->seat_count; ++s) out->seated += out->seat_occupied[s] ? 1 : 0;

  for (int s = 0; s < out->seat_count; ++s) {
    if (!out->seat_occupied[s]) continue;
    const TessilLauncherCNetplayMember& mem = out->seats[s];
    if (mem.host) continue;
    // Lists other members who lack files but no mods. Missing mods count as not ready below, and
    // the player's own missing files are gathered separately.
    if (mem.mods_reported && !mem.self && mem.missing_mods == 0 && mem.missing_files > 0) {
      const std::string labels = lobby_files_labels(m, mem.missing_file_keys);
      char item[512];
      std::snprintf(item, sizeof item, "%s%s (%s)", out->needing_files > 0 ? ", " : "", mem.name, labels.c_str());
      append_raw(out->needing_files_text, item);
      out->needing_files += 1;
    }
    // Independent of the test above, so one member can appear in both lists.
    if (mem.game_ready == 0 || (mem.mods_reported && mem.missing_mods > 0)) {
      append_item(out->not_ready_names, out->not_ready, mem.name);
      out->not_ready += 1;
    }
  }

  const std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m, t);
  out->local_missing = static_cast<int32_t>(missing.size());
  for (size_t i = 0; i < missing.size(); ++i) {
    // The list is const, so the label is copied before its last byte is terminated.
    char label[sizeof missing[i].resource.label];
    std::memcpy(label, missing[i].resource.label, sizeof label);
    label[sizeof label - 1] = '\0';
    append_item(out->local_missing_labels, static_cast<int>(i), label);
  }

  out->cannot_launch = !launcher_model_can_launch(m);

  if (out->seat_count > 3) {
    if (t->lobby_room_kind && t->lobby_room_kind(t->user) == 1)
      out->linked_consoles = true;
    else if (t->lobby_linked_consoles)
      out->linked_consoles = t->lobby_linked_consoles(t->user) != 0;
  }
}

// Cheap to call repeatedly: it pushes only on the first call after connecting and when the list
// has changed.
void np_push_blocks(LauncherModel* m) {
  const TessilLauncherCNetplayCallbacks* t = np_lobby_table(m);
  if (!t || !t->push_blocked_accounts) return;
  static char list[kBlockedListSize];
  list[0] = '\0';
  tessil_moderation_blocked_list(list, sizeof list);
  if (!t->lobby_connected || t->lobby_connected(t->user) == 0) {
    // Forgetting the connection makes the next one receive the list again, even if it is
    // unchanged.
    s_was_connected = false;
    return;
  }
  // Emptying the list is a change too, so removing the last block pushes an empty text.
  if (s_was_connected && std::strcmp(list, s_last) == 0) return;
  s_was_connected = true;
  std::memcpy(s_last, list, sizeof s_last);
  t->push_blocked_accounts(t->user, list);
}

void np_push_blocks_reset_for_tests() {
  s_was_connected = false;
  s_last[0] = '\0';
}

}  // namespace cvx::launcher_ui
