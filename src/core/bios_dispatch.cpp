#include "core/bios_dispatch.h"

#include "core/dispatch_miss.h"
#include "core/fntrace.h"
#include "core/fntrace_inline.h"
#include "core/game_dispatch.h"
#include "core/interp_iface.h"
#include "machine/debug_hooks.h"
#include "machine/dispatch_trace.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/cyc_step.h"
#include "machine/dirty_ram.h"
#include "machine/exceptions_native.h"
#include "machine/kernel_bless.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/traps.h"
#include "machine/mod_dispatch_hooks.h"
#include "machine/published.h"

extern "C" {

int32_t g_psx_dispatch_depth = 0;
int32_t g_psx_call_bail = 0;
uint64_t g_psx_bail_first = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_psx_bail_flattened = 0;
uint64_t g_dispatch_static_hits = 0;
int32_t g_psx_cps_mode = 0;

const PsxBiosDispatchConfig OpenBIOS_dispatch_config = {
    dispatch_table, dispatch_table_count,
    0x500u,         0x4BA0u,
    0x1FC1E4D4u,    0x1FC22B74u,
    0x1FC1DFD4u,    0x30000u,
    0x43D44u,       0x1FBDA500u,
    0x1FC00000u,    0x1FC80000u,
    psx_kernel_bless_dispatchable,
};

// The built-in backend. Its translated code is not linked into this build (the table above is
// the empty emission), so it carries no kernel bodies and every BIOS PC goes to the
// interpreter hand-over. The image digests (SHA-256, CRC-32, word sum) come with the
// translation of the image and are left empty until one is linked.
static const PsxBiosPatchRange k_openbios_patch_ranges[3] = {
    {0x27B4u, 0x27E4u}, {0x281Cu, 0x282Cu}, {0x357Cu, 0x358Cu}};

static const PsxBiosImage k_openbios_image = {
    0x500u, 0x4BA0u, 0x1E4D4u, 0x30000u, 0u, 0x80000u, 0u, 0u, OpenBIOS_psx_bios_backend.expected_sha256,
    "OPENBIOS", 1u};

const PsxBiosBackend OpenBIOS_psx_bios_backend = {
    &k_openbios_image, OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call, nullptr, 0u, k_openbios_patch_ranges, 3u,
    "", "OPENBIOS"};

}  // extern "C"

namespace {

struct CpsMarkBios {
    CpsMarkBios() { psx_cps_mark_bios_ctor(); }
} s_cps_mark_bios;

inline bool in_range(uint32_t a, uint32_t lo, uint32_t hi) { return a - lo < hi - lo; }

// Handed to the interpreter fallback with the offer: the loop's start stack, for its stop PC.
inline void offer_call_stop(uint32_t stop, uint32_t sp0) {
    g_psx_dispatch_call_sp = sp0;
    g_psx_dispatch_call_sp_set = stop != 0;
}

// One instruction of a vector stub: fetch, then the timing step. An outstanding load delay
// absorbs the instruction's cycle.
void vector_step(CPUState* cpu, uint32_t addr, uint32_t mask) {
    psx_icache_fetch(cpu, addr);
    psx_cyc_step(cpu, mask);
}

// The kernel's call vectors at 0xA0, 0xB0 and 0xC0 are four-word jumps through t0; they are
// charged in place instead of being dispatched. False when the words match neither form.
bool vector_stub(CPUState* cpu, uint32_t p, uint32_t k) {
    const uint32_t w1 = cpu->read_word(k), w2 = cpu->read_word(k + 4), w3 = cpu->read_word(k + 8),
                   w4 = cpu->read_word(k + 12);
    const uint32_t t0 = 1u << 8;
    uint32_t target;
    if ((w1 & 0xFFFF0000u) == 0x3C080000u && (w2 & 0xFFFF0000u) == 0x25080000u && w3 == 0x01000008u && w4 == 0) {
        target = (w1 << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w2 & 0xFFFFu)));
        vector_step(cpu, p, t0);
        vector_step(cpu, p + 4, t0);
        vector_step(cpu, p + 8, t0);
        vector_step(cpu, p + 12, 0);
    } else if ((w1 & 0xFFFF0000u) == 0x24080000u && w2 == 0x01000008u && w3 == 0 && w4 == 0) {
        target = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFFu)));
        vector_step(cpu, p, t0);
        vector_step(cpu, p + 4, t0);
        vector_step(cpu, p + 8, 0);
    } else {
        return false;
    }
    cpu->gpr[8] = target;
    cpu->pc = target;
    return true;
}

