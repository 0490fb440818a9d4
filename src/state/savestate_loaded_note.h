/* What a loaded save state tells the debug tools: an input route waiting for the load starts.
 * Save states call it; the debug server defines it (debug/debug_input.cpp) and its own header
 * includes this one. */
#ifndef CVX_STATE_SAVESTATE_LOADED_NOTE_H
#define CVX_STATE_SAVESTATE_LOADED_NOTE_H

#ifdef __cplusplus
extern "C" {
#endif

/* A save state was loaded: a route waiting for it starts. */
void debug_server_note_savestate_loaded(void);

#ifdef __cplusplus
}
#endif

#endif
