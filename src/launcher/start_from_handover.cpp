// The start-from hand-over: the launcher runs in the game's own process, so the chosen save-state
// slot or replay crosses to the session through PSX_LOAD_SLOT / PSX_REPLAY_FILE. Only values this
// code set are ever removed again; a variable the player exported before starting stays theirs.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/start_from_scan.h"
#include "platform/env.h"

namespace {

constexpr const char* kSlotVar = "PSX_LOAD_SLOT";
constexpr const char* kReplayVar = "PSX_REPLAY_FILE";

// True while the variable holds a value this process's hand-over set.
bool g_set_by_us[2];

LauncherStartEntry g_scan[LAUNCHER_MAX_START_ENTRIES];

bool g_disc_known = false;
PsxStartDisc g_disc{};
// Where the list was last read from, so that a disc the player picks in the launcher is listed
// from the same folders; false until the first list.
bool g_listed = false;
std::string g_base, g_saves;
// The chosen slot's file, handed to the session in this process.
std::string g_state_file;

// The two values for the model's current choice; empty texts hand nothing over.
void handover_values(const LauncherModel* model, char* slot_text, char* replay_text) {
  slot_text[0] = replay_text[0] = '\0';
  int slot = -1;
  const char* path = nullptr;
  switch (launcher_model_start_handover(model, &slot, &path)) {
    case 1:
      std::snprintf(slot_text, PSX_START_FROM_VALUE_SIZE, "%d", slot);
      break;
    case 2:
      // A path that does not fit is not handed over at all: a cut path would name another file.
      if (path && std::strlen(path) < PSX_START_FROM_VALUE_SIZE)
        std::snprintf(replay_text, PSX_START_FROM_VALUE_SIZE, "%s", path);
      break;
    default:
      break;
  }
}

void apply_one(const char* name, const char* value, bool* set_by_us) {
  if (value[0]) {
    if (cvx::platform::env_set(name, value)) *set_by_us = true;
  } else if (*set_by_us) {
    cvx::platform::env_unset(name);
    *set_by_us = false;
  }
}

}  // namespace

extern "C" {

void psx_start_from_load(LauncherModel* model, const char* base_dir, const char* saves_dir) {
  if (!launcher_model_start_from_available(model)) return;
  const std::string base = base_dir ? base_dir : "";
  std::string saves;
  if (saves_dir) {
    saves = saves_dir;
  } else {
    saves = base;
    if (!saves.empty() && saves.back() != '/') saves += '/';
    saves += "saves";
  }
  g_listed = true;
  g_base = base;
  g_saves = saves;
  LauncherStartScanStatus status;
  std::memset(&status, 0, sizeof status);
  const int n = psx_start_scan_for_disc(saves.c_str(), base.c_str(), g_disc_known ? &g_disc : nullptr, g_scan,
                                        LAUNCHER_MAX_START_ENTRIES, &status);
  int states = 0;
  for (int i = 0; i < n; ++i) states += g_scan[i].kind == 1;
  // Which folder the list came from: the player finds the files there.
  std::printf("launcher: start-from list: %d save state(s), %d replay(s) from %s\n", states, n - states,
              saves.c_str());
  std::fflush(stdout);
  launcher_model_set_start_entries(model, g_scan, n, &status);
}

void psx_start_from_reload(LauncherModel* model) {
  if (!g_listed) return;
  const std::string base = g_base, saves = g_saves;
  psx_start_from_load(model, base.c_str(), saves.c_str());
}

void psx_start_from_set_disc(const PsxStartDisc* disc) {
  g_disc_known = disc != nullptr;
  g_disc = disc ? *disc : PsxStartDisc{};
}

const char* psx_start_from_state_file(void) { return g_state_file.c_str(); }

void psx_start_from_apply(const LauncherModel* model, int clear) {
  char slot_text[PSX_START_FROM_VALUE_SIZE] = "";
  char replay_text[PSX_START_FROM_VALUE_SIZE] = "";
  if (!clear) handover_values(model, slot_text, replay_text);
  g_state_file.clear();
  if (slot_text[0]) {
    int slot = -1;
    const char* path = nullptr;
    if (launcher_model_start_handover(model, &slot, &path) == 1 && path) g_state_file = path;
  }
  apply_one(kSlotVar, slot_text, &g_set_by_us[0]);
  apply_one(kReplayVar, replay_text, &g_set_by_us[1]);
}

void psx_start_from_vars(const LauncherModel* model, int empty, PsxStartFromVars* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->load_slot.name = kSlotVar;
  out->replay_file.name = kReplayVar;
  if (!empty) handover_values(model, out->load_slot.value, out->replay_file.value);
}

}  // extern "C"
