#include "platform/env.h"
#include "machine/load_timing.h"

#include <cerrno>
#include <cstdlib>

#include "machine/lockstep.h"
#include "machine/debug_hooks.h"
#include "machine/cycle_scale.h"
#include "machine/cyc_step.h"
#include "machine/dma_activity.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/overlay_hooks.h"
#include "machine/published.h"

extern "C" {
int32_t g_psx_load_delay = -1;
int64_t g_psx_poll_proof = -1;
uint64_t psx_hr_runtime_fast_loads[6];
}

namespace {

int32_t s_mmio_wait = -1;

bool mmio_wait_on() {
    if (s_mmio_wait < 0) {
        s_mmio_wait = cvx::platform::env_flag_on_unless_zero("PSX_MMIO_WAIT") ? 1 : 0;
    }
    return s_mmio_wait != 0;
}

uint32_t poll_proof() {
    if (g_psx_poll_proof < 0) {
        g_psx_poll_proof = 0;
        // Unset, empty, unparsable or out of range: off.
        if (const auto v = cvx::platform::env_get("PSX_POLL_PROOF")) {
            if (const auto n = cvx::platform::parse_u32(*v, cvx::platform::NumberNotation::decimal)) g_psx_poll_proof = *n;
        }
    }
    return static_cast<uint32_t>(g_psx_poll_proof);
}

inline bool in_ram_region(uint32_t addr) { return (addr & 0x1F800000u) == 0; }

inline bool direct_path_allowed(uint32_t addr) {
    return (g_ls_mode | g_ls_replay_active | g_ds_recording | g_dma_exec_depth | g_ram_read_watch_active) == 0 &&
           addr <= 0xBFFFFFFFu && in_ram_region(addr);
}

__attribute__((noinline)) void charge_poll_proof_slow(uint32_t addr) {
    const uint32_t n = poll_proof();
    if (n == 0 || !in_ram_region(addr) || g_ls_replay_active) return;
    const uint64_t c = psx_cycle_count;
    if (g_psx_gcs_recip_q16 == 0x10000u && !g_event_step_conservative && g_psx_cycle_fast_limit != 0 && c + n >= c &&
        c + n <= g_psx_cycle_fast_limit) {
        published_set(psx_cycle_count, c + n);
        return;
    }
    psx_charge_batched(n);
}

// Off (0, once read) is the usual setting: then the load pays only this test.
inline void charge_poll_proof(uint32_t addr) {
    if (g_psx_poll_proof != 0) charge_poll_proof_slow(addr);
}

// A load that goes out on the bus past main RAM (I/O ports, BIOS ROM, expansion), as the
// console times one: the load's own cycle, then the device is read, then its bus time c and two
// more cycles bring the value back; that time overlaps the instructions after the load's delay
// slot (c of them run free, a read of rt or another load ends that). The load's own cycle never
// hides in an earlier load's overlap, since the bus is still busy with that one; a load issued
// right after another or after the other's delay slot joins the access in flight, its own cycle
// taken by it. Measured on I_STAT: 32 back-to-back loads take 5 cycles each, one or two nops
// after each add a cycle each, the third and fourth run free, and a use of the register two,
// three or four slots after the load costs two, one, no cycles more.
// The load two instructions back is known by the target its delay slot moved into place; a
// target of register 0 is taken as none (a fresh CPU record holds 0 there, and a load into r0
// two back is not told apart from it).
// Answers the cycles to charge once the device has been read.
uint32_t bus_load_timing(CPUState* cpu, uint32_t rt, uint32_t src_mask, uint32_t c) {
    const bool joins = cpu->ld_target != PSX_LD_NONE || cpu->ld_prev_target - 1u < PSX_LD_NONE - 1u;
    psx_cyc_step_clear(cpu, src_mask);
    psx_cyc_step_cancel(cpu, rt);
    cpu->ld_stall = c;
    cpu->ld_target = static_cast<uint8_t>(rt);
    if (!joins) psx_charge_batched(1);
    return c + 2;
}

// The timing part of LW/LH/LB; answers the cycles to charge after the read (the bus time of a
// load past main RAM).
// Main RAM keeps the rules of the interpreter's direct RAM loads (a load's slot runs free in an
// overlap in force, and only the load right after another saves its two cycles), which the
// plain path and the fast path's runs apply inline: loads that reach RAM here charge what those
// charge.
uint32_t time_load(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t src_mask, int kind) {
    if (!psx_load_delay_enabled()) return 0;
    if (psx_in_scratchpad(addr)) {
        psx_cyc_load_step(cpu, rt, src_mask);
        cpu->ld_stall = 0;
        cpu->ld_target = static_cast<uint8_t>(rt);
        return 0;
    }
    if (!in_ram_region(addr)) return bus_load_timing(cpu, rt, src_mask, psx_load_cost(addr, kind));
    psx_cyc_load_step(cpu, rt, src_mask);
    const uint32_t c = psx_load_cost(addr, kind);
    cpu->ld_stall = c;
    psx_charge_batched(cpu->ld_prev_target == PSX_LD_NONE ? c + 2 : c);
    cpu->ld_target = static_cast<uint8_t>(rt);
    charge_poll_proof(addr);
    return 0;
}

// The bus time left after the device was read.
inline void charge_after_read(uint32_t n) {
    if (n) psx_charge_batched(n);
}

uint8_t read_byte_value(uint32_t addr) {
    if (direct_path_allowed(addr)) {
        ++psx_hr_runtime_fast_loads[0];
        return g_psx_ram[addr & g_psx_ram_mask & 0x1FFFFFFFu];
    }
    return psx_read_byte(addr);
}

}  // namespace