// The table key of a PC: RAM addresses folded onto the active RAM, the shell copy looked up
// under its ROM address, the ROM kernel image under its RAM address.
inline uint32_t normalise_key(const PsxBiosDispatchConfig* c, uint32_t p, uint32_t k) {
    if ((p & 0x1F800000u) == 0) {
        k &= g_psx_ram_mask;
        if (in_range(k, c->shell_lo, c->shell_hi)) k += c->shell_ram_to_rom;
    } else if (in_range(k, c->kernel_rom_lo, c->kernel_rom_hi)) {
        k -= c->kernel_rom_to_ram;
    }
    return k;
}

// The guest address a row's code was translated under; 0 when the row lies outside the
// three known regions.
inline uint32_t home_address(const PsxBiosDispatchConfig* c, uint32_t addr) {
    if (in_range(addr, c->kernel_lo, c->kernel_hi)) return addr;
    if (in_range(addr, c->shell_lo + c->shell_ram_to_rom, c->shell_hi + c->shell_ram_to_rom))
        return 0x80000000u + (addr - c->shell_ram_to_rom);
    if (in_range(addr, c->rom_lo, c->rom_hi)) return addr | 0xA0000000u;
    return 0;
}

inline const PsxBiosDispatchEntry* table_find(const PsxBiosDispatchConfig* c, uint32_t k) {
    int32_t lo = 0, hi = static_cast<int32_t>(c->count) - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const uint32_t a = c->table[mid].addr;
        if (a == k) return &c->table[mid];
        if (a < k)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

enum class Prefix { handled, fallback_first, table };

// Steps 2 to 5 for one PC, after its function-entry trace: the hooks, the vector stubs, and
// whether the interpreter fallback is asked before the table. *k receives the physical key.
Prefix prefix_after_trace(const PsxBiosDispatchConfig* c, CPUState* cpu, uint32_t p, uint32_t* key) {
    if (g_psx_mod_guest_functions && psx_mod_dispatch_guest_function(cpu, p)) return Prefix::handled;
    if (g_psx_mod_function_entry_hooks && psx_mod_function_entry(cpu, p)) return Prefix::handled;
    const uint32_t k = p & 0x1FFFFFFFu;
    *key = k;
    if (!psx_bios_hle_quiet_inline(k) && g_psx_bios_hle_hook(cpu, k)) {
        cpu->pc = cpu->gpr[31];
        return Prefix::handled;
    }
    if (((p & 0x1FFFFFEFu) == 0xA0u || k == 0xC0u) && vector_stub(cpu, p, k)) return Prefix::handled;
    if (g_psx_func_override_hook && g_psx_func_override_hook(cpu, k)) {
        cpu->pc = cpu->gpr[31];
        return Prefix::handled;
    }

    const int started = fntrace_is_game_started();
    const bool shell = in_range(k, c->shell_lo, c->shell_hi);
    const bool text = psx_game_address_in_text_inline(p) != 0;
    bool fallback_first;
    if (started && shell) {
        if (text) dirty_ram_text_native_ok(k);  // keeps the divergence bookkeeping current
        fallback_first = true;
    } else {
        fallback_first = (!started && shell && text && dirty_ram_text_native_ok(k)) || (text && dirty_ram_is_dirty_inline(k));
    }
    return fallback_first ? Prefix::fallback_first : Prefix::table;
}

// Steps 1 to 5: the trace, then the rest.
Prefix dispatch_prefix(const PsxBiosDispatchConfig* c, CPUState* cpu, uint32_t p, uint32_t* key) {
    fntrace_record_inline(cpu, p);
    cpu->pc = 0;
    return prefix_after_trace(c, cpu, p, key);
}

int pass_answer(Prefix pre) { return pre == Prefix::handled ? 0 : (pre == Prefix::fallback_first ? 1 : 2); }

// The table row that would run p natively, or null.
const PsxBiosDispatchEntry* native_row(const PsxBiosDispatchConfig* c, uint32_t p, uint32_t k) {
    k = normalise_key(c, p, k);
    const PsxBiosDispatchEntry* row = table_find(c, k);
    if (row && in_range(k, c->kernel_lo, c->kernel_hi) && !(c->kernel_dispatchable && c->kernel_dispatchable(k)))
        row = nullptr;
    return row && row->fn ? row : nullptr;
}

// Steps 6 to 9 for one PC, after its pass answered `pre`: the fallback asked first, or the table's
// row, then the fallback and the unknown-PC end. Leaves the next PC (0: none) in the CPU record.
void dispatch_after_pass(const PsxBiosDispatchConfig* c, CPUState* cpu, uint32_t p, uint32_t stop, uint32_t sp0,
                         Prefix pre) {
    if (pre == Prefix::handled) return;
    uint32_t k = p & 0x1FFFFFFFu;
    if (pre == Prefix::fallback_first) {
        g_psx_dispatch_offer = c;
        offer_call_stop(stop, sp0);
        const int r = dirty_ram_dispatch(cpu, p, stop);
        k = normalise_key(c, p, k);
        if (r) return;
    } else {
        k = normalise_key(c, p, k);
    }

    const PsxBiosDispatchEntry* row = table_find(c, k);
    if (row && in_range(k, c->kernel_lo, c->kernel_hi) && !(c->kernel_dispatchable && c->kernel_dispatchable(k)))
        row = nullptr;
    if (row && row->fn) {
        published_set(g_debug_current_func_addr, k);
        debug_server_trace_dispatch(k);
        const uint32_t home = home_address(c, row->addr);
        if (home && (p ^ home) > 0x1FFFFFFFu)
            psx_segment_miss_record_kind(p, home, cpu->gpr[31], cpu->gpr[29], static_cast<uint32_t>(s_frame_count),
                                         PSX_SEGMENT_MISS_BIOS);
        row->fn(cpu);
        ++g_dispatch_static_hits;
        return;
    }
    g_psx_dispatch_offer = c;
    offer_call_stop(stop, sp0);
    if (dirty_ram_dispatch(cpu, p, stop)) return;
    psx_unknown_dispatch(cpu, p, k);
}

// Steps 1 to 9 for one PC: leaves the next PC (0: none) in the CPU record.
void dispatch_one(const PsxBiosDispatchConfig* c, CPUState* cpu, uint32_t p, uint32_t stop, uint32_t sp0) {
    uint32_t k = 0;
    dispatch_after_pass(c, cpu, p, stop, sp0, dispatch_prefix(c, cpu, p, &k));
}

// Once per outermost call: commit the pending cycles, take an interrupt due at the stop PC.
void finish_call(CPUState* cpu, uint32_t stop) {
    uint32_t* acc = g_psx_cyc_local_acc;
    if (acc && *acc) {
        const uint32_t v = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = nullptr;  // a charge from the service step must not re-enter it
        psx_advance_cycles(v);
        g_psx_cyc_local_acc = acc;
    }
    if (g_psx_cyc_batch) {
        const uint32_t b = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_advance_cycles(b);
    }
    psx_check_interrupts_at(cpu, stop);
    if (cpu->pc == stop) cpu->pc = 0;
}

}  // namespace

