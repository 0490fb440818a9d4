// Render-pass transactions (present/render_pass.h): checkpoint, frozen run, abort and restore,
// admission, fault accounting, verification and the statistics.
#include "present/render_pass.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bios_dispatch.h"
#include "machine/native_contract.h"
#include "machine/ram_store_switches.h"
#include "core/interp/interp.h"
#include "machine/load_delay_slot.h"
#include "machine/lockstep.h"
#include "machine/slow_features.h"
#include "machine/debug_hooks.h"
#include "present/frame_trace.h"
#include "disc/cdrom.h"
#include "dma/dma.h"
#include "gl/gl_pass.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gte/gte_correction.h"
#include "gte/gte_views.h"
#include "gl/present_host_hooks.h"
#include "machine/cycle_scale.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/kernel_bless.h"
#include "machine/memory.h"
#include "machine/mod_memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/timers.h"
#include "machine/traps.h"
#include "mdec/mdec.h"
#include "mods/mod_dispatch_hooks.h"
#include "netplay/netplay_interface.h"
#include "machine/call_units.h"
#include "machine/overlay_hooks.h"
#include "overlay/overlay_loader.h"
#include "platform/env.h"
#include "present/render_pass_internal.h"
#include "sio/sio_snapshot.h"
#include "spu/spu_snapshot.h"
#include "state/rewind.h"
#include "state/selfcheck.h"
#include "widescreen/widescreen.h"

