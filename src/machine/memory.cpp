// The bus: address decode, RAM/scratchpad/ROM/arena storage, the store path with its guards,
// and the memory set-up. The I/O register dispatch is in bus/memory_io.cpp.
#include "platform/env.h"
#include "machine/memory.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "machine/native_contract.h"
#include "machine/interp_evidence.h"
#include "machine/lockstep.h"
#include "machine/debug_hooks.h"
#include "machine/watchpoints.h"
#include "machine/game_started.h"
#include "machine/pgxp_shadow.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/dma_activity.h"
#include "machine/interrupts.h"
#include "machine/kernel_bless.h"
#include "machine/memory_internal.h"
#include "machine/mod_memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/ram_store_switches.h"
#include "machine/traps.h"
#include "machine/overlay_hooks.h"
#include "machine/published.h"
#include "machine/slow_features.h"
#include "platform/regular_file.h"

namespace {
alignas(64) uint8_t ram[PSX_RAM_MAX_BYTES];
alignas(64) uint8_t scratchpad[PSX_SCRATCHPAD_BYTES];
alignas(64) uint8_t bios_rom[PSX_BIOS_BYTES];
uint32_t s_bios_checksum = 0;
int32_t s_ls_op_active = 0;
int32_t s_card_evcb_protect = -1;  // read from the environment on first use
}  // namespace

extern "C" {

uint8_t* g_psx_ram = ram;
uint32_t g_psx_ram_size = 0x200000u;
uint32_t g_psx_ram_mask = 0x1FFFFFu;
uint8_t* g_psx_scratchpad = scratchpad;
// Points at a zero word while no CPU is attached, so the store's isolate test reads without a
// null test.
static uint32_t s_no_sr = 0;
uint32_t* g_psx_memory_sr_ptr = &s_no_sr;
int32_t g_host_store_depth = 0;
int32_t g_psx_store_diag_replay = 0;

uint32_t mem_ctrl[16];
uint32_t ram_size_reg = 0;
uint32_t cache_ctrl = 0;
int32_t g_psx_dcache_fill = 0;

uint64_t g_guest_store_count = 0;
int32_t g_psx_track_last_store = 0;
uint32_t g_guest_last_store_addr = 0xFFFFFFFFu;
uint32_t g_guest_last_store_val = 0;
uint64_t g_kseg2_ignored_reads = 0;
uint64_t g_kseg2_ignored_writes = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
uint64_t g_mmio_access_count = 0;
int32_t g_shadow_mmio_watch = 0;
uint64_t g_shadow_mmio_hits = 0;
uint64_t g_io_quiet_reads = 0;
uint64_t g_vblank_ack_count = 0;
uint64_t g_psx_memory_width_stats[36];
uint64_t g_psx_direct_memory_stats[12];

PsxD44Record g_d44_ring[32];
uint64_t g_d44_seq = 0;

const char* const psx_direct_memory_stat_keys[12] = {
    "load_inline_ram",    "load_inline_scratch",  "load_helper_ram",      "load_helper_scratch",
    "load_helper_mmio",   "load_helper_other",    "store_inline_ram",     "store_inline_scratch",
    "store_helper_ram",   "store_helper_scratch", "store_helper_mmio",    "store_helper_other",
};

}  // extern "C"

