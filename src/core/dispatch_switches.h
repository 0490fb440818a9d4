/* The "dispatch switches" word: one bit per switch that sends a taken branch in game text the
 * long way through the dispatcher (a hook, a trace, a loader, a mod span, the game's own table
 * rows, text translation). Every switch's setter keeps its bit right after it changes the
 * switch, so the interpreter's common transfer reads one word instead of asking every switch.
 * The setters run on the guest thread between two transfers (session start, mod activation, the
 * debug server's commands, which it posts to the guest thread), so the next transfer reads what
 * they left. The bits are changed atomically all the same: text translation's switches are
 * atomics other threads read, and a setter moved to another thread must not lose another's bit;
 * a read racing such a write sees the switch one transfer late, as reading the switch itself
 * would. The bits name the switch in a report (psx_dispatch_switch_name). */
#ifndef CVX_CORE_DISPATCH_SWITCHES_H
#define CVX_CORE_DISPATCH_SWITCHES_H

#include <stdint.h>

#include "machine/kept_word.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_DSW_FUNC_OVERRIDE = 1u << 0,     /* g_psx_func_override_hook set */
    PSX_DSW_MOD_SPAN = 1u << 1,          /* a mod span running (its end address not 0) */
    PSX_DSW_TABLE_ROWS = 1u << 2,        /* g_psx_game_dispatch_rows */
    PSX_DSW_MOD_GUEST_FUNCS = 1u << 3,   /* g_psx_mod_guest_functions */
    PSX_DSW_MOD_ENTRY_HOOKS = 1u << 4,   /* g_psx_mod_function_entry_hooks */
    PSX_DSW_OVERLAY_LOADER = 1u << 5,    /* g_overlay_loader_active */
    PSX_DSW_PARITY_TRACE = 1u << 6,      /* g_parity_trace_armed */
    PSX_DSW_ENTRY_TRACE = 1u << 7,       /* g_fntrace_entry_armed */
    PSX_DSW_TEXT_XLATE = 1u << 8,        /* text translation capturing or applying */
    PSX_DSW_COUNT = 9
};

/* The switches whose work the fast path's common roads (its transfers, calls and chains) make
 * themselves at each dispatch point they pass, as the dispatcher pass would make it there: they
 * leave the common roads open. Text translation only reads the argument registers' strings (and
 * says when it wrote). The others change where a dispatch goes (a hook, a span, table rows, mod
 * functions, the loader) or record what the common roads do not make (the parity trace reads
 * guest memory through the bus; the entry trace keeps its ring and freeze rules in the pass), so
 * they still send every transfer the long way. */
#define PSX_DSW_AT_DISPATCH ((uint32_t)PSX_DSW_TEXT_XLATE)

/* The word itself; 0 while every switch above is off. */
extern uint32_t g_psx_dispatch_switches;

/* The switches that close the common roads: 0 while only PSX_DSW_AT_DISPATCH ones are set. */
static inline uint32_t psx_dispatch_switches_off_road(void) {
    return g_psx_dispatch_switches & ~PSX_DSW_AT_DISPATCH;
}

/* Sets or clears one switch's bit: called by the switch's setter after it changes the switch. */
static inline void psx_dispatch_switch_set(uint32_t bit, int on) {
    psx_kept_word_set(&g_psx_dispatch_switches, bit, on);
}

/* The bits as the switches answer now (what the word must hold). */
uint32_t psx_dispatch_switches_from_switches(void);
/* Recomputes the whole word from the switches: for code that writes a switch directly (tests). */
void psx_dispatch_switches_refresh(void);
/* The switch's name for one bit ("function override hook", ...); "?" for anything else. */
const char* psx_dispatch_switch_name(uint32_t bit);

#ifdef __cplusplus
}
#endif

#endif
