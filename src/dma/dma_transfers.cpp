// Data movement of each DMA channel once a start is accepted: MDEC and CD-ROM as jobs paced by
// guest cycles, the GPU block modes, SPU, PIO and OTC all at once inside the start. Every RAM
// access goes through the bus with the execution context set, except the MDEC in block feed.
#include "machine/native_contract.h"
#include "machine/ram_store_switches.h"
#include "machine/event_trace.h"
#include "disc/cdrom_dma.h"
#include "gpu/gpu_ports.h"
#include "machine/dirty_ram.h"
#include "dma/dma_internal.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "mdec/mdec_dma.h"
#include "dma/overlay_dma_capture.h"
#include "spu/spu_dma.h"

using namespace dma_core;

namespace {

// Moves the words of a started channel between RAM and its device, then completes the channel at
// once, after a delay, or when a paced job runs out. run_transfer is the entry for a start: the
// GPU, SPU, PIO and OTC routines move their data inside it, while MDEC and CD-ROM only open a job
// there. advance_mdec_channel and advance_cdrom then turn elapsed cycles into credit, spend it on
// words and keep MADR current between calls. dma_host_cdrom_write copies host data into RAM with
// the same capture and logging as a CD-ROM transfer, but without using the channel registers or
// the job.
constexpr uint32_t kExcludedLo = 0x1C0000u, kExcludedHi = 0x1FFFFFu;

// Callers pass only the start address, so a transfer that begins below kExcludedLo and runs into
// the range is still captured.
bool excluded(uint32_t a) { return a >= kExcludedLo && a <= kExcludedHi; }

// A zero block size means 0x10000 words, and the block count matters only in sync mode 1, where
// zero counts as one. BCR 0x00040010 gives 16 * 4 = 64 words in mode 1 and 16 in the others. The
// result is never 0.
uint32_t job_word_count(int ch) {
    const uint32_t bcr = channels[ch].bcr;
    const uint32_t bs = (bcr & 0xFFFFu) ? (bcr & 0xFFFFu) : 0x10000u;
    if (((channels[ch].chcr >> 9) & 3u) == 1u) return bs * ((bcr >> 16) ? (bcr >> 16) : 1u);
    return bs;
}

// The data has already moved by now; only the completion waits. During a render pass it is not put
// off at all.
void defer_completion(int ch, uint32_t words, uint32_t cycles) {
    if (g_psx_render_pass_active) {
        complete_transfer(ch);
        return;
    }
    delayed[ch] = DmaDelayedComplete{1, words, cycles};
    event_ring_record_aux(8, static_cast<uint8_t>(ch), channels[ch].chcr);
}

void start_mdec(int ch) {
    DmaAsyncJob& j = mdec_async[ch];
    // A second start while a job runs keeps the running job's counts and credit.
    if (j.active) return;
    j.active = 1;
    j.started = 0;
    j.total = j.remaining = job_word_count(ch);
    j.credit = 0;
    if (ch == 0)
        mdec_debug_dma_in_start(masked_addr(channels[0].madr));
    else
        mdec_debug_dma_out_start(masked_addr(channels[1].madr));
    j.started = 1;
}

// The debug hooks need j.total, so they come before the reset. The job is cleared before
// complete_transfer, which therefore finds the channel free.
void finish_mdec(int ch, uint32_t addr) {
    DmaAsyncJob& j = mdec_async[ch];
    if (ch == 0)
        mdec_debug_dma_in_end(addr, j.total);
    else
        mdec_debug_dma_out_end(addr, j.total);
    j.active = j.started = 0;
    j.total = j.remaining = j.credit = 0;
    delayed[ch] = DmaDelayedComplete{};
    complete_transfer(ch);
}

void gpu_block(DmaChannelRegs& r) {
    const uint32_t sync = (r.chcr >> 9) & 3u;
    uint32_t a = masked_addr(r.madr);
    uint32_t words;
    if (r.chcr & 1u) {
        // Unlike job_word_count, a zero in either half of BCR makes a sync mode 1 transfer empty
        // here, and it completes without touching the GPU.
        words = sync == 1 ? (r.bcr & 0xFFFFu) * (r.bcr >> 16) : ((r.bcr & 0xFFFFu) ? (r.bcr & 0xFFFFu) : 0x10000u);
        if (words == 0) {
            r.madr = a;
            complete_transfer(2);
            return;
        }
        for (uint32_t i = 0; i < words; ++i) {
            g_dma_cur_madr = a;
            const uint32_t w = psx_read_word(a);
            gpu_set_gp0_source(a);
            gpu_write_gp0(w);
            a = step_addr(a, r.chcr);
        }
    } else {
        if (sync != 1) {
            complete_transfer(2);
            return;
        }
        words = (r.bcr & 0xFFFFu) * (r.bcr >> 16);
        if (words == 0) {
            r.madr = a;
            complete_transfer(2);
            return;
        }
        for (uint32_t i = 0; i < words; ++i) {
            const uint32_t w = gpu_read_gpuread();
            g_dma_cur_madr = a;
            psx_write_word(a, w);
            a = step_addr(a, r.chcr);
        }
    }
    r.madr = a;
    // Block mode counts the blocks down in BCR's upper half: 0 once all went, the size stays.
    if (sync == 1) r.bcr &= 0xFFFFu;
    defer_completion(2, words, words);
}

void start_cdrom(DmaChannelRegs& r) {
    if (r.chcr & 1u) {
        // Towards the drive moves nothing and never completes.
        r.chcr &= kChcrDoneMask;
        return;
    }
    DmaAsyncJob& j = cdrom_async;
    if (j.active) return;
    j.active = 1;
    j.started = 0;
    // A zero block size takes the drive's sector length instead of the usual 0x10000 words.
    j.total = j.remaining = (r.bcr & 0xFFFFu) ? job_word_count(3) : cdrom_dma_sector_word_count();
    j.credit = 0;
    j.start_addr = masked_addr(r.madr);
    cdrom_capture_open(j.start_addr, j.total);
    // An empty job has to complete here, because advance_cdrom returns early when nothing remains
    // and would never finish it.
    if (j.total == 0) {
        cdrom_capture_close(j.start_addr, 1);
        j = DmaAsyncJob{};
        delayed[3] = DmaDelayedComplete{};
        complete_transfer(3);
    }
}

void spu(DmaChannelRegs& r) {
    const uint32_t words = job_word_count(4);
    const uint32_t start = masked_addr(r.madr);
    uint32_t a = start;
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (r.chcr & 1u)
            spu_dma_write(psx_read_word(a));
        else
            psx_write_word(a, spu_dma_read());
        a = step_addr(a, r.chcr);
    }
    audio_trace_event((r.chcr & 1u) ? 8u : 11u, static_cast<int32_t>(words), start);
    r.madr = a;
    // Computed in 64 bits since 48 cycles a word can pass 32 bits: 64 words give 3072 cycles, and
    // anything above 89478485 words is clamped.
    const uint64_t cycles = 48ull * words;
    defer_completion(4, words, cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(cycles));
}