extern "C" {

const PsxBiosDispatchConfig* g_psx_dispatch_offer = nullptr;
uint32_t g_psx_dispatch_call_sp = 0;
int32_t g_psx_dispatch_call_sp_set = 0;

int psx_bios_dispatch_reaches_interpreter(const PsxBiosDispatchConfig* c, uint32_t p) {
    if (!c || g_psx_mod_guest_functions || g_psx_func_override_hook) return 0;
    const uint32_t k = p & 0x1FFFFFFFu;
    if ((p & 0x1FFFFFEFu) == 0xA0u || k == 0xC0u) return 0;
    return native_row(c, p, k) == nullptr;
}

int psx_bios_dispatch_pass(const PsxBiosDispatchConfig* c, CPUState* cpu, uint32_t p) {
    uint32_t k = 0;
    return pass_answer(dispatch_prefix(c, cpu, p, &k));
}

int psx_bios_dispatch_pass_after_trace(const PsxBiosDispatchConfig* c, CPUState* cpu, uint32_t p) {
    uint32_t k = 0;
    return pass_answer(prefix_after_trace(c, cpu, p, &k));
}

void psx_bios_dispatch_unknown(const PsxBiosDispatchConfig* c, CPUState* cpu, uint32_t p) {
    psx_unknown_dispatch(cpu, p, normalise_key(c, p, p & 0x1FFFFFFFu));
}

void psx_bios_dispatch_after_pass(const PsxBiosDispatchConfig* c, CPUState* cpu, uint32_t p, uint32_t stop,
                                  uint32_t sp0, int pass) {
    const Prefix pre = pass == 0 ? Prefix::handled : (pass == 1 ? Prefix::fallback_first : Prefix::table);
    dispatch_after_pass(c, cpu, p, stop, sp0, pre);
}

void psx_bios_dispatch_run_after(const PsxBiosDispatchConfig* c, CPUState* cpu, uint32_t stop, uint32_t sp0,
                                 int nested) {
    for (;;) {
        psx_rfe_escape_check(cpu);

        if (g_psx_call_bail) {
            if (stop && cpu->pc == stop && cpu->gpr[29] == sp0) {
                --g_psx_dispatch_depth;
                g_psx_call_bail = 0;
                published_inc(g_psx_bail_resolved);
                cpu->pc = 0;
                if (!nested) finish_call(cpu, stop);
                return;
            }
            if (nested) {
                --g_psx_dispatch_depth;
                return;  // the flag stays up for the outer activations
            }
            g_psx_call_bail = 0;
            published_inc(g_psx_bail_flattened);
            if (cpu->pc != 0) {
                dispatch_one(c, cpu, cpu->pc, stop, sp0);
                continue;
            }
            // A bail that left no PC is handled like any return without one.
        }

        const uint32_t np = cpu->pc;
        if (np != 0) {
            const uint32_t sp = cpu->gpr[29];
            if (stop && np == stop && psx_bios_dispatch_returns_at_stop(stop, sp0, sp, cpu->gpr[31])) {
                --g_psx_dispatch_depth;
                cpu->pc = 0;
                if (!nested) finish_call(cpu, stop);
                return;
            }
            dispatch_one(c, cpu, np, stop, sp0);
            continue;
        }

        if (stop == 0) {
            --g_psx_dispatch_depth;
            if (!nested) psx_check_interrupts(cpu);
            return;
        }
        const uint32_t ra = cpu->gpr[31];
        if (cpu->gpr[29] == sp0 && ra == stop) {
            --g_psx_dispatch_depth;
            if (!nested) finish_call(cpu, stop);
            return;
        }
        // Broken call contract: the callee came back on another stack or to another ra.
        g_psx_call_bail = 1;
        cpu->pc = ra;
        published_inc(g_psx_bail_first);
        if (nested) {
            --g_psx_dispatch_depth;
            return;
        }
        g_psx_call_bail = 0;
        published_inc(g_psx_bail_flattened);
        dispatch_one(c, cpu, ra, stop, sp0);
    }
}

void psx_bios_dispatch_run(const PsxBiosDispatchConfig* c, CPUState* cpu, uint32_t pc, uint32_t stop) {
    const bool nested = g_psx_dispatch_depth++ != 0;
    const uint32_t sp0 = cpu->gpr[29];
    dispatch_one(c, cpu, pc, stop, sp0);
    psx_bios_dispatch_run_after(c, cpu, stop, sp0, nested);
}

void psx_dispatch_impl(CPUState* cpu, uint32_t pc, uint32_t stop) {
    psx_bios_dispatch_run(&OpenBIOS_dispatch_config, cpu, pc, stop);
}

void OpenBIOS_psx_dispatch(CPUState* cpu, uint32_t pc) { psx_dispatch_impl(cpu, pc, 0); }

void OpenBIOS_psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop) { psx_dispatch_impl(cpu, pc, stop); }

void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }

}  // extern "C"
