/* Two recorders that follow the game's memory-card reads: the read summary keeps the first 32
 * completed sector reads; the data-write recorder finds where in guest RAM the game stores each
 * byte it has just read from a card. The card protocol, the SIO register read and the memory bus
 * call in; the debug server reads them out. Main thread.
 * Defined by the debug server (debug/card_recorders.cpp). */
#ifndef CVX_SIO_CARD_RECORDERS_H
#define CVX_SIO_CARD_RECORDERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CARD_READ_SUMMARY_CAP 32
#define CARD_DATA_WRITES_CAP 4096

typedef struct CardReadSummaryEntry {
    uint64_t seq;
    uint64_t cyc;
    uint32_t current_func;
    uint32_t last_store_pc;
    uint16_t sector;
    uint8_t slot;
    uint8_t cmd;
    uint8_t checksum;
    uint8_t data_idx;
    uint32_t dest_ram;
    uint8_t data[16];
} CardReadSummaryEntry;

typedef struct CardDataWrite {
    uint64_t seq;
    uint64_t cyc;
    uint32_t addr;
    uint32_t store_pc;
    uint32_t func;
    uint32_t value;
    uint16_t mc_state;
    uint8_t mc_idx;
    uint8_t width;
    uint8_t slot;
} CardDataWrite;

/* A sector read finished: recorded while fewer than 32 are held (no wrap-around). */
void card_read_summary_record(uint8_t slot, uint32_t cmd, int16_t sector, uint32_t checksum, uint32_t data_idx,
                              const uint8_t* data);
/* The card protocol's call: records the read and, when it was taken, its destination in guest
 * RAM as the data-write recorder saw it from record number `writes_since` on. */
void card_read_summary_record_sector(uint8_t slot, uint32_t cmd, int16_t sector, uint32_t checksum,
                                     uint32_t data_idx, const uint8_t* data, uint64_t writes_since);
uint32_t card_read_summary_get(const CardReadSummaryEntry** out);
void card_read_summary_reset(void);
void card_read_summary_set_dest(int dest);

/* The game read `byte` from the card's data phase: the next store carrying it is recorded
 * (a later arming replaces an earlier one). */
void card_data_writes_arm(int byte, int mc_state, int mc_idx, int slot);
/* card_data_writes_check is declared with the bus hooks (machine/debug_hooks.h). */
uint32_t card_data_writes_get(const CardDataWrite** ring, uint64_t* total, int* head);
/* Where a sector read's data went: from the first data byte the game stored since record number
 * `since` (data byte k sits at destination + k); 0 when none of its bytes was seen stored. */
uint32_t card_data_writes_sector_dest(uint64_t since);
void card_data_writes_reset(void);


#ifdef __cplusplus
}
#endif

#endif
