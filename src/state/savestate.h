/* The player's save states: twelve slots (0..11) and the quick slot (12) per game, BIOS family,
 * mod content and disc, each a "pst" machine-state blob with a "thumb" thumbnail and an optional
 * "hdres" residency record in the states folder; requests that are only queued by their callers
 * and performed by savestate_poll at the guest's interrupt check. */
#ifndef CVX_STATE_SAVESTATE_H
#define CVX_STATE_SAVESTATE_H

#include <stddef.h>
#include <stdint.h>

#include "state/boot_state.h"

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_SLOT_COUNT 12
#define SAVESTATE_QUICK_SLOT 12
#define SAVESTATE_THUMB_W 128
#define SAVESTATE_THUMB_H 96

/* --- Slot files --- */
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum);
/* Back to the unconfigured start (tests, session teardown). */
void savestate_reset_configuration(void);
const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc);
int savestate_set_content_scope(const char* hex);
/* Also set by the CD-ROM drive when the disc changes (negative counts as 0). */
void savestate_set_disc_scope(int n);
/* The disc a session's states belong to, when its entry PC alone does not say it (a disc booted
 * without a game configuration): a non-zero tag puts "_id<8 hex>" in every slot name and the tag
 * inside every state file saved, so discs whose executables start at the same PC never share (or
 * load each other's) slots, also when a file is renamed or copied. 0 keeps the names of the
 * configured title. */
void savestate_set_disc_identity(uint32_t tag);
/* The booted executable's own entry PC: slots named for the disc's identity carry it in their
 * names in place of the configured entry (set before the identity; 0 keeps the configured one). */
void savestate_set_boot_entry(uint32_t pc);
const char* savestate_disc_identity_token(void);
/* Why a state file named for another disc's identity (or named for a disc while this session has
 * none) may not load here; null for a file of this disc or one whose name carries no identity. */
const char* savestate_file_disc_refusal(const char* path);
int savestate_disc_scope(void);
void savestate_set_disc_roster(const int* list, int n);
void savestate_set_cross_disc(int allow);
/* The slot's file path of a given disc with the extension ("pst", "thumb", "hdres"). */
int savestate_slot_file_path(int slot, int disc, const char* extension, char* buffer, size_t size);
int savestate_slot_path(int slot, char* buffer, size_t size);
int savestate_slot_disc(int slot);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, int64_t* time);
/* 1 when something other than an empty file takes the slot's name (a state file, or a folder
 * or device in its place, which cannot load), with its modification time. */
int savestate_slot_taken(int slot, int64_t* time);
int savestate_read_slot(int slot, uint8_t** data, size_t* length);
int savestate_write_slot(int slot, const uint8_t* data, size_t length);
int savestate_slot_compatible(int slot, char* reasons, size_t size);
/* The whole check a load of the slot would make (header, framing, integrity, every section),
 * nothing applied: 1 when it would load; otherwise the reasons, as savestate_slot_compatible. */
int savestate_slot_verify(int slot, char* reasons, size_t size);
/* Why the slot's state would not load, in the player's words with the checker's details after
 * them ("it was saved on another disc (...)", "the file is damaged (...)"); the menu's mark and
 * its message both come from here. `text` is empty for a slot that loads. */
enum SavestateSlotTrouble { SAVESTATE_SLOT_LOADS = 0, SAVESTATE_SLOT_DAMAGED = 1, SAVESTATE_SLOT_OTHER_BUILD = 2,
                            SAVESTATE_SLOT_OTHER_DISC = 3, SAVESTATE_SLOT_NOT_A_FILE = 4 };
int savestate_slot_trouble(int slot, char* text, size_t size);
/* The checker's reason for a log line: its own sentence as it is, its tokens
 * ("missing_or_truncated", "codegen_hash=...") in the player's words. */
const char* savestate_reason_words(const char* why, char* out, size_t size);
/* A load refusal of the checker or loader in the player's words, its details after them in
 * parentheses ("the file is damaged (section 1 (id 1) has compressed flag 5)"). */
const char* savestate_refusal_words(const char* why, char* out, size_t size);
/* The same words without the details ("the file is damaged"), for a line whose details go to
 * the log. */
const char* savestate_refusal_plain_words(const char* why, char* out, size_t size);
/* A load the menu refused before asking for it: the request status reports it as a failed load
 * of the slot with this reason, as if the load had been tried. */
void savestate_note_refused_load(int slot, const char* reason);
int savestate_capture_thumb(int slot);
/* The saves folder of this run (memory cards, and save states in its BIOS sub-folders): the host
 * sets it once it has settled the folder; the session's save states and the launcher's
 * start-from list both take it from here. Null until set. */
void savestate_set_saves_folder(const char* path);
const char* savestate_saves_folder(void);
/* A slot save: the blob (through `writer`, user = BootStateWriteArgs*) and the thumbnail of the
 * current display are both written and synced under temporary names before either replaces the
 * slot's files; the thumbnail names its blob, so the slot never shows another save's picture.
 * 1 when the blob is in place. */
int savestate_commit_slot(int slot, boot_state_file_writer_fn writer, void* user);
/* Why the last slot save failed, in the player's words ("the disk is full", "its file is not a
 * regular file", ...), with the file and the system's text in `detail` for the log; "" after a
 * save that succeeded. */
const char* savestate_commit_error(void);
const char* savestate_commit_error_detail(void);
/* The player's words for a failed file operation's errno. */
const char* savestate_io_reason(int err);
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);
/* The 128x96 picture of the current display (all 0xFF000000 when the display is off). */
void savestate_sample_display(uint32_t* pixels, uint32_t disabled_pixel);
/* Replaces `path` with `data` durably (temporary, sync, rename, folder sync). */
int savestate_write_file_atomic(const char* path, const void* data, size_t length);

/* --- Requests and the poll --- */
typedef struct SavestateStatus {
    uint32_t generation;
    uint32_t pending;
    uint32_t last_ok;
    uint32_t last_op;
    int32_t last_slot;
} SavestateStatus;

int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t* blob, size_t length);
int savestate_request_load_blob_quiet(const uint8_t* blob, size_t length);
/* The state file a run starts from: refused at once unless the whole load check passes (the
 * checker's reason printed, the player's words in `words` when given); if its load still fails
 * in the poll, the start-state handler is called with the player's words. */
int savestate_request_load_file_quiet(const char* path, char* words = nullptr, size_t words_size = 0);
int savestate_request_anchor(const uint8_t* data, size_t length);
typedef void (*savestate_checkpoint_fn)(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
int savestate_request_checkpoint(savestate_checkpoint_fn callback);
int savestate_pending(void);
int savestate_take_anchor(uint8_t** blob, size_t* length, uint8_t* cards, uint32_t* mask);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);
void savestate_get_status(SavestateStatus* out);
void savestate_status_json(char* buffer, size_t size);
int savestate_title_blocked(void);
void savestate_set_title_blocked(int blocked);
void cancel_pending_states(void);
uint32_t savestate_resolve_resume_pc(const CPUState* cpu, uint32_t hint);
int savestate_resume_pc_ok(uint32_t pc);
/* The poll's clock in milliseconds; tests install a fake one (null: the platform clock). */
void savestate_set_clock(uint64_t (*now_ms)(void));
/* Called with the reason when the state a run starts from fails to load (the run would
 * otherwise go on from power-on); the host ends the run. */
void savestate_set_start_state_failed(void (*fn)(const char* reason));

#ifdef __cplusplus
}
#endif

#endif
