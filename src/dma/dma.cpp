// DMA controller: the register file, the start/stop decision of a CHCR write, completion with
// the DICR flags and IRQ3, deferred completions, the advance step and the device-service
// queries. Data movement per channel is in dma_transfers.cpp, GPU linked lists in
// dma_gpu_list.cpp, diagnostics and the snapshot section in dma_diag.cpp.
#include <cstdio>
#include <cstring>

#include "machine/native_contract.h"
#include "machine/ram_store_switches.h"
#include "machine/debug_hooks.h"
#include "machine/event_trace.h"
#include "disc/cdrom_dma.h"
#include "dma/dma_internal.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "mdec/mdec_dma.h"

extern "C" {
// Counts nested transfers: the RAM store switch is turned off only when the outermost one ends.
int32_t g_dma_exec_depth = 0;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
uint32_t g_dma_initiator_pc = 0;
}

namespace dma_core {

DmaChannelRegs channels[7];
// The enable bit is the top bit of each channel's nibble, so this value leaves all seven channels
// disabled.
uint32_t dpcr = 0x07654321u;
uint32_t dicr = 0;
DmaDelayedComplete delayed[7];
DmaAsyncJob mdec_async[2];
DmaAsyncJob cdrom_async;
DmaGpuLinkedList gpu_ll;
uint32_t ch_initiator_pc[7];

// Word-aligned and wrapped into RAM: with a RAM mask of 0x1FFFFF, 0x201236 becomes 0x001234.
uint32_t masked_addr(uint32_t madr) { return madr & g_psx_ram_mask & 0x7FFFFCu; }

// CHCR bit 1 selects stepping backwards; the mask makes a step below 0 wrap to the top of RAM.
uint32_t step_addr(uint32_t a, uint32_t chcr) {
    return ((chcr & 2u) ? a - 4u : a + 4u) & g_psx_ram_mask & 0x7FFFFFu;
}

// A zero block size means 0x10000 words and a zero block count means one block. In sync mode 1,
// BCR 0x00040010 gives 16 * 4 = 64 words. Channel 3 with a zero size takes its count from the CD
// side.
uint32_t start_word_count(int ch) {
    const uint32_t bcr = channels[ch].bcr;
    const uint32_t bs = (bcr & 0xFFFFu) ? (bcr & 0xFFFFu) : 0x10000u;
    if (ch == 3 && (bcr & 0xFFFFu) == 0) return cdrom_dma_sector_word_count();
    if (((channels[ch].chcr >> 9) & 3u) == 1u) {
        const uint32_t ba = (bcr >> 16) ? (bcr >> 16) : 1u;
        return bs * ba;  // at most 0x10000 * 0xFFFF, fits
    }
    return bs;
}

void complete_transfer(int ch) {
    const uint32_t old = dicr, istat0 = i_stat;
    channels[ch].chcr &= kChcrDoneMask;
    // The flag needs both the channel's enable bit and the master enable: for channel 2, bits 18
    // and 23 allow flag 26. The interrupt is raised only if no flag and no bus error was set
    // before, so a second completion adds its flag silently.
    if ((dicr & (1u << (16 + ch))) && (dicr & (1u << 23))) {
        dicr |= 1u << (24 + ch);
        if (!(old & 0x7F008000u)) psx_irq_raise(PSX_IRQ_DMA, (dicr >> 24) & 0x7Fu);
    }
    trace(DMA_TRACE_COMPLETE, ch, 0, old, istat0);
    event_ring_record_aux(6, static_cast<uint8_t>(ch), channels[ch].chcr);
    event_ring_record_aux(10, static_cast<uint8_t>(ch + 1), channels[ch].chcr);
}

// Raises the interrupt only if the master flag was clear before, like the other DICR paths.
void set_bus_error() {
    const uint32_t old = dicr;
    dicr |= 0x8000u;
    if (!(dicr_read_form(old) & 0x80000000u)) psx_irq_raise(PSX_IRQ_DMA, (dicr >> 24) & 0x7Fu);
}

}  // namespace dma_core

using namespace dma_core;