namespace cvx_render_pass {

RenderPassStats s_stats;
RenderStereoStats s_stereo = [] {
    RenderStereoStats s{};
    s.last_eye = -1;  // no eye rendered yet
    s.last_failed_eye = -1;
    return s;
}();
// The attempt in progress. render_transaction clears it at the start and fills it step by step,
// and refuse copies it into the statistics.
RenderPassAttempt s_attempt;
uint64_t s_plan_serial = 0;
// Set when an eye pass succeeded and its restore raised no objection, which allows the next eye to
// reuse the copies in s_ck instead of saving RAM again.
int s_baseline_ready = 0;
// While set, eye passes skip the frame trace and the projective geometry, and they reuse a
// checkpoint only if s_capture_pair is set as well.
int s_capture_only = 0;
int s_capture_pair = 0;
int s_local_scope = 0;
int s_netplay_allowed = 0;
// The eye whose phases go to the frame trace, or -1 when the pass is not traced. Each exit after a
// successful GL begin has to put it back to -1.
int s_sub_eye = -1;
uint8_t s_sub_open[kTraceStages];
uint64_t s_sub_ticks[kTraceStages];

namespace {

using CorvantixV4::FunctionEntryContext;

// The host nesting words a pass must leave as it found them (checkpoint items 12 to 18, and
// the load-delay slot's armed flag): compared after a verified pass and listed after an abort.
struct Nesting {
    int32_t call_unit_depth, dma_exec_depth, host_store_depth;
    int32_t interp_active, exec_phase, precise_mode;
    uint32_t ld_armed;
    int32_t overlay_depth;
    uint32_t overlay_in_progress;
    void (*flush_hook)(void);
    int32_t entry_depth, replacement_depth;
    const void* owner;
    CPUState* completion;
    bool finish;
    int32_t host_call_depth;
    uint32_t span_lo, span_hi;
};

// The machine state that a pass may change and checkpoint_restore puts back. There is a single
// instance, so passes cannot nest. RAM and DMA state live in s_ram_copy and s_dma_copy because
// their sizes are known only at run time.
struct Checkpoint {
    CPUState cpu;
    uint32_t ram_len;
    uint8_t scratch[PSX_SCRATCHPAD_BYTES];
    uint32_t icache[1024];
    uint32_t i_stat, i_mask;
    uint32_t cycles_since_vblank;
    uint16_t t_values[3], t_targets[3];
    uint32_t t_modes[3], t_toggles[3], t_fracs[3];
    int dma_len;
    uint64_t guest_stores, mmio_accesses;
    uint32_t last_store_pc, current_func;
    int32_t dispatch_depth, call_bail;
    int32_t call_unit_depth, dma_exec_depth, dma_cur_ch, host_store_depth;
    uint32_t dma_cur_madr, dma_cur_bcr, dma_initiator_pc;
    int32_t interp_active, exec_phase, precise_mode;
    uint32_t safe_resume_pc;
    PsxLoadDelaySlot ld;
    int32_t overlay_depth;
    uint32_t overlay_in_progress;
    void (*flush_hook)(void);
    FunctionEntryContext entry;
    int32_t host_call_depth;
    GteRenderPose pose;
    uint32_t span_lo, span_hi;
};

Checkpoint s_ck;
uint8_t* s_ram_copy = nullptr;
uint32_t s_ram_copy_cap = 0;
uint8_t* s_dma_copy = nullptr;
PsxCycleTimeSave s_freeze;

int s_nesting = 0;
CPUState* s_pass_cpu = nullptr;
// Nonzero only while the draw callback runs, when a PassAbort has a handler in render_transaction.
// Whoever throws clears it first, so a pass throws at most once, and faults noticed later are
// recorded without unwinding.
int s_abort_armed = 0;
int s_device_read_fault = 0;
uint64_t s_leaks_before = 0;
char s_abort_detail[192];
// With the three values below, this identifies the guest state left by the last restore. A
// following eye pass compares plan, cycle and store count to tell GL whether the guest has moved
// since.
int s_restored_valid = 0;
uint64_t s_restored_plan = 0, s_restored_cycle = 0, s_restored_stores = 0;
int s_baseline_enabled = -1;  // PSX_STEREO_BASELINE, read again after a session reset
int s_verify = -1;
uint64_t s_watchdog_limit = 0;
double s_ms_per_tick = 0.0;
double s_us_per_tick = 0.0;

constexpr uint64_t kWatchdogDefault = 8000000ull;
constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Reuse is on when the variable is unset, empty or starts with anything but 0. The answer is
// cached, and a failed verification can overwrite it with 0 until the session reset makes it
// unknown again.
int baseline_enabled() {
    if (s_baseline_enabled < 0) {
        const auto v = cvx::platform::env_get("PSX_STEREO_BASELINE");
        s_baseline_enabled = (!v || v->empty() || (*v)[0] != '0') ? 1 : 0;
    }
    return s_baseline_enabled;
}

// The environment can only lower the limit: 500000 is taken, while 999 or 9000000 is ignored and
// leaves the default. Zero marks a value not worked out yet, and the result stays for the life of
// the process, since the session reset does not clear it.
uint64_t watchdog_limit() {
    if (s_watchdog_limit == 0) {
        s_watchdog_limit = kWatchdogDefault;
        if (const auto v = cvx::platform::env_get("PSX_RENDER_PASS_WATCHDOG")) {
            const auto n = cvx::platform::parse_u64(*v, cvx::platform::NumberNotation::decimal);
            if (n && *n >= 1000 && *n < kWatchdogDefault) {
                s_watchdog_limit = *n;
                std::fprintf(stderr, "corvantix: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n",
                             static_cast<unsigned long long>(*n));
            }
        }
    }
    return s_watchdog_limit;
}

double us_per_tick() {
    if (s_us_per_tick == 0.0) {
        const uint64_t f = gl_renderer_perf_frequency();
        // A clock of 10000000 ticks per second gives 0.1. If the frequency is unknown, one tick
        // counts as one microsecond.
        s_us_per_tick = f > 0 ? 1000000.0 / static_cast<double>(f) : 1.0;
    }
    return s_us_per_tick;
}

// A moving average that takes the first sample as it is, because 0 means no sample yet. An average
// of 10 followed by a sample of 20 becomes 11.
void smooth(double* avg, double v) { *avg = *avg > 0.0 ? 0.9 * *avg + 0.1 * v : v; }

// Copies the whole attempt, so status and GL diagnostics must be filled in before this call to
// appear in last_failure. The text is kept as a pointer and has to outlive the statistics.
void refuse(const char* reason) {
    s_attempt.reason = reason;
    s_stats.last_failure = s_attempt;
}

// Reads the same sources as fill_checkpoint, so that the two sets can be compared field by field.
// A word added to one of them needs its counterpart in the other and in the comparisons below.
Nesting capture_nesting() {
    Nesting n{};
    n.call_unit_depth = g_call_unit_depth;
    n.dma_exec_depth = g_dma_exec_depth;
    n.host_store_depth = g_host_store_depth;
    n.interp_active = g_dirty_interp_active;
    n.exec_phase = g_exec_phase;
    n.precise_mode = g_precise_mode;
    PsxLoadDelaySlot ld{};
    dirty_ram_ld_delay_save(&ld);
    n.ld_armed = ld.armed;
    overlay_loader_native_nesting(&n.overlay_depth, &n.overlay_in_progress);
    n.flush_hook = g_overlay_flush_pending_cycles;
    FunctionEntryContext e;
    CorvantixV4::mod_runtime_function_entry_context_save(&e);
    n.entry_depth = e.function_entry_depth;
    n.replacement_depth = e.replacement_depth;
    n.owner = e.current_plugin;
    n.completion = e.hook_cpu;
    n.finish = e.finish_requested;
    n.host_call_depth = psx_snapshot_host_call_depth();
    dirty_ram_span_get(&n.span_lo, &n.span_hi);
    return n;
}

// The nesting a verified pass must end with: the checkpoint's.
bool nesting_balanced(const Nesting& n) {
    // The armed load delay and overlay_in_progress are not compared here. checkpoint_restore puts
    // both back whatever their value at the end of the pass.
    const Checkpoint& c = s_ck;
    return n.call_unit_depth == c.call_unit_depth && n.dma_exec_depth == c.dma_exec_depth &&
           n.host_store_depth == c.host_store_depth && n.interp_active == c.interp_active &&
           n.exec_phase == c.exec_phase && n.precise_mode == c.precise_mode && n.overlay_depth == c.overlay_depth &&
           n.flush_hook == c.flush_hook && n.span_lo == c.span_lo && n.span_hi == c.span_hi &&
           n.entry_depth == c.entry.function_entry_depth && n.replacement_depth == c.entry.replacement_depth &&
           n.owner == c.entry.current_plugin && n.completion == c.entry.hook_cpu &&
           n.finish == c.entry.finish_requested && n.host_call_depth == c.host_call_depth;
}

// What an abort skipped, as "item, item, ..." in s_abort_detail; 1 when anything differs.
int describe_abort(const Nesting& n) {
    const Checkpoint& c = s_ck;
    char* out = s_abort_detail;
    size_t room = sizeof s_abort_detail;
    out[0] = '\0';
    size_t used = 0;
    int items = 0;
    // Appends one item, with a comma before all but the first. For a call unit depth two too high
    // and a shard stack one too high the text reads "call unit +2, shard stack +1".
    auto add = [&](const char* fmt, auto... args) {
        if (used + 1 >= room) return;
        if (items) {
            const int k = std::snprintf(out + used, room - used, ", ");
            used += k > 0 ? static_cast<size_t>(k) : 0;
            if (used >= room) used = room - 1;
        }
        const int k = std::snprintf(out + used, room - used, fmt, args...);
        used += k > 0 ? static_cast<size_t>(k) : 0;
        // snprintf returns the length it wanted, not the length it wrote. Without this clamp a
        // truncated item would push used past the buffer, and room - used would wrap to a huge
        // size on the next call.
        if (used >= room) used = room - 1;
        ++items;
    };
    // The deferral depth is compared with the value in s_freeze, because it was saved by the cycle
    // freeze and not by the checkpoint.
    if (g_psx_cyc_bb_defer != s_freeze.bb_defer) add("cycle deferral %+d", g_psx_cyc_bb_defer - s_freeze.bb_defer);
    if (n.call_unit_depth != c.call_unit_depth) add("call unit %+d", n.call_unit_depth - c.call_unit_depth);
    if (n.overlay_depth != c.overlay_depth) add("shard stack %+d", n.overlay_depth - c.overlay_depth);
    if (n.flush_hook != c.flush_hook) add("%s", "shard cycle hook");
    if (n.dma_exec_depth != c.dma_exec_depth) add("DMA depth %+d", n.dma_exec_depth - c.dma_exec_depth);
    if (n.host_store_depth != c.host_store_depth) add("host store depth %+d", n.host_store_depth - c.host_store_depth);
    if (n.interp_active != c.interp_active) add("%s", "interpreter flag");
    if (n.precise_mode != c.precise_mode) add("%s", "precise flag");
    if (n.exec_phase != c.exec_phase) add("exec phase %d->%d", n.exec_phase, c.exec_phase);
    if (n.ld_armed != c.ld.armed) add("%s", "pending load");
    if (n.entry_depth != c.entry.function_entry_depth) add("mod entries %+d", n.entry_depth - c.entry.function_entry_depth);
    if (n.owner != c.entry.current_plugin) add("%s", "mod owner");
    if (n.completion != c.entry.hook_cpu || n.finish != c.entry.finish_requested) add("%s", "mod completion context");
    if (n.host_call_depth != c.host_call_depth)
        add("host adapter depth %u->%u", static_cast<unsigned>(c.host_call_depth), static_cast<unsigned>(n.host_call_depth));
    if (n.span_hi != c.span_hi) add("%s", "guest span");
    return items ? 1 : 0;
}

// Items 2 to 18 of the checkpoint (the GPU's part is taken before).
void fill_checkpoint(CPUState* cpu, uint32_t ram_len, int dma_len) {
    Checkpoint& c = s_ck;
    c.cpu = *cpu;
    c.ram_len = ram_len;
    std::memcpy(s_ram_copy, memory_get_ram_ptr(), ram_len);
    std::memcpy(c.scratch, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES);
    std::memcpy(c.icache, g_psx_icache_tv, sizeof c.icache);
    c.i_stat = i_stat;
    c.i_mask = i_mask;
    c.cycles_since_vblank = interrupts_get_cycles_since_vblank();
    timers_get_snapshot(c.t_values, c.t_modes, c.t_targets, c.t_toggles, c.t_fracs);
    c.dma_len = dma_len;
    dma_snapshot_write(s_dma_copy);
    c.guest_stores = g_guest_store_count;
    c.mmio_accesses = g_mmio_access_count;
    c.last_store_pc = g_debug_last_store_pc;
    c.current_func = g_debug_current_func_addr;
    c.dispatch_depth = g_psx_dispatch_depth;
    c.call_bail = g_psx_call_bail;
    c.call_unit_depth = g_call_unit_depth;
    c.dma_exec_depth = g_dma_exec_depth;
    c.dma_cur_ch = g_dma_cur_ch;
    c.host_store_depth = g_host_store_depth;
    c.dma_cur_madr = g_dma_cur_madr;
    c.dma_cur_bcr = g_dma_cur_bcr;
    c.dma_initiator_pc = g_dma_initiator_pc;
    c.interp_active = g_dirty_interp_active;
    c.exec_phase = g_exec_phase;
    c.precise_mode = g_precise_mode;
    c.safe_resume_pc = g_dirty_safe_resume_pc;
    dirty_ram_ld_delay_save(&c.ld);
    overlay_loader_native_nesting(&c.overlay_depth, &c.overlay_in_progress);
    c.flush_hook = g_overlay_flush_pending_cycles;
    CorvantixV4::mod_runtime_function_entry_context_save(&c.entry);
    c.host_call_depth = psx_snapshot_host_call_depth();
    gte_render_pose_get(&c.pose);
    dirty_ram_span_get(&c.span_lo, &c.span_hi);
}

// Puts back the GPU first, then devices, memory, the CPU and the host's nesting words. It relies
// on s_ck and both copies describing the state before the pass, and it runs after successful
// passes as well as failed ones, since a pass must leave no trace in the guest.
void checkpoint_restore(CPUState* cpu) {
    const Checkpoint& c = s_ck;
    gpu_pass_checkpoint_restore();
    if (s_dma_copy) dma_snapshot_read(s_dma_copy, c.dma_len);
    timers_set_snapshot(c.t_values, c.t_modes, c.t_targets, c.t_toggles, c.t_fracs);
    interrupts_set_cycles_since_vblank(c.cycles_since_vblank);
    i_stat = c.i_stat;
    i_mask = c.i_mask;
    if (s_ram_copy) {
        std::memcpy(memory_get_ram_ptr(), s_ram_copy, c.ram_len);
        // The memcpy goes round the guest's store functions, so the whole range has to be reported
        // as rewritten. Otherwise anything keyed to the contents of RAM could go on using what the
        // pass had left there.
        psx_code_write_gen_move();
        psx_kernel_bless_note_range(0, c.ram_len);
    }
    std::memcpy(memory_get_scratchpad_ptr(), c.scratch, PSX_SCRATCHPAD_BYTES);
    std::memcpy(g_psx_icache_tv, c.icache, sizeof c.icache);
    psx_icache_gen_move();
    *cpu = c.cpu;
    // The interrupt bit in the CPU's cause register follows from i_stat and i_mask, so it is
    // worked out again once those two and the CPU record are all back.
    psx_irq_refresh_cause_ip2();
    g_guest_store_count = c.guest_stores;
    g_mmio_access_count = c.mmio_accesses;
    g_debug_last_store_pc = c.last_store_pc;
    g_debug_current_func_addr = c.current_func;
    g_psx_dispatch_depth = c.dispatch_depth;
    g_psx_call_bail = c.call_bail;
    g_call_unit_depth = c.call_unit_depth;
    g_dma_exec_depth = c.dma_exec_depth;
    g_dma_cur_ch = c.dma_cur_ch;
    g_host_store_depth = c.host_store_depth;
    g_dma_cur_madr = c.dma_cur_madr;
    g_dma_cur_bcr = c.dma_cur_bcr;
    g_dma_initiator_pc = c.dma_initiator_pc;
    g_dirty_interp_active = c.interp_active;
    g_exec_phase = c.exec_phase;
    g_precise_mode = c.precise_mode;
    // The precise mode is held in two places; setting the global alone would leave the
    // slow-feature switch as the aborted code had it.
    psx_slow_feature_set(PSX_SLOW_PRECISE, g_precise_mode);
    g_dirty_safe_resume_pc = c.safe_resume_pc;
    dirty_ram_ld_delay_restore(&c.ld);
    overlay_loader_set_native_nesting(c.overlay_depth, c.overlay_in_progress);
    g_overlay_flush_pending_cycles = c.flush_hook;
    psx_ram_store_switches_refresh();  // the depths and the flush hook above
    CorvantixV4::mod_runtime_function_entry_context_restore(&c.entry);
    psx_snapshot_host_call_restore(c.host_call_depth);
    gte_render_pose_set(&c.pose);
    dirty_ram_span_set(c.span_lo, c.span_hi);
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
}

// FNV-style hash that takes eight bytes per step where it can, for speed over megabytes of RAM.
// The results are for comparison with other hashes made by this same code.
struct Fnv {
    uint64_t h = kFnvStart;
    void word(uint64_t w) { h = (h ^ w) * kFnvPrime; }
    void byte(uint8_t b) { h = (h ^ b) * kFnvPrime; }
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        size_t i = 0;
        // A block of 20 bytes takes two 8-byte steps and four single ones. From 8 bytes upwards
        // the result differs from bytes_singly, so a field must keep the method it has for two
        // hashes to be comparable.
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            word(w);
        }
        for (; i < n; ++i) byte(b[i]);
    }
    void bytes_singly(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) byte(b[i]);
    }
    // A device's snapshot serialised into a temporary buffer; skipped when empty or unallocatable.
    template <typename Write>
    void section(uint64_t n, Write write) {
        if (n == 0) return;
        // Zeroed memory matters: bytes that a snapshot writer leaves alone then hash the same each
        // time, rather than as whatever the heap held.
        auto* buf = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(n), 1));
        if (!buf) return;
        write(buf);
        bytes(buf, static_cast<size_t>(n));
        std::free(buf);
    }
};

