/* Input that debug tools inject: pad words for ports 1 and 2 (held, timed or from an input
 * route), stick and trigger values, a host-layer pad, and synthetic host events. The host asks
 * for the pad words once per host frame. */
#ifndef CVX_DEBUG_DEBUG_INPUT_H
#define CVX_DEBUG_DEBUG_INPUT_H

#include <stdint.h>

/* What the host and save states call is declared in their own headers. */
#include "host/debug_pad_overrides.h"
#include "state/savestate_loaded_note.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PSX_DEBUG_INITIAL_PAD_TYPE at server start. */
void debug_input_arm_from_env(void);
/* Forgets every override and route (tests and a new session). */
void debug_input_reset(void);

void handle_press(int id, const char* line);
void handle_set_input(int id, const char* line);
void handle_clear_input(int id, const char* line);
void handle_pad_status(int id, const char* line);
void handle_input_route_append(int id, const char* line);
void handle_input_route_start(int id, const char* line);
void handle_input_route_stop(int id, const char* line);
void handle_input_route_clear(int id, const char* line);
void handle_input_route_status(int id, const char* line);
void handle_host_key(int id, const char* line);
void handle_host_button(int id, const char* line);
void handle_virtual_pad(int id, const char* line);
void handle_host_mouse(int id, const char* line);
void handle_host_pause(int id, const char* line);
void handle_debug_key(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
