/*
 * Follows the machine for 300 vblanks after being armed and prints to stderr how far its counters
 * moved in each, next to CPU, display and CD state. post_load_probe_arm takes a first reading of
 * the counters; post_load_probe_on_vblank takes another, works with the differences and makes it
 * the next baseline. A vblank in which the GP0 count does not move is a stall, and the program
 * counters seen during it collect in two histograms that are dumped when GP0 traffic resumes or
 * the probe ends. The state is plain static data, so arming and vblank calls must not overlap.
 */
#include "debug/post_load_probe.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/bios_dispatch.h"
#include "core/interp/interp.h"
#include "machine/debug_hooks.h"
#include "disc/cdrom.h"
#include "disc/cdrom_dma.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "machine/guest_threads.h"
#include "machine/idle_skip.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/load_accel.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace {

// Counts up to eight distinct values in the order they first appear. Once full, new values are
// ignored while known ones go on counting, so it shows the first eight seen, not necessarily the
// most frequent.
struct Histogram {
    uint32_t pc[8];
    uint32_t n[8];
    uint32_t used;
    void clear() { std::memset(this, 0, sizeof *this); }
    void add(uint32_t v) {
        for (uint32_t i = 0; i < used; ++i)
            if (pc[i] == v) {
                // Stops at the maximum instead of wrapping to 0.
                if (n[i] != 0xFFFFFFFFu) ++n[i];
                return;
            }
        if (used == 8) return;
        pc[used] = v;
        n[used] = 1;
        ++used;
    }
};

// Counters whose difference every probe prints, in the order of the line.
struct Baselines {
    uint64_t gp0, vb_raise, vb_deliv, vb_ack, dirty_blks, dirty_insns, dirty_pump, stores, cyc, host_t;
    uint64_t chk_entry, chk_fsr, chk_fnone, chk_mid, chk_eval, chk_deliv;
    uint64_t svc, idle_n, idle_cyc, hz_hits, hz_cyc;
};

// -1 means the environment has not been read yet; afterwards 0 or 1 is kept, and later changes to
// the variable have no effect.
int s_switch = -1;
// Vblanks still to go; 0 means the probe is idle. s_i counts the other way, from 1 at the first
// vblank after arming.
int s_left = 0;
int s_i = 0;
uint64_t s_skip_tot = 0, s_swap_tot = 0, s_dirty_tot = 0, s_gp0_tot = 0;
Baselines s_base{};
// s_stall_run is the length of the current stall in vblanks. It and both histograms are cleared
// when the stall ends, so each dump covers one stall.
int s_in_stall = 0, s_stall_run = 0;
Histogram s_stall_pc, s_live_pc;
unsigned long long (*s_gp0_source)(void) = nullptr;

uint64_t gp0_now() { return s_gp0_source ? s_gp0_source() : gpu_get_gp0_count(); }

// Used for arming and for each vblank alike, so a counter added to Baselines needs to be filled
// here only, and both sides of a subtraction come from the same source.
Baselines read_now() {
    Baselines b{};
    b.gp0 = gp0_now();
    b.vb_raise = g_vblank_raise_count;
    b.vb_deliv = g_vblank_deliver_count;
    b.vb_ack = g_vblank_ack_count;
    b.dirty_blks = g_dirty_ram_blocks_run;
    b.dirty_insns = g_dirty_ram_insns_run;
    b.dirty_pump = g_dirty_pump_count;
    b.stores = g_guest_store_count;
    b.cyc = psx_get_cycle_count();
    b.host_t = cvx::platform::monotonic_ns();
    psx_interrupt_check_path_diag(&b.chk_entry, &b.chk_fsr, &b.chk_fnone, &b.chk_mid, &b.chk_eval, &b.chk_deliv);
    b.svc = g_plp_svc_calls;
    b.idle_n = g_idle_skip_count;
    b.idle_cyc = g_idle_skip_cycles;
    psx_vsync_query_hle_horizon_totals(&b.hz_hits, &b.hz_cyc);
    return b;
}

void dump(const char* kind, const Histogram& h, const char* label) {
    std::fprintf(stderr, "post_load_probe %s (%s):", kind, label ? label : "");
    // Prints each value with its count, such as 0x80012340×17.
    for (uint32_t i = 0; i < h.used; ++i) std::fprintf(stderr, " 0x%08X\u00D7%u", h.pc[i], h.n[i]);
    std::fputc('\n', stderr);
}

bool switch_on() {
    if (s_switch < 0) {
        const auto v = cvx::platform::env_get("PSX_POST_LOAD_PROBE");
        s_switch = cvx::platform::flag_on_if_one_value(v ? v->c_str() : nullptr) ? 1 : 0;
    }
    return s_switch == 1;
}

}  // namespace

