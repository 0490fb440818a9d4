/* The "slow features armed" word: one bit per feature that needs per-instruction attention the
 * interpreter's fast path does not give. Every feature's setter keeps its bit right after it
 * changes the feature's switch, so the fast path reads one word per run instead of asking every
 * switch. The bits name the feature in a report (psx_slow_feature_name). Declared here, since the
 * machine's and the devices' switches keep their bits; the word and its names are defined with the
 * interpreter (core/interp/interp_fast.cpp). */
#ifndef CVX_MACHINE_SLOW_FEATURES_H
#define CVX_MACHINE_SLOW_FEATURES_H

#include <stdint.h>

#include "machine/kept_word.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_SLOW_PGXP = 1u << 0,              /* g_pgxp_active */
    PSX_SLOW_MOD_INSN_HOOKS = 1u << 1,    /* g_psx_mod_instruction_hooks */
    PSX_SLOW_MOD_IMMEDIATE = 1u << 2,     /* g_psx_mod_immediate_live */
    PSX_SLOW_DRAW_DISTANCE = 1u << 3,     /* g_psx_draw_distance_clamp_live */
    PSX_SLOW_LOCKSTEP = 1u << 4,          /* g_ls_mode */
    PSX_SLOW_REPLAY = 1u << 5,            /* g_ls_replay_active */
    PSX_SLOW_RECORDING = 1u << 6,         /* g_ds_recording */
    PSX_SLOW_PRECISE = 1u << 7,           /* g_precise_mode */
    PSX_SLOW_CONSERVATIVE = 1u << 8,      /* g_event_step_conservative */
    PSX_SLOW_FROZEN_TIME = 1u << 9,       /* g_psx_guest_time_frozen */
    PSX_SLOW_RENDER_PASS = 1u << 10,      /* g_psx_render_pass_active */
    PSX_SLOW_CYCLE_SCALE = 1u << 11,      /* g_psx_gcs_recip_q16 != 1.0 */
    PSX_SLOW_CALLRET = 1u << 12,          /* g_callret_lo < g_callret_hi */
    PSX_SLOW_ICACHE_UNRESOLVED = 1u << 13, /* g_psx_icache_active < 0 */
    PSX_SLOW_WIDESCREEN = 1u << 14,       /* g_psx_ws_interp_live */
    PSX_SLOW_DEBUG_TRAPS = 1u << 15,      /* the debug server's block hook (g_psx_debug_block_interest) */
    PSX_SLOW_DATA_BREAK = 1u << 16,       /* g_psx_data_break_armed (COP0 DCIC) */
    PSX_SLOW_DCACHE_FILL = 1u << 17,      /* g_psx_dcache_fill (cache control) */
    PSX_SLOW_FEATURE_COUNT = 18
};

/* The word itself; 0 while the fast path may run. */
extern uint32_t g_psx_interp_slow_armed;

/* Sets or clears one feature's bit: called by the feature's setter after it changes the switch.
 * Atomic, so setters on different threads (a menu toggling a mod while the guest suppresses PGXP)
 * cannot lose each other's bits; the fast path's read stays a plain load. */
static inline void psx_slow_feature_set(uint32_t bit, int on) {
    psx_kept_word_set(&g_psx_interp_slow_armed, bit, on);
}

/* The bits as the features' switches answer now (what the word must hold). */
uint32_t psx_slow_features_from_switches(void);
/* Recomputes the whole word from the switches: for code that writes a switch directly (tests). */
void psx_slow_features_refresh(void);
/* The feature's name for one bit ("pgxp", "lockstep", ...); "?" for anything else. */
const char* psx_slow_feature_name(uint32_t bit);

#ifdef __cplusplus
}
#endif

#endif
