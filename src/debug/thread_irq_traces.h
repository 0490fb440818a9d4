/* The thread event, restore and saved-register traces and the EvCB walk ring the debug server
 * owns (nothing records into them yet), and the readers of the machine core's thread-context,
 * interrupt-context, exception, I_MASK and EvCB state. */
#ifndef CVX_DEBUG_THREAD_IRQ_TRACES_H
#define CVX_DEBUG_THREAD_IRQ_TRACES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Allocates the walk ring and resets its counters (server start). */
void thread_irq_traces_server_started(void);
const char* thread_kind_name(uint32_t kind);
uint64_t thread_trace_total(void);
uint64_t restore_trace_total(void);

void handle_thread_trace(int id, const char* line);
void handle_thread_trace_clear(int id, const char* line);
void handle_restore_trace(int id, const char* line);
void handle_restore_trace_window(int id, const char* line);
void handle_restore_trace_clear(int id, const char* line);
void handle_sreg_trace_dump(int id, const char* line);
void handle_sreg_trace_find(int id, const char* line);
void handle_sreg_trace_stats(int id, const char* line);
void handle_sreg_trace_clear(int id, const char* line);
void handle_thread_ctx_ring(int id, const char* line);
void handle_irqctx_ring(int id, const char* line);
void handle_irq_exc_stats(int id, const char* line);
void handle_irq_state(int id, const char* line);
void handle_imask_trace(int id, const char* line);
void handle_evcb_snapshot(int id, const char* line);
void handle_evcb_walk_dump(int id, const char* line);
void handle_evcb_walk_stats(int id, const char* line);
void handle_overlay_native_event_granularity(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