namespace {

char reason[160];

// Starts a channel whose start bit and DPCR enable are both set; channel 6 needs the trigger bit
// as well. The transfer length is taken before run_transfer can change the registers.
void try_execute(int ch) {
    DmaChannelRegs& r = channels[ch];
    if (!(r.chcr & kChcrStart) || !channel_enabled(ch)) return;
    if (ch == 6 && !(r.chcr & kChcrTrigger)) return;
    r.chcr &= ~kChcrTrigger;
    const uint32_t dicr0 = dicr, istat0 = i_stat;
    const uint32_t words = start_word_count(ch);
    trace(DMA_TRACE_START, ch, words, dicr0, istat0);
    event_ring_record_aux(5, static_cast<uint8_t>(ch), r.chcr);
    event_ring_record_aux(9, static_cast<uint8_t>(ch + 1), words);
    const uint32_t sync = (r.chcr >> 9) & 3u;
    // A linked list is left to gpu_list_start, and dma_advance then walks it as cycles pass.
    if (ch == 2 && sync == 2) {
        gpu_list_start();
        return;
    }
    if (((ch == 3 && (r.bcr & 0xFFFFu) == 0) || sync == 1) && words > 0x80000u) {
        std::snprintf(reason, sizeof reason,
                      "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", ch, words,
                      r.madr, r.bcr, r.chcr);
        psx_fatal_halt(reason);
    }
    // Kept per channel too, as the next channel to start overwrites the global.
    g_dma_initiator_pc = ch_initiator_pc[ch] = g_debug_last_store_pc;
    g_dma_cur_ch = ch;
    g_dma_cur_bcr = r.bcr;
    g_dma_cur_madr = r.madr;
    ++g_dma_exec_depth;
    psx_ram_store_switch_set(PSX_RSS_DMA_EXEC, 1);
    run_transfer(ch);
    --g_dma_exec_depth;
    psx_ram_store_switch_set(PSX_RSS_DMA_EXEC, g_dma_exec_depth != 0);
    g_dma_cur_ch = -1;
}

// Reached when software clears the start bit. The channel's job and pending completion are
// discarded without setting a flag or raising an interrupt. An open CD capture is closed before
// its job is reset.
void cancel_async_transfer(int ch) {
    if (ch == 0 || ch == 1) mdec_async[ch] = DmaAsyncJob{};
    if (ch == 3) {
        if (cdrom_capture_is_open()) cdrom_capture_close(channels[3].madr, 0);
        cdrom_async = DmaAsyncJob{};
    }
    if (ch == 2 && gpu_ll.active) gpu_list_cancel();
    delayed[ch] = DmaDelayedComplete{};
}

// Bits 0-6 and 15-23 take the written value, while a 1 written to a flag in bits 24-30 clears it.
// With 0x04840000 stored, writing the same value leaves 0x00840000. Bits outside m neither change
// nor clear anything, and the interrupt follows only a 0 to 1 change of the computed bit 31.
void write_dicr(uint32_t v, uint32_t m) {
    const uint32_t w = v & m;
    const uint32_t old = dicr, istat0 = i_stat;
    const uint32_t keep = 0x00FF807Fu;
    dicr = ((old & ~(m & keep)) | (w & keep)) & ~(w & 0x7F000000u);
    if (!(dicr_read_form(old) & 0x80000000u) && (dicr_read_form(dicr) & 0x80000000u))
        psx_irq_raise(PSX_IRQ_DMA, (dicr >> 24) & 0x7Fu);
    trace_dicr_write(v, m, old, istat0);
}

void write_reg(uint32_t a, uint32_t v, uint32_t m) {
    if (a == kDpcr) {
        // Nothing is started here; dma_advance checks the enable bits of the list and CD jobs as
        // it runs them.
        dpcr = (v & m) | (dpcr & ~m);
        return;
    }
    if (a == kDicr) {
        write_dicr(v, m);
        return;
    }
    if (a < kBase || a >= kDpcr) {
        ++g_io_openbus_writes;
        return;
    }
    // Sixteen bytes per channel: offset 0x28 is channel 2, register 8.
    const int ch = static_cast<int>((a - kBase) >> 4);
    DmaChannelRegs& r = channels[ch];
    switch (a & 0xFu) {
        case 0: r.madr = ((v & m) | (r.madr & ~m)) & 0xFFFFFFu; break;  // bits 24-31 read back 0
        case 4: r.bcr = (v & m) | (r.bcr & ~m); break;
        case 8:
            r.chcr = (v & m) | (r.chcr & ~m);
            if (!(m & kChcrStart)) break;  // a partial write that misses bit 24 only stores
            // Decided on the merged value, so a masked write covering bit 24 uses the mode bits
            // stored earlier.
            if (r.chcr & kChcrStart)
                try_execute(ch);
            else
                cancel_async_transfer(ch);
            break;
        default: break;
    }
}

// Counts one cycle per remaining word, less the credit saved up: 100 words with credit 30 give 70.
// 0xFFFFFFFF stands for no event.
uint32_t job_irq_distance(const DmaAsyncJob& j) {
    if (!j.active || j.remaining == 0) return 0xFFFFFFFFu;
    return j.credit >= j.remaining ? 0u : j.remaining - j.credit;
}

// Shared by the two interrupt queries; `deliverable` counts only enabled channels.
uint32_t cycles_to_irq(uint32_t mask, bool deliverable) {
    if (!(mask & (1u << PSX_IRQ_DMA))) return 0xFFFFFFFFu;
    auto counts = [deliverable](int ch) {
        return !deliverable || ((dicr & (1u << 23)) && (dicr & (1u << (16 + ch))));
    };
    uint32_t r = 0xFFFFFFFFu;
    auto take = [&r](uint32_t v) {
        if (v < r) r = v;
    };
    if (counts(0)) take(job_irq_distance(mdec_async[0]));
    if (counts(1)) take(job_irq_distance(mdec_async[1]));
    if (counts(3)) take(job_irq_distance(cdrom_async));
    if (gpu_ll.active && counts(2)) take(dma_gpu_ll_cycles_to_event(&gpu_ll));
    for (int ch = 0; ch < 7; ++ch)
        if (delayed[ch].active && counts(ch)) take(delayed[ch].cycles);
    return r;
}

}  // namespace

