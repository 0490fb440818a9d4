/* The MDEC video decoder: its two registers as the bus reaches them, its snapshot section,
 * the activity queries that tell a movie is playing, and its debug view. Emulation thread only. */
#ifndef CVX_MDEC_MDEC_H
#define CVX_MDEC_MDEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Clears the decoder for a new session and checks its fast kernels (aborts on a difference). */
void mdec_init(void);

/* Offsets whose low three bits are 0 are the data register (0x1F801820), others the
 * control/status register (0x1F801824). A data read consumes output. */
uint32_t mdec_read(uint32_t addr);
void mdec_write(uint32_t addr, uint32_t value);

/* Decode commands executed since mdec_init. */
uint32_t mdec_get_decode_count(void);

/* Snapshot section (machine-state section 15). */
uint64_t mdec_snapshot_bytes(void);
void mdec_snapshot_write(uint8_t* dst);
int mdec_snapshot_validate(const uint8_t* src, uint64_t size);
int mdec_snapshot_read(const uint8_t* src, uint64_t size);

/* 1 when a colour decode ended at most window hundredths of a second (plus half of one) ago. */
int mdec_recently_active(uint32_t window);
/* Guest cycles since the last colour decode; all ones when there was none. */
uint64_t mdec_color_age_cycles(void);

typedef struct MdecDebugState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t output_depth;
    uint32_t output_signed;
    uint32_t output_bit15;
    uint32_t busy;
    uint32_t input_full;
    uint32_t enable_dma_in;
    uint32_t enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks;
    uint32_t decode_blocks;
    uint32_t decode_stop_reason;
    uint32_t decode_input_pos;
    uint32_t decode_input_end;
    uint32_t dma_in_words;
    uint32_t dma_out_words;
    uint32_t dma_read_underflows;
} MdecDebugState;

typedef struct MdecTraceEvent {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint32_t value;
    uint32_t command;
    uint32_t input_count;
    uint32_t expected_halfwords;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t macroblocks;
    uint32_t blocks;
    uint32_t stop_reason;
    uint32_t underruns;
} MdecTraceEvent;

enum {
    MDEC_TRACE_RESET = 1,
    MDEC_TRACE_CTRL_WRITE = 2,
    MDEC_TRACE_CMD_BEGIN = 3,
    MDEC_TRACE_CMD_DONE = 4,
    MDEC_TRACE_DECODE_DONE = 5,
    MDEC_TRACE_DMA_IN_START = 6,
    MDEC_TRACE_DMA_IN_END = 7,
    MDEC_TRACE_DMA_OUT_START = 8,
    MDEC_TRACE_DMA_OUT_END = 9,
    MDEC_TRACE_OUTPUT_DRAINED = 10,
    MDEC_TRACE_READ_UNDERFLOW = 11
};
#define MDEC_TRACE_CAPACITY 4096u

MdecDebugState* mdec_debug_get_state(MdecDebugState* out);
uint64_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(uint64_t first_seq, uint64_t end_seq, MdecTraceEvent* dst, uint32_t max_count);
void mdec_debug_clear(void);

#ifdef __cplusplus
}
#endif

#endif