// Picks a single reason when several apply, with VRAM leaks first. Null means that the pass failed
// without a fault, for instance because the callback returned 0, and render_transaction then does
// not count it as aborted.
const char* fault_reason(uint64_t leaks) {
    if (leaks > 0) return "VRAM write outside the pass rect";
    if (s_stats.watchdog_fired) return "guest-cycle watchdog";
    if (s_device_read_fault) return "read from an uncheckpointed device";
    return nullptr;
}

void note_fault(const char* reason) {
    s_stats.aborted += 1;
    if (s_stats.aborted <= 4) {
        const bool detail = s_abort_detail[0] != '\0';
        std::printf("corvantix: render pass rolled back (%s%s%s)\n", reason, detail ? "; restored skipped exits: " : "",
                    detail ? s_abort_detail : "");
        std::fflush(stdout);
    }
    // Cleared after use, or the next fault without skipped exits would print the items of this
    // one.
    s_abort_detail[0] = '\0';
    // The sum adds the rise of the leak counter, not the number of leaking passes, so one pass
    // with a rise of 8 reaches the limit alone. Once disabled is set, status_before_gl answers 3
    // until the session reset clears the statistics.
    if (s_stats.vram_leaks + s_stats.watchdog + s_stats.device_reads >= 8 && !s_stats.disabled) {
        s_stats.disabled = 1;
        std::printf("corvantix: render passes disabled for this session after %u faults\n", 8u);
        std::fflush(stdout);
    }
}

