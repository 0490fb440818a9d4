/* Requests to load a save state at the next safe point. Save states are not built yet: every
 * request is refused (0), so start-up reports that the state could not be staged. */
#ifndef CVX_STATE_SAVESTATE_REQUESTS_H
#define CVX_STATE_SAVESTATE_REQUESTS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Slot 0..11; 1 when staged. */
int savestate_request_load(int slot);
/* Slot 0..11; 1 when queued. */
int savestate_request_save(int slot);
/* The request progress as JSON members ("generation", "pending", "last_ok", "last_op",
 * "last_slot", "polls", "wait"); the characters written. Nothing was ever requested here. */
int savestate_status_json(char* out, unsigned long size);
/* The rewind ring's state; rewind is not built: off, closed, empty. */
int psx_rewind_enabled(void);
int psx_rewind_is_open(void);
int psx_rewind_title_blocked(void);
unsigned psx_rewind_snap_count(void);
unsigned psx_rewind_hd_residency_bytes(void);
/* A state file, without messages of its own; 1 when staged. */
int savestate_request_load_file_quiet(const char* path);

#ifdef __cplusplus
}
#endif

#endif
