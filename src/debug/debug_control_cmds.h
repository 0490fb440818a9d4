/* Debug commands for save states, rewind status, the turbo flag and the refusals of the former
 * execution commands. */
#ifndef CVX_DEBUG_DEBUG_CONTROL_CMDS_H
#define CVX_DEBUG_DEBUG_CONTROL_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while a tool set the turbo flag. Nothing reads it yet. */
int debug_server_turbo_enabled(void);

void handle_savestate(int id, const char* line);
void handle_savestate_status(int id, const char* line);
void handle_rewind_status(int id, const char* line);
void handle_turbo(int id, const char* line);
void handle_turbo_state(int id, const char* line);
void handle_run_to_frame(int id, const char* line);
void handle_step(int id, const char* line);
void handle_pause(int id, const char* line);
void handle_continue(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