namespace {

constexpr uint32_t kModArenaBase = 0x1F000000u;
constexpr uint32_t kExp1End = 0x1F7FFFFFu;
constexpr uint32_t kGpuArenaBase = 0x800000u;
constexpr uint32_t kScratchBase = 0x1F800000u;
constexpr uint32_t kBiosBase = 0x1FC00000u;
constexpr uint32_t kWatchedWord = 0x79D44u;

inline uint32_t load_le(const uint8_t* p, uint32_t n) {
    uint32_t v = 0;
    std::memcpy(&v, p, n);  // the host is little-endian, like the guest
    return v;
}
inline void store_le(uint8_t* p, uint32_t v, uint32_t n) { std::memcpy(p, &v, n); }

inline int bus_region(uint32_t addr) {
    if (addr > 0xBFFFFFFFu) return 3;
    if ((addr & 0x1F800000u) == 0) return 0;
    const uint32_t p = addr & 0x1FFFFFFFu;
    if (p - kScratchBase < PSX_SCRATCHPAD_BYTES) return 1;
    if (p - PSX_IO_BASE < PSX_IO_SIZE) return 2;
    return 3;
}

inline int width_index(uint32_t n) { return n == 4 ? 2 : (n == 2 ? 1 : 0); }
inline void count_width_in(int group, int region, uint32_t n) { ++g_psx_memory_width_stats[group * 12 + region * 3 + width_index(n)]; }
inline void count_width(int group, uint32_t addr, uint32_t n) { count_width_in(group, bus_region(addr), n); }

// Reads n bytes from the arenas or the plain regions above RAM; `p` is physical.
uint32_t read_other(uint32_t p, uint32_t n, uint32_t addr) {
    if (p >= kGpuArenaBase && p < 0x1000000u) {
        const uint32_t o = p - kGpuArenaBase, used = mod_gpu_dma_memory_used;
        if (used <= PSX_MOD_GPU_DMA_MEMORY_SIZE && o + n <= used) return load_le(mod_gpu_dma_memory + o, n);
        return 0;
    }
    if (p >= kModArenaBase && p <= kExp1End) {
        const uint32_t o = p - kModArenaBase;
        if (o + n <= mod_memory_used && mod_memory_used <= PSX_MOD_MEMORY_SIZE) return load_le(mod_memory + o, n);
        return n == 4 ? 0xFFFFFFFFu : (n == 2 ? 0xFFFFu : 0xFFu);
    }
    if (p - kScratchBase < PSX_SCRATCHPAD_BYTES) return load_le(scratchpad + (p - kScratchBase), n);
    if (p - kBiosBase < PSX_BIOS_BYTES) return load_le(bios_rom + (p - kBiosBase), n);
    (void)addr;
    return 0;
}

// Stores into the arenas or the scratchpad (the other regions above RAM drop stores).
void write_other(uint32_t p, uint32_t v, uint32_t n) {
    const bool foreign = g_host_store_depth > 0 || g_dma_exec_depth > 0;
    if (p >= kGpuArenaBase && p < 0x1000000u) {
        const uint32_t o = p - kGpuArenaBase, used = mod_gpu_dma_memory_used;
        if (used <= PSX_MOD_GPU_DMA_MEMORY_SIZE && o + n <= used) {
            if (foreign) pgxp_invalidate_word(p);
            store_le(mod_gpu_dma_memory + o, v, n);
        }
        return;
    }
    if (p >= kModArenaBase && p <= kExp1End) {
        const uint32_t o = p - kModArenaBase;
        if (o + n <= mod_memory_used && mod_memory_used <= PSX_MOD_MEMORY_SIZE) {
            if (foreign) pgxp_invalidate_word(p);
            store_le(mod_memory + o, v, n);
        }
        return;
    }
    if (p - kScratchBase < PSX_SCRATCHPAD_BYTES) {
        uint8_t* dst = scratchpad + (p - kScratchBase);
        if (g_debug_write_trace_armed) debug_server_trace_write_check(p, load_le(dst, n), v, n);
        if (foreign) pgxp_invalidate_word(p);
        store_le(dst, v, n);
        if (g_debug_watchpoints_armed) debug_server_check_watchpoints();
    }
}

inline uint32_t ram_word_at(uint32_t p) { return load_le(ram + (p & g_psx_ram_mask & ~3u), 4); }

// Rare parts of the RAM store, kept out of line so the common store stays short.
__attribute__((noinline, cold)) void ram_store_diagnostics(uint32_t p, uint32_t n, uint32_t v) {
    if (g_psx_store_diag_replay) return;
    if (g_debug_write_trace_armed) debug_server_trace_write_check(p, load_le(ram + p, n), v, n);
    if (g_parity_trace_armed)
        parity_trace_note_write(p, n, (g_dma_exec_depth > 0 && g_dma_initiator_pc) ? g_dma_initiator_pc : g_debug_last_store_pc);
    if (g_card_data_write_armed) card_data_writes_check(p, v, n);
}

__attribute__((noinline, cold)) void ram_store_low_page(uint32_t p) {
    dirty_ram_mark_page(p);
    if (kbless_enabled > 0) kbless_note_write(p);
}

__attribute__((noinline, cold)) void ram_store_foreign(uint32_t p) {
    if (g_host_store_depth > 0 || g_dma_exec_depth > 0) pgxp_invalidate_word(p);
}

inline bool ram_store_diagnostics_armed() {
    return (g_debug_write_trace_armed | g_parity_trace_armed | g_card_data_write_armed) != 0;
}

// A store into the game's text (reference image `text` over RAM [lo, hi)) that changes a word from
// its reference marks its page.
template <uint32_t N>
inline __attribute__((always_inline)) void note_text_store_in(const uint8_t* text, uint32_t lo, uint32_t hi, uint32_t p,
                                                              uint32_t v) {
    if (p >= lo && p + N <= hi && load_le(text + (p - lo), N) != (N == 4 ? v : (v & ((1u << (8 * N)) - 1))))
        text_modified_bitmap[p >> 17] |= 1u << ((p >> 12) & 31);
}
template <uint32_t N>
inline __attribute__((always_inline)) void note_text_store(uint32_t p, uint32_t v) {
    if (text_ref_image) note_text_store_in<N>(text_ref_image, g_psx_text_write_lo, g_psx_text_write_hi, p, v);
}

// Whether an N-byte store at RAM byte p lands on a word marked executed (its first and last byte's
// words; both are one for an aligned store).
template <uint32_t N>
inline __attribute__((always_inline)) bool store_hits_executed(uint32_t p) {
    const uint32_t q = (p + N - 1u) & 0x7FFFFFu;  // (inside the bitmap at the end of the largest RAM)
    return (((g_dirty_ram_exec_pc_bitmap[p >> 7] >> ((p >> 2) & 31u)) |
             (g_dirty_ram_exec_pc_bitmap[q >> 7] >> ((q >> 2) & 31u))) & 1u) != 0;
}

// The path every RAM store takes: diagnostics, code-validity evidence, then the bytes. The
// width is a template argument so the byte copies compile to single moves.
template <uint32_t N>
inline __attribute__((always_inline)) void ram_store(uint32_t p, uint32_t v) {
    uint8_t* dst = ram + p;
    if (__builtin_expect(ram_store_diagnostics_armed(), 0)) ram_store_diagnostics(p, N, v);
    if (__builtin_expect(p <= 0xFFFFu, 0)) ram_store_low_page(p);
    note_text_store<N>(p, v);
    const uint32_t page = p >> 12;
    const uint32_t pbit = 1u << (page & 31);
    // A store into a page holding executed or decoded code needs the notice only when it lands on
    // a word that executed or is decoded: data beside the code changes neither.
    if (__builtin_expect((g_psx_overlay_watch_bitmap[page >> 5] & pbit) != 0, 0) ||
        __builtin_expect((g_dirty_ram_exec_page_bitmap[page >> 5] & pbit) != 0 && store_hits_executed<N>(p), 0) ||
        __builtin_expect((g_psx_decoded_page_bitmap[page >> 5] & pbit) != 0 && psx_decoded_word_at(p), 0))
        overlay_watch_note_page(page, p, N);
    if (__builtin_expect((g_host_store_depth | g_dma_exec_depth) != 0, 0)) ram_store_foreign(p);
    store_le(dst, v, N);
    // Byte watchpoints compare after the bytes landed; nothing but this test while none is armed.
    if (__builtin_expect(g_debug_watchpoints_armed != 0, 0)) debug_server_check_watchpoints();
}

bool card_evcb_protect_on() {
    if (s_card_evcb_protect < 0) {
        s_card_evcb_protect = cvx::platform::env_flag_on_if_one("PSX_TOLK_CARD_EVCB_PROTECT") ? 1 : 0;
    }
    return s_card_evcb_protect == 1;
}

// Guards on guest word stores into RAM that would corrupt kernel state the native kernel
// relies on. Returns true when the store must be dropped.
bool word_store_dropped(uint32_t p, uint32_t v) {
    if (p == 0 && fntrace_is_game_started()) {
        static const uint32_t kPcs[] = {0x80012434u, 0x800125ACu, 0xBFC04E90u, 0xBFC04EF0u, 0xBFC05164u, 0xBFC0D634u};
        for (uint32_t pc : kPcs)
            if (g_debug_last_store_pc == pc) return true;
        static const uint32_t kPairs[][2] = {
            {0x80056EB4u, 0xBFC3EEB4u}, {0x800585E4u, 0xBFC405E4u}, {0x80058788u, 0xBFC40788u}, {0x80059C50u, 0xBFC41C50u}};
        for (const auto& pr : kPairs)
            if (scph1001_relocated_store(pr[0], pr[1])) return true;
    }
    if (v == 0x2000u && p > 3 && p + 8 <= 0x7FFFFFu && card_evcb_protect_on() && fntrace_is_game_started() &&
        scph1001_relocated_store(0x1CE4u, 0xBFC117E4u)) {
        const uint32_t event_spec = ram_word_at(p + 4);
        const bool spec_ok = event_spec == 0x0004u || event_spec == 0x8000u || event_spec == 0x0100u ||
                             event_spec == 0x0200u || event_spec == 0x2000u;
        if (ram_word_at(p - 4) == 0xF0000011u && ram_word_at(p) == 0x4000u && spec_ok && ram_word_at(p + 8) == 0x2000u)
            return true;
    }
    return false;
}

void note_watched_word(uint32_t p, uint32_t v) {
    PsxD44Record& r = g_d44_ring[g_d44_seq & 31];
    r.seq = g_d44_seq++;
    r.value = v;
    r.previous = ram_word_at(p);
    r.store_pc = g_debug_last_store_pc;
    r.dma_depth = static_cast<uint32_t>(g_dma_exec_depth);
    r.dma_channel = static_cast<uint32_t>(g_dma_cur_ch);
    r.dma_madr = g_dma_cur_madr;
    r.dma_bcr = g_dma_cur_bcr;
    r.frame = static_cast<uint32_t>(s_frame_count);
}

__attribute__((noinline, cold)) void guarded_word_ram_store(uint32_t p, uint32_t v) {
    if (word_store_dropped(p, v)) return;
    if (p == kWatchedWord) note_watched_word(p, v);
    ram_store<4>(p, v);
}

inline bool isolated_cpu_store() {
    return g_psx_memory_sr_ptr && (*g_psx_memory_sr_ptr & 0x10000u) && g_host_store_depth == 0 && g_dma_exec_depth == 0;
}

inline uint32_t read_bytes_le(uint32_t addr, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(psx_read_byte_raw(addr + i)) << (8 * i);
    return v;
}

// Lockstep recording or data-shard recording observes this read.
uint32_t observed_read(uint32_t addr, uint32_t n, uint32_t (*raw)(uint32_t)) {
    if (g_ls_mode == 2) return ls_read_hook(addr, n, 0);
    if (g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception()) ds_note_read(addr, n);
    if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && g_dma_exec_depth == 0) {
        s_ls_op_active = 1;
        const uint32_t v = raw(addr);
        s_ls_op_active = 0;
        if (!psx_get_in_exception()) ls_read_hook(addr, n, v);
        return v;
    }
    return raw(addr);
}

