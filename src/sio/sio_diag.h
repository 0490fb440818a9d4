/* Serial-port diagnostics for the debug server and the freeze heartbeat: byte trace, interrupt
 * ring, memory-card transactions, card hand-off ring, arm audits and counters. None of it
 * changes what the guest sees. */
#ifndef CVX_SIO_SIO_DIAG_H
#define CVX_SIO_SIO_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIO_TRACE_CAP 1048576u
#define SIO_IRQ_RING_CAP 1048576u
#define SIO_TXN_CAP 65536u
#define SIO_CARD_HANDOFF_CAP 256u

typedef struct SioTraceEntry {
    uint32_t seq;
    uint8_t sent, reply, mc_state_before, mc_state_after, device_before, device_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t abort_counted, irq_countdown, in_exception, ram_7514;
    uint32_t sr;
    uint8_t saved_state0, saved_state1;
} SioTraceEntry;

typedef struct SioIrqEntry {
    uint32_t seq, byte_seq, istat_before, istat_after, mc_state, active_device, ctrl, func, ram_7514;
    uint8_t source, port, delay;
} SioIrqEntry;

typedef struct SioCardTxn {
    uint32_t txn_seq, byte_seq_open, byte_seq_last, func_open, func_close;
    uint8_t port, cmd;
    uint16_t frame, acked_probes;
    uint8_t end_state, end_code;
    uint16_t bytes;
    uint8_t sent[256];
    uint8_t received[256];
} SioCardTxn;

typedef struct SioCardHandoffEntry {
    uint8_t kind, byte;
    uint16_t imask;
    uint32_t store_pc, func, ctrl, stat, mc_state;
    uint64_t cycle;
} SioCardHandoffEntry;

/* Bursts: walks of the port's timing that found a shift or an acknowledge pending; iterations
 * are the byte completions and acknowledge fires one walk ran. Counted only once armed. */
typedef struct SioBurstStats {
    uint64_t calls, iters_total, iter_max, last_iters, break_idle, break_mode_clear, break_capped, fires_in_burst;
    int last_break_reason; /* 0 none yet, SIO_BURST_IDLE, SIO_BURST_MODE_CLEAR, SIO_BURST_CAPPED */
} SioBurstStats;

#define SIO_BURST_IDLE 1
#define SIO_BURST_MODE_CLEAR 2
#define SIO_BURST_CAPPED 3

extern int g_sio_burst_armed;
void sio_burst_stats_arm(void);
void diag_burst_note(uint32_t iters, uint32_t fires, int reason);

uint32_t sio_get_trace(const SioTraceEntry** buffer, uint32_t* index);
uint32_t sio_get_irq_ring(const SioIrqEntry** buffer, uint32_t* index);
uint32_t sio_get_card_txns(const SioCardTxn** buffer, uint32_t* index, int* open);
const SioCardTxn* sio_get_card_txn_live(void);
const SioCardHandoffEntry* sio_get_card_handoff(uint32_t* index, uint32_t* count);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);
void card_handoff_push(uint8_t kind, uint8_t byte);
void sio_get_card_arm_audit(uint32_t out[21]);
uint32_t sio_get_card_arm_countdown_after(void);
void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed,
                               uint32_t countdown);
void sio_get_pace_state(uint64_t out[16]);
/* 1 while a transfer is being paced in guest time (a byte shifting or an ACK pending). */
int sio_timing_active(void);
void sio_get_burst_stats(SioBurstStats* out);
void sio_get_freeze_diag(int32_t* irq_pending, int32_t* countdown, uint16_t* stat, uint16_t* ctrl,
                         int32_t* card_active);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);

uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint16_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint16_t sio_get_last_ctrl_on_tx(void);

uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
int32_t sio_peek_ack_visible_reads(void);

#ifdef __cplusplus
}
#endif

#endif
