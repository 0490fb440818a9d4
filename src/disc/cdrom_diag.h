/* The drive's always-on records for the debug server, crash reports and load probes. Rings are
 * fixed arrays with a running count; entry n lives at n modulo the ring size. */
#ifndef CVX_DISC_CDROM_DIAG_H
#define CVX_DISC_CDROM_DIAG_H

#include <stdint.h>

#include "disc/cdrom_dma.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the ring sizes, the record layouts and the C functions through which the drive's history
   is read. The getters for the trace, command and sector rings return a running count and a
   pointer to the live array, while timing records and bursts are copied out. The sizes are part of
   the contract, because a reader needs them to turn a sequence number into a slot. */
#define CDROM_TRACE_SIZE 65536
#define CDROM_COMMAND_HISTORY_SIZE 8192
#define CDROM_SECTOR_HISTORY_SIZE 8192
#define CDROM_TIMING_SIZE 4096
#define CDROM_BURST_SIZE 128

/* One event with the drive registers as they stood at that moment; cycles_to_pending is 0 when no
   response was waiting. */
typedef struct CdromTraceEntry {
    uint64_t seq;
    uint32_t a, b;
    uint32_t func, store_pc, frame, i_stat;
    char kind;
    uint8_t width;
    uint8_t index_reg, stat_reg, irq_enable, irq_flag, param_count, response_read, response_count;
    uint8_t fifo_unread, request_reg, mode_reg, pending_cmd, pending_active, reading, read_cmd;
    int32_t fifo_pos, fifo_size;
    uint32_t cycles_to_pending;
    int32_t read_delay;
} CdromTraceEntry;

typedef struct CdromCommandRecord {
    uint64_t seq, cycle;
    uint32_t frame, func, store_pc, i_stat;
    char kind;
    uint8_t command, param_count;
    uint8_t params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg, seek_min, seek_sec, seek_sect;
    uint8_t read_min, read_sec, read_sect, read_cmd, reading, pending_cmd, pending_active, queued_cmd, queued_flag;
    uint8_t response_count;
    uint8_t response[16];
} CdromCommandRecord;

typedef struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba, length;
    uint32_t frame;
    uint8_t mode_reg, raw;
    uint8_t header[8];
    /* How many of the 128 bytes below are valid; length may be larger. */
    uint16_t copied;
    uint8_t bytes[128];
} CdromSectorRecord;

typedef struct CdromTimingRecord {
    /* Cycle stamps. armed holds a value only with flag 0x10, and raised only with 0x20. */
    uint64_t seq, due, event, armed, raised;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
} CdromTimingRecord;

typedef struct CdromReadBurst {
    uint32_t first_frame, last_frame;
    /* Host milliseconds, unlike the frame numbers above. */
    uint64_t first_tick, last_tick;
    uint32_t sectors, rate, divisor;
} CdromReadBurst;

typedef struct CdromLastSectorInfo {
    int32_t fifo_unread, fifo_pos, fifo_size, lba, size;
    uint32_t frame;
    uint8_t mode, raw;
} CdromLastSectorInfo;

uint64_t cdrom_debug_get_trace(const CdromTraceEntry** ring);
void cdrom_debug_clear_trace(void);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** ring);
void cdrom_debug_clear_command_history(void);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** ring);
void cdrom_debug_clear_sector_history(void);
/* Returns the number of bytes copied, 0 if the range is empty or outside the sector. */
int cdrom_debug_copy_last_sector(int offset, int length, uint8_t* dest, CdromLastSectorInfo* info);
uint64_t cdrom_timing_total(void);
int cdrom_timing_record(uint64_t sequence, CdromTimingRecord* out);
void cdrom_timing_reset(void);
int cdrom_timing_stats_json(char* buffer, int size);
int cdrom_get_bursts(CdromReadBurst* out, int max);
uint64_t cdrom_get_burst_total(void);
void cdrom_silent_read_stats(uint64_t* starts, uint64_t* silent, uint64_t* max_run);
uint64_t cdrom_get_dataready_fires(void);

#ifdef __cplusplus
}
#endif

#endif