uint32_t raw_word(uint32_t a) { return psx_read_word_raw(a); }
uint32_t raw_half(uint32_t a) { return psx_read_half_raw(a); }
uint32_t raw_byte(uint32_t a) { return psx_read_byte_raw(a); }

// Render passes, lockstep and data-shard recording see the store first. Returns true when one
// of them consumed it.
bool store_intercepted(uint32_t addr, uint32_t v, uint32_t n) {
    if (g_psx_render_pass_active) {
        render_pass_store(addr, v, n);
        return true;
    }
    if (g_ls_mode == 2) {
        ls_write_hook(addr, n, v);
        return true;
    }
    if (g_ds_recording) {
        if (g_dma_exec_depth > 0)
            ds_note_dma_write();
        else if (!psx_get_in_exception())
            ds_note_write(addr, n);
    }
    return false;
}

inline bool ls_recording_store() {
    return g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && g_dma_exec_depth == 0;
}

// A store some recorder or render pass wants to see first (kept out of the common path).
template <typename Raw>
__attribute__((noinline, cold)) void intercepted_store(uint32_t addr, uint32_t v, uint32_t n, Raw raw) {
    if (store_intercepted(addr, v, n)) return;
    if (ls_recording_store()) {
        if (!psx_get_in_exception()) ls_write_hook(addr, n, v);
        s_ls_op_active = 1;
        raw(addr, v);
        s_ls_op_active = 0;
        return;
    }
    raw(addr, v);
}

template <typename Raw>
inline __attribute__((always_inline)) void guarded_store(uint32_t addr, uint32_t v, uint32_t n, Raw raw) {
    count_width(2, addr, n);
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    if (__builtin_expect((g_psx_render_pass_active | g_ls_mode | g_ds_recording) != 0, 0)) {
        intercepted_store(addr, v, n, raw);
        return;
    }
    raw(addr, v);
}

// The cache control register. With the data cache on (bit 7) but not as scratchpad (bit 3
// clear), the CPU's loads from cached RAM fill the scratchpad's lines as a data cache's.
void set_cache_ctrl(uint32_t value) {
    cache_ctrl = value;
    g_psx_dcache_fill = (value & 0x88u) == 0x80u ? 1 : 0;
    psx_slow_feature_set(PSX_SLOW_DCACHE_FILL, g_psx_dcache_fill);
}

