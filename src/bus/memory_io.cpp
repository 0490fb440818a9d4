// I/O register dispatch of the bus: which device each register range reaches, by access width.
#include <cstdint>

#include "machine/native_contract.h"
#include "machine/debug_hooks.h"
#include "disc/cdrom.h"
#include "gpu/gpu_ports.h"
#include "dma/dma.h"
#include "machine/guest_activity.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/memory_internal.h"
#include "machine/mod_memory.h"
#include "machine/psx_cycles.h"
#include "machine/timers.h"
#include "machine/traps.h"
#include "mdec/mdec.h"
#include "machine/render_pass_mmio.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "machine/published.h"

namespace {

PsxImaskTraceRecord imask_trace[PSX_IMASK_TRACE_SIZE];
int32_t imask_trace_idx = 0;
uint32_t imask_trace_count = 0;
uint32_t imask_bit7_set_count = 0;
uint32_t imask_bit7_clear_count = 0;

constexpr uint32_t kOpenBus = 0;

inline bool in(uint32_t q, uint32_t lo, uint32_t hi) { return q - lo <= hi - lo; }
inline uint32_t half_shift(uint32_t q) { return 16 * ((q & 2) >> 1); }
inline uint32_t byte_shift(uint32_t q) { return 8 * (q & 3); }
inline uint32_t lane_mask(uint32_t width) { return width == 2 ? 0xFFFFu : 0xFFu; }
inline uint32_t lane_shift(uint32_t q, uint32_t width) { return width == 2 ? half_shift(q) : byte_shift(q); }

uint32_t open_bus_read() {
    ++g_io_openbus_reads;
    return kOpenBus;
}
void open_bus_write() { ++g_io_openbus_writes; }

void count_access() {
    ++g_mmio_access_count;
    g_shadow_mmio_hits += static_cast<uint64_t>(static_cast<int64_t>(g_shadow_mmio_watch));
}

void begin_access() {
    psx_devices_mmio_sync();
    count_access();
}

// GPUSTAT moves only at the devices' events and with the beam while no GPU transfer runs: its
// fields change at GP0/GP1 writes (which sync) and at transfers, its line flag at the vblank and,
// in an interlaced 480-line display, when the beam leaves the visible lines. The SDK's wait for
// the field bit reads it thousands of times a frame.
bool gpustat_event_bound(uint32_t q, uint32_t width) {
    return q == 0x1F801814u && width == 4 && !dma_gpu_channel_busy() && gpu_gpustat_read_moves_nothing();
}

// Whether nothing but the bus's and the GPU's records watches such a read (no MMIO trace, no
// render pass): a poll loop's rounds of it may then be made in one step.
bool quiet_read_unwatched() { return !g_debug_mmio_trace_armed && !g_psx_render_pass_active; }

// A byte of the serial ports reaches the register that holds it: the 32-bit data/status words
// at multiples of 4, the 16-bit mode/control/baud registers at their own (even) address.
uint32_t sio_register_of(uint32_t q) { return (q & 2) ? (q & ~1u) : (q & ~3u); }

uint32_t sio_byte_read(uint32_t q) {
    const uint32_t reg = sio_register_of(q);
    // The upper bytes of the receive register have no register of their own, and reading the
    // register would consume a received byte.
    if ((reg == 0x1F801040u || reg == 0x1F801050u) && q != reg) return open_bus_read();
    return (sio_read(reg) >> (8 * (q - reg))) & 0xFFu;
}

void sio_byte_write(uint32_t q, uint32_t v) {
    const uint32_t reg = sio_register_of(q);
    if (q == reg) {
        sio_write(reg, v & 0xFFu);
        return;
    }
    if (reg == 0x1F801040u || reg == 0x1F801050u) {
        open_bus_write();
        return;
    }
    const uint32_t s = 8 * (q - reg);
    sio_write(reg, (sio_read(reg) & ~(0xFFu << s)) | ((v & 0xFFu) << s));
}

uint32_t read_dispatch(uint32_t q, uint32_t width) {
    if (in(q, 0x1F801000u, 0x1F80103Fu)) {
        const uint32_t w = mem_ctrl[(q - 0x1F801000u) / 4];
        return width == 4 ? w : (w >> lane_shift(q, width)) & lane_mask(width);
    }
    if (in(q, 0x1F801040u, 0x1F80104Fu)) {
        if (width == 1) return sio_byte_read(q);
        return sio_read(q);
    }
    if (in(q, 0x1F801050u, 0x1F80105Fu)) {
        if (width == 1) return open_bus_read();
        return sio_read(q);
    }
    if (in(q, 0x1F801060u, 0x1F801063u)) {
        if (width == 4) return q == 0x1F801060u ? ram_size_reg : open_bus_read();
        return (ram_size_reg >> lane_shift(q, width)) & lane_mask(width);
    }
    if (in(q, 0x1F801070u, 0x1F801077u)) {
        const bool stat = q < 0x1F801074u;
        const uint32_t base = stat ? 0x1F801070u : 0x1F801074u;
        if (stat && !g_psx_render_pass_active) sio_tick(0);
        const uint32_t reg = stat ? i_stat : i_mask;
        if (width == 4) return q == base ? reg : open_bus_read();
        if (width == 2 && q - base == 3) return open_bus_read();
        return (reg >> lane_shift(q, width)) & lane_mask(width);
    }
    if (in(q, 0x1F801080u, 0x1F8010FFu)) {
        if (width == 4) return dma_read(q);
        return (dma_read(q & ~3u) >> lane_shift(q, width)) & lane_mask(width);
    }
    if (in(q, 0x1F801100u, 0x1F80112Fu)) {
        if (width == 1) return open_bus_read();
        const uint32_t v = width == 4 ? timers_read(q) : timers_read(q) & 0xFFFFu;
        // A guest watching a counter move is at work, though it may write nothing for seconds.
        guest_activity_note_timer_read(q, v);
        return v;
    }
    if (in(q, 0x1F801800u, 0x1F80180Fu)) {
        if (width == 2) return open_bus_read();
        return cdrom_read(0x1F801800u + (q & 3));
    }
    if (q == 0x1F801810u && width == 4) return gpu_read_gpuread();
    if (q == 0x1F801814u && width == 4) return gpu_read_gpustat();
    if (in(q, 0x1F801820u, 0x1F801827u)) {
        if (width == 4) return (q == 0x1F801820u || q == 0x1F801824u) ? mdec_read(q) : open_bus_read();
        return (mdec_read(q & ~3u) >> lane_shift(q, width)) & lane_mask(width);
    }
    if (in(q, 0x1F801C00u, 0x1F801FFFu)) {
        if (width == 1) return open_bus_read();
        return spu_read(q);
    }
    if (in(q, 0x1F802000u, 0x1F802FFFu)) {
        if (width == 2) return open_bus_read();
        return 0;  // expansion 2 answers 0 without counting as open bus
    }
    return open_bus_read();
}

// Registers whose reads move no device's next event: the memory and RAM-size controls, the DMA
// registers, the counters' values and targets (a mode read clears its reached flags) and GPUSTAT.
// Polling loops read these; every other read may pop a FIFO or clear a flag.
bool read_keeps_schedule(uint32_t q, uint32_t width) {
    if (in(q, 0x1F801000u, 0x1F80103Fu) || in(q, 0x1F801060u, 0x1F801063u) || in(q, 0x1F801080u, 0x1F8010FFu))
        return true;
    if (in(q, 0x1F801100u, 0x1F80112Fu)) return (q & 0xFu) < 4u || ((q & 0xFu) >= 8u && (q & 0xFu) < 12u);
    return q == 0x1F801814u && width == 4;
}

uint32_t gp0_source() {
    if (!psx_gp0_source_is_scph1001_packet_send()) return 0x1F801810u;
    // The BIOS routine sends the packet word by word from the buffer a0 points past.
    uint32_t s = (debug_cpu_ptr->gpr[4] - 4) & 0x1FFFFFFCu;
    const uint32_t used = mod_gpu_dma_memory_used;
    const bool in_arena = s >= 0x800000u && s <= 0xFFFFFFu && used <= PSX_MOD_GPU_DMA_MEMORY_SIZE &&
                          used >= s - 0x800000u && used - (s - 0x800000u) > 3;
    if (!in_arena) s = s & g_psx_ram_mask & 0x7FFFFFu;
    return s;
}

void write_dispatch(uint32_t q, uint32_t v, uint32_t width) {
    if (in(q, 0x1F801000u, 0x1F80103Fu)) {
        uint32_t& w = mem_ctrl[(q - 0x1F801000u) / 4];
        if (width == 4) {
            if (q <= 0x1F80103Cu) w = v;
            else open_bus_write();
            return;
        }
        const uint32_t s = lane_shift(q, width), m = lane_mask(width) << s;
        w = (w & ~m) | ((v << s) & m);
        return;
    }
    if (in(q, 0x1F801040u, 0x1F80105Fu)) {
        if (width == 1) sio_byte_write(q, v);
        else sio_write(q, v);
        return;
    }
    if (in(q, 0x1F801060u, 0x1F801063u)) {
        if (width == 4) {
            if (q == 0x1F801060u) ram_size_reg = v;
            else open_bus_write();
            return;
        }
        const uint32_t s = lane_shift(q, width), m = lane_mask(width) << s;
        ram_size_reg = (ram_size_reg & ~m) | ((v << s) & m);
        return;
    }
    if (in(q, 0x1F801070u, 0x1F801077u)) {
        const bool stat = q < 0x1F801074u;
        const uint32_t base = stat ? 0x1F801070u : 0x1F801074u;
        if (width == 4) {
            if (q != base) open_bus_write();
            else if (stat) interrupt_write_stat_masked(v, 0xFFFFFFFFu);
            else interrupt_write_mask_masked(v, 0xFFFFFFFFu, 32);
            return;
        }
        if (width == 2 && q - base == 3) {
            open_bus_write();
            return;
        }
        const uint32_t s = lane_shift(q, width), m = lane_mask(width);
        if (stat) interrupt_write_stat_masked(v << s, m << s);
        else interrupt_write_mask_masked(v << s, m << s, width * 8);
        return;
    }
    if (in(q, 0x1F801080u, 0x1F8010FFu)) {
        if (width == 4) dma_write(q, v);
        else {
            const uint32_t s = lane_shift(q, width);
            dma_write_masked(q & ~3u, v << s, lane_mask(width) << s);
        }
        return;
    }
    if (in(q, 0x1F801100u, 0x1F80112Fu)) {
        if (width == 1) {
            const uint32_t s = byte_shift(q), base = q & ~3u;
            timers_write(base, (timers_read(base) & ~(0xFFu << s)) | ((v & 0xFFu) << s));
        } else {
            timers_write(q, v);
        }
        return;
    }
    if (in(q, 0x1F801800u, 0x1F80180Fu)) {
        if (width == 2) open_bus_write();
        else cdrom_write(0x1F801800u + (q & 3), static_cast<uint8_t>(v));
        return;
    }
    if (q == 0x1F801810u && width == 4) {
        gpu_set_gp0_source(gp0_source());
        gpu_write_gp0(v);
        return;
    }
    if (q == 0x1F801814u && width == 4) {
        gpu_write_gp1(v);
        return;
    }
    if (in(q, 0x1F801820u, 0x1F801827u)) {
        if (width == 4) {
            if (q == 0x1F801820u || q == 0x1F801824u) mdec_write(q, v);
            else open_bus_write();
            return;
        }
        const uint32_t base = q & ~3u, s = lane_shift(q, width), m = lane_mask(width) << s;
        // Reading the data register consumes a decoded word, so a partial store there must not
        // read it back; the other lanes of the word written are 0. The status register reads
        // without side effects and keeps its lanes.
        const uint32_t keep = base == 0x1F801820u ? 0u : mdec_read(base);
        mdec_write(base, (keep & ~m) | ((v << s) & m));
        return;
    }
    if (in(q, 0x1F801C00u, 0x1F801FFFu)) {
        if (width == 1) open_bus_write();
        else spu_write(q, static_cast<uint16_t>(v));
        return;
    }
    if (in(q, 0x1F802000u, 0x1F802FFFu)) {
        if (width == 2) open_bus_write();
        return;  // expansion 2 drops word and byte writes without counting them
    }
    open_bus_write();
}

void io_write(uint32_t q, uint32_t v, uint32_t width) {
    begin_access();
    if ((q & ~7u) != 0x1F801070u) published_inc(g_guest_device_requests);
    if (g_debug_mmio_trace_armed) debug_server_trace_mmio_write(q, v, width);
    write_dispatch(q, v, width);
    // The write may have started something (a CD-ROM command, a DMA, a counter target) whose
    // event lies before the deadline taken at the sync above.
    psx_devices_schedule_touched();
    psx_devices_reschedule();
}

}  // namespace

