/* Requests to load a save state at the next safe point. Save states are not built yet: every
 * request is refused (0), so start-up reports that the state could not be staged. */
#ifndef CVX_STATE_SAVESTATE_REQUESTS_H
#define CVX_STATE_SAVESTATE_REQUESTS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Slot 0..11; 1 when staged. */
int savestate_request_load(int slot);
/* A state file, without messages of its own; 1 when staged. */
int savestate_request_load_file_quiet(const char* path);

#ifdef __cplusplus
}
#endif

#endif