void pio(DmaChannelRegs& r) {
    const uint32_t words = job_word_count(5);
    uint32_t a = masked_addr(r.madr);
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (r.chcr & 1u)
            (void)psx_read_word(a);
        else
            psx_write_word(a, 0);
        a = step_addr(a, r.chcr);
    }
    r.madr = a;
    complete_transfer(5);
}

// Builds a list linked downwards, whatever the step bits in CHCR say. With a at 0x100 and n = 3,
// 0x100 holds 0xFC, 0xFC holds 0xF8 and 0xF8 holds the end mark 0xFFFFFF. MADR keeps its value.
void otc(DmaChannelRegs& r) {
    const uint32_t n = (r.bcr & 0xFFFFu) ? (r.bcr & 0xFFFFu) : 0x10000u;
    uint32_t a = masked_addr(r.madr);
    // The table goes to the bus in runs of words rather than a store call each.
    constexpr uint32_t kRun = 256;
    uint32_t addrs[kRun], values[kRun];
    for (uint32_t i = 0; i < n;) {
        uint32_t k = 0;
        // The inner loop advances i for both loops, so 600 entries go out as runs of 256, 256 and
        // 88.
        for (; k < kRun && i < n; ++k, ++i) {
            addrs[k] = a;
            values[k] = i == n - 1 ? 0xFFFFFFu : ((a - 4u) & 0xFFFFFFu);
            a = (a - 4u) & g_psx_ram_mask & 0x7FFFFFu;
        }
        psx_dma_write_words(addrs, values, k);
    }
    complete_transfer(6);
}

}  // namespace