extern "C" {

uint32_t psx_io_read(uint32_t q, uint32_t width) {
    if (g_psx_render_pass_active && !render_pass_mmio_read_allowed(q, width)) return 0;
    uint32_t v;
    if (gpustat_event_bound(q, width)) {
        int behind = 0;
        const uint32_t unsynced = psx_devices_sync_for_event_bound_read(&behind);
        count_access();
        v = gpu_read_gpustat_ahead(unsynced);
        // Nothing but the records moved: a poll loop's rounds of it may be made in one step.
        if (behind && quiet_read_unwatched()) ++g_io_quiet_reads;
    } else {
        begin_access();
        v = read_dispatch(q, width);
    }
    if (!read_keeps_schedule(q, width)) psx_devices_schedule_touched();
    if (width != 4) v &= lane_mask(width);
    if (g_debug_mmio_trace_armed) debug_server_trace_mmio_read(q, v, width);
    return v;
}

uint64_t psx_io_quiet_read_cycles_left(uint64_t since) {
    if (!gpustat_event_bound(0x1F801814u, 4) || !quiet_read_unwatched()) return 0;
    uint64_t behind = 0;
    const uint64_t left = psx_devices_event_bound_cycles_left(&behind);
    // The devices stood where they stand now since then (the reads left them behind).
    if (left == 0 || behind < since) return 0;
    const uint64_t held = gpu_gpustat_cycles_held(behind - since);
    if (held <= since) return 0;
    return held - since < left ? held - since : left;
}

void psx_io_quiet_reads_made(uint64_t n) {
    // What count_access and the bus's read count for each, and the register's own poll count.
    g_mmio_access_count += n;
    g_shadow_mmio_hits += n * static_cast<uint64_t>(static_cast<int64_t>(g_shadow_mmio_watch));
    psx_bus_reads_counted(0x1F801814u, 4, n);
    gpu_gpustat_polls_made(n);
    g_io_quiet_reads += n;
}

void mmio_write32(uint32_t phys, uint32_t value) { io_write(phys, value, 4); }
void mmio_write16(uint32_t phys, uint16_t value) { io_write(phys, value, 2); }
void mmio_write8(uint32_t phys, uint8_t value) { io_write(phys, value, 1); }

void interrupt_write_stat_masked(uint32_t value, uint32_t mask) {
    const uint32_t old = i_stat;
    const uint32_t clear = mask & ~value & 0x7FFu;
    published_set(i_stat, old & ~clear);
    if ((old & 1u) && !(i_stat & 1u)) published_inc(g_vblank_ack_count);
    psx_irq_refresh_cause_ip2();
}

void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width_bits) {
    const uint32_t old = i_mask;
    const uint32_t now = ((old & ~mask) | (value & mask)) & 0x7FFu;
    published_set(i_mask, now);
    PsxImaskTraceRecord& r = imask_trace[imask_trace_idx];
    r.old_mask = old;
    r.new_mask = now;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.width_bits = static_cast<uint8_t>(width_bits);
    r.bit7_set = !(old & 0x80u) && (now & 0x80u);
    r.bit7_clear = (old & 0x80u) && !(now & 0x80u);
    r.in_exception = psx_get_in_exception() ? 1 : 0;
    if (r.bit7_set) ++imask_bit7_set_count;
    if (r.bit7_clear) ++imask_bit7_clear_count;
    imask_trace_idx = (imask_trace_idx + 1) % PSX_IMASK_TRACE_SIZE;
    ++imask_trace_count;
    sio_card_handoff_on_imask(old, now);
    psx_irq_refresh_cause_ip2();
}

const PsxImaskTraceRecord* memory_get_imask_trace(int32_t* index, uint32_t* count) {
    if (index) *index = imask_trace_idx;
    if (count) *count = imask_trace_count;
    return imask_trace;
}

uint32_t memory_get_imask_bit7_set_count(void) { return imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return imask_bit7_clear_count; }

}  // extern "C"
