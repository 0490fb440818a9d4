/* Debug commands over the DMA controller, its transfer trace and GPU hold records, the root
 * counters, the time to the next device interrupt, vblank delivery and serial-port pacing. They
 * read the devices' debug accessors and keep no state of their own. */
#ifndef CVX_DEBUG_DEVICE_STATUS_CMDS_H
#define CVX_DEBUG_DEVICE_STATUS_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_dma_state(int id, const char* line);
void handle_dma_trace_dump(int id, const char* line);
void handle_dma_trace_clear(int id, const char* line);
void handle_dma_hold_stats(int id, const char* line);
void handle_dma_hold_ring(int id, const char* line);
void handle_timers_state(int id, const char* line);
void handle_cycles_to_next_event(int id, const char* line);
void handle_vblank_rate(int id, const char* line);
void handle_pace_state(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
