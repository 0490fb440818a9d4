/* The BIOS dispatcher: the loop that turns the PC a translated function leaves in the CPU
 * record into the next native call (translated functions never call each other natively).
 * Hooks first, then the call vectors, the interpreter decision, a binary search of the sorted
 * BIOS table, and the fallback for addresses without native code. The rest of the system
 * reaches it through psx_dispatch / psx_dispatch_call (machine/bios_registry.h). */
#ifndef CVX_CORE_BIOS_DISPATCH_H
#define CVX_CORE_BIOS_DISPATCH_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/dispatch_tables.h"
#include "machine/mod_dispatch_hooks.h"
#include "machine/dispatch_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What one translated BIOS brings to the loop: its sorted table and the address regions it
 * was translated with. Ranges are physical, end exclusive. */
typedef struct PsxBiosDispatchConfig {
    const PsxBiosDispatchEntry* table;
    uint32_t count;
    uint32_t kernel_lo, kernel_hi;          /* RAM kernel copy */
    uint32_t kernel_rom_lo, kernel_rom_hi;  /* its image in ROM */
    uint32_t kernel_rom_to_ram;             /* subtracted to go from ROM to RAM */
    uint32_t shell_lo, shell_hi;            /* shell copy in RAM */
    uint32_t shell_ram_to_rom;              /* added to go from RAM to ROM */
    uint32_t rom_lo, rom_hi;
    /* Whether the RAM kernel function at the entry still matches the image. */
    int (*kernel_dispatchable)(uint32_t entry);
} PsxBiosDispatchConfig;

/* The built-in OpenBIOS translation's table and regions. */
extern const PsxBiosDispatchConfig OpenBIOS_dispatch_config;

/* Set before main: translated code is in dispatcher-return form. */
extern int32_t g_psx_cps_mode;

/* The loop over a given translation. A stop PC of 0 means none. */
void psx_bios_dispatch_run(const PsxBiosDispatchConfig* cfg, CPUState* cpu, uint32_t pc, uint32_t stop);
/* The loop after its first dispatch, for a caller that made that dispatch itself: sp0 is the
 * stack pointer at the loop's start, `nested` whether the depth was above zero when it began
 * (the caller has raised it). */
void psx_bios_dispatch_run_after(const PsxBiosDispatchConfig* cfg, CPUState* cpu, uint32_t stop, uint32_t sp0,
                                 int nested);
/* Whether the loop, at its stop PC with the stack pointer `sp` and return address `ra`, has seen
 * its call return: on the stack it began with, or back across the scratchpad boundary to the
 * stop. Elsewhere (a recursive callee back from its own call at the same return address) the
 * loop dispatches the stop PC and goes on. */
static inline int psx_bios_dispatch_returns_at_stop(uint32_t stop, uint32_t sp0, uint32_t sp, uint32_t ra) {
    const int pad0 = (sp0 & 0x1FFFFFFFu) - 0x1F800000u <= 0x3FFu, pad = (sp & 0x1FFFFFFFu) - 0x1F800000u <= 0x3FFu;
    return sp == sp0 || (pad0 != pad && ra == stop);
}

/* Set by the dispatcher right before it hands a PC to the interpreter fallback, which takes it
 * (and clears it) on entry: the interpreter may then go on at a later target itself, making the
 * records a dispatcher pass would make (see the interpreter's run loop). */
extern const PsxBiosDispatchConfig* g_psx_dispatch_offer;
/* Set with the offer when the dispatcher loop has a stop PC: the stack pointer it began with, so
 * that the interpreter, at that stop PC, can tell the loop's return (which it leaves for) from a
 * recursive callee's return there (which the loop would dispatch again at once). Taken and
 * cleared on entry with the offer. */
extern uint32_t g_psx_dispatch_call_sp;
extern int32_t g_psx_dispatch_call_sp_set;
/* Pure: 1 when a dispatcher pass for p, with no hook answering, ends in the interpreter
 * fallback (no guest-function or override hooks armed, no call vector, no native row). */
int psx_bios_dispatch_reaches_interpreter(const PsxBiosDispatchConfig* cfg, uint32_t p);
/* The same answer for the interpreter's per-dispatch test: with an empty table no row can take
 * p, so only the hook words and the call vectors are left to read, without a call. `in_text`:
 * the caller knows p lies in the game text, which holds no call vector. */
static inline int psx_bios_dispatch_reaches_interpreter_at(const PsxBiosDispatchConfig* cfg, uint32_t p,
                                                           int in_text) {
    if (!cfg || cfg->count != 0) return psx_bios_dispatch_reaches_interpreter(cfg, p);
    const uint32_t k = p & 0x1FFFFFFFu;
    return !g_psx_mod_guest_functions && !g_psx_func_override_hook &&
           (in_text || ((p & 0x1FFFFFEFu) != 0xA0u && k != 0xC0u));
}
static inline int psx_bios_dispatch_reaches_interpreter_inline(const PsxBiosDispatchConfig* cfg, uint32_t p) {
    return psx_bios_dispatch_reaches_interpreter_at(cfg, p, 0);
}
/* The dispatcher pass for p up to the interpreter fallback (trace, hooks, text bookkeeping):
 * 0 when a hook ran p instead (cpu->pc then holds where to continue), 1 when the fallback is
 * asked before the table, 2 after it. */
int psx_bios_dispatch_pass(const PsxBiosDispatchConfig* cfg, CPUState* cpu, uint32_t p);
/* The rest of one dispatch of p after its pass answered `pass` (as psx_bios_dispatch_pass), for
 * the loop that began with the stack pointer sp0. */
void psx_bios_dispatch_after_pass(const PsxBiosDispatchConfig* cfg, CPUState* cpu, uint32_t p, uint32_t stop,
                                  uint32_t sp0, int pass);
/* The end of a pass whose fallback could not run p. */
void psx_bios_dispatch_unknown(const PsxBiosDispatchConfig* cfg, CPUState* cpu, uint32_t p);

void psx_dispatch_impl(CPUState* cpu, uint32_t pc, uint32_t stop);
void OpenBIOS_psx_dispatch(CPUState* cpu, uint32_t pc);
void OpenBIOS_psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop);
void psx_cps_mark_bios_ctor(void);

#ifdef __cplusplus
}
#endif

#endif