extern "C" {

void dma_init(void) {
    gpu_list_reset();
    std::memset(channels, 0, sizeof channels);
    std::memset(delayed, 0, sizeof delayed);
    mdec_async[0] = mdec_async[1] = cdrom_async = DmaAsyncJob{};
    dma_gpu_ll_cancel(&gpu_ll);
    diag_reset();
    dpcr = 0x07654321u;
    dicr = 0;
}

uint32_t dma_read(uint32_t a) {
    if (a == kDpcr) return dpcr;
    // Bit 31 is worked out on reading, not taken from the stored word.
    if (a == kDicr) return dicr_read_form(dicr);
    if (a >= kBase && a < kDpcr) {
        const int ch = static_cast<int>((a - kBase) >> 4);
        switch (a & 0xFu) {
            case 0: return channels[ch].madr;
            case 4: return channels[ch].bcr;
            case 8:
                if (ch == 2) {
                    ++gpu_ot_stats.reads_total;
                    if (gpu_ll.active) {
                        ++gpu_ot_stats.reads_in_walk;
                        ++gpu_ot_polls_this_walk;
                    }
                }
                return channels[ch].chcr;
            default: return 0;
        }
    }
    ++g_io_openbus_reads;
    return 0;
}

void dma_write(uint32_t a, uint32_t v) { write_reg(a, v, 0xFFFFFFFFu); }

void dma_write_masked(uint32_t a, uint32_t v, uint32_t m) { write_reg(a, v, m); }

void dma_advance(uint32_t k) {
    if (k == 0) return;
    // Most advances find nothing running: one test of every job's switch first (what the steps
    // below leave then is the current channel cleared).
    // Written out: every device sync (each polling read of a device register) asks it, and the
    // loop over the delayed completions cost more than the rest of the test.
    static_assert(sizeof delayed / sizeof delayed[0] == 7, "the delayed completions read below");
    const uint32_t running = static_cast<uint32_t>(mdec_async[0].active) | static_cast<uint32_t>(mdec_async[1].active) |
                             static_cast<uint32_t>(gpu_ll.active) | static_cast<uint32_t>(cdrom_async.active) |
                             static_cast<uint32_t>(delayed[0].active | delayed[1].active | delayed[2].active |
                                                   delayed[3].active | delayed[4].active | delayed[5].active |
                                                   delayed[6].active);
    if (!running) {
        g_dma_cur_ch = -1;
        return;
    }
    ++g_dma_exec_depth;
    psx_ram_store_switch_set(PSX_RSS_DMA_EXEC, 1);
    if (mdec_async[0].active) advance_mdec_channel(0, k);
    if (mdec_async[1].active) advance_mdec_channel(1, k);
    // While the channel is stopped or disabled the list keeps its place and gets no cycles.
    if (gpu_ll.active && (channels[2].chcr & kChcrStart) && channel_enabled(2)) {
        g_dma_cur_ch = 2;
        g_dma_cur_madr = gpu_ll.node;
        g_dma_cur_bcr = channels[2].bcr;
        g_dma_initiator_pc = ch_initiator_pc[2];
        dma_gpu_ll_advance(&gpu_ll, k, &gpu_ll_ops, nullptr);
    }
    if (cdrom_async.active && (channels[3].chcr & kChcrStart) && !(channels[3].chcr & 1u) && channel_enabled(3))
        advance_cdrom(k);
    for (int ch = 0; ch < 7; ++ch) {
        DmaDelayedComplete& d = delayed[ch];
        if (!d.active) continue;
        // A completion due in 100 cycles survives two advances of 40 with 20 left and fires in the
        // third. The slot is emptied before complete_transfer runs.
        if (d.cycles > k) {
            d.cycles -= k;
        } else {
            d = DmaDelayedComplete{};
            complete_transfer(ch);
        }
    }
    --g_dma_exec_depth;
    psx_ram_store_switch_set(PSX_RSS_DMA_EXEC, g_dma_exec_depth != 0);
    g_dma_cur_ch = -1;
}

// Says how far time may run before a job needs dma_advance again; the nearest candidate wins, and
// 0xFFFFFFFF means nothing is due.
uint32_t dma_cycles_to_internal_event(uint32_t /*mask*/) {
    uint32_t r = 0xFFFFFFFFu;
    for (int n = 0; n < 2; ++n) {
        const DmaAsyncJob& j = mdec_async[n];
        if (!j.active || j.remaining == 0) continue;
        if (!(channels[n].chcr & kChcrStart) || !channel_enabled(n)) continue;
        const bool from_ram = channels[n].chcr & 1u;
        // Channel 0 reads from RAM and channel 1 writes to it; a job set the other way is due at
        // the next cycle.
        if (n == 0 ? !from_ram : from_ram) return 1;
        if (!(n == 0 ? mdec_dma_write_ready() : mdec_dma_read_ready())) continue;
        const uint32_t cost = n == 0 ? 1u : 14u;
        // The next step is a block of up to 32 words, at 1 cycle each for channel 0 and 14 for
        // channel 1. A full channel 1 block costs 448, so credit 100 leaves 348; credit that
        // already covers it gives 1, not 0.
        const uint32_t need = (j.remaining < 32u ? j.remaining : 32u) * cost;
        const uint32_t wait = j.credit < need ? need - j.credit : 1u;
        if (wait < r) r = wait;
    }
    if (cdrom_async.active && cdrom_async.remaining > 0 && (channels[3].chcr & kChcrStart) && channel_enabled(3)) {
        if (channels[3].chcr & 1u) return 1;
        if (r > 1 && cdrom_dma_ready()) r = 1;
    }
    if (gpu_ll.active && (channels[2].chcr & kChcrStart) && channel_enabled(2)) {
        const uint32_t c = dma_gpu_ll_cycles_to_event(&gpu_ll);
        if (c < r) r = c;
    }
    for (int ch = 0; ch < 7; ++ch)
        if (delayed[ch].active && delayed[ch].cycles < r) r = delayed[ch].cycles;
    return r;
}

// This form counts jobs whatever DICR enables; the deliverable form below leaves out channels
// whose completion would set no flag.
uint32_t dma_cycles_to_irq(uint32_t mask) { return cycles_to_irq(mask, false); }
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) { return cycles_to_irq(mask, true); }

uint32_t dma_get_dicr(void) { return dicr_read_form(dicr); }
uint32_t dma_get_dpcr(void) { return dpcr; }

int dma_cdrom_transfer_active(void) {
    const uint32_t c = channels[3].chcr;
    return (cdrom_async.active && (c & kChcrStart) && !(c & 1u) && (dpcr & (1u << 15))) ? 1 : 0;
}

int dma_gpu_linked_list_active(void) { return gpu_ll.active ? 1 : 0; }
// Stays busy after the walk has ended, until the delayed completion has fired.
int dma_gpu_channel_busy(void) { return gpu_ll.active || delayed[2].active ? 1 : 0; }

}  // extern "C"