namespace dma_core {

void run_transfer(int ch) {
    DmaChannelRegs& r = channels[ch];
    switch (ch) {
        case 0:
        case 1: start_mdec(ch); break;
        case 2: gpu_block(r); break;
        case 3: start_cdrom(r); break;
        case 4: spu(r); break;
        case 5: pio(r); break;
        default: otc(r); break;
    }
}

// Call it only while the job is active: the loops below count remaining down before they test it
// for 0. A disabled channel or an MDEC that is not ready gains no credit for the cycles passed.
void advance_mdec_channel(int ch, uint32_t k) {
    DmaAsyncJob& j = mdec_async[ch];
    DmaChannelRegs& r = channels[ch];
    if (!(r.chcr & kChcrStart) || !channel_enabled(ch)) return;
    const bool from_ram = r.chcr & 1u;
    // Channel 0 can only read RAM and channel 1 only write it; a start in the other direction ends
    // without moving a word.
    if (ch == 0 ? !from_ram : from_ram) {
        finish_mdec(ch, masked_addr(r.madr));
        return;
    }
    if (!(ch == 0 ? mdec_dma_write_ready() : mdec_dma_read_ready())) return;
    const uint32_t cost = ch == 0 ? 1u : 14u;
    uint32_t allowance;
    const uint64_t credit = static_cast<uint64_t>(j.credit) + k;
    if (credit > 0xFFFFFFFFull) {
        j.credit = 0xFFFFFFFFu;
        // 0x12492492 is 0xFFFFFFFF / 14, the channel 1 allowance for saturated credit.
        allowance = ch == 0 ? 0xFFFFFFFFu : 0x12492492u;
    } else {
        j.credit = static_cast<uint32_t>(credit);
        allowance = j.credit / cost;
    }
    // Waits until 32 words, or the rest if fewer, are paid for. Channel 1 needs 14 * 32 = 448
    // cycles for a full batch; the credit stored above keeps growing meanwhile.
    if (allowance < (j.remaining < 32u ? j.remaining : 32u)) return;

    uint32_t a = masked_addr(r.madr);
    uint32_t moved = 0;
    if (ch == 1) {
        ++g_dma_exec_depth;
        psx_ram_store_switch_set(PSX_RSS_DMA_EXEC, 1);
        g_dma_cur_ch = 1;
        g_dma_cur_bcr = r.bcr;
        g_dma_initiator_pc = ch_initiator_pc[1];
        while (mdec_dma_read_ready()) {
            g_dma_cur_madr = a;
            psx_write_word(a, mdec_dma_read_word());
            a = step_addr(a, r.chcr);
            --j.remaining;
            ++moved;
            if (j.remaining == 0 || moved == allowance) break;
        }
        --g_dma_exec_depth;
        // The switch follows the depth, so it stays on when this ran inside another DMA.
        psx_ram_store_switch_set(PSX_RSS_DMA_EXEC, g_dma_exec_depth != 0);
        g_dma_cur_ch = -1;
    } else if (!(r.chcr & 2u)) {
        // Block feed straight from RAM; it stops at the end of RAM rather than wrap.
        uint8_t* ram = memory_get_ram_ptr();
        while (ram && mdec_dma_write_ready()) {
            // Clips one feed to the words left before the end of RAM, so the MDEC never reads past
            // the buffer: 4 words for a = 0x1FFFF0 with 0x200000 bytes.
            const uint32_t avail = a < g_psx_ram_size ? (g_psx_ram_size - a) / 4u : 0u;
            if (avail == 0) break;
            uint32_t n = j.remaining;
            if (allowance - moved < n) n = allowance - moved;
            if (avail < n) n = avail;
            const uint32_t accepted = mdec_dma_write_words(reinterpret_cast<const uint32_t*>(ram + a), n);
            if (accepted == 0) break;
            a = (a + 4u * accepted) & g_psx_ram_mask & 0x7FFFFFu;
            j.remaining -= accepted;
            moved += accepted;
            if (j.remaining == 0 || moved == allowance) break;
        }
    } else {
        while (mdec_dma_write_ready()) {
            mdec_dma_write_word(psx_read_word(a));
            a = step_addr(a, r.chcr);
            --j.remaining;
            ++moved;
            if (j.remaining == 0 || moved == allowance) break;
        }
    }
    if (moved == 0) return;
    // Unspent cycles carry over: 450 credit on channel 1 pays for 32 words and leaves 2.
    j.credit -= cost * moved;
    r.madr = a;
    if (j.remaining > 0) return;
    finish_mdec(ch, a);
}

void advance_cdrom(uint32_t k) {
    DmaAsyncJob& j = cdrom_async;
    DmaChannelRegs& r = channels[3];
    if (!cdrom_dma_ready()) return;
    uint32_t a = masked_addr(r.madr);
    const uint64_t credit = static_cast<uint64_t>(j.credit) + k;
    j.credit = credit > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(credit);
    const uint32_t allowance = j.credit;
    g_dma_cur_ch = 3;
    g_dma_cur_bcr = r.bcr;
    g_dma_initiator_pc = ch_initiator_pc[3];
    // Has to run before the first word is stored, while RAM still holds what the transfer will
    // overwrite.
    if (j.remaining == j.total && j.credit > 0 && !excluded(a)) {
        const uint32_t room = a < g_psx_ram_size ? g_psx_ram_size - a : 0u;
        const uint64_t bytes = 4ull * j.total;
        overlay_capture_before_dma(a, bytes < room ? static_cast<uint32_t>(bytes) : room);
    }
    if (j.remaining == 0 || j.credit == 0) return;
    uint32_t moved = 0;
    while (cdrom_dma_ready()) {
        const uint32_t w = cdrom_dma_read();
        g_dma_cur_madr = a;
        psx_write_word(a, w);
        if (cdrom_capture_is_open()) cdrom_capture_word(w);
        dirty_ram_mark_executable_range(a, 4);
        a = step_addr(a, r.chcr);
        --j.remaining;
        ++moved;
        if (j.remaining == 0 || moved == allowance) break;
    }
    if (moved == 0) return;
    j.credit -= moved;
    r.madr = a;
    if (j.remaining > 0) return;
    cdrom_capture_close(a, 1);
    // MADR has moved on to the end by now, so the range is rebuilt from the saved start. That
    // works only for upward steps, hence the test of CHCR bit 1.
    const uint32_t start = j.start_addr;
    if (!(r.chcr & 2u) && j.total > 0 && !excluded(start) && start < g_psx_ram_size) {
        const uint64_t bytes = 4ull * j.total;
        const uint32_t room = g_psx_ram_size - start;
        const uint32_t len = bytes < room ? static_cast<uint32_t>(bytes) : room;
        const int32_t lba = cdrom_get_setloc_lba();
        if (lba >= 0) cd_log_append(lba, start, len);
        uint8_t* ram = memory_get_ram_ptr();
        overlay_capture_on_dma(start, len, ram ? ram + start : nullptr);
    }
    r.madr = a;
    j = DmaAsyncJob{};
    delayed[3] = DmaDelayedComplete{};
    complete_transfer(3);
}

}  // namespace dma_core