// Word stores that are not an aligned RAM word: the cache control register, KSEG2, unaligned
// addresses, I/O and the regions above RAM.
__attribute__((noinline)) void write_word_uncommon(uint32_t addr, uint32_t value) {
    if (addr == PSX_CACHE_CTRL_ADDR) {
        set_cache_ctrl(value);
        return;
    }
    if (addr > 0xBFFFFFFFu) {
        ++g_kseg2_ignored_writes;
        return;
    }
    const uint32_t p = addr & 0x1FFFFFFFu;
    const bool io = p - PSX_IO_BASE < PSX_IO_SIZE;
    if ((addr & 3) && !io) {
        for (uint32_t i = 0; i < 4; ++i) store_byte(addr + i, static_cast<uint8_t>(value >> (8 * i)));
        return;
    }
    if (io) {
        mmio_write32(p, value);
        return;
    }
    write_other(p, value, 4);
}

inline __attribute__((always_inline)) void write_word_raw(uint32_t addr, uint32_t value) {
    ++g_guest_store_count;
    if (g_psx_track_last_store) {
        g_guest_last_store_addr = addr;
        g_guest_last_store_val = value;
    }
    if (isolated_cpu_store()) {
        isc_store(addr, value, 4);
        return;
    }
    // An aligned RAM word, the common store, is decoded first (it excludes every other case).
    if ((addr & 0x1F800003u) == 0 && addr <= 0xBFFFFFFFu) {
        const uint32_t p = addr & 0x1FFFFFFFu & g_psx_ram_mask;
        // Only the low 64 KiB, the watched word and the event-flag value need the guards.
        if (__builtin_expect(p <= 0xFFFFu || p == kWatchedWord || value == 0x2000u, 0)) {
            guarded_word_ram_store(p, value);
            return;
        }
        ram_store<4>(p, value);
        return;
    }
    write_word_uncommon(addr, value);
}

}  // namespace

extern "C" {

void psx_bus_reads_counted(uint32_t addr, uint32_t width, uint64_t n) {
    g_psx_memory_width_stats[12 + bus_region(addr) * 3 + width_index(width)] += n;
}

// ---- raw reads ----

uint32_t psx_read_word_raw(uint32_t addr) {
    if (addr == PSX_CACHE_CTRL_ADDR) return cache_ctrl;
    if (addr > 0xBFFFFFFFu) {
        ++g_kseg2_ignored_reads;
        return 0;
    }
    uint32_t p = addr & 0x1FFFFFFFu;
    if ((addr & 0x1F800000u) == 0) {
        p &= g_psx_ram_mask;
        const uint32_t v = (addr & 3) ? read_bytes_le(addr, 4) : load_le(ram + p, 4);
        if (g_ram_read_watch_active) debug_server_trace_ram_read_watch(p, v);
        return v;
    }
    if (p - PSX_IO_BASE < PSX_IO_SIZE) return psx_io_read(p, 4);
    if (addr & 3) return read_bytes_le(addr, 4);
    return read_other(p, 4, addr);
}

uint16_t psx_read_half_raw(uint32_t addr) {
    if (addr > 0xBFFFFFFFu) {
        ++g_kseg2_ignored_reads;
        return 0;
    }
    uint32_t p = addr & 0x1FFFFFFFu;
    if ((addr & 0x1F800000u) == 0) {
        if (addr & 1) return static_cast<uint16_t>(read_bytes_le(addr, 2));
        return static_cast<uint16_t>(load_le(ram + (p & g_psx_ram_mask), 2));
    }
    if (p - PSX_IO_BASE < PSX_IO_SIZE) return static_cast<uint16_t>(psx_io_read(p, 2));
    if (addr & 1) return static_cast<uint16_t>(read_bytes_le(addr, 2));
    return static_cast<uint16_t>(read_other(p, 2, addr));
}

uint8_t psx_read_byte_raw(uint32_t addr) {
    if (addr > 0xBFFFFFFFu) {
        ++g_kseg2_ignored_reads;
        return 0;
    }
    uint32_t p = addr & 0x1FFFFFFFu;
    if ((addr & 0x1F800000u) == 0) return ram[p & g_psx_ram_mask];
    if (p - PSX_IO_BASE < PSX_IO_SIZE) return static_cast<uint8_t>(psx_io_read(p, 1));
    return static_cast<uint8_t>(read_other(p, 1, addr));
}

// ---- bus reads ----

uint32_t psx_read_word(uint32_t addr) {
    count_width(1, addr, 4);
    if ((g_ls_mode | g_ds_recording) != 0) return observed_read(addr, 4, raw_word);
    return psx_read_word_raw(addr);
}

uint16_t psx_read_half(uint32_t addr) {
    count_width(1, addr, 2);
    if ((g_ls_mode | g_ds_recording) != 0) return static_cast<uint16_t>(observed_read(addr, 2, raw_half));
    return psx_read_half_raw(addr);
}

uint8_t psx_read_byte(uint32_t addr) {
    count_width(1, addr, 1);
    if ((g_ls_mode | g_ds_recording) != 0) return static_cast<uint8_t>(observed_read(addr, 1, raw_byte));
    return psx_read_byte_raw(addr);
}

void psx_read_bytes(uint32_t addr, uint8_t* out, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint32_t a = addr + static_cast<uint32_t>(i);
        // Main RAM and its mirrors read no device: copied up to the end of the RAM image or of the
        // segment's 8 MiB window, counted as that many byte reads. Watched reads (lockstep, the
        // one-frame record) and everything else take the byte read one at a time.
        if ((g_ls_mode | g_ds_recording) == 0 && a <= 0xBFFFFFFFu && (a & 0x1F800000u) == 0) {
            const uint32_t phys = a & 0x1FFFFFFFu;
            const uint32_t p = phys & g_psx_ram_mask;
            size_t span = n - i;
            span = std::min<size_t>(span, 0x800000u - phys);
            span = std::min<size_t>(span, static_cast<size_t>(g_psx_ram_mask) + 1u - p);
            std::memcpy(out + i, ram + p, span);
            g_psx_memory_width_stats[12 + width_index(1)] += span;
            i += span;
            continue;
        }
        out[i++] = psx_read_byte(a);
    }
}