// Handed to psx_cycle_freeze_begin as the overrun callback. The throw unwinds through the guest
// code that was running, up to the handler in render_transaction. With s_abort_armed clear it
// records the overrun and returns.
void watchdog_overrun() {
    s_stats.watchdog_fired = 1;
    s_stats.watchdog += 1;
    if (s_stats.watchdog <= 4 && s_pass_cpu) {
        std::printf("corvantix: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                    s_pass_cpu->pc, g_debug_current_func_addr, s_pass_cpu->gpr[31], g_debug_last_store_pc);
        std::fflush(stdout);
    }
    if (s_abort_armed) {
        s_abort_armed = 0;
        throw PassAbort{};
    }
}

// Negative modes are the local view (2), modes 0 and 1 the stereo eyes (1), and modes above 1 the
// local pair (3). The low bit selects the eye, so mode 3 is eye 1 of a local pair.
int kind_of(int mode) { return mode < 0 ? 2 : (mode > 1 ? 3 : 1); }

double ms_per_tick() {
    if (s_ms_per_tick == 0.0) {
        const uint64_t f = gl_renderer_perf_frequency();
        s_ms_per_tick = f > 0 ? 1000.0 / static_cast<double>(f) : 0.0;
    }
    return s_ms_per_tick;
}

// Zero admits the pass. Cheap checks that need no GL come first: 3 is disabled after faults, 4 a
// conflict with netplay, resimulation, rewind or lockstep, and 5 fast forward. A local view needs
// netplay, a local pair refuses it, and a stereo eye accepts it only with s_netplay_allowed.
unsigned status_before_gl(int kind) {
    if (s_stats.disabled) return 3;
    const int netplay = psx_netplay_active();
    if (kind == 2 && !netplay) return 4;
    if (kind == 3 && netplay) return 4;
    if (kind != 2 && kind != 3 && netplay && !s_netplay_allowed) return 4;
    if (psx_netplay_is_resimulating() || psx_selfcheck_resim_active()) return 4;
    if (psx_rewind_is_open() || g_ls_mode || g_ls_replay_active) return 4;
    if (psx_presentation_fast_forward()) return 5;
    return 0;
}

unsigned gl_status(int kind) {
    switch (kind) {
    case 1: return static_cast<unsigned>(gl_renderer_stereo_unavailable());
    case 2: return static_cast<unsigned>(gl_renderer_local_view_unavailable());
    case 3: return static_cast<unsigned>(gl_renderer_local_pair_unavailable());
    default: return static_cast<unsigned>(gl_renderer_pass_unavailable());
    }
}

// Refuses a pass inside a pass, in frozen time, in a guest exception or during a linked-list
// transfer. The first case protects s_ck, which an inner pass would overwrite.
unsigned status_busy() {
    return (s_nesting || g_psx_guest_time_frozen || psx_get_in_exception() || dma_gpu_linked_list_active()) ? 6u : 0u;
}

}  // namespace

