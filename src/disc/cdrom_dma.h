/* The CD-ROM drive's data FIFO as DMA channel 3 reads it, the drive's diagnostic record, and the
 * one fact the drive asks of the DMA controller (defined in dma/dma.cpp; declared here so that the
 * drive needs nothing else of the controller's). */
#ifndef CVX_DISC_CDROM_DMA_H
#define CVX_DISC_CDROM_DMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CdromDebugSnapshot {
    uint64_t trace_count;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag;
    uint8_t mode_register;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t pending_cmd, queued_cmd, queued_flag, queued_param_count;
    int32_t disc_present_lid_closed;
    int32_t param_count, response_read, response_count;
    int32_t data_fifo_read_pos;
    int32_t data_fifo_available; /* read position below the FIFO size */
    int32_t data_fifo_size;
    int32_t reading, read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, muted;
    int32_t read_delay;
    uint32_t cycles_to_present;
    int32_t pending_active;
    uint32_t cycles_to_pending;
    int32_t pending_armed;
    int32_t speed_divisor;
    uint32_t i_stat;
    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_raw;
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, consumer_waits, consumer_wait_cycles;
    uint8_t held_dataready;
} CdromDebugSnapshot;

uint32_t cdrom_dma_read(void);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_sector_word_count(void);
int32_t cdrom_get_setloc_lba(void);
void cdrom_debug_snapshot(CdromDebugSnapshot* out);

/* 1 while DMA channel 3 is transferring the drive's data. */
int dma_cdrom_transfer_active(void);

#ifdef __cplusplus
}
#endif

#endif