uint32_t psx_guest_read_word(uint32_t addr) { return psx_read_word(addr); }
uint16_t psx_guest_read_half(uint32_t addr) { return psx_read_half(addr); }
uint8_t psx_guest_read_byte(uint32_t addr) { return psx_read_byte(addr); }

// ---- raw stores ----

void store_byte(uint32_t addr, uint8_t value) {
    if (addr > 0xBFFFFFFFu) {
        ++g_kseg2_ignored_writes;
        return;
    }
    const uint32_t p = addr & 0x1FFFFFFFu;
    if ((addr & 0x1F800000u) == 0) {
        ram_store<1>(p & g_psx_ram_mask, value);
        return;
    }
    if (p - PSX_IO_BASE < PSX_IO_SIZE) {
        mmio_write8(p, value);
        return;
    }
    write_other(p, value, 1);
}

void psx_write_word_raw(uint32_t addr, uint32_t value) { write_word_raw(addr, value); }

void psx_write_half_raw(uint32_t addr, uint16_t value) {
    ++g_guest_store_count;
    if (g_psx_track_last_store) g_guest_last_store_addr = 0xFFFFFFFFu;
    if (isolated_cpu_store()) {
        isc_store(addr, value, 2);
        return;
    }
    if (addr > 0xBFFFFFFFu) {
        ++g_kseg2_ignored_writes;
        return;
    }
    const uint32_t p = addr & 0x1FFFFFFFu;
    const bool io = p - PSX_IO_BASE < PSX_IO_SIZE;
    if ((addr & 1) && !io) {
        store_byte(addr, static_cast<uint8_t>(value));
        store_byte(addr + 1, static_cast<uint8_t>(value >> 8));
        return;
    }
    if ((addr & 0x1F800000u) == 0) {
        ram_store<2>(p & g_psx_ram_mask, value);
        return;
    }
    if (io) {
        mmio_write16(p, value);
        return;
    }
    write_other(p, value, 2);
}

static void write_byte_raw(uint32_t addr, uint8_t value) {
    ++g_guest_store_count;
    if (g_psx_track_last_store) g_guest_last_store_addr = 0xFFFFFFFFu;
    if (isolated_cpu_store()) {
        isc_store(addr, value, 1);
        return;
    }
    store_byte(addr, value);
}

// ---- bus stores ----

void psx_write_word(uint32_t addr, uint32_t value) {
    guarded_store(addr, value, 4, [](uint32_t a, uint32_t v) { write_word_raw(a, v); });
}
void psx_write_half(uint32_t addr, uint16_t value) {
    guarded_store(addr, value, 2, [](uint32_t a, uint32_t v) { psx_write_half_raw(a, static_cast<uint16_t>(v)); });
}
void psx_write_byte(uint32_t addr, uint8_t value) {
    guarded_store(addr, value, 1, [](uint32_t a, uint32_t v) { write_byte_raw(a, static_cast<uint8_t>(v)); });
}

extern "C++" {
// psx_write_word / _half / _byte for an aligned main-RAM address, step for step: the width
// count, the pending overlay flush, the interceptors, the store count and last-store record,
// the isolated cache, the word guards, then the RAM store.
template <uint32_t N>
__attribute__((noinline)) void cpu_ram_store_full(uint32_t addr, uint32_t value) {
    ++g_psx_memory_width_stats[2 * 12 + 0 * 3 + width_index(N)];
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    if (__builtin_expect((g_psx_render_pass_active | g_ls_mode | g_ds_recording) != 0, 0)) {
        if (N == 4)
            intercepted_store(addr, value, 4, [](uint32_t a, uint32_t v) { write_word_raw(a, v); });
        else if (N == 2)
            intercepted_store(addr, value, 2, [](uint32_t a, uint32_t v) { psx_write_half_raw(a, static_cast<uint16_t>(v)); });
        else
            intercepted_store(addr, value, 1, [](uint32_t a, uint32_t v) { write_byte_raw(a, static_cast<uint8_t>(v)); });
        return;
    }
    ++g_guest_store_count;
    if (g_psx_track_last_store) {
        g_guest_last_store_addr = N == 4 ? addr : 0xFFFFFFFFu;
        if (N == 4) g_guest_last_store_val = value;
    }
    if (isolated_cpu_store()) {
        isc_store(addr, value, N);
        return;
    }
    const uint32_t p = addr & 0x1FFFFFFFu & g_psx_ram_mask;
    if (N == 4 && __builtin_expect(p <= 0xFFFFu || p == kWatchedWord || value == 0x2000u, 0)) {
        guarded_word_ram_store(p, value);
        return;
    }
    ram_store<N>(p, value);
}

// Whether the N-byte CPU store of v at RAM byte p (mirrors folded) needs nothing but its width
// count, its store count and its bytes: no flush pending, no interceptor, recorder, last-store
// record, diagnostic or watchpoint armed, no host or DMA store under way, the cache not isolated,
// outside the guarded words, the kernel's low 64 KiB and the game's text, not onto a word that
// executed or is decoded, and on a page not watched for overlays. The switches are read as their
// kept word and the address tests as one page mark (the precise tests only on a marked page), so
// the common store (a stack frame's push, a table's update) pays a handful of instructions
// instead of cpu_ram_store_full's chain of tests.
template <uint32_t N>
inline __attribute__((always_inline)) bool ram_store_is_plain(uint32_t p, uint32_t v) {
    if (g_psx_ram_store_armed != 0 || (*g_psx_memory_sr_ptr & 0x10000u) || (N == 4 && v == 0x2000u)) return false;
    const uint32_t page = p >> 12;
    if (__builtin_expect(g_psx_ram_store_page_check[page] != 0, 0)) {
        if (p <= 0xFFFFu || p == kWatchedWord) return false;
        if ((g_psx_overlay_watch_bitmap[page >> 5] >> (page & 31)) & 1u) return false;
        if (text_ref_image && p >= g_psx_text_write_lo && p + N <= g_psx_text_write_hi) return false;
    }
    // A store needs the code notice only on a watched page or onto a word that executed or is
    // decoded (data beside code changes neither). The word bits are read without their pages'
    // bits: a bit left set off a marked page only sends the store the whole way, which decides
    // by the page bits as before. The store is aligned, so its bytes share one word.
    return (((g_dirty_ram_exec_pc_bitmap[p >> 7] | g_psx_decoded_word_bitmap[p >> 7]) >> ((p >> 2) & 31u)) & 1u) == 0;
}

// The CPU's RAM store: the plain case inline (the same counts and bytes cpu_ram_store_full would
// leave), anything else through cpu_ram_store_full.
template <uint32_t N>
inline __attribute__((always_inline)) void cpu_ram_store(uint32_t addr, uint32_t value) {
    // The mirror mask (2 or 8 MiB less one) also strips the segment bits of a main-RAM address.
    const uint32_t p = addr & g_psx_ram_mask;
    if (__builtin_expect(ram_store_is_plain<N>(p, value), 1)) {
        ++g_psx_memory_width_stats[2 * 12 + 0 * 3 + width_index(N)];
        ++g_guest_store_count;
        store_le(ram + p, value, N);
        return;
    }
    cpu_ram_store_full<N>(addr, value);
}
}  // extern "C++"

