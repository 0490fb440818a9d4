#include "core/fntrace.h"
#include "core/fntrace_inline.h"

#include <cstdlib>

#include "core/bios_dispatch.h"
#include "core/dispatch_switches.h"
#include "core/game_dispatch.h"
#include "machine/debug_hooks.h"
#include "machine/dispatch_trace.h"
#include "disc/disc_game_start.h"
#include "machine/dirty_ram.h"
#include "machine/exceptions_native.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "machine/mod_dispatch_hooks.h"
#include "platform/env.h"
#include "core/text_xlate_hooks.h"
#include "core/boot_capture.h"

extern "C" {

FntraceDispTail g_disp_tail[FNTRACE_DISP_TAIL];
uint64_t g_disp_tail_seq = 0;
FntraceSpdom g_spdom_ring[FNTRACE_SPDOM_RING];
uint64_t g_spdom_seq = 0;
// Large but untouched until armed entries are recorded: zero pages cost no memory.
FntraceEntry g_fntrace_ring[FNTRACE_RING];
uint64_t g_fntrace_seq = 0;
void (*g_fntrace_game_entry_hook)(void) = nullptr;
void (*g_fntrace_game_load_hook)(void) = nullptr;
int32_t g_insn_log_frozen = 0;
int32_t g_fntrace_start_watch = 0;
uint32_t g_fntrace_spdom_prev_sp = 0;
uint64_t g_fntrace_last_flat = 0;
int32_t g_fntrace_entry_armed = 1;  // "PSX_FNTRACE_ALL" is read at the first dispatch

}  // extern "C"

namespace {

uint32_t s_arm_targets[FNTRACE_ARM_MAX];
uint32_t s_arm_count = 0;
int32_t s_arm_record_all = 0;
int32_t boot_all = -1;
int32_t s_game_started = 0;
uint32_t s_game_entry_phys = 0;

// The watch is no dispatch switch: sending every transfer the long way while a game's entry is
// awaited would cost the interpreter its fast path for as long as the entry does not come (a
// configured entry a disc never reaches: the whole run). The entry is the address every transfer
// already compares for the mod plan's entry writes (set below), which sends the transfer to it,
// and only it, the long way, where the mark is made.
void sync_start_watch() { g_fntrace_start_watch = !s_game_started && s_game_entry_phys != 0; }
void sync_entry_armed() {
    g_fntrace_entry_armed = s_arm_record_all || s_arm_count != 0 || boot_all != 0;
    psx_dispatch_switch_set(PSX_DSW_ENTRY_TRACE, g_fntrace_entry_armed);
}

bool record_all_env() {
    if (boot_all < 0) {
        boot_all = cvx::platform::env_flag_set_and_nonzero("PSX_FNTRACE_ALL") ? 1 : 0;
        sync_entry_armed();
    }
    return boot_all != 0;
}

bool is_armed(uint32_t pc) {
    for (uint32_t i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == pc) return true;
    return false;
}

// The current thread control block as the kernel keeps it: 0x108 points to the process
// block, whose first word is the current TCB.
uint32_t current_tcb() {
    const uint32_t pcb = psx_read_word(0x108u);
    return pcb ? psx_read_word(pcb & 0x1FFFFFFFu) : 0;
}

void mark_started(CPUState* cpu) {
    s_game_started = 1;
    sync_start_watch();
    if (g_fntrace_game_entry_hook) g_fntrace_game_entry_hook();
    dirty_ram_clear_image_baseline();
    if (g_fntrace_game_load_hook) g_fntrace_game_load_hook();
    cdrom_notify_game_started();
    boot_state_trigger_capture(cpu);
}

bool is_separator(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';';
}

}  // namespace

