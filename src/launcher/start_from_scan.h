/* The start-from list of the PlayStation profile: the scan of the saves folder for save-state
 * slots and replays, and the hand-over of the chosen entry to the game session through the
 * process environment (PSX_LOAD_SLOT / PSX_REPLAY_FILE). */
#ifndef CVX_LAUNCHER_START_FROM_SCAN_H
#define CVX_LAUNCHER_START_FROM_SCAN_H

#include <stdint.h>

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The disc on the dashboard, as its slot files are named: `disc_tag` the identity after "_id"
 * (0: its names carry none), `content_id` the entry part of the name (0: any). */
typedef struct PsxStartDisc {
  uint32_t disc_tag;
  uint32_t content_id;
} PsxStartDisc;
/* Scans `saves_dir` (UTF-8) for the newest save states of one disc (`disc`; null: the newest
 * file's disc) and BIOS folder and for replays; the running build's code-generator hash is sought
 * under `codegen_dir`. Only the slot files named for the disc are listed; the others count in
 * not_listed_foreign. Writes at most `capacity` entries (save states first, then replays, each
 * newest first) and returns their number. `status` (may be null) is always filled, even when the
 * other arguments are unusable. */
int psx_start_scan_for_disc(const char* saves_dir, const char* codegen_dir, const PsxStartDisc* disc,
                            LauncherStartEntry* out, int capacity, LauncherStartScanStatus* status);
/* The disc the next psx_start_from_load lists states for (null: none known, the newest file's).
 * Set by the host before the launcher window opens, and again when the player picks a disc. */
void psx_start_from_set_disc(const PsxStartDisc* disc);
/* The save-state file the last psx_start_from_apply handed over ("" when none): the session
 * loads this file itself. */
const char* psx_start_from_state_file(void);

/* 1 with the hash in *out when overlay_codegen_hash.h under `dir` (its overlay_toolchain/include
 * folder first, then `dir` itself) names one; 0 otherwise. */
int psx_start_codegen_hash(const char* dir, uint32_t* out);

/* The hand-over. Both variables carry at most 519 bytes of value. */
enum { PSX_START_FROM_VALUE_SIZE = 520 };

typedef struct PsxStartFromAssignment {
  const char* name;
  char value[PSX_START_FROM_VALUE_SIZE]; /* empty: no value */
} PsxStartFromAssignment;

typedef struct PsxStartFromVars {
  PsxStartFromAssignment load_slot;   /* "PSX_LOAD_SLOT" */
  PsxStartFromAssignment replay_file; /* "PSX_REPLAY_FILE" */
} PsxStartFromVars;

/* Fills the model's list when it offers start-from. `base_dir` (null = empty) is where the
 * code-generator header is sought; `saves_dir` null means `base_dir`/saves. */
void psx_start_from_load(LauncherModel* model, const char* base_dir, const char* saves_dir);
/* The list again, from the folders of the last psx_start_from_load, for the disc now set by
 * psx_start_from_set_disc (the player picked another disc); nothing before the first list. */
void psx_start_from_reload(LauncherModel* model);
/* Sets the variable of the chosen entry and removes the ones an earlier hand-over of this
 * process set; a value the user's own environment held is never removed. Non-zero `clear`
 * hands nothing over. */
void psx_start_from_apply(const LauncherModel* model, int clear);
/* The values psx_start_from_apply (clear 0) would set, without touching the environment; with
 * `empty` non-zero only the names. */
void psx_start_from_vars(const LauncherModel* model, int empty, PsxStartFromVars* out);

#ifdef __cplusplus
}
#endif

#endif