void psx_write_ram_word(uint32_t addr, uint32_t value) { cpu_ram_store<4>(addr, value); }
void psx_write_ram_half(uint32_t addr, uint16_t value) { cpu_ram_store<2>(addr, value); }
void psx_write_ram_byte(uint32_t addr, uint8_t value) { cpu_ram_store<1>(addr, value); }

void psx_dma_write_words(const uint32_t* addrs, const uint32_t* values, uint32_t count) {
    uint32_t i = 0;
    while (i < count) {
        // While no hook, interceptor, isolated cache, diagnostic or watchpoint is on, an aligned
        // RAM word outside the guarded ones and off the pages the code-validity evidence watches
        // takes only the width count, the store count and last-store record, the text check,
        // the foreign-store note and its bytes. Nothing those steps do turns a switch on, so the
        // switches are read once for the words that follow; any other word goes the whole way
        // through psx_write_word, and the switches are read again after it.
        if (!g_overlay_flush_pending_cycles &&
            (g_psx_render_pass_active | g_ls_mode | g_ds_recording | g_debug_watchpoints_armed) == 0 &&
            !ram_store_diagnostics_armed() && !isolated_cpu_store()) {
            const bool track = g_psx_track_last_store != 0, foreign = (g_host_store_depth | g_dma_exec_depth) != 0;
            const uint8_t* const text = text_ref_image;
            const uint32_t text_lo = g_psx_text_write_lo, text_hi = g_psx_text_write_hi, mask = g_psx_ram_mask;
            for (; i < count; ++i) {
                const uint32_t a = addrs[i], v = values[i];
                const uint32_t p = a & 0x1FFFFFFFu & mask;
                const uint32_t page = p >> 12, pbit = 1u << (page & 31);
                if ((a & 0x1F800003u) != 0 || a > 0xBFFFFFFFu || p <= 0xFFFFu || p == kWatchedWord || v == 0x2000u ||
                    ((g_dirty_ram_exec_page_bitmap[page >> 5] | g_psx_overlay_watch_bitmap[page >> 5] |
                      g_psx_decoded_page_bitmap[page >> 5]) &
                     pbit) != 0)
                    break;
                g_dma_cur_madr = a;
                count_width_in(2, 0, 4);  // an aligned RAM word is region 0 of bus_region
                ++g_guest_store_count;
                if (track) {
                    g_guest_last_store_addr = a;
                    g_guest_last_store_val = v;
                }
                if (text) note_text_store_in<4>(text, text_lo, text_hi, p, v);
                if (foreign) pgxp_invalidate_word(p);  // as ram_store_foreign notes a foreign store
                store_le(ram + p, v, 4);
            }
            if (i == count) break;
        }
        g_dma_cur_madr = addrs[i];
        psx_write_word(addrs[i], values[i]);
        ++i;
    }
}

// The host-store depth with its bit in the store's kept word.
static inline void host_store_depth_step(int32_t d) {
    g_host_store_depth += d;
    psx_ram_store_switch_set(PSX_RSS_HOST_STORE, g_host_store_depth != 0);
}

void psx_host_write_word(uint32_t addr, uint32_t value) {
    host_store_depth_step(1);
    psx_write_word(addr, value);
    host_store_depth_step(-1);
}
void psx_host_write_half(uint32_t addr, uint16_t value) {
    host_store_depth_step(1);
    psx_write_half(addr, value);
    host_store_depth_step(-1);
}
void psx_host_write_byte(uint32_t addr, uint8_t value) {
    host_store_depth_step(1);
    psx_write_byte(addr, value);
    host_store_depth_step(-1);
}

// ---- side-effect-free access ----

int psx_peek_word(uint32_t addr, uint32_t* out) {
    if (addr > 0xBFFFFFFFu || (addr & 3)) return 0;
    uint32_t p = addr & 0x1FFFFFFFu;
    uint32_t v;
    if ((addr & 0x1F800000u) == 0)
        v = load_le(ram + (p & g_psx_ram_mask), 4);
    else if (p - kScratchBase < PSX_SCRATCHPAD_BYTES)
        v = load_le(scratchpad + (p - kScratchBase), 4);
    else if (p - kBiosBase < PSX_BIOS_BYTES)
        v = load_le(bios_rom + (p - kBiosBase), 4);
    else
        return 0;
    if (out) *out = v;
    return 1;
}

