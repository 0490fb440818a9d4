// State and helpers shared by the DMA controller's source files (not for other subsystems).
#pragma once

#include <cstdint>

#include "dma/dma.h"
#include "dma/dma_diag.h"
#include "dma/dma_gpu_ll.h"

struct DmaChannelRegs {
    uint32_t madr, bcr, chcr;
};

struct DmaAsyncJob {
    uint8_t active, started;
    uint32_t total, remaining, credit, start_addr;
};

struct DmaDelayedComplete {
    uint8_t active;
    uint32_t words, cycles;
};

namespace dma_core {

constexpr uint32_t kBase = 0x1F801080u;
constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t kDicr = 0x1F8010F4u;
constexpr uint32_t kChcrStart = 1u << 24;
constexpr uint32_t kChcrTrigger = 1u << 28;
constexpr uint32_t kChcrDoneMask = 0xEEFFFFFFu;
constexpr uint32_t kEndLink = 0xFFFFFFu;

extern DmaChannelRegs channels[7];
extern uint32_t dpcr;
extern uint32_t dicr;
extern DmaDelayedComplete delayed[7];
extern DmaAsyncJob mdec_async[2];
extern DmaAsyncJob cdrom_async;
extern DmaGpuLinkedList gpu_ll;
extern uint32_t ch_initiator_pc[7];
extern DmaGpuOtStats gpu_ot_stats;
extern uint32_t gpu_ot_polls_this_walk;
extern uint64_t gpu_ot_start_cycle;
extern const DmaGpuLlOps gpu_ll_ops;

inline bool channel_enabled(int ch) { return (dpcr >> (4 * ch + 3)) & 1u; }
inline uint32_t dicr_read_form(uint32_t d) {
    const bool summary = (d & 0x8000u) || ((d & 0x800000u) && (d & 0x7F000000u));
    return (d & 0x7FFFFFFFu) | (summary ? 0x80000000u : 0u);
}
uint32_t masked_addr(uint32_t madr);
uint32_t step_addr(uint32_t a, uint32_t chcr);
uint32_t start_word_count(int ch);

void complete_transfer(int ch);
// DICR bit 15 (bus error) set by the controller; raises the DMA interrupt when the summary
// bit rises with it.
void set_bus_error();
void trace(uint32_t kind, int ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before);
void trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t istat_before);

// Per-channel transfers (dma_transfers.cpp).
void run_transfer(int ch);
void advance_mdec_channel(int ch, uint32_t cycles);
void advance_cdrom(uint32_t cycles);

// GPU linked lists (dma_gpu_list.cpp).
void gpu_list_start();
void gpu_list_cancel();
void gpu_list_reset();
uint32_t gpu_ll_resolve(uint32_t addr);

// CD-ROM history capture and read log (dma_diag.cpp).
void cdrom_capture_open(uint32_t start, uint32_t words);
void cdrom_capture_word(uint32_t w);
void cdrom_capture_close(uint32_t addr, int completed);
bool cdrom_capture_is_open();
void cd_log_append(int32_t lba, uint32_t dest, uint32_t size);
void diag_reset();

}  // namespace dma_core
