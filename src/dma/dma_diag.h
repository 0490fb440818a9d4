/* DMA diagnostics for the debug server: the register-event trace ring, the CD-ROM DMA history,
 * the CD read log, and the GPU linked-list walk, native-submission, hold and host-draw
 * statistics. All rings always record. */
#ifndef CVX_MACHINE_DMA_DIAG_H
#define CVX_MACHINE_DMA_DIAG_H

#include <stdint.h>

#include "dma/dma_gpu_ll.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_TRACE_RING_SIZE 16384u
#define DMA_CDROM_HISTORY_SIZE 8192u
/* Must equal the range of the log's 16-bit head index. */
#define DMA_CD_LOG_SIZE 65536u
#define DMA_HOLD_RING_SIZE 4096u

/* Start and complete describe a channel, while a DICR write carries an address, value and mask
   instead. */
enum { DMA_TRACE_START = 0x53, DMA_TRACE_COMPLETE = 0x43, DMA_TRACE_DICR_WRITE = 0x57 };

/* The fields that do not apply to an entry's kind are 0. */
typedef struct DmaTraceEntry {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    int32_t channel;
    uint32_t words;
    uint32_t address, value, mask;
    uint32_t madr, bcr, chcr;
    uint32_t dpcr;
    /* Both are in read form, with bit 31 computed. */
    uint32_t dicr_before, dicr_after;
    uint32_t i_stat_before, i_stat_after;
    uint32_t func, pc;
} DmaTraceEntry;

typedef struct DmaCdromHistoryEntry {
    uint64_t seq;
    uint32_t frame_start, frame_end;
    uint32_t start_addr, final_addr;
    /* These differ when a transfer closes before moving everything requested. */
    uint32_t requested_words, moved_words;
    uint32_t bcr, chcr, dpcr;
    uint32_t dicr_start, dicr_end;
    uint32_t i_stat_start, i_stat_end;
    uint32_t func, pc;
    int32_t lba;
    int32_t sector_size;
    int32_t sector_read_pos_start, sector_read_pos_end;
    uint8_t mode;
    uint8_t sector_available_start, sector_available_end;
    uint8_t completed;
    /* How many of the 16 slots below are valid in each array. */
    uint8_t first_count, last_count;
    uint32_t first_words[16];
    /* Oldest first. */
    uint32_t last_words[16];
} DmaCdromHistoryEntry;

/* `cycles` saturates at 0xFFFFFFFF. */
typedef struct DmaGpuOtCancel {
    uint32_t pc, chcr, nodes, words, cycles, polls;
} DmaGpuOtCancel;

typedef struct DmaGpuOtStats {
    uint64_t starts, starts_dropped, completes, cancels;
    uint32_t nodes_last, nodes_max, words_last, words_max;
    uint64_t cycles_last, cycles_max;
    uint8_t active;
    uint64_t reads_total, reads_in_walk;
    uint32_t initiator_pc;
    /* Counts every cancel and does not stop at 8: after 10 cancels, the newest is in slot 1. */
    uint32_t cancel_ring_count;
    DmaGpuOtCancel cancel_ring[8];
} DmaGpuOtStats;

/* One record per CPU hold. The native route also files one, with `steps` at 1 if any cycles were
   charged and 0 if not. */
typedef struct DmaGpuHoldRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t held_cycles;
    uint32_t words;
    uint32_t steps;
    uint32_t host_us;
    uint32_t frame;
    uint32_t kick_pc;
    uint32_t madr;
    uint8_t in_exc;
    /* Set when the hold ended before the walk did, for example at the node bound. */
    uint8_t still_active;
} DmaGpuHoldRecord;

typedef struct DmaChannelDebug {
    /* The last two fields depend on what is running: a job's remaining words and credit, a list
       node's remaining words and step wait, or a delayed completion's words and cycles. */
    uint32_t madr, bcr, chcr, active, remaining_words, cycles_accum;
} DmaChannelDebug;

typedef struct DmaDebugState {
    uint32_t dpcr, dicr;
    DmaChannelDebug ch[7];
} DmaDebugState;

uint64_t dma_debug_get_trace(const DmaTraceEntry** ring);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryEntry** ring);
void dma_debug_clear_cdrom_history(void);
uint32_t cd_dma_log_get_total(void);
void cd_dma_log_get_entry(uint32_t i, int32_t* lba, uint32_t* dest, uint32_t* size);
void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out);
/* native_lists, native_nodes, native_words, native_direct_words, native_observed_words,
 * native_service_requests, native_fallbacks. */
void dma_debug_get_gpu_native(uint64_t out[7]);
/* count, held_cycles, host_us, words, steps, exc_count, exc_held_cycles, exc_host_us. */
void dma_debug_get_gpu_hold(uint64_t stats[8], const DmaGpuHoldRecord** ring);
/* Totals for nodes drawn from host draw ranges, whose words cost no guest cycles. Either pointer
   may be null. */
void dma_debug_host_draw(uint64_t* nodes, uint64_t* words);
void dma_debug_get_state(DmaDebugState* out);
/* The walk state as it stands (tests and the debug server). */
const DmaGpuLinkedList* dma_debug_gpu_linked_list(void);

#ifdef __cplusplus
}
#endif

#endif