uint32_t psx_peek_word_untraced(uint32_t addr) { return psx_read_word_raw(addr); }

void psx_dcache_fill_word(uint32_t addr) {
    // Only the cached segments (KUSEG, KSEG0) of main RAM go through the data cache; a line
    // holds the one word the load read.
    if (addr >= 0xA0000000u || (addr & 0x1F800000u) != 0) return;
    std::memcpy(scratchpad + (addr & 0x3FCu), ram + (addr & g_psx_ram_mask & 0x1FFFFFFCu), 4);
}

// ---- cache isolation ----

void isc_store(uint32_t addr, uint32_t value, uint32_t width) {
    if (g_ls_mode == 1) ls_shadow_record_unreplayable();
    psx_icache_isc_store(cache_ctrl, addr, value);
    if ((cache_ctrl & 0x81u) != 0x80u) return;
    // The data cache is mapped as scratchpad: the store lands there, wrapping within 1 KiB.
    const uint32_t off = addr & 0x3FFu;
    if (g_debug_write_trace_armed) {
        uint32_t old = 0;
        for (uint32_t i = 0; i < width; ++i) old |= static_cast<uint32_t>(scratchpad[(off + i) & 0x3FF]) << (8 * i);
        debug_server_trace_write_check(kScratchBase + off, old, value, width);
    }
    const bool foreign = g_host_store_depth > 0 || g_dma_exec_depth > 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t o = (off + i) & 0x3FFu;
        if (foreign) pgxp_invalidate_word(kScratchBase + o);
        scratchpad[o] = static_cast<uint8_t>(value >> (8 * i));
    }
}

int scph1001_relocated_store(uint32_t ram_pc, uint32_t rom_pc) {
    if (g_debug_last_store_pc != ram_pc) return 0;
    if (psx_bios_image.crc32 != PSX_BIOS_CRC32_SCPH1001) return 0;
    return ram_word_at(ram_pc & 0x1FFFFFFFu) == load_le(bios_rom + ((rom_pc & 0x7FFFFu) & ~3u), 4);
}

int psx_gp0_source_is_scph1001_packet_send(void) {
    return debug_cpu_ptr && g_debug_last_store_pc == 0x80050B1Cu && psx_bios_image.crc32 == PSX_BIOS_CRC32_SCPH1001 &&
           ram_word_at(0x50B1Cu) == load_le(bios_rom + 0x38B1Cu, 4);
}

// ---- set-up and state ----

// Every RAM access is masked to the RAM size in effect, so bytes at or past the largest size
// that was ever in effect were never written and are still zero: a reset clears only below it,
// without touching (and faulting in) the pages a 2 MiB machine never reaches.
static uint32_t s_ram_written_extent = 0;

static void memory_reset_for_boot(void) {
    psx_ram_apply_size_request();
    if (g_psx_ram_size > s_ram_written_extent) s_ram_written_extent = g_psx_ram_size;
    std::memset(ram, 0, s_ram_written_extent);
    psx_code_write_gen_move();
    std::memset(scratchpad, 0, sizeof(scratchpad));
    std::memset(mem_ctrl, 0, sizeof(mem_ctrl));
    ram_size_reg = 0;
    published_set(i_stat, 0);
    published_set(i_mask, 0);
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();
}

static void memory_sum_bios(void) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < PSX_BIOS_BYTES; i += 4) sum += load_le(bios_rom + i, 4);
    s_bios_checksum = sum;
}

void memory_init_image(const uint8_t* image, size_t size) {
    memory_reset_for_boot();
    std::memset(bios_rom, 0, PSX_BIOS_BYTES);
    if (image) std::memcpy(bios_rom, image, size < PSX_BIOS_BYTES ? size : PSX_BIOS_BYTES);
    memory_sum_bios();
}

void memory_init(const char* bios_path) {
    memory_reset_for_boot();

    std::string why;
    FILE* f = cvx::platform::open_regular_file(bios_path ? bios_path : "", &why);
    if (!f) {
        std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", why.c_str());
        std::exit(1);
    }
    const size_t got = std::fread(bios_rom, 1, PSX_BIOS_BYTES, f);
    std::fclose(f);
    if (got < PSX_BIOS_BYTES) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got, static_cast<int>(PSX_BIOS_BYTES));
        std::exit(1);
    }
    memory_sum_bios();
}

void memory_set_sr_ptr(uint32_t* sr) { g_psx_memory_sr_ptr = sr ? sr : &s_no_sr; }
uint32_t memory_get_sr(void) { return g_psx_memory_sr_ptr ? *g_psx_memory_sr_ptr : 0; }
uint8_t* memory_get_ram_ptr(void) { return ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return scratchpad; }
uint8_t* memory_get_bios_ptr(void) { return bios_rom; }
uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }

void memory_control_get(uint32_t out[18]) {
    std::memcpy(out, mem_ctrl, sizeof(mem_ctrl));
    out[16] = ram_size_reg;
    out[17] = cache_ctrl;
}

void memory_control_set(const uint32_t in[18]) {
    std::memcpy(mem_ctrl, in, sizeof(mem_ctrl));
    ram_size_reg = in[16];
    set_cache_ctrl(in[17]);
}

void psx_memory_get_width_stats(uint64_t* out) {
    if (out) std::memcpy(out, g_psx_memory_width_stats, sizeof(g_psx_memory_width_stats));
}

void psx_direct_memory_get_stats(uint64_t* out) {
    if (out) std::memcpy(out, g_psx_direct_memory_stats, sizeof(g_psx_direct_memory_stats));
}

