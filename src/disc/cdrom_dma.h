/* The CD-ROM drive's data FIFO as DMA channel 3 reads it, and the state the DMA's history and
 * read log note. */
#ifndef CVX_DISC_CDROM_DMA_H
#define CVX_DISC_CDROM_DMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CdromDebugSnapshot {
    int32_t last_sector_lba;
    int32_t data_fifo_size;
    int32_t last_sector_size;
    int32_t data_fifo_read_pos;
    uint8_t data_fifo_available; /* read position below the FIFO size */
    uint8_t last_sector_mode;
    uint8_t mode_register;
} CdromDebugSnapshot;

uint32_t cdrom_dma_read(void);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_sector_word_count(void);
int32_t cdrom_get_setloc_lba(void);
void cdrom_debug_snapshot(CdromDebugSnapshot* out);

#ifdef __cplusplus
}
#endif

#endif
