/* Which local UDP port can this machine bind right now, and the port of an endpoint text
 * ("host:port"). Every probe binds a throw-away socket and closes it at once, so a "free"
 * answer is only a snapshot. Launcher UI thread only. */
#ifndef CVX_LAUNCHER_LAUNCHER_UDP_PORT_H
#define CVX_LAUNCHER_LAUNCHER_UDP_PORT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LAUNCHER_UDP_DEFAULT_PORT 7777
#define LAUNCHER_UDP_GUEST_FIRST_PORT 7778
#define LAUNCHER_UDP_GUEST_PORT_COUNT 32

/* 1 when a UDP socket can be bound to 0.0.0.0:port, else 0 (0 without a probe outside 1..65535). */
int launcher_udp_port_available(int port);
/* The first bindable port from `start` upwards (start outside 1..65535: 7777; count <= 0: 32),
 * never past 65535; -1 when none was free. */
int launcher_udp_find_free_port(int start, int count);
/* Writes "0.0.0.0:<port>" of the first free guest port 7778..7809; 0 on success, -1 when no port
 * is free or the buffer is null or smaller than 16 bytes. */
int launcher_udp_prepare_guest_bind(char* out, size_t size);
/* The port a text holds when it is nothing but decimal digits of 1..65535, else 0. */
int launcher_port_text_value(const char* text);
/* The decimal port after the last colon, or 7777 when absent or outside 1..65535. */
int launcher_endpoint_port(const char* endpoint);
/* Rewrites `buffer` as "<host part>:<port>" (host part: the text before the last colon, or the
 * whole text without one, cut to 63 bytes; "0.0.0.0" when empty). 0 on success, -1 otherwise. */
int launcher_endpoint_set_port(char* buffer, size_t size, int port);

#ifdef __cplusplus
}
#endif

#endif
