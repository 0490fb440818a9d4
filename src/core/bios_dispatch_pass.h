// The dispatcher pass (psx_bios_dispatch_pass) inline, for the interpreter, which makes one at
// every control transfer into clean code while the tables are the empty emission. With no hook
// armed (the high-level BIOS hook counts as absent where it takes nothing), outside the call
// vectors and the shell copy, and for a target that is not changed game text, the pass is the
// function-entry trace and the answer "table": those words are read here and everything else
// goes to the pass's out-of-line remainder.
#pragma once

#include <cstdint>

#include "core/bios_dispatch.h"
#include "machine/cpu_state.h"
#include "core/fntrace.h"
#include "core/fntrace_inline.h"
#include "core/game_dispatch.h"
#include "kernel/bios_hle.h"
#include "machine/dirty_ram.h"
#include "machine/mod_dispatch_hooks.h"

extern "C" {
/* The pass after its function-entry trace (cpu->pc already cleared). */
int psx_bios_dispatch_pass_after_trace(const PsxBiosDispatchConfig* cfg, CPUState* cpu, uint32_t p);
}

// psx_bios_dispatch_pass. The words are read after the trace, which may run hooks that change them.
// `known_clean`: the caller found p not dirty with nothing run since that could change it; it
// still holds after a trace that ran no hook. `reaches`: the caller found, with nothing run
// since, psx_bios_dispatch_reaches_interpreter's answer true for p (no guest-function or
// override hook armed, p no call vector); the hook words still say so after a quiet trace.
// *ran_nothing (when given) is set when the pass wrote its trace's rings and nothing else.
// `committed`: as fntrace_record_inline's.
__attribute__((always_inline)) inline int psx_bios_dispatch_pass_inline(const PsxBiosDispatchConfig* c, CPUState* cpu,
                                                                      uint32_t p, bool known_clean = false,
                                                                      bool reaches = false,
                                                                      bool* ran_nothing = nullptr,
                                                                      bool committed = false) {
    const bool quiet = fntrace_record_inline(cpu, p, committed);
    cpu->pc = 0;
    const uint32_t k = p & 0x1FFFFFFFu;
    const bool hooks = ((reaches && quiet) ? g_psx_mod_function_entry_hooks != 0
                                           : ((g_psx_mod_guest_functions | g_psx_mod_function_entry_hooks) != 0 ||
                                              g_psx_func_override_hook)) ||
                       !psx_bios_hle_quiet_inline(k);
    const bool vector = !reaches && ((p & 0x1FFFFFEFu) == 0xA0u || k == 0xC0u);
    const bool shell = k - c->shell_lo < c->shell_hi - c->shell_lo;
    // Changed game text is asked last, as the pass asks it.
    if (__builtin_expect(!hooks, 1) && !vector && !shell &&
        ((known_clean && quiet) || !(psx_game_address_in_text_inline(p) && dirty_ram_is_dirty_inline(k)))) {
        if (ran_nothing) *ran_nothing = quiet;
        return 2;
    }
    return psx_bios_dispatch_pass_after_trace(c, cpu, p);
}