void device_read_fault(uint32_t address, uint32_t width) {
    s_stats.device_reads += 1;
    s_stats.last_device_read = address;
    s_stats.last_device_read_width = width;
    // Remembered apart from the throw, so that the result is dropped even if the callback ends
    // normally after the read.
    s_device_read_fault = 1;
    if (s_stats.device_reads <= 4 && s_pass_cpu) {
        std::printf("corvantix: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                    address, s_pass_cpu->pc, g_debug_current_func_addr, s_pass_cpu->gpr[31], g_debug_last_store_pc);
        std::fflush(stdout);
    }
    refuse("device_read");
    if (s_abort_armed) {
        s_abort_armed = 0;
        throw PassAbort{};
    }
}

}  // namespace cvx_render_pass

using namespace cvx_render_pass;

extern "C" {

// The first nonzero answer wins, so a GL reason hides a busy state and a disabled session hides
// both. The numbers 3 to 6 are set here, while gl_status passes on the renderer's own codes.
unsigned transaction_status(int kind) {
    if (const unsigned s = status_before_gl(kind)) return s;
    if (const unsigned s = gl_status(kind)) return s;
    return status_busy();
}

int render_pass_verification_enabled(void) {
    // The variable is read once. The session reset leaves the cached answer alone, so verification
    // cannot be switched in the middle of a run.
    if (s_verify < 0) s_verify = cvx::platform::env_flag_set_and_nonzero("PSX_RENDER_PASS_VERIFY") ? 1 : 0;
    return s_verify;
}

// Covers the state that a pass must not change, so equal hashes before and after show that the
// restore worked. The order of the fields is part of the result. A null cpu leaves out the
// registers and still hashes memory and devices.
uint64_t render_pass_state_hash(const CPUState* cpu) {
    Fnv f;
    if (cpu) {
        f.bytes(cpu->gpr, sizeof cpu->gpr);
        f.bytes_singly(&cpu->hi, 4);
        f.bytes_singly(&cpu->lo, 4);
        f.bytes(cpu->cop0, sizeof cpu->cop0);
        f.bytes(cpu->cop2_data, sizeof cpu->cop2_data);
        f.bytes(cpu->cop2_ctrl, sizeof cpu->cop2_ctrl);
    }
    f.bytes(memory_get_ram_ptr(), memory_get_ram_bytes());
    f.bytes(memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES);
    f.word(render_pass_mod_arenas_hash());
    f.bytes(g_psx_icache_tv, sizeof g_psx_icache_tv);
    const uint32_t irq[3] = {i_stat, i_mask, interrupts_get_cycles_since_vblank()};
    f.bytes_singly(irq, sizeof irq);
    f.word(psx_cycle_count);
    uint8_t gcs[12];
    psx_guest_cycle_scale_snapshot_write(gcs);
    f.bytes_singly(gcs, sizeof gcs);
    struct {
        uint16_t values[3], targets[3];
        uint32_t modes[3], toggles[3], fracs[3];
    } t{};
    timers_get_snapshot(t.values, t.modes, t.targets, t.toggles, t.fracs);
    f.bytes_singly(&t, sizeof t);
    // Always covered (not only once a checkpoint buffer exists), so that a hash taken before the
    // first pass of a run compares with one taken after it.
    const int dma = dma_snapshot_bytes();
    f.section(dma > 0 ? static_cast<uint64_t>(dma) : 0, [](uint8_t* b) { dma_snapshot_write(b); });
    f.word(gpu_pass_state_hash());
    const int cd = cdrom_snapshot_bytes();
    f.section(cd > 0 ? static_cast<uint64_t>(cd) : 0, [](uint8_t* b) { cdrom_snapshot_write(b); });
    f.section(spu_snapshot_bytes(), [](uint8_t* b) { spu_snapshot_write(b); });
    f.section(sio_snapshot_bytes(), [](uint8_t* b) { sio_snapshot_write(b); });
    f.section(mdec_snapshot_bytes(), [](uint8_t* b) { mdec_snapshot_write(b); });
    return f.h;
}

// Runs the callback as one transaction: GL begin, checkpoint, run in frozen guest time, GL end,
// restore. The guest state goes back whether the pass succeeds or not, and only the picture handed
// to GL end remains. Refusals before the run return 0 with the reason in last_failure. After the
// run, 1 means that the callback, the fault checks and GL end all agreed, and for an eye the
// verification too.
int render_transaction(CPUState* cpu, const RenderPassRequest* req, RenderPassDrawFn fn, void* user, int mode) {
    const int kind = kind_of(mode);
    const int eye = mode & 1;
    const bool eye_pass = kind != 2;

    // 1. The attempt.
    s_sub_eye = -1;
    std::memset(&s_attempt, 0, sizeof s_attempt);
    std::memset(s_sub_open, 0, sizeof s_sub_open);
    s_stats.pass_attempts += 1;
    s_attempt.attempt = s_stats.pass_attempts;
    s_attempt.plan = s_plan_serial;
    s_attempt.guest_cycle = psx_cycle_count;
    s_attempt.struct_size = req ? req->struct_size : 0;

    // 2. Arguments.
    if (req && req->struct_size >= 16) {
        s_attempt.alpha_q16 = req->alpha_q16;
        s_attempt.x = req->x;
        s_attempt.y = req->y;
        s_attempt.w = req->w;
        s_attempt.h = req->h;
    }
    // The fields of the request may be read only if struct_size covers them, so that test stands
    // before the width and height. An empty rectangle counts as a bad argument.
    if (!req || req->struct_size < 16 || !cpu || !fn || req->w == 0 || req->h == 0) {
        s_stats.argument_refused += 1;
        s_attempt.status = transaction_status(kind);
        refuse("arguments");
        return 0;
    }

    // 3. Admission.
    if (const unsigned status = transaction_status(kind)) {
        s_stats.status_refused += 1;
        s_attempt.status = status;
        refuse("status");
        return 0;
    }

    // 4. Cycles that overlay code has batched belong to the time before the pass.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    // Read again because the flush above may have moved the counter since the attempt was opened.
    s_attempt.guest_cycle = psx_cycle_count;
    const uint64_t t0 = gl_renderer_perf_ticks();
    ms_per_tick();

    // 5. GL begin.
    const int x = req->x, y = req->y, w = req->w, h = req->h;
    uint64_t prims0 = 0, tex0 = 0;
    int ok_begin;
    if (!eye_pass) {
        s_sub_eye = -1;
        ok_begin = gl_renderer_local_view_begin(x, y, w, h);
    } else {
        if (!s_capture_only && psx_frame_trace_enabled()) {
            gl_renderer_scene_prim_counts(&prims0, &tex0);
            s_sub_eye = eye;
        } else {
            s_sub_eye = -1;
        }
        // True if nothing has run since the last restore: the same plan, cycle and store count.
        // One guest store in between is enough to make it false.
        const int same_state = s_restored_valid && s_restored_plan == s_plan_serial &&
                               s_restored_cycle == psx_cycle_count && s_restored_stores == g_guest_store_count;
        ok_begin = mode > 1 ? gl_renderer_local_pair_begin(x, y, w, h, same_state)
                            : gl_renderer_stereo_begin(x, y, w, h, same_state);
    }
    if (!ok_begin) {
        gl_renderer_pass_begin_diag(&s_attempt.gl);
        s_stats.begin_refused += 1;
        s_attempt.status = s_attempt.gl.status;
        refuse(s_attempt.gl.reason ? s_attempt.gl.reason : "gl_begin");
        s_sub_eye = -1;
        return 0;
    }
    // The leak counter runs on from pass to pass, so its value at the start is needed to find the
    // leaks of this one.
    s_leaks_before = gl_renderer_pass_leaks();

    // 6. Checkpoint.
    const bool baseline =
        eye_pass && s_baseline_ready && baseline_enabled() && (!s_capture_only || s_capture_pair);
    const char* ck_fail = nullptr;
    const uint64_t ck_t = gl_renderer_perf_ticks();
    const uint32_t ram_len = memory_get_ram_bytes();
    const int dma_len = dma_snapshot_bytes();
    bool full = true;
    // The copies are reused only if they exist and both lengths still match; a changed size falls
    // through to a full checkpoint.
    if (baseline && s_ram_copy && s_dma_copy && ram_len == s_ck.ram_len && dma_len == s_ck.dma_len) {
        // The previous eye was rolled back to exactly the state s_ck holds.
        full = false;
        // The GPU part and the precision state are renewed even when the RAM copy is reused,
        // because both are rolled back by every restore.
        if (!gpu_pass_checkpoint_save()) ck_fail = "checkpoint_gpu";
        else gte_precision_checkpoint_begin();
    }
    if (full) {
        // The buffer grows and is kept between passes, which avoids an allocation of full RAM size
        // for each eye. If realloc fails, the old block and its capacity remain valid.
        if (s_ram_copy_cap < ram_len) {
            void* grown = std::realloc(s_ram_copy, ram_len);
            if (!grown) ck_fail = "checkpoint_ram";
            else {
                s_ram_copy = static_cast<uint8_t*>(grown);
                s_ram_copy_cap = ram_len;
            }
        }
        if (!ck_fail && !s_dma_copy) {
            s_dma_copy = static_cast<uint8_t*>(std::calloc(dma_len > 0 ? static_cast<size_t>(dma_len) : 1, 1));
            if (!s_dma_copy) ck_fail = "checkpoint_dma";
        }
        if (!ck_fail && !gpu_pass_checkpoint_save()) ck_fail = "checkpoint_gpu";
        if (!ck_fail) {
            fill_checkpoint(cpu, ram_len, dma_len);
            gte_precision_checkpoint_begin();
            s_stereo.checkpoint_saves += 1;
            s_stereo.checkpoint_ram_bytes += ram_len;
        }
    }
    if (ck_fail) {
        gl_renderer_pass_begin_diag(&s_attempt.gl);
        s_stats.checkpoint_refused += 1;
        s_attempt.status = transaction_status(kind);
        // GL begin has succeeded by now, so it has to be closed with its matching end, and 0
        // discards the picture. The guest has not run yet, which is why nothing needs restoring.
        if (eye_pass) gl_renderer_stereo_end(eye, 0);
        else gl_renderer_local_view_end(0);
        refuse(ck_fail);
        s_sub_eye = -1;
        return 0;
    }
    if (baseline) s_stereo.checkpoint_reuses += 1;
    if (s_sub_eye >= 0 && full)
        psx_frame_trace_add(29, static_cast<uint64_t>(static_cast<double>(gl_renderer_perf_ticks() - ck_t) * us_per_tick()));

    // 7. Projective geometry for the eyes the player sees.
    bool projective = false;
    if (eye_pass && !s_capture_only) {
        // A refusal here comes after the checkpoint was opened, so unlike the earlier exits this
        // one must also restore before it returns.
        if (!gpu_render_projective_begin()) {
            gl_renderer_pass_begin_diag(&s_attempt.gl);
            s_attempt.status = transaction_status(kind);
            gl_renderer_stereo_end(eye, 0);
            checkpoint_restore(cpu);
            refuse("projective_pgxp");
            s_sub_eye = -1;
            return 0;
        }
        projective = true;
    }

    // 8-9.
    const bool verify = render_pass_verification_enabled() != 0;
    // Taken before time is frozen and compared with the hash made after the freeze has ended, so
    // both see the cycle counter in its normal state.
    const uint64_t h_before = verify ? render_pass_state_hash(cpu) : 0;
    const uint64_t t1 = gl_renderer_perf_ticks();
    // From here until the restore is done status_busy answers 6, so a callback that asks for
    // another pass is refused.
    s_nesting = 1;
    s_device_read_fault = 0;
    const uint64_t cycle_start = psx_cycle_count;
    if (eye_pass) {
        s_stereo.eye_cycles[eye] = cycle_start;
        s_stereo.eye_hashes[eye] = h_before;
    }

    // 10-11. Frozen guest time under the watchdog.
    psx_cycle_freeze_begin(&s_freeze, watchdog_limit(), watchdog_overrun);
    // The local view and the local pair both draw under the widescreen local-view scope.
    // s_local_scope remembers that it was opened, so that the restore step closes it only then.
    if (!eye_pass || kind == 3) {
        s_local_scope = 1;
        gpu_ws_set_local_view_scope(1);
    }

    // 12-13. Run.
    bool ok = false;
    try {
        s_abort_armed = 1;
        s_pass_cpu = cpu;
        ok = fn(cpu, user, req->alpha_q16) != 0;
        s_abort_armed = 0;
        if (!ok) s_stats.discarded += 1;
        // Runs only under verification, while the nesting words still show how the callback left
        // them. An imbalance fails an eye; a local view is merely counted, as the restore repairs
        // the words in both cases.
        if (verify && !nesting_balanced(capture_nesting())) {
            s_stats.verify_mismatch += 1;
            std::fprintf(stderr, "corvantix: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
            if (eye_pass) ok = false;
        }
    } catch (const PassAbort&) {
        s_abort_armed = 0;
        // Cycles still batched by the unwound code are counted before guest_cycles_last is
        // computed. Disarming first matters: an overrun raised by this flush would otherwise throw
        // out of the handler.
        if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
        // Has to come before the restore, which erases the differences that the text describes.
        if (describe_abort(capture_nesting())) {
            s_stats.nesting_repairs += 1;
            std::memcpy(s_stats.last_abort_detail, s_abort_detail, sizeof s_stats.last_abort_detail);
        }
        ok = false;
    }

    // 14.
    std::memset(s_sub_open, 0, sizeof s_sub_open);
    s_stats.guest_cycles_last = psx_cycle_count - cycle_start;
    if (eye_pass) gte_render_view_get(&s_stereo.eye_view[eye][0], &s_stereo.eye_view[eye][1], &s_stereo.eye_view[eye][2]);
    const uint64_t t2 = gl_renderer_perf_ticks();
    s_pass_cpu = nullptr;
    const uint64_t leaks_now = gl_renderer_pass_leaks();
    // The guard keeps the unsigned subtraction from wrapping if the counter has gone down during
    // the pass.
    const uint64_t leaks = leaks_now > s_leaks_before ? leaks_now - s_leaks_before : 0;
    if (leaks > 0) {
        s_stats.vram_leaks += leaks;
        ok = false;
    }
    if (s_device_read_fault) ok = false;

    // 15. GL end.
    bool result;
    if (eye_pass) {
        // GL end is called even for a failed pass, with 0 to discard it. The result needs both
        // sides: a good pass whose capture fails still counts as failed.
        const int r = gl_renderer_stereo_end(eye, ok ? 1 : 0);
        result = ok && r != 0;
        if (!r) s_stereo.last_failure = "eye_capture";
    } else {
        const int r = gl_renderer_local_view_end(ok ? 1 : 0);
        result = ok && r != 0;
    }

    // 16. Restore.
    const uint64_t t3 = gl_renderer_perf_ticks();
    if (s_local_scope) {
        s_local_scope = 0;
        gpu_ws_set_local_view_scope(0);
    }
    if (projective) gpu_render_projective_end();
    // Runs while time is still frozen, so the restore itself happens outside the guest's clock.
    // The freeze ends afterwards, and only then is the cycle count read for s_restored_cycle, as
    // the next pass will compare it with an unfrozen counter.
    checkpoint_restore(cpu);
    psx_cycle_freeze_end(&s_freeze);
    s_nesting = 0;
    const bool local_view_ok = result && mode == -2;
    // After a successful local view of mode -2 the next eye may not claim an unchanged state, so
    // GL is told to begin afresh.
    s_restored_valid = local_view_ok ? 0 : 1;
    s_restored_plan = s_plan_serial;
    s_restored_cycle = psx_cycle_count;
    s_restored_stores = g_guest_store_count;
    const uint64_t t4 = gl_renderer_perf_ticks();

    // 17. Phase times.
    const double mpt = ms_per_tick();
    smooth(&s_stats.avg_begin_ms, static_cast<double>(t1 - t0) * mpt);
    smooth(&s_stats.avg_guest_ms, static_cast<double>(t2 - t1) * mpt);
    smooth(&s_stats.avg_end_ms, static_cast<double>(t3 - t2) * mpt);
    smooth(&s_stats.avg_restore_ms, static_cast<double>(t4 - t3) * mpt);

    // 18. The frame trace of a traced eye.
    if (s_sub_eye >= 0) {
        const double upt = us_per_tick();
        // Four phases per eye: eye 0 fills trace stages 2 to 5 and eye 1 stages 6 to 9, in the
        // order begin, guest, end, restore.
        const int base = eye ? 6 : 2;
        psx_frame_trace_add(base + 0, static_cast<uint64_t>(static_cast<double>(t1 - t0) * upt));
        psx_frame_trace_add(base + 1, static_cast<uint64_t>(static_cast<double>(t2 - t1) * upt));
        psx_frame_trace_add(base + 2, static_cast<uint64_t>(static_cast<double>(t3 - t2) * upt));
        psx_frame_trace_add(base + 3, static_cast<uint64_t>(static_cast<double>(t4 - t3) * upt));
        uint64_t prims1 = 0, tex1 = 0;
        gl_renderer_scene_prim_counts(&prims1, &tex1);
        psx_frame_trace_draw(eye, static_cast<uint32_t>(prims1 - prims0), static_cast<uint32_t>(tex1 - tex0));
        psx_frame_trace_eye_cycles(eye, static_cast<uint32_t>(s_stats.guest_cycles_last));
        psx_frame_trace_gpu(0, static_cast<uint32_t>(leaks));
        std::memset(s_sub_open, 0, sizeof s_sub_open);
        s_sub_eye = -1;
        if (baseline) psx_frame_trace_flag(256);
    }

    // 19. Verification after the restore.
    bool verified = true;
    if (verify) {
        const uint64_t h_after = render_pass_state_hash(cpu);
        s_stats.verify_checks += 1;
        // Guest state and video memory are checked separately, and both must agree. Video memory
        // is looked at only if the hashes match.
        verified = h_after == h_before && gl_renderer_pass_verify_vram() != 0;
        if (!verified) {
            s_stats.verify_mismatch += 1;
            if (eye_pass) {
                result = false;
                s_stereo.last_failure = "restore_verify";
            }
            // A mismatch after a reused checkpoint turns reuse off, and later eyes save in full
            // again. Zero counts as a known answer for baseline_enabled, so the environment is not
            // asked again before the session reset.
            if (baseline && s_baseline_enabled == 1) {
                s_baseline_enabled = 0;
                std::printf("corvantix: pair baseline reuse disabled after a restore-verify mismatch\n");
                std::fflush(stdout);
            }
            if (s_stats.verify_mismatch <= 8)
                std::fprintf(stderr, "corvantix: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                             static_cast<unsigned long long>(h_before), static_cast<unsigned long long>(h_after));
        }
    }

    // 20-21.
    s_baseline_ready = (eye_pass && result && verified && (!s_capture_only || s_capture_pair)) ? 1 : 0;
    s_stats.last_pass_ms = static_cast<double>(gl_renderer_perf_ticks() - t0) * mpt;
    smooth(&s_stats.avg_pass_ms, s_stats.last_pass_ms);

    // 22. Outcome.
    if (result) {
        if (local_view_ok) {
            s_stats.local_views += 1;
            psx_netplay_local_view_clear();
        } else {
            s_stats.passes += 1;
        }
        s_stats.watchdog_fired = 0;
        return 1;
    }
    // Discarded pictures and GL failures give no reason and return 0 without bringing the session
    // nearer to being disabled.
    if (const char* reason = fault_reason(leaks)) {
        note_fault(reason);
        s_stats.watchdog_fired = 0;
    }
    return 0;
}

RenderPassStats* render_pass_get_stats(RenderPassStats* out) {
    if (!out) return nullptr;
    *out = s_stats;
    // The dropped writes are counted in a global outside s_stats, so they are merged into the
    // caller's copy here.
    std::memcpy(out->dropped, g_render_pass_dropped_writes, sizeof out->dropped);
    return out;
}

// Clearing the statistics also lifts the disabled state. The two flags for restored state and
// baseline must fall as well, or the first eye of the new session could reuse a checkpoint from
// the old one. The RAM and DMA buffers stay allocated for the next full save.
void render_pass_reset_session(void) {
    psx_mod_set_render_projective(0);
    std::memset(&s_stats, 0, sizeof s_stats);
    std::memset(&s_attempt, 0, sizeof s_attempt);
    s_netplay_allowed = 0;
    std::memset(g_render_pass_dropped_writes, 0, sizeof(uint64_t) * 6);
    s_device_read_fault = 0;
    s_restored_valid = 0;
    s_baseline_ready = 0;
    s_baseline_enabled = -1;
    frame_reset_session();
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock(psx_host_mono_ms);
    psx_frame_trace_reset();
    gl_renderer_stereo_reset();
    gl_renderer_pass_set_flip_shown(0);
}

}  // extern "C"
