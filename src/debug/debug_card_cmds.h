/* Debug commands over the serial port (SIO0) and the two memory-card slots, the card read
 * summary and the card data-write recorder, and the card image bytes. */
#ifndef CVX_DEBUG_DEBUG_CARD_CMDS_H
#define CVX_DEBUG_DEBUG_CARD_CMDS_H

#include "sio/sio_ctrl_trace.h"

#ifdef __cplusplus
extern "C" {
#endif

void handle_sio_state(int id, const char* line);
void handle_mc_status(int id, const char* line);
void handle_sio_burst_stats(int id, const char* line);
void handle_sio_arm_audit(int id, const char* line);
void handle_card_read_summary(int id, const char* line);
void handle_card_read_summary_reset(int id, const char* line);
void handle_card_data_writes(int id, const char* line);
void handle_card_data_writes_reset(int id, const char* line);
void handle_card_buffer_dump(int id, const char* line);
void handle_sio_trace(int id, const char* line);
void handle_sio_trace_window(int id, const char* line);
void handle_sio_irq_dump(int id, const char* line);
void handle_card_txn_dump(int id, const char* line);
void handle_card_handoff(int id, const char* line);
void handle_sio_irq_window(int id, const char* line);
void handle_sio_pc_trace(int id, const char* line);
void handle_sio_pc_window(int id, const char* line);
void handle_chain_trace(int id, const char* line);
void handle_card_mgr_trace(int id, const char* line);
void handle_card_mgr_clear(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