extern "C" int dma_host_cdrom_write(uint32_t d, const uint32_t* s, uint32_t len, int32_t lba) {
    if ((d & 3u) || (len & 3u) || (!s && len > 0)) return 0;
    d = d & g_psx_ram_mask & 0x7FFFFCu;
    // Subtracting avoids the overflow d + len could have. With 0x200000 bytes of RAM, d = 0x1FFFF8
    // and len = 16, only 8 bytes are left and the write is refused before anything changes.
    if (d >= g_psx_ram_size || g_psx_ram_size - d < len) return 0;
    if (len == 0) return 1;
    // Saved and put back at the end, so that a call made during another transfer leaves that
    // transfer's context as it was.
    const int32_t saved_ch = g_dma_cur_ch;
    const uint32_t saved_madr = g_dma_cur_madr, saved_bcr = g_dma_cur_bcr;
    ++g_dma_exec_depth;
    psx_ram_store_switch_set(PSX_RSS_DMA_EXEC, 1);
    g_dma_cur_ch = 3;
    g_dma_cur_bcr = len / 4u;
    const bool excl = excluded(d);
    if (!excl) overlay_capture_before_dma(d, len);
    for (uint32_t off = 0; off < len; off += 4) {
        g_dma_cur_madr = d + off;
        psx_write_word(d + off, s[off / 4u]);
    }
    dirty_ram_mark_executable_range(d, len);
    if (!excl) {
        if (lba >= 0) cd_log_append(lba, d, len);
        uint8_t* ram = memory_get_ram_ptr();
        overlay_capture_on_dma(d, len, ram ? ram + d : nullptr);
    }
    --g_dma_exec_depth;
    psx_ram_store_switch_set(PSX_RSS_DMA_EXEC, g_dma_exec_depth != 0);
    g_dma_cur_ch = saved_ch;
    g_dma_cur_madr = saved_madr;
    g_dma_cur_bcr = saved_bcr;
    return 1;
}
