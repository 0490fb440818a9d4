/* The debug server's commands over the event ring (debug/event_trace.cpp). */
#ifndef CVX_DEBUG_EVENT_RING_CMDS_H
#define CVX_DEBUG_EVENT_RING_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_event_ring_tail(int id, const char* line);
void handle_event_ring_dump(int id, const char* line);
void handle_event_ring_clear(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
