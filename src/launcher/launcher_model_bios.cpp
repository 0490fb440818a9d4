// The BIOS choice: the host says whether an image (or the built-in OpenBIOS, asked with an empty
// path) can be used; a retail image the game accepts but has not prepared yet goes through a
// confirmation and, where the host supports setup jobs, the BIOS preparation job.
#include <cstring>
#include <string>

#include "launcher/launcher_model_internal.h"

namespace {

const char kUsingOpenBios[] = "Using OpenBIOS.";
const char kVerifyFailed[] = "BIOS verification failed.";

// Asks the host about `path` with a zeroed result; -1 when the host has no check.
int ask_host(const LauncherModel* m, const char* path, TessilLauncherCBiosVerify* r) {
  // Zeroing first matters because refresh_bios_status passes the same record twice; flags from the
  // OpenBIOS answer would otherwise leak into the answer for the chosen file.
  std::memset(r, 0, sizeof *r);
  int answer;
  // The check that knows the game wins over the plain one. With no game loaded it gets an empty
  // ROM path, so a leftover rom_path is not taken for the current game.
  if (m->bios_verify_for_rom) answer = m->bios_verify_for_rom(m->bios_verify_user, path, m->rom_loaded ? m->rom_path : "", r);
  else if (m->bios_verify) answer = m->bios_verify(path, r);
  else return -1;
  // The host fills this buffer, so the last byte is forced to zero before callers copy the message
  // as a string.
  r->message[sizeof r->message - 1] = '\0';
  return answer != 0;
}

bool no_game_file(const LauncherModel* m) {
  // A size text of "--" counts as no file even when a path is set, the same test
  // launcher_model_can_launch makes.
  return !m->rom_loaded || !m->rom_path[0] || std::strcmp(m->rom_size_text, "--") == 0;
}

bool disc_not_accepted(const LauncherModel* m) {
  // Verdicts 0 and 3 are the two that also close the PLAY gate. On a system without discs this is
  // false whatever the verdict holds.
  return lm_is_disc_system(m) && (m->disc_verdict == 0 || m->disc_verdict == 3);
}

bool regen_preconditions(const LauncherModel* m) {
  return m && m->setup_offered && m->bios_offered && m->settings.bios_path[0] && m->bios_needs_prepare;
}

void put_back_previous(LauncherModel* m) {
  char prev[512];
  // The old path is copied out first because bios_previous_path is emptied before the setting is
  // written back.
  safe_copy(prev, m->bios_previous_path);
  m->bios_pending_path[0] = '\0';
  m->bios_restore_pending = 0;
  m->bios_previous_path[0] = '\0';
  safe_copy(m->settings.bios_path, prev);
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// The shared continuation after a switch to a BIOS that needs preparation.
void regen_continue(LauncherModel* m) {
  // Without setup support no job can run, so a switch that can still be undone is undone here and
  // the flow ends.
  if (!m->setup_offered) {
    if (m->bios_restore_pending) put_back_previous(m);
    m->setup_left_for_bios = 0;
    return;
  }
  m->setup_active = 0;
  m->bios_confirm_open = 0;
  m->bios_play_prompt_open = 0;
  // The BIOS job comes first and returns, so neither the toolchain nor a disc is asked for when
  // the host offers it.
  if (m->bios_prepare && m->settings.bios_path[0]) {
    launcher_model_begin_bios_prepare(m);
    return;
  }
  if (m->toolchain_step) {
    // The probe can only raise toolchain_ok, not lower it: once it is 1, a later probe that finds
    // nothing no longer stops the flow. A host without a probe counts as not present, and
    // toolchain_ok alone decides.
    const bool present = m->toolchain_present && m->toolchain_present() != 0;
    if (present) m->toolchain_ok = 1;
    if (!present && !m->toolchain_ok) {
      // With the toolchain missing, a user who came from setup goes back to its toolchain step and
      // the switch stays open to undo. Outside setup, the previous BIOS is put back instead.
      if (m->setup_left_for_bios || m->setup_media_required) {
        m->setup_active = 1;
        m->setup_toolchain_done = 0;
        m->setup_left_for_bios = 0;
      } else if (m->bios_restore_pending) {
        put_back_previous(m);
      }
      return;
    }
  }
  if (m->rom_loaded && (m->disc_prepare || m->disc_prepare_progress)) {
    // The new choice is written out before the disc job starts, since this path returns straight
    // after starting it.
    lm_persist_setup_sidecars(m);
    launcher_model_start_prepare_disc(m, m->rom_path);
    return;
  }
  // No job could be started, so the switch is undone and setup opens with its toolchain step
  // already marked done.
  if (m->bios_restore_pending) put_back_previous(m);
  m->setup_active = 1;
  m->setup_toolchain_done = 1;
  m->setup_left_for_bios = 0;
}

// Makes `candidate` the choice at once (no confirmation needed).
void take_choice(LauncherModel* m, const char* candidate) {
  // The pending path is cleared before the copy below, so `candidate` must not point into
  // bios_pending_path. The caller passes a local buffer.
  m->bios_pending_path[0] = '\0';
  m->bios_restore_pending = 0;
  m->bios_previous_path[0] = '\0';
  safe_copy(m->settings.bios_path, candidate);
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

}  // namespace

// Keeps the current setting and drops the means to undo it; a later lm_bios_switch_undo then does
// nothing.
void lm_bios_switch_final(LauncherModel* m) {
  m->bios_pending_path[0] = '\0';
  m->bios_restore_pending = 0;
  m->bios_previous_path[0] = '\0';
  lm_persist_setup_sidecars(m);
}

// Does nothing unless a switch is still open, so it can be called without checking first.
void lm_bios_switch_undo(LauncherModel* m) {
  if (m->bios_restore_pending) put_back_previous(m);
}

extern "C" {

void launcher_model_refresh_bios_status(LauncherModel* m) {
  if (!m) return;
  m->bios_status[0] = '\0';
  // This reset must come before launcher_model_bios_applies, which reads the flag. Otherwise one
  // "not needed" answer would stick and the host would not be asked again for another game.
  m->bios_not_needed = 0;
  m->bios_error_shown = 0;
  m->bios_usable = m->bios_identity_unknown = m->bios_needs_prepare = 0;
  m->builtin_bios_usable = 1;
  if (!launcher_model_bios_applies(m)) {
    m->bios_usable = 1;
    return;
  }
  const bool chosen = m->settings.bios_path[0] != '\0';
  TessilLauncherCBiosVerify r;
  // OpenBIOS is asked about even when a file is chosen, because builtin_bios_usable decides
  // whether it is offered and whether setup may generate.
  const int builtin = ask_host(m, "", &r);
  if (builtin < 0) {
    if (!chosen) {
      m->bios_usable = 1;
      m->bios_needs_prepare = 0;
      safe_copy(m->bios_status, kUsingOpenBios);
      return;
    }
  } else if (builtin) {
    m->builtin_bios_usable = r.usable || r.bios_not_needed;
    if (!chosen) {
      m->bios_usable = m->builtin_bios_usable;
      m->bios_not_needed = r.bios_not_needed != 0;
      m->bios_needs_prepare = 0;
      m->bios_identity_unknown = r.identity_unknown != 0;
      // The host's own text comes first. The stock text appears only when OpenBIOS is usable and
      // the profile has no BIOS file label.
      if (r.message[0]) safe_copy(m->bios_status, r.message);
      else if (m->bios_usable && lm_empty(m->bios_file_label)) safe_copy(m->bios_status, kUsingOpenBios);
      return;
    }
  } else if (!chosen) {
    // bios_usable is still 0 from the reset above, so a failed check also keeps
    // launcher_model_can_launch at 0.
    safe_copy(m->bios_status, kVerifyFailed);
    return;
  }
  const int answer = ask_host(m, m->settings.bios_path, &r);
  // Without a host check, being readable is the whole test for a chosen file.
  if (answer < 0) {
    if (lm_file_readable(m->settings.bios_path)) m->bios_usable = 1;
    else safe_copy(m->bios_status, "BIOS file not found.");
  } else if (answer) {
    m->bios_not_needed = r.bios_not_needed != 0;
    // A game that needs no BIOS counts as having a usable one, so the PLAY gate opens whatever
    // file is set.
    m->bios_usable = r.usable || r.bios_not_needed;
    m->bios_identity_unknown = r.identity_unknown != 0;
    m->bios_needs_prepare = r.needs_prepare != 0;
    safe_copy(m->bios_status, r.message);
  } else {
    safe_copy(m->bios_status, kVerifyFailed);
  }
}

// Sets the path without asking for confirmation and drops a pending request;
// launcher_model_request_bios_path is the entry that may ask first.
void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  // The settings record keeps the BIOS path in a fixed field: one that does not fit is refused.
  const std::string full = lm_full_path(path, sizeof m->settings.bios_path);
  if (!lm_path_fits(full.c_str(), sizeof m->settings.bios_path, "BIOS")) return;
  safe_copy(m->settings.bios_path, full.c_str());
  m->bios_confirm_open = 0;
  m->bios_pending_path[0] = '\0';
  if (!launcher_model_bios_applies(m)) m->bios_usable = 1;
  else launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  // Sized like the settings field, so a path that passes the fit check is compared and stored
  // whole.
  char candidate[sizeof m->settings.bios_path];
  const std::string full = lm_full_path(path, sizeof candidate);
  if (!lm_path_fits(full.c_str(), sizeof candidate, "BIOS")) return;
  safe_copy(candidate, full.c_str());
  // Linux file names are case-sensitive: only the very same path is "the same file again".
  if (std::strcmp(candidate, m->settings.bios_path) == 0) return;
  if (!candidate[0] && !m->settings.bios_path[0]) return;
  TessilLauncherCBiosVerify r;
  const int answer = ask_host(m, candidate, &r);
  if (answer < 0) {
    take_choice(m, candidate);
    return;
  }
  if (answer == 0) {
    // A failed check on a named file is turned into "needs preparation", which leads to the
    // confirmation below instead of a refusal. A failed check on the empty path takes OpenBIOS at
    // once, as there is nothing to prepare.
    std::memset(&r, 0, sizeof r);
    r.needs_prepare = candidate[0] != '\0';
    safe_copy(r.message, kVerifyFailed);
    if (!candidate[0]) {
      take_choice(m, candidate);
      return;
    }
  }
  const bool usable = r.usable || r.bios_not_needed;
  if (usable && !r.needs_prepare) {
    take_choice(m, candidate);
    return;
  }
  // The refusal leaves the current choice as it was; only the status text and the error flag
  // change.
  if (!usable && !r.needs_prepare) {
    safe_copy(m->bios_status, r.message[0] ? r.message : "That file is not a usable BIOS.");
    m->bios_error_shown = 1;
    return;
  }
  static const char kNeedsPrepare[] =
      "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";
  char message[256];
  // Kept in a local because the refresh further down empties bios_status; the text is put back if
  // the refresh leaves none.
  safe_copy(message, r.message[0] ? r.message : kNeedsPrepare);
  safe_copy(m->bios_pending_path, candidate);
  safe_copy(m->bios_status, message);
  if (m->setup_active) {
    // Only the first switch records the old path. Going from A to B and then to C keeps A as the
    // path to restore, not the unprepared B.
    if (!m->bios_restore_pending) safe_copy(m->bios_previous_path, m->settings.bios_path);
    safe_copy(m->settings.bios_path, candidate);
    m->bios_restore_pending = 1;
    launcher_model_refresh_bios_status(m);
    if (!m->bios_status[0]) safe_copy(m->bios_status, message);
  } else {
    // Outside setup the setting stays untouched until launcher_model_bios_confirm_accept copies
    // the pending path over it.
    m->bios_confirm_open = 1;
  }
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
  if (!m) return;
  m->bios_confirm_open = 0;
  m->bios_pending_path[0] = '\0';
  if (m->setup_left_for_bios) {
    m->setup_left_for_bios = 0;
    m->setup_active = 1;
  }
  // The request had put its own message in bios_status, so the status is worked out again for the
  // BIOS that stays chosen.
  launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
  // While a job runs this returns before closing anything, so the confirmation stays open.
  if (!m || m->job_running) return;
  m->bios_confirm_open = 0;
  // The old path must be saved before the next line overwrites it; with bios_restore_pending set,
  // regen_continue can undo the switch.
  safe_copy(m->bios_previous_path, m->settings.bios_path);
  safe_copy(m->settings.bios_path, m->bios_pending_path);
  m->bios_restore_pending = 1;
  launcher_model_refresh_bios_status(m);
  regen_continue(m);
}

int launcher_model_bios_applies(const LauncherModel* m) { return m && m->bios_offered && !m->bios_not_needed; }
int launcher_model_bundled_bios_offered(const LauncherModel* m) { return m && m->builtin_bios_usable; }
int launcher_model_bios_missing(const LauncherModel* m) {
  return m && m->bios_offered && !m->bios_not_needed && !m->bios_usable;
}
int launcher_model_setup_bios_blocks_generate(const LauncherModel* m) {
  // Blocks only when there is no way forward: OpenBIOS is unusable, the choice is unusable, and
  // preparing would not help either.
  return m && m->bios_offered && !m->builtin_bios_usable && !m->bios_usable && !m->bios_needs_prepare;
}
int launcher_model_bios_blocks_play(const LauncherModel* m) {
  // A running job, a missing game or a refused disc closes PLAY for its own reason, so the BIOS is
  // not named as the cause.
  if (!launcher_model_bios_applies(m) || m->job_running || no_game_file(m) || disc_not_accepted(m)) return 0;
  if (!m->settings.bios_path[0]) return 0;
  return m->bios_needs_prepare || (!m->bios_usable && lm_empty(m->bios_file_label));
}
void launcher_model_bios_play_prompt(LauncherModel* m) {
  if (m) m->bios_play_prompt_open = 1;
}
void launcher_model_bios_play_cancel(LauncherModel* m) {
  if (m) m->bios_play_prompt_open = 0;
}
void launcher_model_bios_play_use_openbios(LauncherModel* m) {
  if (!m) return;
  m->bios_play_prompt_open = 0;
  // An empty path means OpenBIOS and takes the same host check as a file, so it can still be
  // refused.
  launcher_model_request_bios_path(m, "");
}
void launcher_model_bios_play_generate(LauncherModel* m) {
  if (!m) return;
  m->bios_play_prompt_open = 0;
  regen_continue(m);
}
int launcher_model_bios_prepare_available(const LauncherModel* m) { return m && m->setup_offered && m->bios_prepare; }
const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
  return (m && m->bios_prepare_title) ? m->bios_prepare_title : "Prepare this BIOS";
}
const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
  return (m && m->bios_prepare_note) ? m->bios_prepare_note
                                     : "This BIOS is not part of the build yet. Preparing it compiles a backend from "
                                       "your own image on this machine, once; no disc or rebuild is needed. Or switch "
                                       "back to OpenBIOS to play now.";
}
const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
  return (m && m->bios_prepare_button) ? m->bios_prepare_button : "Prepare BIOS";
}
int launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
  return m && m->setup_offered && launcher_model_bios_applies(m) && m->settings.bios_path[0] && m->bios_needs_prepare;
}
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
  // Null here means "nothing to do", while null at the end means "ready", so
  // launcher_model_can_start_bios_regen tests the preconditions itself as well.
  if (!regen_preconditions(m)) return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  // The BIOS job works without a disc, so the disc checks below are skipped when the host offers
  // it.
  if (m->bios_prepare) return nullptr;
  if (!m->disc_prepare && !m->disc_prepare_progress) return "Generate is unavailable (project/SDK not found)";
  if (no_game_file(m)) return "Select a disc image first";
  // For a set of three discs with two ready, 2 < 3 blocks the job; a disc_count of 0 skips this
  // test.
  if (m->disc_count > 0 && launcher_model_discs_ready_count(m) < m->disc_count) return "Locate every disc of the set first";
  if (disc_not_accepted(m)) return "Disc image not accepted";
  return nullptr;
}
int launcher_model_can_start_bios_regen(const LauncherModel* m) {
  return regen_preconditions(m) && !launcher_model_setup_bios_regen_blocker(m);
}
void launcher_model_setup_start_bios_regen(LauncherModel* m) {
  if (!launcher_model_can_start_bios_regen(m)) return;
  // Remembered so that a missing toolchain in regen_continue brings the user back to setup.
  if (m->setup_active) m->setup_left_for_bios = 1;
  if (!m->job_running) regen_continue(m);
}
int launcher_model_setup_media_confirm_only(const LauncherModel* m) {
  return m && m->setup_offered && !m->setup_media_required && (m->disc_prepare || m->disc_prepare_progress);
}

}  // extern "C"
