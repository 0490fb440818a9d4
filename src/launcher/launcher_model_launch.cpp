// The PLAY state machine, the view switch with its netplay hook, the Start-from choice and the
// tests that say whether setup can finish or the mods view open.
#include <cstring>

#include "launcher/launcher_model_internal.h"

namespace {

// The views that count as netplay: entering one of them announces netplay to the hook in
// launcher_model_set_view.
bool is_netplay_view(int v) { return v == 3 || v == 7 || v == 8 || v == 9; }

// With no disc sets listed nothing can be missing, so a disc_count of 0 answers false.
bool disc_sets_missing(const LauncherModel* m) {
  return m->disc_count > 0 && launcher_model_discs_ready_count(m) < m->disc_count;
}

}  // namespace

extern "C" {

// Counts only from state 0, so a second press during a launch or after a successful one changes
// nothing.
void launcher_model_launch_request(LauncherModel* m) {
  if (m && m->launch_state == 0) m->launch_state = 1;
}
int launcher_model_launch_announced(const LauncherModel* m) { return m && m->launch_state != 0; }
// Polled repeatedly and answers 1 once per request. After a request the first call moves 1 to 2
// and returns 0, the second moves 2 to 3 and returns 1, and later calls return 0. That leaves one
// poll in which the launch is announced but not yet due.
int launcher_model_launch_due(LauncherModel* m) {
  if (!m) return 0;
  if (m->launch_state == 1) {
    m->launch_state = 2;
    return 0;
  }
  // A pending exit request holds the launch in state 2 rather than dropping it.
  if (m->launch_state == 2 && m->exit_request == 0) {
    m->launch_state = 3;
    return 1;
  }
  return 0;
}
// Success stays in state 3, which blocks new requests; failure returns to 0 so that PLAY can be
// pressed again.
void launcher_model_launch_finish(LauncherModel* m, int ok) {
  if (m) m->launch_state = ok ? 3 : 0;
}

void launcher_model_set_view(LauncherModel* m, int view) {
  if (!m || view < 0 || view > 9) return;
  // Only view 0 ends the netplay stretch. Going from view 7 to 8, or from 7 through 4 and back,
  // calls the hook no second time. The flag is set before the hook runs, while m->view still holds
  // the old view.
  if (view == 0 && m->in_netplay_views) {
    m->in_netplay_views = 0;
    if (m->lobby_view_hook) m->lobby_view_hook(0, 0);
  } else if (is_netplay_view(view) && m->netplay_available && !m->in_netplay_views) {
    m->in_netplay_views = 1;
    if (m->lobby_view_hook) m->lobby_view_hook(1, view);
  }
  if (m->view == 3 && view != 3) m->netplay_view_flag = 0;
  m->view = view;
}

void launcher_model_select_start(LauncherModel* m, int i) {
  if (!m) return;
  // A choice that cannot be used clears the earlier one instead of leaving it in force.
  if (!m->is_playstation || i < 0 || i >= m->start_count ||
      (m->start_entries[i].kind != 1 && m->start_entries[i].kind != 2)) {
    m->start_selected = -1;
    return;
  }
  const LauncherStartEntry& e = m->start_entries[i];
  // An entry tied to a disc also selects the disc with that number; a disc of 0 or less leaves the
  // current disc alone.
  if (e.kind == 1 && e.disc > 0)
    for (int d = 0; d < m->disc_count; ++d)
      if (launcher_model_disc_number(m, d) == e.disc) launcher_model_select_disc(m, d);
  // Replay recording and a start entry exclude each other, and the later choice wins;
  // launcher_model_start_sync handles the other direction.
  m->settings.record_replay = 0;
  m->start_selected = i;
}

int launcher_model_can_finish_setup(const LauncherModel* m) {
  if (!m || m->job_running || !m->rom_loaded || !m->rom_path[0]) return 0;
  if (launcher_model_bios_applies(m) && !m->bios_usable) return 0;
  if (disc_sets_missing(m)) return 0;
  if (m->setup_media_required && !m->media_confirmed) return 0;
  if (lm_is_disc_system(m)) {
    // Verdict 2 is enough to finish setup, though launcher_model_can_open_mods accepts only 1.
    if (m->disc_verdict != 1 && m->disc_verdict != 2) return 0;
    if (m->netplay_available && !m->disc_exact_match) return 0;
  }
  return 1;
}
void launcher_model_finish_setup(LauncherModel* m) {
  // The conditions are tested again here, so a call made too early changes nothing.
  if (!launcher_model_can_finish_setup(m)) return;
  lm_persist_setup_sidecars(m);
  m->setup_active = 0;
  m->job_text[0] = m->job_error[0] = '\0';
}
int launcher_model_can_open_mods(const LauncherModel* m) {
  if (!m || m->handover_requested || m->job_running) return 0;
  // Systems without discs may open the mods view with no ROM loaded.
  if (!lm_is_disc_system(m)) return 1;
  return m->rom_loaded && m->rom_path[0] && m->disc_verdict == 1;
}
int launcher_model_netplay_disc_ok(const LauncherModel* m) {
  if (!m || !m->netplay_available) return 0;
  if (!lm_is_disc_system(m)) return 1;
  return m->rom_loaded && m->disc_verdict == 1 && m->disc_exact_match && m->disc_fingerprint[0];
}

// Returns how far to scroll: positive moves down, negative up, 0 stays. In a view from 0 to 100
// with margin 10, an item from 90 to 120 reaches 130 and gives 30.
float launcher_model_scroll_into_view(float top, float bottom, float view_top, float view_bottom, float margin) {
  const float t = top - margin, b = bottom + margin;
  if (b > view_bottom) {
    const float over = b - view_bottom;
    // An item taller than the view scrolls only until its top meets the view's top. From 20 to 200
    // in a view of 0 to 100 without margin, 100 is wanted but 20 is returned.
    const float room = t > view_top ? t - view_top : 0.0f;
    return over < room ? over : room;
  }
  if (t < view_top) return t - view_top;
  return 0.0f;
}

int launcher_model_start_from_available(const LauncherModel* m) { return m && m->is_playstation; }
void launcher_model_set_start_entries(LauncherModel* m, const LauncherStartEntry* entries, int count,
                                      const LauncherStartScanStatus* status) {
  if (!m) return;
  if (!entries || count < 0) count = 0;
  if (count > LAUNCHER_MAX_START_ENTRIES) count = LAUNCHER_MAX_START_ENTRIES;
  for (int i = 0; i < count; ++i) {
    m->start_entries[i] = entries[i];
    // The entries are copied whole, so each string is terminated here in case the caller filled
    // its field to the end.
    m->start_entries[i].label[sizeof m->start_entries[i].label - 1] = '\0';
    m->start_entries[i].path[sizeof m->start_entries[i].path - 1] = '\0';
    m->start_entries[i].thumb_path[sizeof m->start_entries[i].thumb_path - 1] = '\0';
  }
  m->start_count = count;
  // The old index would point at an unrelated entry of the new list.
  m->start_selected = -1;
  if (status) m->start_status = *status;
  else std::memset(&m->start_status, 0, sizeof m->start_status);
}
int launcher_model_start_count(const LauncherModel* m) {
  return launcher_model_start_from_available(m) ? m->start_count : 0;
}
const LauncherStartEntry* launcher_model_start_entry(const LauncherModel* m, int index) {
  // A null model counts 0 entries, so every index is refused before m is dereferenced.
  if (index < 0 || index >= launcher_model_start_count(m)) return nullptr;
  return &m->start_entries[index];
}
int launcher_model_start_selected(const LauncherModel* m) {
  if (!m || m->start_selected < 0 || m->start_selected >= launcher_model_start_count(m)) return -1;
  return m->start_selected;
}
void launcher_model_start_sync(LauncherModel* m) {
  if (m && m->settings.record_replay) m->start_selected = -1;
}
// Returns 2 for a start from a path, 1 for a slot and 0 for an ordinary start. Both outputs are
// reset first, so they hold -1 and null unless the chosen entry fills them. The path points into
// the model's own entry and changes when the entries are replaced.
int launcher_model_start_handover(const LauncherModel* m, int* slot_out, const char** path_out) {
  if (slot_out) *slot_out = -1;
  if (path_out) *path_out = nullptr;
  const int i = launcher_model_start_selected(m);
  if (i < 0) return 0;
  const LauncherStartEntry& e = m->start_entries[i];
  if (e.kind == 2 && e.path[0]) {
    if (path_out) *path_out = e.path;
    return 2;
  }
  if (e.kind == 1 && e.slot >= 0) {
    if (slot_out) *slot_out = e.slot;
    // The slot's own file: the session loads it, not whatever file its slot number names there.
    if (path_out && e.path[0]) *path_out = e.path;
    return 1;
  }
  return 0;
}

}  // extern "C"