extern "C" {

int psx_load_delay_enabled(void) {
    if (g_psx_load_delay < 0) {
        g_psx_load_delay = cvx::platform::env_flag_on_unless_zero("PSX_LOAD_DELAY") ? 1 : 0;
    }
    return g_psx_load_delay;
}

void psx_load_timing_reread_env(void) {
    g_psx_load_delay = -1;
    s_mmio_wait = -1;
    g_psx_poll_proof = -1;
}

uint32_t psx_load_cost(uint32_t addr, int kind) {
    // Columns: byte, half, word, LWC2.
    static const uint8_t kRam[4] = {5, 5, 5, 4};
    static const uint8_t kFast[4] = {2, 2, 2, 1};
    static const uint8_t kSpu[4] = {18, 18, 38, 37};
    static const uint8_t kCdrom[4] = {8, 14, 26, 25};
    static const uint8_t kIo3[4] = {3, 3, 3, 2};
    // The BIOS ROM on its 8-bit bus with the console's boot settings (delay/size 0013243Fh,
    // common delay 00031125h): 7 cycles for the first byte, 6 for each one after it.
    static const uint8_t kBios[4] = {7, 13, 25, 24};
    if (in_ram_region(addr)) return kRam[kind];
    const uint32_t p = addr & 0x1FFFFFFFu;
    if (p - 0x1F800000u < 0x400u) return 0;
    if (p - 0x1FC00000u < 0x80000u) return kBios[kind];
    if (p - 0x1F801000u < 0x2000u) {
        if (!mmio_wait_on()) return kFast[kind];
        if (p >= 0x1F801C00u && p <= 0x1F801FFFu) return kSpu[kind];
        if (p >= 0x1F801800u && p <= 0x1F80180Fu) return kCdrom[kind];
        if ((p >= 0x1F801810u && p <= 0x1F801817u) || (p >= 0x1F801820u && p <= 0x1F801827u) ||
            (p >= 0x1F801000u && p <= 0x1F801023u) || (p >= 0x1F801040u && p <= 0x1F80105Fu) ||
            (p >= 0x1F801070u && p <= 0x1F801077u) || (p >= 0x1F801080u && p <= 0x1F80113Fu))
            return kIo3[kind];
        return kFast[kind];
    }
    return kFast[kind];  // expansion region 1 and everything else
}

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t src_mask) {
    const uint32_t after = time_load(cpu, addr, rt, src_mask, PSX_LOAD_WORD);
    if (__builtin_expect(g_psx_dcache_fill != 0, 0)) psx_dcache_fill_word(addr);
    const uint32_t v = psx_read_word(addr);
    charge_after_read(after);
    return v;
}

uint16_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t src_mask) {
    const uint32_t after = time_load(cpu, addr, rt, src_mask, PSX_LOAD_HALF);
    if (__builtin_expect(g_psx_dcache_fill != 0, 0)) psx_dcache_fill_word(addr);
    const uint16_t v = psx_read_half(addr);
    charge_after_read(after);
    return v;
}

uint8_t psx_cyc_load_byte(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t src_mask) {
    const uint32_t after = time_load(cpu, addr, rt, src_mask, PSX_LOAD_BYTE);
    if (__builtin_expect(g_psx_dcache_fill != 0, 0)) psx_dcache_fill_word(addr);
    const uint8_t v = read_byte_value(addr);
    charge_after_read(after);
    return v;
}

void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t src_mask) {
    charge_after_read(time_load(cpu, addr, rt, src_mask, PSX_LOAD_WORD));
}

uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t addr) {
    cpu->ld_delay[cpu->ld_index] = 0;
    cpu->ld_index = 0;
    if (psx_in_scratchpad(addr)) {
        cpu->ld_target = PSX_LD_NONE;
        cpu->ld_stall = 0;
    } else {
        const uint32_t c = psx_load_cost(addr, PSX_LOAD_LWC2);
        cpu->ld_stall = c;
        psx_charge_batched(cpu->ld_prev_target == PSX_LD_NONE ? c + 2 : c);
        cpu->ld_target = PSX_LD_NONE;
        charge_poll_proof(addr);
    }
    if (direct_path_allowed(addr)) {
        const uint32_t off = addr & g_psx_ram_mask & 0x1FFFFFFFu;
        if (off <= g_psx_ram_mask - 3) {
            ++psx_hr_runtime_fast_loads[2];
            uint32_t v;
            __builtin_memcpy(&v, g_psx_ram + off, 4);
            return v;
        }
    }
    return psx_read_word(addr);
}

}  // extern "C"