const PsxDirectMemoryHostView* psx_direct_memory_host_view(void) {
    static const PsxDirectMemoryHostView view = {
        sizeof(PsxDirectMemoryHostView), 1, 0,
        &g_psx_ram, &g_psx_scratchpad, &g_psx_ram_mask, &g_psx_text_write_lo, &g_psx_text_write_hi,
        &g_psx_memory_sr_ptr, &g_parity_trace_armed, &g_card_data_write_armed, &g_host_store_depth,
        &g_dma_exec_depth, &g_psx_render_pass_active, &g_ls_mode, &g_ls_replay_active, &g_ds_recording,
        &g_ram_read_watch_active, &g_guest_store_count, &g_psx_track_last_store, &g_guest_last_store_addr,
        &g_guest_last_store_val, g_psx_direct_memory_stats, g_psx_overlay_watch_bitmap,
        g_dirty_ram_exec_page_bitmap, &g_overlay_flush_pending_cycles, g_psx_memory_width_stats,
        debug_server_trace_write_check,
    };
    return &view;
}

// ---- the store's kept word and page marks ----

uint32_t g_psx_ram_store_armed = 0;
uint8_t g_psx_ram_store_page_check[2048];

uint32_t psx_ram_store_switches_from_flags(void) {
    uint32_t w = 0;
    w |= g_psx_render_pass_active ? uint32_t{PSX_RSS_RENDER_PASS} : 0u;
    w |= g_ls_mode ? uint32_t{PSX_RSS_LOCKSTEP} : 0u;
    w |= g_ds_recording ? uint32_t{PSX_RSS_RECORDING} : 0u;
    w |= g_psx_track_last_store ? uint32_t{PSX_RSS_LAST_STORE} : 0u;
    w |= g_debug_write_trace_armed ? uint32_t{PSX_RSS_WRITE_TRACE} : 0u;
    w |= g_parity_trace_armed ? uint32_t{PSX_RSS_PARITY_TRACE} : 0u;
    w |= g_card_data_write_armed ? uint32_t{PSX_RSS_CARD_DATA} : 0u;
    w |= g_host_store_depth ? uint32_t{PSX_RSS_HOST_STORE} : 0u;
    w |= g_dma_exec_depth ? uint32_t{PSX_RSS_DMA_EXEC} : 0u;
    w |= g_debug_watchpoints_armed ? uint32_t{PSX_RSS_WATCHPOINTS} : 0u;
    w |= g_overlay_flush_pending_cycles ? uint32_t{PSX_RSS_OVERLAY_FLUSH} : 0u;
    return w;
}

void psx_ram_store_switches_refresh(void) {
    __atomic_store_n(&g_psx_ram_store_armed, psx_ram_store_switches_from_flags(), __ATOMIC_RELAXED);
}

const char* psx_ram_store_switch_name(uint32_t bit) {
    static const char* const kNames[PSX_RSS_COUNT] = {
        "render pass", "lockstep", "recording", "last-store record", "write trace", "parity trace",
        "card data watch", "host store", "dma", "watchpoints", "overlay flush"};
    return psx_kept_word_bit_name(kNames, PSX_RSS_COUNT, bit);
}

static void ram_store_pages_from_sources(uint8_t out[2048]) {
    for (uint32_t k = 0; k < 2048; ++k) out[k] = (g_psx_overlay_watch_bitmap[k >> 5] >> (k & 31)) & 1u;
    for (uint32_t k = 0; k < 16; ++k) out[k] = 1;  // the kernel's low 64 KiB
    out[kWatchedWord >> 12] = 1;
    if (text_ref_image && g_psx_text_write_lo < g_psx_text_write_hi) {
        const uint32_t last = ((g_psx_text_write_hi - 1u) >> 12) & 2047u;
        for (uint32_t k = (g_psx_text_write_lo >> 12) & 2047u; k <= last; ++k) out[k] = 1;
    }
}

void psx_ram_store_pages_refresh(void) { ram_store_pages_from_sources(g_psx_ram_store_page_check); }

// What the page marks were last found to agree with: the marks and their sources as they read
// then. Verify mode checks the marks before every run; while neither they nor their sources moved
// (nearly always) the last answer stands, which two short compares tell without rebuilding the
// 2,048 marks from their sources.
namespace {
struct PageMarksSeen {
    bool valid = false;
    const uint8_t* image = nullptr;
    uint32_t lo = 0, hi = 0;
    uint32_t watch[64];
    uint8_t marks[2048];
};
PageMarksSeen s_marks_seen;
}  // namespace

void psx_ram_store_check_kept(void) {
    psx_kept_word_check(g_psx_ram_store_armed, psx_ram_store_switches_from_flags(),
                        "fast interpreter differs from the plain path: RAM store word, field ",
                        psx_ram_store_switch_name);
    PageMarksSeen& seen = s_marks_seen;
    if (seen.valid && seen.image == text_ref_image && seen.lo == g_psx_text_write_lo &&
        seen.hi == g_psx_text_write_hi &&
        std::memcmp(seen.watch, g_psx_overlay_watch_bitmap, sizeof seen.watch) == 0 &&
        std::memcmp(seen.marks, g_psx_ram_store_page_check, sizeof seen.marks) == 0)
        return;
    uint8_t want[2048];
    ram_store_pages_from_sources(want);
    for (uint32_t k = 0; k < 2048; ++k) {
        if (want[k] == g_psx_ram_store_page_check[k]) continue;
        seen.valid = false;
        char msg[96];
        std::snprintf(msg, sizeof msg, "fast interpreter differs from the plain path: RAM store page mark 0x%03x", k);
        std::fprintf(stderr, "corvantix: %s\n", msg);
        psx_fatal_halt(msg);
        return;
    }
    seen.valid = true;
    seen.image = text_ref_image;
    seen.lo = g_psx_text_write_lo;
    seen.hi = g_psx_text_write_hi;
    std::memcpy(seen.watch, g_psx_overlay_watch_bitmap, sizeof seen.watch);
    std::memcpy(seen.marks, g_psx_ram_store_page_check, sizeof seen.marks);
}

}  // extern "C"

// The fixed pages are marked before any store (the watch and the text range are empty then).
[[maybe_unused]] static const bool s_ram_store_pages_ready = (psx_ram_store_pages_refresh(), true);

static_assert(sizeof(PsxDirectMemoryHostView) == 216, "host view record is shared with compiled shards");
