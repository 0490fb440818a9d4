/* The interrupt check's "something rare" word: one bit per machine flag that sends the check at a
 * taken branch off its quiet case (a deferred thread switch, a handler running, a savestate or
 * rewind request, idle skip not yet read, guest time frozen, a netplay session). Each flag's setter keeps its
 * bit right after it changes the flag, so the quiet test reads one word instead of every flag.
 * The flags change on the guest thread (the check itself, the savestate requests it polls, the
 * session's and debug server's settings it posts there), so the next check reads what they left;
 * the bits are changed atomically all the same, so a setter moved to another thread cannot lose
 * another's bit. The interrupt controller's pending bits and the software-interrupt bits are not
 * here: devices and the guest write those far more often than the check runs. */
#ifndef CVX_MACHINE_IRQ_RARE_H
#define CVX_MACHINE_IRQ_RARE_H

#include <stdint.h>

#include "machine/kept_word.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_IRQ_RARE_DEFER_SWITCH = 1u << 0, /* psx_defer_switch_pending */
    PSX_IRQ_RARE_IN_HANDLER = 1u << 1,   /* g_psx_irq_in_exception */
    PSX_IRQ_RARE_SAVESTATE = 1u << 2,    /* g_psx_savestate_pending */
    PSX_IRQ_RARE_IDLE_SKIP = 1u << 3,    /* g_idle_skip_enabled not read yet */
    PSX_IRQ_RARE_TIME_FROZEN = 1u << 4,  /* g_psx_guest_time_frozen */
    PSX_IRQ_RARE_NETPLAY = 1u << 5,      /* g_psx_netplay_active (no session in this build) */
    PSX_IRQ_RARE_COUNT = 6
};

/* The word itself; 0 while every flag above is off. */
extern uint32_t g_psx_irq_rare;

/* Sets or clears one flag's bit: called by the flag's setter after it changes the flag. */
static inline void psx_irq_rare_set(uint32_t bit, int on) {
    psx_kept_word_set(&g_psx_irq_rare, bit, on);
}

/* The bits as the flags answer now (what the word must hold). */
uint32_t psx_irq_rare_from_flags(void);
/* Recomputes the whole word from the flags: for code that writes a flag directly (tests). */
void psx_irq_rare_refresh(void);
/* The flag's name for one bit ("deferred thread switch", ...); "?" for anything else. */
const char* psx_irq_rare_name(uint32_t bit);
/* Verify mode's net: stops the machine, naming the flag, when the word is not what the flags
 * answer (a setter that changed its flag without its bit). */
void psx_irq_rare_check(void);

#ifdef __cplusplus
}
#endif

#endif
