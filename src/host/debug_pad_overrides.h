/* The pad input debug tools inject, as the host reads it: pad words for ports 1 and 2 (held,
 * timed or from an input route), stick and trigger values, a host-layer pad, the pad type and
 * connection. The host asks for the pad words once per host frame. The debug server defines them
 * (debug/debug_input.cpp); its own header includes this one. */
#ifndef CVX_HOST_DEBUG_PAD_OVERRIDES_H
#define CVX_HOST_DEBUG_PAD_OVERRIDES_H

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

#ifdef __cplusplus
}
#endif

#endif