extern "C" {

void fntrace_record(CPUState* cpu, uint32_t pc) { fntrace_record_inline(cpu, pc); }

int fntrace_record_stack_move(uint32_t pc, uint32_t ra, uint32_t sp, uint64_t cycle) {
    if (g_fntrace_spdom_prev_sp == 0) return 0;
    const uint64_t n = g_spdom_seq++;
    g_spdom_ring[n % FNTRACE_SPDOM_RING] = FntraceSpdom{
        n, cycle, g_fntrace_spdom_prev_sp, sp, pc, ra, current_tcb(), static_cast<uint32_t>(s_frame_count)};
    return 1;
}

void fntrace_record_after_rings(CPUState* cpu, uint32_t pc) {
    const uint32_t ra = cpu->gpr[31], sp = cpu->gpr[29];
    if (g_parity_trace_armed != 0) parity_trace_record(0, pc, ra, sp, pc, parity_rw_cb, cpu);

    if (g_psx_bail_flattened != g_fntrace_last_flat) {
        g_fntrace_last_flat = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, pc, ra);
    }

    if (g_fntrace_start_watch) fntrace_maybe_mark_game_started(cpu, pc);

    const int32_t frozen = g_insn_log_frozen;
    if ((pc & 0x1FFFFFC0u) == 0) g_insn_log_frozen = 1;
    if (frozen == 0 && (s_arm_record_all || (s_arm_count != 0 && is_armed(pc)) || (boot_all != 0 && record_all_env()))) {
        g_fntrace_ring[g_fntrace_seq++ % FNTRACE_RING] =
            FntraceEntry{static_cast<uint32_t>(s_frame_count), pc, ra, cpu->gpr[4], cpu->gpr[5], cpu->gpr[6],
                         cpu->gpr[7], cpu->gpr[19], sp};
    }
}

void fntrace_set_game_range(uint32_t entry_pc, uint32_t) {
    s_game_started = 0;
    s_game_entry_phys = entry_pc & 0x1FFFFFFFu;
    CorvantixV4::mod_runtime_set_entry_address(entry_pc);
    sync_start_watch();
}

int fntrace_is_game_started(void) { return s_game_started; }
int fntrace_game_entry_known(void) { return s_game_entry_phys != 0; }

void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t pc) {
    if (s_game_started || s_game_entry_phys == 0) return;
    if ((pc & 0x1FFFFFFFu) == s_game_entry_phys ||
        (dirty_ram_text_image_registered() && psx_game_address_in_text(pc) && psx_game_text_native_ok(pc)))
        mark_started(cpu);
}

void fntrace_mark_game_started(CPUState* cpu) {
    if (!s_game_started) mark_started(cpu);
}

int fntrace_restore_game_started(int started) {
    if (started && !s_game_started && g_fntrace_game_load_hook) g_fntrace_game_load_hook();
    s_game_started = started != 0;
    sync_start_watch();
    return s_game_started;
}

void fntrace_arm(uint32_t pc) {
    if (pc == 0) {
        s_arm_count = 0;
        s_arm_record_all = 0;
    } else if (pc == 0xFFFFFFFFu) {
        s_arm_record_all = 1;
    } else if (!is_armed(pc) && s_arm_count < FNTRACE_ARM_MAX) {
        s_arm_targets[s_arm_count++] = pc;
    }
    sync_entry_armed();
}

int fntrace_arm_clear(void) {
    s_arm_count = 0;
    s_arm_record_all = 0;
    sync_entry_armed();
    return 0;
}

uint32_t fntrace_arm_count(void) { return s_arm_count; }
uint32_t fntrace_arm_get(uint32_t i) { return i < s_arm_count ? s_arm_targets[i] : 0; }
void fntrace_clear(void) { g_fntrace_seq = 0; }

void fntrace_arm_from_text(const char* s) {
    if (!s) return;
    while (*s) {
        while (*s && is_separator(*s)) ++s;
        if (!*s) break;
        if ((s[0] | 0x20) == 'a' && (s[1] | 0x20) == 'l' && (s[2] | 0x20) == 'l' && (s[3] == 0 || is_separator(s[3]))) {
            s_arm_record_all = 1;
            sync_entry_armed();
            s += 3;
            continue;
        }
        char* end = nullptr;
        const unsigned long v = std::strtoul(s, &end, 0);  // C notation; a minus sign wraps
        if (end != s) {
            fntrace_arm(static_cast<uint32_t>(v));
            s = end;
            continue;
        }
        while (*s && *s != ',' && !is_separator(*s)) ++s;  // not a number: skip the word
    }
}

void fntrace_arm_from_env(const char* name) {
    if (!name) return;
    const auto v = cvx::platform::env_get(name);
    if (v) fntrace_arm_from_text(v->c_str());
}

void fntrace_env_reload(void) {
    boot_all = -1;
    sync_entry_armed();
}

uint32_t parity_rw_cb(CPUState* cpu, uint32_t addr) { return cpu->read_word(addr); }
uint32_t parity_host_frame(void) { return static_cast<uint32_t>(s_frame_count); }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }

}  // extern "C"