extern "C" {

// Arming during a run starts over with a full 300 vblanks. With the switch off it also ends a run
// in progress and turns the cycle diagnostics off.
void post_load_probe_arm(void) {
    if (!switch_on()) {
        s_left = 0;
        g_plp_cycle_diag = 0;
        return;
    }
    s_left = 300;
    s_i = 0;
    g_plp_cycle_diag = 1;
    // Must come before read_now, which copies this counter into the baseline: clearing it
    // afterwards would make the first svc difference wrap to a huge number.
    g_plp_svc_calls = 0;
    s_skip_tot = s_swap_tot = s_dirty_tot = s_gp0_tot = 0;
    s_base = read_now();
    s_stall_pc.clear();
    s_live_pc.clear();
    s_in_stall = 0;
    s_stall_run = 0;
    gl_renderer_present_probe_reset();
    std::fprintf(stderr,
                 "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

int post_load_probe_left(void) { return s_left; }

void post_load_probe_stall_pc_dump(const char* label) { dump("stall_pcs", s_stall_pc, label); }
void post_load_probe_live_pc_dump(const char* label) { dump("live_pcs", s_live_pc, label); }

// Gathers one vblank's differences and state, updates the stall tracking, prints a line if it is
// due and closes the probe on the last vblank. turbo and reached are passed through to the line
// unchanged.
void post_load_probe_on_vblank(int turbo, int reached) {
    if (s_left < 1) return;
    --s_left;
    ++s_i;
    uint64_t skips = 0, swaps = 0, dirty_marks = 0;
    int force = 0;
    gl_renderer_present_probe_take(&skips, &swaps, &dirty_marks, &force);
    s_skip_tot += skips;
    s_swap_tot += swaps;
    s_dirty_tot += dirty_marks;
    // One reading serves the whole call and becomes the baseline at the end, so whatever is
    // counted while this function runs falls into the next vblank instead of getting lost.
    const Baselines now = read_now();
    const Baselines& b = s_base;
    const uint64_t gp0 = now.gp0 - b.gp0;
    s_gp0_tot += gp0;

    const CPUState* cpu = debug_cpu_ptr;
    uint32_t live = 0, ra = 0, sr = 0, cause = 0, tcb = 0;
    int32_t gp9f8 = 0, gpA48 = 0;
    // Without a CPU all these fields print as 0.
    if (cpu) {
        live = cpu->pc;
        ra = cpu->gpr[31];
        // Coprocessor 0 registers 12 and 13 are the MIPS status and cause registers.
        sr = cpu->cop0[12];
        cause = cpu->cop0[13];
        tcb = psx_sched_current_tcb(const_cast<CPUState*>(cpu));
        if (cpu->read_word) {
            // Register 28 is the global pointer by MIPS convention. The two words at its offsets
            // 0x9F8 and 0xA48 are read as signed and printed in decimal.
            gp9f8 = static_cast<int32_t>(cpu->read_word(cpu->gpr[28] + 0x9F8));
            gpA48 = static_cast<int32_t>(cpu->read_word(cpu->gpr[28] + 0xA48));
        }
    }
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // With a zero width or height there is no rectangle to ask about, and rect_dirty prints as 0.
    const int rect_dirty = (d.width && d.height) ? gl_renderer_present_rect_dirty(d.display_x, d.display_y, d.width, d.height) : 0;
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    const uint32_t irq_pc = psx_last_irq_check_pc();
    const uint32_t resume = psx_compiled_irq_resume_pc();
    uint64_t checks = 0, entries = 0, blocks = 0;
    int32_t dispatches = 0, in_exc = 0;
    uint32_t cooldown = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &blocks);
    const int unit = 0;  // the overlay loader has no call units running in this program

    // A stalled vblank can add two entries to s_stall_pc, the interrupt check or resume address
    // and the current function, so its counts may sum to twice the stall's length.
    if (gp0 == 0) {
        ++s_stall_run;
        s_in_stall = 1;
        // The address of the last interrupt check is preferred; the compiled resume address stands
        // in when that is 0.
        const uint32_t pc = irq_pc ? irq_pc : resume;
        if (pc) s_stall_pc.add(pc);
        if (g_debug_current_func_addr) s_stall_pc.add(g_debug_current_func_addr);
        if (live) s_live_pc.add(live);
    } else {
        // First vblank with GP0 traffic after a stall. The addresses in this message are from now,
        // not from the stall; those are in the two dumps that follow, which must come before the
        // clearing.
        if (s_in_stall) {
            std::fprintf(stderr,
                         "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                         "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                         s_i, s_stall_run, irq_pc, resume, g_debug_current_func_addr, live, ra, unit,
                         g_psx_dispatch_depth);
            if (s_stall_pc.used) post_load_probe_stall_pc_dump("end");
            if (s_live_pc.used) post_load_probe_live_pc_dump("end");
            s_in_stall = 0;
            s_stall_run = 0;
            s_stall_pc.clear();
            s_live_pc.clear();
        }
    }
    // Every stalled vblank is printed, otherwise the first 32, then each 15th and the last. A run
    // without stalls thus prints 50 lines: 1 to 32, then 45, 60 and so on up to 300.
    const bool print = gp0 == 0 || s_i <= 32 || s_i % 15 == 0 || s_left == 0;
    if (print) {
        // Host time since the previous vblank, from nanoseconds to milliseconds: 16,700,000
        // becomes 16.70.
        const double host_ms = static_cast<double>(now.host_t - b.host_t) / 1e6;
        // The arguments must follow the format's order and types exactly. The six ci fields and n,
        // sum and max of adv are given constant zeros, unit is 0 too, and iec and im2 are bits 0
        // and 10 of the status register.
        std::fprintf(
            stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
            "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
            "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d "
            "wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d "
            "gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X "
            "cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) ci(unit=%llu supp=%llu "
            "none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) idle_skip(n=%llu "
            "cyc=%llu) hz(n=%llu cyc=%llu)\n",
            s_i, live, ra, irq_pc, resume, g_debug_current_func_addr, g_debug_last_store_pc, g_idle_skip_last_pc, unit,
            g_psx_dispatch_depth, turbo, reached, (unsigned long long)swaps, (unsigned long long)skips,
            (unsigned long long)dirty_marks, force, rect_dirty, static_cast<unsigned>(d.width),
            static_cast<unsigned>(d.height), static_cast<unsigned>(d.display_x), static_cast<unsigned>(d.display_y),
            d.disabled ? 1 : 0, d.depth24 ? 1 : 0, (unsigned long long)gp0, cd.pending_active ? 1 : 0,
            cd.pending_cmd, static_cast<int>(cd.cycles_to_pending), cd.reading ? 1 : 0, cd.read_delay,
            cdrom_xa_stream_active(), cdrom_savestate_cd_wait_active(), cdrom_savestate_boost_vblanks_remaining(),
            in_exc, static_cast<int>(cooldown), i_stat, i_mask, (unsigned long long)(now.vb_raise - b.vb_raise),
            (unsigned long long)(now.vb_deliv - b.vb_deliv), (unsigned long long)(now.vb_ack - b.vb_ack), tcb, gp9f8,
            gpA48, (unsigned long long)(now.dirty_blks - b.dirty_blks),
            (unsigned long long)(now.dirty_insns - b.dirty_insns), (unsigned long long)(now.dirty_pump - b.dirty_pump),
            (unsigned long long)(now.stores - b.stores), sr, static_cast<int>(sr & 1u),
            static_cast<int>((sr >> 10) & 1u), cause, (unsigned long long)(now.cyc - b.cyc), host_ms,
            (unsigned long long)(now.chk_entry - b.chk_entry), (unsigned long long)(now.chk_fsr - b.chk_fsr),
            (unsigned long long)(now.chk_fnone - b.chk_fnone), (unsigned long long)(now.chk_mid - b.chk_mid),
            (unsigned long long)(now.chk_eval - b.chk_eval), (unsigned long long)(now.chk_deliv - b.chk_deliv), 0ull,
            0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0u, (unsigned long long)(now.svc - b.svc),
            (unsigned long long)(now.idle_n - b.idle_n), (unsigned long long)(now.idle_cyc - b.idle_cyc),
            (unsigned long long)(now.hz_hits - b.hz_hits), (unsigned long long)(now.hz_cyc - b.hz_cyc));
    }
    // Moved on even when no line was printed, so a line shows the change of one vblank and not the
    // sum since the last printed line.
    s_base = now;
    if (s_left == 0) {
        // A stall still open at the end gets no STALL_END message, so its histograms are dumped
        // here.
        if (s_in_stall) {
            if (s_stall_pc.used) post_load_probe_stall_pc_dump("done-still-stalled");
            if (s_live_pc.used) post_load_probe_live_pc_dump("done-still-stalled");
        }
        // Turned on by arming, and needed no longer once the last vblank is done.
        g_plp_cycle_diag = 0;
        // These sums include the vblanks that were not printed.
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                     s_i, (unsigned long long)s_swap_tot, (unsigned long long)s_skip_tot,
                     (unsigned long long)s_dirty_tot, (unsigned long long)s_gp0_tot);
    }
}

void post_load_probe_set_gp0_source_for_test(unsigned long long (*source)(void)) { s_gp0_source = source; }
// Makes the next arming read the environment variable again.
void post_load_probe_forget_switch_for_test(void) { s_switch = -1; }

}  // extern "C"
