/* Input that debug tools inject: pad words for ports 1 and 2 (held, timed or from an input
 * route), stick and trigger values, a host-layer pad, and synthetic host events. The host asks
 * for the pad words once per host frame. */
#ifndef CVX_DEBUG_DEBUG_INPUT_H
#define CVX_DEBUG_DEBUG_INPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The pad word for this frame, or -1; each call counts one frame of timed words and routes. */
int debug_server_get_input_override(void);
int debug_server_get_input_override_port2(void);
int debug_server_input_override_active(void);
int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt);
int debug_server_get_axis_override(uint32_t* axes);
int debug_server_get_pad_type_override(void);
int debug_server_get_pad_connected_override(int index);
int debug_server_get_trigger_override(int* lt, int* rt);
/* A save state was loaded: a route waiting for it starts. */
void debug_server_note_savestate_loaded(void);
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
